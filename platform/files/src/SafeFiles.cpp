/*
 * Creates private folders and reads and saves files with direct system calls, reporting failures
 * through errno or a reason text. Checks are made on the opened descriptor where possible, so the
 * file examined is the file used. A save clears old temporary files, writes and flushes a new one,
 * then renames it over the target, and falls back to rewriting in place only when no temporary
 * file can be made. Saves share one lock within the process.
 */
#include "files/SafeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace files {
namespace {

// Without repeated and trailing separators.
std::string Tidy(const std::string& path) {
  // "/a//b/" becomes "/a/b", while a lone "/" stays, so the callers can compare and split paths by
  // position.
  std::string out;
  for (char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives an empty text, which callers take as the
// current folder.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Reason(const std::string& path, const char* what) { return path + ": " + what; }

// Creates path when missing; an existing entry of any kind is left to the
// caller's check.
bool MakeOne(const std::string& path, std::string* why) {
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  *why = Reason(path, std::strerror(errno));
  return false;
}

// write may take only part of the bytes, so the loop goes on from where it stopped. A signal just
// repeats the call; a result of zero counts as failure, so the loop cannot spin.
bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// close can overwrite errno, so after an earlier failure the first reason is put back. When only
// close fails, its own errno stays and the result is false.
bool CloseKeepingErrno(int fd, bool ok) {
  const int saved = errno;
  const bool closed = close(fd) == 0;
  if (!ok) errno = saved;
  return ok && closed;
}

// "<name>.<pid>.tmp" beside path.
std::string TemporaryName(const std::string& path, pid_t pid) {
  return path + "." + std::to_string(pid) + ".tmp";
}

// Removes "<name>.<pid>.tmp" files beside path whose process has ended.
void RemoveLeftovers(const std::string& path) {
  const std::string folder = Parent(path);
  // Skips the separator after the folder: for "/a/b.txt" the folder has 2 characters, so the name
  // starts at 3. The root already ends in its separator, so nothing is added.
  const std::string name = folder.empty() ? path : path.substr(folder.size() + (folder == "/" ? 0 : 1));
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const std::string prefix = name + ".";
  while (const dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    // Needs at least one character between the prefix and the 4 of ".tmp", which also keeps the
    // substr lengths below from going negative.
    if (candidate.size() <= prefix.size() + 4 || candidate.compare(0, prefix.size(), prefix) != 0 ||
        candidate.compare(candidate.size() - 4, 4, ".tmp") != 0)
      continue;
    const std::string digits = candidate.substr(prefix.size(), candidate.size() - prefix.size() - 4);
    // Nine digits at most, so the number fits a 32-bit pid_t.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(digits.c_str()));
    // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH proves it gone;
    // EPERM means it lives under another user. Our own file is left to SaveFile.
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    unlink((folder.empty() ? candidate : folder + (folder == "/" ? "" : "/") + candidate).c_str());
  }
  closedir(dir);
}

// Opens path only when it is a regular file. Non-blocking, so that a FIFO
// planted under the name is not waited on.
int OpenRegularFile(const std::string& path, int flags, struct stat* st) {
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Rewrites an existing regular file where it is.
bool SaveInPlace(const std::string& path, std::string_view bytes) {
  struct stat st {};
  // No O_TRUNC here: the file is emptied only after the open has shown it to be a regular file.
  const int fd = OpenRegularFile(path, O_WRONLY | O_NOFOLLOW, &st);
  if (fd < 0) return false;
  const bool ok = ftruncate(fd, 0) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  return CloseKeepingErrno(fd, ok);
}

}  // namespace

std::string MakePrivateFolder(const std::string& path, const std::string& base) {
  const std::string folder = Tidy(path);
  const std::string top = base.empty() ? Parent(folder) : Tidy(base);
  if (folder.empty() || folder == "/") return Reason(path, "no folder named");
  // The separator after the base is checked too, so "/tmpx/a" does not pass as being below "/tmp".
  if (!top.empty() && !(top == "/" || (folder.size() > top.size() && folder.compare(0, top.size(), top) == 0 &&
                                       folder[top.size()] == '/')))
    return Reason(path, "not below its base folder");
  std::string why;
  // The base and its parents: created when missing, otherwise as they are.
  for (size_t pos = 0; !top.empty() && top != "/" && pos != std::string::npos;) {
    // Starting at pos + 1 skips the leading separator: "/a/b" gives "/a", then "/a/b" when no
    // separator is left and pos becomes npos.
    pos = top.find('/', pos + 1);
    if (!MakeOne(top.substr(0, pos), &why)) return why;
  }
  // Everything below the base is this user's own.
  for (size_t pos = top.empty() ? 0 : top.size(); pos != std::string::npos;) {
    // With base "/tmp", "/tmp/x/y" is checked as "/tmp/x" and then "/tmp/x/y". Going from the top
    // down means each parent has passed before anything is made inside it.
    pos = folder.find('/', pos + 1);
    const std::string part = folder.substr(0, pos);
    if (!MakeOne(part, &why)) return why;
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and hide it from the next check.
    if (lstat(part.c_str(), &st) != 0) return Reason(part, std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return Reason(part, "is a link");
    if (!S_ISDIR(st.st_mode)) return Reason(part, "is not a folder");
    if (st.st_uid != geteuid()) return Reason(part, "belongs to another user");
    // Any group or other bit counts: 0755 & 077 is 055, so the mode is tightened; 0700 gives 0 and
    // needs no call.
    if ((st.st_mode & 077) != 0 && chmod(part.c_str(), 0700) != 0) return Reason(part, std::strerror(errno));
  }
  return std::string();
}

int CreateNewFile(const std::string& path, mode_t mode) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* content) {
  // Emptied first, so a failed read never leaves old content with the caller.
  content->clear();
  struct stat st {};
  const int fd = OpenRegularFile(path, O_RDONLY, &st);
  if (fd < 0) return false;
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    close(fd);
    errno = EFBIG;
    return false;
  }
  // The file may grow while read: never more than maxBytes + 1.
  std::string data(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    // The buffer starts one byte over the file's size, so an unchanged file reaches its end
    // without growing it. With maxBytes 10, a full buffer of 11 bytes proves the file too large
    // and ends the loop; a smaller one grows by up to 4096, capped at 11.
    if (got == data.size()) {
      if (data.size() > maxBytes) break;
      data.resize(data.size() + 4096 > maxBytes + 1 ? maxBytes + 1 : data.size() + 4096);
    }
    const ssize_t n = read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got > maxBytes) {
    errno = EFBIG;
    return false;
  }
  data.resize(got);
  *content = std::move(data);
  return true;
}

bool SaveFile(const std::string& path, std::string_view bytes, mode_t mode) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // One save at a time in this process: they share the temporary name.
  static std::mutex* saving = new std::mutex;
  std::lock_guard<std::mutex> lock(*saving);
  RemoveLeftovers(path);
  const std::string temporary = TemporaryName(path, getpid());
  unlink(temporary.c_str());  // our own, from a save that failed half-way
  const int fd = CreateNewFile(temporary, mode);
  if (fd < 0) {
    // The reason reported is why the temporary file could not be made, not why the fallback
    // failed.
    const int reason = errno;
    if (SaveInPlace(path, bytes)) return true;
    errno = reason;
    return false;
  }
  // Flushed before the rename, so that after a crash the name does not point to a file whose bytes
  // never reached the disk.
  const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  // The rename is reached only when writing, flushing and closing all succeeded; otherwise the old
  // file stays as it was. The reason is saved because unlink may change errno.
  if (!CloseKeepingErrno(fd, written) || rename(temporary.c_str(), path.c_str()) != 0) {
    const int reason = errno;
    unlink(temporary.c_str());
    errno = reason;
    return false;
  }
  return true;
}

void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Only EBADF means closed. Going upwards matters, because open hands out the lowest free
    // number.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open, so this takes the number fd.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened == fd) continue;
    // When open returned another number, dup2 puts it in place and the spare is closed below.
    if (opened < 0 || dup2(opened, fd) != fd) _exit(127);
    close(opened);
  }
}

}  // namespace files

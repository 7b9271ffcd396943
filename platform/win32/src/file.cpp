/*
 * Carries out the Windows file, folder, search, pipe and locking calls with POSIX ones. Paths go
 * through NativePath, and most failures travel from errno through ErrorFromErrno into the last
 * error. Open files, pipe ends and searches are kernel objects behind handles: CreateFileW,
 * CreatePipe and FindFirstFileW insert them, and later calls look them up and cast to the expected
 * class, so a handle of another kind is refused. Search state is changed under KernelMutex, while
 * reads, writes and locks run outside it on a shared pointer that keeps the descriptor open. The
 * read-only attribute is modelled by absent write bits and enforced by explicit checks.
 */
#include "win32/file.h"
#include "wide_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "win32/detail/kernel.h"
#include "win32/textconv.h"

namespace {

std::string Utf8(LPCWSTR text) { return text ? win32::detail::WideToUtf8Local(text) : std::string(); }

// Several errno values share one Windows code. ENOENT means a missing file here; callers that know
// the parent folder is what is missing report ERROR_PATH_NOT_FOUND themselves.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EINVAL:
    case ENAMETOOLONG:
      return ERROR_INVALID_PARAMETER;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Must run directly after the failed call, before anything else can change errno. It returns FALSE
// so that callers can return its result.
BOOL FailErrno() {
  SetLastError(ErrorFromErrno(errno));
  return FALSE;
}

// True when owner, group and others all lack the write bit: 0444 is read-only, 0644 is not.
// Whether this process may write plays no part, and folders never count as read-only.
bool IsReadOnly(const struct stat& st) { return !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0; }

// Unix time is shifted by the 11644473600 seconds between 1601 and 1970, so time 0 becomes
// 116444736000000000 ticks, split into two 32-bit halves.
FILETIME ToFileTime(const timespec& ts) {
  // 100-nanosecond units since 1601-01-01.
  const long long ticks = (static_cast<long long>(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
  const auto u = static_cast<unsigned long long>(ticks);
  return FILETIME{static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32)};
}

// Attributes and times of the path itself; false when it does not exist.
bool Describe(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  struct stat st {};
  // lstat describes a link and not its target. Callers read errno after a false result, so it must
  // survive until then.
  if (lstat(path.c_str(), &st) != 0) return false;
  DWORD attributes = 0;
  if (S_ISLNK(st.st_mode)) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat target {};
    // A link to a folder carries both the reparse-point and the directory attribute; a dangling
    // link carries only the first.
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISDIR(st.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  }
  if (IsReadOnly(st) && !S_ISLNK(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is set when nothing else applies.
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  data.dwFileAttributes = attributes;
  data.ftCreationTime = ToFileTime(st.st_ctim);
  data.ftLastAccessTime = ToFileTime(st.st_atim);
  data.ftLastWriteTime = ToFileTime(st.st_mtim);
  // Folders report size 0. A file of 5368709120 bytes splits into high 1 and low 1073741824.
  const auto size = S_ISDIR(st.st_mode) ? 0ull : static_cast<unsigned long long>(st.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  return true;
}

// With exclusive set, an existing target makes the open fail with EEXIST instead of being
// overwritten.
bool CopyContents(const std::string& source, const std::string& target, bool exclusive) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    // If fstat failed, st is still zeroed and the folder test is false, so errno from fstat is
    // kept. It is saved because close may change it.
    const int saved = S_ISDIR(st.st_mode) ? EACCES : errno;
    close(in);
    errno = saved;
    return false;
  }
  // A newly created target takes the source's permission bits, reduced by the umask; an existing
  // target keeps its own.
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (exclusive ? O_EXCL : 0),
                       st.st_mode & 0777);
  if (out < 0) {
    const int saved = errno;
    close(in);
    errno = saved;
    return false;
  }
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may accept fewer bytes than asked. If 65536 were read and 40000 written, the next
    // round sends the remaining 25536 from offset 40000.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  const int saved = errno;
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok) errno = saved;
  return ok;
}

// A directory listing taken when the search starts. Guarded by KernelMutex.
class FindObject : public win32::detail::KernelObject {
 public:
  bool IsSignaled() const override { return false; }
  std::vector<WIN32_FIND_DATAW> entries;
  // Position of the entry that FindNextFileW hands out next; it equals entries.size() when the
  // search is used up.
  size_t next = 0;
};

bool Matches(const std::string& pattern, const std::string& name) {
  // On Windows "*.*" also matches names without a dot, which fnmatch would refuse. Other patterns
  // are matched with regard to case, and wildcards also match a leading dot.
  if (pattern == "*" || pattern == "*.*") return true;
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

}  // namespace

namespace win32 {
// A null path becomes an empty string, which callers treat as an error. Drive letters get no
// special treatment.
std::string NativePath(LPCWSTR path) {
  std::string out = Utf8(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}
}  // namespace win32

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
  if (!path || !mode || !*path) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string native = win32::NativePath(path);
  const std::string how = Utf8(mode);
  const bool writes = how.find_first_of("wa+") != std::string::npos;
  struct stat st {};
  // Checked by hand because a process running as root could open the file despite its missing
  // write bits.
  if (writes && stat(native.c_str(), &st) == 0 && IsReadOnly(st)) {
    errno = EACCES;
    return nullptr;
  }
  // Only letters meant for fopen are kept, so the Windows text flag is dropped: "rt" becomes "r"
  // before the last flag is added.
  std::string flags;
  for (char c : how)
    if (c == 'r' || c == 'w' || c == 'a' || c == '+' || c == 'b' || c == 'x') flags += c;
  flags += 'e';  // close on exec
  return std::fopen(native.c_str(), flags.c_str());
}

DWORD GetFileAttributesW(LPCWSTR path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const std::string native = win32::NativePath(path);
  if (native.empty() || !Describe(native, data)) {
    SetLastError(native.empty() ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return data.dwFileAttributes;
}

// Describe fills the caller's structure directly and leaves it untouched when the path cannot be
// examined.
BOOL GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (level != GetFileExInfoStandard || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string native = win32::NativePath(path);
  if (native.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!Describe(native, *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info))) return FailErrno();
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR source, LPCWSTR target, DWORD flags) {
  const std::string from = win32::NativePath(source);
  const std::string to = win32::NativePath(target);
  if (from.empty() || to.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st {};
  // Looking at the source first makes a missing source win over an existing target in the error
  // reported. The result is needed again below to tell files from folders.
  if (lstat(from.c_str(), &st) != 0) return FailErrno();
  // rename replaces an existing file without asking, so the target has to be tested beforehand.
  // lstat makes a dangling link count as existing.
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
    struct stat existing {};
    if (lstat(to.c_str(), &existing) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
  }
  if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
  // rename cannot cross file systems. With the caller's consent a file is copied instead, and the
  // source is unlinked only after the copy succeeded; folders fail with ERROR_NOT_SAME_DEVICE.
  if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(st.st_mode)) {
    if (!CopyContents(from, to, false)) return FailErrno();
    unlink(from.c_str());
    return TRUE;
  }
  return FailErrno();
}

BOOL CopyFileW(LPCWSTR source, LPCWSTR target, BOOL failIfExists) {
  const std::string from = win32::NativePath(source);
  const std::string to = win32::NativePath(target);
  if (from.empty() || to.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st {};
  // Needed only when overwriting is allowed; otherwise the exclusive open refuses any existing
  // target.
  if (!failIfExists && stat(to.c_str(), &st) == 0 && IsReadOnly(st)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!CopyContents(from, to, failIfExists != FALSE)) return FailErrno();
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  const std::string native = win32::NativePath(path);
  struct stat st {};
  if (native.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lstat(native.c_str(), &st) != 0) return FailErrno();
  // unlink looks at the folder's permissions and not at the file's own, so without this test a
  // read-only file would be deleted.
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(native.c_str()) != 0) return FailErrno();
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  const std::string native = win32::NativePath(path);
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (mkdir(native.c_str(), 0777) != 0) {
    // ENOENT from mkdir means that a parent folder is missing, not the new folder itself.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

// Returns the error code instead of setting the last error, and creates missing parents as well.
int SHCreateDirectoryExW(HWND, LPCWSTR path, const SECURITY_ATTRIBUTES*) {
  std::string native = win32::NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return ERROR_PATH_NOT_FOUND;
  struct stat st {};
  if (stat(native.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
  // Starting at 1 skips the empty prefix before a leading slash. "/a/b/c" creates "/a" at i = 2,
  // "/a/b" at 4 and the full path at 6; prefixes that exist already are passed over.
  for (size_t i = 1; i <= native.size(); ++i) {
    if (i != native.size() && native[i] != '/') continue;
    const std::string partial = native.substr(0, i);
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return static_cast<int>(ErrorFromErrno(errno));
  }
  // EEXIST is also what mkdir reports for a plain file, so the final path is checked to be a
  // folder.
  if (stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_SUCCESS;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  // Trailing slashes must go first, because lstat on "link/" would follow the link instead of
  // seeing it.
  std::string native = win32::NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat st {};
  if (lstat(native.c_str(), &st) != 0) return FailErrno();
  // A link to a folder is removed as a link, leaving the target folder and its contents in place.
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    if (stat(native.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    if (unlink(native.c_str()) != 0) return FailErrno();
    return TRUE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (rmdir(native.c_str()) != 0) return FailErrno();
  return TRUE;
}

// Reads the whole folder at once, so files added or removed later do not change a running search.
// Wildcards work only in the last path component.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  const std::string native = win32::NativePath(pattern);
  if (native.empty() || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const auto slash = native.rfind('/');
  std::string folder;
  if (slash == std::string::npos) {
    folder.push_back('.');
  } else if (slash == 0) {
    folder.push_back('/');
  } else {
    folder.assign(native, 0, slash);
  }
  const std::string wanted = slash == std::string::npos ? native : native.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!Matches(wanted, name)) continue;
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!Describe(folder + "/" + name, info)) continue;  // vanished meanwhile
    const std::wstring wide = win32::detail::Utf8ToWideLocal(name);
    // cFileName holds MAX_PATH characters with the terminator, so longer names are left out of the
    // listing.
    if (wide.size() >= MAX_PATH) continue;
    WIN32_FIND_DATAW item{};
    item.dwFileAttributes = info.dwFileAttributes;
    item.ftCreationTime = info.ftCreationTime;
    item.ftLastAccessTime = info.ftLastAccessTime;
    item.ftLastWriteTime = info.ftLastWriteTime;
    item.nFileSizeHigh = info.nFileSizeHigh;
    item.nFileSizeLow = info.nFileSizeLow;
    std::wmemcpy(item.cFileName, wide.c_str(), wide.size() + 1);
    find->entries.push_back(item);
  }
  closedir(dir);
  // A search without matches is a failure and creates no handle, so there is nothing to close.
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = find->entries[0];
  // Entry 0 has just been handed out, so FindNextFileW goes on with entry 1.
  find->next = 1;
  return win32::detail::InsertHandle(find);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  std::lock_guard<std::mutex> lock(win32::detail::KernelMutex());
  // Lookup and advance happen under one lock, so threads sharing a search each receive a different
  // entry.
  auto object = std::dynamic_pointer_cast<FindObject>(win32::detail::LookupHandleLocked(find));
  if (!object || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->next >= object->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = object->entries[object->next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  std::lock_guard<std::mutex> lock(win32::detail::KernelMutex());
  // The cast comes first so that a file or pipe handle passed here by mistake is not removed.
  if (!std::dynamic_pointer_cast<FindObject>(win32::detail::LookupHandleLocked(find)) ||
      !win32::detail::RemoveHandleLocked(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// ---- file handles ----

namespace {

// An open descriptor, closed with the last handle. The descriptor itself is
// only read after lookup; reads and writes run outside KernelMutex.
class FileObject : public win32::detail::KernelObject {
 public:
  FileObject(int fd, DWORD access, bool pipe = false) : fd(fd), access(access), pipe(pipe) {}
  // A call in progress holds its own shared pointer, so closing the handle on another thread
  // cannot close the descriptor, or let its number be reused, under that call.
  ~FileObject() override { close(fd); }
  bool IsSignaled() const override { return true; }
  const int fd;
  // The rights the caller asked for, checked by ReadFile, WriteFile and SetEndOfFile. They can be
  // narrower than the descriptor's mode, because truncating may need O_RDWR.
  const DWORD access;
  // Set for both ends of a pipe; it selects the SIGPIPE handling in WriteFile and makes locking
  // fail.
  const bool pipe;
};

// A write to a pipe whose reader is gone raises SIGPIPE, which would end the
// whole program; it is held back on this thread and taken off again, so the
// write fails with EPIPE instead.
ssize_t WriteWithoutSigpipe(int fd, const void* data, size_t size) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const ssize_t n = write(fd, data, size);
  if (n < 0 && errno == EPIPE) {
    const int saved = errno;
    const timespec none{0, 0};
    // The zero timeout takes a pending signal without waiting. This has to happen before the old
    // mask returns, or the signal would be delivered then. The last round changes errno, hence the
    // saved copy.
    while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
    }
    errno = saved;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return n;
}

// Gives null for an unknown handle and for one that belongs to another kind of object, such as a
// search.
std::shared_ptr<FileObject> LookupFile(HANDLE file) {
  return std::dynamic_pointer_cast<FileObject>(win32::detail::LookupHandle(file));
}

}  // namespace

// Share mode, security attributes, file flags and the template handle are ignored.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
  const std::string native = win32::NativePath(path);
  // The range test relies on the five dispositions being consecutive, from CREATE_NEW to
  // TRUNCATE_EXISTING.
  if (native.empty() || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(native.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const bool reads = access & GENERIC_READ;
  const bool writes = access & GENERIC_WRITE;
  if (disposition == TRUNCATE_EXISTING && !writes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  // stat follows links, so the target of a link decides whether the file exists and is read-only.
  const bool existed = stat(native.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // OPEN_ALWAYS is absent here because it keeps the contents of an existing file.
  const bool truncates = existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  if (existed && IsReadOnly(st) && (writes || truncates)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC;
  // With neither right requested the file is opened for reading, but ReadFile still refuses the
  // handle.
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  // If another process creates the file after the stat above, O_EXCL makes the open fail instead
  // of opening that file.
  if (!existed) flags |= O_CREAT | O_EXCL;
  if (truncates) flags |= O_TRUNC;
  if (truncates && !writes) flags = (flags & ~O_ACCMODE) | O_RDWR;  // truncation needs write access
  const int fd = open(native.c_str(), flags, 0666);
  if (fd < 0) {
    // Existence was settled above, so ENOENT now usually means that the parent folder is missing.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = win32::detail::InsertHandle(std::make_shared<FileObject>(fd, access));
  // The last error is set on success too: ERROR_ALREADY_EXISTS tells the caller that the file was
  // there before. It comes after InsertHandle so that nothing in between can replace it.
  SetLastError(existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead) *bytesRead = 0;
  auto object = LookupFile(file);
  if (!object || overlapped || (!buffer && bytesToRead)) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!(object->access & GENERIC_READ)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  size_t done = 0;
  // Reads until the count is reached or the data ends, so a short count with TRUE means end of
  // file. On a pipe this waits until enough has arrived or the write ends are closed.
  while (done < bytesToRead) {
    const ssize_t n = read(object->fd, static_cast<char*>(buffer) + done, bytesToRead - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the error are still reported to the caller.
      if (bytesRead) *bytesRead = static_cast<DWORD>(done);
      return FailErrno();
    }
    done += static_cast<size_t>(n);
  }
  if (bytesRead) *bytesRead = static_cast<DWORD>(done);
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  auto object = LookupFile(file);
  if (!object || overlapped || (!buffer && bytesToWrite)) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!(object->access & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  size_t done = 0;
  while (done < bytesToWrite) {
    const char* from = static_cast<const char*>(buffer) + done;
    const ssize_t n =
        object->pipe ? WriteWithoutSigpipe(object->fd, from, bytesToWrite - done) : write(object->fd, from, bytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Tells the caller how much was written before the failure.
      if (bytesWritten) *bytesWritten = static_cast<DWORD>(done);
      if (errno == EPIPE) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
      }
      return FailErrno();
    }
    done += static_cast<size_t>(n);
  }
  if (bytesWritten) *bytesWritten = static_cast<DWORD>(done);
  return TRUE;
}

BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, LPSECURITY_ATTRIBUTES, DWORD) {
  if (!readPipe || !writePipe) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *readPipe = *writePipe = nullptr;
  // fds[0] is the read end and fds[1] the write end. Each object gets only the matching right, so
  // writing to the read end fails with ERROR_ACCESS_DENIED.
  int fds[2];
  // Close-on-exec: only a start that names an end hands it on.
  if (pipe2(fds, O_CLOEXEC) != 0) return FailErrno();
  *readPipe = win32::detail::InsertHandle(std::make_shared<FileObject>(fds[0], GENERIC_READ, true));
  *writePipe = win32::detail::InsertHandle(std::make_shared<FileObject>(fds[1], GENERIC_WRITE, true));
  return TRUE;
}

// flock covers the whole file, so the byte range is ignored. The lock belongs to the open file
// description, so two handles from separate CreateFileW calls conflict even within one process.
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD, DWORD, DWORD, LPOVERLAPPED) {
  auto object = LookupFile(file);
  if (!object || object->pipe) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  int op = (flags & LOCKFILE_EXCLUSIVE_LOCK) ? LOCK_EX : LOCK_SH;
  // Without this flag the call waits until the lock is free; with it, a held lock gives
  // ERROR_LOCK_VIOLATION.
  if (flags & LOCKFILE_FAIL_IMMEDIATELY) op |= LOCK_NB;
  while (flock(object->fd, op) != 0) {
    if (errno == EINTR) continue;
    SetLastError(errno == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL UnlockFileEx(HANDLE file, DWORD, DWORD, DWORD, LPOVERLAPPED) {
  auto object = LookupFile(file);
  if (!object || object->pipe) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (flock(object->fd, LOCK_UN) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

// The descriptor still belongs to the file object: the caller must not close it, and may use it
// only while the handle stays open.
int win32::FileDescriptorOf(HANDLE file) {
  auto object = LookupFile(file);
  return object ? object->fd : -1;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  auto object = LookupFile(file);
  if (!object || method > FILE_END) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // Without the high part the distance is a signed 32-bit value.
  long long offset = distance;
  // The low half must become unsigned before joining, or its sign would spread over the high half.
  // A high part of -1 with a distance of -10 joins to -10.
  if (distanceHigh)
    offset = static_cast<long long>((static_cast<unsigned long long>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                                    static_cast<std::uint32_t>(distance));
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  const off_t position = lseek(object->fd, static_cast<off_t>(offset), whence);
  if (position < 0) {
    // The method was checked above, so EINVAL here points to a position before the start of the
    // file.
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  const auto u = static_cast<unsigned long long>(position);
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<std::uint32_t>(u >> 32));
  // A valid position can have the low half 0xFFFFFFFF, which equals INVALID_SET_FILE_POINTER. The
  // cleared last error lets the caller tell it from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(u & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE file) {
  auto object = LookupFile(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!(object->access & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The current position becomes the file size. At position 100 a file of 400 bytes is cut to 100,
  // and one of 40 bytes grows to 100 with zeros.
  const off_t position = lseek(object->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(object->fd, position) != 0) return FailErrno();
  return TRUE;
}

#include "GLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "GLogTesting.h"
#include "files/SafeFiles.h"

namespace {

// Guards the file state and the capture list. The write itself is one
// write(2) on an O_APPEND descriptor, so lines never interleave.
struct LogState {
  std::mutex mutex;
  int fd = -1;
  std::string folder;  // empty: beside the executable
  std::string path;
  unsigned long long written = 0;
  unsigned long long maxBytes = glog_testing::kMaxFileBytes;
  std::size_t maxFolderFiles = glog_testing::kMaxFolderFiles;
  unsigned long long maxFolderBytes = glog_testing::kMaxFolderBytes;
  bool toldNoFile = false;     // the reason for having no file went to stderr
  bool toldWriteFailed = false;  // a failed write went to stderr
  std::vector<glog_testing::LogCapture*> captures;
};

LogState& State() {
  static auto* state = new LogState;  // never destroyed: threads log until _exit
  return *state;
}

std::string ExeFolder() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string ExeName() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return "program";
  std::string path(buf, static_cast<size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Numbers past this are not log numbers of ours (and could not be counted on
// from); such names are passed over.
constexpr long long kMaxNumber = 999999999999999999LL;  // 18 digits

// The number of a "log_<digits>" name, or -1 when the name is not one.
long long NumberOf(const char* name) {
  if (std::strncmp(name, "log_", 4) != 0) return -1;
  const char* p = name + 4;
  if (*p < '0' || *p > '9') return -1;
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (n > (kMaxNumber - (*p - '0')) / 10) return -1;
    n = n * 10 + (*p - '0');
  }
  return n;
}

// Largest number already used by a "log_<number>" file in the folder.
long long HighestNumber(const std::string& folder) {
  long long highest = -1;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return highest;
  while (dirent* entry = readdir(dir)) highest = std::max(highest, NumberOf(entry->d_name));
  closedir(dir);
  return highest;
}

// Keeps the folder within its bounds: the oldest of our files go first (the
// one just opened never). What stays beside the new file leaves room for it to
// grow to its full size within the byte bound.
void PruneFolderLocked(const LogState& s, const std::string& folder) {
  struct Entry {
    long long number;
    std::string path;
    unsigned long long bytes;
  };
  std::vector<Entry> entries;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const long long number = NumberOf(entry->d_name);
    if (number < 0) continue;
    const std::string path = folder + "/" + entry->d_name;
    if (path == s.path) continue;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    entries.push_back({number, path, static_cast<unsigned long long>(st.st_size)});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
  const std::size_t keepFiles = s.maxFolderFiles > 0 ? s.maxFolderFiles - 1 : 0;
  const unsigned long long keepBytes = s.maxFolderBytes > s.maxBytes ? s.maxFolderBytes - s.maxBytes : 0;
  unsigned long long total = 0;
  for (const Entry& e : entries) total += e.bytes;
  std::size_t count = entries.size();
  for (const Entry& e : entries) {
    if (count <= keepFiles && total <= keepBytes) break;
    if (unlink(e.path.c_str()) == 0 || errno == ENOENT) {
      --count;
      total -= e.bytes;
    }
  }
}

// Files are named "log_<number>.txt", the number starting from the seconds
// since 1970. The log upload orders files by the number after "log" and one
// further character and keeps one file per number, so a newer file always
// gets a larger number, also within one second, and each number is claimed by
// creating its file exclusively: a program that finds it taken (another
// program opened a file at the same moment) takes the next one.
bool OpenFileLocked(LogState& s) {
  const std::string folder = s.folder.empty() ? ExeFolder() + "/Logs" : s.folder;
  if (const std::string why = files::MakePrivateFolder(folder); !why.empty()) {
    // The one place left to say why nothing is logged.
    if (!s.toldNoFile) {
      const std::string line = "GLog: no log file: " + why + "\n";
      const ssize_t ignored = write(2, line.data(), line.size());
      (void)ignored;
      s.toldNoFile = true;
    }
    return false;
  }
  long long number = static_cast<long long>(std::time(nullptr));
  const long long highest = HighestNumber(folder);
  if (number <= highest) number = highest + 1;
  for (int attempt = 0; attempt < 1000 && number <= kMaxNumber; ++attempt, ++number) {
    const std::string path = folder + "/log_" + std::to_string(number) + ".txt";
    const int fd = files::CreateNewFile(path, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    s.fd = fd;
    s.path = path;
    s.written = 0;
    PruneFolderLocked(s, folder);
    return true;
  }
  return false;
}

// CR and LF become "\r" and "\n", so that one call is one line whatever the
// text holds; the text's own final line feed (with a CR before it) just ends
// the line. A text over the bound is cut (at a character's start) and says
// its full length.
std::string OneLine(const char* text) {
  std::size_t size = std::strlen(text);
  const std::size_t full = size;
  if (size > 0 && text[size - 1] == '\n') {
    --size;
    if (size > 0 && text[size - 1] == '\r') --size;
  }
  std::size_t keep = size;
  if (keep > glog_testing::kMaxTextBytes) {
    keep = glog_testing::kMaxTextBytes;
    for (int back = 0; back < 3 && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80; ++back) --keep;
  }
  std::string line;
  line.reserve(keep + 40);
  for (const char* p = text; p < text + keep; ++p) {
    if (*p == '\r') {
      line += "\\r";
    } else if (*p == '\n') {
      line += "\\n";
    } else {
      line += *p;
    }
  }
  if (keep < size) line += " ... [cut, " + std::to_string(full) + " bytes]";
  return line;
}

// A failed write is said once on standard error; the caller goes on.
bool WriteAllLocked(LogState& s, const std::string& line) {
  size_t off = 0;
  while (off < line.size()) {
    const ssize_t n = write(s.fd, line.data() + off, line.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!s.toldWriteFailed) {
        const std::string said = "GLog: log write failed: " + s.path + ": " + std::strerror(errno) + "\n";
        const ssize_t ignored = write(2, said.data(), said.size());
        (void)ignored;
        s.toldWriteFailed = true;
      }
      return false;
    }
    off += static_cast<size_t>(n);
  }
  s.written += line.size();
  return true;
}

// "<local date and time> [<thread>] <level> ".
std::string Prefix(const timespec& ts, const char* level) {
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char prefix[80];
  const int plen = std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%ld] %s ",
                                 local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                 local.tm_min, local.tm_sec, ts.tv_nsec / 1000000, ::syscall(SYS_gettid), level);
  return std::string(prefix, plen > 0 ? std::min(static_cast<size_t>(plen), sizeof prefix - 1) : 0);
}

void WriteLine(const char* level, const char* text) {
  if (!text) text = "(null)";
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::string body = OneLine(text);
  const std::string line = Prefix(now, level) + body + '\n';

  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto* capture : s.captures) capture->Add(body);
  if (s.fd >= 0 && s.written + line.size() > s.maxBytes && s.written > 0) {
    close(s.fd);
    s.fd = -1;
  }
  if (s.fd < 0) {
    if (!OpenFileLocked(s)) return;
    // The file's name does not say whose file it is: its first line does.
    if (!WriteAllLocked(s, Prefix(now, "INFO") + "log of " + ExeName() + ", process " + std::to_string(getpid()) + "\n"))
      return;
  }
  WriteAllLocked(s, line);
}

void WriteFormatted(const char* level, const char* format, va_list args) {
  if (!format) {
    WriteLine(level, nullptr);
    return;
  }
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) {
    WriteLine(level, format);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    WriteLine(level, small);
    return;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  WriteLine(level, big.data());
}

}  // namespace

void GLog::InfoLog(const char* text) { WriteLine("INFO", text); }
void GLog::ErrorLog(const char* text) { WriteLine("ERROR", text); }

void GLog::InfoLogFmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted("INFO", format, args);
  va_end(args);
}

void GLog::ErrorLogFmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted("ERROR", format, args);
  va_end(args);
}

namespace glog_testing {

void SetLogFolder(const std::string& folder) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.path.clear();
  s.folder = folder;
  s.toldNoFile = false;
  s.toldWriteFailed = false;
}

std::string CurrentLogFile() {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.path;
}

void SetMaxFileBytes(unsigned long long bytes) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.maxBytes = bytes;
}

void SetFolderBounds(std::size_t files, unsigned long long bytes) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.maxFolderFiles = files;
  s.maxFolderBytes = bytes;
}

LogCapture::LogCapture() {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.push_back(this);
}

LogCapture::~LogCapture() {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::erase(s.captures, this);
}

void LogCapture::Add(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(line);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::Contains(const std::string& fragment) const { return Find(fragment) >= 0; }

int LogCapture::Find(const std::string& fragment, int start) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = start < 0 ? 0 : static_cast<size_t>(start); i < lines_.size(); ++i)
    if (lines_[i].find(fragment) != std::string::npos) return static_cast<int>(i);
  return -1;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace glog_testing

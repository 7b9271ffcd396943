#include "GLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

namespace {

// Guards the file state and the capture list. The write itself is one
// write(2) on an O_APPEND descriptor, so lines never interleave.
struct LogState {
  std::mutex mutex;
  int fd = -1;
  std::string folder;  // empty: beside the executable
  std::string path;
  unsigned long long written = 0;
  unsigned long long maxBytes = 16ull * 1024 * 1024;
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

void MakeFolders(const std::string& folder) {
  std::string partial;
  for (size_t i = 0; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      if (!partial.empty()) mkdir(partial.c_str(), 0755);
    }
    if (i < folder.size()) partial += folder[i];
  }
}

// Largest number already used by a "log_<number>_" file in the folder.
long long HighestNumber(const std::string& folder) {
  long long highest = -1;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return highest;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, "log_", 4) != 0) continue;
    long long n = 0;
    const char* p = name + 4;
    if (*p < '0' || *p > '9') continue;
    while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
    if (n > highest) highest = n;
  }
  closedir(dir);
  return highest;
}

// Files are named "log_<seconds since 1970>_<pid>_<program>.txt". The log
// upload orders files by the number after "log" and one further character, so
// a newer file always gets a larger number, also within one second.
bool OpenFileLocked(LogState& s) {
  const std::string folder = s.folder.empty() ? ExeFolder() + "/Logs" : s.folder;
  MakeFolders(folder);
  long long number = static_cast<long long>(std::time(nullptr));
  const long long highest = HighestNumber(folder);
  if (number <= highest) number = highest + 1;
  const std::string path = folder + "/log_" + std::to_string(number) + "_" + std::to_string(getpid()) + "_" +
                           ExeName() + ".txt";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  s.fd = fd;
  s.path = path;
  s.written = 0;
  return true;
}

void WriteLine(const char* level, const char* text) {
  if (!text) text = "(null)";
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char prefix[80];
  const int plen = std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%ld] %s ",
                                 local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                 local.tm_min, local.tm_sec, ts.tv_nsec / 1000000, ::syscall(SYS_gettid), level);
  std::string line(prefix, plen > 0 ? static_cast<size_t>(plen) : 0);
  line += text;
  line += '\n';

  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto* capture : s.captures) capture->Add(text);
  if (s.fd >= 0 && s.written + line.size() > s.maxBytes && s.written > 0) {
    close(s.fd);
    s.fd = -1;
  }
  if (s.fd < 0 && !OpenFileLocked(s)) return;
  size_t off = 0;
  while (off < line.size()) {
    const ssize_t n = write(s.fd, line.data() + off, line.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    off += static_cast<size_t>(n);
  }
  s.written += line.size();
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

// Test hooks of the logging library: redirect the folder, and capture the
// lines written while a capture object lives.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace glog_testing {

// The bounds: a text is cut past kMaxTextBytes (its full length said); a file
// that reaches kMaxFileBytes continues in the next number; the folder keeps at
// most kMaxFolderFiles files and kMaxFolderBytes bytes of logs, the oldest
// removed first when a new file opens.
constexpr std::size_t kMaxTextBytes = 2048;
constexpr unsigned long long kMaxFileBytes = 16ull * 1024 * 1024;
constexpr std::size_t kMaxFolderFiles = 64;
constexpr unsigned long long kMaxFolderBytes = 256ull * 1024 * 1024;

// Logs go to this folder from the next line on (empty: back to "Logs" beside
// the executable). The current file is closed.
void SetLogFolder(const std::string& folder);
// Path of the file currently written, empty before the first line.
std::string CurrentLogFile();
// Largest size of one file before the next line opens a new one.
void SetMaxFileBytes(unsigned long long bytes);
// The folder's bounds (the defaults above unless set).
void SetFolderBounds(std::size_t files, unsigned long long bytes);

// Collects the text of every line (without prefix) logged while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;
  bool Contains(const std::string& fragment) const;
  // Index of the first line holding fragment at or after start, or -1.
  int Find(const std::string& fragment, int start = 0) const;
  void Clear();

  void Add(const std::string& line);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace glog_testing

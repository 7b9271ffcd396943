// The user the logs are filed under and what one log upload needs to know.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

// The service's login-user reply.
struct LoginUserInfo {
  std::int32_t userId = 0;
  std::string mobile;
  std::string logName;  // the name under which the user's logs are filed
};

// Set from the login-user reply (a transfer worker), read on the UI thread:
// the record and its valid flag are guarded by mutex_.
class CLoginUserInfo {
 public:
  void Set(const LoginUserInfo& info);
  bool IsValid() const;
  LoginUserInfo Get() const;
  // "Log_<logName>_<userId>_<local time now as %Y%m%d%H%M%S>.zip"; written
  // also before Set, when the answer is false.
  bool BuildLogFileName(std::string& out) const;
  static std::string _GetTimeText(std::time_t when);

 private:
  mutable std::mutex mutex_;
  LoginUserInfo info_;
  std::uint8_t valid_ = 0;
};

// One log upload: where to, as whom, into which remote folder, under which name.
struct LogUploadParams {
  std::string url;        // https + the web host + "/wx-live/logFile.json"
  std::string cookie;     // the class service's login cookie
  std::string directory;  // "win_log/student"
  std::string fileName;   // CLoginUserInfo::BuildLogFileName
};

// The parameters every caller fills the same way: the web host over https,
// the remote folder and the archive name. False (params untouched) unless
// the user record is valid.
bool BuildLogUploadParams(const CLoginUserInfo& user, const std::string& cookie, LogUploadParams& params);

// Wall-clock seconds the log upload reads (archive names, temp-file ages).
std::time_t LogUploadNow();

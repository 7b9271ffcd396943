/*
 * Keeps the logged-in user's data under a mutex and derives the upload request from it. Set stores
 * the data and marks it valid; until then BuildLogUploadParams refuses to make a request.
 */
#include "common/LoginUserInfo.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "common/LogUploadTesting.h"
#include "common/ServiceSettings.h"
#include "common/WebDomainSetting.h"

namespace {

// Set only by tests, before any upload runs.
std::atomic<std::time_t> g_fixedNow{0};

}  // namespace

std::time_t LogUploadNow() {
  const std::time_t fixed = g_fixedNow.load();
  // Zero stands for no fixed time, so the real clock is used.
  return fixed != 0 ? fixed : std::time(nullptr);
}

namespace log_upload_testing {
void SetNow(std::time_t now) { g_fixedNow.store(now); }
}  // namespace log_upload_testing

void CLoginUserInfo::Set(const LoginUserInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  info_ = info;
  valid_ = 1;
}

bool CLoginUserInfo::IsValid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return valid_ != 0;
}

LoginUserInfo CLoginUserInfo::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return info_;
}

// Gives local time as 14 digits, such as "20240309140507", or an empty text if the conversion
// fails.
std::string CLoginUserInfo::_GetTimeText(std::time_t when) {
  std::tm local{};
  if (!localtime_r(&when, &local)) return std::string();
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return std::string(text, n);
}

bool CLoginUserInfo::BuildLogFileName(std::string& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // User 42 with logName "abc" gives "Log_abc_42_20240309140507.zip". The name is written even
  // without valid data, so callers must check the result.
  out = "Log_" + info_.logName + "_" + std::to_string(static_cast<long>(info_.userId)) + "_" +
        _GetTimeText(LogUploadNow()) + ".zip";
  return valid_ != 0;
}

bool BuildLogUploadParams(const CLoginUserInfo& user, const std::string& cookie, LogUploadParams& params) {
  std::string fileName;
  // On failure params is left untouched.
  if (!user.BuildLogFileName(fileName)) return false;
  params.url = KRV::MakeServiceUrl(COnlineWebDomainSetting::GetInstance().GetWebHost(), "/wx-live/logFile.json");
  params.cookie = cookie;
  params.directory = "win_log/student";
  params.fileName = fileName;
  return true;
}

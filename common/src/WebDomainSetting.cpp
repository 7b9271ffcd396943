/*
 * Holds the ops host, web host and home page address, taken from the service settings for the
 * online class and from constants for the test class. Load lets a stu_test_url.ini file replace
 * the test values.
 */
#include "common/WebDomainSetting.h"

#include <filesystem>

#include "IniText.h"
#include "common/Convert.h"
#include "common/ServiceSettings.h"

namespace {

std::wstring HomePage(const std::string& host) { return L"https://" + Utf8StringToWide(host) + L"/clientLogin"; }

constexpr const char* kTestOpsHost = "ops.test.korvel.example";
constexpr const char* kTestWebHost = "web.test.korvel.example";

}  // namespace

COnlineWebDomainSetting& COnlineWebDomainSetting::GetInstance() {
  static COnlineWebDomainSetting instance;
  return instance;
}

// The settings are read once here, so later changes to them do not reach this object.
COnlineWebDomainSetting::COnlineWebDomainSetting() {
  const KRV::CServiceSettings& settings = KRV::CServiceSettings::Instance();
  opsHost_ = settings.OpsHost();
  webHost_ = settings.WebHost();
  homePageUrl_ = HomePage(webHost_);
}

CTestWebDomainSetting::CTestWebDomainSetting() {
  opsHost_ = kTestOpsHost;
  webHost_ = kTestWebHost;
  homePageUrl_ = HomePage(kTestWebHost);
}

void CTestWebDomainSetting::Load() {
  const std::string folder = GetExeFolderA();
  if (folder.empty()) return;
  LoadFrom(folder);
}

void CTestWebDomainSetting::LoadFrom(const std::string& folder) {
  const std::string file = (std::filesystem::path(folder) / "stu_test_url.ini").string();
  std::error_code ec;
  // Without the file the constructor's values stay in force.
  if (!std::filesystem::is_regular_file(file, ec)) return;
  // Once the file exists all three values are replaced, and a missing key leaves its value empty.
  opsHost_ = KRV::detail::ReadIniValue(file, "urls", "YunYin", 260).value_or("");
  webHost_ = KRV::detail::ReadIniValue(file, "urls", "WangXiao", 260).value_or("");
  homePageUrl_ = Utf8StringToWide(KRV::detail::ReadIniValue(file, "urls", "HomePage", 260).value_or(""));
}

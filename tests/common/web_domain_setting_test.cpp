#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/ServiceSettings.h"
#include "common/WebDomainSetting.h"

namespace {

TEST(WebDomainSetting, OnlineHostsAreBareAndLoadChangesNothing) {
  COnlineWebDomainSetting& online = COnlineWebDomainSetting::GetInstance();
  EXPECT_EQ(&online, &COnlineWebDomainSetting::GetInstance());
  const std::string ops = online.GetOpsHost(), web = online.GetWebHost();
  const std::wstring home = online.GetHomePageUrl();
  EXPECT_EQ(web.find("://"), std::string::npos);
  EXPECT_EQ(ops.find('/'), std::string::npos);
  EXPECT_EQ(home, L"https://" + std::wstring(web.begin(), web.end()) + L"/clientLogin");
  online.Load();
  EXPECT_EQ(online.GetOpsHost(), ops);
  EXPECT_EQ(online.GetWebHost(), web);
  EXPECT_EQ(online.GetHomePageUrl(), home);
  // rfind from position 0 can match at the start and nowhere else, so this is a prefix test.
  EXPECT_EQ(KRV::MakeServiceUrl(web, "/wx-live/x").rfind("https://", 0), 0u);
}

TEST(WebDomainSetting, TestHostsAreOverriddenFromTheIniFile) {
  // The process id keeps parallel runs out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("korvel-wds-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  CTestWebDomainSetting setting;
  EXPECT_STREQ(setting.GetWebHost(), "web.test.korvel.example");
  setting.LoadFrom(dir.string());  // no file: the built-in values stay
  EXPECT_STREQ(setting.GetOpsHost(), "ops.test.korvel.example");

  std::ofstream(dir / "stu_test_url.ini") << "[urls]\nYunYin=localhost:9001\nHomePage=https://localhost:9002/clientLogin\n";
  setting.LoadFrom(dir.string());
  EXPECT_STREQ(setting.GetOpsHost(), "localhost:9001");
  EXPECT_STREQ(setting.GetWebHost(), "") << "a missing WangXiao empties the web host";
  EXPECT_STREQ(setting.GetHomePageUrl(), L"https://localhost:9002/clientLogin");
  std::filesystem::remove_all(dir);
}

}  // namespace

// Service hosts and CA bundle: defaults, then the settings file, then the
// environment; every service URL is https.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/ServiceSettings.h"

namespace {

// Gives each test a settings folder named by process id and an environment without the three
// variables, so the expected defaults don't depend on the machine.
class ServiceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variables outrank the file, so one inherited from the caller would hide what a test
    // writes there.
    for (const char* v : kVars) unsetenv(v);
    dir_ = std::filesystem::temp_directory_path() / ("korvel-settings-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    for (const char* v : kVars) unsetenv(v);
    std::filesystem::remove_all(dir_);
  }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so a Load
  // that follows reads the complete text.
  void WriteFile(const std::string& text) { std::ofstream(dir_ / KRV::CServiceSettings::FileName()) << text; }

  static constexpr const char* kVars[] = {"KORVEL_OPS_HOST", "KORVEL_WEB_HOST", "KORVEL_CA_BUNDLE"};
  std::filesystem::path dir_;
};

TEST_F(ServiceSettingsTest, LayersDefaultsFileAndEnvironment) {
  KRV::CServiceSettings s;
  s.Load(dir_.string());  // no file
  EXPECT_EQ(s.OpsHost(), "ops.korvel.example");
  EXPECT_EQ(s.WebHost(), "web.korvel.example");
  EXPECT_EQ(s.CaBundle(), "");

  // The web_host under [other] must not count, while "[Service]" and "WEB_HOST = " must be matched
  // in spite of their case and spaces. The file names no ops host, so that one keeps its default.
  WriteFile("; local service\n[other]\nweb_host=wrong\n[Service]\nWEB_HOST = localhost:8443\nca_bundle=certs/ca.crt\n");
  s.Load(dir_.string());
  EXPECT_EQ(s.OpsHost(), "ops.korvel.example");
  EXPECT_EQ(s.WebHost(), "localhost:8443");
  EXPECT_EQ(s.CaBundle(), (dir_ / "certs/ca.crt").string()) << "relative to the file's folder";

  setenv("KORVEL_WEB_HOST", "127.0.0.1:9443", 1);
  setenv("KORVEL_OPS_HOST", "localhost:9443", 1);
  setenv("KORVEL_CA_BUNDLE", "/tmp/test-ca.crt", 1);
  s.Load(dir_.string());
  EXPECT_EQ(s.WebHost(), "127.0.0.1:9443");
  EXPECT_EQ(s.OpsHost(), "localhost:9443");
  EXPECT_EQ(s.CaBundle(), "/tmp/test-ca.crt");
}

TEST_F(ServiceSettingsTest, TransferLimitsHaveTheirDefaultsAndTakeOnlyPositiveNumbers) {
  KRV::CServiceSettings s;
  s.Load(dir_.string());
  EXPECT_EQ(s.RequestTimeLimitMs(), 30000);
  EXPECT_EQ(s.DownloadMinRate(), 1024);
  WriteFile("[transfer]\nrequest_time_limit_ms=5000\ndownload_min_rate = 64\n");
  s.Load(dir_.string());
  EXPECT_EQ(s.RequestTimeLimitMs(), 5000);
  EXPECT_EQ(s.DownloadMinRate(), 64);
  // Zero, a negative, trailing letters, nothing, and a number beyond 64 bits. The same object held
  // 5000 and 64 before, so seeing 30000 and 1024 shows that a load starts from the defaults and
  // keeps no earlier values.
  for (const char* bad : {"0", "-5", "12x", "", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    WriteFile(std::string("[transfer]\nrequest_time_limit_ms=") + bad + "\ndownload_min_rate=" + bad + "\n");
    s.Load(dir_.string());
    EXPECT_EQ(s.RequestTimeLimitMs(), 30000);
    EXPECT_EQ(s.DownloadMinRate(), 1024);
  }
}

TEST(ServiceUrl, IsAlwaysHttps) {
  EXPECT_EQ(KRV::MakeServiceUrl("web.korvel.example", "/wx-live/getLiveMode?lessonId=1"),
            "https://web.korvel.example/wx-live/getLiveMode?lessonId=1");
  EXPECT_EQ(KRV::MakeServiceUrl("localhost:8443", "/x"), "https://localhost:8443/x");
}

}  // namespace

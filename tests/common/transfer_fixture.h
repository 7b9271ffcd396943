// A local service per test with the transfer functions pointed at its CA, a
// scratch folder, and small helpers to read the service's JSON replies.
#pragma once

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "common/HttpTransfer.h"
#include "common/ServiceSettings.h"
#include "service/LocalService.h"
#include "shared/WaitLimit.h"
#include "shared/TestFolder.h"

namespace transfer_test {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

inline JsonPtr ParseJson(const std::string& text) { return JsonPtr(cJSON_Parse(text.c_str()), &cJSON_Delete); }

// A string member of a JSON object, or "<missing>".
inline std::string JsonString(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsString(item) ? item->valuestring : "<missing>";
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::wstring Utf8Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

inline std::string Generated(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char('a' + i % 26);
  return s;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error();
    KRV::CServiceSettings& settings = KRV::CServiceSettings::Instance();
    savedHosts_ = {settings.OpsHost(), settings.WebHost()};
    settings.SetCaBundle(service_.caFile());
    // The service is both service hosts, so the login cookie may go to it.
    settings.SetOpsHost(service_.HttpsHost());
    settings.SetWebHost(service_.HttpsHost());
    dir_ = std::filesystem::temp_directory_path() /
           korvel_test::TestFolderName("korvel-transfer-");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    KRV::CServiceSettings::Instance().SetOpsHost(savedHosts_.first);
    KRV::CServiceSettings::Instance().SetWebHost(savedHosts_.second);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Url(const std::string& path, const std::string& host = "localhost") const {
    return service_.HttpsUrl(path, host);
  }
  // Hits and concurrency of the requests that carried key=...
  long Stat(const std::string& key, const char* field = "hits") {
    std::string reply;
    if (!HttpGet(Url("/stats?key=" + key), "", reply)) return -1;
    JsonPtr json = ParseJson(reply);
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(json.get(), field);
    return cJSON_IsNumber(item) ? long(item->valuedouble) : -1;
  }

  // Waits (bounded) until count requests that carried key=... are under way.
  bool WaitForActive(const std::string& key, long count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
    while (std::chrono::steady_clock::now() < until) {
      if (Stat(key, "active") >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  service::LocalService service_;
  std::filesystem::path dir_;
  std::pair<std::string, std::string> savedHosts_;
};

}  // namespace transfer_test

// One local service for a test process of the settings tests: the program's
// service hosts are read once per process, so every test of the process
// talks to this one. It plays the default lesson; both hosts are it.
#pragma once

#include <cjson/cJSON.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/UpLoader.h"
#include "service/LocalService.h"

namespace settings_test {

service::LocalService& Service();

// A GET or POST of the test itself to the service (the test CA trusted).
std::string ServiceGet(const std::string& path);

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;
JsonPtr ParseJson(const std::string& text);
std::string JsonText(const cJSON* object, const char* name);
double JsonNumber(const cJSON* object, const char* name);

// The replies that reached a callback, waited for with a limit for a hang.
class Replies {
 public:
  struct Reply {
    long status;
    std::string path;
    std::string text;
  };
  UploadReplyCallback Callback();
  bool WaitFor(size_t count);
  std::vector<Reply> Get();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Reply> replies_;
};

}  // namespace settings_test

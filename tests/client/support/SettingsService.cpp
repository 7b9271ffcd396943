/*
 * Keeps one local service for the whole process, points the program's settings at it, and offers
 * helpers to query it, read its JSON and collect upload replies across threads.
 */
#include "support/SettingsService.h"

#include "common/HttpTransfer.h"
#include "common/ServiceSettings.h"
#include "shared/WaitLimit.h"

namespace settings_test {

service::LocalService& Service() {
  // Never deleted, so the service lasts until the process ends. The settings are changed on the
  // first call, which must therefore come before any request of the code under test.
  static service::LocalService* service = [] {
    auto* made = new service::LocalService();
    KRV::CServiceSettings& settings = KRV::CServiceSettings::Instance();
    settings.SetCaBundle(made->caFile());
    settings.SetOpsHost(made->HttpsHost());
    settings.SetWebHost(made->HttpsHost());
    return made;
  }();
  return *service;
}

std::string ServiceGet(const std::string& path) {
  std::string reply;
  // A marker in place of an empty text makes a failed transfer visible in a comparison with "ok".
  if (!HttpGet(Service().HttpsUrl(path), "", reply)) return "<no reply>";
  return reply;
}

JsonPtr ParseJson(const std::string& text) { return JsonPtr(cJSON_Parse(text.c_str()), &cJSON_Delete); }

std::string JsonText(const cJSON* object, const char* name) {
  // cJSON returns null for a null object or an absent name, so even a failed parse ends in
  // "<missing>" here and -1 in JsonNumber.
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsString(item) ? item->valuestring : "<missing>";
}

double JsonNumber(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsNumber(item) ? item->valuedouble : -1;
}

UploadReplyCallback Replies::Callback() {
  // The callback holds a plain pointer to this object, which has to outlive the requests.
  return [this](long status, const std::string&, const std::string& path, const std::string& text, void*) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.push_back({status, path, text});
    changed_.notify_all();
  };
}

bool Replies::WaitFor(size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(korvel_test::HangLimitMs()),
                           [&] { return replies_.size() >= count; });
}

std::vector<Replies::Reply> Replies::Get() {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_;
}

}  // namespace settings_test

/*
 * Runs the local service and talks to its control routes over HTTP: Get makes one blocking libcurl
 * request, and the callers that need the answer parse it with cJSON. Nothing is cached, so each
 * look at the events fetches the whole record again, and the waits are polls of such fetches. An
 * answer that does not parse turns into an empty event list or a count of 0.
 */
#include "support/WsPeer.h"

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include <chrono>
#include <thread>

namespace sigtest {

namespace {

// libcurl may deliver one body in several calls, so this appends. Returning a number other than
// size * count would make it abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::string Str(const cJSON* o, const char* key) {
  const cJSON* v = cJSON_GetObjectItem(o, key);
  return cJSON_IsString(v) ? v->valuestring : "";
}

// cJSON keeps numbers as doubles, so whole values are exact up to 2^53. A missing key or another
// type gives 0.
long long Num(const cJSON* o, const char* key) {
  const cJSON* v = cJSON_GetObjectItem(o, key);
  return cJSON_IsNumber(v) ? static_cast<long long>(v->valuedouble) : 0;
}

}  // namespace

// The condition is tested before the clock, so a limit of 0 still gives it one try. A change of
// the system time does not move steady_clock.
bool WaitUntil(const std::function<bool()>& pred, unsigned limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

WsPeer::WsPeer(const std::string& lessonFile) {
  service::LocalServiceOptions options;
  options.lessonFile = lessonFile;
  service_ = std::make_unique<service::LocalService>(options);
}

std::string WsPeer::Get(const std::string& path, const std::string& body, bool post) {
  std::string out;
  CURL* curl = curl_easy_init();
  const std::string url = service_->HttpUrl(path, "127.0.0.1");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  if (post) {
    // libcurl does not copy POSTFIELDS; body outlives the perform call, so its pointer stays good.
    // The explicit size lets a body hold zero bytes, where strlen would stop.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
  }
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return out;
}

std::vector<WsEvent> WsPeer::Events() {
  std::vector<WsEvent> events;
  cJSON* root = cJSON_Parse(Get("/ws/record").c_str());
  const cJSON* list = cJSON_GetObjectItem(root, "events");
  const cJSON* item = nullptr;
  // A null list, from a failed parse or a missing key, makes this loop run zero times.
  cJSON_ArrayForEach(item, list) {
    WsEvent e;
    e.kind = Str(item, "kind");
    e.conn = int(Num(item, "conn"));
    e.path = Str(item, "path");
    e.scheme = Str(item, "scheme");
    e.reason = Str(item, "reason");
    e.text = Str(item, "text");
    e.size = Num(item, "size");
    e.code = int(Num(item, "code"));
    e.closeFrame = cJSON_IsTrue(cJSON_GetObjectItem(item, "closeFrame"));
    e.userId = Str(item, "userId");
    e.role = int(Num(item, "role"));
    e.t = Num(item, "t");
    events.push_back(e);
  }
  cJSON_Delete(root);
  return events;
}

std::vector<WsEvent> WsPeer::Events(const std::string& kind) {
  std::vector<WsEvent> out;
  for (auto& e : Events()) {
    if (e.kind == kind) out.push_back(e);
  }
  return out;
}

bool WsPeer::WaitFor(const std::function<bool(const std::vector<WsEvent>&)>& pred, unsigned limitMs) {
  return WaitUntil([&] { return pred(Events()); }, limitMs);
}

bool WsPeer::WaitForCount(const std::string& kind, size_t n, unsigned limitMs) {
  return WaitUntil([&] { return Events(kind).size() >= n; }, limitMs);
}

void WsPeer::Clear() { Get("/ws/clear"); }
void WsPeer::Refuse(int count) { Get("/ws/mode?refuse=" + std::to_string(count)); }
void WsPeer::CloseAfterOpen(int count) { Get("/ws/mode?closeAfterOpen=" + std::to_string(count)); }
void WsPeer::Silence(bool silent) { Get(std::string("/ws/mode?silent=") + (silent ? "1" : "0")); }

int WsPeer::Send(const std::string& text, const std::string& to) {
  cJSON* r = cJSON_Parse(Get("/ws/send?to=" + to, text, true).c_str());
  const int n = int(Num(r, "queued"));
  cJSON_Delete(r);
  return n;
}

int WsPeer::SendBytes(long long size, const std::string& to) {
  // The size travels in the query and the body is empty, so the service makes up the payload
  // itself.
  cJSON* r = cJSON_Parse(Get("/ws/send?to=" + to + "&size=" + std::to_string(size), "", true).c_str());
  const int n = int(Num(r, "queued"));
  cJSON_Delete(r);
  return n;
}

int WsPeer::SendBinary(const std::string& bytes, const std::string& to) {
  cJSON* r = cJSON_Parse(Get("/ws/send?binary=1&to=" + to, bytes, true).c_str());
  const int n = int(Num(r, "queued"));
  cJSON_Delete(r);
  return n;
}

int WsPeer::Drop(const std::string& to) {
  cJSON* r = cJSON_Parse(Get("/ws/drop?to=" + to).c_str());
  const int n = int(Num(r, "dropped"));
  cJSON_Delete(r);
  return n;
}

}  // namespace sigtest

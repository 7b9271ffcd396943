// The version check of the operations host. State lives on the service
// thread like every route.
#include <cjson/cJSON.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Routes.h"

namespace service {

namespace {

constexpr const char* kPath = "/zel/management/getNewVersionConfig";

// The name of the chosen answer lasts from one check to the next until /answer sets another. The
// fields below it describe the latest check alone, and count only grows.
struct VersionCheckState {
  std::string answer = "none";
  int count = 0;
  std::string method;
  std::string scheme;
  std::string contentType;
  std::string cookie;
  std::string body;
};

Reply Text(int status, const std::string& text) {
  Reply reply;
  reply.status = status;
  reply.body = text;
  return reply;
}

// Takes ownership of root and deletes it, so a caller must not touch the tree afterwards. If
// printing fails, the reply goes out with an empty body.
Reply Json(cJSON* root) {
  char* text = cJSON_PrintUnformatted(root);
  Reply reply;
  reply.contentType = "application/json";
  reply.body = text ? text : "";
  cJSON_free(text);
  cJSON_Delete(root);
  return reply;
}

// The number after "versionCode=" in a form body; 0 without one.
long FormVersionCode(const std::string& body) {
  const std::string key = "versionCode=";
  std::string::size_type at = body.find(key);
  // The key counts only at the start of the body or right after '&', so a longer field name that
  // ends in the same letters is not taken for it. In "a=1&versionCode=1203" the key is found at 4,
  // body[3] is '&', and strtol reads 1203, stopping at the first character that is no digit.
  if (at == std::string::npos || (at > 0 && body[at - 1] != '&')) return 0;
  return std::strtol(body.c_str() + at + key.size(), nullptr, 10);
}

// An offer one build above the caller's version; updateMode 0 optional, 1 forced.
Reply Offer(const Request& request, long callerCode, int updateMode) {
  cJSON* root = cJSON_CreateObject();
  cJSON_AddNumberToObject(root, "statusCode", 200);
  cJSON* result = cJSON_AddObjectToObject(root, "result");
  cJSON_AddStringToObject(result, "versionName", "Korvel 9.9");
  // A caller that sent 1203 is offered 1204. One that sent no code counts as 0 and is offered 1.
  cJSON_AddNumberToObject(result, "versionCode", double(callerCode + 1));
  cJSON_AddNumberToObject(result, "updateMode", updateMode);
  cJSON_AddStringToObject(result, "description", "A newer version of the client.");
  // The download link points back to the host name, and the port if one was given, that the caller
  // itself used.
  const std::string host = request.Header("host").empty() ? "localhost" : request.Header("host");
  cJSON_AddStringToObject(result, "downloadUrl", ("https://" + host + "/files/update/Korvel_client_mainupdate.exe").c_str());
  cJSON_AddStringToObject(result, "md5", "0123456789abcdef0123456789abcdef");
  cJSON_AddStringToObject(result, "createTime", "2026-01-01 00:00:00");
  return Json(root);
}

// Picks the reply by the stored name. A name that matches no case falls through to the last block
// and is answered like "none".
Reply Answer(const VersionCheckState& state, const Request& request) {
  const long code = FormVersionCode(request.body);
  const std::string& a = state.answer;
  if (a == "optional") return Offer(request, code, 0);
  if (a == "forced") return Offer(request, code, 1);
  if (a == "unknown-mode") return Offer(request, code, 5);
  // The text breaks off inside the result object, so a JSON parser has to reject it although the
  // HTTP status is 200.
  if (a == "malformed") return Text(200, "{\"statusCode\":200,\"result\":{\"versionCode\":");
  // The failure shows only in the statusCode of the body; the HTTP status stays 200.
  if (a == "failed") return Text(200, "{\"statusCode\":500,\"message\":\"the version service is resting\"}");
  // This is well-formed JSON, but its fields have other types than Offer writes: the statusCode is
  // a string, the versionCode an object, the updateMode an array.
  if (a == "wrong-types") {
    return Text(200,
                "{\"statusCode\":\"200\",\"result\":{\"versionName\":7,\"versionCode\":{\"major\":99},"
                "\"updateMode\":[1],\"description\":null,\"downloadUrl\":false,\"md5\":[],\"createTime\":{}}}");
  }
  if (a == "result-not-object") return Text(200, "{\"statusCode\":200,\"result\":\"99.0.0.0\"}");
  if (a == "oversized") {
    // A valid reply whose description alone is 2 MiB.
    std::string body = "{\"statusCode\":200,\"result\":{\"versionName\":\"big\",\"versionCode\":" +
                       std::to_string(code + 1) + ",\"updateMode\":0,\"description\":\"";
    body.append(2 * 1024 * 1024, 'x');
    body += "\",\"downloadUrl\":\"https://localhost/u.exe\",\"md5\":\"00\",\"createTime\":\"t\"}}";
    return Text(200, body);
  }
  // "none": the caller's own version.
  cJSON* root = cJSON_CreateObject();
  cJSON_AddNumberToObject(root, "statusCode", 200);
  cJSON* result = cJSON_AddObjectToObject(root, "result");
  cJSON_AddStringToObject(result, "versionName", "current");
  cJSON_AddNumberToObject(result, "versionCode", double(code));
  cJSON_AddNumberToObject(result, "updateMode", 0);
  return Json(root);
}

}  // namespace

// POST <path>                 the check: the answer chosen last (default none)
// GET  <path>/answer?name=A   none, optional, forced, unknown-mode, malformed,
//                             failed, wrong-types, result-not-object, oversized
// GET  <path>/last            what the last check carried, as JSON
void AddVersionCheckRoutes(Router& router) {
  // The handler captures the shared pointer by value, so the state outlives this function and
  // copies of the handler work on the same state.
  auto state = std::make_shared<VersionCheckState>();
  router.Add(kPath, [state](const Request& request) {
    const std::string& path = request.path;
    if (path == std::string(kPath) + "/answer") {
      // The name is stored unchecked; without the argument the choice goes back to "none".
      state->answer = request.Arg("name", "none");
      return Text(200, "ok");
    }
    if (path == std::string(kPath) + "/last") {
      cJSON* root = cJSON_CreateObject();
      cJSON_AddNumberToObject(root, "count", state->count);
      cJSON_AddStringToObject(root, "method", state->method.c_str());
      cJSON_AddStringToObject(root, "scheme", state->scheme.c_str());
      cJSON_AddStringToObject(root, "contentType", state->contentType.c_str());
      cJSON_AddStringToObject(root, "cookie", state->cookie.c_str());
      cJSON_AddStringToObject(root, "body", state->body.c_str());
      return Json(root);
    }
    // Requests for other paths leave here, before the count, so neither they nor /answer and /last
    // disturb what the last check left.
    if (path != kPath) return Text(404, "not found");
    // The request is recorded before its method is checked, so a GET that is answered with 405
    // still shows up in /last with its count and method.
    ++state->count;
    state->method = request.method;
    state->scheme = request.https ? "https" : "http";
    state->contentType = request.Header("content-type");
    state->cookie = request.Header("cookie");
    state->body = request.body;
    if (request.method != "POST") return Text(405, "POST only");
    return Answer(*state, request);
  });
}

}  // namespace service

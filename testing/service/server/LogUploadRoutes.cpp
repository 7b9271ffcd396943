// The log upload receiver. State lives on the service thread like every route.
#include <cjson/cJSON.h>

#include <memory>

#include "Routes.h"

namespace service {

namespace {

// Shared by the upload, its replies and the look-up paths. The count grows over the run, while the
// upload fields describe just the latest form that parsed.
struct LogUploadState {
  int count = 0;
  std::string scheme;
  std::string cookie;
  std::string directory;
  std::string fileName;
  std::string archive;
  // What the next uploads get.
  int replyStatus = 200;
  // Stays in force for each upload until the reply path changes it; an upload does not reset it.
  std::string replyBody = "{\"code\":0,\"msg\":\"success\"}";
};

// Takes root over: the tree and the printed text are both freed here, so a caller must not touch
// root afterwards. A failed print gives an empty body.
Reply Json(cJSON* root) {
  char* text = cJSON_PrintUnformatted(root);
  Reply reply;
  reply.contentType = "application/json";
  reply.body = text ? text : "";
  cJSON_free(text);
  cJSON_Delete(root);
  return reply;
}

Reply Text(int status, const std::string& text) {
  Reply reply;
  reply.status = status;
  reply.body = text;
  return reply;
}

}  // namespace

// POST /wx-live/logFile.json   the upload: form parts "directory" and "file"
// GET  .../reply?body=T[&status=N]  the reply of the next uploads
// GET  .../last                what the last upload carried, as JSON
// GET  .../archive             the last archive's bytes
void AddLogUploadRoutes(Router& router) {
  // The handler holds its own shared pointer, so the state lives on in the router after this
  // function returns.
  auto state = std::make_shared<LogUploadState>();
  // The router matches by prefix, so this one handler also gets the paths below the upload path
  // and must compare the whole path itself.
  router.Add("/wx-live/logFile.json", [state](const Request& request) {
    const std::string& path = request.path;
    if (path == "/wx-live/logFile.json/reply") {
      // A missing body keeps the text set before, but a missing status goes back to 200.
      state->replyBody = request.Arg("body", state->replyBody);
      state->replyStatus = int(request.ArgNumber("status", 200));
      return Text(200, "ok");
    }
    if (path == "/wx-live/logFile.json/last") {
      cJSON* root = cJSON_CreateObject();
      cJSON_AddNumberToObject(root, "count", state->count);
      cJSON_AddStringToObject(root, "scheme", state->scheme.c_str());
      cJSON_AddStringToObject(root, "cookie", state->cookie.c_str());
      cJSON_AddStringToObject(root, "directory", state->directory.c_str());
      cJSON_AddStringToObject(root, "filename", state->fileName.c_str());
      cJSON_AddNumberToObject(root, "size", double(state->archive.size()));
      return Json(root);
    }
    if (path == "/wx-live/logFile.json/archive") {
      // 404 until one upload has parsed; after that 200, even when the upload had no "file" part
      // and the archive is empty.
      Reply reply = Text(state->count > 0 ? 200 : 404, state->archive);
      reply.contentType = "application/octet-stream";
      return reply;
    }
    if (path != "/wx-live/logFile.json") return Text(404, "not found");
    if (request.method != "POST") return Text(405, "POST only");
    std::vector<Part> parts;
    // A form that does not parse returns before anything is counted or stored, so the previous
    // upload stays readable.
    if (!ParseMultipart(request.Header("content-type"), request.body, parts)) return Text(400, "bad form");
    ++state->count;
    state->scheme = request.https ? "https" : "http";
    state->cookie = request.Header("cookie");
    // Cleared first, so a form that lacks a part does not show the previous upload's value. With
    // repeated names the last part wins.
    state->directory.clear();
    state->fileName.clear();
    state->archive.clear();
    for (const Part& part : parts) {
      if (part.name == "directory") state->directory = part.content;
      if (part.name == "file") {
        state->fileName = part.filename;
        state->archive = part.content;
      }
    }
    Reply reply = Text(state->replyStatus, state->replyBody);
    reply.contentType = "application/json";
    return reply;
  });
}

}  // namespace service

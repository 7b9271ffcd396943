/*
 * Turns a lesson's JSON into a channel configuration and runs the media hub behind a Unix socket.
 * The configuration is read first and handed to Start, which configures the media side before the
 * socket opens, so a program that connects finds the channel ready. What the hub reports passes
 * through one hook, set at construction, into the record and then to the optional event hook. Stop
 * undoes Start and also serves as its clean-up when the socket cannot be opened.
 */
#include "MediaHubServer.h"

#include <cjson/cJSON.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Record.h"

namespace service {

namespace {

// Accepts 0 up to and including 4294967295 and cuts off a fraction, so 7.9 reads as 7. On false
// uid is left as it was; a missing item counts as not a number.
bool ReadUid(const cJSON* item, std::uint32_t& uid) {
  if (!cJSON_IsNumber(item) || item->valuedouble < 0 || item->valuedouble > double(UINT32_MAX)) return false;
  uid = std::uint32_t(item->valuedouble);
  return true;
}

// Takes just true and false: a 0 or the text "false" gives the fallback.
bool ReadFlag(const cJSON* object, const char* key, bool fallback) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  return cJSON_IsBool(item) ? cJSON_IsTrue(item) : fallback;
}

}  // namespace

bool ReadRtcChannelConfig(const cJSON* rtc, const cJSON* teacher, mediahub::RtcChannelConfig& config,
                          std::string& error) {
  // Reset first, so nothing of an earlier lesson stays. After a false return config may be partly
  // filled and should not be used.
  config = mediahub::RtcChannelConfig{};
  // Without a channel the teacher's camera is not added either.
  if (!rtc || cJSON_IsNull(rtc)) return true;
  if (!cJSON_IsObject(rtc)) {
    error = "\"rtc\" is not an object";
    return false;
  }
  const cJSON* appId = cJSON_GetObjectItemCaseSensitive(rtc, "appId");
  const cJSON* channel = cJSON_GetObjectItemCaseSensitive(rtc, "channel");
  if (!cJSON_IsString(appId) || !cJSON_IsString(channel)) {
    error = "\"rtc\" needs the texts \"appId\" and \"channel\"";
    return false;
  }
  config.appId = appId->valuestring;
  config.channel = channel->valuestring;
  const cJSON* tokens = cJSON_GetObjectItemCaseSensitive(rtc, "tokens");
  if (tokens && !cJSON_IsObject(tokens)) {
    error = "\"rtc.tokens\" is not an object";
    return false;
  }
  for (const cJSON* t = tokens ? tokens->child : nullptr; t; t = t->next) {
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it, so an old error would reject a good
    // uid. The check below also refuses an empty key and trailing text such as "12a".
    errno = 0;
    const unsigned long uid = std::strtoul(t->string, &end, 10);
    if (!cJSON_IsString(t) || !*t->string || *end || errno || uid > UINT32_MAX) {
      error = std::string("\"rtc.tokens\" entry \"") + t->string + "\" is not uid: token";
      return false;
    }
    // Keys are compared as numbers, so "7" and "007" are one uid and the later token wins.
    config.tokens[std::uint32_t(uid)] = t->valuestring;
  }
  const cJSON* members = cJSON_GetObjectItemCaseSensitive(rtc, "members");
  if (members && !cJSON_IsArray(members)) {
    error = "\"rtc.members\" is not a list";
    return false;
  }
  for (const cJSON* m = members ? members->child : nullptr; m; m = m->next) {
    mediahub::RtcMemberConfig member;
    if (!cJSON_IsObject(m) || !ReadUid(cJSON_GetObjectItemCaseSensitive(m, "uid"), member.uid)) {
      error = "an \"rtc.members\" entry needs a numeric \"uid\"";
      return false;
    }
    member.camera = ReadFlag(m, "camera", true);
    member.mic = ReadFlag(m, "mic", true);
    config.members.push_back(member);
  }
  if (cJSON_IsObject(teacher)) {
    std::uint32_t camUid = 0;
    // A camera uid of 0, or one that cannot be read, means the teacher adds no member; it is not
    // an error.
    if (ReadUid(cJSON_GetObjectItemCaseSensitive(teacher, "camUid"), camUid) && camUid != 0) {
      bool listed = false;
      for (const auto& m : config.members) listed = listed || m.uid == camUid;
      if (!listed) config.members.push_back(mediahub::RtcMemberConfig{camUid});
    }
  }
  return true;
}

MediaHubServer::MediaHubServer(Record& record) : record_(record) {
  // Attached here and not in Start, so Rtc() can be used before the socket is open.
  rtc_ = mediahub::RtcSide::AttachTo(hub_);
  hub_.SetRecordHook([this](const mediahub::Message& m) {
    // Tokens never reach the record; the hub records none, and this keeps it so.
    cJSON* fields = cJSON_CreateObject();
    cJSON_AddStringToObject(fields, "type", m.type.c_str());
    for (const auto& [key, value] : m.ints) cJSON_AddNumberToObject(fields, key.c_str(), double(value));
    for (const auto& [key, value] : m.texts) {
      if (key != "token" && key != "appId") cJSON_AddStringToObject(fields, key.c_str(), value.c_str());
    }
    // Write takes fields over. The record line comes before the event hook, so whatever the hook
    // sets off is recorded after its cause.
    record_.Write("hub", fields);
    if (eventHook_) eventHook_(m);
  });
}

MediaHubServer::~MediaHubServer() { Stop(); }

bool MediaHubServer::Start(const mediahub::RtcChannelConfig& config, const std::string& socketPath,
                           std::string& error) {
  // With an empty App ID the media side stays unconfigured, but the socket is still served.
  if (!config.appId.empty()) rtc_->Configure(config);
  socketPath_ = socketPath;
  if (socketPath_.empty()) {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    // mkdtemp replaces the six X in place, which is why it gets the string's own writable buffer.
    std::string folder = std::string(base && *base ? base : "/tmp") + "/korvel-hub-XXXXXX";
    if (!mkdtemp(folder.data())) {
      error = std::string("hub folder: ") + std::strerror(errno);
      return false;
    }
    // Remembered before the server starts, so the Stop on a failed start removes the folder too.
    ownFolder_ = folder;
    socketPath_ = folder + "/hub.sock";
  }
  server_ = std::make_unique<mediahub::HubServer>(hub_);
  if (!server_->Start(socketPath_, error)) {
    Stop();
    return false;
  }
  return true;
}

// May be called again, as the destructor does: the second call finds no server and no folder.
void MediaHubServer::Stop() {
  if (server_) server_->Stop();
  server_.reset();
  // The server goes first because rmdir removes only an empty folder. A folder given by the
  // caller's socket path is left alone, since ownFolder_ is then empty.
  if (!ownFolder_.empty()) rmdir(ownFolder_.c_str());
  ownFolder_.clear();
}

}  // namespace service

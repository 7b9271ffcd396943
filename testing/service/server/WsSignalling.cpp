/*
 * Runs a WebSocket endpoint on libwebsockets that admits clients by a time-based proof in their
 * path and relays their frames to the other connections of the same lesson. The upgrade request
 * creates a Conn under a new id, the established event attaches its socket, and the closed event
 * erases it; the per-session data is used only to find that id again. Outgoing frames wait in
 * queues until the library reports the socket writable, which is also where a marked connection is
 * dropped. Note logs what happens for /ws/record, and further routes let a test send frames, drop
 * connections or make the endpoint refuse or fall silent. A separate thread serves a listener that
 * accepts connections and never answers.
 */
#include "WsSignalling.h"

#include "HttpServer.h"
#include "Record.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace service {

namespace {

// Limits a received message after its fragments are joined. Send allows generated frames of up to
// twice this size.
constexpr size_t kMaxFrameBytes = 1024 * 1024;
constexpr int kMaxHangConnections = 64;

// A steady clock does not jump when the system time is set, but its values mean something only as
// differences. CheckPath needs the time of day and uses std::time instead.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Returns the text as a JSON literal with its quotes and escapes, ready to be pasted into the
// hand-built events.
std::string JsonString(const std::string& text) {
  cJSON* s = cJSON_CreateString(text.c_str());
  char* printed = cJSON_PrintUnformatted(s);
  std::string out = printed ? printed : "\"\"";
  cJSON_free(printed);
  cJSON_Delete(s);
  return out;
}

// Empty segments are dropped, so "/a//b/" gives "a" and "b". The loop ends because start moves to
// one past the size after the last segment.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// An empty text and a lone "-" are both refused. The cast below is needed because isdigit is
// undefined for negative char values.
bool AllDigits(const std::string& text, bool allowSign) {
  if (text.empty()) return false;
  size_t i = (allowSign && text[0] == '-') ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Tests only the shape: 32 hex digits, the length of an MD5 written as hex. Upper case passes
// here, while CheckPath compares with the lower-case text of ExpectedProof.
bool IsProof(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The path with a proof-like last segment masked.
std::string MaskedPath(const std::string& path) {
  // The result goes into the events and the record file, so a segment shaped like a proof is not
  // written out there. Other last segments stay readable, which helps to see why a path was
  // refused.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || !IsProof(path.substr(slash + 1))) return path;
  return path.substr(0, slash + 1) + "***";
}

// Leaves *out alone on failure, so the caller's default survives a missing or bad value. The digit
// check also keeps out a minus sign, which strtoull would accept and wrap around.
bool ParseU64(const char* text, std::uint64_t* out) {
  if (!text || !AllDigits(text, false)) return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would look
  // like an error.
  errno = 0;
  unsigned long long v = std::strtoull(text, nullptr, 10);
  if (errno) return false;
  *out = v;
  return true;
}

// A uid as the lesson file writes it: a number or a text of digits.
bool LessonUid(const cJSON* item, long long* uid) {
  if (cJSON_IsNumber(item)) {
    *uid = static_cast<long long>(item->valuedouble);
    return true;
  }
  // At most 18 digits are accepted, which fit in a long long, so atoll cannot overflow.
  if (cJSON_IsString(item) && AllDigits(item->valuestring, false) && std::strlen(item->valuestring) < 19) {
    *uid = std::atoll(item->valuestring);
    return true;
  }
  return false;
}

// Adds nothing unless both ids are readable. The user id becomes a number and then text again, so
// "007" is stored under "7"; a later entry for the same user replaces the earlier one.
void AddMember(const cJSON* object, const char* userKey, const char* uidKey, WsLessonSettings& settings) {
  long long userId = 0, uid = 0;
  if (LessonUid(cJSON_GetObjectItemCaseSensitive(object, userKey), &userId) &&
      LessonUid(cJSON_GetObjectItemCaseSensitive(object, uidKey), &uid)) {
    settings.memberUids[std::to_string(userId)] = uid;
  }
}

// The "data" object of a lesson's reply (its body as JSON or as a text; the
// first answer of a list).
cJSON* ReplyData(const cJSON* replies, const char* path) {
  // The caller owns the result and must delete it. A missing reply, body or data needs no check on
  // the way, because the cJSON calls pass a null on as null.
  const cJSON* reply = cJSON_GetObjectItemCaseSensitive(replies, path);
  if (cJSON_IsArray(reply)) reply = cJSON_GetArrayItem(reply, 0);
  const cJSON* body = cJSON_GetObjectItemCaseSensitive(reply, "body");
  // The body is parsed or copied, so that detaching "data" leaves the lesson's own tree unchanged.
  // Once detached, the data survives the deletion of the rest.
  cJSON* parsed = cJSON_IsString(body) ? cJSON_Parse(body->valuestring) : cJSON_Duplicate(body, true);
  cJSON* data = cJSON_DetachItemFromObjectCaseSensitive(parsed, "data");
  cJSON_Delete(parsed);
  return data;
}

}  // namespace

// Returns false only when a top-level uid field contradicts the login; a frame that is not a JSON
// object, or has no such field, passes. Names match in any letter case and repeated fields are
// checked one by one: for uid 42, {"uid":"42"} passes and {"uid":42,"Uid":43} does not.
bool EnvelopeUidIs(const std::string& frame, bool known, long long uid) {
  cJSON* root = cJSON_Parse(frame.c_str());
  bool ok = true;
  const cJSON* item = nullptr;
  if (cJSON_IsObject(root)) {
    cJSON_ArrayForEach(item, root) {
      if (!item->string || strcasecmp(item->string, "uid") != 0) continue;
      // Stays -1 when the field is no usable uid, such as null or a word, and the test below then
      // refuses the frame.
      long long value = -1;
      if (cJSON_IsNumber(item)) {
        const double d = item->valuedouble;
        // A fraction does not survive the round trip through an integer: 42.5 becomes 42, differs,
        // and leaves the value at -1.
        if (d == static_cast<double>(static_cast<long long>(d))) value = static_cast<long long>(d);
      } else if (cJSON_IsString(item) && AllDigits(item->valuestring, false) && std::strlen(item->valuestring) < 19) {
        value = std::atoll(item->valuestring);
      }
      if (!known || value < 0 || value != uid) ok = false;
    }
  }
  cJSON_Delete(root);
  return ok;
}

std::string ExpectedProof(std::int64_t t, std::uint64_t multiplier, std::uint64_t addend) {
  // The arithmetic is unsigned so that overflow wraps modulo 2^64 in a defined way. The result is
  // then printed as a signed number: t 10, multiplier 3 and addend 5 hash the text "35", while t
  // -1 with 1 and 0 hashes "-1".
  const std::uint64_t n = static_cast<std::uint64_t>(t) * multiplier + addend;
  const std::string text = std::to_string(static_cast<std::int64_t>(n));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A variable that is unset or no plain number leaves its setting as it was. The constructor calls
// this too, but SetLesson replaces the settings as a whole, so settings passed there need these
// values applied beforehand if they are to last.
void ApplyProofEnvironment(WsLessonSettings& settings) {
  ParseU64(std::getenv("KORVEL_WS_PROOF_MULTIPLIER"), &settings.proofMultiplier);
  ParseU64(std::getenv("KORVEL_WS_PROOF_ADDEND"), &settings.proofAddend);
}

// Fails only when the text is not a JSON object. Other missing or mistyped fields are skipped and
// leave the caller's values in place, so defaults can be set before the call.
bool ReadWsLessonSettings(const std::string& lessonJson, WsLessonSettings& settings, std::string& error) {
  cJSON* root = cJSON_Parse(lessonJson.c_str());
  if (!root || !cJSON_IsObject(root)) {
    cJSON_Delete(root);
    error = "the lesson is not a JSON object";
    return false;
  }
  const cJSON* lesson = cJSON_GetObjectItem(root, "lessonId");
  if (cJSON_IsString(lesson)) settings.lessonId = lesson->valuestring;
  else if (cJSON_IsNumber(lesson)) settings.lessonId = std::to_string(static_cast<long long>(lesson->valuedouble));
  const cJSON* ws = cJSON_GetObjectItem(root, "websocket");
  if (cJSON_IsObject(ws)) {
    const cJSON* window = cJSON_GetObjectItem(ws, "proofWindowS");
    // The upper bound keeps the value within an int. A fraction is cut off, so 30.9 becomes 30
    // seconds.
    if (cJSON_IsNumber(window) && window->valuedouble >= 0 && window->valuedouble < 1e9) {
      settings.proofWindowS = window->valueint;
    }
  }
  const cJSON* rtm = cJSON_GetObjectItem(root, "rtm");
  if (cJSON_IsObject(rtm)) {
    const cJSON* appId = cJSON_GetObjectItem(rtm, "appId");
    const cJSON* channel = cJSON_GetObjectItem(rtm, "channel");
    if (cJSON_IsString(appId)) settings.rtmAppId = appId->valuestring;
    if (cJSON_IsString(channel)) settings.rtmChannel = channel->valuestring;
    const cJSON* accounts = cJSON_GetObjectItem(rtm, "accounts");
    const cJSON* item = nullptr;
    if (cJSON_IsObject(accounts)) {
      cJSON_ArrayForEach(item, accounts) {
        if (cJSON_IsString(item) && item->string) settings.rtmAccounts[item->string] = item->valuestring;
      }
    }
  }
  const cJSON* teacher = cJSON_GetObjectItem(root, "teacher");
  if (cJSON_IsObject(teacher)) {
    const cJSON* uid = cJSON_GetObjectItem(teacher, "uid");
    const cJSON* account = cJSON_GetObjectItem(teacher, "signAccount");
    if (cJSON_IsNumber(uid)) settings.teacherUid = static_cast<long long>(uid->valuedouble);
    if (cJSON_IsString(account)) settings.teacherSignAccount = account->valuestring;
    AddMember(teacher, "userId", "uid", settings);
  }
  // Who logs in as whom: the program's own user from its class information,
  // the teacher, and the lesson's other members.
  if (cJSON* data = ReplyData(cJSON_GetObjectItem(root, "replies"), "/wx-live/getClassroomInfo.json")) {
    AddMember(data, "userId", "uid", settings);
    cJSON_Delete(data);
  }
  const cJSON* members = cJSON_IsObject(ws) ? cJSON_GetObjectItem(ws, "members") : nullptr;
  const cJSON* member = nullptr;
  if (cJSON_IsArray(members)) {
    cJSON_ArrayForEach(member, members) AddMember(member, "userId", "uid", settings);
  }
  cJSON_Delete(root);
  return true;
}

// The record is not owned: it has to outlive its use here, and null turns the record file off
// while events are still kept. Connections already admitted keep the uid they were given at their
// upgrade.
void WsSignalling::SetLesson(const WsLessonSettings& settings, Record* record) {
  settings_ = settings;
  record_ = record;
}

WsSignalling::WsSignalling() : startMs_(NowMs()) {
  ApplyProofEnvironment(settings_);
  // Fields and entries not set below stay zero; libwebsockets reads the protocol list up to an
  // entry without a name.
  std::memset(protocols_, 0, sizeof protocols_);
  protocols_[0].name = "korvel-signalling";
  protocols_[0].callback = ProtocolCallback;
  protocols_[0].per_session_data_size = sizeof(Session);
  protocols_[0].rx_buffer_size = 64 * 1024;
  // This pointer is how the static callback finds its object, so the object must stay at the same
  // address while the library uses the list.
  protocols_[0].user = this;
}

// The thread is joined before the listening socket is closed; otherwise it could poll a descriptor
// that is closed or already reused. The join can take about one poll timeout, 100 ms.
WsSignalling::~WsSignalling() {
  hangStop_.store(true);
  if (hangThread_.joinable()) hangThread_.join();
  if (hangFd_ >= 0) close(hangFd_);
}

// Returns the port in host byte order, or 0 on failure; a socket opened before the failure is
// closed by the destructor. The port is left at 0 for bind, so the system picks a free one and
// getsockname reads it back.
int WsSignalling::StartHangListener() {
  hangFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (hangFd_ < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (bind(hangFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(hangFd_, 16) != 0 ||
      getsockname(hangFd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    return 0;
  }
  const int fd = hangFd_;
  hangThread_ = std::thread([this, fd] {
    // Accepts and keeps every connection without a byte in reply.
    std::vector<int> held;
    while (!hangStop_.load()) {
      // The timeout makes the thread look at hangStop_ about ten times a second even when nobody
      // connects.
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
        int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        // Connections beyond the limit are closed at once, so descriptors do not pile up.
        if (c >= 0 && int(held.size()) < kMaxHangConnections) held.push_back(c);
        else if (c >= 0) close(c);
      }
    }
    for (int c : held) close(c);
  });
  return ntohs(addr.sin_port);
}

// extraJson holds ready-made members without braces. Note("close", 3, "\"code\":1000") at 120 ms
// gives {"t":120,"kind":"close","conn":3,"code":1000}. Text from outside must go through
// JsonString first, or the event is no longer valid JSON and misses the record file.
void WsSignalling::Note(const std::string& kind, int conn, const std::string& extraJson) {
  std::string e = "{\"t\":" + std::to_string(NowMs() - startMs_) + ",\"kind\":" + JsonString(kind) +
                  ",\"conn\":" + std::to_string(conn);
  if (!extraJson.empty()) e += "," + extraJson;
  e += "}";
  if (record_) {
    // The record file gets the same fields under the event "ws".
    if (cJSON* fields = cJSON_Parse(e.c_str())) {
      cJSON_DeleteItemFromObject(fields, "t");
      record_->Write("ws", fields);
    }
  }
  events_.push_back(std::move(e));
}

// Returns an empty string when the path is accepted and otherwise the reason, which ends up in the
// "refused" event. The outputs are written only on success.
std::string WsSignalling::CheckPath(const std::string& path, std::string& userId, int& role,
                                    std::string& lessonId) const {
  const std::vector<std::string> parts = Split(path);
  if (parts.size() < 5) return "too few segments";
  // Segments are counted from the end, so a prefix of any depth is allowed: in
  // "/x/17/0/L1/1000/<proof>" the user is "17", the role 0, the lesson "L1" and the time 1000.
  const size_t n = parts.size();
  const std::string& user = parts[n - 5];
  const std::string& roleText = parts[n - 4];
  const std::string& lesson = parts[n - 3];
  const std::string& timeText = parts[n - 2];
  const std::string& proof = parts[n - 1];
  if (!AllDigits(user, false) || !AllDigits(roleText, true) || !AllDigits(timeText, true)) return "bad numbers";
  // Without a configured lesson id, any lesson is admitted.
  if (!settings_.lessonId.empty() && lesson != settings_.lessonId) return "another lesson";
  const std::int64_t t = std::strtoll(timeText.c_str(), nullptr, 10);
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // Both ends count as inside: with a window of 60 and now at 1000, times from 940 to 1060 pass.
  if (t < now - settings_.proofWindowS || t > now + settings_.proofWindowS) return "time outside the window";
  if (proof != ExpectedProof(t, settings_.proofMultiplier, settings_.proofAddend)) return "wrong proof";
  userId = user;
  role = std::atoi(roleText.c_str());
  lessonId = lesson;
  return "";
}

// Does not write itself: libwebsockets expects writes from its writable callback, so the text
// waits in the queue and that callback is asked for.
void WsSignalling::Queue(Conn& conn, std::string text) {
  conn.out.push_back(std::move(text));
  if (conn.wsi) lws_callback_on_writable(conn.wsi);
}

int WsSignalling::ProtocolCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
  (void)user;
  const lws_protocols* protocol = lws_get_protocol(wsi);
  if (!protocol || !protocol->user) return 0;
  return static_cast<WsSignalling*>(protocol->user)->Callback(wsi, reason, in, len);
}

// Runs on the service thread. A nonzero return makes the library refuse the upgrade or close the
// connection, depending on the event.
int WsSignalling::Callback(lws* wsi, lws_callback_reasons reason, void* in, size_t len) {
  auto* session = static_cast<Session*>(lws_wsi_user(wsi));
  switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: {
      if (!session) return 1;
      // Refused upgrades use up an id as well, so their events can be told apart.
      const int id = nextId_++;
      session->id = id;
      const std::string path = CopyToken(wsi, WSI_TOKEN_GET_URI);
      const std::string scheme = lws_is_ssl(wsi) ? "wss" : "ws";
      Note("upgrade", id, "\"path\":" + JsonString(MaskedPath(path)) + ",\"scheme\":\"" + scheme + "\"");
      // A positive value counts down, so 2 refuses the next two upgrades; a negative one refuses
      // until the mode is changed. This comes before the path check, so a bad path uses up a
      // refusal too.
      if (refuse_ != 0) {
        if (refuse_ > 0) refuse_--;
        Note("refused", id, "\"reason\":\"refusing\"");
        return 1;
      }
      Conn conn;
      conn.id = id;
      const std::string why = CheckPath(path, conn.userId, conn.role, conn.lessonId);
      if (!why.empty()) {
        Note("refused", id, "\"reason\":" + JsonString(why));
        return 1;
      }
      // A user without a known uid is still admitted, but frames from it that carry a uid field
      // are rejected later.
      if (auto member = settings_.memberUids.find(conn.userId); member != settings_.memberUids.end()) {
        conn.member = true;
        conn.uid = member->second;
      }
      // The entry has no socket yet, and the loops for relaying, sending and dropping skip it
      // until the established event sets one.
      conns_[id] = std::move(conn);
      return 0;
    }
    case LWS_CALLBACK_PROTOCOL_INIT:
      context_ = lws_get_context(wsi);
      return 0;
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
      // Reached when the service loop is woken, as DropStudents does from outside. The exchange
      // takes the request exactly once, and conns_ is touched only here on the service thread.
      if (dropStudents_.exchange(false)) {
        for (auto& [id, conn] : conns_) {
          if (!conn.wsi || conn.role != 0) continue;
          conn.drop = true;
          lws_callback_on_writable(conn.wsi);
        }
      }
      return 0;
    case LWS_CALLBACK_ESTABLISHED: {
      auto found = session ? conns_.find(session->id) : conns_.end();
      if (found == conns_.end()) return -1;
      found->second.wsi = wsi;
      Note("open", found->first,
             "\"userId\":" + JsonString(found->second.userId) + ",\"role\":" + std::to_string(found->second.role) +
                 ",\"uid\":" + (found->second.member ? std::to_string(found->second.uid) : "null"));
      if (closeAfterOpen_ != 0) {
        // Accepted, then closed at once (without a close frame).
        if (closeAfterOpen_ > 0) closeAfterOpen_--;
        Note("closingAtOnce", found->first, "");
        // The connection is only marked here; the writable callback it asks for then returns -1,
        // which closes it.
        found->second.drop = true;
        lws_callback_on_writable(wsi);
        return 0;
      }
      // /ws/mode stops reading only on connections open at the time, so one that opens during
      // silence has to be stopped here.
      if (silent_) lws_rx_flow_control(wsi, 0);
      if (!found->second.out.empty()) lws_callback_on_writable(wsi);
      return 0;
    }
    case LWS_CALLBACK_RECEIVE: {
      auto found = session ? conns_.find(session->id) : conns_.end();
      if (found == conns_.end()) return -1;
      Conn& conn = found->second;
      // Checked before appending, so the joined message never grows past the limit; going over it
      // closes the connection.
      if (conn.partial.size() + len > kMaxFrameBytes) return -1;
      conn.partial.append(static_cast<const char*>(in), len);
      // The library may deliver a message in several pieces. It is complete only when this is the
      // last fragment and no payload of the current frame is still to come.
      if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) != 0) return 0;
      std::string text;
      // The swap also leaves partial empty for the next message.
      text.swap(conn.partial);
      Note("in", conn.id,
             "\"size\":" + std::to_string(text.size()) + ",\"binary\":" + (lws_frame_is_binary(wsi) ? "true" : "false") +
                 ",\"text\":" + JsonString(text.size() <= 4096 ? text : text.substr(0, 4096)));
      // The endpoint vouches for the UID a frame speaks as: its login's.
      if (!EnvelopeUidIs(text, conn.member, conn.uid)) {
        // The frame is logged and not relayed, but the connection stays open.
        Note("forged", conn.id,
             "\"userId\":" + JsonString(conn.userId) + ",\"uid\":" + (conn.member ? std::to_string(conn.uid) : "null"));
        return 0;
      }
      // Relayed to the lesson's other members, never back to the sender.
      for (auto& [id, other] : conns_) {
        if (id != conn.id && other.wsi && other.lessonId == conn.lessonId) Queue(other, text);
      }
      return 0;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE: {
      auto found = session ? conns_.find(session->id) : conns_.end();
      if (found == conns_.end()) return -1;
      Conn& conn = found->second;
      // Comes before the silent check, so a drop asked for by a test works during silence too.
      if (conn.drop) return -1;
      // Queued frames stay where they are; /ws/mode asks for the callback again when silence ends.
      if (silent_) return 0;
      // Binary frames go out ahead of queued text, and one callback sends one frame.
      if (auto binary = binaryOut_.find(conn.id); binary != binaryOut_.end() && !binary->second.empty()) {
        // A binary frame asked for by a test (/ws/send?binary=1).
        std::string bytes = std::move(binary->second.front());
        binary->second.pop_front();
        // libwebsockets writes the frame header into the LWS_PRE bytes in front of the payload, so
        // that room must exist.
        std::vector<unsigned char> buffer(LWS_PRE + bytes.size());
        std::memcpy(buffer.data() + LWS_PRE, bytes.data(), bytes.size());
        if (lws_write(wsi, buffer.data() + LWS_PRE, bytes.size(), LWS_WRITE_BINARY) < int(bytes.size())) return -1;
        Note("out", conn.id, "\"size\":" + std::to_string(bytes.size()) + ",\"binary\":true");
        // Asked for without looking at the queues, so that waiting text gets its turn; with
        // nothing left, the next callback simply returns.
        lws_callback_on_writable(wsi);
        return 0;
      }
      if (conn.out.empty()) return 0;
      std::string text = std::move(conn.out.front());
      conn.out.pop_front();
      std::vector<unsigned char> buffer(LWS_PRE + text.size());
      std::memcpy(buffer.data() + LWS_PRE, text.data(), text.size());
      if (lws_write(wsi, buffer.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT) < int(text.size())) return -1;
      Note("out", conn.id, "\"size\":" + std::to_string(text.size()));
      if (!conn.out.empty()) lws_callback_on_writable(wsi);
      return 0;
    }
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE: {
      int code = -1;
      if (len >= 2) {
        const auto* p = static_cast<const unsigned char*>(in);
        // The close code is sent high byte first: 0x03 0xE8 gives 1000. A close frame without a
        // code is logged as -1.
        code = (p[0] << 8) | p[1];
      }
      const int id = session ? session->id : 0;
      bool student = false;
      if (auto found = conns_.find(id); found != conns_.end()) {
        // Remembered for the "closed" event, which tells a close with a frame from a connection
        // that just ended.
        found->second.sawClose = true;
        student = found->second.role == 0;
      }
      Note("close", id, "\"code\":" + std::to_string(code));
      // The hook runs on the service thread, while the connection is still listed.
      if (student && studentCloseHook_) studentCloseHook_();
      return 0;
    }
    case LWS_CALLBACK_CLOSED: {
      const int id = session ? session->id : 0;
      auto found = conns_.find(id);
      if (found != conns_.end()) {
        Note("closed", id, std::string("\"closeFrame\":") + (found->second.sawClose ? "true" : "false"));
        // Erased only after the event has read the entry. Frames still queued for this id go with
        // it.
        conns_.erase(found);
        binaryOut_.erase(id);
      }
      return 0;
    }
    default:
      return 0;
  }
}

Reply WsSignalling::Send(const Request& request) {
  std::string text = request.body;
  const long long size = request.ArgNumber("size", -1);
  // A size in range replaces the request body with a repeating alphabet, so 28 gives "a" to "z"
  // and then "ab". Otherwise the body is sent as it came.
  if (size >= 0 && size <= 2 * static_cast<long long>(kMaxFrameBytes)) {
    text.assign(size_t(size), 'x');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
  }
  const std::string to = request.Arg("to", "all");
  int queued = 0;
  const bool binary = request.ArgNumber("binary", 0) != 0;
  // A flood: the same frame count times (bounded).
  const long long count = std::clamp(request.ArgNumber("count", 1), 1LL, 100000LL);
  for (auto& [id, conn] : conns_) {
    if (!conn.wsi || (to != "all" && to != std::to_string(id))) continue;
    for (long long i = 0; i < count; ++i) {
      if (binary) {
        binaryOut_[id].push_back(text);
        lws_callback_on_writable(conn.wsi);
      } else {
        Queue(conn, text);
      }
    }
    // Counts connections, not frames: a flood of 1000 to one connection still reports 1.
    queued++;
  }
  Reply reply;
  reply.contentType = "application/json";
  reply.body = "{\"queued\":" + std::to_string(queued) + "}";
  return reply;
}

// Only marks the connections; they close later in their writable callbacks, so the count says how
// many were marked, not how many are gone.
Reply WsSignalling::Drop(const Request& request) {
  const std::string to = request.Arg("to", "all");
  int dropped = 0;
  for (auto& [id, conn] : conns_) {
    if (!conn.wsi || (to != "all" && to != std::to_string(id))) continue;
    conn.drop = true;
    lws_callback_on_writable(conn.wsi);
    dropped++;
  }
  Reply reply;
  reply.contentType = "application/json";
  reply.body = "{\"dropped\":" + std::to_string(dropped) + "}";
  return reply;
}

// Meant to work from another thread: it touches only atomics and lws_cancel_service, which the
// library allows there. The flag is set before the wake-up so that the service thread finds it.
void WsSignalling::DropStudents() {
  dropStudents_ = true;
  if (lws_context* context = context_.load()) lws_cancel_service(context);
}

// The handlers keep a bare this pointer, so the object must live as long as the router can call
// them.
void WsSignalling::AddRoutes(Router& router) {
  router.Add("/ws/record", [this](const Request&) {
    Reply reply;
    reply.contentType = "application/json";
    std::string body = "{\"events\":[";
    for (size_t i = 0; i < events_.size(); ++i) body += (i ? "," : "") + events_[i];
    reply.body = body + "]}";
    return reply;
  });
  router.Add("/ws/clear", [this](const Request&) {
    events_.clear();
    return Reply{};
  });
  router.Add("/ws/mode", [this](const Request& request) {
    // An argument left out keeps its current value, so one setting can be changed without
    // resetting the others.
    refuse_ = int(request.ArgNumber("refuse", refuse_));
    closeAfterOpen_ = int(request.ArgNumber("closeAfterOpen", closeAfterOpen_));
    const bool silent = request.ArgNumber("silent", silent_ ? 1 : 0) != 0;
    if (silent != silent_) {
      // Silent: nothing is read from (pings included) or written to any
      // connection, and none is closed.
      silent_ = silent;
      for (auto& [id, conn] : conns_) {
        if (!conn.wsi) continue;
        lws_rx_flow_control(conn.wsi, silent ? 0 : 1);
        // Writable callbacks during silence returned without sending, so a waiting queue needs a
        // new request to get moving again.
        if (!silent && !conn.out.empty()) lws_callback_on_writable(conn.wsi);
      }
      Note(silent ? "silent" : "answering", 0, "");
    }
    return Reply{};
  });
  router.Add("/ws/send", [this](const Request& request) { return Send(request); });
  router.Add("/ws/drop", [this](const Request& request) { return Drop(request); });
}

}  // namespace service

/*
 * Plays a scripted teacher against the service, over its websocket endpoint or the hub's messaging
 * side. Load checks the script and keeps its lines, Attach supplies the hub parts, and Start runs
 * a script thread, plus a connection thread for websockets. The script thread queues what it sends
 * and waits for what it expects; incoming commands are recorded and put in a list from which the
 * waits take. m_mutex guards what the threads share, and m_cv wakes the waits. Stop ends a wait
 * early and joins the threads.
 */
#include "TeacherScript.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>

#include "Lesson.h"
#include "Record.h"
#include "WsSignalling.h"
#include "mediahub/Hub.h"
#include "mediahub/RtcHub.h"
#include "mediahub/RtmHub.h"

namespace service {

namespace {

// Applies to each answer waited for, so a hub login followed by a channel join can take up to
// twice this.
constexpr long long kConnectLimitMs = 10000;
constexpr long long kLongestWaitMs = 600000;
// Used both as the receive buffer size and as the limit for a message put together from fragments.
constexpr size_t kMaxFrameBytes = 64 * 1024;
constexpr size_t kMaxHeard = 4096;  // commands kept for the waits

// Makes a random id in 8-4-4-4-12 form: a supplies the first three groups (32, 16 and 16 bits), b
// the last two (16 and 48). That is 36 characters, so the buffer of 40 holds it. The lock is
// needed because the generator is shared by all callers.
std::string NewMsgId() {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  char text[40];
  const std::uint64_t a = random(), b = random();
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", unsigned(a >> 32), unsigned(a >> 16) & 0xFFFF,
                unsigned(a) & 0xFFFF, unsigned(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return text;
}

// Reads a number given as a JSON number or as text. The fallback is for a missing key or another
// type; text that is not a number gives 0. A null object acts like one without the key.
long long Number(const cJSON* object, const char* key, long long fallback) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  if (cJSON_IsNumber(item)) return static_cast<long long>(item->valuedouble);
  if (cJSON_IsString(item) && item->valuestring) return std::atoll(item->valuestring);
  return fallback;
}

// A missing key, a value of another type and an empty text all give an empty string, so callers
// test just for empty.
std::string Text(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

// The library calls a plain function; the object is found through the context's user pointer,
// which Start sets to this.
int ProtocolCallback(lws* wsi, lws_callback_reasons reason, void*, void* in, size_t len) {
  lws_context* context = lws_get_context(wsi);
  auto* self = context ? static_cast<TeacherScript*>(lws_context_user(context)) : nullptr;
  return self ? self->Callback(wsi, reason, in, len) : 0;
}

// The entry of nulls ends the list, as the library requires.
const lws_protocols kProtocols[] = {{"korvel-teacher", ProtocolCallback, 0, kMaxFrameBytes, 0, nullptr, 0},
                                    {nullptr, nullptr, 0, 0, 0, nullptr, 0}};

}  // namespace

// One account of the teacher's on the hub's messaging side: its own, or a
// student's it sends as. Deliver runs with the hub's lock held; the codes
// are guarded by the owner's m_mutex.
class TeacherScript::HubMember : public mediahub::IHubPeer {
 public:
  HubMember(TeacherScript& owner, bool own) : owner_(owner), own_(own) {}
  void Deliver(const mediahub::Message& message) override { owner_._OnHubMessage(*this, message); }
  bool Own() const { return own_; }

  std::unique_ptr<mediahub::IHubLink> link;
  int loginCode = -1;  // -1 until the hub answers
  // Like loginCode, -1 until the answer comes; 0 means joined.
  int joinCode = -1;

 private:
  TeacherScript& owner_;
  const bool own_;
};

TeacherScript::TeacherScript() = default;

TeacherScript::~TeacherScript() { Stop(); }

bool TeacherScript::Load(const Lesson& lesson, const WsLessonSettings& settings, int wsPort, Record* record,
                         std::string& error) {
  m_record = record;
  m_port = wsPort;
  m_lessonId = lesson.LessonId();
  m_proofMultiplier = settings.proofMultiplier;
  m_proofAddend = settings.proofAddend;
  // The setting maps a user id to a uid; this turns it round, because script steps name a student
  // by uid.
  for (const auto& [userId, uid] : settings.memberUids) m_memberUserIds[uid] = std::atoll(userId.c_str());
  const cJSON* teacher = lesson.Section("teacher");
  m_uid = Number(teacher, "uid", 0);
  m_userId = Number(teacher, "userId", 0);
  const std::string over = Text(teacher, "signalling");
  if (!over.empty() && over != "websocket" && over != "rtm") {
    error = "teacher: \"signalling\" must be \"websocket\" or \"rtm\"";
    return false;
  }
  m_overRtm = over == "rtm";
  if (m_overRtm) {
    m_rtmAppId = settings.rtmAppId;
    m_rtmChannel = settings.rtmChannel;
    m_rtmAccount = settings.teacherSignAccount;
    m_rtmAccounts = settings.rtmAccounts;
    // Checked at load, so _RunScript can look up the teacher's token without testing whether it is
    // there.
    if (m_rtmAccount.empty() || m_rtmChannel.empty() || m_rtmAccounts.count(m_rtmAccount) == 0) {
      error = "teacher: over \"rtm\" the teacher needs a \"signAccount\" listed in rtm.accounts and an rtm.channel";
      return false;
    }
  }
  const cJSON* rtc = lesson.Section("rtc");
  m_rtcAppId = Text(rtc, "appId");
  m_rtcChannel = Text(rtc, "channel");
  const std::string script = Text(teacher, "script");
  // A lesson without a script is valid: m_steps stays empty and Start then does nothing.
  if (script.empty()) return true;
  std::ifstream in(lesson.PathOf(script));
  if (!in) {
    error = "teacher script " + script + " cannot be read";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Parsed here just to refuse a bad script before the run. The text is what is kept; _RunScript
    // parses it again, because each step's tree is handed over to the record.
    cJSON* step = cJSON_Parse(line.c_str());
    const bool object = cJSON_IsObject(step);
    cJSON_Delete(step);
    if (!object) {
      error = "teacher script " + script + " line " + std::to_string(number) + " is not a JSON object";
      return false;
    }
    m_steps.push_back(line);
  }
  return true;
}

// Keeps plain pointers and owns none of them: they must be set before Start and stay valid until
// Stop has returned. Any may be null, in which case the steps that need it fail with a message.
void TeacherScript::Attach(WsSignalling* signalling, mediahub::RtcSide* rtc, mediahub::Hub* hub) {
  m_signalling = signalling;
  m_rtc = rtc;
  m_hub = hub;
}

void TeacherScript::OnHubEvent(const mediahub::Message& event) {
  // Over the hub's messaging there is no close frame to see, so the logout of an account other
  // than the teacher's counts as the student's close.
  if (event.type == "rtc.join") OnRtcJoin();
  else if (m_overRtm && event.type == "rtm.logout" && event.Text("account") != m_rtmAccount) OnStudentClose();
}

void TeacherScript::OnStudentClose() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A counter and not a flag, so a close that comes before its wait is not lost and two closes
  // satisfy two waits.
  ++m_closes;
  m_cv.notify_all();
}

void TeacherScript::OnRtcJoin() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_joins;
  m_cv.notify_all();
}

// Does nothing without steps or when the script thread already exists. A missing hub or a failed
// context is noted in the record and not returned to the caller.
void TeacherScript::Start() {
  if (m_steps.empty() || m_scriptThread.joinable()) return;
  if (m_overRtm) {
    if (!m_hub) {
      _Note("teacherEnd", cJSON_CreateString("the service has no media hub to log the teacher in to"));
      return;
    }
    m_self = std::make_unique<HubMember>(*this, true);
    // Connected before the thread starts, because the first thing the thread does is send the
    // login over this link.
    m_self->link = m_hub->Connect(m_self.get());
    m_scriptThread = std::thread([this] { _RunScript(); });
    return;
  }
  if (m_port <= 0 || m_context) return;
  lws_context_creation_info info{};
  // This context only makes outgoing connections, so it opens no port of its own.
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = kProtocols;
  info.user = this;
  m_context = lws_create_context(&info);
  if (!m_context) {
    _Note("teacherEnd", cJSON_CreateString("no websocket context"));
    return;
  }
  // This thread runs the websocket library's loop; the script thread leaves the connections to it
  // and wakes it through lws_cancel_service.
  m_connThread = std::thread([this] { _RunConnection(); });
  m_scriptThread = std::thread([this] { _RunScript(); });
}

// The order matters. The flag and the wake-ups let both threads leave their waits, and both are
// joined before the context they use is destroyed. Destroying it can still run Callback for open
// connections, so the links must exist until then. A second call finds nothing left to do.
void TeacherScript::Stop() {
  m_stop = true;
  m_cv.notify_all();
  if (m_context) lws_cancel_service(m_context);
  if (m_scriptThread.joinable()) m_scriptThread.join();
  if (m_connThread.joinable()) m_connThread.join();
  if (m_context) lws_context_destroy(m_context);
  m_context = nullptr;
  // A member hears nothing more once its link is gone.
  for (auto& [account, member] : m_asMembers) member->link.reset();
  m_asMembers.clear();
  if (m_self) m_self->link.reset();
  m_self.reset();
}

// Logs in, then joins the channel, and waits for each answer. _OnHubMessage stores the codes, so a
// timeout or a stop leaves -1, which counts as failure just as a refusal does.
bool TeacherScript::_LogInToHub(HubMember& member, const std::string& account, const std::string& token) {
  member.link->Send(
      mediahub::Message("rtm.login").SetText("appId", m_rtmAppId).SetText("token", token).SetText("account", account));
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait_for(lock, std::chrono::milliseconds(kConnectLimitMs), [&] { return member.loginCode >= 0 || m_stop; });
  if (member.loginCode != 0) return false;
  // Released around Send, because the answer comes in through _OnHubMessage, which takes the same
  // mutex.
  lock.unlock();
  member.link->Send(mediahub::Message("rtm.join").SetText("channel", m_rtmChannel));
  lock.lock();
  m_cv.wait_for(lock, std::chrono::milliseconds(kConnectLimitMs), [&] { return member.joinCode >= 0 || m_stop; });
  // The teacher's own member alone decides whether the teacher is open; a student's login does not
  // touch it.
  if (member.Own()) m_open = member.joinCode == 0;
  return member.joinCode == 0;
}

// Gives the hub member for a student's account, connecting it at first use and keeping it for
// later steps. The teacher's own account is refused, since m_self already holds it. On null, why
// says what went wrong.
TeacherScript::HubMember* TeacherScript::_MemberAs(const std::string& account, std::string& why) {
  if (auto found = m_asMembers.find(account); found != m_asMembers.end()) return found->second.get();
  auto token = m_rtmAccounts.find(account);
  if (token == m_rtmAccounts.end() || account == m_rtmAccount) {
    why = "as: account " + account + " is not a student's of rtm.accounts";
    return nullptr;
  }
  auto member = std::make_unique<HubMember>(*this, false);
  member->link = m_hub->Connect(member.get());
  HubMember* raw = member.get();
  // Put in the map before the login, so the member outlives the hub's answers and Stop drops its
  // link whatever the outcome.
  m_asMembers[account] = std::move(member);
  if (!_LogInToHub(*raw, account, token->second)) {
    why = "as: account " + account + " could not log in to the hub's messaging channel";
    return nullptr;
  }
  return raw;
}

void TeacherScript::_OnHubMessage(HubMember& member, const mediahub::Message& message) {
  if (message.type == "rtm.message") {
    // Messages to the student accounts are ignored: they sit in the same channel, and counting
    // them would record one command several times.
    if (member.Own() && message.Text("channel") == m_rtmChannel) _Received(message.Text("text"));
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (message.type == "rtm.login.result") {
    // An answer without a code counts as refused.
    member.loginCode = int(message.Int("code", 1));
  } else if (message.type == "rtm.join.result" && message.Text("channel") == m_rtmChannel) {
    member.joinCode = int(message.Int("code", 1));
  } else if (member.Own() && message.type == "rtm.state" && message.Int("state") == 5) {
    // Both are set because the waits ask different questions: open tells whether the teacher is
    // logged in, closed that it no longer will be.
    m_open = false;
    m_closed = true;
  }
  m_cv.notify_all();
}

// Takes one incoming command on either kind of signalling: drops it if it is an echo, records it,
// then puts its type where the waits look. m_mutex must not be held by the caller.
void TeacherScript::_Received(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // What the teacher sent as a student over a websocket comes back to its own connection. One
    // match is forgotten per echo, so the same text from a real student later still counts.
    if (auto own = m_asSent.find(text); own != m_asSent.end()) {
      m_asSent.erase(own);
      return;
    }
  }
  cJSON* command = cJSON_Parse(text.c_str());
  const std::string type = Text(command, "cmdType");
  cJSON* fields = cJSON_CreateObject();
  cJSON_AddStringToObject(fields, "cmdType", type.c_str());
  // Text that is not JSON is recorded as a string with an empty cmdType. The type was copied out
  // above, since command now belongs to fields.
  cJSON_AddItemToObject(fields, "command", command ? command : cJSON_CreateString(text.c_str()));
  _Note("teacherRecv", fields);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_in.size() >= kMaxHeard) {
    // A flood: the oldest goes, once said.
    if (!m_inFullNoted) std::fprintf(stderr, "teacher: more than %zu commands heard; the oldest are forgotten\n", kMaxHeard);
    m_inFullNoted = true;
    m_in.pop_front();
    // The dropped entry was at the front, so the count of entries older than this wait shrinks
    // with it; otherwise the next wait would erase one command too many.
    if (m_beforeThisWait > 0) --m_beforeThisWait;
  }
  m_in.push_back(Heard{type});
  m_cv.notify_all();
}

// Takes fields over in each case, also without a record. Null gives a line with no extra members.
void TeacherScript::_Note(const char* event, cJSON* fields) {
  if (!m_record) {
    cJSON_Delete(fields);
    return;
  }
  // Record::Write keeps the members of an object and nothing else, so a bare string is wrapped as
  // "message" to get into the line.
  if (fields && !cJSON_IsObject(fields)) {
    cJSON* wrapped = cJSON_CreateObject();
    cJSON_AddItemToObject(wrapped, "message", fields);
    fields = wrapped;
  }
  m_record->Write(event, fields);
}

// Builds the login path from user id, role, lesson, time and proof. One reading of the clock
// serves both the time and the proof, so the two belong together. The role is 1 for the teacher
// and 0 for a student.
std::string TeacherScript::_LoginPath(long long userId, int role) const {
  const long long t = static_cast<long long>(std::time(nullptr));
  return "/sig/" + std::to_string(userId) + "/" + std::to_string(role) + "/" + m_lessonId + "/" + std::to_string(t) +
         "/" + ExpectedProof(t, m_proofMultiplier, m_proofAddend);
}

// Gives the websocket link of a student, opened at first use. This thread just fills in the slot
// and wakes the connection thread, which does the connecting in _ConnectRequested; then it waits
// for open or closed.
TeacherScript::WsLink* TeacherScript::_LinkAs(long long uid, std::string& why) {
  std::unique_lock<std::mutex> lock(m_mutex);
  std::unique_ptr<WsLink>& slot = m_asLinks[uid];
  if (!slot) {
    auto member = m_memberUserIds.find(uid);
    if (member == m_memberUserIds.end() || uid == m_uid) {
      // The look-up above has already made an empty slot. It must go, since the connection thread
      // walks this map and uses each link without testing for null.
      m_asLinks.erase(uid);
      why = "as: uid " + std::to_string(uid) + " is not a student the lesson names (websocket.members)";
      return nullptr;
    }
    slot = std::make_unique<WsLink>();
    slot->path = _LoginPath(member->second, 0);
    // Released so that the woken connection thread can take the lock and find the new link.
    lock.unlock();
    lws_cancel_service(m_context);
    lock.lock();
  }
  WsLink* link = slot.get();
  m_cv.wait_for(lock, std::chrono::milliseconds(kConnectLimitMs), [&] { return link->open || link->closed || m_stop; });
  // Covers a refusal, a timeout, a stop and a link that was open once and has closed since.
  if (!link->open) {
    why = "as: uid " + std::to_string(uid) + " could not log in to the websocket endpoint";
    return nullptr;
  }
  return link;
}

// Runs on the connection thread, called from Callback after a wake-up. Marking a link as requested
// under the lock gives each link one attempt, however often the loop is woken.
void TeacherScript::_ConnectRequested() {
  std::vector<WsLink*> links;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [uid, link] : m_asLinks) {
      if (link->requested) continue;
      link->requested = true;
      links.push_back(link.get());
    }
  }
  // Outside the lock: a failed connect reports at once, through Callback.
  for (WsLink* link : links) {
    lws_client_connect_info ci{};
    ci.context = m_context;
    ci.address = "127.0.0.1";
    ci.port = m_port;
    ci.path = link->path.c_str();
    ci.host = "127.0.0.1";
    ci.origin = "127.0.0.1";
    ci.local_protocol_name = kProtocols[0].name;
    // Marks the connection as a student's: Callback reads this pointer back, and the teacher's own
    // connection leaves it null.
    ci.opaque_user_data = link;
    ci.pwsi = &link->wsi;
    if (!lws_client_connect_via_info(&ci)) {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Marked closed here as well, so _LinkAs fails at once and does not wait out the 10 seconds.
      link->closed = true;
      m_cv.notify_all();
    }
  }
}

void TeacherScript::_RunConnection() {
  // Must outlive the connect call below, because ci keeps a pointer into it.
  const std::string path = _LoginPath(m_userId, 1);
  lws_client_connect_info ci{};
  ci.context = m_context;
  ci.address = "127.0.0.1";
  ci.port = m_port;
  ci.path = path.c_str();
  ci.host = "127.0.0.1";
  ci.origin = "127.0.0.1";
  // No subprotocol is asked of the server; the local name below picks our own callback.
  ci.protocol = nullptr;
  ci.local_protocol_name = kProtocols[0].name;
  ci.pwsi = &m_wsi;
  if (!lws_client_connect_via_info(&ci)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Lets _RunScript report the failed login now, not after the time limit. The loop below runs
    // on until Stop all the same.
    m_closed = true;
    m_cv.notify_all();
  }
  while (!m_stop) lws_service(m_context, 100);
}

// Runs on the connection thread. A wake-up is handled first, as it concerns no single connection;
// then the student links, then the teacher's own connection. Returning -1 makes the library close
// the connection.
int TeacherScript::Callback(lws* wsi, lws_callback_reasons reason, void* in, size_t len) {
  if (reason == LWS_CALLBACK_EVENT_WAIT_CANCELLED) {
    // Called before the lock is taken, because it locks m_mutex itself.
    _ConnectRequested();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The wake-up is how _Send reaches this thread. Nothing is written here: the library is asked
    // for a writeable callback, and the write happens there.
    if (m_wsi && !m_out.empty()) lws_callback_on_writable(m_wsi);
    for (auto& [uid, link] : m_asLinks) {
      if (link->wsi && link->open && !link->out.empty()) lws_callback_on_writable(link->wsi);
    }
    return 0;
  }
  // A student's connection: what it hears is not the teacher's.
  if (auto* link = static_cast<WsLink*>(lws_get_opaque_user_data(wsi))) {
    switch (reason) {
      case LWS_CALLBACK_CLIENT_ESTABLISHED: {
        std::lock_guard<std::mutex> lock(m_mutex);
        link->open = true;
        if (!link->out.empty()) lws_callback_on_writable(wsi);
        m_cv.notify_all();
        break;
      }
      case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
      case LWS_CALLBACK_CLIENT_CLOSED: {
        std::lock_guard<std::mutex> lock(m_mutex);
        link->open = false;
        link->closed = true;
        // The library frees the connection after this, so the pointer must not be used for another
        // writeable request.
        link->wsi = nullptr;
        m_cv.notify_all();
        break;
      }
      case LWS_CALLBACK_CLIENT_WRITEABLE: {
        std::string text;
        bool more = false;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          if (link->out.empty()) break;
          // Taken out under the lock and written outside it, so the script thread can queue more
          // meanwhile.
          text = std::move(link->out.front());
          link->out.pop_front();
          more = !link->out.empty();
        }
        // The library writes the frame header into the LWS_PRE bytes before the payload, so that
        // room must exist in front of the text.
        std::vector<unsigned char> buffer(LWS_PRE + text.size());
        std::copy(text.begin(), text.end(), buffer.begin() + LWS_PRE);
        if (lws_write(wsi, buffer.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT) < int(text.size())) return -1;
        // One message is written per callback; the rest waits for the next one, which has to be
        // asked for.
        if (more) lws_callback_on_writable(wsi);
        break;
      }
      default: break;
    }
    return 0;
  }
  switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED: {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = true;
      m_cv.notify_all();
      break;
    }
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLIENT_CLOSED: {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = false;
      m_closed = true;
      m_wsi = nullptr;
      m_cv.notify_all();
      break;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE: {
      std::string text;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_partial.size() + len <= kMaxFrameBytes) m_partial.append(static_cast<const char*>(in), len);
        // A message can arrive in several pieces, which gather in m_partial. The swap after the
        // last one also leaves it empty for the next message.
        if (!lws_is_final_fragment(wsi)) break;
        text.swap(m_partial);
      }
      // Outside the block above, as _Received takes m_mutex itself.
      _Received(text);
      break;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
      std::string text;
      bool more = false;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_out.empty()) break;
        text = std::move(m_out.front());
        m_out.pop_front();
        more = !m_out.empty();
      }
      std::vector<unsigned char> buffer(LWS_PRE + text.size());
      std::copy(text.begin(), text.end(), buffer.begin() + LWS_PRE);
      if (lws_write(wsi, buffer.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT) < int(text.size())) return -1;
      if (more) lws_callback_on_writable(wsi);
      break;
    }
    default: break;
  }
  return 0;
}

// Sends as the teacher, or as a student: over the hub the account chooses the sender, over
// websockets the uid does. Empty means the text was handed on, not that it arrived; otherwise the
// result says why. The other step methods answer in the same way.
std::string TeacherScript::_Send(const std::string& text, const std::string& asAccount, long long asUid) {
  if (m_overRtm) {
    std::string why;
    HubMember* member = asAccount.empty() ? m_self.get() : _MemberAs(asAccount, why);
    if (!member) return why;
    member->link->Send(mediahub::Message("rtm.send").SetText("channel", m_rtmChannel).SetText("text", text).Set(
        "id", m_nextSendId++));
    return "";
  }
  if (asUid != 0) {
    std::string why;
    WsLink* link = _LinkAs(asUid, why);
    if (!link) return why;
    std::lock_guard<std::mutex> lock(m_mutex);
    link->out.push_back(text);
    // Noted under the same lock that queues the text, so the echo cannot come in before _Received
    // knows to drop it.
    m_asSent.insert(text);
  } else {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_out.push_back(text);
  }
  lws_cancel_service(m_context);
  return "";
}

// Starts from a complete command with default values and lays the members of send over it. A send
// with just a cmdType replaces the empty cmdType and keeps the rest; a key without a default is
// added. The caller frees the result.
cJSON* TeacherScript::BuildCommand(const cJSON* send, long long asUid, const std::string& msgId) const {
  cJSON* command = cJSON_CreateObject();
  cJSON_AddNumberToObject(command, "version", 1);
  cJSON_AddNumberToObject(command, "role", asUid ? 0 : 1);
  cJSON_AddStringToObject(command, "platform", "win(10.0)");
  cJSON_AddStringToObject(command, "clientVersion", "1.0.0.0");
  cJSON_AddStringToObject(command, "msgID", msgId.c_str());
  cJSON_AddNumberToObject(command, "UID", double(asUid ? asUid : m_uid));
  cJSON_AddStringToObject(command, "courseID", m_lessonId.c_str());
  long long userId = m_userId;
  if (asUid) {
    auto member = m_memberUserIds.find(asUid);
    // A uid the lesson does not name stands in for its own user id.
    userId = member != m_memberUserIds.end() ? member->second : asUid;
  }
  cJSON_AddStringToObject(command, "userID", std::to_string(userId).c_str());
  cJSON_AddItemToObject(command, "receivers", cJSON_CreateArray());
  cJSON_AddNumberToObject(command, "cmdLevel", 0);
  cJSON_AddStringToObject(command, "cmdType", "");
  cJSON_AddItemToObject(command, "cmdParam", cJSON_CreateObject());
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, send) {
    if (!item->string) continue;
    // Copied because send belongs to the step, which is recorded whole after it was played.
    cJSON* copy = cJSON_Duplicate(item, true);
    if (cJSON_GetObjectItemCaseSensitive(command, item->string)) {
      // Replaced and not added, since adding would leave two members with the same key.
      cJSON_ReplaceItemInObjectCaseSensitive(command, item->string, copy);
    } else {
      cJSON_AddItemToObject(command, item->string, copy);
    }
  }
  return command;
}

// Moves the window of commands a wait may look at; the caller holds m_mutex. What was already
// there when the previous wait began goes, what came since stays. Example: a wait begins with A
// and B in the list, and C comes later. The next wait erases those 2, keeps C and sets
// m_beforeThisWait to 1.
void TeacherScript::_BeginWait() {
  // The first wait's window opened at the login: what came between the login
  // and its start stays for the next wait, whenever this thread got to it.
  if (!m_waitedYet) {
    m_waitedYet = true;
    return;
  }
  m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(std::min(m_beforeThisWait, m_in.size())));
  m_beforeThisWait = m_in.size();
}

// The first command of that type heard since the previous wait began that
// no wait took yet.
std::string TeacherScript::_WaitFor(const std::string& cmdType, long long withinMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  _BeginWait();
  // Takes the oldest match and marks it instead of erasing it, so the positions counted in
  // m_beforeThisWait stay right. The wait runs this at each wake-up and ends with the first
  // success, so one wait takes one command.
  auto take = [&] {
    for (Heard& heard : m_in) {
      if (heard.taken || heard.type != cmdType) continue;
      heard.taken = true;
      return true;
    }
    return false;
  };
  const bool came = m_cv.wait_for(lock, std::chrono::milliseconds(withinMs), [&] { return take() || m_stop.load(); });
  // Tested before the result, so a stop is reported as such even if the command came at the same
  // time.
  if (m_stop) return "stopped";
  return came ? "" : cmdType + " did not come within " + std::to_string(withinMs) + " ms";
}

// Each close (or join) satisfies one wait; one that came before the wait
// counts too.
std::string TeacherScript::_WaitCount(const size_t& count, size_t& used, const std::string& what,
                                      long long withinMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Waits for a close or a join move the command window too, so a command can be missed if two
  // such waits lie between it and its own wait.
  _BeginWait();
  const bool came = m_cv.wait_for(lock, std::chrono::milliseconds(withinMs),
                                  [&] { return count > used || m_stop.load(); });
  if (came && count > used) {
    ++used;
    return "";
  }
  if (m_stop) return "stopped";
  return what + " did not come within " + std::to_string(withinMs) + " ms";
}

std::string TeacherScript::_Rtc(const cJSON* rtc) {
  const long long uid = Number(rtc, "uid", 0);
  // The upper limit is the largest 32-bit value, so the casts below lose nothing. A missing uid
  // reads as 0 and is refused here too.
  if (uid <= 0 || uid > 0xFFFFFFFFll) return "rtc needs a member's uid";
  // Left unset when the step does not give a flag, which keeps "not mentioned" apart from false.
  std::optional<bool> camera, mic;
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(rtc, "camera");
  if (cJSON_IsBool(item)) camera = cJSON_IsTrue(item);
  item = cJSON_GetObjectItemCaseSensitive(rtc, "mic");
  if (cJSON_IsBool(item)) mic = cJSON_IsTrue(item);
  if (!camera && !mic) return "rtc needs \"camera\" or \"mic\" (true or false)";
  if (!m_rtc) return "rtc: the service has no media hub";
  if (!m_rtc->SetMemberMedia(std::uint32_t(uid), camera, mic)) {
    return "rtc: no member " + std::to_string(uid) + " on the hub";
  }
  return "";
}

std::string TeacherScript::_RtcLeave(const cJSON* leave) {
  const long long uid = Number(leave, "uid", 0);
  if (uid <= 0 || uid > 0xFFFFFFFFll) return "rtcLeave needs a member's uid";
  if (!m_rtc) return "rtcLeave: the service has no media hub";
  if (!m_rtc->DropMember(std::uint32_t(uid))) return "rtcLeave: no member " + std::to_string(uid) + " on the hub";
  return "";
}

std::string TeacherScript::_RtcJoin(const cJSON* join) {
  const long long uid = Number(join, "uid", 0);
  if (uid <= 0 || uid > 0xFFFFFFFFll) return "rtcJoin needs a uid";
  if (!m_rtc) return "rtcJoin: the service has no media hub";
  if (m_rtcChannel.empty()) return "rtcJoin: the lesson has no rtc.channel";
  mediahub::RtcMemberConfig member;
  member.uid = std::uint32_t(uid);
  // On unless the step says false outright; a missing key counts as on.
  member.camera = !cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(join, "camera"));
  member.mic = !cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(join, "mic"));
  if (!m_rtc->AddMember(mediahub::ChannelKey{m_rtcAppId, m_rtcChannel}, member)) {
    return "rtcJoin: " + std::to_string(uid) + " is already in a channel";
  }
  return "";
}

std::string TeacherScript::_Hub(const cJSON* hub) {
  // Required, because the reading further down would quietly turn a missing state into 0.
  if (!cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(hub, "connectionState"))) {
    return "hub needs a \"connectionState\" number";
  }
  if (!m_rtc) return "hub: the service has no media hub";
  // Without a uid: every member connected to the hub, which is the student.
  std::optional<std::uint32_t> uid;
  // A uid outside the range is treated like a missing one.
  if (const long long u = Number(hub, "uid", 0); u > 0 && u <= 0xFFFFFFFFll) uid = std::uint32_t(u);
  // Held between 0 and ten minutes, so the value also fits the int it is cast to.
  const long long thenAfterMs = std::clamp(Number(hub, "thenAfterMs", 0), 0ll, kLongestWaitMs);
  const int sent = m_rtc->InjectConnection(uid, int(Number(hub, "connectionState", 0)), int(Number(hub, "reason", 0)),
                                           int(thenAfterMs), int(Number(hub, "state", 0)),
                                           int(Number(hub, "thenReason", 0)));
  return sent > 0 ? "" : "hub: no student is connected to the hub";
}

// Plays one step. The keys are tried in a fixed order and the first that fits decides, so a step
// with both "send" and "expect" only sends. Empty means success; any other text ends the script.
std::string TeacherScript::_Step(const cJSON* step) {
  const cJSON* send = cJSON_GetObjectItemCaseSensitive(step, "send");
  if (cJSON_IsObject(send)) {
    const cJSON* as = cJSON_GetObjectItemCaseSensitive(step, "as");
    // Without "as" the uid reads as 0, which stands for the teacher itself here and in _Send.
    cJSON* command = BuildCommand(send, Number(as, "uid", 0), NewMsgId());
    char* text = cJSON_PrintUnformatted(command);
    cJSON_Delete(command);
    const std::string frame = text ? text : "";
    cJSON_free(text);
    return _Send(frame, Text(as, "account"), Number(as, "uid", 0));
  }
  const cJSON* raw = cJSON_GetObjectItemCaseSensitive(step, "sendRaw");
  if (cJSON_IsString(raw)) {
    // Sent exactly as written in the script, with none of the default members, so a test can send
    // text that is not a proper command.
    return _Send(raw->valuestring);
  }
  const cJSON* expect = cJSON_GetObjectItemCaseSensitive(step, "expect");
  if (cJSON_IsObject(expect)) {
    // One second unless the step says otherwise, and ten minutes at most.
    return _WaitFor(Text(expect, "cmdType"), std::min(Number(expect, "withinMs", 1000), kLongestWaitMs));
  }
  const std::string waitFor = Text(step, "waitFor");
  if (!waitFor.empty()) {
    const long long withinMs = std::min(Number(step, "withinMs", 1000), kLongestWaitMs);
    // "close" and "join" are reserved words of waitFor. A command whose type has such a name can
    // still be awaited with "expect".
    if (waitFor == "close") return _WaitCount(m_closes, m_closesUsed, "the student's close frame", withinMs);
    if (waitFor == "join") return _WaitCount(m_joins, m_joinsUsed, "the student's RTC join", withinMs);
    return _WaitFor(waitFor, withinMs);
  }
  const cJSON* rtc = cJSON_GetObjectItemCaseSensitive(step, "rtc");
  if (cJSON_IsObject(rtc)) return _Rtc(rtc);
  const cJSON* hub = cJSON_GetObjectItemCaseSensitive(step, "hub");
  if (cJSON_IsObject(hub)) return _Hub(hub);
  const cJSON* leave = cJSON_GetObjectItemCaseSensitive(step, "rtcLeave");
  if (cJSON_IsObject(leave)) return _RtcLeave(leave);
  const cJSON* join = cJSON_GetObjectItemCaseSensitive(step, "rtcJoin");
  if (cJSON_IsObject(join)) return _RtcJoin(join);
  if (cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(step, "dropConnection"))) {
    if (m_overRtm) {
      // Every student logged in is pushed out, as by a login elsewhere.
      auto* side = dynamic_cast<mediahub::RtmHubSide*>(m_hub->Side("rtm."));
      int pushed = 0;
      for (const auto& [account, unused] : m_rtmAccounts) {
        // Counts the accounts that were really pushed out. Without a messaging side the cast gives
        // null, none is counted and the step fails.
        if (side && account != m_rtmAccount && side->InjectConnectionState(account, 5, 8)) ++pushed;
      }
      return pushed > 0 ? "" : "dropConnection: no student is logged in to the hub";
    }
    if (!m_signalling) return "dropConnection: the service has no websocket endpoint";
    m_signalling->DropStudents();
    return "";
  }
  if (cJSON_GetObjectItemCaseSensitive(step, "waitMs")) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const long long ms = std::min(Number(step, "waitMs", 0), kLongestWaitMs);
    // A wait on the condition instead of a sleep, so Stop can cut it short. Commands that arrive
    // wake it too, but the predicate sends it back for the remaining time.
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
    return m_stop ? "stopped" : "";
  }
  return "a step this teacher does not play";
}

// The body of the script thread: log in, play the steps in order, stop at the first that fails.
// Each played step is recorded with its outcome, and the closing event says whether the script
// went through.
void TeacherScript::_RunScript() {
  if (m_overRtm) {
    if (!_LogInToHub(*m_self, m_rtmAccount, m_rtmAccounts[m_rtmAccount])) {
      _Note("teacherEnd", cJSON_CreateString("the teacher could not log in to the hub's messaging channel"));
      return;
    }
  } else {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool up = m_cv.wait_for(lock, std::chrono::milliseconds(kConnectLimitMs),
                                  [this] { return m_open || m_closed || m_stop; });
    if (!up || !m_open) {
      lock.unlock();
      _Note("teacherEnd", cJSON_CreateString("the teacher could not log in to the websocket endpoint"));
      return;
    }
  }
  // Stays null over websockets, which gives a login line without extra members.
  cJSON* login = nullptr;
  if (m_overRtm) {
    login = cJSON_CreateObject();
    cJSON_AddStringToObject(login, "signalling", "rtm");
  }
  _Note("teacherLogin", login);
  for (size_t i = 0; i < m_steps.size() && !m_stop; ++i) {
    cJSON* step = cJSON_Parse(m_steps[i].c_str());
    const std::string failure = _Step(step);
    cJSON* fields = cJSON_CreateObject();
    cJSON_AddNumberToObject(fields, "line", double(i + 1));
    // Hands the step's tree to the record line, so this must come after _Step, which still reads
    // from it.
    cJSON_AddItemToObject(fields, "step", step);
    if (!failure.empty()) {
      cJSON_AddStringToObject(fields, "failed", failure.c_str());
      _Note("teacherStep", fields);
      std::fprintf(stderr, "teacher script line %zu: %s\n", i + 1, failure.c_str());
      // The failure is repeated in the closing event, so a reader of the last teacher line need
      // not look for the failed step.
      cJSON* end = cJSON_CreateObject();
      cJSON_AddBoolToObject(end, "ok", false);
      cJSON_AddStringToObject(end, "message", failure.c_str());
      _Note("teacherEnd", end);
      return;
    }
    _Note("teacherStep", fields);
  }
  cJSON* end = cJSON_CreateObject();
  cJSON_AddBoolToObject(end, "ok", true);
  _Note("teacherEnd", end);
}

}  // namespace service

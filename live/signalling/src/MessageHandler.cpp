/*
 * Receives classroom commands as JSON texts and sends its own the same way. An incoming text is
 * parsed, tested for its msgID, lesson and sender, and then dispatched by command name. An
 * outgoing command is built on a common envelope, printed, queued, and sent by one worker thread
 * that keeps a gap between sends, while a second thread purges expired message ids. The queue and
 * the record of handled ids each have their own mutex, and old entries give way when they grow too
 * large. Initialize starts both threads; Uninitialize stops them for good.
 */
#include "signalling/MessageHandler.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <set>
#include <vector>

#include "CommandJson.h"
#include "GLog.h"
#include "common/Convert.h"
#include "common/FileUtil.h"
#include "common/WinHelper.h"
#include "signalling/IRtmHandler.h"
#include "win32/clock.h"
#include "win32/sync.h"

// The expiry is worked out once from the two arguments: handled at tick 1000 with a lifetime of
// 500, the id expires at tick 1500.
CMsgHandled::CMsgHandled(std::string msgId, std::uint64_t handledTick, std::uint64_t lifetime)
    : m_msgId(std::move(msgId)), m_handledTick(handledTick), m_lifetime(lifetime), m_expiryTick(handledTick + lifetime) {}

CMsgHandled::~CMsgHandled() = default;

CMessageHandler::CMessageHandler(std::shared_ptr<ICommandServices> services) : m_services(std::move(services)) {
  std::wstring version;
  GetOsVersion(&version);
  // Goes out as the envelope's platform, for example "win(10.0)" for version "10.0".
  // OnNotifyUserLogin recognises a platform by substring, so the "win" prefix has to stay.
  m_platform = WideStringToUtf8(L"win(" + version + L")");
  // Made here, closed only in the destructor: no thread ever waits on or
  // signals a closed handle.
  m_wakeEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // Manual reset, unlike the other two: one signal must release both worker threads and stay set,
  // so that later waits on it return at once.
  m_stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  m_idleEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CMessageHandler::~CMessageHandler() {
  // The threads must be joined before the handles they wait on are closed below.
  Uninitialize();
  // _QueueText tests m_stop before it takes the lock, so a text can still enter the queue after
  // Uninitialize has emptied it. Such a text is freed here.
  for (QueuedText& queued : m_queue) cJSON_free(queued.text);
  m_queue.clear();
  CloseHandle(m_wakeEvent);
  CloseHandle(m_stopEvent);
  CloseHandle(m_idleEvent);
}

void CMessageHandler::Initialize() {
  // A second call must not assign to a running std::thread, which would terminate the process.
  // After a stop there is no restart.
  if (m_initialized || m_stop) return;
  m_initialized = true;
  m_sendThread = std::thread([this] { _SendMsgThread(); });
  m_clearThread = std::thread([this] { _ClearMsgHandledThread(); });
  GLog::InfoLog("CMessageHandler::Uninitialize()");
}

// Texts still queued are freed, not sent; a caller that wants them out runs DrainQueue first.
// Calling it again is harmless, since joined threads are no longer joinable. It must not run on
// either worker thread, which cannot join itself.
void CMessageHandler::Uninitialize() {
  m_stop = true;
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    for (QueuedText& queued : m_queue) cJSON_free(queued.text);
    m_queue.clear();
  }
  // The send thread may be idle on the wake event or waiting out its gap on the stop event, so
  // both are signalled. The flag is set before them, so a woken thread finds it.
  SetEvent(m_wakeEvent);
  SetEvent(m_stopEvent);
  if (m_sendThread.joinable()) m_sendThread.join();
  if (m_clearThread.joinable()) m_clearThread.join();
}

// Waits until the queued texts have been handed over. False means that the time ran out or that no
// send thread is at work; with a limit of 0 the state is tested once without waiting.
bool CMessageHandler::DrainQueue(unsigned limitMs) {
  const std::uint64_t deadline = GetTickCount64() + limitMs;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      // The send thread pops a text and sets m_sending under this same lock, so a text in its
      // hands is never mistaken for an empty queue.
      if (m_queue.empty() && !m_sending) return true;
    }
    if (!m_initialized || m_stop) return false;
    const std::uint64_t now = GetTickCount64();
    if (now >= deadline) return false;
    // The test above keeps the difference positive. The event may carry a signal left from an
    // earlier idle moment, so the loop tests the queue again after each wake.
    WaitForSingleObject(m_idleEvent, DWORD(deadline - now));
  }
}

bool CMessageHandler::_AddWaitMsg(char* text) { return _QueueText(text, std::string(), false); }

// A text with a slot replaces the queued text of that slot where it stands
// (only the latest value matters); the first text goes before all others.
// Beyond the bound the oldest text goes, never a first one.
bool CMessageHandler::_QueueText(char* text, const std::string& slot, bool first) {
  GLog::InfoLog("CLoginLogic::_AddWaitMsg\n");
  // The text belongs to this method from here on: it is freed on a stop, when replaced or dropped,
  // or later by the send thread. Null, which cJSON_PrintUnformatted gives on failure, queues
  // nothing.
  if (!text) return true;
  if (m_stop) {
    cJSON_free(text);
    return true;
  }
  char* dropped = nullptr;
  bool logBound = false;
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    // An empty slot must match nothing, or all texts without a slot would replace one another.
    auto same = slot.empty() ? m_queue.end()
                             : std::find_if(m_queue.begin(), m_queue.end(),
                                            [&](const QueuedText& queued) { return queued.slot == slot; });
    if (same != m_queue.end()) {
      // The entry keeps its place and its own first flag; the flag passed in has no effect on a
      // replacement.
      dropped = same->text;
      same->text = text;
    } else {
      if (m_queue.size() >= kMaxQueued) {
        // When only first texts are queued there is nothing to drop, and the queue grows past the
        // bound.
        auto oldest = std::find_if(m_queue.begin(), m_queue.end(), [](const QueuedText& queued) { return !queued.first; });
        if (oldest != m_queue.end()) {
          dropped = oldest->text;
          m_queue.erase(oldest);
          // Logged for the first drop only; the flag is not reset when the queue shrinks again.
          logBound = !m_queueBoundLogged;
          m_queueBoundLogged = true;
        }
      }
      QueuedText queued{text, slot, first};
      if (first) {
        // Goes behind the first texts already waiting, so these keep their order: with F1, A, B
        // queued, a new F2 gives F1, F2, A, B.
        m_queue.insert(std::find_if(m_queue.begin(), m_queue.end(), [](const QueuedText& q) { return !q.first; }),
                       std::move(queued));
      } else {
        m_queue.push_back(std::move(queued));
      }
    }
  }
  // Freed after the lock is released; cJSON_free accepts the null left when nothing was dropped.
  cJSON_free(dropped);
  if (logBound) {
    GLog::InfoLogFmt("CLoginLogic::_AddWaitMsg -> %u commands wait, the oldest are dropped", unsigned(kMaxQueued));
  }
  SetEvent(m_wakeEvent);
  return true;
}

// Only borrows the text, which the send thread frees afterwards. A failed send is logged and not
// tried again.
void CMessageHandler::_DoSendChannelMsg(const char* text) {
  if (!m_services->SendChannelMsg(text)) GLog::InfoLog("_DoSendChannelMsg: No rtm.");
}

void CMessageHandler::_SendMsgThread() {
  // Lets the very first text go without waiting for a gap.
  bool sentBefore = false;
  std::uint64_t lastSend = 0;
  while (!m_stop) {
    char* text = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      if (!m_queue.empty()) {
        text = m_queue.front().text;
        m_queue.pop_front();
        m_sending = true;
      }
    }
    if (!text) {
      // Tells DrainQueue that the queue has run dry. The wait that follows has a time limit, so
      // the queue is looked at again even without a wake signal.
      SetEvent(m_idleEvent);
      WaitForSingleObject(m_wakeEvent, kIdleWaitMs);
      continue;
    }
    // The gap is waited for on the stop event, which only the stop sets.
    while (sentBefore && !m_stop) {
      const std::uint64_t now = GetTickCount64();
      // The gap runs from the start of the previous send. Were it 200 ms and that send begun at
      // tick 5000, a text taken at 5050 would wait 150 ms and one taken at 5300 not at all.
      if (now >= lastSend + kSendGapMs) break;
      WaitForSingleObject(m_stopEvent, DWORD(lastSend + kSendGapMs - now));
    }
    // A stop during the gap leaves the text unsent; it is freed below all the same.
    if (!m_stop) {
      lastSend = GetTickCount64();
      sentBefore = true;
      _DoSendChannelMsg(text);
      GLog::InfoLogFmt("CLoginLogic::_SendMsgThread[%s]\n", text);
    }
    cJSON_free(text);
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      // Cleared under the lock and before the signal, so a DrainQueue woken by it sees the
      // finished state.
      m_sending = false;
    }
    SetEvent(m_idleEvent);
  }
}

void CMessageHandler::_ClearMsgHandledThread() {
  // The first pass runs at once; later ones start a full period after the start of the one before.
  bool firstPass = true;
  std::uint64_t lastPass = 0;
  while (!m_stop) {
    while (!firstPass && !m_stop) {
      const std::uint64_t now = GetTickCount64();
      if (now >= lastPass + kPurgePeriodMs) break;
      WaitForSingleObject(m_stopEvent, DWORD(lastPass + kPurgePeriodMs - now));
    }
    if (m_stop) break;
    firstPass = false;
    lastPass = GetTickCount64();
    const int erased = _ClearExpiredMsgHandled();
    if (erased > 0) GLog::InfoLogFmt("CLoginLogic::_ClearMsgHandledThread[count = %d]\n", erased);
  }
}

// True if the id is already on record, which makes the caller drop the message. A new id is
// recorded with the current tick and gives false.
bool CMessageHandler::_CheckAndMarkHandled(const std::string& msgId) {
  {
    std::lock_guard<std::mutex> lock(m_handledLock);
    if (m_handled.count(msgId)) return true;
  }
  auto handled = std::make_shared<CMsgHandled>(msgId, GetTickCount64(), m_lifetime);
  std::lock_guard<std::mutex> lock(m_handledLock);
  if (!m_handled.emplace(msgId, std::move(handled)).second) return false;
  // The list holds the order that the map lacks; eviction and purging both work from its front.
  m_handledOrder.push_back(msgId);
  // A flood of new ids pushes the oldest out rather than growing the map.
  while (m_handled.size() > kMaxHandledIds && !m_handledOrder.empty()) {
    // An evicted id is forgotten before its lifetime is over, so a repeat of that message would
    // count as new.
    m_handled.erase(m_handledOrder.front());
    m_handledOrder.pop_front();
    if (!m_handledBoundLogged) {
      m_handledBoundLogged = true;
      GLog::InfoLogFmt("CMessageHandler::_CheckAndMarkHandled -> %u ids kept, the oldest go first",
                       unsigned(kMaxHandledIds));
    }
  }
  return false;
}

// Ids are kept in the order they were handled, which is their order of
// expiry on the one monotonic clock.
int CMessageHandler::_ClearExpiredMsgHandled() {
  std::lock_guard<std::mutex> lock(m_handledLock);
  const std::uint64_t now = GetTickCount64();
  int erased = 0;
  while (!m_handledOrder.empty()) {
    auto found = m_handled.find(m_handledOrder.front());
    if (found != m_handled.end()) {
      // The first unexpired id ends the pass, since those behind it were handled later. An id
      // without a map entry is just taken off the list.
      if (!found->second->IsExpired(now)) break;
      m_handled.erase(found);
      ++erased;
    }
    m_handledOrder.pop_front();
  }
  return erased;
}

bool CMessageHandler::_IsCurrentCourse(const std::string& courseId) {
  ICommandModel* model = m_services->GetModel();
  // Without a model there is no lesson to compare with, so OnRecvMessage drops everything.
  if (!model) return false;
  return Utf8StringToWide(courseId) == model->GetLessonId();
}

// Compared letter by letter, so the odd spellings must stay. KrvHeartBeat counts as known although
// HandleCommand has no handler for it.
bool CMessageHandler::IsCommandName(const std::string& cmdType) {
  static const std::set<std::string> kNames = {
      "ShareScreen",    "ControlHignMeter",  "TeacherCamaraPos",   "ControlCamera",    "ControlMicphone",
      "CameraState",    "MicphoneState",     "ControlStage",       "ControlCourse",    "RewardToAll",
      "RewardToPersonal", "NotifyGetReward", "ShowStudents",       "NotifyUserLogin",  "NotifyUserLogoff",
      "NotifyRaiseHand", "NotifyHandsDown",  "ReportInfoRequest",  "ReportInfoResponse", "UploadLogRequest",
      "UploadLogResponse", "KrvHeartBeat"};
  return kNames.count(cmdType) != 0;
}

// ControlMicphone is not in this set; _MaySend tests it separately, and a caller asking here gets
// false for it.
bool CMessageHandler::IsTeacherOnlyCommand(const std::string& cmdType) {
  static const std::set<std::string> kTeacherOnly = {
      "ShareScreen",   "ControlHignMeter", "TeacherCamaraPos", "ControlCamera",   "ControlStage",
      "ControlCourse", "RewardToAll",      "RewardToPersonal", "NotifyGetReward", "ShowStudents",
      "NotifyHandsDown", "ReportInfoRequest", "UploadLogRequest"};
  return kTeacherOnly.count(cmdType) != 0;
}

// Only the transport proves who sent a command: the messaging transport
// names the sender's account; on the websocket the endpoint vouches for the
// envelope's UID (it drops a frame whose UID is not its connection's
// member's). A self-written role proves nothing, and a sender the transport
// does not name (signal type -1) is nobody.
bool CMessageHandler::_IsFromTeacher(cJSON* command, const CommandSender& sender) {
  ICommandModel* model = m_services->GetModel();
  ICommandTeacher* teacher = model ? model->GetTeacher() : nullptr;
  if (!teacher) return false;
  if (sender.signalType == GetAgoraRtmSignalType()) {
    // The empty test keeps an unnamed sender from matching a teacher whose account is empty too.
    return !sender.account.empty() && sender.account == teacher->GetSignAccount();
  }
  // Reached for the other signal types; _IsFromMember then compares the envelope's UID on the
  // websocket and refuses the rest.
  return _IsFromMember(command, sender, teacher->GetUid());
}

bool CMessageHandler::_IsFromMember(cJSON* command, const CommandSender& sender, int uid) {
  if (sender.signalType == GetAgoraRtmSignalType()) {
    ICommandModel* model = m_services->GetModel();
    ICommandStudent* student = model ? model->FindStudentByUid(uid) : nullptr;
    return student && !sender.account.empty() && sender.account == student->GetSignAccount();
  }
  if (sender.signalType != GetWebsocketSignalType()) return false;
  int envelopeUid = 0;
  return command_json::ReadExactInt(command_json::Item(command, "UID"), &envelopeUid) && envelopeUid == uid;
}

// The user a report speaks for: its cmdParam's uid (the envelope's UID for
// the login notice). False for commands that speak for nobody.
bool CMessageHandler::_ReportedUid(const std::string& cmdType, cJSON* command, int* uid) {
  if (cmdType == "NotifyUserLogin") {
    const cJSON* item = command_json::Item(command, "UID");
    if (!item) return false;
    *uid = command_json::ReadInt(item);
    return true;
  }
  // These four carry the speaker in cmdParam. A command given a uid that speaks for its sender
  // must be added here, or _MaySend lets it through from anyone in the lesson.
  if (cmdType != "CameraState" && cmdType != "MicphoneState" && cmdType != "NotifyRaiseHand" &&
      cmdType != "ReportInfoResponse") {
    return false;
  }
  const cJSON* item = command_json::Item(command_json::Param(command), "uid");
  if (!item) return false;
  *uid = command_json::ReadInt(item);
  return true;
}

bool CMessageHandler::_MaySend(const std::string& cmdType, cJSON* command, const CommandSender& sender) {
  // The class information names no staff but the teacher, so switching the
  // class's microphones is the teacher's alone.
  if (IsTeacherOnlyCommand(cmdType) || cmdType == "ControlMicphone") {
    if (_IsFromTeacher(command, sender)) return true;
    // Only a known name reaches this line, and never as the format.
    GLog::InfoLogFmt("CMessageHandler::OnRecvMessage -> %s not from the teacher, dropped", cmdType.c_str());
    return false;
  }
  int uid = 0;
  // Commands that speak for nobody pass, and so does a report without its uid, which its handler
  // then ignores.
  if (!_ReportedUid(cmdType, command, &uid)) return true;
  // The teacher may report for others: a CameraState for uid 7 is taken from member 7 or from the
  // teacher.
  if (_IsFromMember(command, sender, uid) || _IsFromTeacher(command, sender)) return true;
  GLog::InfoLogFmt("CMessageHandler::OnRecvMessage -> %s for uid %d not from that user, dropped", cmdType.c_str(), uid);
  return false;
}

// Only what passes every test takes up its msgID: an id of another lesson,
// or one a sender may not send, is kept by nobody.
void CMessageHandler::OnRecvMessage(const std::string& text, const CommandSender& sender) {
  cJSON* root = cJSON_Parse(text.c_str());
  if (!root) return;
  const std::string cmdType = command_json::ReadString(command_json::Item(root, "cmdType"));
  const std::string msgId = command_json::ReadString(command_json::Item(root, "msgID"));
  const std::string courseId = command_json::ReadString(command_json::Item(root, "courseID"));
  // The tests stop at the first failure, so _CheckAndMarkHandled, the only one that records the
  // id, has to stay last.
  const bool take = !msgId.empty() && _IsMsgIdShort(cmdType, msgId) && _IsCurrentCourse(courseId) &&
                    _MaySend(cmdType, root, sender) && !_CheckAndMarkHandled(msgId);
  // The handlers borrow the tree, which is deleted right after; they must copy what they want to
  // keep.
  if (take) HandleCommand(Utf8StringToWide(cmdType), root);
  cJSON_Delete(root);
}

// Logged once per command name (names outside the protocol count as one).
bool CMessageHandler::_IsMsgIdShort(const std::string& cmdType, const std::string& msgId) {
  if (msgId.size() <= kMaxMsgIdBytes) return true;
  // Unknown names share one entry, so made-up names cannot grow the set or reach the log.
  const std::string name = IsCommandName(cmdType) ? cmdType : std::string("an unknown command");
  if (m_longIdLogged.insert(name).second) {
    GLog::InfoLogFmt("CMessageHandler::OnRecvMessage -> %s with a msgID of %u bytes (over %u), dropped; "
                     "further ones of it are not logged",
                     name.c_str(), unsigned(msgId.size()), unsigned(kMaxMsgIdBytes));
  }
  return false;
}

// A fixed id, when set, goes into every message; otherwise each gets a fresh GUID.
std::string CMessageHandler::_NewMsgId() const { return m_fixedMsgId.empty() ? NewGuidString() : m_fixedMsgId; }

// The common envelope. The caller owns the returned tree and must delete it or attach it to
// another.
cJSON* CMessageHandler::BuildMessage() {
  const CommandIdentity id = m_services->GetIdentity();
  cJSON* message = cJSON_CreateObject();
  cJSON_AddNumberToObject(message, "version", 1);
  cJSON_AddNumberToObject(message, "role", id.role);
  cJSON_AddStringToObject(message, "platform", m_platform.c_str());
  cJSON_AddStringToObject(message, "clientVersion", id.clientVersion.c_str());
  cJSON_AddStringToObject(message, "msgID", _NewMsgId().c_str());
  cJSON_AddNumberToObject(message, "UID", id.uid);
  cJSON_AddStringToObject(message, "courseID", id.lessonId.c_str());
  // Written as text: cJSON holds numbers as doubles, which are exact only up to 2^53.
  cJSON_AddStringToObject(message, "userID", std::to_string(id.userId).c_str());
  cJSON_AddItemToObject(message, "receivers", cJSON_CreateArray());
  return message;
}

cJSON* CMessageHandler::BuildCommand(const std::string& cmdType, int cmdLevel) {
  cJSON* command = BuildMessage();
  cJSON_AddNumberToObject(command, "cmdLevel", cmdLevel);
  cJSON_AddStringToObject(command, "cmdType", cmdType.c_str());
  return command;
}

// Takes over cmdParam, which the caller must not delete. The command joins the end of the queue
// and replaces nothing.
void CMessageHandler::SendCommand(const std::string& cmdType, int cmdLevel, cJSON* cmdParam) {
  _SendCommand(cmdType, cmdLevel, cmdParam, std::string(), false);
}

void CMessageHandler::_SendCommand(const std::string& cmdType, int cmdLevel, cJSON* cmdParam, const std::string& slot,
                                   bool first) {
  cJSON* command = BuildCommand(cmdType, cmdLevel);
  // The parameter becomes part of the tree and is freed with it. A null one turns into an empty
  // object, so receivers find cmdParam in either case.
  cJSON_AddItemToObject(command, "cmdParam", cmdParam ? cmdParam : cJSON_CreateObject());
  // The printed text is an allocation of its own and outlives the tree; _QueueText takes it over.
  char* text = cJSON_PrintUnformatted(command);
  cJSON_Delete(command);
  _QueueText(text, slot, first);
}

// Returned to the caller instead of queued, so neither the queue's order nor the send gap applies.
// Empty if printing fails.
std::string CMessageHandler::BuildHeartBeat() {
  cJSON* command = BuildCommand("KrvHeartBeat", 0);
  cJSON_AddItemToObject(command, "cmdParam", cJSON_CreateObject());
  char* text = cJSON_PrintUnformatted(command);
  cJSON_Delete(command);
  std::string result = text ? text : "";
  cJSON_free(text);
  return result;
}

size_t CMessageHandler::HandledCountForTesting() {
  std::lock_guard<std::mutex> lock(m_handledLock);
  return m_handled.size();
}

size_t CMessageHandler::QueuedCountForTesting() {
  std::lock_guard<std::mutex> lock(m_queueLock);
  return m_queue.size();
}

std::vector<std::string> CMessageHandler::QueuedTextsForTesting() {
  std::lock_guard<std::mutex> lock(m_queueLock);
  std::vector<std::string> texts;
  // Copied under the lock, because the send thread frees the originals once they have left the
  // queue.
  for (const QueuedText& queued : m_queue) texts.emplace_back(queued.text);
  return texts;
}

// The live program's end of the classroom command protocol: the envelope of
// every command, the receive filter (msgID, ten-minute de-duplication,
// lesson, teacher-only senders), the dispatch to the command handlers, and
// the paced sender of the own commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "signalling/CommandServices.h"
#include "win32/types.h"

struct cJSON;

// Who delivered a received text. The messaging transport reports the sender's
// account; on the websocket the endpoint vouches for the envelope's UID
// (signalType -1: an unknown transport, which proves nobody).
struct CommandSender {
  int signalType = -1;
  std::string account;
};

// One handled msgID. Immutable after construction.
class CMsgHandled {
 public:
  CMsgHandled(std::string msgId, std::uint64_t handledTick, std::uint64_t lifetime);
  virtual ~CMsgHandled();
  bool IsExpired(std::uint64_t now) const { return now >= m_expiryTick; }
  const std::string& GetMsgId() const { return m_msgId; }

 private:
  std::string m_msgId;
  std::uint64_t m_handledTick;
  std::uint64_t m_lifetime;
  std::uint64_t m_expiryTick;
};

// UI thread: receiving, the handlers and the queuing builders. m_queueLock
// guards m_queue and m_sending; m_handledLock guards m_handled (UI and purge
// threads); never both at once. BuildHeartBeat runs on any thread.
class CMessageHandler {
 public:
  explicit CMessageHandler(std::shared_ptr<ICommandServices> services);
  virtual ~CMessageHandler();
  CMessageHandler(const CMessageHandler&) = delete;
  CMessageHandler& operator=(const CMessageHandler&) = delete;

  // Starts the sender and the purge thread (once per run).
  void Initialize();
  // Stops and joins both threads; texts still queued are freed unsent, and
  // texts queued afterwards are never sent.
  void Uninitialize();
  // Lets the sender send what is queued, waiting at most limitMs in all on
  // the one clock; true when the queue emptied. Called before the channels
  // are logged out, so the log-off notice and last device states go out.
  bool DrainQueue(unsigned limitMs = 1000);

  virtual void OnRecvMessage(const std::string& text, const CommandSender& sender = {});
  virtual void HandleCommand(const std::wstring& cmdType, cJSON* command);

  // Keys 1 to 9 of the envelope; the caller owns the object.
  cJSON* BuildMessage();
  cJSON* BuildCommand(const std::string& cmdType, int cmdLevel);
  // Takes cmdParam over, prints the command compactly and queues it.
  void SendCommand(const std::string& cmdType, int cmdLevel, cJSON* cmdParam);

  // The own commands.
  void SendNotifyUserLogin();
  void SendNotifyUserLogoff();
  void SendCameraState(int uid, bool on);
  void SendMicphoneState(int uid, bool on);
  void SendControlMicphone(int uid, bool allow, bool toAll);
  void SendNotifyRaiseHand(int uid);
  void SendReportInfoResponse();
  void SendUploadLogResponse(bool success);
  void OnLocalDeviceStateChanged() {}
  // The heartbeat command text; queues nothing; any thread.
  std::string BuildHeartBeat();

  // The command types only the lesson's teacher may send.
  static bool IsTeacherOnlyCommand(const std::string& cmdType);
  // The names of the protocol's commands, received or sent.
  static bool IsCommandName(const std::string& cmdType);

  static constexpr std::uint64_t kMessageLifetimeMs = 600000;
  static constexpr std::uint64_t kSendGapMs = 100;
  static constexpr unsigned kIdleWaitMs = 2000;
  static constexpr unsigned kPurgePeriodMs = 30000;
  // What a peer can make us keep: a longer msgID is dropped; beyond the
  // count the oldest handled id goes first.
  static constexpr size_t kMaxMsgIdBytes = 64;
  static constexpr size_t kMaxHandledIds = 10000;
  // Commands waiting to be sent (about 13 s at the pace).
  static constexpr size_t kMaxQueued = 128;

  // Test hooks: a fixed msgID for every command, and a fixed platform text
  // (empty: a new GUID, the system's text).
  void SetFixedMsgIdForTesting(const std::string& msgId) { m_fixedMsgId = msgId; }
  void SetPlatformForTesting(const std::string& platform) { m_platform = platform; }
  size_t HandledCountForTesting();
  size_t QueuedCountForTesting();
  std::vector<std::string> QueuedTextsForTesting();

 protected:
  bool _AddWaitMsg(char* text);
  // slot: the one waiting text this one replaces in place (empty: none);
  // first: ahead of every other text.
  bool _QueueText(char* text, const std::string& slot, bool first);
  void _SendCommand(const std::string& cmdType, int cmdLevel, cJSON* cmdParam, const std::string& slot, bool first);
  void _DoSendChannelMsg(const char* text);
  bool _CheckAndMarkHandled(const std::string& msgId);
  bool _IsMsgIdShort(const std::string& cmdType, const std::string& msgId);
  bool _IsCurrentCourse(const std::string& courseId);
  // Whether the transport proves the sender is the teacher, or the user of uid.
  bool _IsFromTeacher(cJSON* command, const CommandSender& sender);
  bool _IsFromMember(cJSON* command, const CommandSender& sender, int uid);
  static bool _ReportedUid(const std::string& cmdType, cJSON* command, int* uid);
  // Teacher-side commands only from the teacher; a state report only from
  // the user it speaks for or the teacher. Logs what it drops.
  bool _MaySend(const std::string& cmdType, cJSON* command, const CommandSender& sender);
  int _ClearExpiredMsgHandled();

  // The command handlers.
  void OnShareScreen(const std::wstring& cmdType, cJSON* command);
  void OnControlHignMeter(const std::wstring& cmdType, cJSON* command);
  void OnTeacherCamaraPos(const std::wstring& cmdType, cJSON* command);
  void OnControlCamera(const std::wstring& cmdType, cJSON* command);
  void OnControlMicphone(const std::wstring& cmdType, cJSON* command);
  void OnCameraState(const std::wstring& cmdType, cJSON* command);
  void OnMicphoneState(const std::wstring& cmdType, cJSON* command);
  void OnControlStage(const std::wstring& cmdType, cJSON* command);
  void OnControlCourse(const std::wstring& cmdType, cJSON* command);
  void OnRewardToAll(const std::wstring& cmdType, cJSON* command);
  void OnRewardToPersonal(const std::wstring& cmdType, cJSON* command);
  void OnNotifyGetReward(const std::wstring& cmdType, cJSON* command);
  void HandleStudentCameraPos(const std::wstring& cmdType, cJSON* command);
  void OnNotifyUserLogin(const std::wstring& cmdType, cJSON* command);
  void OnNotifyUserLogoff(const std::wstring& cmdType, cJSON* command);
  void OnNotifyRaiseHand(const std::wstring& cmdType, cJSON* command);
  void OnNotifyHandsDown(const std::wstring& cmdType, cJSON* command);
  void OnReportInfoRequest(const std::wstring& cmdType, cJSON* command);
  void OnReportInfoResponse(const std::wstring& cmdType, cJSON* command);
  void OnUploadLogRequest(const std::wstring& cmdType, cJSON* command);
  void HandleCameraState(int uid, int state);
  void HandleMicphoneState(int uid, int state);
  void _ControlDevice(cJSON* command, bool camera);
  void _HandleDeviceState(int uid, int state, bool camera);
  void _OnDeviceState(cJSON* command, bool camera);

 private:
  void _SendMsgThread();
  void _ClearMsgHandledThread();
  std::string _NewMsgId() const;

  std::atomic<bool> m_stop{false};
  std::mutex m_queueLock;
  HANDLE m_wakeEvent = nullptr;
  HANDLE m_stopEvent = nullptr;
  // Set by the sender whenever it finished a text or found the queue empty.
  HANDLE m_idleEvent = nullptr;
  struct QueuedText {
    char* text;
    std::string slot;
    bool first;
  };
  std::deque<QueuedText> m_queue;
  bool m_queueBoundLogged = false;
  bool m_sending = false;
  std::mutex m_handledLock;
  std::map<std::string, std::shared_ptr<CMsgHandled>> m_handled;
  std::deque<std::string> m_handledOrder;  // the ids of m_handled, oldest first
  bool m_handledBoundLogged = false;
  std::set<std::string> m_longIdLogged;  // UI thread: names logged for a long msgID
  const std::uint64_t m_lifetime = kMessageLifetimeMs;
  std::string m_platform;
  std::string m_fixedMsgId;
  std::shared_ptr<ICommandServices> m_services;
  std::thread m_sendThread;
  std::thread m_clearThread;
  bool m_initialized = false;
};

// The classroom's flow: the entry into the class, its RTC and signalling
// connections, the class rules for the own camera and microphone, presence,
// attendance and stars. Owned by the control centre and used on the UI
// thread; the reply reports (_On...Reply, _OnClassInfoQueried) come from the
// web API's worker and hand everything that touches a manager or the engine
// to the UI thread. The managers, the sinks and the entered flag are
// UI-thread state, the completion, retry and attendance flags are atomic,
// and the progress lock guards the highest percentage reported. The callback
// windows reach the managers through GetRtcHandlerMgr and GetRtmHandlerMgr.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classroom/ClassRoomRecords.h"

class CRtcHandlerMgr;
class CRtmHandlerMgr;
class CStudentModel;
class CTeacherModel;
class ClassRoomRtcEventHandler;
class ClassRoomRtmEventHandler;
struct RtcEngineParams;
struct RtcJoinParams;
struct SignalLoginParams;

// What the classroom logic and its sinks ask of the UI logic. The live
// program's is the control centre's UI logic; tests put a recorder in its
// place. Any thread (the UI logic posts or sends to the live window).
class IClassRoomUI {
 public:
  virtual ~IClassRoomUI() = default;
  virtual void OnCommand(std::int32_t command, std::intptr_t param) = 0;
  // Texts arrive resolved from the string table.
  virtual void ShowErrorPrompt(const std::wstring& promptId, const std::wstring& text) = 0;
  virtual void ShowRetryPrompt(const std::wstring& promptId, const std::wstring& text) = 0;
  virtual void CloseEnteringWnd(const std::wstring& text) = 0;
  virtual void ShowStarAni() = 0;
};

// Prompt ids and string-table texts of the entry and the connections.
inline constexpr const wchar_t* kPromptQueryClassInfoFailed = L"query_classinfo_failed";
inline constexpr const wchar_t* kPromptEnterClassroomFailed = L"enter_classroom_failed";
inline constexpr const wchar_t* kPromptEnterClassroomRetrying = L"enter_classroom_restrying";
inline constexpr const wchar_t* kTextQueryClassInfoFailed = L"@string/error_msg_queryClassInfo_failed";
inline constexpr const wchar_t* kTextNetErrorAndExit = L"@string/live_error_msg_neterror_and_exit";
inline constexpr const wchar_t* kTextRtcInvalidToken = L"@string/live_error_msg_rtc_invalid_token";
inline constexpr const wchar_t* kTextRtmInvalidToken = L"@string/live_error_msg_rtm_invalid_token";
inline constexpr const wchar_t* kTextEnterClassroomFailed = L"@string/error_msg_error_enterClassRoom_failed";
inline constexpr const wchar_t* kTextEnterClassroomRetrying = L"@string/error_msg_enterClassRoom_retrying";
inline constexpr const wchar_t* kTextLoginOtherPlace = L"@string/live_error_msg_loginotherplace_and_exit";

// The entering stage's overall percentage (stage 4: 100; unknown stages 0).
int EnterProgressPercent(int stage, int percent);

class CClassRoomLogic {
 public:
  CClassRoomLogic();
  virtual ~CClassRoomLogic();
  CClassRoomLogic(const CClassRoomLogic&) = delete;
  CClassRoomLogic& operator=(const CClassRoomLogic&) = delete;

  // A copy, so a caller keeps the manager alive while it uses it.
  std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() const { return m_rtmHandlerMgr; }
  bool HasRtmHandlerMgr() const { return m_rtmHandlerMgr != nullptr; }
  // Empty before the class entry and after leaving; the RTC callback window
  // then frees every record it gets.
  std::shared_ptr<CRtcHandlerMgr> GetRtcHandlerMgr() const { return m_rtcHandlerMgr; }
  bool HasRtcHandlerMgr() const { return m_rtcHandlerMgr != nullptr; }

  // ---- the entry ----
  void QueryLiveMode();
  void _OnLiveModeReply(bool ok);
  void QueryClassroomInfo();
  void _OnClassInfoQueried(bool ok);
  void QueryWebCastInfo();
  void _OnWebCastInfoReply(bool ok);
  void QueryThirdPartyLiveUrl();
  void _OnThirdPartyLiveReply(bool ok);
  // Reports the highest percentage reached so far: replies on several
  // workers may report a lower step after a higher one.
  void ReportEnterProgress(int stage, int percent);
  // A query of the entry is being asked again after its first attempt
  // failed: the retry prompt, once per entry, while the repeats go on.
  void _OnEntryQueryRetrying();
  void OnRtmJoinResult(bool ok, int code);
  void OnRtcJoinResult(bool ok, int code);
  void _OnEnteredClassRoom();
  bool IsEntered() const { return m_entered; }

  // ---- managers and connections ----
  // Makes and initialises the signalling manager, then the RTC manager, when
  // they are missing; false when a callback window cannot be made.
  bool CreateHandlerMgrs();
  // Uninitialises the managers that are still held; they stay held.
  bool ReleaseHandlerMgrs();
  void StartSignalling();
  bool _LoginSignalling(int uid, const std::list<SignalLoginParams>& params);
  // The log-in records of the model's signalling channels (empty without the
  // model or the own student).
  std::list<SignalLoginParams> BuildSignalLoginParams();
  bool StartRtc();
  bool _StartRtc();
  bool _CreateRtc(const RtcEngineParams& engine, const RtcJoinParams& join);
  bool _InitDevices();
  void _JoinRtcChannel();
  void _LeaveRtc();
  void _LogoutSignalling();
  void LeaveClassRoom();
  // The live window's close: the log-off notice, leaving the RTC channel
  // (attendance out), the signalling log-out (after the queued commands went
  // out, bounded) and the managers' callback windows, in that order.
  void CloseClassRoom();
  void OnRtcConnectionLost(bool isRetrying, int reason);
  void OnRtmConnectionLost(bool isRetrying, int reason);
  void OnRtcReconnected();
  void OnRtmReconnected();
  void _OnRtcReconnected(bool ok, int code);

  // ---- class rules and own media ----
  void OnClassStarted();
  void OnClassEnded();
  void SetLocalCamera(bool open);
  void SetLocalMicphone(bool open);
  void SetLocalCameraPreview(bool on);
  void UseCamera(bool onlyIfChanged);
  void UseMicphone(bool onlyIfChanged);
  void ApplyMicphoneVolume();
  void SetVideoPullMode(int mode, int rtcUid);
  void SetVideoPushMode(int mode);

  // ---- presence, attendance, stars ----
  void OnTeacherJoined(const std::shared_ptr<CTeacherModel>& teacher);
  void OnStudentJoined(const std::shared_ptr<CStudentModel>& student);
  void OnTeacherVideoLeft(const std::shared_ptr<CTeacherModel>& teacher, bool highCamera);
  void OnStudentLeft(const std::shared_ptr<CStudentModel>& student);
  bool QueryRtcUserInfo(int rtcUid);
  void _OnRtcUserInfoReply(int rtcUid, const std::string& reply);
  void AddAttendanceTime(bool in);
  void QueryStarCount(const std::vector<std::int32_t>& uids, bool play);
  void _OnStarCountReply(const std::vector<std::int32_t>& uids, bool play, bool ok);

  // The UI logic as this class and its sinks use it; null when there is none.
  IClassRoomUI* GetUI();
  // Raises UI command `command` when the UI logic exists.
  void RaiseUICommand(std::int32_t command, std::intptr_t param = 0);
  // The prompt with its text resolved, when the UI logic exists.
  void ShowErrorPrompt(const wchar_t* promptId, const wchar_t* text);
  void ShowRetryPrompt(const wchar_t* promptId, const wchar_t* text);

  // Test hooks: a recorder instead of the UI logic (null: the UI logic), and
  // managers made by the test (kept until released as usual).
  void SetUIForTesting(IClassRoomUI* ui) { m_testUI.store(ui); }
  void SetHandlerMgrsForTesting(std::shared_ptr<CRtcHandlerMgr> rtc, std::shared_ptr<CRtmHandlerMgr> rtm);

 private:
  // Work for the UI thread; dropped (with a log line) when there is no
  // notify centre to hand it to: at shut-down it must not run on a worker.
  static void _RunOnUI(std::function<void()> work);
  void _OnClassInfoComplete();
  void _ReEnterIfJoined();
  void _OnRtcUserInfoParsed(int rtcUid);
  // The class's rule for the own streams: sent only when its state is on.
  void _ApplyOwnStreamRule();
  void _ReleaseRtc();
  void _ReleaseRtm();
  void _LeaveRtcChannel();

  std::shared_ptr<CRtcHandlerMgr> m_rtcHandlerMgr;
  std::shared_ptr<CRtmHandlerMgr> m_rtmHandlerMgr;
  std::shared_ptr<ClassRoomRtmEventHandler> m_rtmEventHandler;
  std::shared_ptr<ClassRoomRtcEventHandler> m_rtcEventHandler;
  bool m_entered = false;
  // A loss was reported since the last time the connection came back: the
  // engine also reports "connected" right after its first join, which is no
  // return of the connection and must not run the entered steps twice.
  bool m_rtcLost = false;
  bool m_rtmLost = false;
  // Set by the reply that completed the query flags, so the completion runs
  // once even when replies come on several workers.
  std::atomic<bool> m_completionHanded{false};
  std::atomic<IClassRoomUI*> m_testUI{nullptr};
  // The highest entering percentage reported; the lock keeps the posted
  // reports in the order of their values.
  std::mutex m_progressLock;
  int m_progressHigh = 0;
  std::atomic<bool> m_retryShown{false};
  // Set by the attendance "in", taken by the one "out" that follows it.
  std::atomic<bool> m_attendanceIn{false};
};

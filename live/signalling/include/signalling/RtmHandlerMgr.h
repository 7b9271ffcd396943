// The classroom's signalling manager and the hidden callback window through
// which every adapter's event records reach it on the UI thread.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "signalling/IRtmHandler.h"
#include "signalling/RtmRecords.h"
#include "win32/types.h"

class CRtmHandlerMgr;

// The process-wide callback window. Post may come from any thread; the
// window is made and closed on the UI thread. m_mutex guards m_hwnd against a
// post that would land between Close's drain of the queue and the window's end.
class CRtmMsgWrap : public IRtmMsgCallBack {
 public:
  ~CRtmMsgWrap() override;
  // Takes the record over: posts it, or frees it when there is no window or
  // the post fails.
  void Post(int message, void* record, int signalType) override;
  bool CreateWnd();
  // Frees the records still queued for the window, then destroys it.
  void Close();
  HWND GetHwnd() const;

  static const char* ClassName() { return "KORVEL_RTM_CALLBACKWND_F1DD3168-9B2A-4159-9637-E991DA240E12"; }

 private:
  mutable std::recursive_mutex m_mutex;
  HWND m_hwnd = nullptr;
};

// Lives on the UI thread; SendChannelMsg also comes from the command sender
// thread and each heartbeat thread holds its adapter by value. The adapter map
// changes only in Create and Clear: Create runs before any sender or
// heartbeat thread exists, and Clear joins the heartbeat threads before it
// empties the maps (no lock, by that order).
class CRtmHandlerMgr {
 public:
  // Registers the RTM SDK factory and the websocket factory.
  CRtmHandlerMgr();
  // Registers these factories instead, in order (tests).
  explicit CRtmHandlerMgr(std::vector<std::shared_ptr<IRtmHandlerFactory>> factories);
  virtual ~CRtmHandlerMgr();
  CRtmHandlerMgr(const CRtmHandlerMgr&) = delete;
  CRtmHandlerMgr& operator=(const CRtmHandlerMgr&) = delete;

  bool Init();
  bool Uninit();
  int Create(int uid, std::list<SignalLoginParams> params);
  void SetEventHandler(std::weak_ptr<IRtmEventHandler> handler);
  void LoginAll();
  void SendChannelMsg(const std::string& text);
  void LogoutAll();
  void SetLoggedIn(bool loggedIn) { m_loggedIn = loggedIn; }
  bool IsLoggedIn() const { return m_loggedIn; }

  // One window message of the callback window: takes the record over.
  void HandleCallbackMessage(unsigned message, int signalType, void* record);

  void OnSignalError(int signalType, std::shared_ptr<SignalError> record);
  void OnRtmLoginSuccess(int signalType, std::shared_ptr<RtmLoginSuccess> record);
  void OnRtmLoginFailed(int signalType, std::shared_ptr<RtmLoginFailed> record);
  void OnSignalLogout(int signalType, std::shared_ptr<SignalLogout> record);
  void onSignalChannelJoined(int signalType, std::shared_ptr<RtmChannelJoined> record);
  void onSignalChannelJoinFailed(int signalType, std::shared_ptr<RtmChannelJoinFailed> record);
  void OnSignalConnectionLost(int signalType, std::shared_ptr<RtmConnectionLost> record);
  void OnSignalConnectionConnected(int signalType, std::shared_ptr<RtmConnectionConnected> record);
  void OnSignalMessageSendError(int signalType, std::shared_ptr<SignalMessageSendError> record);
  void OnSignalMessageSendSuccess(int signalType, std::shared_ptr<SignalMessageSendSuccess> record);
  void OnRtmMessageInstantReceive(int signalType, std::shared_ptr<RtmMessageInstantReceive> record);
  void onMessageChannelReceive(int signalType, std::shared_ptr<RtmMessageChannelReceive> record);

  // The summary code of a set of failure reports, walked in type order.
  static int SummaryCode(const SignalStateMap& reports);

  // Read access for tests and the classroom.
  std::shared_ptr<IRtmHandler> GetHandler(int signalType) const;
  int GetLoginCount(int signalType) const;
  int GetJoinCount(int signalType) const;
  int GetReloginBudget(int signalType) const;
  bool HasHeartbeat(int signalType) const;
  SignalStateMap GetFailureReports() const { return m_failureReports; }
  bool IsCreated() const { return m_created; }
  bool IsJoined() const { return m_joined; }

 private:
  // A type that has a factory already keeps its first one.
  void RegisterFactory(std::shared_ptr<IRtmHandlerFactory> factory);
  void _Login(int signalType, const std::shared_ptr<IRtmHandler>& handler, bool relogin);
  void _StartReLogin();
  void _SetState(int signalType, int state);
  bool _ReloginBudgetTest(int signalType);
  void _EvaluateFailure(int signalType);
  void _EvaluateLogout(int signalType);
  void _ReportJoinFailed(int code);
  bool _AnyConnected() const;
  bool _AllOthersLostOrGivenUp(int signalType) const;
  bool _AllLostOrGivenUp() const;
  SignalLoginParams _FindLoginParams(int signalType) const;
  void _StopHeartbeat(int signalType);
  void Clear();
  std::shared_ptr<IRtmEventHandler> _Sink() const { return m_eventHandler.lock(); }

  std::map<int, std::shared_ptr<IRtmHandler>> m_handlers;
  std::map<int, int> m_loginCounts;
  std::map<int, int> m_joinCounts;
  std::map<int, int> m_reloginBudgets;
  std::map<int, std::thread> m_heartbeatThreads;
  std::map<int, HANDLE> m_stopEvents;
  SignalStateMap m_failureReports;
  std::weak_ptr<IRtmEventHandler> m_eventHandler;
  std::list<SignalLoginParams> m_loginParams;
  int m_currentUid = 0;
  std::map<int, std::shared_ptr<IRtmHandlerFactory>> m_factories;
  bool m_initialised = false;
  bool m_loggedIn = false;
  bool m_created = false;
  bool m_joined = false;
};

// The manager the callback window hands records to: the classroom's, through
// the control centre, unless a test set another source.
std::shared_ptr<CRtmHandlerMgr> CurrentRtmHandlerMgr();
// The process-wide callback window (empty before Init and after Uninit).
std::shared_ptr<CRtmMsgWrap> CurrentRtmMsgWrap();

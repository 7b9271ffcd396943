/*
 * Runs several signalling connections side by side and turns their callbacks into a few events for
 * one sink. Adapters hand heap records to CRtmMsgWrap::Post; a hidden window carries them to its
 * own thread, where HandleCallbackMessage updates the signal's state and chooses between relogin,
 * giving up and reporting failure. Init has to run before Create, which hands the window to the
 * adapters as their target, and LoginAll follows. A login success leads to the channel join, and
 * the join starts a heartbeat thread that must be joined before its stop event is closed.
 */
#include "signalling/RtmHandlerMgr.h"

#include "GLog.h"
#include "classroom/ClassRoomLogic.h"
#include "shell/SControlCenter.h"
#include "signalling/AgoraSignalling.h"
#include "signalling/LWSWebsocketSignalling.h"
#include "signalling/MessageHandler.h"
#include "signalling/RtmHandlerMgrTesting.h"
#include "win32/message.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "win32/window.h"

namespace {

// UI thread only.
std::shared_ptr<CRtmMsgWrap>& ProcessMsgWrap() {
  // Allocated once and never deleted, so no destructor tries to close the window while the process
  // tears down its statics.
  static auto* wrap = new std::shared_ptr<CRtmMsgWrap>();
  return *wrap;
}

// Holds an empty function until a test sets one; CurrentRtmHandlerMgr takes empty to mean the
// classroom's own manager.
std::function<std::shared_ptr<CRtmHandlerMgr>()>& ManagerSource() {
  static auto* source = new std::function<std::shared_ptr<CRtmHandlerMgr>()>();
  return *source;
}

// Unpacks what Post packed: the record in wParam, the signal type in lParam. Both branches take
// over the record, so it is freed even when the manager has gone before the message arrives.
LRESULT RtmCallbackWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= UINT(kFirstRtmMessage) && message <= UINT(kLastRtmMessage)) {
    void* record = reinterpret_cast<void*>(wParam);
    // A copy: a handler may end up releasing the classroom's manager.
    std::shared_ptr<CRtmHandlerMgr> manager = CurrentRtmHandlerMgr();
    if (manager) manager->HandleCallbackMessage(message, int(lParam), record);
    else FreeSignalRecord(int(message), record);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A signal logged out by the server does not count here, so it still holds back the report that
// everything has failed.
bool LostOrGivenUp(int state) { return state == kSignalLost || state == kSignalGivenUp; }

}  // namespace

namespace signalling_testing {

// Passing an empty function restores the lookup through the control centre.
void SetRtmHandlerMgrSource(std::function<std::shared_ptr<CRtmHandlerMgr>()> source) {
  ManagerSource() = std::move(source);
}

}  // namespace signalling_testing

// A source that is set decides alone, even when it returns null. Otherwise the result is null
// until both the control centre and its classroom logic exist.
std::shared_ptr<CRtmHandlerMgr> CurrentRtmHandlerMgr() {
  if (ManagerSource()) return ManagerSource()();
  SControlCenter* center = SControlCenter::GetInstance();
  if (!center || !center->GetClassRoomLogic()) return nullptr;
  return center->GetClassRoomLogic()->GetRtmHandlerMgr();
}

// Returns a copy of the shared pointer, which is empty before Init and after Uninit.
std::shared_ptr<CRtmMsgWrap> CurrentRtmMsgWrap() { return ProcessMsgWrap(); }

// ---- callback window ----

CRtmMsgWrap::~CRtmMsgWrap() { Close(); }

// The handle is a snapshot: Close may destroy the window as soon as the lock is released.
HWND CRtmMsgWrap::GetHwnd() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_hwnd;
}

// Takes ownership of the record in every case. If the window is gone or the message cannot be
// queued, the record is freed here, so the caller must not touch it after the call.
void CRtmMsgWrap::Post(int message, void* record, int signalType) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Posting under the lock keeps Close from destroying the window between the check and the post.
  // A Post that waits for Close then finds a null handle and frees its record.
  if (m_hwnd && IsWindow(m_hwnd) &&
      PostMessageW(m_hwnd, UINT(message), reinterpret_cast<WPARAM>(record), LPARAM(signalType))) {
    return;
  }
  FreeSignalRecord(message, record);
}

// The window belongs to the thread that calls this, and its messages are dispatched there; that
// thread has to run the message loop and later call Close.
bool CRtmMsgWrap::CreateWnd() {
  WNDCLASSA cls{};
  cls.style = CS_HREDRAW | CS_VREDRAW;
  cls.lpfnWndProc = RtmCallbackWndProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  cls.lpszClassName = ClassName();
  RegisterClassA(&cls);  // one already registered is used unchanged
  HWND hwnd = CreateWindowExA(0, ClassName(), "", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 200, 200, nullptr,
                              nullptr, cls.hInstance, nullptr);
  if (hwnd) {
    ShowWindow(hwnd, SW_HIDE);
    UpdateWindow(hwnd);
  }
  // Locked only to publish the handle. If creation failed the handle is null, and each Post then
  // frees its record.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_hwnd = hwnd;
  return m_hwnd && IsWindow(m_hwnd);
}

// Must run on the thread that created the window, since PeekMessageW sees only the calling
// thread's queue and DestroyWindow refuses a window of another thread. Calling it again does
// nothing.
void CRtmMsgWrap::Close() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_hwnd || !IsWindow(m_hwnd)) {
    m_hwnd = nullptr;
    return;
  }
  GLog::InfoLog("CSignalMsgWnd::Close -> ::DestroyWindow");
  // Records still queued would die with the window: free them first.
  MSG msg;
  // The filter removes the record messages alone. The lock is held throughout, so no new record
  // can be queued between this loop and DestroyWindow.
  while (PeekMessageW(&msg, m_hwnd, UINT(kFirstRtmMessage), UINT(kLastRtmMessage), PM_REMOVE)) {
    FreeSignalRecord(int(msg.message), reinterpret_cast<void*>(msg.wParam));
  }
  DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
}

// ---- manager ----

CRtmHandlerMgr::CRtmHandlerMgr() {
  RegisterFactory(std::make_shared<CAgoraRtmHandlerFactory>());
  RegisterFactory(std::make_shared<CLWSWebsocketRtmHanderFactory>());
}

// Takes the given factories in place of the two built-in ones; null entries are skipped.
CRtmHandlerMgr::CRtmHandlerMgr(std::vector<std::shared_ptr<IRtmHandlerFactory>> factories) {
  for (auto& f : factories) RegisterFactory(std::move(f));
}

CRtmHandlerMgr::~CRtmHandlerMgr() { Clear(); }

// The first factory of a type stays: emplace does not replace an existing entry.
void CRtmHandlerMgr::RegisterFactory(std::shared_ptr<IRtmHandlerFactory> factory) {
  if (!factory) return;
  m_factories.emplace(factory->GetType(), std::move(factory));
}

// The result of CreateWnd is not passed on: true means that initialisation has been run, not that
// a window exists.
bool CRtmHandlerMgr::Init() {
  if (!m_initialised) {
    m_initialised = true;
    auto& wrap = ProcessMsgWrap();
    if (!wrap) {
      wrap = std::make_shared<CRtmMsgWrap>();
      wrap->CreateWnd();
    } else if (!wrap->GetHwnd()) {
      wrap->CreateWnd();
    }
  }
  return m_initialised;
}

// Stops the threads first and then closes the window. The handlers and their counters stay until
// Clear.
bool CRtmHandlerMgr::Uninit() {
  // The heartbeats read the control centre as they send: none outlives the
  // signalling, whoever else still holds this manager.
  for (auto& [type, thread] : m_heartbeatThreads) _StopHeartbeat(type);
  if (m_initialised) {
    auto& wrap = ProcessMsgWrap();
    if (wrap) wrap->Close();
    wrap.reset();
    m_initialised = false;
  }
  return true;
}

// Builds one adapter per signal type from the login records. Once it has succeeded, further calls
// return 0 and ignore their parameters. One working adapter is enough: if the first factory
// returns 5 and the second succeeds, the result is 0; if they return 5 and 7, it is 5.
int CRtmHandlerMgr::Create(int uid, std::list<SignalLoginParams> params) {
  if (m_created) return 0;
  m_created = true;
  m_currentUid = uid;
  m_loginParams = std::move(params);
  bool anySucceeded = false;
  bool anyCalled = false;
  int firstError = 0;
  for (const SignalLoginParams& record : m_loginParams) {
    auto found = m_factories.find(record.signalType);
    // A record whose type has no factory is skipped and does not count as a failure.
    if (found == m_factories.end()) continue;
    const std::shared_ptr<IRtmHandlerFactory>& factory = found->second;
    const int type = factory->GetType();
    // The first working adapter of a type wins; a later record of that type is used only if the
    // earlier one failed.
    if (m_handlers.count(type)) continue;
    std::shared_ptr<IRtmHandler> handler;
    anyCalled = true;
    const int rc = factory->Create(record.uid, record, &handler);
    if (rc == 0 && handler) {
      anySucceeded = true;
      m_handlers[type] = handler;
      m_loginCounts[type] = 0;
      m_joinCounts[type] = 0;
      m_stopEvents[type] = nullptr;
      m_reloginBudgets[type] = 10;
    } else if (firstError == 0) {
      // A factory that returns 0 but delivers no handler counts as error 3.
      firstError = rc != 0 ? rc : 3;
    }
  }
  // With no factory called at all there is nothing that failed, so the outcome is 0.
  const int outcome = (anySucceeded || !anyCalled) ? 0 : firstError;
  if (outcome != 0) {
    GLog::ErrorLog("Create Signals Failed");
    Clear();
    m_created = false;
    return outcome;
  }
  // Runs only after all factories have been tried, so no adapter is initialised when the whole
  // creation fails.
  for (auto& [type, handler] : m_handlers) {
    handler->SetState(kSignalCreated);
    handler->Init();
    handler->SetState(kSignalInitialised);
  }
  // Weak, so an adapter does not keep the window wrap alive after Uninit. If Init has not run, the
  // target is empty.
  std::weak_ptr<IRtmMsgCallBack> target = ProcessMsgWrap();
  for (auto& [type, handler] : m_handlers) handler->SetMsgCallBack(target);
  return 0;
}

void CRtmHandlerMgr::SetEventHandler(std::weak_ptr<IRtmEventHandler> handler) { m_eventHandler = std::move(handler); }

void CRtmHandlerMgr::LoginAll() {
  for (auto& [type, handler] : m_handlers) _Login(type, handler, false);
}

// Goes over all signals, not just the one that failed; _Login filters out those that may not start
// now. The other signals retried here spend nothing from their own budgets.
void CRtmHandlerMgr::_StartReLogin() {
  GLog::InfoLog("CRtmHandlerMgr::_StartReLogin");
  for (auto& [type, handler] : m_handlers) _Login(type, handler, true);
}

void CRtmHandlerMgr::_Login(int signalType, const std::shared_ptr<IRtmHandler>& handler, bool relogin) {
  if (!handler) {
    GLog::InfoLogFmt("_Login() -> signal[%d] is empty", signalType);
    return;
  }
  // Two filters decide whether an attempt starts. For the first: LoginAll raises the count to 1,
  // the login fails with no join, and a relogin triggered by another signal then stops here.
  const int state = handler->GetState();
  // A signal whose first login failed before it ever joined is not tried again.
  if (m_joinCounts[signalType] == 0 && m_loginCounts[signalType] == 1 && state == kSignalLost) return;
  // The states are compared by number: from kSignalLoggingIn upward a new attempt is blocked,
  // apart from the two named. Renumbering the constants would change which signals may log in.
  if (state != kSignalLost && state != kSignalLoggedOutByServer && state >= kSignalLoggingIn) return;
  // Set before the adapter is called, so a second _Login finds the attempt under way and returns.
  handler->SetState(kSignalLoggingIn);
  m_loginCounts[signalType]++;
  if (relogin) handler->Relogin();
  else handler->Login();
}

// Leaving the failure states also drops the signal's stored report, so an old error cannot colour
// a later SummaryCode.
void CRtmHandlerMgr::_SetState(int signalType, int state) {
  auto found = m_handlers.find(signalType);
  if (found != m_handlers.end() && found->second) found->second->SetState(state);
  if (state != kSignalLost && state != kSignalLoggedOutByServer && state != kSignalGivenUp) {
    m_failureReports.erase(signalType);
  }
}

// Asking spends one attempt. From 10, ten calls return true and the eleventh false, until a
// channel join refills the budget.
bool CRtmHandlerMgr::_ReloginBudgetTest(int signalType) {
  auto found = m_reloginBudgets.find(signalType);
  if (found == m_reloginBudgets.end() || found->second <= 0) return false;
  found->second--;
  return true;
}

bool CRtmHandlerMgr::_AnyConnected() const {
  for (const auto& [type, handler] : m_handlers) {
    if (handler && handler->GetState() == kSignalConnected) return true;
  }
  return false;
}

// True when there are no handlers; a null handler makes it false.
bool CRtmHandlerMgr::_AllLostOrGivenUp() const {
  for (const auto& [type, handler] : m_handlers) {
    if (!handler || !LostOrGivenUp(handler->GetState())) return false;
  }
  return true;
}

// The signal itself is left out whatever its state, so with a single handler the answer is true.
bool CRtmHandlerMgr::_AllOthersLostOrGivenUp(int signalType) const {
  for (const auto& [type, handler] : m_handlers) {
    if (type == signalType) continue;
    if (!handler || !LostOrGivenUp(handler->GetState())) return false;
  }
  return true;
}

// Condenses the reports of all signals into one code. A 2 wins at once, and a 1 replaces only 0 or
// 4: a 3 followed by a 1 stays 3, while a 4 followed by a 1 becomes 1. No reports give 0.
int CRtmHandlerMgr::SummaryCode(const SignalStateMap& reports) {
  int result = 0;
  for (const auto& [type, report] : reports) {
    if (report.scode == 2) return 2;
    if (report.scode == 3) {
      result = 3;
    } else if (report.scode == 1) {
      if (result == 0 || result == 4) result = 1;
    } else {
      result = report.scode;
    }
  }
  return result;
}

void CRtmHandlerMgr::_ReportJoinFailed(int code) {
  if (auto sink = _Sink()) sink->OnSignalChannelJoinFailed(code, m_failureReports);
}

// Callers first set the state to lost and store the report, because the tests below read both.
void CRtmHandlerMgr::_EvaluateFailure(int signalType) {
  // Spent ahead of the early return, so failures before the first join use up budget too.
  const bool budget = _ReloginBudgetTest(signalType);
  const bool firstLoginFailed = m_joinCounts[signalType] == 0 && m_loginCounts[signalType] == 1;
  // Until some signal has joined, or when this one fails its very first login, no relogin is
  // started. The failure is reported once no other signal can still succeed, that is, when all are
  // lost or given up.
  if (firstLoginFailed || !m_joined) {
    if (_AllLostOrGivenUp()) _ReportJoinFailed(SummaryCode(m_failureReports));
    return;
  }
  const int scode = m_failureReports.count(signalType) ? m_failureReports[signalType].scode : 0;
  // Codes 2 and 3 rule out a relogin however much budget is left.
  const bool mayRelogin = scode != 2 && scode != 3 && budget;
  if (m_handlers.size() == 1) {
    if (mayRelogin) {
      if (auto sink = _Sink()) sink->OnSignalRelogin();
      _StartReLogin();
    } else {
      _ReportJoinFailed(SummaryCode(m_failureReports));
    }
    return;
  }
  if (mayRelogin) {
    // While another signal is still connected the retry runs without telling the sink.
    if (!_AnyConnected()) {
      if (auto sink = _Sink()) sink->OnSignalRelogin();
    }
    // If no relogin is allowed but another signal is not yet lost, nothing is reported and that
    // signal carries on.
    _StartReLogin();
  } else if (_AllOthersLostOrGivenUp(signalType)) {
    _ReportJoinFailed(SummaryCode(m_failureReports));
  }
}

// Differs from _EvaluateFailure in that code 6 is what rules out a relogin, 6 is also what gets
// reported, and a signal that may not retry is marked as given up. Before any join nothing happens
// beyond spending budget.
void CRtmHandlerMgr::_EvaluateLogout(int signalType) {
  const bool budget = _ReloginBudgetTest(signalType);
  if (!m_joined) return;
  const int scode = m_failureReports.count(signalType) ? m_failureReports[signalType].scode : 0;
  const bool mayRelogin = scode != 6 && budget;
  if (m_handlers.size() == 1) {
    if (mayRelogin) {
      if (auto sink = _Sink()) sink->OnSignalRelogin();
      _StartReLogin();
    } else {
      _ReportJoinFailed(6);
      _SetState(signalType, kSignalGivenUp);
    }
    return;
  }
  if (mayRelogin) {
    if (!_AnyConnected()) {
      if (auto sink = _Sink()) sink->OnSignalRelogin();
    }
    _StartReLogin();
  } else {
    if (_AllOthersLostOrGivenUp(signalType)) _ReportJoinFailed(6);
    // Given up counts as failed in later checks, so the last remaining signal to fail can trigger
    // the report.
    _SetState(signalType, kSignalGivenUp);
  }
}

// Returns a default record when the type is unknown, so callers need no null check.
SignalLoginParams CRtmHandlerMgr::_FindLoginParams(int signalType) const {
  for (const SignalLoginParams& p : m_loginParams) {
    if (p.signalType == signalType) return p;
  }
  return SignalLoginParams{};
}

// Sends the same text on each connected signal; with none connected it is dropped, not queued.
void CRtmHandlerMgr::SendChannelMsg(const std::string& text) {
  GLog::InfoLogFmt("Rtm SendChannelMsg() -> msg=%s", text.c_str());
  for (const auto& [type, handler] : m_handlers) {
    if (handler && handler->GetState() == kSignalConnected) handler->SendChannelMessage(text, false);
  }
}

// All channels are left before the first logout. Uninit comes last, joining the heartbeats and
// closing the window.
void CRtmHandlerMgr::LogoutAll() {
  for (auto& [type, handler] : m_handlers) {
    if (handler) handler->LeaveChannel();
  }
  for (auto& [type, handler] : m_handlers) {
    if (!handler) continue;
    // Set before Logout so that a heartbeat loop testing for kSignalConnected ends.
    handler->SetState(kSignalLoggedOut);
    handler->Logout();
  }
  Uninit();
}

// Wakes the thread from its wait and blocks until it has ended. The map entry stays, no longer
// joinable, so callers may use this while iterating over the map and may call it twice.
void CRtmHandlerMgr::_StopHeartbeat(int signalType) {
  auto thread = m_heartbeatThreads.find(signalType);
  if (thread != m_heartbeatThreads.end() && thread->second.joinable()) {
    auto event = m_stopEvents.find(signalType);
    if (event != m_stopEvents.end() && event->second) SetEvent(event->second);
    thread->second.join();
  }
}

// The order matters: threads are joined before the events they wait on are closed, and before the
// map is cleared, since destroying a joinable std::thread terminates the process.
void CRtmHandlerMgr::Clear() {
  for (auto& [type, thread] : m_heartbeatThreads) _StopHeartbeat(type);
  for (auto& [type, event] : m_stopEvents) {
    if (event) CloseHandle(event);
  }
  m_heartbeatThreads.clear();
  m_stopEvents.clear();
  // Adapters end their threads and clients on the factories' shared
  // resources, so they go before the factories.
  m_handlers.clear();
  m_factories.clear();
  m_loginCounts.clear();
  m_joinCounts.clear();
  m_failureReports.clear();
}

std::shared_ptr<IRtmHandler> CRtmHandlerMgr::GetHandler(int signalType) const {
  auto found = m_handlers.find(signalType);
  return found == m_handlers.end() ? nullptr : found->second;
}
// This and the next getters use find, so asking about an unknown type gives 0 without adding an
// entry.
int CRtmHandlerMgr::GetLoginCount(int signalType) const {
  auto found = m_loginCounts.find(signalType);
  return found == m_loginCounts.end() ? 0 : found->second;
}
int CRtmHandlerMgr::GetJoinCount(int signalType) const {
  auto found = m_joinCounts.find(signalType);
  return found == m_joinCounts.end() ? 0 : found->second;
}
int CRtmHandlerMgr::GetReloginBudget(int signalType) const {
  auto found = m_reloginBudgets.find(signalType);
  return found == m_reloginBudgets.end() ? 0 : found->second;
}
// Stays true after the loop has ended by itself, until the thread is joined.
bool CRtmHandlerMgr::HasHeartbeat(int signalType) const {
  auto found = m_heartbeatThreads.find(signalType);
  return found != m_heartbeatThreads.end() && found->second.joinable();
}

// ---- event handlers ----

void CRtmHandlerMgr::HandleCallbackMessage(unsigned message, int signalType, void* record) {
  // The message number alone tells the record's type, so each case must name the type that was
  // posted under it. The record has to be taken or freed in every branch.
  switch (message) {
    case kMsgSignalError: OnSignalError(signalType, TakeRecord<SignalError>(record)); break;
    case kMsgRtmLoginSuccess: OnRtmLoginSuccess(signalType, TakeRecord<RtmLoginSuccess>(record)); break;
    case kMsgRtmLoginFailed: OnRtmLoginFailed(signalType, TakeRecord<RtmLoginFailed>(record)); break;
    case kMsgSignalLogout: OnSignalLogout(signalType, TakeRecord<SignalLogout>(record)); break;
    case kMsgRtmChannelJoined: onSignalChannelJoined(signalType, TakeRecord<RtmChannelJoined>(record)); break;
    case kMsgRtmChannelJoinFailed: onSignalChannelJoinFailed(signalType, TakeRecord<RtmChannelJoinFailed>(record)); break;
    case kMsgRtmConnectionLost: OnSignalConnectionLost(signalType, TakeRecord<RtmConnectionLost>(record)); break;
    case kMsgRtmConnectionConnected:
      OnSignalConnectionConnected(signalType, TakeRecord<RtmConnectionConnected>(record));
      break;
    case kMsgSignalMessageSendError:
      OnSignalMessageSendError(signalType, TakeRecord<SignalMessageSendError>(record));
      break;
    case kMsgSignalMessageSendSuccess:
      OnSignalMessageSendSuccess(signalType, TakeRecord<SignalMessageSendSuccess>(record));
      break;
    case kMsgRtmMessageInstantReceive:
      OnRtmMessageInstantReceive(signalType, TakeRecord<RtmMessageInstantReceive>(record));
      break;
    case kMsgRtmMessageChannelReceive:
      onMessageChannelReceive(signalType, TakeRecord<RtmMessageChannelReceive>(record));
      break;
    default: FreeSignalRecord(int(message), record); break;
  }
}

void CRtmHandlerMgr::OnSignalError(int, std::shared_ptr<SignalError>) { GLog::InfoLog(""); }

// Logging in is only half the way: the signal counts as connected once the channel join arrives.
void CRtmHandlerMgr::OnRtmLoginSuccess(int signalType, std::shared_ptr<RtmLoginSuccess>) {
  GLog::InfoLog("");
  if (auto handler = GetHandler(signalType)) handler->JoinChannel();
}

void CRtmHandlerMgr::OnRtmLoginFailed(int signalType, std::shared_ptr<RtmLoginFailed> record) {
  GLog::InfoLog("");
  if (!record) return;
  _SetState(signalType, kSignalLost);
  m_failureReports[signalType] = SignalState{record->signalType, record->scode, record->ecode};
  _EvaluateFailure(signalType);
}

// Uses a state of its own instead of kSignalLost, which _Login accepts for a new attempt even if
// the signal has never joined.
void CRtmHandlerMgr::OnSignalLogout(int signalType, std::shared_ptr<SignalLogout> record) {
  GLog::InfoLog("");
  if (!record) return;
  _SetState(signalType, kSignalLoggedOutByServer);
  m_failureReports[signalType] = SignalState{record->signalType, record->scode, record->ecode};
  _EvaluateLogout(signalType);
}

// Marks the signal as connected, refills its budget and replaces its heartbeat thread.
void CRtmHandlerMgr::onSignalChannelJoined(int signalType, std::shared_ptr<RtmChannelJoined>) {
  GLog::InfoLogFmt("CRtmHandlerMgr::onSignalChannelJoined(signal=[%d])", signalType);
  m_joined = true;
  m_joinCounts[signalType]++;
  m_reloginBudgets[signalType] = 10;
  // Read before the state changes, or this signal would count itself and the sink would never hear
  // of the join. With two signals only the first to connect is announced.
  const bool otherConnected = _AnyConnected();
  _SetState(signalType, kSignalConnected);
  if (!otherConnected) {
    if (auto sink = _Sink()) sink->OnSignalChannelJoined();
  }
  const SignalLoginParams params = _FindLoginParams(signalType);
  // An interval of 0 means this signal sends no heartbeat.
  if (params.heartbeatIntervalMs == 0) return;
  // The old thread must be joined first: it waits on the event closed below, and assigning over a
  // joinable std::thread terminates the process.
  _StopHeartbeat(signalType);
  auto& event = m_stopEvents[signalType];
  if (event) CloseHandle(event);
  // Auto-reset and initially unset: a SetEvent made before the thread waits is kept, so the stop
  // is not missed.
  event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::shared_ptr<IRtmHandler> handler = GetHandler(signalType);
  HANDLE stop = event;
  // Everything is captured by value, so the thread never reads the manager's maps; its shared
  // pointer keeps the adapter alive while it runs.
  m_heartbeatThreads[signalType] = std::thread([signalType, params, handler, stop] {
    const std::string prefix = "Signal type(" + std::to_string(signalType) + "): ";
    GLog::InfoLog((prefix + "start heartbeat msg sending.").c_str());
    while (handler && handler->GetState() == kSignalConnected) {
      SControlCenter* center = SControlCenter::GetInstance();
      if (center && center->GetMessageHandler()) {
        handler->SendChannelMessage(center->GetMessageHandler()->BuildHeartBeat(), false);
      }
      // The first heartbeat goes out at once and the wait comes after it. A timeout means the next
      // round; a signalled event or a failed wait ends the loop.
      if (WaitForSingleObject(stop, DWORD(params.heartbeatIntervalMs)) != WAIT_TIMEOUT) {
        GLog::InfoLog((prefix + "terminate heartbeat msg sending.").c_str());
        break;
      }
    }
    GLog::InfoLog((prefix + "end heartbeat msg sending.").c_str());
  });
}

void CRtmHandlerMgr::onSignalChannelJoinFailed(int signalType, std::shared_ptr<RtmChannelJoinFailed> record) {
  if (!record) return;
  GLog::InfoLogFmt("CRtmHandlerMgr::onSignalChannelJoinFailed(signal=[%d];channelId=[%s];scode=[%d];ecode=[%d])",
                   signalType, record->channelId.c_str(), record->scode, record->ecode);
  _SetState(signalType, kSignalLost);
  m_failureReports[signalType] = SignalState{record->signalType, record->scode, record->ecode};
  _EvaluateFailure(signalType);
}

// Only records the loss and tells the sink, with no relogin from here. The sink also learns
// whether the connection is being retried.
void CRtmHandlerMgr::OnSignalConnectionLost(int signalType, std::shared_ptr<RtmConnectionLost> record) {
  if (!record) return;
  GLog::InfoLogFmt("CRtmHandlerMgr::OnSignalConnectionLost(signal=[%d];isRetrying=[%d];scode=[%d];ecode=[%d])",
                   signalType, record->isRetrying ? 1 : 0, record->scode, record->ecode);
  _SetState(signalType, kSignalLost);
  m_failureReports[signalType] = SignalState{record->signalType, record->scode, record->ecode};
  if (auto sink = _Sink()) sink->OnSignalConnectionLost(record->scode, record->isRetrying);
}

void CRtmHandlerMgr::OnSignalConnectionConnected(int signalType, std::shared_ptr<RtmConnectionConnected>) {
  GLog::InfoLogFmt("CRtmHandlerMgr::OnSignalConnectionConnected(signal=[%d])", signalType);
  // Before the first join a bare connection is ignored, as no channel is there to use yet.
  if (!m_joined) return;
  _SetState(signalType, kSignalConnected);
  if (auto sink = _Sink()) sink->OnSignalConnectionConnected();
}

void CRtmHandlerMgr::OnSignalMessageSendError(int, std::shared_ptr<SignalMessageSendError>) { GLog::InfoLog(""); }

void CRtmHandlerMgr::OnSignalMessageSendSuccess(int, std::shared_ptr<SignalMessageSendSuccess>) { GLog::InfoLog(""); }

void CRtmHandlerMgr::OnRtmMessageInstantReceive(int, std::shared_ptr<RtmMessageInstantReceive> record) {
  GLog::InfoLog("");
  if (!record) return;
  // Passed on without signal type or sender, unlike channel messages.
  if (auto sink = _Sink()) sink->OnMessageChannelReceive(record->msg);
}

void CRtmHandlerMgr::onMessageChannelReceive(int signalType, std::shared_ptr<RtmMessageChannelReceive> record) {
  if (!record) return;
  GLog::InfoLogFmt("Rtm OnMessageChannelReceive() -> rtmType:%d; =%s; account=%s; rtmuid=%d; msg=%s", signalType,
                   record->channelId.c_str(), record->account.c_str(), record->rtmuid, record->msg.c_str());
  const SignalLoginParams params = _FindLoginParams(signalType);
  // Drops the echo of the own messages. Both ids must be set: with own uid 7, a sender of 7 is
  // dropped, while a sender of 0 is unknown and goes through.
  if (record->rtmuid != 0 && params.uid != 0 && record->rtmuid == params.uid) {
    GLog::InfoLogFmt("do not deal myself msg : CRtmHandlerMgr::onMessageChannelReceive(signal=[%d];m_currentUid=[%u])",
                     signalType, unsigned(m_currentUid));
    return;
  }
  if (auto sink = _Sink()) sink->OnMessageChannelReceiveFrom(signalType, record->account, record->msg);
}

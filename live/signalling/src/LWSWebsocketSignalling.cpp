/*
 * Keeps a websocket signalling connection alive for a lesson and turns its events into records
 * posted to a weakly held receiver. The factory starts the websocket service and hands out
 * adapters. Login opens a retry cycle made of a login thread, which waits and then connects, and a
 * time-limit thread. An error launches the next attempt of that cycle, an open ends it, and a
 * close begins a new one. m_cs guards this state, and a generation number raised by Logout turns
 * away work begun before it.
 */
#include "signalling/LWSWebsocketSignalling.h"

#include <algorithm>
#include <ctime>

#include "GLog.h"
#include "common/Convert.h"
#include "signalling/RtmRecords.h"
#include "signalling/SignallingSettings.h"
#include "win32/clock.h"

namespace {

// The adapter whose login or time-limit thread this is, if any.
thread_local const CLWSWebsocketSignalling* t_ownerAdapter = nullptr;

// Runs around every detached relaunch (tests hold one back).
std::mutex g_relaunchHookMutex;
std::function<void(bool)> g_relaunchHook;

void RelaunchHook(bool before) {
  // The hook is copied under the mutex and called outside it, so a hook that blocks does not hold
  // up SetRelaunchHookForTest.
  std::function<void(bool)> hook;
  {
    std::lock_guard<std::mutex> lock(g_relaunchHookMutex);
    hook = g_relaunchHook;
  }
  if (hook) hook(before);
}

// Bytes a path segment may hold as they are. The dot is not among them, so
// no lesson id reads as "." or "..".
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '~';
}

// One path segment, every other byte percent-encoded: a lesson id can add
// no segment, query or fragment to the address.
std::string PathSegment(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Plain char may be signed, and a negative value would index outside the hex table. As an
    // example, '/' is 0x2F, so its halves 2 and 15 give "%2F".
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

// ---- factory ----

CLWSWebsocketRtmHanderFactory::CLWSWebsocketRtmHanderFactory() : m_name("LWS RTM") {
  GLog::InfoLog("CLWSWebsocketRtmHanderFactory::CLWSWebsocketRtmHanderFactor");
  LwsServiceStart("", "", KRV::CSignallingSettings::Instance().WsCaBundle());
}

CLWSWebsocketRtmHanderFactory::~CLWSWebsocketRtmHanderFactory() {
  GLog::InfoLog("CLWSWebsocketRtmHanderFactory::~CLWSWebsocketRtmHanderFactor");
  // The adapter closes its client on the context, so it goes first.
  m_handler.reset();
  LwsServiceStop();
}

int CLWSWebsocketRtmHanderFactory::GetType() { return GetWebsocketSignalType(); }

std::string CLWSWebsocketRtmHanderFactory::GetName() { return m_name; }

int CLWSWebsocketRtmHanderFactory::Create(int /*uid*/, SignalLoginParams params, std::shared_ptr<IRtmHandler>* out) {
  // An empty course id is refused with 3 before anything changes: out and m_handler keep their old
  // values. On success the adapter only holds its login data; nothing connects until Login.
  if (params.courseId.empty()) return 3;
  auto handler = CLWSWebsocketSignalling::Make();
  m_handler = handler;
  if (out) *out = handler;
  handler->SetLoginData(params.url, params.role, params.userId, WideStringToUtf8(params.courseId));
  return 0;
}

// ---- adapter ----

std::shared_ptr<CLWSWebsocketSignalling> CLWSWebsocketSignalling::Make() {
  // The adapter has to be owned by a shared_ptr, because the relaunch code gets its own reference
  // through weak_from_this.
  std::shared_ptr<CLWSWebsocketSignalling> self(new CLWSWebsocketSignalling());
  // The client's callbacks reach the adapter only while it lives.
  std::weak_ptr<CLWSWebsocketSignalling> weak = self;
  self->m_client->SetCallbacks(
      [weak] {
        if (auto s = weak.lock()) s->_OnWsOpen();
      },
      [weak] {
        if (auto s = weak.lock()) s->_OnWsClose();
      },
      [weak](LWSWebsocketClient::ErrorType kind) {
        if (auto s = weak.lock()) s->_OnWsError(kind);
      },
      [weak](std::string text) {
        if (auto s = weak.lock()) s->_OnWsMessage(std::move(text));
      });
  return self;
}

CLWSWebsocketSignalling::CLWSWebsocketSignalling() : m_client(std::make_shared<LWSWebsocketClient>()) {
  // Both events are manual-reset and start unsignalled. Once set, they stay set until ResetEvent,
  // so a stop signalled before the thread reaches its wait is not lost.
  m_retryTimerStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_loginStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  InitializeCriticalSection(&m_cs);
  GLog::InfoLog("CLWSWebsocketSignalling::CLWSWebsocketSignalling()");
}

CLWSWebsocketSignalling::~CLWSWebsocketSignalling() {
  GLog::InfoLog("CLWSWebsocketSignalling::~CLWSWebsocketSignalling()");
  // Logout joins both threads, which use the events and m_cs, so it must come before these are
  // released. Detached threads hold a shared_ptr, so none of them can still be using the adapter
  // here.
  Logout();
  m_client->SetCallbacks(nullptr, nullptr, nullptr, nullptr);
  CloseHandle(m_retryTimerStop);
  CloseHandle(m_loginStop);
  DeleteCriticalSection(&m_cs);
}

bool CLWSWebsocketSignalling::Init() { return m_client != nullptr; }

bool CLWSWebsocketSignalling::Login() {
  GLog::InfoLog("CLWSWebsocketSignalling::Login");
  StartLoginOrRetry(false, 0);
  // True only means the request was taken. The outcome arrives later as a joined or login-failed
  // record.
  return true;
}

void CLWSWebsocketSignalling::Relogin() {
  GLog::InfoLog("CLWSWebsocketSignalling::Relogin");
  Login();
}

bool CLWSWebsocketSignalling::Logout() {
  GLog::InfoLog("CLWSWebsocketSignalling::Logout");
  // Final: whatever of the cycle is still on its way (a detached relaunch or
  // report, a late callback) belongs to an older generation and ends.
  EnterCriticalSection(&m_cs);
  // Raised under the lock that guards a cycle's start: a racing start either finishes first and is
  // stopped below, or sees the new number and gives up.
  m_generation.fetch_add(1);
  m_shortOpens = 0;
  m_nextFirstWaitMs = 0;
  LeaveCriticalSection(&m_cs);
  _StopRetry();
  // _StopRetry leaves an open client alone, so the connection is closed here explicitly.
  m_client->Close();
  return true;
}

bool CLWSWebsocketSignalling::JoinChannel() { return Login(); }

bool CLWSWebsocketSignalling::LeaveChannel() { return Logout(); }

bool CLWSWebsocketSignalling::SendChannelMessage(const std::string& text, bool /*option*/) {
  // Nothing is queued: text sent while the client is not open is refused, and the caller has to
  // send it again.
  if (m_client->GetState() != LWSWebsocketClient::kOpen) return false;
  return m_client->Send(text);
}

void CLWSWebsocketSignalling::SetLoginInfo(const std::string&, const std::string&) {}

void CLWSWebsocketSignalling::SetChannelId(const std::string&) {}

void CLWSWebsocketSignalling::SetMsgCallBack(std::weak_ptr<IRtmMsgCallBack> callback) {
  std::lock_guard<std::mutex> lock(m_callbackMutex);
  m_callback = std::move(callback);
}

void CLWSWebsocketSignalling::SetLoginData(const std::string& url, int role, int userId,
                                           const std::string& courseIdUtf8) {
  // The login thread reads these fields without a lock, so set them before Login, not while a
  // cycle runs.
  m_url = url;
  m_role = role;
  m_userId = userId;
  m_courseId = courseIdUtf8;
}

void CLWSWebsocketSignalling::_Post(int message, void* record) {
  std::shared_ptr<IRtmMsgCallBack> target;
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    target = m_callback.lock();
  }
  // Without a receiver the record is freed here, and the message id goes along because a void
  // pointer does not tell its type. Otherwise the record passes to the receiver, called outside
  // the mutex.
  if (!target) {
    FreeSignalRecord(message, record);
    return;
  }
  target->Post(message, record, GetWebsocketSignalType());
}

void CLWSWebsocketSignalling::_ReportLoginFailed(int scode, int ecode) {
  auto* record = new RtmLoginFailed();
  record->signalType = GetWebsocketSignalType();
  record->scode = scode;
  record->ecode = ecode;
  _Post(kMsgRtmLoginFailed, record);
}

void CLWSWebsocketSignalling::_OnWsOpen() {
  // Example: a cycle started under generation 4 opens just after Logout raised it to 5; the
  // numbers differ, so no join is reported.
  if (m_cycleGeneration.load() != m_generation.load()) return;  // logged out meanwhile
  GLog::InfoLog("CLWSWebsocketSignalling: ws open ok.");
  m_openedAtMs.store(win32::ClockNowMs());
  // Ends the cycle but keeps the open connection. The retry count returns to 0, so a later drop
  // gets its full number of attempts.
  _StopRetry();
  auto* record = new RtmChannelJoined();
  record->signalType = GetWebsocketSignalType();
  _Post(kMsgRtmChannelJoined, record);
}

void CLWSWebsocketSignalling::_OnWsMessage(std::string text) {
  auto* record = new RtmMessageChannelReceive();
  record->msg = std::move(text);
  _Post(kMsgRtmMessageChannelReceive, record);
}

void CLWSWebsocketSignalling::_OnWsClose() {
  GLog::InfoLog("CLWSWebsocketSignalling: ws close.");
  // A server that accepts and soon closes is not dialled again at once:
  // after an open shorter than kShortOpenMs the new cycle waits first, the
  // wait growing on repeats.
  EnterCriticalSection(&m_cs);
  const std::uint64_t lasted = win32::ClockNowMs() - m_openedAtMs.load();
  if (lasted < std::uint64_t(kShortOpenMs)) {
    m_shortOpens++;
    // The first short open in a row waits kShortOpenMs, the second twice that, the third four
    // times. The shift stops at 8, from the ninth on, and kMaxFirstWaitMs caps the result.
    m_nextFirstWaitMs = std::min(kShortOpenMs << std::min(m_shortOpens - 1, 8), kMaxFirstWaitMs);
    GLog::InfoLogFmt("CLWSWebsocketSignalling: open lasted %d ms, next cycle waits %d ms", int(lasted),
                     m_nextFirstWaitMs);
  } else {
    m_shortOpens = 0;
    m_nextFirstWaitMs = 0;
  }
  LeaveCriticalSection(&m_cs);
  // Uses the cycle's generation, not the current one, so a close that arrives after Logout does
  // not log in again.
  _StartLoginOrRetry(true, 0, m_cycleGeneration.load());
}

void CLWSWebsocketSignalling::_OnWsError(LWSWebsocketClient::ErrorType kind) {
  GLog::InfoLogFmt("CLWSWebsocketSignalling: ws error:%d.", int(kind));
  _StartLoginOrRetry(true, int(kind), m_cycleGeneration.load());
}

void CLWSWebsocketSignalling::SetRelaunchHookForTest(std::function<void(bool)> hook) {
  std::lock_guard<std::mutex> lock(g_relaunchHookMutex);
  g_relaunchHook = std::move(hook);
}

bool CLWSWebsocketSignalling::_OnOwnThread() const { return t_ownerAdapter == this; }

void CLWSWebsocketSignalling::StartLoginOrRetry(bool retry, int code) {
  // A call from outside takes the current generation, so it can start a cycle even after an
  // earlier Logout.
  _StartLoginOrRetry(retry, code, m_generation.load());
}

void CLWSWebsocketSignalling::_StartLoginOrRetry(bool retry, int code, std::uint64_t generation) {
  const int state = m_client->GetState();
  if (state == LWSWebsocketClient::kOpen || state == LWSWebsocketClient::kConnecting) return;
  // The login and time-limit threads cannot join themselves; and taking the
  // lock here could wait for a holder that is joining this very thread.
  if (_OnOwnThread()) {
    GLog::InfoLog(" CLWSWebsocketSignalling::StartLoginOrRetry: not thread safe");
    // The strong reference keeps the adapter alive until the detached thread is done. If the
    // adapter is already being destroyed, the lock fails and nothing is relaunched.
    if (auto self = weak_from_this().lock()) {
      std::thread([self, retry, code, generation] {
        RelaunchHook(true);
        self->_StartLoginOrRetry(retry, code, generation);
        RelaunchHook(false);
      }).detach();
    }
    return;
  }
  EnterCriticalSection(&m_cs);
  // Checked under the lock, since a relaunch may have waited here while Logout ran.
  if (generation != m_generation.load()) {
    GLog::InfoLog("CLWSWebsocketSignalling::StartLoginOrRetry: logged out, not started");
    LeaveCriticalSection(&m_cs);
    return;
  }
  GLog::InfoLogFmt("CLWSWebsocketSignalling:StartLoginOrRetry started: %d", m_started.load() ? 1 : 0);
  if (!m_started.load()) {
    GLog::InfoLog("CLWSWebsocketSignalling:StartLoginOrRetry: init");
    _StopRetry();
    m_cycleGeneration.store(generation);
    m_cycleFirstWaitMs = m_nextFirstWaitMs;
    // The wait is used up by this one cycle; only another short open sets it again.
    m_nextFirstWaitMs = 0;
    ResetEvent(m_retryTimerStop);
    // The time limit counts from the cycle's first attempt.
    const int limitMs = m_retryTimeoutMs + m_cycleFirstWaitMs;
    m_retryTimerThread = std::thread([this, limitMs, generation] { _RetryTimerThread(limitMs, generation); });
    m_started.store(true);
  }
  int waitMs = m_retryWaitMs;
  // The count rises with each launched attempt. With a maximum of 3, three attempts run and the
  // fourth call reports failure with -1.
  if (m_retryCnt.load() >= m_maxRetryCnt) {
    GLog::InfoLog("CLWSWebsocketSignalling::StartLoginOrRetry: retryCnt exceed");
    // Stopping before reporting leaves a clean state, so a receiver that calls Login from its
    // handler starts a new cycle.
    _StopRetry();
    _ReportLoginFailed(1, -1);
    LeaveCriticalSection(&m_cs);
    return;
  }
  if (m_retryCnt.load() == 0) waitMs = m_cycleFirstWaitMs;
  GLog::InfoLogFmt("CLWSWebsocketSignalling::StartLoginOrRetry: retryCnt:%d", m_retryCnt.load());
  // A pending attempt is woken and replaced, not run alongside. The join is also required because
  // assigning to a joinable std::thread terminates the process.
  if (m_loginThread.joinable()) {
    SetEvent(m_loginStop);
    m_loginThread.join();
  }
  m_retryCnt.fetch_add(1);
  // Must come before the new thread starts: with the event still set, its wait would end at once
  // and it would not connect.
  ResetEvent(m_loginStop);
  m_loginThread = std::thread([this, waitMs] { _LoginThread(waitMs); });
  LeaveCriticalSection(&m_cs);
}

void CLWSWebsocketSignalling::_LoginThread(int waitMs) {
  t_ownerAdapter = this;
  GLog::InfoLogFmt("CLWSWebsocketSignalling::StartLoginOrRetry: loginThread, sleep:%d, nCurRetryCnt:%d", waitMs,
                   m_retryCnt.load());
  // Only a wait that runs its full time leads to a connect; a set stop event ends the thread
  // quietly. A wait of 0 times out immediately.
  if (WaitForSingleObject(m_loginStop, DWORD(waitMs)) == WAIT_TIMEOUT && m_started.load()) _BuildUriAndConnect();
  GLog::InfoLog("CLWSWebsocketSignalling::StartLoginOrRetry: loginThread, sleep end");
}

void CLWSWebsocketSignalling::_RetryTimerThread(int limitMs, std::uint64_t generation) {
  t_ownerAdapter = this;
  GLog::InfoLog("CLWSWebsocketSignalling::StartLoginOrRetry: startRetryTimerThread");
  if (WaitForSingleObject(m_retryTimerStop, DWORD(limitMs)) == WAIT_TIMEOUT &&
      m_client->GetState() != LWSWebsocketClient::kOpen) {
    GLog::InfoLog("CLWSWebsocketSignalling::StartLoginOrRetry: retryTime exceed");
    if (auto self = weak_from_this().lock()) {
      // _StopRetry joins the time-limit thread, so it has to run on another one. The generation is
      // checked again under the lock in case Logout came first.
      std::thread([self, generation] {
        EnterCriticalSection(&self->m_cs);
        if (generation == self->m_generation.load()) {
          self->_StopRetry();
          self->_ReportLoginFailed(1, -2);
        }
        LeaveCriticalSection(&self->m_cs);
      }).detach();
    }
  }
  GLog::InfoLog("CLWSWebsocketSignalling::StartLoginOrRetry: endRetryTimerThread");
}

void CLWSWebsocketSignalling::_StopRetry() {
  // Callers may already hold m_cs, since a critical section can be re-entered by its owner. Do not
  // call this from the login or time-limit thread, which it joins.
  EnterCriticalSection(&m_cs);
  if (m_retryTimerThread.joinable()) {
    SetEvent(m_retryTimerStop);
    m_retryTimerThread.join();
  }
  ResetEvent(m_retryTimerStop);
  if (m_loginThread.joinable()) {
    SetEvent(m_loginStop);
    m_loginThread.join();
    ResetEvent(m_loginStop);
  }
  ResetEvent(m_loginStop);
  m_retryCnt.store(0);
  // An open connection is kept because _OnWsOpen comes through here on success; an unfinished one
  // is dropped.
  if (m_client && m_client->GetState() != LWSWebsocketClient::kOpen) m_client->Close();
  m_started.store(false);
  LeaveCriticalSection(&m_cs);
}

std::string CLWSWebsocketSignalling::BuildUri(const std::string& base, int userId, int role,
                                              const std::string& lessonUtf8, std::int64_t t,
                                              std::uint64_t multiplier, std::uint64_t addend) {
  // Example: base "base", user 7, role 2, lesson "a/b" and time 100 give "base/7/2/a%2Fb/100/"
  // followed by the proof. An empty base gets no leading slash.
  std::string uri = base;
  if (!uri.empty() && uri.back() != '/') uri += '/';
  // A negative id is written as its unsigned 32-bit value, so -1 becomes 4294967295.
  uri += std::to_string(static_cast<std::uint32_t>(userId));
  uri += '/';
  uri += std::to_string(role);
  uri += '/';
  uri += PathSegment(lessonUtf8);
  uri += '/';
  uri += std::to_string(t);
  uri += '/';
  uri += KRV::MakeLoginProof(t, multiplier, addend);
  return uri;
}

void CLWSWebsocketSignalling::_BuildUriAndConnect() {
  const auto& settings = KRV::CSignallingSettings::Instance();
  // Read anew for each attempt, so a retry carries a fresh time. The same value goes into the path
  // and the proof, which keeps the two in step.
  const std::int64_t t = static_cast<std::int64_t>(std::time(nullptr));
  const std::string uri =
      BuildUri(m_url, m_userId, m_role, m_courseId, t, settings.ProofMultiplier(), settings.ProofAddend());
  m_client->SetUri(uri);
  // The last segment is the proof: it stays out of the log.
  GLog::InfoLogFmt("WS uri %s", uri.substr(0, uri.rfind('/')).c_str());
  m_client->Connect();
}

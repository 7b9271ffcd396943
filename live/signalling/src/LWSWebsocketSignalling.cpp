#include "signalling/LWSWebsocketSignalling.h"

#include <ctime>

#include "GLog.h"
#include "common/Convert.h"
#include "signalling/RtmRecords.h"
#include "signalling/SignallingSettings.h"

namespace {

// The adapter whose login or time-limit thread this is, if any.
thread_local const CLWSWebsocketSignalling* t_ownerAdapter = nullptr;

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
  if (params.courseId.empty()) return 3;
  auto handler = CLWSWebsocketSignalling::Make();
  m_handler = handler;
  if (out) *out = handler;
  handler->SetLoginData(params.url, params.role, params.userId, WideStringToUtf8(params.courseId));
  return 0;
}

// ---- adapter ----

std::shared_ptr<CLWSWebsocketSignalling> CLWSWebsocketSignalling::Make() {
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
  m_retryTimerStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_loginStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  InitializeCriticalSection(&m_cs);
  GLog::InfoLog("CLWSWebsocketSignalling::CLWSWebsocketSignalling()");
}

CLWSWebsocketSignalling::~CLWSWebsocketSignalling() {
  GLog::InfoLog("CLWSWebsocketSignalling::~CLWSWebsocketSignalling()");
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
  return true;
}

void CLWSWebsocketSignalling::Relogin() {
  GLog::InfoLog("CLWSWebsocketSignalling::Relogin");
  Login();
}

bool CLWSWebsocketSignalling::Logout() {
  GLog::InfoLog("CLWSWebsocketSignalling::Logout");
  _StopRetry();
  m_client->Close();
  return true;
}

bool CLWSWebsocketSignalling::JoinChannel() { return Login(); }

bool CLWSWebsocketSignalling::LeaveChannel() { return Logout(); }

bool CLWSWebsocketSignalling::SendChannelMessage(const std::string& text, bool /*option*/) {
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
  GLog::InfoLog("CLWSWebsocketSignalling: ws open ok.");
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
  StartLoginOrRetry(true, 0);
}

void CLWSWebsocketSignalling::_OnWsError(LWSWebsocketClient::ErrorType kind) {
  GLog::InfoLogFmt("CLWSWebsocketSignalling: ws error:%d.", int(kind));
  StartLoginOrRetry(true, int(kind));
}

bool CLWSWebsocketSignalling::_OnOwnThread() const { return t_ownerAdapter == this; }

void CLWSWebsocketSignalling::StartLoginOrRetry(bool retry, int code) {
  const int state = m_client->GetState();
  if (state == LWSWebsocketClient::kOpen || state == LWSWebsocketClient::kConnecting) return;
  // The login and time-limit threads cannot join themselves; and taking the
  // lock here could wait for a holder that is joining this very thread.
  if (_OnOwnThread()) {
    GLog::InfoLog(" CLWSWebsocketSignalling::StartLoginOrRetry: not thread safe");
    if (auto self = weak_from_this().lock()) {
      std::thread([self, retry, code] { self->StartLoginOrRetry(retry, code); }).detach();
    }
    return;
  }
  EnterCriticalSection(&m_cs);
  GLog::InfoLogFmt("CLWSWebsocketSignalling:StartLoginOrRetry started: %d", m_started.load() ? 1 : 0);
  if (!m_started.load()) {
    GLog::InfoLog("CLWSWebsocketSignalling:StartLoginOrRetry: init");
    _StopRetry();
    ResetEvent(m_retryTimerStop);
    m_retryTimerThread = std::thread([this] { _RetryTimerThread(); });
    m_started.store(true);
  }
  int waitMs = m_retryWaitMs;
  if (m_retryCnt.load() >= m_maxRetryCnt) {
    GLog::InfoLog("CLWSWebsocketSignalling::StartLoginOrRetry: retryCnt exceed");
    _StopRetry();
    _ReportLoginFailed(1, -1);
    LeaveCriticalSection(&m_cs);
    return;
  }
  if (m_retryCnt.load() == 0) waitMs = 0;
  GLog::InfoLogFmt("CLWSWebsocketSignalling::StartLoginOrRetry: retryCnt:%d", m_retryCnt.load());
  if (m_loginThread.joinable()) {
    SetEvent(m_loginStop);
    m_loginThread.join();
  }
  m_retryCnt.fetch_add(1);
  ResetEvent(m_loginStop);
  m_loginThread = std::thread([this, waitMs] { _LoginThread(waitMs); });
  LeaveCriticalSection(&m_cs);
}

void CLWSWebsocketSignalling::_LoginThread(int waitMs) {
  t_ownerAdapter = this;
  GLog::InfoLogFmt("CLWSWebsocketSignalling::StartLoginOrRetry: loginThread, sleep:%d, nCurRetryCnt:%d", waitMs,
                   m_retryCnt.load());
  if (WaitForSingleObject(m_loginStop, DWORD(waitMs)) == WAIT_TIMEOUT && m_started.load()) _BuildUriAndConnect();
  GLog::InfoLog("CLWSWebsocketSignalling::StartLoginOrRetry: loginThread, sleep end");
}

void CLWSWebsocketSignalling::_RetryTimerThread() {
  t_ownerAdapter = this;
  GLog::InfoLog("CLWSWebsocketSignalling::StartLoginOrRetry: startRetryTimerThread");
  if (WaitForSingleObject(m_retryTimerStop, DWORD(m_retryTimeoutMs)) == WAIT_TIMEOUT &&
      m_client->GetState() != LWSWebsocketClient::kOpen) {
    GLog::InfoLog("CLWSWebsocketSignalling::StartLoginOrRetry: retryTime exceed");
    if (auto self = weak_from_this().lock()) {
      std::thread([self] {
        self->_StopRetry();
        self->_ReportLoginFailed(1, -2);
      }).detach();
    }
  }
  GLog::InfoLog("CLWSWebsocketSignalling::StartLoginOrRetry: endRetryTimerThread");
}

void CLWSWebsocketSignalling::_StopRetry() {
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
  if (m_client && m_client->GetState() != LWSWebsocketClient::kOpen) m_client->Close();
  m_started.store(false);
  LeaveCriticalSection(&m_cs);
}

std::string CLWSWebsocketSignalling::BuildUri(const std::string& base, int userId, int role,
                                              const std::string& lessonUtf8, std::int64_t t,
                                              std::uint64_t multiplier, std::uint64_t addend) {
  std::string uri = base;
  if (!uri.empty() && uri.back() != '/') uri += '/';
  uri += std::to_string(static_cast<std::uint32_t>(userId));
  uri += '/';
  uri += std::to_string(role);
  uri += '/';
  uri += lessonUtf8;
  uri += '/';
  uri += std::to_string(t);
  uri += '/';
  uri += KRV::MakeLoginProof(t, multiplier, addend);
  return uri;
}

void CLWSWebsocketSignalling::_BuildUriAndConnect() {
  const auto& settings = KRV::CSignallingSettings::Instance();
  const std::int64_t t = static_cast<std::int64_t>(std::time(nullptr));
  const std::string uri =
      BuildUri(m_url, m_userId, m_role, m_courseId, t, settings.ProofMultiplier(), settings.ProofAddend());
  m_client->SetUri(uri);
  // The last segment is the proof: it stays out of the log.
  GLog::InfoLogFmt("WS uri %s", uri.substr(0, uri.rfind('/')).c_str());
  m_client->Connect();
}

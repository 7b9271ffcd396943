/*
 * Runs the messaging SDK behind the signalling interface and turns its callbacks into the
 * manager's event records. A callback fills a heap record, which the sink hands to the translator;
 * the translator maps it to a signalling record and posts that to the target, or frees it. Each
 * hand-over passes ownership along, and both the sink and the translator hold the next stage
 * weakly. Init must succeed before login, join or send can work, and sending also needs a channel
 * made by JoinChannel.
 */
#include "signalling/AgoraSignalling.h"

#include <cinttypes>
#include <cstdio>

#include "common/Convert.h"
#include "rtc/Utf8SlashPath.h"
#include "signalling/RtmRecords.h"

namespace {

using namespace SingleDesc;

// The SDK's log file beside the executable, in UTF-8 with forward slashes.
std::string RtmLogFilePath() {
  char buffer[1024];
  // A path that cannot be converted into the 1024 bytes gives an empty string rather than a
  // cut-off path.
  if (!ToUtf8SlashPath(GetExeFolderA() + "AgoraRtm.log", buffer, sizeof buffer)) return std::string();
  return buffer;
}

}  // namespace

// ---- translator ----

void AgoraRtmMsgCallBack::SetTarget(std::weak_ptr<IRtmMsgCallBack> target) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_target = std::move(target);
}

// Takes ownership of the record on every path. The target is pinned by a strong pointer under the
// lock, and the lock is released before forwarding, so the target's Post never runs while m_mutex
// is held.
void AgoraRtmMsgCallBack::Post(int message, void* record, int signalType) {
  std::shared_ptr<IRtmMsgCallBack> target;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    target = m_target.lock();
  }
  // Forwards one signalling record, or frees it when there is no target.
  auto forward = [&target, signalType](int windowMessage, void* out) {
    if (target) target->Post(windowMessage, out, signalType);
    else FreeSignalRecord(windowMessage, out);
  };
  // The ids here are SDK-side ones, and their numbers overlap the window messages with other
  // meanings: 1028 comes in as a login success and leaves as 1026, while window message 1028 is a
  // logout. An incoming record must therefore be taken or freed by its SDK type only.
  switch (message) {
    case kConnectionStateChanged: {
      auto in = TakeRecord<AGTagConnectionStateChanged>(record);
      if (in->state == agora::rtm::CONNECTION_STATE_RECONNECTING || in->state == agora::rtm::CONNECTION_STATE_ABORTED) {
        auto* out = new RtmConnectionLost();
        out->signalType = GetAgoraRtmSignalType();
        // A login from elsewhere gives scode 6 and every other reason gives 1, with the raw reason
        // kept in ecode. Reconnecting with another reason, for instance, goes out as scode 1 and
        // isRetrying true; aborted by a remote login goes out as scode 6 and isRetrying false.
        out->scode = in->reason == agora::rtm::CONNECTION_CHANGE_REASON_REMOTE_LOGIN ? 6 : 1;
        out->isRetrying = in->state == agora::rtm::CONNECTION_STATE_RECONNECTING;
        out->ecode = in->reason;
        forward(kMsgRtmConnectionLost, out);
      } else if (in->state == agora::rtm::CONNECTION_STATE_CONNECTED) {
        // Any remaining state produces no signalling record; the incoming one is still freed when
        // its shared pointer goes out of scope.
        auto* out = new RtmConnectionConnected();
        out->signalType = GetAgoraRtmSignalType();
        forward(kMsgRtmConnectionConnected, out);
      }
      break;
    }
    case kLoginSuccess: {
      auto in = TakeRecord<AGTagLoginSuccess>(record);
      auto* out = new RtmLoginSuccess();
      out->signalType = GetAgoraRtmSignalType();
      out->value1 = in->value1;
      out->value2 = in->value2;
      forward(kMsgRtmLoginSuccess, out);
      break;
    }
    case kLoginFailed: {
      auto in = TakeRecord<AGTagLoginFailed>(record);
      auto* out = new RtmLoginFailed();
      out->signalType = GetAgoraRtmSignalType();
      // The SDK's error number travels in ecode alone; scode stays 0, as it does for a failed
      // join.
      out->scode = 0;
      out->ecode = in->errorCode;
      forward(kMsgRtmLoginFailed, out);
      break;
    }
    case kChannelJoin: {
      auto in = TakeRecord<AGTagChannelJoin>(record);
      auto* out = new RtmChannelJoined();
      out->signalType = GetAgoraRtmSignalType();
      out->channelId = in->channelId;
      forward(kMsgRtmChannelJoined, out);
      break;
    }
    case kChannelJoinFailed: {
      auto in = TakeRecord<AGTagChannelJoinFailed>(record);
      auto* out = new RtmChannelJoinFailed();
      out->channelId = in->channelId;
      out->signalType = GetAgoraRtmSignalType();
      out->scode = 0;
      out->ecode = in->errorCode;
      forward(kMsgRtmChannelJoinFailed, out);
      break;
    }
    case kMessageChannelReceive: {
      auto in = TakeRecord<AGTagMessageChannelReceive>(record);
      auto* out = new RtmMessageChannelReceive();
      out->channelId = in->channelId;
      // The sender is identified by the account text; the numeric rtmuid is always 0 and must not
      // be used to tell senders apart.
      out->account = in->userId;
      out->rtmuid = 0;
      out->msg = in->text;
      forward(kMsgRtmMessageChannelReceive, out);
      break;
    }
    default:
      // Logged out, channel left, send results, peer messages: nothing.
      FreeRecord(message, record);
      break;
  }
}

// ---- SDK sink ----

CRTMCallBack::CRTMCallBack(std::weak_ptr<AgoraRtmMsgCallBack> translator) : m_translator(std::move(translator)) {}

void CRTMCallBack::SetChannelId(const std::string& channelId) {
  // The id is written by JoinChannel and read inside SDK callbacks, so both sides go through the
  // mutex and the reader gets a copy.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_channelId = channelId;
}

std::string CRTMCallBack::_ChannelId() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_channelId;
}

void CRTMCallBack::_Post(int id, void* record) {
  // The translator may already be gone when a callback arrives; the record is then freed here by
  // its SDK id.
  if (auto translator = m_translator.lock()) translator->Post(id, record, GetAgoraRtmSignalType());
  else FreeRecord(id, record);
}

void CRTMCallBack::onLoginSuccess() { _Post(kLoginSuccess, new AGTagLoginSuccess()); }

void CRTMCallBack::onLoginFailure(int errorCode) {
  auto* r = new AGTagLoginFailed();
  r->errorCode = errorCode;
  _Post(kLoginFailed, r);
}

void CRTMCallBack::onLogout(int errorCode) {
  auto* r = new AGTagLogout();
  r->errorCode = errorCode;
  _Post(kLogout, r);
}

void CRTMCallBack::onConnectionStateChanged(int state, int reason) {
  auto* r = new AGTagConnectionStateChanged();
  r->state = state;
  r->reason = reason;
  _Post(kConnectionStateChanged, r);
}

void CRTMCallBack::onMessageReceivedFromPeer(const char* peerId, const agora::rtm::IMessage* message) {
  auto* r = new AGTagMessagePeerReceive();
  r->peerId = peerId ? peerId : "";
  // A null message or null text becomes an empty string, since building a std::string from a null
  // pointer is undefined. The text is copied, so the record does not depend on the SDK's message
  // object.
  r->text = message && message->getText() ? message->getText() : "";
  _Post(kMessagePeerReceive, r);
}

void CRTMCallBack::onJoinSuccess() {
  auto* r = new AGTagChannelJoin();
  // The callback names no channel, so the record carries the id that JoinChannel stored in the
  // sink.
  r->channelId = _ChannelId();
  _Post(kChannelJoin, r);
}

void CRTMCallBack::onJoinFailure(int errorCode) {
  auto* r = new AGTagChannelJoinFailed();
  r->channelId = _ChannelId();
  r->errorCode = errorCode;
  _Post(kChannelJoinFailed, r);
}

void CRTMCallBack::onLeave(int errorCode) {
  auto* r = new AGTagChannelLeave();
  r->channelId = _ChannelId();
  r->errorCode = errorCode;
  _Post(kChannelLeave, r);
}

void CRTMCallBack::onMessageReceived(const char* userId, const agora::rtm::IMessage* message) {
  auto* r = new AGTagMessageChannelReceive();
  r->channelId = _ChannelId();
  r->userId = userId ? userId : "";
  r->uid = 0;
  r->text = message && message->getText() ? message->getText() : "";
  _Post(kMessageChannelReceive, r);
}

void CRTMCallBack::onSendMessageResult(long long messageId, int /*errorCode*/) {
  auto* r = new AGTagMessageSendResult();
  char text[32];
  // A 64-bit number needs at most 20 characters with its sign, so 32 bytes always hold it and the
  // terminator.
  std::snprintf(text, sizeof text, "%" PRId64, static_cast<std::int64_t>(messageId));
  r->messageId = text;
  _Post(kMessageSendResult, r);
}

// ---- adapter ----

CAgoraSignalling::CAgoraSignalling(const std::string& appIdUtf8) : m_appId(appIdUtf8) {}

CAgoraSignalling::~CAgoraSignalling() {
  // Releasing the service ends its event thread: no sink call follows.
  if (agora::rtm::IRtmService* service = m_service.exchange(nullptr)) service->release(false);
  // The sink goes only after the release above, because the service was given its raw pointer in
  // Init.
  m_channel.store(nullptr);
  m_translator.reset();
  m_sink.reset();
}

bool CAgoraSignalling::Init() {
  agora::rtm::IRtmService* service = createRtmService();
  if (!service) return false;
  if (!m_translator) m_translator = std::make_shared<AgoraRtmMsgCallBack>();
  m_translator->SetTarget(m_target);
  // The sink has to exist before initialize, which receives it as a raw pointer; m_sink keeps it
  // alive for as long as the service may call it.
  m_sink = std::make_shared<CRTMCallBack>(m_translator);
  if (service->initialize(m_appId.c_str(), m_sink.get()) != 0) {
    service->release(false);
    m_sink.reset();
    return false;
  }
  // The service is published only once it is initialised. Until then Login, Logout, JoinChannel
  // and SendChannelMessage find null and return false.
  m_service.store(service);
  service->setLogFile(RtmLogFilePath().c_str());
  return true;
}

bool CAgoraSignalling::Login() {
  agora::rtm::IRtmService* service = m_service.load();
  if (!service) return false;
  // True means only that the SDK accepted the request; the outcome arrives later through
  // onLoginSuccess or onLoginFailure.
  return service->login(m_token.c_str(), m_account.c_str()) == 0;
}

void CAgoraSignalling::Relogin() { Login(); }

bool CAgoraSignalling::Logout() {
  agora::rtm::IRtmService* service = m_service.load();
  if (!service) return false;
  service->logout();
  return true;
}

bool CAgoraSignalling::JoinChannel() {
  agora::rtm::IRtmService* service = m_service.load();
  if (!service || !m_sink) return false;
  // The sink must know the id before the join starts, or an early join callback would report an
  // old or empty channel.
  m_sink->SetChannelId(m_channelId);
  agora::rtm::IChannel* channel = service->createChannel(m_channelId.c_str(), m_sink.get());
  if (!channel) return false;
  // Stored before join, so a sender reacting to the join result already finds the channel. The
  // return value does not say that the join succeeded.
  m_channel.store(channel);
  channel->join();
  return true;
}

bool CAgoraSignalling::LeaveChannel() {
  agora::rtm::IChannel* channel = m_channel.load();
  if (!m_service.load() || !channel) return false;
  channel->leave();
  return true;
}

bool CAgoraSignalling::SendChannelMessage(const std::string& text, bool option) {
  // Each pointer is loaded once and then used from the local copy, because sends come from other
  // threads than the one that joins.
  agora::rtm::IRtmService* service = m_service.load();
  agora::rtm::IChannel* channel = m_channel.load();
  if (!service || !channel) return false;
  agora::rtm::IMessage* message = service->createMessage();
  if (!message) return false;
  message->setText(text.c_str());
  agora::rtm::SendMessageOptions options;
  options.enableOfflineMessaging = option;
  options.enableHistoricalMessaging = false;
  channel->sendMessage(message, options);
  // The message made above is given back after the send call. True means handed to the SDK, not
  // delivered: the later send result is dropped by the translator.
  message->release();
  return true;
}

void CAgoraSignalling::SetLoginInfo(const std::string& account, const std::string& token) {
  m_account = account;
  m_token = token;
}

void CAgoraSignalling::SetChannelId(const std::string& channelId) { m_channelId = channelId; }

void CAgoraSignalling::SetMsgCallBack(std::weak_ptr<IRtmMsgCallBack> callback) {
  m_target = callback;
  // The callback may be set before Init, so the translator is created on demand; Init then keeps
  // this one instead of replacing it.
  if (!m_translator) m_translator = std::make_shared<AgoraRtmMsgCallBack>();
  m_translator->SetTarget(std::move(callback));
}

// ---- factory ----

CAgoraRtmHandlerFactory::CAgoraRtmHandlerFactory() : m_name("Agora RTM") {}

int CAgoraRtmHandlerFactory::GetType() { return GetAgoraRtmSignalType(); }

std::string CAgoraRtmHandlerFactory::GetName() { return m_name; }

int CAgoraRtmHandlerFactory::Create(int uid, SignalLoginParams params, std::shared_ptr<IRtmHandler>* out) {
  // Returns 2 for an empty app id, before anything is created and with out left untouched; 0 means
  // success.
  if (params.appId.empty()) return 2;
  auto handler = std::make_shared<CAgoraSignalling>(WideStringToUtf8(params.appId));
  m_handler = handler;
  if (out) *out = handler;
  if (!handler) return 3;
  // The account is the uid as unsigned decimal text, so a negative int wraps: 42 becomes "42" and
  // -1 becomes "4294967295".
  handler->SetLoginInfo(std::to_string(static_cast<std::uint32_t>(uid)), params.signToken);
  handler->SetChannelId(params.roomId);
  return 0;
}

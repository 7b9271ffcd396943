// The signalling adapter of signal type 0, over the messaging SDK: the
// adapter, the SDK's event sink, the translator from the SDK-side records to
// the signalling records, and the factory. Texts pass through as UTF-8 both
// ways: the command protocol builds and reads UTF-8.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "rtmsdk/RtmService.h"
#include "signalling/IRtmHandler.h"

// Translates SDK-side records into signalling records for its target. Post
// runs on SDK threads; m_mutex guards the target, which the UI thread sets.
class AgoraRtmMsgCallBack : public IRtmMsgCallBack {
 public:
  void Post(int message, void* record, int signalType) override;
  void SetTarget(std::weak_ptr<IRtmMsgCallBack> target);

 private:
  std::mutex m_mutex;
  std::weak_ptr<IRtmMsgCallBack> m_target;
};

// The SDK calls it on its own threads. m_mutex guards the channel id, which
// the UI thread writes before each channel is made.
class CRTMCallBack : public agora::rtm::IRtmServiceEventHandler, public agora::rtm::IChannelEventHandler {
 public:
  explicit CRTMCallBack(std::weak_ptr<AgoraRtmMsgCallBack> translator);
  void SetChannelId(const std::string& channelId);

  void onLoginSuccess() override;
  void onLoginFailure(int errorCode) override;
  void onLogout(int errorCode) override;
  void onConnectionStateChanged(int state, int reason) override;
  void onMessageReceivedFromPeer(const char* peerId, const agora::rtm::IMessage* message) override;
  void onJoinSuccess() override;
  void onJoinFailure(int errorCode) override;
  void onLeave(int errorCode) override;
  void onMessageReceived(const char* userId, const agora::rtm::IMessage* message) override;
  void onSendMessageResult(long long messageId, int errorCode) override;

 private:
  void _Post(int id, void* record);
  std::string _ChannelId();

  std::mutex m_mutex;
  std::string m_channelId;
  std::weak_ptr<AgoraRtmMsgCallBack> m_translator;
};

// UI thread, except SendChannelMessage (also the command sender thread),
// which reads only the atomic service and channel pointers. Replaced channel
// objects stay with the service until it is released.
class CAgoraSignalling : public IRtmHandler {
 public:
  explicit CAgoraSignalling(const std::string& appIdUtf8);
  ~CAgoraSignalling() override;

  bool Init() override;
  bool Login() override;
  void Relogin() override;
  bool Logout() override;
  bool JoinChannel() override;
  bool LeaveChannel() override;
  bool SendChannelMessage(const std::string& text, bool option) override;
  void SetLoginInfo(const std::string& account, const std::string& token) override;
  void SetChannelId(const std::string& channelId) override;
  void SetMsgCallBack(std::weak_ptr<IRtmMsgCallBack> callback) override;

  const std::string& GetAccount() const { return m_account; }
  const std::string& GetChannelId() const { return m_channelId; }

 private:
  std::string m_account;
  std::string m_token;
  std::string m_channelId;
  std::string m_appId;
  std::atomic<agora::rtm::IRtmService*> m_service{nullptr};
  std::atomic<agora::rtm::IChannel*> m_channel{nullptr};
  std::shared_ptr<CRTMCallBack> m_sink;
  std::weak_ptr<IRtmMsgCallBack> m_target;
  std::shared_ptr<AgoraRtmMsgCallBack> m_translator;
};

class CAgoraRtmHandlerFactory : public IRtmHandlerFactory {
 public:
  CAgoraRtmHandlerFactory();
  int GetType() override;
  int Create(int uid, SignalLoginParams params, std::shared_ptr<IRtmHandler>* out) override;
  std::string GetName() override;

 private:
  std::string m_name;
  std::shared_ptr<CAgoraSignalling> m_handler;
};

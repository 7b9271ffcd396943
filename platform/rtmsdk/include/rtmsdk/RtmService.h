// The messaging SDK stand-in: a service that logs an account in, channels it
// joins, and text messages. Every event reaches the sinks on the service's
// own event thread, never the caller's. Services meet on the media hub's
// messaging side (mediahub/RtmHub.h): the hub socket named by KORVEL_MEDIA_HUB
// or by media_hub in [service] of korvel_service.ini beside the executable,
// else one in-process hub. Unlike the real SDK there is no log file.
#pragma once

#include <cstdint>

namespace agora::rtm {

enum CONNECTION_STATE {
  CONNECTION_STATE_DISCONNECTED = 1,
  CONNECTION_STATE_CONNECTING = 2,
  CONNECTION_STATE_CONNECTED = 3,
  CONNECTION_STATE_RECONNECTING = 4,
  CONNECTION_STATE_ABORTED = 5,
};

enum CONNECTION_CHANGE_REASON {
  CONNECTION_CHANGE_REASON_LOGIN = 1,
  CONNECTION_CHANGE_REASON_LOGIN_SUCCESS = 2,
  CONNECTION_CHANGE_REASON_LOGIN_FAILURE = 3,
  CONNECTION_CHANGE_REASON_LOGIN_TIMEOUT = 4,
  CONNECTION_CHANGE_REASON_INTERRUPTED = 5,
  CONNECTION_CHANGE_REASON_LOGOUT = 6,
  CONNECTION_CHANGE_REASON_BANNED_BY_SERVER = 7,
  CONNECTION_CHANGE_REASON_REMOTE_LOGIN = 8,
};

// Results of the calls and codes of the failure events.
enum RTM_ERROR {
  RTM_OK = 0,
  RTM_ERR_FAILED = 1,
  RTM_ERR_INVALID_ARGUMENT = 2,
  RTM_ERR_NOT_INITIALIZED = 101,
  RTM_ERR_NOT_LOGGED_IN = 102,
  RTM_ERR_INVALID_TOKEN = 103,
};

class IMessage {
 public:
  virtual ~IMessage() = default;
  virtual void setText(const char* text) = 0;  // UTF-8
  virtual const char* getText() const = 0;
  virtual void release() = 0;
};

struct SendMessageOptions {
  bool enableOfflineMessaging = false;
  bool enableHistoricalMessaging = false;
};

class IChannelEventHandler {
 public:
  virtual ~IChannelEventHandler() = default;
  virtual void onJoinSuccess() {}
  virtual void onJoinFailure(int errorCode) { (void)errorCode; }
  virtual void onLeave(int errorCode) { (void)errorCode; }
  virtual void onMessageReceived(const char* userId, const IMessage* message) {
    (void)userId;
    (void)message;
  }
  virtual void onSendMessageResult(long long messageId, int errorCode) {
    (void)messageId;
    (void)errorCode;
  }
};

class IChannel {
 public:
  virtual ~IChannel() = default;
  virtual int join() = 0;
  virtual int leave() = 0;
  // Any thread.
  virtual int sendMessage(const IMessage* message, const SendMessageOptions& options) = 0;
  virtual const char* getId() const = 0;
  virtual void release() = 0;
};

class IRtmServiceEventHandler {
 public:
  virtual ~IRtmServiceEventHandler() = default;
  virtual void onLoginSuccess() {}
  virtual void onLoginFailure(int errorCode) { (void)errorCode; }
  virtual void onLogout(int errorCode) { (void)errorCode; }
  virtual void onConnectionStateChanged(int state, int reason) {
    (void)state;
    (void)reason;
  }
  virtual void onMessageReceivedFromPeer(const char* peerId, const IMessage* message) {
    (void)peerId;
    (void)message;
  }
};

class IRtmService {
 public:
  virtual ~IRtmService() = default;
  virtual int initialize(const char* appId, IRtmServiceEventHandler* handler) = 0;
  virtual int setLogFile(const char* path) = 0;
  virtual int login(const char* token, const char* userId) = 0;
  virtual int logout() = 0;
  // Channel objects live until the service is released.
  virtual IChannel* createChannel(const char* channelId, IChannelEventHandler* handler) = 0;
  virtual IMessage* createMessage() = 0;
  // Ends the event thread: no sink is called once it returns.
  virtual void release(bool sync = false) = 0;
};

}  // namespace agora::rtm

// Null when a test scripted the creation to fail.
agora::rtm::IRtmService* createRtmService();

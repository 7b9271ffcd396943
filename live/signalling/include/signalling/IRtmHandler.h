// The shared vocabulary of classroom signalling: signal types and states, the
// login record of one channel, the failure report, and the four interfaces
// (adapter, adapter factory, record target, classroom sink).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

// Signal types: the key of a factory, of every per-signal map and the lParam
// of every callback window message.
inline constexpr int GetAgoraRtmSignalType() { return 0; }
inline constexpr int GetWebsocketSignalType() { return 1; }

// Signal states, kept by the adapter interface and written by the manager.
enum SignalStateValue : int {
  kSignalCreated = 0,
  kSignalInitialised = 1,
  kSignalLoggingIn = 2,
  kSignalLost = 3,
  kSignalConnected = 4,
  kSignalLoggedOut = 5,
  kSignalLoggedOutByServer = 6,
  kSignalGivenUp = 7,
};

// One signalling channel as the classroom describes it; copied by value.
struct SignalLoginParams {
  std::int32_t signalType = 0;
  std::wstring appId;
  std::string roomId;
  std::int32_t uid = 0;
  std::string signToken;
  std::int32_t userId = 0;
  std::wstring courseId;
  std::int32_t heartbeatIntervalMs = 0;
  std::string url;
  std::int32_t role = 0;
};

// The last failure report of one signal.
struct SignalState {
  std::int32_t signalType = 0;
  std::int32_t scode = 0;
  std::int32_t ecode = 0;
};

using SignalStateMap = std::map<int, SignalState>;

// A target for event records: Post takes the record over in every case.
class IRtmMsgCallBack {
 public:
  virtual ~IRtmMsgCallBack() = default;
  virtual void Post(int message, void* record, int signalType) = 0;
};

// One signalling channel over one transport. The state is one atomic value:
// the manager writes it on the UI thread, heartbeat and sender threads read it.
class IRtmHandler {
 public:
  virtual ~IRtmHandler() = default;
  virtual bool Init() = 0;
  virtual bool Login() = 0;
  virtual void Relogin() = 0;
  virtual bool Logout() = 0;
  virtual bool JoinChannel() = 0;
  virtual bool LeaveChannel() = 0;
  virtual bool SendChannelMessage(const std::string& text, bool option) = 0;
  virtual void SetLoginInfo(const std::string& account, const std::string& token) = 0;
  virtual void SetChannelId(const std::string& channelId) = 0;
  virtual void SetMsgCallBack(std::weak_ptr<IRtmMsgCallBack> callback) = 0;
  void SetState(int state) { m_state.store(state, std::memory_order_relaxed); }
  int GetState() const { return m_state.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> m_state{kSignalCreated};
};

// Creates adapters of one signal type. Create answers 0 with the adapter in
// *out, 2 (the RTM factory got no App ID) or 3 (no adapter made, or the
// websocket factory got no lesson id).
class IRtmHandlerFactory {
 public:
  virtual ~IRtmHandlerFactory() = default;
  virtual int GetType() = 0;
  virtual int Create(int uid, SignalLoginParams params, std::shared_ptr<IRtmHandler>* out) = 0;
  virtual std::string GetName() = 0;
};

// The classroom's sink of signalling events; every call on the UI thread.
class IRtmEventHandler {
 public:
  virtual ~IRtmEventHandler() = default;
  virtual void OnSignalChannelJoined() = 0;
  virtual void OnSignalChannelJoinFailed(int code, SignalStateMap states) = 0;
  virtual void OnSignalConnectionLost(int scode, bool isRetrying) = 0;
  virtual void OnSignalConnectionConnected() = 0;
  virtual void OnSignalRelogin() = 0;
  virtual void OnMessageChannelReceive(std::string text) = 0;
  // The same with the sender's account as the transport reports it (empty
  // when it reports none); by default only the text goes on.
  virtual void OnMessageChannelReceiveFrom(int signalType, std::string account, std::string text) {
    (void)signalType;
    (void)account;
    OnMessageChannelReceive(std::move(text));
  }
  virtual void OnSignalFailed(int code) = 0;
};

// The classroom's one entry to real-time media: makes the engine adapter for
// the lesson's channel, joins and leaves, keeps the adapter's state and a
// failure record per connection, and reports every RTC event to the
// classroom's sink. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <memory>

#include "rtc/IRtcHandler.h"

class CRtcHandlerMgr {
 public:
  CRtcHandlerMgr();
  virtual ~CRtcHandlerMgr();
  CRtcHandlerMgr(const CRtcHandlerMgr&) = delete;
  CRtcHandlerMgr& operator=(const CRtcHandlerMgr&) = delete;

  // Makes the process's callback window once; whether it exists.
  virtual bool Init();
  virtual bool Uninit();
  virtual bool JoinChannel();
  virtual bool LeaveChannel();

  std::int32_t CreateForChannel(const RtcEngineParams& engine, const RtcJoinParams& join);
  std::int32_t Create(const RtcEngineParams& engine);
  void SetEventHandler(std::weak_ptr<IRtcEventHandler> handler) { m_eventHandler = std::move(handler); }
  void SetCreated(bool created) { m_created = created; }
  bool IsCreated() const { return m_created; }
  std::shared_ptr<IRtcHandler> GetRtcHandler() const { return m_handler; }

  // One per window message; each takes the record over (null: the short log).
  void OnRtcError(std::int32_t connId, RtcError* record);
  void OnRtcChannelJoined(std::int32_t connId, RtcChannelJoined* record);
  void OnRtcChannelReJoined(std::int32_t connId, RtcChannelReJoined* record);
  void OnRtcChannelJoinFailed(std::int32_t connId, RtcChannelJoinFailed* record);
  void OnRtcConnectionLost(std::int32_t connId, RtcConnectionLost* record);
  void OnRtcConnectionConnected(std::int32_t connId, RtcConnectionConnected* record);
  void OnRtcUserJoined(std::int32_t connId, RtcUserJoined* record);
  void OnRtcUserOffline(std::int32_t connId, RtcUserOffline* record);
  void OnRtcUserAudioVolume(std::int32_t connId, RtcUserAudioVolume* record);
  void OnRtcUserNetworkQuality(std::int32_t connId, RtcUserNetworkQuality* record);
  void OnRtcUserMuteAudio(std::int32_t connId, RtcUserMuteAudio* record);
  void OnRtcUserMuteVideo(std::int32_t connId, RtcUserMuteVideo* record);
  void OnRtcFirstLocalVideoFrame(std::int32_t connId, RtcFirstLocalVideoFrame* record);
  void OnRtcFirstRemoteVideoFrame(std::int32_t connId, RtcFirstRemoteVideoFrame* record);
  void OnRtcVideoDeviceStateChanged(std::int32_t connId, RtcVideoDeviceStateChanged* record);
  void OnRtcLocalVideoStateChanged(std::int32_t connId, RtcLocalVideoStateChanged* record);

  // Hands a record that arrived as window message msg to its handler; a
  // message that is not an RTC event frees the record.
  void Dispatch(UINT msg, std::int32_t connId, RtcRecordBase* record);
  static bool IsRtcMessage(UINT msg);

 protected:
  std::int32_t _GetOverallState() const;
  std::int32_t _Create(const RtcEngineParams& engine,
                       const std::function<std::int32_t(IRtcHandlerFactory&, std::shared_ptr<IRtcHandler>&)>& make);
  void _OnJoined(std::int32_t connId, const std::string* channelId, bool rejoin);
  std::shared_ptr<IRtcEventHandler> Sink() const { return m_eventHandler.lock(); }

  std::map<std::int32_t, std::shared_ptr<IRtcHandlerFactory>> m_factories;
  bool m_window = false;
  bool m_created = false;
  bool m_handlerMade = false;
  bool m_joined = false;
  RtcEngineParams m_engineParams;
  std::shared_ptr<IRtcHandler> m_handler;
  std::map<std::int32_t, RtcConnectionInfo> m_connections;
  std::weak_ptr<IRtcEventHandler> m_eventHandler;
};

// The classroom's sink of RTC events: turns each event into changes of the
// classroom model, calls of the classroom logic and UI commands. No state; it
// finds the logic, the model and the UI through the control centre. Called on
// the UI thread (the RTC manager delivers there, and the logic's engine
// creation runs there).
#pragma once

#include "rtc/IRtcHandler.h"

class ClassRoomRtcEventHandler : public IRtcEventHandler {
 public:
  void OnRtcCreateFailed(std::int32_t code) override;
  void OnRtcChannelJoined() override;
  void OnRtcChannelReJoined() override;
  void OnRtcChannelJoinFailed(std::int32_t code, std::map<std::int32_t, RtcConnectionInfo> infos) override;
  void OnRtcConnectionLost(std::int32_t reason, bool isRetrying) override;
  void OnRtcConnectionConnected() override;
  void OnRtcUserJoined(std::uint32_t uid) override;
  void OnRtcUserOffline(std::uint32_t uid) override;
  void OnRtcUserAudioVolume(std::int32_t totalVolume, std::list<RtcAudioVolumeInfo> speakers) override;
  void OnRtcUserNetworkQuality(std::list<RtcNetworkQualityInfo> items) override;
  void OnRtcUserMuteAudio(std::uint32_t uid, bool muted) override;
  void OnRtcUserMuteVideo(std::uint32_t uid, bool muted) override;
  void OnFirstLocalVideoFrame(std::int32_t width, std::int32_t height, std::int32_t elapsed) override;
  void OnFirstRemoteVideoFrame(std::uint32_t uid, std::int32_t width, std::int32_t height,
                               std::int32_t elapsed) override;
  void OnVideoDeviceStateChanged(RtcVideoDeviceStateChanged state) override;
  void OnLocalVideoStateChanged(std::int32_t state, std::int32_t error) override;
};

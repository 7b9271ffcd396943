// The RTC event records and their window-message numbers. A record is made
// zeroed on a kit thread, filled and handed to IRtcMsgCallBack::Post; from
// then on it belongs to the receiver, and one that cannot be delivered is
// freed by whoever holds it then. Every record derives from RtcRecordBase so
// it can be freed without knowing its type. Texts are narrow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32/types.h"

struct RtcRecordBase {
  virtual ~RtcRecordBase() = default;
};

enum RtcMessage : UINT {
  kRtcMsgError = 1025,  // WM_USER + 1
  kRtcMsgChannelJoined = 1026,
  kRtcMsgChannelReJoined = 1027,
  kRtcMsgChannelJoinFailed = 1028,
  kRtcMsgConnectionLost = 1031,
  kRtcMsgConnectionConnected = 1032,
  kRtcMsgUserJoined = 1036,
  kRtcMsgUserOffline = 1037,
  kRtcMsgUserAudioVolume = 1038,
  kRtcMsgUserNetworkQuality = 1039,
  kRtcMsgUserMuteAudio = 1040,
  kRtcMsgUserMuteVideo = 1041,
  kRtcMsgFirstLocalVideoFrame = 1042,
  kRtcMsgFirstRemoteVideoFrame = 1043,
  kRtcMsgVideoDeviceStateChanged = 1044,
  kRtcMsgLocalVideoStateChanged = 1045,
};

struct RtcAudioVolumeInfo {
  std::uint32_t uid = 0;  // 0: the local user
  std::uint32_t volume = 0;
  std::int32_t level = 0;  // volume / 42
};

struct RtcNetworkQualityInfo {
  std::uint32_t uid = 0;
  std::int32_t txQuality = 0;
  std::int32_t rxQuality = 0;
  std::int32_t level = 0;  // 0..6, more is better
};

struct RtcError : RtcRecordBase {
  std::string name;
  std::int32_t ecode = 0;
  std::string desc;
};
struct RtcChannelJoined : RtcRecordBase {
  std::string channelId;
};
struct RtcChannelReJoined : RtcRecordBase {
  std::string channelId;
};
struct RtcChannelJoinFailed : RtcRecordBase {
  std::string channelId;
  std::int32_t rtcType = 0;
  std::int32_t scode = 0;
  std::int32_t ecode = 0;
};
struct RtcConnectionLost : RtcRecordBase {
  std::int32_t rtcType = 0;
  std::int32_t scode = 0;
  bool isRetrying = false;
  std::int32_t ecode = 0;
};
struct RtcConnectionConnected : RtcRecordBase {
  std::int32_t rtcType = 0;
};
struct RtcUserJoined : RtcRecordBase {
  std::uint32_t uid = 0;
};
struct RtcUserOffline : RtcRecordBase {
  std::uint32_t uid = 0;
};
// Owns its entry list; no list when count is 0.
struct RtcUserAudioVolume : RtcRecordBase {
  std::unique_ptr<RtcAudioVolumeInfo[]> speakers;
  std::uint32_t count = 0;
  std::int32_t totalVolume = 0;
};
struct RtcUserNetworkQuality : RtcRecordBase {
  std::unique_ptr<RtcNetworkQualityInfo[]> items;
  std::uint32_t count = 0;
};
struct RtcUserMuteAudio : RtcRecordBase {
  std::uint32_t uid = 0;
  bool muted = false;
};
struct RtcUserMuteVideo : RtcRecordBase {
  std::uint32_t uid = 0;
  bool muted = false;
};
struct RtcFirstLocalVideoFrame : RtcRecordBase {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t elapsed = 0;
};
struct RtcFirstRemoteVideoFrame : RtcRecordBase {
  std::uint32_t uid = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t elapsed = 0;
};
// type: -1 other, 0 audio playout, 1 audio recording, 2 video render,
// 3 video capture, 4 application audio playout. state: 1 active, 2
// disabled, 3 not present, 4 unplugged, 0 other.
struct RtcVideoDeviceStateChanged : RtcRecordBase {
  std::string deviceId;
  std::int32_t type = 0;
  std::int32_t state = 0;
};
struct RtcLocalVideoStateChanged : RtcRecordBase {
  std::int32_t state = 0;
  std::int32_t error = 0;
};

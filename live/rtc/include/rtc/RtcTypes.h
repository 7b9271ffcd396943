// The vocabulary of the real-time media layer: engine types, adapter states
// and the records that select the engine and the channel and say where video
// is drawn.
#pragma once

#include <cstdint>
#include <string>

#include "win32/types.h"

// The only engine type: the Agora RTC engine.
inline std::int32_t GetAgoraRtcHandlerType() { return 2; }

// Adapter states, written only by the manager.
enum RtcHandlerState : std::int32_t {
  kRtcStateCreated = 0,
  kRtcStateInitialized = 1,
  kRtcStateFailed = 3,  // join failed or connection lost
  kRtcStateJoined = 4,
};

// Status codes of a failure record.
enum RtcStatusCode : std::int32_t {
  kRtcStatusConnectionFailure = 1,
  kRtcStatusInvalidToken = 2,  // invalid or expired
};

struct RtcEngineParams {
  std::int32_t rtcType = 0;
  std::wstring appId;     // a secret of the lesson: never logged
  std::string logSuffix;  // inserted into the kit's log-file name
};

struct RtcJoinParams {
  std::int32_t rtcType = 0;
  std::string channel;
  std::int32_t uid = 0;
  std::string token;  // a secret of the lesson: never logged
};

struct RtcConnectionInfo {
  std::int32_t rtcType = 0;
  std::int32_t scode = 0;
  std::int32_t ecode = 0;
};

struct RtcVideoCanvas {
  HWND view = nullptr;
  std::int32_t renderMode = 0;  // 1 hidden (fill, crop), 2 fit
  std::uint32_t uid = 0;        // 0: the local video
};

struct RtcRenderMode {
  std::int32_t renderMode = 0;
  std::uint32_t uid = 0;
};

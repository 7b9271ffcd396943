/*
 * Maps view kinds and push modes to Agora video stream settings. The pull side picks the high or
 * low stream of one remote user; the push side sets the main encoder size and the low stream's
 * size. Both go through m_engine and leave the engine alone when it is null. The capture area is
 * read while the push side's Apply runs, so a later resize has no effect here until Apply runs
 * again.
 */
#include "rtc/AgoraVideoSettings.h"

#include <cstdio>

#include "GLog.h"
#include "rtc/AgoraEngine.h"

void CAgoraRtcVideoPullSettings::Apply(std::int32_t viewKind, std::uint32_t uid) {
  struct Row {
    std::int32_t kind;
    int stream;  // 0 high, 1 low
    const char* text;
  };
  static const Row kRows[] = {
      {0, 1, "CAgoraRtcVideoPullSettings::_OnTeaCamereNormal() -> rtcuid=%d"},
      {1, 0, "CAgoraRtcVideoPullSettings::_OnTeaCameraEnlarge() -> rtcuid=%d"},
      {2, 1, "CAgoraRtcVideoPullSettings::_OnTeaSharescreen() -> rtcuid=%d"},
      {4, 1, "CAgoraRtcVideoPullSettings::_OnTeaHighmeter() -> rtcuid=%d"},
      {6, 1, "CAgoraRtcVideoPullSettings::_OnStuCameraNormal() -> rtcuid=%d"},
      {7, 0, "CAgoraRtcVideoPullSettings::_OnStuCameraEnlarge() -> rtcuid=%d"},
  };
  // A kind without a row, such as 3 or 5, is neither logged nor applied. A known kind is logged
  // even when m_engine is null.
  for (const Row& row : kRows) {
    if (row.kind != viewKind) continue;
    char line[128];
    std::snprintf(line, sizeof line, row.text, int(uid));
    GLog::InfoLog(line);
    if (m_engine) m_engine->setRemoteVideoStreamType(uid, row.stream);
    return;
  }
}

// Scales the area so that its longer side becomes 320 and cuts the other side down to a multiple
// of 4. For 1366 x 768 the height comes to 179.9, then 179, then 176. A square area takes the last
// branch and gives 320 x 320.
void CAgoraRtcVideoPushSettings::LowStreamOfCapture(std::int32_t areaWidth, std::int32_t areaHeight,
                                                    std::int32_t& width, std::int32_t& height) {
  if (areaWidth <= 0 || areaHeight <= 0) {
    width = 320;
    height = 180;
  } else if (areaHeight < areaWidth) {
    width = 320;
    height = std::int32_t(320.0 / areaWidth * areaHeight) / 4 * 4;
  } else {
    height = 320;
    width = std::int32_t(320.0 / areaHeight * areaWidth) / 4 * 4;
  }
}

void CAgoraRtcVideoPushSettings::Apply(std::int32_t pushMode) {
  if (!m_engine) return;
  struct Mode {
    std::int32_t mainWidth, mainHeight;  // 0: unchanged
    std::int32_t lowWidth, lowHeight;
  };
  Mode mode;
  switch (pushMode) {
    case 0: mode = {352, 264, 320, 240}; break;
    case 1: mode = {960, 720, 240, 180}; break;
    case 2: {
      std::int32_t l, t, w, h;
      CAgoraEngine::GetInstance()->GetCaptureArea(l, t, w, h);
      // A main width of 0 skips the encoder call below, so this mode changes the low stream alone.
      mode = {0, 0, 0, 0};
      LowStreamOfCapture(w, h, mode.lowWidth, mode.lowHeight);
      break;
    }
    case 3: mode = {1200, 672, 320, 180}; break;
    case 4: mode = {480, 360, 208, 156}; break;
    default: return;
  }
  if (mode.mainWidth > 0) {
    agora::rtc::VideoEncoderConfiguration config;
    config.width = mode.mainWidth;
    config.height = mode.mainHeight;
    config.frameRate = 15;
    config.bitrate = 0;  // the standard bitrate
    m_engine->setVideoEncoderConfiguration(config);
  }
  char json[128];
  // Only the size differs between modes; frame rate and bit rate are the same for all of them.
  std::snprintf(json, sizeof json, "{\"width\":%d,\"height\":%d,\"frameRate\":15,\"bitRate\":140}", int(mode.lowWidth),
                int(mode.lowHeight));
  if (auto* parameters = CAgoraEngine::GetInstance()->Parameters()) {
    parameters->setObject("che.video.lowBitRateStreamParameter", json);
  }
}

// Which of a remote user's two streams a view receives, and the sizes the
// local camera publishes. Each holds only the kit engine the adapter's
// Initialize hands over. UI thread only.
#pragma once

#include "rtc/IRtcHandler.h"
#include "rtcsdk/RtcEngine.h"

class CAgoraRtcVideoPullSettings : public IRtcVideoPullSettings {
 public:
  void SetEngine(agora::rtc::IRtcEngine* engine) { m_engine = engine; }
  void Apply(std::int32_t viewKind, std::uint32_t uid) override;

 private:
  agora::rtc::IRtcEngine* m_engine = nullptr;
};

class CAgoraRtcVideoPushSettings : public IRtcVideoPushSettings {
 public:
  void SetEngine(agora::rtc::IRtcEngine* engine) { m_engine = engine; }
  void Apply(std::int32_t pushMode) override;

  // The low stream of push mode 2 from a capture area's size.
  static void LowStreamOfCapture(std::int32_t areaWidth, std::int32_t areaHeight, std::int32_t& width,
                                 std::int32_t& height);

 private:
  agora::rtc::IRtcEngine* m_engine = nullptr;
};

// A fresh process engine and an adapter for one lesson's channel.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtc/AgoraRtcHandler.h"
#include "rtcsdk/RtcSdkTesting.h"

namespace rtc_test {

inline agora::rtc::IRtcEngine* Kit() { return createRtcEngine(); }

// The kit calls of one name, with their arguments.
inline std::vector<std::string> CallsNamed(const std::string& name) {
  std::vector<std::string> out;
  for (const auto& c : rtcsdk_testing::Calls(Kit())) {
    if (c.name == name) out.push_back(c.args);
  }
  return out;
}

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtcsdk_testing::ResetDevices();
    rtcsdk_testing::ResetEngine(Kit());
    handler_ = std::make_unique<CAgoraRtcHandler>("placeholder-app");
    handler_->SetUidToken(1101, "placeholder-token");
    handler_->SetChannel("room-10088");
  }
  void TearDown() override {
    handler_.reset();
    rtcsdk_testing::ResetEngine(Kit());
    rtcsdk_testing::ResetDevices();
  }
  void Initialize() {
    ASSERT_TRUE(handler_->Initialize());
    rtcsdk_testing::ClearCalls(Kit());
  }

  std::unique_ptr<CAgoraRtcHandler> handler_;
};

}  // namespace rtc_test

/*
 * Calls the RTC handler one method at a time and checks what reaches the test kit, which records
 * each engine call as a name and a text of its arguments. Tests that need a running engine call
 * the fixture's Initialize() first, then compare the recorded calls, the values remembered by the
 * CAgoraEngine singleton and the captured log lines. Failures are injected with SetResult, which
 * makes a named kit call answer an error. The later tests do the same for screen capture, with
 * windows they create themselves.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "rtc/AgoraRtcHandler.h"
#include "support/AdapterFixture.h"
#include "win32/window.h"

namespace {

using rtc_test::AdapterTest;
using rtc_test::CallsNamed;
using rtc_test::Kit;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;

// Turns a number into a handle that is only compared and recorded, so View(11) shows up as
// "view=11" in a recorded call. No window stands behind it.
HWND View(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

TEST_F(AdapterTest, InitializeSetsTheEngineUpInOrderWithNothingSent) {
  rtcsdk_testing::ClearCalls(Kit());
  glog_testing::LogCapture log;
  ASSERT_TRUE(handler_->Initialize());
  std::vector<std::string> engineCalls;
  for (const auto& c : rtcsdk_testing::Calls(Kit())) {
    // Names with a dot and queryInterface are left out, so the strict order below covers the
    // remaining engine calls only.
    if (c.name.find('.') == std::string::npos && c.name != "queryInterface") {
      engineCalls.push_back(c.args.empty() ? c.name : c.name + " " + c.args);
    }
  }
  // The order matters as well as the content: ElementsAre fails on a swapped, extra or absent
  // call. Audio and video are enabled as a whole, but local capture is off and both local streams
  // are muted, so nothing is sent yet. The app ID is recorded by its length alone, 15 for
  // "placeholder-app".
  EXPECT_THAT(engineCalls, ElementsAre("initialize sink=1 appIdBytes=15", "setChannelProfile profile=1",
                                       "setClientRole role=1", "enableWebSdkInteroperability value=1", "enableVideo",
                                       "enableLocalVideo value=0", "enableAudio", "enableLocalAudio value=0",
                                       "muteLocalAudioStream value=1", "muteLocalVideoStream value=1"));
  EXPECT_TRUE(log.Contains("CAgoraRtcHandler::Initialize()"));
  EXPECT_EQ(handler_->GetClientRole(), 1);
}

TEST_F(AdapterTest, InitializeAnswersFalseWhenTheEngineRefusesTheAppId) {
  // The last argument limits the injected error to one call; later calls get the normal result
  // again.
  rtcsdk_testing::SetResult(Kit(), "initialize", -101, 1);
  glog_testing::LogCapture log;
  EXPECT_FALSE(handler_->Initialize());
  EXPECT_TRUE(log.Contains("CAgoraRtcHandler::Initialize() -> the engine refused to initialise"));
  EXPECT_THAT(log.Lines(), Each(Not(HasSubstr("placeholder-app"))));
}

TEST_F(AdapterTest, BeforeInitializeNothingReachesTheKit) {
  rtcsdk_testing::ClearCalls(Kit());
  RtcVideoCanvas canvas{View(1), 1, 3001};
  EXPECT_FALSE(handler_->JoinChannel());
  EXPECT_FALSE(handler_->LeaveChannel());
  EXPECT_FALSE(handler_->BindLocalVideoRender(canvas));
  EXPECT_FALSE(handler_->BindRemoteVideoRender(canvas));
  EXPECT_FALSE(handler_->CaptureScreen(true, false, nullptr, nullptr));
  EXPECT_FALSE(handler_->SetRemoteRenderMode({1, 3001}));
  // With no engine the answer follows the first argument: true gives true and false gives false,
  // and no kit call is made.
  EXPECT_TRUE(handler_->SetupAfterJoin(true, 0, 0));
  EXPECT_FALSE(handler_->SetupAfterJoin(false, 0, 0));
  // The role reads 2 until Initialize sets it to 1.
  EXPECT_EQ(handler_->GetClientRole(), 2);
  // Gives no result to check here, so the empty call list below is what proves it did nothing.
  handler_->SetBroadcasterRole();
  EXPECT_TRUE(rtcsdk_testing::Calls(Kit()).empty());
}

TEST_F(AdapterTest, JoinSendsChannelUidTokenAndInfoAndNeverLogsTheToken) {
  Initialize();
  glog_testing::LogCapture log;
  ASSERT_TRUE(handler_->JoinChannel());
  // The kit does receive the token, so its absence from the log further down is a real check and
  // not the result of an empty token.
  EXPECT_THAT(CallsNamed("joinChannel"),
              ElementsAre("token=placeholder-token channel=room-10088 "
                          "info={\"owner\":true,\"width\":640,\"height\":480,\"bitrate\":500} uid=1101"));
  EXPECT_TRUE(log.Contains("JoinChannel(): ChannelName=room-10088, uid=1101"));
  EXPECT_THAT(log.Lines(), Each(Not(HasSubstr("placeholder-token"))));
  EXPECT_EQ(CAgoraEngine::GetInstance()->GetJoinedChannel(), L"room-10088");
}

TEST_F(AdapterTest, SetupAfterJoinAsksLowStreamsDualStreamAndVolumeEveryHalfSecond) {
  Initialize();
  EXPECT_TRUE(handler_->SetupAfterJoin(true, 7, 0));
  // Compares the complete list of calls, which works because the fixture's Initialize() leaves
  // none of its own set-up calls in the record.
  EXPECT_THAT(rtcsdk_testing::CallNames(Kit()),
              ElementsAre("setRemoteDefaultVideoStreamType", "enableDualStreamMode", "enableAudioVolumeIndication"));
  EXPECT_THAT(CallsNamed("setRemoteDefaultVideoStreamType"), ElementsAre("type=1"));
  EXPECT_THAT(CallsNamed("enableAudioVolumeIndication"), ElementsAre("interval=500 smooth=3 vad=1"));
  // The second argument, 7, is kept as the mark until LeaveChannel puts it back to 0.
  EXPECT_EQ(CAgoraEngine::GetInstance()->GetMark(), 7);
  handler_->LeaveChannel();
  EXPECT_EQ(CAgoraEngine::GetInstance()->GetMark(), 0);

  rtcsdk_testing::SetResult(Kit(), "enableAudioVolumeIndication", -1, 1);
  // The first argument is true here too, but once the engine runs the kit's result decides, so the
  // injected -1 gives false.
  EXPECT_FALSE(handler_->SetupAfterJoin(true, 0, 0)) << "answers the volume call's result";
}

TEST_F(AdapterTest, SameViewAndModeBindsOnceThenLogsNotSetup) {
  Initialize();
  glog_testing::LogCapture log;
  EXPECT_TRUE(handler_->BindLocalVideoRender({View(10), 1, 0}));
  // The same view, mode and uid again: the answer is still true, but no second kit call follows,
  // as the counts below show.
  EXPECT_TRUE(handler_->BindLocalVideoRender({View(10), 1, 0}));
  EXPECT_TRUE(handler_->BindRemoteVideoRender({View(11), 2, 3001}));
  EXPECT_TRUE(handler_->BindRemoteVideoRender({View(11), 2, 3001}));
  EXPECT_EQ(CallsNamed("setupLocalVideo").size(), 1u);
  EXPECT_EQ(CallsNamed("setupRemoteVideo").size(), 1u);
  EXPECT_TRUE(log.Contains(
      "[agora] [rtc] [handler] setup local video: setup (uid=0) CAgoraRtcHandler::BindLocalVideoRender"));
  EXPECT_TRUE(log.Contains(
      "[agora] [rtc] [handler] setup local video: not setup (uid=0) CAgoraRtcHandler::BindLocalVideoRender"));
  // The expected text has two spaces after the uid here and one in the "not setup" line, so
  // tidying either string breaks the match.
  EXPECT_TRUE(log.Contains(
      "[agora] [rtc] [handler] setup remote video: setup (uid=3001)  CAgoraRtcHandler::BindRemoteVideoRender"));
  EXPECT_TRUE(log.Contains(
      "[agora] [rtc] [handler] setup remote video: not setup (uid=3001) CAgoraRtcHandler::BindRemoteVideoRender"));

  EXPECT_TRUE(handler_->BindRemoteVideoRender({View(11), 1, 3001}));  // a new mode binds again
  EXPECT_THAT(CallsNamed("setupRemoteVideo"), ElementsAre("view=11 mode=2 uid=3001", "view=11 mode=1 uid=3001"));
}

TEST_F(AdapterTest, AFailedBindKeepsTheOldBindingAndIsTriedAgain) {
  Initialize();
  ASSERT_TRUE(handler_->BindRemoteVideoRender({View(11), 1, 3001}));
  rtcsdk_testing::SetResult(Kit(), "setupRemoteVideo", -1, 1);
  EXPECT_FALSE(handler_->BindRemoteVideoRender({View(12), 1, 3001}));
  EXPECT_TRUE(handler_->BindRemoteVideoRender({View(12), 1, 3001}));
  // The three calls are view 11, the refused view 12 and the retry. Had the refused bind been
  // remembered, the retry would have been skipped as a repeat and the count would be 2.
  EXPECT_EQ(CallsNamed("setupRemoteVideo").size(), 3u);
  EXPECT_EQ(rtcsdk_testing::ViewShows(Kit(), View(12)), 3001u);
}

// A window shows one user: binding it to another uid must not leave the
// first uid's entry claiming it.
TEST_F(AdapterTest, AWindowGivenToAnotherUserIsBoundAgainWhenTheFirstComesBack) {
  Initialize();
  ASSERT_TRUE(handler_->BindRemoteVideoRender({View(20), 1, 3001}));
  ASSERT_TRUE(handler_->BindRemoteVideoRender({View(20), 1, 1102}));
  ASSERT_EQ(rtcsdk_testing::ViewShows(Kit(), View(20)), 1102u);
  ASSERT_TRUE(handler_->BindRemoteVideoRender({View(20), 1, 3001}));
  // The calls are for 3001, 1102 and 3001 again. With a stale entry for 3001 the last bind would
  // look like a repeat, leaving two calls and the window still showing 1102.
  EXPECT_EQ(CallsNamed("setupRemoteVideo").size(), 3u);
  EXPECT_EQ(rtcsdk_testing::ViewShows(Kit(), View(20)), 3001u) << "the window kept drawing the wrong user";
}

TEST_F(AdapterTest, OfflineAndLeaveForgetTheBindingsOfTheChannel) {
  Initialize();
  ASSERT_TRUE(handler_->BindRemoteVideoRender({View(30), 1, 3001}));
  handler_->ForgetRemoteBinding(3001);
  ASSERT_TRUE(handler_->BindRemoteVideoRender({View(30), 1, 3001}));
  handler_->LeaveChannel();
  ASSERT_TRUE(handler_->BindRemoteVideoRender({View(30), 1, 3001}));
  // All three binds use the same view, mode and uid, so each would be skipped if the one before
  // were still remembered. A count of 3 shows that both ForgetRemoteBinding and LeaveChannel drop
  // the entry.
  EXPECT_EQ(CallsNamed("setupRemoteVideo").size(), 3u);
}

TEST_F(AdapterTest, SwitchesGoToTheEngineAndAnswerTheKitsResult) {
  Initialize();
  EXPECT_TRUE(handler_->SetLocalVideoMirror(true));
  EXPECT_EQ(rtcsdk_testing::State(Kit(), "mirror"), "1");
  EXPECT_TRUE(handler_->SetLocalVideoMirror(false));
  // Mirroring off is sent as 2, not 0, so the kit gets an explicit value in both cases.
  EXPECT_EQ(rtcsdk_testing::State(Kit(), "mirror"), "2");
  EXPECT_TRUE(handler_->SetRemoteRenderMode({2, 3001}));
  EXPECT_TRUE(handler_->SetRemoteRenderMode({9, 3001}));
  // Mode 2 goes through unchanged, while the unknown mode 9 is sent as 0 and the call still
  // answers true.
  EXPECT_THAT(CallsNamed("setRemoteRenderMode"), ElementsAre("uid=3001 mode=2", "uid=3001 mode=0"));
  rtcsdk_testing::SetResult(Kit(), "enableLocalAudio", -1, 1);
  EXPECT_TRUE(handler_->EnableLocalAudio(true)) << "microphone capture always answers true";
  rtcsdk_testing::SetResult(Kit(), "muteLocalVideoStream", -1, 1);
  EXPECT_FALSE(handler_->MuteLocalVideo(false));
  // Initialize muted local video, and the refused unmute must leave that value at true, in step
  // with the engine.
  EXPECT_TRUE(CAgoraEngine::GetInstance()->IsLocalVideoMuted()) << "a refused switch changes no remembered value";
  EXPECT_TRUE(handler_->StartAudioMixing(L"/tmp/reward.mp3"));
  EXPECT_THAT(CallsNamed("startAudioMixing"), ElementsAre("path=/tmp/reward.mp3 loopback=1 replace=0 cycle=1"));
  // Each letter takes one byte, so 260 of them are the shortest path that is refused.
  EXPECT_FALSE(handler_->StartAudioMixing(std::wstring(260, L'a'))) << "a path over 259 bytes is refused";
  EXPECT_TRUE(handler_->EnableLoopbackRecording(true));
  EXPECT_THAT(CallsNamed("enableLoopbackRecording"), ElementsAre("value=1 device="));
}

TEST(AgoraRtcHandlerFactoryTest, EmptyAppIdMakesNothingAndAnAdapterGetsTheChannel) {
  CAgoraRtcHandlerFactory factory;
  EXPECT_EQ(factory.GetType(), 2);
  EXPECT_EQ(factory.GetName(), "Agora RTC");
  std::shared_ptr<IRtcHandler> out;
  // An empty app ID answers 2 and leaves out null; the same call with an app ID answers 0 and
  // fills it.
  EXPECT_EQ(factory.CreateForChannel(RtcEngineParams{2, L"", ""}, RtcJoinParams{2, "room", 1, "t"}, out), 2);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory.CreateForChannel(RtcEngineParams{2, L"placeholder-app", "_dev"}, RtcJoinParams{2, "room", 1, "t"},
                                     out),
            0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetState(), 0);
  EXPECT_TRUE(out->IsAvailable());
  EXPECT_TRUE(out->IsCompatible(0, 0, 0));
}

// ---- screen capture ----

class CaptureScreenTest : public AdapterTest {
 protected:
  static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }
  // Creates a window at 10,20, the position the log check expects, and keeps it for TearDown.
  // Registering the class again in a later call fails, which is ignored because the first
  // registration still serves.
  HWND MakeWindow(int width, int height) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &Proc;
    cls.lpszClassName = L"KorvelCaptureTestWindow";
    RegisterClassExW(&cls);
    HWND hwnd = CreateWindowExW(0, L"KorvelCaptureTestWindow", L"", 0, 10, 20, width, height, nullptr, nullptr,
                                nullptr, nullptr);
    windows_.push_back(hwnd);
    return hwnd;
  }
  // Stops the capture while its window still exists, then destroys the windows, and runs the base
  // TearDown last because handler_ belongs to the base. The stop does no harm when nothing is
  // being captured.
  void TearDown() override {
    handler_->CaptureScreen(false, false, nullptr, nullptr);
    for (HWND h : windows_) DestroyWindow(h);
    AdapterTest::TearDown();
  }
  // Gives the engine's remembered capture area as "left,top,width,height", so that one string
  // comparison covers all four values.
  static std::string Area() {
    std::int32_t l, t, w, h;
    CAgoraEngine::GetInstance()->GetCaptureArea(l, t, w, h);
    return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(w) + "," + std::to_string(h);
  }
  std::vector<HWND> windows_;
};

TEST_F(CaptureScreenTest, AScreenCaptureStartsOnceAndStopsWithVideoProfile23) {
  Initialize();
  glog_testing::LogCapture log;
  ASSERT_TRUE(handler_->CaptureScreen(true, false, nullptr, nullptr));
  // A full screen is asked for with an all-zero rectangle. The size appears only in the params,
  // and the remembered area takes that target size of 1152x648.
  EXPECT_THAT(CallsNamed("startScreenCaptureByScreenRect"),
              ElementsAre("screen=0,0,0,0 region=0,0,0,0 params=1152x648@15/0"));
  EXPECT_EQ(Area(), "0,0,1152,648");
  EXPECT_TRUE(log.Contains("CDeviceLogic::CaptureScreen, capture screen(l:0, t:0, w:0, h:0)"));
  EXPECT_TRUE(log.Contains("CDeviceLogic::CaptureScreen, target param(w:1152, h:648, bitrate:0)"));

  EXPECT_TRUE(handler_->CaptureScreen(true, false, nullptr, nullptr)) << "a start while running";
  EXPECT_EQ(CallsNamed("startScreenCaptureByScreenRect").size(), 1u);

  rtcsdk_testing::ClearCalls(Kit());
  EXPECT_TRUE(handler_->CaptureScreen(false, false, nullptr, nullptr));
  // Stopping also sets the video profile again after the capture has ended, so the order of the
  // two calls is part of the check.
  EXPECT_THAT(rtcsdk_testing::CallNames(Kit()), ElementsAre("stopScreenCapture", "setVideoProfile"));
  EXPECT_THAT(CallsNamed("setVideoProfile"), ElementsAre("profile=23 swap=0"));
  rtcsdk_testing::ClearCalls(Kit());
  EXPECT_TRUE(handler_->CaptureScreen(false, false, nullptr, nullptr)) << "a stop while idle";
  EXPECT_TRUE(rtcsdk_testing::Calls(Kit()).empty());
}

// One window size and the params text the kit should receive for it; name becomes part of the
// test's name.
struct WindowCase {
  const char* name;
  int width, height;
  const char* params;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// WindowCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
class WindowCaptureTest : public CaptureScreenTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowCaptureTest, TheTargetIsTheSmallerOfTheWindowAndTheDefault) {
  const WindowCase& c = GetParam();
  Initialize();
  HWND window = MakeWindow(c.width, c.height);
  glog_testing::LogCapture log;
  ASSERT_TRUE(handler_->CaptureScreen(true, true, nullptr, window));
  const std::string hwnd = std::to_string(reinterpret_cast<std::uintptr_t>(window));
  EXPECT_THAT(CallsNamed("startScreenCaptureByWindow"),
              ElementsAre("window=" + hwnd + " region=0,0,0,0 params=" + c.params));
  // The area keeps the window's own size even when the target is smaller: the 1920x1080 window is
  // sent as 1152x648, but the area stays 0,0,1920,1080.
  EXPECT_EQ(Area(), "0,0," + std::to_string(c.width) + "," + std::to_string(c.height));
  // The log prints the handle cut to an int, while the kit call records it at full pointer width,
  // so the two expected texts are built separately.
  const std::string logged = std::to_string(int(reinterpret_cast<std::intptr_t>(window)));
  EXPECT_TRUE(log.Contains("CDeviceLogic::CaptureScreen, capture window(hwnd:" + logged + ", l:10, t:20, w:" +
                           std::to_string(c.width) + ", h:" + std::to_string(c.height) + ")"));
}

// A window below the 1152x648 default keeps its size, a larger one is brought down to the default,
// and an equal one gives the same result either way.
const WindowCase kWindowCases[] = {
    {"Small", 800, 600, "800x600@15/0"},
    {"Large", 1920, 1080, "1152x648@15/0"},
    {"SameArea", 1152, 648, "1152x648@15/0"},
};
// The suffix comes from name, so each name must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowCaptureTest, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureScreenTest, AWindowCaptureWithAnAreaCapturesThatScreenRectangle) {
  Initialize();
  // RECT holds edges, not sizes: 900 - 100 gives the width 800 and 650 - 50 the height 600, as
  // sent below.
  RECT area{100, 50, 900, 650};
  // The window is 300x300, yet 800x600 is captured: a given area takes precedence over the window.
  ASSERT_TRUE(handler_->CaptureScreen(true, true, &area, MakeWindow(300, 300)));
  EXPECT_THAT(CallsNamed("startScreenCaptureByScreenRect"),
              ElementsAre("screen=100,50,800,600 region=0,0,0,0 params=800x600@15/0"));
  EXPECT_TRUE(CallsNamed("startScreenCaptureByWindow").empty());
}

}  // namespace

/*
 * Runs two engines against one in-process hub and reads their callbacks back as text lines. The
 * fixture sets up the hub's channel and tokens, and each test acts through an engine or through
 * the hub's side, then waits on a sink because callbacks come on other threads. A check that
 * something did not happen first waits for the engine to go idle. Timed behaviour moves the manual
 * clock, and only once the engines are waiting on it. The reconnect tests near the end replace the
 * in-process hub with a socket server over the same hub, found through an environment variable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "mediahub/Hub.h"
#include "mediahub/HubSocket.h"
#include "mediahub/RtcHub.h"
#include "rtcsdk/RtcSdkTesting.h"
#include "support/KitSink.h"
#include "win32/clock.h"

namespace {

using kit_test::KitSink;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The width and height agree with the 640x480 that the first remote frame is expected to report.
// The preview test, which never joins, expects 640x360 instead.
constexpr const char* kInfo = "{\"owner\":true,\"width\":640,\"height\":480,\"bitrate\":500}";

// Makes a window handle out of a plain number and nothing here dereferences it. The hub's side
// takes the same number as an integer, so View(77) for the engine is 77 for side_->ViewShows.
agora::rtc::view_t View(std::uintptr_t n) { return reinterpret_cast<agora::rtc::view_t>(n); }

// A lesson's channel on an in-process hub with a student (the process's
// engine) and a teacher (a second engine), both on the manual clock.
class HubTwoEnginesTest : public ::testing::Test {
 protected:
  // The manual clock and the configured hub are in place before either engine is initialized, so
  // no engine starts on the real clock or meets a channel without its tokens.
  void SetUp() override {
    win32::UseManualClock();
    side_ = mediahub::RtcSide::AttachTo(hub_);
    mediahub::RtcChannelConfig config;
    config.appId = "placeholder-app";
    config.channel = "room-10088";
    // Each uid has its own token. No engine joins as 1102, which serves as a second uid for a
    // window, and 4242 is left out so that the join rules have an unknown uid.
    config.tokens = {{1101, "student-token"}, {3001, "teacher-token"}, {1102, "other-token"}};
    side_->Configure(config);
    rtcsdk_testing::UseHub(&hub_);
    student_ = createRtcEngine();
    // This engine belongs to the process and outlives the fixture, so it is reset here and again
    // in TearDown, where the teacher's engine is released instead.
    rtcsdk_testing::ResetEngine(student_);
    teacher_ = rtcsdk_testing::CreateEngine();
    Initialize(student_, studentSink_);
    Initialize(teacher_, teacherSink_);
  }
  // Runs before the fixture's members are destroyed, so the engines are released or reset and the
  // hub pointer is cleared while hub_ and the sinks still exist.
  void TearDown() override {
    teacher_->release();
    rtcsdk_testing::ResetEngine(student_);
    rtcsdk_testing::UseHub(nullptr);
    win32::UseRealClock();
  }
  // Returns void because ASSERT_EQ needs that: on failure it leaves this helper, not the caller.
  static void Initialize(agora::rtc::IRtcEngine* engine, KitSink& sink) {
    agora::rtc::RtcEngineContext context;
    context.eventHandler = &sink;
    context.appId = "placeholder-app";
    ASSERT_EQ(engine->initialize(context), 0);
    engine->enableVideo();
  }
  // The student joins first and is confirmed before the teacher starts, so the student is there to
  // hear the teacher arrive. On return the student knows of 3001, but the teacher may not yet have
  // heard of 1101; a test that needs that waits for it.
  void JoinBoth() {
    ASSERT_EQ(student_->joinChannel("student-token", "room-10088", kInfo, 1101), 0);
    ASSERT_TRUE(studentSink_.WaitFor("joined room-10088 1101"));
    ASSERT_EQ(teacher_->joinChannel("teacher-token", "room-10088", kInfo, 3001), 0);
    ASSERT_TRUE(teacherSink_.WaitFor("joined room-10088 3001"));
    ASSERT_TRUE(studentSink_.WaitFor("userJoined 3001"));
  }

  mediahub::Hub hub_;
  // Obtained from AttachTo in SetUp and never deleted here.
  mediahub::RtcSide* side_ = nullptr;
  agora::rtc::IRtcEngine* student_ = nullptr;
  agora::rtc::IRtcEngine* teacher_ = nullptr;
  // The engines are given the addresses of these sinks, so both must stay alive as long as
  // callbacks can come.
  KitSink studentSink_;
  KitSink teacherSink_;
};

TEST_F(HubTwoEnginesTest, EachSeesTheOthersJoinAndMutesBothWays) {
  // Muting before the join makes the state part of what the teacher learns on meeting the student,
  // not a later change.
  student_->muteLocalAudioStream(true);  // the classroom joins with nothing sent
  student_->muteLocalVideoStream(true);
  JoinBoth();
  EXPECT_TRUE(studentSink_.WaitFor("connection 3 1"));
  EXPECT_TRUE(teacherSink_.WaitFor("userJoined 1101"));
  EXPECT_TRUE(teacherSink_.WaitFor("muteAudio 1101 1")) << "the student joined with its microphone muted";
  EXPECT_TRUE(teacherSink_.WaitFor("muteVideo 1101 1"));

  teacher_->muteLocalAudioStream(true);
  EXPECT_TRUE(studentSink_.WaitFor("muteAudio 3001 1"));
  // Switching the camera off reaches the other side as the same muteVideo line that a mute gives.
  teacher_->enableLocalVideo(false);
  EXPECT_TRUE(studentSink_.WaitFor("muteVideo 3001 1"));
  student_->muteLocalAudioStream(false);
  EXPECT_TRUE(teacherSink_.WaitFor("muteAudio 1101 0"));
  student_->muteLocalAudioStream(false);  // no change, no notice
  teacher_->leaveChannel();
  // Reason 0 is a member leaving by itself; a dropped member is reported with reason 1.
  EXPECT_TRUE(studentSink_.WaitFor("userOffline 3001 0"));
  // WaitFor is content with the first matching line, so a repeated notice would slip past it.
  // Going idle first lets such a line arrive before the exact count is taken.
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(teacher_));
  EXPECT_EQ(teacherSink_.Count("muteAudio 1101 0"), 1);
}

TEST_F(HubTwoEnginesTest, TheFirstRemoteFrameComesOnceTheTeachersVideoIsBound) {
  JoinBoth();
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(student_));
  EXPECT_EQ(studentSink_.Count("firstRemote"), 0) << "nothing is drawn before a window is bound";
  agora::rtc::VideoCanvas canvas;
  canvas.view = View(77);
  canvas.renderMode = 1;
  canvas.uid = 3001;
  // The teacher is already in the channel, so binding the window is the one step still needed for
  // the frame.
  ASSERT_EQ(student_->setupRemoteVideo(canvas), 0);
  EXPECT_TRUE(studentSink_.WaitFor("firstRemote 3001 640x480"));

  // The canvas table: the engine and the hub both say which uid a window shows.
  EXPECT_EQ(rtcsdk_testing::ViewShows(student_, View(77)), 3001u);
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(student_));
  // The hub is asked by the viewer's uid and the window number, after the engine has gone idle.
  EXPECT_EQ(side_->ViewShows(1101, 77), 3001u);
  // Binding the same window again replaces its uid. 1102 never joined, so the table holds what was
  // asked for, not who is present.
  canvas.uid = 1102;
  student_->setupRemoteVideo(canvas);
  EXPECT_EQ(side_->ViewShows(1101, 77), 1102u);
  // A window never bound gives an empty optional, which keeps it apart from uid 0, the engine's
  // answer for a window with the local video.
  EXPECT_FALSE(side_->ViewShows(1101, 78).has_value());
}

TEST_F(HubTwoEnginesTest, MutingTheTeachersVideoHereStopsTheFrameUntilReceivedAgain) {
  // Set before the join, so it already holds when the teacher appears.
  student_->setDefaultMuteAllRemoteVideoStreams(true);
  JoinBoth();
  agora::rtc::VideoCanvas canvas;
  canvas.view = View(5);
  canvas.uid = 3001;
  student_->setupRemoteVideo(canvas);
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(student_));
  EXPECT_EQ(studentSink_.Count("firstRemote"), 0) << "remote video is not received by default";
  // The setting for one uid overrides the default. The window is already bound, so the frame
  // follows without another setupRemoteVideo.
  student_->muteRemoteVideoStream(3001, false);
  EXPECT_TRUE(studentSink_.WaitFor("firstRemote 3001 640x480"));
}

TEST_F(HubTwoEnginesTest, VolumeReportsComeAtTheAskedIntervalOnTheManualClock) {
  JoinBoth();
  // With the student silent the total is the teacher's volume alone: 120 from one speaker gives
  // "volume 120 3001:120".
  student_->enableLocalAudio(false);  // only the teacher speaks
  ASSERT_EQ(student_->enableAudioVolumeIndication(500, 3, true), 0);
  side_->SetMemberVolume(3001, 120);
  // Both engines wait for their timers: the student's volume and quality, the
  // teacher's quality.
  ASSERT_TRUE(win32::WaitForTimedWaiters(2));
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(student_));
  // One millisecond short of the 500 asked for; the next step of 1 completes it.
  win32::AdvanceClock(499);
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(student_));
  EXPECT_EQ(studentSink_.Count("volume"), 0) << "a report came before its interval";
  win32::AdvanceClock(1);
  ASSERT_TRUE(studentSink_.WaitFor("volume 120 3001:120"));
  // The clock moves only when both engines are waiting again, since an advance made before a timer
  // is set would not count towards it.
  ASSERT_TRUE(win32::WaitForTimedWaiters(2));
  win32::AdvanceClock(500);
  // The first report stays in the sink, so the second identical line is asked for as two.
  ASSERT_TRUE(studentSink_.WaitFor("volume 120 3001:120", 2));
  teacher_->muteLocalAudioStream(true);
  ASSERT_TRUE(studentSink_.WaitFor("muteAudio 3001 1"));
  ASSERT_TRUE(win32::WaitForTimedWaiters(2));
  win32::AdvanceClock(500);
  // With both sides silent the report still comes, with total 0 and no speakers. The match is on
  // the whole line, so a listed speaker would fail it.
  ASSERT_TRUE(studentSink_.WaitFor("volume 0"));
  EXPECT_EQ(teacherSink_.Count("volume"), 0) << "the teacher never asked for reports";
  // Network quality every two seconds while joined, the local user as uid 0.
  ASSERT_TRUE(win32::WaitForTimedWaiters(2));
  // The steps add up to 499 + 1 + 500 + 500 + 500 = 2000 ms since the join, when the first quality
  // report is due.
  win32::AdvanceClock(500);
  EXPECT_TRUE(studentSink_.WaitFor("quality 0 1 1"));
  EXPECT_TRUE(studentSink_.WaitFor("quality 3001 1 1"));
}

TEST_F(HubTwoEnginesTest, AReconnectThatComesBackRejoinsAndAnExpiredTokenFails) {
  JoinBoth();
  // State 4 with reason 2 is sent at once, and state 3 with reason 6 follows after 2000 ms on the
  // manual clock.
  ASSERT_EQ(side_->InjectConnection(1101u, 4, 2, 2000, 3, 6), 1);
  ASSERT_TRUE(studentSink_.WaitFor("connection 4 2"));
  ASSERT_TRUE(win32::WaitForTimedWaiters(2));
  // Stops at 1999 of the 2000 ms to show that the rejoin does not come early.
  win32::AdvanceClock(1999);
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(student_));
  EXPECT_EQ(studentSink_.Count("rejoined"), 0);
  win32::AdvanceClock(1);
  ASSERT_TRUE(studentSink_.WaitFor("rejoined room-10088 1101"));
  // Copied without a further wait, so the restored connection must be written no later than the
  // rejoin line.
  const auto lines = studentSink_.Lines();
  EXPECT_THAT(lines, Contains("connection 3 6"));
  // The break is injected for 1101 alone, and the teacher must not see it as its own.
  EXPECT_THAT(teacherSink_.Lines(), Not(Contains(HasSubstr("connection 4"))));

  // No delay or following state is given here, so the failure is the end of it.
  side_->InjectConnection(1101u, 5, 9);
  ASSERT_TRUE(studentSink_.WaitFor("connection 5 9"));
}

TEST_F(HubTwoEnginesTest, ADroppedMemberGoesOfflineWithReasonOne) {
  JoinBoth();
  ASSERT_TRUE(side_->DropMember(3001));
  EXPECT_TRUE(studentSink_.WaitFor("userOffline 3001 1"));
  // The first drop removed the member, so a second one finds nobody and says so.
  EXPECT_FALSE(side_->DropMember(3001));
}

// One join attempt by the student; outcome is the exact sink line that must follow.
struct JoinCase {
  const char* name;
  const char* appId;
  const char* token;
  std::uint32_t uid;
  const char* outcome;
};
// Builds on the two-engine fixture for its hub and token table; the teacher's engine is created
// but never joins.
class HubJoinRuleTest : public HubTwoEnginesTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(HubJoinRuleTest, TheLessonsAppIdAndTokensDecide) {
  const JoinCase& c = GetParam();
  agora::rtc::RtcEngineContext context;
  context.eventHandler = &studentSink_;
  context.appId = c.appId;
  // Initializes the student a second time, now with the case's app id. Even a foreign app id is
  // accepted here, because it is judged at the join.
  ASSERT_EQ(student_->initialize(context), 0);
  // Returns 0 for the refused cases too; the refusal comes later as a connection callback.
  ASSERT_EQ(student_->joinChannel(c.token, "room-10088", kInfo, c.uid), 0);
  EXPECT_TRUE(studentSink_.WaitFor(c.outcome)) << ::testing::PrintToString(studentSink_.Lines());
}

// WrongToken uses a token that is valid for 3001, which shows that a token counts only for its own
// uid. Token refusals end in reason 8 and a foreign app id in reason 7.
const JoinCase kJoinCases[] = {
    {"GoodToken", "placeholder-app", "student-token", 1101, "joined room-10088 1101"},
    {"WrongToken", "placeholder-app", "teacher-token", 1101, "connection 5 8"},
    {"UidWithoutToken", "placeholder-app", "student-token", 4242, "connection 5 8"},
    {"OtherAppId", "other-app", "student-token", 1101, "connection 5 7"},
};
INSTANTIATE_TEST_SUITE_P(Rules, HubJoinRuleTest, ::testing::ValuesIn(kJoinCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoloEngineTest, WithNoHubEveryJoinSucceedsAndNoOneElseIsThere) {
  // Both ways to a hub are closed: the in-process pointer here and the socket path in the
  // environment next.
  rtcsdk_testing::UseHub(nullptr);
  unsetenv("KORVEL_MEDIA_HUB");
  agora::rtc::IRtcEngine* engine = rtcsdk_testing::CreateEngine();
  KitSink sink;
  agora::rtc::RtcEngineContext context;
  context.eventHandler = &sink;
  context.appId = "any-app";
  ASSERT_EQ(engine->initialize(context), 0);
  // An empty token is accepted, as no hub is there to check it.
  ASSERT_EQ(engine->joinChannel("", "alone", kInfo, 9), 0);
  EXPECT_TRUE(sink.WaitFor("joined alone 9"));
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(engine));
  EXPECT_EQ(sink.Count("userJoined"), 0);
  // Refused directly by the return value, unlike a hub's refusal, which comes as a callback.
  EXPECT_EQ(engine->joinChannel("", "alone", kInfo, 9), -17) << "a second join while in the channel";
  engine->release();
}

}  // namespace

namespace {

TEST_F(HubTwoEnginesTest, DeviceEventsOnDemandAndWhatTheStudentAskedAreRecorded) {
  std::vector<std::string> records;
  // Each record is the message type, a space and its "what" text. A join carries no such text, so
  // it is recorded as "rtc.join " with the space at the end.
  hub_.SetRecordHook([&records](const mediahub::Message& m) { records.push_back(m.type + " " + m.Text("what")); });
  JoinBoth();
  ASSERT_TRUE(side_->SendVideoDeviceState(1101, "cam-1", 3, 8));
  ASSERT_TRUE(side_->SendLocalVideoState(1101, 3, 1));
  EXPECT_TRUE(studentSink_.WaitFor("device cam-1 3 8"));
  EXPECT_TRUE(studentSink_.WaitFor("localVideo 3 1"));
  // 4242 is not in the channel, so there is nobody to send to.
  EXPECT_FALSE(side_->SendLocalVideoState(4242, 3, 1));
  student_->startAudioMixing("/tmp/star.mp3", true, false, 1);
  student_->setRemoteVideoStreamType(3001, 0);
  agora::rtc::VideoEncoderConfiguration config;
  student_->setVideoEncoderConfiguration(config);
  // The hook holds a reference to the local vector and must be gone before that goes out of scope.
  hub_.SetRecordHook(nullptr);
  EXPECT_THAT(records, Contains("rtc.join "));
  EXPECT_THAT(records, Contains("rtc.note audioMixing"));
  EXPECT_THAT(records, Contains("rtc.note streamType"));
  EXPECT_THAT(records, Contains("rtc.note encoder"));
}

}  // namespace

namespace {

TEST_F(HubTwoEnginesTest, TheFirstLocalFrameComesOnceCaptureAndAWindowAreThere) {
  agora::rtc::VideoCanvas canvas;
  canvas.view = View(3);
  // The camera goes off before the window and the preview are set up, which leaves capture as the
  // only thing missing.
  student_->enableLocalVideo(false);
  student_->setupLocalVideo(canvas);
  student_->startPreview();
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(student_));
  EXPECT_EQ(studentSink_.Count("firstLocal"), 0) << "no frame while the camera is off";
  student_->enableLocalVideo(true);
  EXPECT_TRUE(studentSink_.WaitFor("firstLocal 640x360"));
  EXPECT_EQ(rtcsdk_testing::ViewShows(student_, View(3)), 0u) << "the window shows the local video";
  // Enabling what is already on must not announce a second first frame, hence the exact count
  // after going idle.
  student_->enableLocalVideo(true);
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(student_));
  EXPECT_EQ(studentSink_.Count("firstLocal"), 1);
}

}  // namespace

namespace {

// The engine on the hub behind its socket, as the live program meets the
// local service's hub: the hub going away is the connection lost and
// reconnecting, the hub coming back a rejoin and the connection restored.
TEST_F(HubTwoEnginesTest, ALostHubIsReconnectingAndAHubBackIsTheRestore) {
  // The process id keeps test runs at the same time from sharing a socket.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("korvel-engine-hub-" + std::to_string(getpid()) + ".sock")).string();
  // The server only fronts hub_, so the channel's tokens survive when it is destroyed and built
  // again.
  auto server = std::make_unique<mediahub::HubServer>(hub_);
  std::string error;
  ASSERT_TRUE(server->Start(path, error)) << error;
  // With the in-process pointer cleared, the engine finds the hub through the environment
  // variable.
  rtcsdk_testing::UseHub(nullptr);
  setenv("KORVEL_MEDIA_HUB", path.c_str(), 1);
  ASSERT_EQ(student_->joinChannel("student-token", "room-10088", kInfo, 1101), 0);
  ASSERT_TRUE(studentSink_.WaitFor("joined room-10088 1101"));
  ASSERT_TRUE(studentSink_.WaitFor("connection 3 1"));

  server.reset();  // the hub is gone
  ASSERT_TRUE(studentSink_.WaitFor("connection 4 2")) << ::testing::PrintToString(studentSink_.Lines());
  // Not back yet: each redial fails and the next waits its turn.
  win32::AdvanceClock(rtcsdk_testing::kHubRedialMs);
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(student_));
  EXPECT_EQ(studentSink_.Count("rejoined"), 0);

  server = std::make_unique<mediahub::HubServer>(hub_);
  ASSERT_TRUE(server->Start(path, error)) << error;
  win32::AdvanceClock(rtcsdk_testing::kHubRedialMs);
  EXPECT_TRUE(studentSink_.WaitFor("rejoined room-10088 1101")) << ::testing::PrintToString(studentSink_.Lines());
  // The first join already wrote this line once, so the restore is the second.
  EXPECT_TRUE(studentSink_.WaitFor("connection 3 1", 2));
  // Count matches from the start of a line, so "rejoined ..." is not taken for "joined ".
  EXPECT_EQ(studentSink_.Count("joined "), 1) << "a rejoin is not a first join";
  EXPECT_EQ(student_->leaveChannel(), 0);
  unsetenv("KORVEL_MEDIA_HUB");
  // The student leaves and is reset before the server goes, so the shutdown is not seen as another
  // lost hub.
  rtcsdk_testing::ResetEngine(student_);
  server.reset();
}

}  // namespace

namespace {

// A channel left while its hub is away is not joined again when it is back.
TEST_F(HubTwoEnginesTest, AChannelLeftWhileTheHubIsAwayIsNotRejoined) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("korvel-engine-left-" + std::to_string(getpid()) + ".sock")).string();
  auto server = std::make_unique<mediahub::HubServer>(hub_);
  std::string error;
  ASSERT_TRUE(server->Start(path, error)) << error;
  rtcsdk_testing::UseHub(nullptr);
  setenv("KORVEL_MEDIA_HUB", path.c_str(), 1);
  ASSERT_EQ(student_->joinChannel("student-token", "room-10088", kInfo, 1101), 0);
  ASSERT_TRUE(studentSink_.WaitFor("joined room-10088 1101"));
  server.reset();
  ASSERT_TRUE(studentSink_.WaitFor("connection 4 2"));
  EXPECT_EQ(student_->leaveChannel(), 0);
  server = std::make_unique<mediahub::HubServer>(hub_);
  ASSERT_TRUE(server->Start(path, error)) << error;
  // Moves the clock by five redial intervals with the hub already back, so a redial still pending
  // would have had time to show.
  win32::AdvanceClock(rtcsdk_testing::kHubRedialMs * 5);
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(student_));
  EXPECT_EQ(studentSink_.Count("rejoined"), 0);
  // The hub's own member list is checked as well, because a join without a callback would not show
  // in the sink.
  for (const auto& member : side_->Members(mediahub::ChannelKey{"placeholder-app", "room-10088"})) {
    EXPECT_NE(member.uid, 1101u) << "the left channel was joined again";
  }
  // A join of the user's own dials the hub that is back.
  ASSERT_EQ(student_->joinChannel("student-token", "room-10088", kInfo, 1101), 0);
  // Asked for twice, since the line of the first join is still in the sink.
  EXPECT_TRUE(studentSink_.WaitFor("joined room-10088 1101", 2));
  EXPECT_EQ(student_->leaveChannel(), 0);
  unsetenv("KORVEL_MEDIA_HUB");
  rtcsdk_testing::ResetEngine(student_);
  server.reset();
}

}  // namespace

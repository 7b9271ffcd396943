/*
 * Joins the classroom's handler manager and a second engine to one channel and checks the events
 * each side gets from the other. Events arrive later than the calls that cause them, so the tests
 * wait for them: PumpUntil for the classroom's sink, WaitFor for the teacher's. A sink entry is
 * plain text such as "userJoined 3001". The manager needs CreateForChannel first, then its event
 * handler, then JoinChannel.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "classroom/ClassRoomLogic.h"
#include "mediahub/Hub.h"
#include "mediahub/RtcHub.h"
#include "rtc/RtcHandlerMgr.h"
#include "rtc/RtcMsgWrap.h"
#include "rtcsdk/RtcSdkTesting.h"
#include "shell/SControlCenter.h"
#include "platform/rtcsdk/support/KitSink.h"
#include "support/RtcTestSupport.h"

namespace {

using rtc_test::PumpUntil;
using rtc_test::RecordingSink;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;

// The classroom's road through the layer, with a teacher (a second engine)
// in the lesson's channel on an in-process hub: events travel from the kit's
// threads through the callback window to the classroom's sink.
class ClassroomHubTest : public ::testing::Test {
 protected:
  // The hub is configured and in use before the engine is reset and the classroom is built on it.
  // Destroying the control centre first drops an instance that an earlier test may have left.
  void SetUp() override {
    side_ = mediahub::RtcSide::AttachTo(hub_);
    mediahub::RtcChannelConfig config;
    config.appId = "placeholder-app";
    config.channel = "room-10088";
    // Tokens are kept per uid, so a join as 1101 with another string is refused, which the last
    // test relies on.
    config.tokens = {{1101, "placeholder-token"}, {3001, "teacher-token"}};
    side_->Configure(config);
    rtcsdk_testing::UseHub(&hub_);
    rtcsdk_testing::ResetEngine(createRtcEngine());
    SControlCenter::DestroyInstance();
    center_ = SControlCenter::CreateInstance(L"lessonID=10088,");
    ASSERT_TRUE(center_->GetClassRoomLogic()->CreateHandlerMgrs());
    mgr_ = center_->GetClassRoomLogic()->GetRtcHandlerMgr();
  }
  // Engines and manager go before the hub is detached, because hub_ is a member of the fixture and
  // is destroyed after this returns.
  void TearDown() override {
    if (teacher_) teacher_->release();
    mgr_.reset();
    SControlCenter::DestroyInstance();
    rtcsdk_testing::ResetEngine(createRtcEngine());
    rtcsdk_testing::UseHub(nullptr);
  }
  // The teacher talks to the kit directly, without the adapter, so its events show what the
  // classroom really sent.
  void TeacherJoins() {
    teacher_ = rtcsdk_testing::CreateEngine();
    agora::rtc::RtcEngineContext context;
    context.eventHandler = &teacherSink_;
    context.appId = "placeholder-app";
    ASSERT_EQ(teacher_->initialize(context), 0);
    teacher_->enableVideo();
    ASSERT_EQ(teacher_->joinChannel("teacher-token", "room-10088", "", 3001), 0);
  }
  // The classroom's join: nothing sent, nothing received until it unmutes.
  void StudentJoins() {
    ASSERT_EQ(mgr_->CreateForChannel(RtcEngineParams{2, L"placeholder-app", ""},
                                     RtcJoinParams{2, "room-10088", 1101, "placeholder-token"}),
              0);
    // Set before the join, so that the "joined" event has a sink to arrive at.
    mgr_->SetEventHandler(sink_);
    mgr_->SetCreated(true);
    auto handler = mgr_->GetRtcHandler();
    handler->SetDefaultMuteAllRemoteAudio(true);
    handler->SetDefaultMuteAllRemoteVideo(true);
    handler->EnableLocalAudio(true);
    // The microphone is captured but muted, so the test can later start sending with
    // MuteLocalAudio(false) alone.
    handler->MuteLocalAudio(true);
    handler->GetVideoPushSettings()->Apply(4);
    ASSERT_TRUE(mgr_->JoinChannel());
    ASSERT_TRUE(PumpUntil([&] { return sink_->Has("joined"); })) << ::testing::PrintToString(sink_->calls);
  }

  mediahub::Hub hub_;
  mediahub::RtcSide* side_ = nullptr;
  SControlCenter* center_ = nullptr;
  std::shared_ptr<CRtcHandlerMgr> mgr_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  agora::rtc::IRtcEngine* teacher_ = nullptr;
  kit_test::KitSink teacherSink_;
};

TEST_F(ClassroomHubTest, TheTeacherAppearsSpeaksAndIsDrawnOnceBoundAndUnmuted) {
  glog_testing::LogCapture log;
  StudentJoins();
  EXPECT_EQ(mgr_->GetRtcHandler()->GetState(), 4);
  TeacherJoins();
  ASSERT_TRUE(PumpUntil([&] { return sink_->Has("userJoined 3001"); }));
  EXPECT_TRUE(teacherSink_.WaitFor("muteAudio 1101 1")) << "the student joined with its microphone muted";

  HWND view = CRtcMsgWrap::GetShared()->GetHwnd();  // any window of this thread will do
  auto handler = mgr_->GetRtcHandler();
  ASSERT_TRUE(handler->BindRemoteVideoRender({view, 1, 3001}));
  // Proving that nothing came needs both waits: first the kit finishes its work, then this
  // thread's queue is emptied. Otherwise a count of 0 could just mean that the event was still on
  // its way.
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(createRtcEngine()));
  ASSERT_TRUE(PumpUntil([] { return win32::IsQueueIdle(); }));
  EXPECT_EQ(sink_->Count("firstRemote"), 0) << "remote video is not received until the classroom unmutes";
  ASSERT_TRUE(handler->MuteRemoteVideo(3001, false));
  ASSERT_TRUE(PumpUntil([&] { return sink_->Has("firstRemote 3001 640x480"); }));
  // The hub knows the view by its handle value, and reports that on 1101's side it shows user
  // 3001.
  EXPECT_EQ(side_->ViewShows(1101, std::int64_t(reinterpret_cast<std::uintptr_t>(view))), 3001u);

  teacher_->muteLocalAudioStream(true);
  ASSERT_TRUE(PumpUntil([&] { return sink_->Has("muteAudio 3001 1"); }));
  handler->MuteLocalAudio(false);
  EXPECT_TRUE(teacherSink_.WaitFor("muteAudio 1101 0"));

  teacher_->leaveChannel();
  ASSERT_TRUE(PumpUntil([&] { return sink_->Has("userOffline 3001"); }));
  // The capture began before the join, so these checks cover the log of the whole session.
  EXPECT_THAT(log.Lines(), Each(Not(HasSubstr("placeholder-token"))));
  EXPECT_THAT(log.Lines(), Each(Not(HasSubstr("placeholder-app"))));
}

TEST_F(ClassroomHubTest, AnInvalidTokenReachesTheSinkAsConnectionLostWithCodeTwo) {
  ASSERT_EQ(mgr_->CreateForChannel(RtcEngineParams{2, L"placeholder-app", ""},
                                   RtcJoinParams{2, "room-10088", 1101, "stale-token"}),
            0);
  mgr_->SetEventHandler(sink_);
  // The join call itself succeeds even with a bad token; the refusal arrives later as an event.
  ASSERT_TRUE(mgr_->JoinChannel());
  ASSERT_TRUE(PumpUntil([&] { return sink_->Has("lost 2 0"); })) << ::testing::PrintToString(sink_->calls);
  // A refused join ends in state 3, where a completed one gives 4.
  EXPECT_EQ(mgr_->GetRtcHandler()->GetState(), 3);
  EXPECT_FALSE(sink_->Has("joined"));
}

}  // namespace

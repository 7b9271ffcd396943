// End to end: the student's signalling manager logs in on both transports
// (the local service's websocket endpoint and the media hub's messaging
// side), a teacher on each transport exchanges texts with it, and the
// student's websocket heartbeat arrives every 10 s on the manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <mutex>

#include "classroom/ClassRoomModel.h"
#include "common/ParamMap.h"
#include "rtmsdk/RtmTesting.h"
#include "shell/SControlCenter.h"
#include "signalling/AgoraSignalling.h"
#include "signalling/LWSWebsocketClient.h"
#include "signalling/LWSWebsocketSignalling.h"
#include "signalling/RtmHandlerMgr.h"
#include "signalling/RtmHandlerMgrTesting.h"
#include "signalling/SignallingSettings.h"
#include "support/FakeSignal.h"
#include "support/RecordingTarget.h"
#include "support/WsPeer.h"
#include "win32/clock.h"
#include "win32/message.h"
#include "shared/WaitLimit.h"

namespace {

using ::testing::Contains;

// A heartbeat is a whole command: its envelope, then this.
bool IsHeartbeat(const std::string& text) {
  const std::string tail = ",\"cmdType\":\"KrvHeartBeat\",\"cmdParam\":{}}";
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The websocket teacher's received texts; the service thread writes.
struct TeacherInbox {
  std::mutex mutex;
  std::vector<std::string> texts;
  int opens = 0;
  void Attach(LWSWebsocketClient& client) {
    client.SetCallbacks([this] { Add(nullptr); }, nullptr, nullptr, [this](std::string t) { Add(&t); });
  }
  void Add(const std::string* text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (text) texts.push_back(*text);
    else opens++;
  }
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (auto& t : texts) n += t == text;
    return n;
  }
  int CountHeartbeats() {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (auto& t : texts) n += IsHeartbeat(t);
    return n;
  }
  bool Opened() {
    std::lock_guard<std::mutex> lock(mutex);
    return opens > 0;
  }
};

class SignallingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.ok()) << peer_.service().error();
    rtm_testing::Reset();
    KRV::CSignallingSettings::Instance().SetWsCaBundle(peer_.service().caFile());
    ParamMap launch;
    launch.Set(L"identity", L"1");
    launch.Set(L"lessonID", L"10088");
    ASSERT_NE(SControlCenter::CreateInstance(launch.ToString()), nullptr);
    // The own uid of the lesson's user 5001: the endpoint relays only the
    // frames that speak as their login's member.
    SControlCenter::GetInstance()->GetClassRoomModel()->SetUid(1001);
    win32::UseManualClock();
    mgr_ = std::make_shared<CRtmHandlerMgr>();
    auto mgr = mgr_;
    signalling_testing::SetRtmHandlerMgrSource([mgr] { return mgr; });
    sink_ = std::make_shared<sigtest::RecordingSink>();
  }
  void TearDown() override {
    if (mgr_) {
      mgr_->LogoutAll();
      mgr_->Uninit();
    }
    signalling_testing::SetRtmHandlerMgrSource(nullptr);
    rtmTeacher_.reset();
    mgr_.reset();
    wsTeacher_.reset();
    win32::UseRealClock();
    SControlCenter::DestroyInstance();
  }

  // Serves this (UI) thread's queue until pred holds (bounded).
  static bool PumpUntil(const std::function<bool()>& pred, unsigned limitMs = korvel_test::HangLimitMs()) {
    return sigtest::WaitUntil(
        [&] {
          MSG msg;
          while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
          return pred();
        },
        limitMs);
  }

  std::list<SignalLoginParams> Records() {
    SignalLoginParams rtm;
    rtm.signalType = 0;
    rtm.appId = L"placeholder-app";
    rtm.roomId = "sig-10088";
    rtm.uid = 1201;
    rtm.signToken = "placeholder-token";
    SignalLoginParams ws;
    ws.signalType = 1;
    ws.url = peer_.service().WsUrl("/sig");
    ws.userId = 5001;
    ws.courseId = L"10088";
    ws.heartbeatIntervalMs = 10000;
    return {rtm, ws};
  }

  sigtest::WsPeer peer_;
  std::shared_ptr<CRtmHandlerMgr> mgr_;
  std::shared_ptr<sigtest::RecordingSink> sink_;
  std::shared_ptr<CAgoraSignalling> rtmTeacher_;
  std::unique_ptr<LWSWebsocketClient> wsTeacher_;
};

TEST_F(SignallingEndToEnd, StudentAndTeachersExchangeTextsOnBothTransportsAndTheHeartbeatKeepsItsPeriod) {
  ASSERT_TRUE(mgr_->Init());
  ASSERT_EQ(mgr_->Create(1001, Records()), 0);
  mgr_->SetEventHandler(sink_);
  mgr_->LoginAll();
  ASSERT_TRUE(PumpUntil([&] {
    return mgr_->GetHandler(0)->GetState() == kSignalConnected && mgr_->GetHandler(1)->GetState() == kSignalConnected;
  })) << "states " << mgr_->GetHandler(0)->GetState() << " and " << mgr_->GetHandler(1)->GetState();
  EXPECT_EQ(sink_->Count("Joined"), 1);
  // The websocket heartbeat reaches the endpoint at the join, before either
  // teacher is there to hear it (a busy machine may start its thread late).
  auto beats = [&] {
    size_t n = 0;
    for (auto& e : peer_.Events("in")) n += IsHeartbeat(e.text);
    return n;
  };
  ASSERT_TRUE(sigtest::WaitUntil([&] { return beats() >= 1; }));

  // The teacher on the hub's messaging side.
  auto rtmSeen = std::make_shared<sigtest::RecordingTarget>();
  rtmTeacher_ = std::make_shared<CAgoraSignalling>("placeholder-app");
  rtmTeacher_->SetLoginInfo("4001", "placeholder-token");
  rtmTeacher_->SetChannelId("sig-10088");
  rtmTeacher_->SetMsgCallBack(rtmSeen);
  ASSERT_TRUE(rtmTeacher_->Init());
  rtmTeacher_->Login();
  ASSERT_TRUE(rtmSeen->WaitCount(kMsgRtmLoginSuccess, 1));
  rtmTeacher_->JoinChannel();
  ASSERT_TRUE(rtmSeen->WaitCount(kMsgRtmChannelJoined, 1));

  // The teacher on the websocket endpoint, same lesson, role 1.
  TeacherInbox inbox;
  wsTeacher_ = std::make_unique<LWSWebsocketClient>();
  inbox.Attach(*wsTeacher_);
  const auto& s = KRV::CSignallingSettings::Instance();
  wsTeacher_->SetUri(CLWSWebsocketSignalling::BuildUri(peer_.service().WsUrl("/sig"), 1, 1, "10088",
                                                        std::time(nullptr), s.ProofMultiplier(), s.ProofAddend()));
  wsTeacher_->Connect();
  ASSERT_TRUE(sigtest::WaitUntil([&] { return inbox.Opened(); })) << "the websocket teacher never connected";

  // Student to teachers: one send goes out on every connected signal.
  mgr_->SendChannelMsg("{\"cmdType\":\"NotifyUserLogin\"}");
  ASSERT_TRUE(rtmSeen->WaitCount(kMsgRtmMessageChannelReceive, 1));
  EXPECT_EQ(rtmSeen->Entries().back().description,
            "1036 channel=sig-10088 account=1201 rtmuid=0 msg={\"cmdType\":\"NotifyUserLogin\"}");
  ASSERT_TRUE(sigtest::WaitUntil([&] { return inbox.Count("{\"cmdType\":\"NotifyUserLogin\"}") == 1; }));

  // Teachers to student, on the UI thread through the callback window.
  rtmTeacher_->SendChannelMessage("{\"cmdType\":\"ControlCourse\",\"via\":\"rtm\"}", false);
  wsTeacher_->Send("{\"cmdType\":\"ControlCourse\",\"via\":\"ws\"}");
  ASSERT_TRUE(PumpUntil([&] {
    return sink_->Count("Msg:{\"cmdType\":\"ControlCourse\",\"via\":\"rtm\"}") == 1 &&
           sink_->Count("Msg:{\"cmdType\":\"ControlCourse\",\"via\":\"ws\"}") == 1;
  })) << "the student did not hear both teachers";

  // Then once per 10 s of the clock, relayed to the teacher now there.
  for (size_t beat = 2; beat <= 3; ++beat) {
    ASSERT_TRUE(win32::WaitForTimedWaiters(1));
    win32::AdvanceClock(9999);
    ASSERT_TRUE(win32::WaitForTimedWaiters(1));
    EXPECT_EQ(beats(), beat - 1) << "a heartbeat before its 10 s";
    win32::AdvanceClock(1);
    ASSERT_TRUE(sigtest::WaitUntil([&] { return beats() == beat; })) << "heartbeat " << beat;
  }
  ASSERT_TRUE(sigtest::WaitUntil([&] { return inbox.CountHeartbeats() == 2; })) << "relayed to the teacher";
  EXPECT_EQ(rtmSeen->Count(kMsgRtmMessageChannelReceive), 1u) << "heartbeats go only to their own signal";

  // Leaving closes the websocket with status 1000 and logs out of the hub.
  mgr_->LogoutAll();
  ASSERT_TRUE(peer_.WaitFor([](const std::vector<sigtest::WsEvent>& events) {
    for (auto& e : events) {
      if (e.kind == "close" && e.code == 1000) return true;
    }
    return false;
  })) << "no close frame with status 1000 reached the endpoint: " << [&] {
    std::string all;
    for (auto& e : peer_.Events()) all += e.kind + "(" + std::to_string(e.conn) + "," + std::to_string(e.code) + ") ";
    return all;
  }();
  EXPECT_THAT(rtm_testing::Calls(), Contains("logout"));
}

TEST_F(SignallingEndToEnd, DroppingTheManagerMidLoginEndsItsAdaptersBeforeTheirContext) {
  auto records = Records();
  // The websocket signal waits on a server that never answers.
  records.back().url = "ws://127.0.0.1:" + std::to_string(peer_.service().wsHangPort()) + "/sig";
  ASSERT_TRUE(mgr_->Init());
  ASSERT_EQ(mgr_->Create(1001, records), 0);
  mgr_->SetEventHandler(sink_);
  mgr_->LoginAll();
  ASSERT_TRUE(win32::WaitForTimedWaiters(1)) << "the retry cycle never started";
  signalling_testing::SetRtmHandlerMgrSource(nullptr);
  mgr_->Uninit();
  mgr_.reset();  // no LogoutAll: the classroom left during its entry
  win32::AdvanceClock(60000);
  EXPECT_TRUE(rtm_testing::WaitEventsDrained());
}

}  // namespace

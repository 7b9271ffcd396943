/*
 * Tests the manager that sits between a call adapter and the program's event sink. It gets its
 * adapter from a factory, moves the adapter's state number as messages come in, and passes the
 * events on to the sink. The first part feeds it records directly, with fakes that write each
 * noted call down as text, so whole sequences can be compared. The last part goes through the real
 * callback window, posting from other threads and counting destructor runs. Posted or dispatched
 * records belong to the receiver, and the callback window is shared, so each fixture takes it down
 * at the end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "GLogTesting.h"
#include "classroom/ClassRoomLogic.h"
#include "rtc/RtcHandlerMgr.h"
#include "rtc/RtcMsgWrap.h"
#include "shell/SControlCenter.h"
#include "support/RtcTestSupport.h"

namespace {

using rtc_test::PumpUntil;
using rtc_test::RecordingSink;
using ::testing::ElementsAre;

// An adapter that writes down what the manager asks of it.
class FakeAdapter : public IRtcHandler {
 public:
  // One text per noted call, in call order. Tests clear it to leave out what happened while
  // setting up.
  std::vector<std::string> calls;
  // Starts at -1, a value the manager does not set in these tests, so the first SetState 0 is a
  // visible change.
  std::int32_t state = -1;

  // The comma runs the note first and then gives true as the result.
  bool Initialize() override { return Note("Initialize"), true; }
  bool IsAvailable() override { return true; }
  bool JoinChannel() override { return Note("JoinChannel"), true; }
  bool LeaveChannel() override { return Note("LeaveChannel"), true; }
  // The three values are written without a gap: "SetupAfterJoin 100" means true, 0 and 0.
  bool SetupAfterJoin(bool j, std::int32_t m, std::int32_t e) override {
    Note("SetupAfterJoin " + std::to_string(j) + std::to_string(m) + std::to_string(e));
    return true;
  }
  bool SetupAfterRejoin(bool j, std::int32_t m, std::int32_t e) override {
    Note("SetupAfterRejoin " + std::to_string(j) + std::to_string(m) + std::to_string(e));
    return true;
  }
  bool IsCompatible(std::int32_t, std::int32_t, std::int32_t) override { return true; }
  // Only notes whether a live window was handed over; the pointer is not kept, so the fake never
  // posts to it.
  void SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> cb) override {
    Note(cb.lock() ? "SetMsgCallBack window" : "SetMsgCallBack none");
  }
  // From here on only SetState is noted. A call to another of these stubs would not show up in the
  // exact call lists.
  IAudInputManager* GetAudInputManager() override { return nullptr; }
  ICameraManager* GetCameraManager() override { return nullptr; }
  IPlayoutManager* GetPlayoutManager() override { return nullptr; }
  IRtcVideoPushSettings* GetVideoPushSettings() override { return nullptr; }
  IRtcVideoPullSettings* GetVideoPullSettings() override { return nullptr; }
  void SetBroadcasterRole() override {}
  std::int32_t GetClientRole() override { return 1; }
  bool BindLocalVideoRender(const RtcVideoCanvas&) override { return true; }
  bool EnableLocalVideo(bool) override { return true; }
  bool MuteLocalVideo(bool) override { return true; }
  bool SetLocalVideoMirror(bool) override { return true; }
  bool EnableLocalAudio(bool) override { return true; }
  bool MuteLocalAudio(bool) override { return true; }
  bool EnableLoopbackRecording(bool) override { return true; }
  bool CaptureScreen(bool, bool, const RECT*, HWND) override { return true; }
  bool StartAudioMixing(const std::wstring&) override { return true; }
  bool BindRemoteVideoRender(const RtcVideoCanvas&) override { return true; }
  bool SetRemoteRenderMode(const RtcRenderMode&) override { return true; }
  bool MuteRemoteVideo(std::uint32_t, bool) override { return true; }
  bool MuteRemoteAudio(std::uint32_t, bool) override { return true; }
  bool MuteAllRemoteAudio(bool) override { return true; }
  bool MuteAllRemoteVideo(bool) override { return true; }
  bool SetDefaultMuteAllRemoteVideo(bool) override { return true; }
  bool SetDefaultMuteAllRemoteAudio(bool) override { return true; }
  bool EnableAudio(bool) override { return true; }
  void SetState(std::int32_t s) override {
    state = s;
    Note("SetState " + std::to_string(s));
  }
  std::int32_t GetState() override { return state; }

 private:
  void Note(std::string c) { calls.push_back(std::move(c)); }
};

class FakeFactory : public IRtcHandlerFactory {
 public:
  // The answer of the next create. Anything but 0 leaves the caller's pointer untouched, as a
  // failed create does.
  std::int32_t result = 0;
  // Counts failed attempts too, so a test can tell whether the factory was asked at all.
  int made = 0;
  // The same adapter is handed out each time, so the test can look into it from outside.
  std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>();
  std::int32_t GetType() override { return 2; }
  std::int32_t Create(const RtcEngineParams&, std::shared_ptr<IRtcHandler>& out) override { return Make(out); }
  std::int32_t CreateForChannel(const RtcEngineParams&, const RtcJoinParams&,
                                std::shared_ptr<IRtcHandler>& out) override {
    return Make(out);
  }
  std::string GetName() override { return "fake"; }

 private:
  // Both create calls end here, so the count and the set result cover either road.
  std::int32_t Make(std::shared_ptr<IRtcHandler>& out) {
    ++made;
    if (result == 0) out = adapter;
    return result;
  }
};

// The manager with its factory swapped for a fake one.
class TestMgr : public CRtcHandlerMgr {
 public:
  // The base class has already filled its factory map, so that is emptied first. The fake goes in
  // under 2, the type named by kEngine and kJoin; a null argument leaves the map empty.
  explicit TestMgr(std::shared_ptr<IRtcHandlerFactory> f) {
    m_factories.clear();
    if (f) m_factories[2] = std::move(f);
  }
  using CRtcHandlerMgr::_GetOverallState;
};

const RtcEngineParams kEngine{2, L"placeholder-app", ""};
const RtcJoinParams kJoin{2, "room-10088", 1101, "placeholder-token"};

class HandlerMgrTest : public ::testing::Test {
 protected:
  // Does not call Init, so tests can choose to run with or without the callback window.
  void SetUp() override {
    mgr_ = std::make_unique<TestMgr>(factory_);
    mgr_->SetEventHandler(sink_);
  }
  // Runs even when the test has called Uninit itself, which the manager has to allow.
  void TearDown() override { mgr_->Uninit(); }
  // Brings the manager to the point where it has a window and an adapter, then forgets the calls
  // that took. A failed assertion here leaves only this helper, not the test that called it.
  void Created() {
    ASSERT_TRUE(mgr_->Init());
    ASSERT_EQ(mgr_->CreateForChannel(kEngine, kJoin), 0);
    adapter()->calls.clear();
  }
  FakeAdapter* adapter() { return factory_->adapter.get(); }

  std::shared_ptr<FakeFactory> factory_ = std::make_shared<FakeFactory>();
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  // Declared last so that it is destroyed first, while the fixture's factory and sink still exist.
  std::unique_ptr<TestMgr> mgr_;
};

// The order is part of the contract: state 0 before Initialize, state 1 after it, and only then
// the window. Init has to come first, or there would be no window to hand over.
TEST_F(HandlerMgrTest, CreateInitialisesTheAdapterInOrderOnceAndHandsItTheWindow) {
  ASSERT_TRUE(mgr_->Init());
  EXPECT_EQ(mgr_->CreateForChannel(kEngine, kJoin), 0);
  EXPECT_THAT(adapter()->calls, ElementsAre("SetState 0", "Initialize", "SetState 1", "SetMsgCallBack window"));
  EXPECT_EQ(mgr_->GetRtcHandler().get(), adapter());
  EXPECT_EQ(mgr_->CreateForChannel(kEngine, kJoin), 0);
  EXPECT_EQ(factory_->made, 1) << "a second create makes nothing";
}

TEST_F(HandlerMgrTest, AFailedCreateLogsAndLeavesTheManagerWithoutFactories) {
  factory_->result = 2;
  glog_testing::LogCapture log;
  // The factory's own code, 2, comes back to the caller unchanged.
  EXPECT_EQ(mgr_->CreateForChannel(kEngine, kJoin), 2);
  EXPECT_TRUE(log.Contains("Create RTC Failed"));
  EXPECT_EQ(mgr_->GetRtcHandler(), nullptr);
  factory_->result = 0;
  // The factory would succeed now, but the failure emptied the map, so the answer is 3 as for an
  // unknown type. The count stays at 1 because the factory is not asked again.
  EXPECT_EQ(mgr_->CreateForChannel(kEngine, kJoin), 3);
  EXPECT_EQ(factory_->made, 1);
  // Without an adapter, joining and leaving answer false.
  EXPECT_FALSE(mgr_->JoinChannel());
  EXPECT_FALSE(mgr_->LeaveChannel());
}

TEST_F(HandlerMgrTest, ATypeWithoutFactoryAnswersThree) {
  TestMgr none(nullptr);
  EXPECT_EQ(none.CreateForChannel(kEngine, kJoin), 3);
}

TEST_F(HandlerMgrTest, InitMakesOneWindowAndUninitDestroysItOnce) {
  ASSERT_TRUE(mgr_->Init());
  HWND first = CRtcMsgWrap::GetShared()->GetHwnd();
  // A repeated Init must keep the window, since its handle may already be in use.
  ASSERT_TRUE(mgr_->Init());
  EXPECT_EQ(CRtcMsgWrap::GetShared()->GetHwnd(), first);
  char cls[128] = {};
  wchar_t wide[128] = {};
  GetClassNameW(first, wide, 128);
  // Narrows the class name one character at a time, which is enough for plain ASCII. The loop
  // stops at 126, so the zero at the end of the cleared buffer survives.
  for (int i = 0; wide[i] && i < 127; ++i) cls[i] = char(wide[i]);
  EXPECT_STREQ(cls, CRtcMsgWrap::ClassName());
  // Capture starts after both Init calls, so the single line expected below can only come from
  // closing.
  glog_testing::LogCapture log;
  EXPECT_TRUE(mgr_->Uninit());
  EXPECT_TRUE(mgr_->Uninit());
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(CRtcMsgWrap::GetShared(), nullptr);
  EXPECT_EQ(log.Find("CSignalMsgWnd::Close -> ::DestroyWindow"), 0);
  // Two Uninit calls but one line: the second finds nothing left to destroy.
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(HandlerMgrTest, JoinAndRejoinSetTheStateRunTheSetupAndTellTheSink) {
  Created();
  // Before a join this message must change neither the adapter's state nor the sink; the same
  // message after a lost connection does both.
  mgr_->OnRtcConnectionConnected(0, new RtcConnectionConnected());
  EXPECT_TRUE(sink_->calls.empty()) << "connected before any join changes nothing";
  EXPECT_TRUE(adapter()->calls.empty());

  auto* joined = new RtcChannelJoined();
  joined->channelId = "room-10088";
  glog_testing::LogCapture log;
  mgr_->OnRtcChannelJoined(0, joined);
  // State 4 is set before the setup runs, so the setup already sees a joined adapter.
  EXPECT_THAT(adapter()->calls, ElementsAre("SetState 4", "SetupAfterJoin 100"));
  EXPECT_TRUE(log.Contains("CRtcHandlerMgr::OnRtcChannelJoined(rtc=[0];channelId=[room-10088])"));

  // The default record has zeros in its fields, which is why the sink writes "lost 0 0".
  mgr_->OnRtcConnectionLost(0, new RtcConnectionLost());
  EXPECT_EQ(adapter()->state, 3);
  mgr_->OnRtcConnectionConnected(0, new RtcConnectionConnected());
  EXPECT_EQ(adapter()->state, 4);
  mgr_->OnRtcChannelReJoined(0, new RtcChannelReJoined());
  EXPECT_EQ(adapter()->calls.back(), "SetupAfterRejoin 100");
  // A null record must not stop the work: the log line leaves out the channel, and the sink still
  // hears "joined".
  mgr_->OnRtcChannelJoined(0, nullptr);
  EXPECT_TRUE(log.Contains("CRtcHandlerMgr::OnRtcChannelJoined(rtc=[0])"));
  EXPECT_THAT(sink_->calls, ElementsAre("joined", "lost 0 0", "connected", "rejoined", "joined"));
}

TEST_F(HandlerMgrTest, JoinFailureKeepsARecordPerConnectionAndReportsTheOverallState) {
  Created();
  // Reports a failed join for one connection id. The manager takes the record over, so a new one
  // is made for each call.
  auto fail = [this](std::int32_t id, std::int32_t scode) {
    auto* r = new RtcChannelJoinFailed();
    r->rtcType = 2;
    r->scode = scode;
    r->ecode = 17;
    mgr_->OnRtcChannelJoinFailed(id, r);
  };
  glog_testing::LogCapture log;
  fail(0, 3);
  EXPECT_EQ(adapter()->state, 3);
  EXPECT_TRUE(log.Contains("CRtcHandlerMgr::OnRtcChannelJoinFailed(rtc=[0];channelId=[];scode=[3];ecode=[17])"));
  fail(1, 1);
  fail(2, 2);
  // The first number is the overall state after each failure, not the scode just sent: 3 alone
  // gives 3, adding 1 keeps it at 3, adding 2 turns it to 2. The entries grow by one because each
  // id is new.
  EXPECT_THAT(sink_->calls, ElementsAre("joinFailed 3 entries=1", "joinFailed 3 entries=2", "joinFailed 2 entries=3"));
  // Without a record the sink is still called, with the state and the entries as they were.
  mgr_->OnRtcChannelJoinFailed(3, nullptr);
  EXPECT_EQ(sink_->calls.back(), "joinFailed 2 entries=3") << "no record, no entry";
}

struct OverallCase {
  const char* name;
  std::vector<int> scodes;  // connection ids 0, 1, ...
  int overall;
};
void PrintTo(const OverallCase& c, std::ostream* os) { *os << c.name; }
class OverallStateTest : public HandlerMgrTest, public ::testing::WithParamInterface<OverallCase> {};

// Lost-connection records fill the same per-connection map that the overall state is worked out
// from, one id for each scode.
TEST_P(OverallStateTest, TheWalkInKeyOrderGivesTheState) {
  Created();
  const OverallCase& c = GetParam();
  for (size_t i = 0; i < c.scodes.size(); ++i) {
    auto* r = new RtcConnectionLost();
    r->scode = c.scodes[i];
    mgr_->OnRtcConnectionLost(std::int32_t(i), r);
  }
  EXPECT_EQ(mgr_->_GetOverallState(), c.overall);
}

// A 2 wins over a 3 on either side of it, and a 3 wins over a 1 on either side. A 1 alone gives 4,
// and an empty map gives 0.
const OverallCase kOverall[] = {
    {"Empty", {}, 0}, {"One", {1}, 4}, {"ThreeThenOne", {3, 1}, 3}, {"ThreeThenTwo", {3, 2}, 2},
    {"TwoThenThree", {2, 3}, 2}, {"OneThenThree", {1, 3}, 3},
};
INSTANTIATE_TEST_SUITE_P(Maps, OverallStateTest, ::testing::ValuesIn(kOverall),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlerMgrTest, UserEventsReachTheSinkAndAVolumeRecordWithoutAListDoesNot) {
  Created();
  auto* joined = new RtcUserJoined();
  joined->uid = 3001;
  mgr_->Dispatch(kRtcMsgUserJoined, 0, joined);
  // This record has no speaker list, so it is dropped: the expected texts hold only one volume
  // line, from the next record.
  mgr_->Dispatch(kRtcMsgUserAudioVolume, 0, new RtcUserAudioVolume());
  auto* volume = new RtcUserAudioVolume();
  volume->count = 2;
  volume->totalVolume = 90;
  volume->speakers = std::make_unique<RtcAudioVolumeInfo[]>(2);
  // Speakers are uid, volume and level, written by the sink as 0:50:1 after the total of 90.
  volume->speakers[0] = {0, 50, 1};
  volume->speakers[1] = {3001, 90, 2};
  mgr_->Dispatch(kRtcMsgUserAudioVolume, 0, volume);
  auto* quality = new RtcUserNetworkQuality();
  quality->count = 1;
  quality->items = std::make_unique<RtcNetworkQualityInfo[]>(1);
  // The last value is the level, and it is the only one the sink writes next to the uid.
  quality->items[0] = {3001, 1, 2, 5};
  mgr_->Dispatch(kRtcMsgUserNetworkQuality, 0, quality);
  auto* mute = new RtcUserMuteVideo();
  mute->uid = 3001;
  mute->muted = true;
  mgr_->Dispatch(kRtcMsgUserMuteVideo, 0, mute);
  auto* device = new RtcVideoDeviceStateChanged();
  device->deviceId = "cam";
  device->type = 3;
  device->state = 4;
  mgr_->Dispatch(kRtcMsgVideoDeviceStateChanged, 0, device);
  auto* offline = new RtcUserOffline();
  offline->uid = 3001;
  mgr_->Dispatch(kRtcMsgUserOffline, 0, offline);
  mgr_->Dispatch(kRtcMsgUserMuteAudio, 0, new RtcUserJoined());  // wrong record: freed, nothing said
  EXPECT_THAT(sink_->calls, ElementsAre("userJoined 3001", "volume 90 0:50:1 3001:90:2", "quality 3001:5",
                                        "muteVideo 3001 1", "device cam 3 4", "userOffline 3001"));
}

TEST_F(HandlerMgrTest, AGoneSinkIsSkippedAndHandlersRunAfterLeaveUntilUninit) {
  Created();
  mgr_->LeaveChannel();
  mgr_->OnRtcUserJoined(0, new RtcUserJoined());
  EXPECT_EQ(sink_->calls.size(), 1u) << "handlers run after leaving";
  // The manager does not keep the sink alive, so this destroys it and the next event finds none.
  sink_.reset();
  mgr_->OnRtcChannelJoined(0, new RtcChannelJoined());
  EXPECT_EQ(adapter()->state, 4) << "the manager's own work goes on without a sink";
}

TEST(RtcMessageTableTest, NumbersAreTheLayersAndNoOthers) {
  const UINT handled[] = {1025, 1026, 1027, 1028, 1031, 1032, 1036, 1037,
                          1038, 1039, 1040, 1041, 1042, 1043, 1044, 1045};
  // Runs past both ends of the range, so gaps such as 1029, 1030 and 1033 to 1035 are checked as
  // well as the neighbours.
  for (UINT msg = 1020; msg <= 1050; ++msg) {
    const bool expected = std::find(std::begin(handled), std::end(handled), msg) != std::end(handled);
    EXPECT_EQ(CRtcHandlerMgr::IsRtcMessage(msg), expected) << msg;
  }
  // WM_USER is 1024, so these two are 1025 and 1045, the first and last numbers in the table
  // above.
  EXPECT_EQ(kRtcMsgError, WM_USER + 1);
  EXPECT_EQ(kRtcMsgLocalVideoStateChanged, WM_USER + 21);
}

// ---- records through the window ----

std::atomic<int> g_freed{0};
// Counts its own destruction. The destructor is virtual, so it also runs when the window deletes
// the record through a base pointer.
struct CountedJoined : RtcChannelJoined {
  ~CountedJoined() override { ++g_freed; }
};
struct CountedVolume : RtcUserAudioVolume {
  ~CountedVolume() override { ++g_freed; }
};

// The live program's road: the control centre's classroom logic holds the
// manager, and the callback window finds it there.
class CallbackWindowTest : public ::testing::Test {
 protected:
  // An instance left by an earlier test is destroyed first, and the counter is global, so it
  // starts again from zero.
  void SetUp() override {
    g_freed = 0;
    SControlCenter::DestroyInstance();
    center_ = SControlCenter::CreateInstance(L"lessonID=100,");
    ASSERT_NE(center_, nullptr);
    ASSERT_TRUE(center_->GetClassRoomLogic()->CreateHandlerMgrs());
    mgr_ = center_->GetClassRoomLogic()->GetRtcHandlerMgr();
    mgr_->SetEventHandler(sink_);
    // Holding the wrapper keeps the object usable after its window has closed, which the late-post
    // test needs.
    wrap_ = CRtcMsgWrap::GetShared();
    ASSERT_NE(wrap_, nullptr);
  }
  // Gives up the fixture's own references first, so that destroying the control centre can release
  // the manager and window for good.
  void TearDown() override {
    wrap_.reset();
    mgr_.reset();
    SControlCenter::DestroyInstance();
  }

  SControlCenter* center_ = nullptr;
  std::shared_ptr<CRtcHandlerMgr> mgr_;
  std::shared_ptr<CRtcMsgWrap> wrap_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

TEST_F(CallbackWindowTest, RecordsPostedFromOtherThreadsAreHandledOnTheUiThreadAndFreedOnce) {
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < kEach; ++i) wrap_->Post(kRtcMsgChannelJoined, new CountedJoined());
    });
  }
  // The posts only queue, so the threads can finish before any message is handled; the pump below
  // then serves 4 * 50 = 200 records on this thread.
  for (auto& t : threads) t.join();
  ASSERT_TRUE(PumpUntil([&] { return g_freed.load() == 4 * kEach; })) << g_freed.load();
  EXPECT_EQ(sink_->Count("joined"), 4 * kEach);
}

TEST_F(CallbackWindowTest, RecordsQueuedAtCloseAndPostedAfterItAreFreed) {
  // Two record types are queued and never pumped, so closing has to find and free both kinds
  // itself.
  wrap_->Post(kRtcMsgChannelJoined, new CountedJoined());
  wrap_->Post(kRtcMsgUserAudioVolume, new CountedVolume());
  center_->GetClassRoomLogic()->ReleaseHandlerMgrs();  // closes the window before the queue is served
  EXPECT_EQ(g_freed.load(), 2) << "records queued for the window were lost with it";
  wrap_->Post(kRtcMsgChannelJoined, new CountedJoined());
  EXPECT_EQ(g_freed.load(), 3) << "a post to a closed window must free its record";
  // Freed without being handled: the sink must not hear of events from a closed window.
  EXPECT_TRUE(sink_->calls.empty());
}

TEST_F(CallbackWindowTest, WithoutAManagerTheWindowFreesWhatItGets) {
  wrap_->Post(kRtcMsgChannelJoined, new CountedJoined());
  auto* logic = center_->GetClassRoomLogic();
  // Leaving drops the manager; a window of another manager still exists.
  CRtcHandlerMgr other;
  // This second manager keeps the shared window in use after the classroom's manager has gone.
  ASSERT_TRUE(other.Init());
  logic->_LeaveRtc();
  // The fixture's mgr_ still holds the manager object. What counts is that the classroom logic,
  // where the window looks, no longer has it.
  EXPECT_FALSE(logic->HasRtcHandlerMgr());
  EXPECT_EQ(g_freed.load(), 1);
  auto again = CRtcMsgWrap::CreateShared();
  again->Post(kRtcMsgChannelJoined, new CountedJoined());
  // The window is open this time, so the record waits in the queue until the messages are pumped.
  // The count goes from 1 to 2 while the sink stays silent.
  ASSERT_TRUE(PumpUntil([&] { return g_freed.load() == 2; }));
  EXPECT_TRUE(sink_->calls.empty());
  other.Uninit();
}

}  // namespace

/*
 * Follows a kit event on its way to the callback window: the sink turns a callback into a heap
 * record, the translator turns that into the layer's own record, and a keeping target stores it
 * for the test. The translation tests post records straight to the translator and can read the
 * result at once. The EngineSinkTest cases fire callbacks on the kit's threads, so they wait for
 * arrival, and for the kit to go idle, before they check. Engine and sink are shared by the whole
 * process, which is why the fixture resets and connects them for each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "GLogTesting.h"
#include "common/Convert.h"
#include "rtc/AgoraEngine.h"
#include "rtc/AgoraRtcHandler.h"
#include "rtcsdk/RtcSdkTesting.h"
#include "support/RtcTestSupport.h"

namespace {

using rtc_test::KeepingCallBack;

// A translator wired to a keeping target, as the adapter wires it to the
// callback window.
struct Translator {
  // The translator does not keep its target alive, so this owner has to; TranslatorTest drops its
  // target to show what happens otherwise.
  std::shared_ptr<KeepingCallBack> target = std::make_shared<KeepingCallBack>();
  std::shared_ptr<AgoraRtcMsgCallBack> translator = std::make_shared<AgoraRtcMsgCallBack>();
  Translator() { translator->SetMsgCallBack(target); }
};

// State and reason go in, the rest is expected. The scode and retrying values are compared only
// for a lost connection, so the other rows just fill them.
struct ConnectionCase {
  const char* name;
  int state;
  int reason;
  int msg;  // 0: nothing
  int scode;
  bool retrying;
};
void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }

class ConnectionTranslationTest : public ::testing::TestWithParam<ConnectionCase> {};

TEST_P(ConnectionTranslationTest, StatesBecomeLostConnectedOrNothing) {
  const ConnectionCase& c = GetParam();
  Translator t;
  // Post takes the record over and frees it, also when nothing comes out, so the test never
  // deletes it.
  auto* in = new _AGE_CONNECTION_STATE_CHANGED();
  in->state = c.state;
  in->reason = c.reason;
  t.translator->Post(kAgeConnectionStateChanged, in);
  // Returns here because there is no first message to read.
  if (c.msg == 0) {
    EXPECT_EQ(t.target->Size(), 0u);
    return;
  }
  // The translator delivers inside Post on the calling thread, so no wait is needed.
  ASSERT_EQ(t.target->Size(), 1u);
  EXPECT_EQ(t.target->Msg(0), c.msg);
  if (c.msg == kRtcMsgConnectionLost) {
    const auto* lost = t.target->Record<RtcConnectionLost>(0);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->rtcType, 2);
    EXPECT_EQ(lost->scode, c.scode);
    EXPECT_EQ(lost->isRetrying, c.retrying);
    // The raw reason travels on unchanged beside the derived scode: state 4 with reason 9 gives
    // scode 2 and ecode 9.
    EXPECT_EQ(lost->ecode, c.reason);
  } else {
    ASSERT_NE(t.target->Record<RtcConnectionConnected>(0), nullptr);
    EXPECT_EQ(t.target->Record<RtcConnectionConnected>(0)->rtcType, 2);
  }
}

// The state decides the kind and the retrying flag: 4 is lost and retrying, 5 is lost for good, 3
// is connected, 1 and 2 give nothing. Within lost, reasons 8 and 9 give scode 2 and reason 3 gives
// 1.
const ConnectionCase kConnectionCases[] = {
    {"ReconnectingTokenExpired", 4, 9, kRtcMsgConnectionLost, 2, true},
    {"ReconnectingInvalidToken", 4, 8, kRtcMsgConnectionLost, 2, true},
    {"FailedOtherReason", 5, 3, kRtcMsgConnectionLost, 1, false},
    {"FailedInvalidToken", 5, 8, kRtcMsgConnectionLost, 2, false},
    {"Connected", 3, 1, kRtcMsgConnectionConnected, 0, false},
    {"ConnectingGivesNothing", 2, 0, 0, 0, false},
    {"DisconnectedGivesNothing", 1, 0, 0, 0, false},
};
INSTANTIATE_TEST_SUITE_P(States, ConnectionTranslationTest, ::testing::ValuesIn(kConnectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct QualityCase {
  int tx, rx, level;
};
void PrintTo(const QualityCase& c, std::ostream* os) { *os << "tx " << c.tx << ", rx " << c.rx << " -> " << c.level; }
class QualityLevelTest : public ::testing::TestWithParam<QualityCase> {};

// Posts one quality record and expects a list of one item, with the transmit quality passed on
// unchanged next to the derived level.
TEST_P(QualityLevelTest, LevelFollowsTheWorseOfTwoKnownQualities) {
  const QualityCase& c = GetParam();
  Translator t;
  auto* in = new _AGE_NETWORK_QUALITY();
  in->uid = 7;
  in->txQuality = c.tx;
  in->rxQuality = c.rx;
  t.translator->Post(kAgeNetworkQuality, in);
  ASSERT_EQ(t.target->Size(), 1u);
  const auto* r = t.target->Record<RtcUserNetworkQuality>(0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->count, 1u);
  EXPECT_EQ(r->items[0].uid, 7u);
  EXPECT_EQ(r->items[0].txQuality, c.tx);
  EXPECT_EQ(r->items[0].level, c.level);
}

// The smaller of the two numbers decides: 4 and 2 give 7 - 2 = 5, 3 and 5 give 7 - 3 = 4. That
// subtraction holds for the rows whose smaller number is 1, 2, 3 or 5. Outside it, 6, 7 and 9 give
// 0, while 8, 0 and -1 give 1.
const QualityCase kQualityCases[] = {{0, 3, 1}, {4, 2, 5}, {6, 6, 0}, {8, 8, 1}, {1, 1, 6}, {3, 5, 4},
                                     {7, 7, 0}, {9, 9, 0}, {5, 5, 2}, {-1, 4, 1}};
INSTANTIATE_TEST_SUITE_P(Qualities, QualityLevelTest, ::testing::ValuesIn(kQualityCases),
                         [](const auto& info) {
                           // A test name may not hold a minus sign, so both numbers are raised by
                           // one: the row with -1 and 4 becomes tx0rx5.
                           return "tx" + std::to_string(info.param.tx + 1) + "rx" + std::to_string(info.param.rx + 1);
                         });

// Types 0, 2, 3 and 4 pass through and the unknown 7 and -3 become -1. States 1, 2, 4 and 8 are
// renumbered 1 to 4, while 16 and the in-between value 3 become 0.
TEST(DeviceStateTranslationTest, TypesAndStatesMapToTheLayersCodes) {
  const struct {
    int type, state, wantType, wantState;
  } rows[] = {{0, 1, 0, 1}, {4, 2, 4, 2}, {3, 4, 3, 3}, {2, 8, 2, 4}, {7, 16, -1, 0}, {-3, 3, -1, 0}};
  for (const auto& row : rows) {
    // A fresh pair for each row keeps the record under test at index 0.
    Translator t;
    auto* in = new _AGE_VIDEO_DEVICE_STATE_CHANGED();
    in->deviceId = "cam-1";
    in->type = row.type;
    in->state = row.state;
    t.translator->Post(kAgeVideoDeviceStateChanged, in);
    ASSERT_EQ(t.target->Size(), 1u);
    const auto* r = t.target->Record<RtcVideoDeviceStateChanged>(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->deviceId, "cam-1");
    EXPECT_EQ(r->type, row.wantType) << "type " << row.type;
    EXPECT_EQ(r->state, row.wantState) << "state " << row.state;
  }
}

// A record without speakers must still be delivered, with its total volume, so a receiver has to
// check the list for null before reading it.
TEST(VolumeTranslationTest, NoSpeakersGiveCountZeroAndNoList) {
  Translator t;
  auto* in = new _AGE_AUDIO_VOLUME_INDICATION();
  in->totalVolume = 5;
  t.translator->Post(kAgeAudioVolumeIndication, in);
  ASSERT_EQ(t.target->Size(), 1u);
  const auto* r = t.target->Record<RtcUserAudioVolume>(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, 0u);
  EXPECT_EQ(r->speakers, nullptr);
  EXPECT_EQ(r->totalVolume, 5);
}

// The level is a whole-number division, tested at its edges: 41 / 42 is 0, 42 / 42 is 1, and the
// largest volume used here, 255, gives 6.
TEST(VolumeTranslationTest, LevelIsVolumeOverFortyTwo) {
  Translator t;
  auto* in = new _AGE_AUDIO_VOLUME_INDICATION();
  in->count = 3;
  in->totalVolume = 255;
  // The record owns this array, and count has to match its length because readers go by count.
  in->speakers = std::make_unique<_AGE_SPEAKER[]>(3);
  in->speakers[0] = {0, 41, 1, ""};
  in->speakers[1] = {3001, 42, 1, "room"};
  in->speakers[2] = {1102, 255, 0, ""};
  t.translator->Post(kAgeAudioVolumeIndication, in);
  const auto* r = t.target->Record<RtcUserAudioVolume>(0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->count, 3u);
  EXPECT_EQ(r->speakers[0].level, 0);
  EXPECT_EQ(r->speakers[1].uid, 3001u);
  EXPECT_EQ(r->speakers[1].level, 1);
  EXPECT_EQ(r->speakers[2].level, 6);
}

TEST(TranslatorTest, EventsWithoutALiveTargetAndUnknownIdsAreFreedWithoutEffect) {
  auto translator = std::make_shared<AgoraRtcMsgCallBack>();
  translator->Post(kAgeUserJoined, new _AGE_USER_JOINED());  // no target yet
  auto target = std::make_shared<KeepingCallBack>();
  translator->SetMsgCallBack(target);
  translator->Post(4242, new _AGE_USER_JOINED());  // unknown id
  // The id says joined but the record is of the offline type, so the translator has to check the
  // record's real type before it reads any field.
  translator->Post(kAgeUserJoined, new _AGE_USER_OFFLINE());  // wrong record for its id
  EXPECT_EQ(target->Size(), 0u);
  target.reset();  // the callback window is gone
  translator->Post(kAgeUserOffline, new _AGE_USER_OFFLINE());
  // Leak checking (asan) shows any record that was not freed.
}

// The kit's sink turns every callback into a record of the right kind, on
// the kit's own thread.
class EngineSinkTest : public ::testing::Test {
 protected:
  // The engine is reset first because an earlier test may have left state in it. The sink gets
  // this test's translator before GetInstance initialises the engine.
  void SetUp() override {
    rtcsdk_testing::ResetEngine(createRtcEngine());
    CAGEngineEventHandler::Instance().SetMsgCallBack(translator_.translator);
    engine_ = CAgoraEngine::GetInstance(L"placeholder-app");
  }
  // The sink outlives the fixture, so it is detached from this test's translator here.
  void TearDown() override { CAGEngineEventHandler::Instance().SetMsgCallBack({}); }

  Translator translator_;
  CAgoraEngine* engine_ = nullptr;
};

TEST_F(EngineSinkTest, EveryForwardedCallbackArrivesAsItsRecord) {
  const std::thread::id self = std::this_thread::get_id();
  // Atomic because a kit thread writes it while the test thread waits.
  std::atomic<bool> onCallerThread{false};
  rtcsdk_testing::Fire(createRtcEngine(), 0, [&](agora::rtc::IRtcEngineEventHandler& s) {
    onCallerThread = std::this_thread::get_id() == self;
    s.onJoinChannelSuccess("room", 1101, 20);
    s.onRejoinChannelSuccess("room", 1101, 30);
    s.onUserJoined(3001, 0);
    s.onUserOffline(3001, 1);
    s.onUserMuteAudio(3001, true);
    s.onUserMuteVideo(3001, false);
    s.onFirstLocalVideoFrame(640, 480, 5);
    s.onFirstRemoteVideoDecoded(3001, 320, 240, 6);
    s.onLocalVideoStateChanged(2, 0);
    // This callback and the two after it are only logged. They come last, so the test must let
    // them finish before it can say that they posted nothing.
    s.onConnectionInterrupted();
    s.onConnectionLost();
    s.onWarning(1, "ignored");
  });
  // Nine of the twelve callbacks make a record.
  ASSERT_TRUE(translator_.target->WaitFor(9));
  EXPECT_FALSE(onCallerThread.load()) << "events must come on the kit's own threads";
  const int expected[] = {kRtcMsgChannelJoined,         kRtcMsgChannelReJoined,       kRtcMsgUserJoined,
                          kRtcMsgUserOffline,           kRtcMsgUserMuteAudio,         kRtcMsgUserMuteVideo,
                          kRtcMsgFirstLocalVideoFrame,  kRtcMsgFirstRemoteVideoFrame, kRtcMsgLocalVideoStateChanged};
  // The ninth record can arrive while the log-only callbacks are still running; the exact count
  // below means something only once the kit is idle.
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(createRtcEngine()));
  ASSERT_EQ(translator_.target->Size(), std::size(expected)) << "log-only callbacks posted something";
  // One kit thread ran the callbacks in order, so a record's index is its place in the lambda
  // above.
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(translator_.target->Msg(i), expected[i]) << i;
  EXPECT_EQ(translator_.target->Record<RtcChannelJoined>(0)->channelId, "room");
  EXPECT_EQ(translator_.target->Record<RtcUserOffline>(3)->uid, 3001u);
  EXPECT_TRUE(translator_.target->Record<RtcUserMuteAudio>(4)->muted);
  EXPECT_FALSE(translator_.target->Record<RtcUserMuteVideo>(5)->muted);
  EXPECT_EQ(translator_.target->Record<RtcFirstRemoteVideoFrame>(7)->width, 320);
}

TEST_F(EngineSinkTest, ConnectionChangesAreLoggedWithStateAndReason) {
  glog_testing::LogCapture log;
  rtcsdk_testing::Fire(createRtcEngine(), 1, [](agora::rtc::IRtcEngineEventHandler& s) {
    s.onConnectionStateChanged(4, 9);
    s.onConnectionLost();
  });
  // Only the state change makes a record. The idle wait after this covers the second callback,
  // whose log line could otherwise still be missing.
  ASSERT_TRUE(translator_.target->WaitFor(1));
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(createRtcEngine()));
  EXPECT_TRUE(log.Contains(
      "[agora] [rtc] [event_handler] state=4, reason=9 CAGEngineEventHandler::onConnectionStateChanged"));
  EXPECT_TRUE(log.Contains("[agora] [rtc] [event_handler] CAGEngineEventHandler::onConnectionLost"));
}

TEST_F(EngineSinkTest, LogFileSitsBesideTheExecutableWithTheSuffix) {
  const std::string folder = GetExeFolderA();
  // The second round shows that a new suffix replaces the old one: the first file is
  // AgoraSDK_dev.log, and _dev must be gone from the next name.
  for (const char* suffix : {"_dev", ""}) {
    engine_->SetLogSuffix(suffix);
    ASSERT_TRUE(engine_->SetLogFile());
    EXPECT_EQ(rtcsdk_testing::State(createRtcEngine(), "logFile"), folder + "AgoraSDK" + suffix + ".log");
  }
  // A path that names no file falls back to the default; one that exists is
  // taken, its backslashes made slashes.
  engine_->SetLogSuffix("");
  ASSERT_TRUE(engine_->SetLogFile(L"/nonexistent/dir/x.log"));
  EXPECT_EQ(rtcsdk_testing::State(createRtcEngine(), "logFile"), folder + "AgoraSDK.log");
}

TEST_F(EngineSinkTest, AnAppIdTheEngineRefusesLeavesItUninitialised) {
  // The refusal holds for one call, so the first GetInstance meets it and the second succeeds on
  // the same engine.
  rtcsdk_testing::SetResult(createRtcEngine(), "initialize", -101, 1);
  EXPECT_FALSE(CAgoraEngine::GetInstance(L"placeholder-app")->IsInitialized());
  EXPECT_TRUE(CAgoraEngine::GetInstance(L"placeholder-app")->IsInitialized()) << "every call initialises again";
}

// The sink's and the translator's weak pointers are replaced on the UI thread
// while the kit fires from two threads (run under tsan).
TEST_F(EngineSinkTest, ReinitialisingWhileTheKitFiresFromTwoThreadsIsSafe) {
  auto window = std::make_shared<KeepingCallBack>();
  std::atomic<bool> stop{false};
  std::atomic<int> fired{0};
  // Keeps both kit threads busy with events while the loop below swaps the pointers that those
  // events go through.
  std::thread feeder([&] {
    while (!stop.load()) {
      for (int thread = 0; thread < 2; ++thread) {
        rtcsdk_testing::Fire(createRtcEngine(), thread, [&](agora::rtc::IRtcEngineEventHandler& s) {
          s.onUserJoined(1, 0);
          s.onNetworkQuality(1, 2, 3);
          ++fired;
        });
      }
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Each round builds, initialises and destroys an adapter, so events also arrive between two
    // adapters.
    CAgoraRtcHandler handler("placeholder-app");
    // Odd rounds connect the window and even rounds connect nothing, so both kinds of change
    // happen under fire. Both branches name the type because the conditional needs a common one.
    handler.SetMsgCallBack(i % 2 ? std::weak_ptr<IRtcMsgCallBack>(window) : std::weak_ptr<IRtcMsgCallBack>());
    handler.Initialize();
  }
  // The last adapter's window gets what the kit fires from then on.
  CAgoraRtcHandler last("placeholder-app");
  last.SetMsgCallBack(window);
  last.Initialize();
  // The answer is kept and checked later: a failed assertion here would leave the test with the
  // feeder still joinable, which ends the process.
  const bool arrived = window->WaitFor(1);
  stop = true;
  feeder.join();
  // Queued callbacks still refer to the local counter, so they must finish before the test
  // returns.
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(createRtcEngine()));
  EXPECT_TRUE(arrived) << "nothing reached the last adapter's window";
  EXPECT_GT(fired.load(), 0);
}

}  // namespace

// The websocket signalling adapter: its address and proof, and its retry
// cycle against the local service's endpoint, on the manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <mutex>

#include "GLogTesting.h"
#include "signalling/LWSWebsocketSignalling.h"
#include "signalling/RtmRecords.h"
#include "signalling/SignallingSettings.h"
#include "support/RecordingTarget.h"
#include "support/WsPeer.h"
#include "win32/clock.h"

namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;

// The time, multiplier and addend are fixed inputs here, not the settings' values, so each
// expected address is a constant.
struct UriCase {
  const char* name;
  std::string base;
  int userId;
  int role;
  std::int64_t t;
  std::uint64_t multiplier;
  std::uint64_t addend;
  std::string expected;
};

void PrintTo(const UriCase& c, std::ostream* os) { *os << c.name; }

class LoginUriTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(LoginUriTest, AddressCarriesUserRoleLessonTimeAndProof) {
  const UriCase& c = GetParam();
  EXPECT_EQ(CLWSWebsocketSignalling::BuildUri(c.base, c.userId, c.role, "10088", c.t, c.multiplier, c.addend),
            c.expected);
}

// The first four rows share time, multiplier and addend and so the same proof, whatever the base,
// user and role are. User id -1 prints as 4294967295, which is 2^32 - 1, while role -3 keeps its
// sign. In ProofNumberWraps the product is near 4.9 * 10^27, far past 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Golden, LoginUriTest,
    ::testing::ValuesIn(std::vector<UriCase>{
        {"BaseWithoutSlash", "ws://h:1/sig", 1201, 0, 1700000000, 3, 7,
         "ws://h:1/sig/1201/0/10088/1700000000/5d4f58ce86272ecd8cb02f769099527d"},
        {"BaseWithSlashGetsNoSecond", "ws://h:1/sig/", 1201, 0, 1700000000, 3, 7,
         "ws://h:1/sig/1201/0/10088/1700000000/5d4f58ce86272ecd8cb02f769099527d"},
        {"EmptyBaseHasNoSlash", "", 1201, 0, 1700000000, 3, 7,
         "1201/0/10088/1700000000/5d4f58ce86272ecd8cb02f769099527d"},
        {"UserIdUnsignedRoleSigned", "ws://h:1", -1, -3, 1700000000, 3, 7,
         "ws://h:1/4294967295/-3/10088/1700000000/5d4f58ce86272ecd8cb02f769099527d"},
        // t * multiplier passes 2^63: it wraps and prints signed.
        {"ProofNumberWraps", "ws://h:1", 7, 1, 1700000000, 2862933555777941757ull, 3037000493ull,
         "ws://h:1/7/1/10088/1700000000/b056bca386ba9a3dd688f77d82805bb9"},
        {"NegativeTimeStaysSigned", "ws://h:1", 7, 1, -5, 3, 7, "ws://h:1/7/1/10088/-5/a8d2ec85eaf98407310b72eb73dda247"},
    }),
    [](const ::testing::TestParamInfo<UriCase>& info) { return info.param.name; });

struct LessonCase {
  const char* name;
  std::string lesson;
  std::string segment;
};

void PrintTo(const LessonCase& c, std::ostream* os) { *os << c.name; }

class LessonSegmentTest : public ::testing::TestWithParam<LessonCase> {};

// The lesson id is one segment of the address, whatever it holds.
TEST_P(LessonSegmentTest, LessonIdIsOnePercentEncodedSegment) {
  // Same user, role, time and factors as the first golden row, so the proof stays constant and the
  // lesson segment is the one part that varies.
  const std::string uri = CLWSWebsocketSignalling::BuildUri("ws://h:1/sig", 1201, 0, GetParam().lesson, 1700000000, 3, 7);
  EXPECT_EQ(uri, "ws://h:1/sig/1201/0/" + GetParam().segment + "/1700000000/5d4f58ce86272ecd8cb02f769099527d");
}

// A slash turns into %2F, so a lesson id cannot add segments, and dots are encoded as well, which
// keeps ".." from standing as a segment. Bytes above ASCII are encoded one by one: a three-byte
// character gives three escapes. A percent sign becomes %25 and cannot be read as an escape.
INSTANTIATE_TEST_SUITE_P(Lessons, LessonSegmentTest,
                         ::testing::ValuesIn(std::vector<LessonCase>{
                             {"Digits", "10088", "10088"},
                             {"SlashesAndDots", "../../admin/1", "%2E%2E%2F%2E%2E%2Fadmin%2F1"},
                             {"QueryAndFragment", "1?a=b#c", "1%3Fa%3Db%23c"},
                             {"SpaceAndPercent", "1 2%", "1%202%25"},
                             {"Utf8", "\xE8\xAF\xBE", "%E8%AF%BE"},
                             {"LettersStay", "Ab-_~9", "Ab-_~9"},
                         }),
                         [](const ::testing::TestParamInfo<LessonCase>& info) { return info.param.name; });

using sigtest::RecordingTarget;

// Runs the adapter against the real local service while its waits follow a clock the test moves by
// hand. A test therefore lets the adapter's threads reach their wait, advances the clock, and then
// polls the record or the target in real time, because network traffic still takes real time.
class WebsocketSignallingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new sigtest::WsPeer(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(peer_->ok()) << peer_->service().error();
    peer_->Clear();
    // The service is shared, and some tests leave it refusing every upgrade.
    peer_->Refuse(0);
    KRV::CSignallingSettings::Instance().SetWsCaBundle(peer_->service().caFile());
    // The manual clock goes in before the factory and handler exist, so no wait of theirs begins
    // on the real clock.
    win32::UseManualClock();
    factory_ = std::make_unique<CLWSWebsocketRtmHanderFactory>();
    target_ = std::make_shared<RecordingTarget>();
  }
  void TearDown() override {
    // The handler goes before the factory that made it, and both before the real clock returns, so
    // the adapter is torn down while the manual clock is still in force.
    handler_.reset();
    factory_.reset();
    win32::UseRealClock();
  }

  void Make(const std::string& url) {
    SignalLoginParams p;
    p.signalType = 1;
    p.url = url;
    p.userId = 1201;
    p.role = 0;
    p.courseId = L"10088";
    std::shared_ptr<IRtmHandler> out;
    ASSERT_EQ(factory_->Create(5, p, &out), 0);
    // The tests need Client and GetAttemptCount, which they reach through the adapter type; a
    // handler of another type gives null and fails the next line.
    handler_ = std::dynamic_pointer_cast<CLWSWebsocketSignalling>(out);
    ASSERT_TRUE(handler_);
    handler_->SetMsgCallBack(target_);
  }
  // The adapter waits between attempts: its time-limit thread and, unless the
  // cycle ended, its login thread.
  void WaitForWaiters(int n) { ASSERT_TRUE(win32::WaitForTimedWaiters(n)) << "the retry cycle never waited"; }

  static sigtest::WsPeer* peer_;
  std::unique_ptr<CLWSWebsocketRtmHanderFactory> factory_;
  std::shared_ptr<RecordingTarget> target_;
  std::shared_ptr<CLWSWebsocketSignalling> handler_;
};

sigtest::WsPeer* WebsocketSignallingTest::peer_ = nullptr;

TEST_F(WebsocketSignallingTest, FactoryServesTypeOneAndNeedsALessonId) {
  EXPECT_EQ(factory_->GetType(), 1);
  EXPECT_EQ(factory_->GetName(), "LWS RTM");
  SignalLoginParams p;
  p.signalType = 1;
  std::shared_ptr<IRtmHandler> out;
  EXPECT_EQ(factory_->Create(0, p, &out), 3);
  EXPECT_FALSE(out);
}

TEST_F(WebsocketSignallingTest, RefusedEveryTimeMakesFourAttemptsFiveSecondsApartThenOneFailure) {
  peer_->Refuse(-1);
  Make(peer_->service().WsUrl("/sig"));
  EXPECT_TRUE(handler_->Login());
  // Attempts come at 0, 5000, 10000 and 15000 ms. Both threads must be in their waits before each
  // clock step, or the wait could begin after the step and last too long; the second
  // WaitForWaiters, after 4999 ms, shows that the cycle is still waiting, and the last 1 ms
  // releases the next attempt.
  for (size_t attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(peer_->WaitForCount("refused", attempt)) << "attempt " << attempt;
    WaitForWaiters(2);
    win32::AdvanceClock(4999);
    WaitForWaiters(2);
    EXPECT_EQ(peer_->Events("upgrade").size(), attempt) << "an attempt came before its 5000 ms";
    win32::AdvanceClock(1);
  }
  ASSERT_TRUE(peer_->WaitForCount("refused", 4));
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmLoginFailed) == 1; }));
  auto failed = target_->Entries().back();
  EXPECT_EQ(failed.signalType, 1);
  EXPECT_EQ(failed.scode, 1);
  EXPECT_EQ(failed.ecode, -1);
  // The cycle has ended: no fifth attempt and no time-limit report.
  win32::AdvanceClock(30000);
  // The loop took 15000 ms, so the step above goes beyond the 30 s limit as well as any further 5
  // s wait.
  EXPECT_EQ(peer_->Events("upgrade").size(), 4u);
  EXPECT_EQ(target_->Entries().size(), 1u);
  EXPECT_EQ(handler_->GetAttemptCount(), 0);
}

TEST_F(WebsocketSignallingTest, ServerThatNeverAnswersFailsOnceAtThirtySeconds) {
  Make("ws://127.0.0.1:" + std::to_string(peer_->service().wsHangPort()) + "/sig");
  handler_->Login();
  // One waiter, not two: the first attempt is still pending, so there is no wait between attempts,
  // just the time limit.
  WaitForWaiters(1);
  win32::AdvanceClock(29999);
  WaitForWaiters(1);
  EXPECT_EQ(target_->Entries().size(), 0u);
  win32::AdvanceClock(1);
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmLoginFailed) == 1; }));
  // -2 marks the time limit; running out of attempts gives -1.
  EXPECT_EQ(target_->Entries().back().ecode, -2);
  EXPECT_EQ(target_->Entries().back().scode, 1);
  EXPECT_EQ(handler_->Client().GetState(), LWSWebsocketClient::kClosed);
}

TEST_F(WebsocketSignallingTest, OpenOnTheThirdAttemptJoinsAndALaterCloseStartsOverAtOnce) {
  peer_->Refuse(2);
  Make(peer_->service().WsUrl("/sig"));
  handler_->Login();
  for (size_t attempt = 1; attempt <= 2; ++attempt) {
    ASSERT_TRUE(peer_->WaitForCount("refused", attempt));
    WaitForWaiters(2);
    win32::AdvanceClock(5000);
  }
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmChannelJoined) == 1; }));
  EXPECT_EQ(handler_->GetAttemptCount(), 0);
  EXPECT_EQ(peer_->Events("open").size(), 1u);
  // Login while open does nothing.
  handler_->Login();
  // The server drops it after a long open: a new attempt follows without
  // waiting, unreported.
  win32::AdvanceClock(CLWSWebsocketSignalling::kShortOpenMs);
  ASSERT_EQ(peer_->Drop(), 1);
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmChannelJoined) == 2; }));
  // Two refused, one opened, one after the drop: 2 + 1 + 1 = 4. The second Login added none.
  EXPECT_EQ(peer_->Events("upgrade").size(), 4u);
  EXPECT_EQ(target_->Count(kMsgRtmLoginFailed), 0u);
}

TEST_F(WebsocketSignallingTest, LogoutDuringTheWaitMakesNoFurtherAttempt) {
  peer_->Refuse(-1);
  Make(peer_->service().WsUrl("/sig"));
  handler_->Login();
  ASSERT_TRUE(peer_->WaitForCount("refused", 1));
  WaitForWaiters(2);
  EXPECT_TRUE(handler_->Logout());
  // Long enough to pass both the 5 s wait and the 30 s limit, so an attempt or report left over
  // would show.
  win32::AdvanceClock(60000);
  EXPECT_EQ(peer_->Events("upgrade").size(), 1u);
  EXPECT_EQ(handler_->Client().GetState(), LWSWebsocketClient::kClosed);
  EXPECT_TRUE(target_->Entries().empty());
}

TEST_F(WebsocketSignallingTest, FramesBecomeChannelMessagesAndSendsLeaveAsFrames) {
  Make(peer_->service().WsUrl("/sig"));
  EXPECT_FALSE(handler_->SendChannelMessage("early", false)) << "not open yet";
  handler_->Login();
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmChannelJoined) == 1; }));
  ASSERT_EQ(peer_->Send("{\"cmdType\":\"ControlCourse\"}"), 1);
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmMessageChannelReceive) == 1; }));
  EXPECT_EQ(target_->Entries().back().text, "{\"cmdType\":\"ControlCourse\"}");
  EXPECT_TRUE(handler_->SendChannelMessage("from-student", false));
  ASSERT_TRUE(peer_->WaitForCount("in", 1));
  EXPECT_EQ(peer_->Events("in")[0].text, "from-student");
  EXPECT_EQ(peer_->Events("open")[0].userId, "1201");
}

TEST_F(WebsocketSignallingTest, TheProofNeverReachesTheLog) {
  glog_testing::LogCapture capture;
  peer_->Refuse(1);  // a refused handshake is logged too
  Make(peer_->service().WsUrl("/sig"));
  handler_->Login();
  ASSERT_TRUE(peer_->WaitForCount("refused", 1));
  WaitForWaiters(2);
  win32::AdvanceClock(5000);
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmChannelJoined) == 1; }));
  // The address is logged up to the lesson segment; finding it shows that the capture works, so
  // the absence below means something.
  EXPECT_TRUE(capture.Contains("WS uri " + peer_->service().WsUrl("/sig") + "/1201/0/10088/"));
  const auto& s = KRV::CSignallingSettings::Instance();
  const std::int64_t now = std::time(nullptr);
  // The proof depends on the second in which the address was built, which the test does not know,
  // so six candidates from now - 5 to now are tried.
  for (std::int64_t t = now - 5; t <= now; ++t) {
    EXPECT_THAT(capture.Lines(), Each(Not(HasSubstr(KRV::MakeLoginProof(t, s.ProofMultiplier(), s.ProofAddend())))));
  }
}

// Over TLS the library has more to say (certificates, the handshake); none
// of it holds the proof either.
TEST_F(WebsocketSignallingTest, TheProofNeverReachesTheLogOverTls) {
  glog_testing::LogCapture capture;
  Make(peer_->service().WssUrl("/sig", "localhost"));
  handler_->Login();
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmChannelJoined) == 1; }));
  // Shows that the library's own handshake lines reach the capture, without which the search for
  // the proof would pass on an empty log.
  EXPECT_TRUE(capture.Contains("lws_http_client_http_response 101"));
  const auto& s = KRV::CSignallingSettings::Instance();
  const std::int64_t now = std::time(nullptr);
  for (std::int64_t t = now - 5; t <= now; ++t) {
    EXPECT_THAT(capture.Lines(), Each(Not(HasSubstr(KRV::MakeLoginProof(t, s.ProofMultiplier(), s.ProofAddend())))));
  }
}

TEST_F(WebsocketSignallingTest, RecordsToAGoneTargetAreFreedUnposted) {
  Make(peer_->service().WsUrl("/sig"));
  target_.reset();  // the adapter holds it weakly
  handler_->Login();
  ASSERT_TRUE(peer_->WaitForCount("open", 1));
  EXPECT_TRUE(sigtest::WaitUntil([&] { return handler_->Client().GetState() == LWSWebsocketClient::kOpen; }));
}

// A server that accepts and closes at once is not dialled at network speed:
// each new cycle waits 5 s first, the wait doubling up to 30 s.
TEST_F(WebsocketSignallingTest, ShortOpensMakeTheNextCycleWaitGrowingToThirtySeconds) {
  peer_->CloseAfterOpen(-1);
  Make(peer_->service().WsUrl("/sig"));
  handler_->Login();
  const int waits[] = {5000, 10000, 20000, 30000, 30000};
  // Starts at 1 and grows by one per wait, so it ends at 6, and the joined records must reach the
  // same number.
  size_t opens = 1;
  ASSERT_TRUE(peer_->WaitForCount("closed", opens));
  for (const int wait : waits) {
    WaitForWaiters(2);
    win32::AdvanceClock(wait - 1);
    WaitForWaiters(2);
    EXPECT_EQ(peer_->Events("upgrade").size(), opens) << "an attempt came before its " << wait << " ms";
    win32::AdvanceClock(1);
    ++opens;
    ASSERT_TRUE(peer_->WaitForCount("closed", opens)) << "no attempt after " << wait << " ms";
  }
  EXPECT_EQ(target_->Count(kMsgRtmLoginFailed), 0u) << "each cycle opened, so none failed";
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmChannelJoined) == opens; }));
  peer_->CloseAfterOpen(0);
  // An open that lasts resets the pace: its close is followed at once.
  WaitForWaiters(2);
  // The pace has reached 30 s, so one more full wait is needed before the attempt that stays open.
  // That makes 7 joined records, and the drop brings the eighth without another step of the clock.
  win32::AdvanceClock(30000);
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmChannelJoined) == opens + 1; }));
  win32::AdvanceClock(CLWSWebsocketSignalling::kShortOpenMs);
  ASSERT_EQ(peer_->Drop(), 1);
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmChannelJoined) == opens + 2; }));
}

// The silent server is lost through the library's ping; the adapter starts
// a new cycle on its own and joins again once the server answers.
TEST_F(WebsocketSignallingTest, ASilentServerStartsTheRetryCycle) {
  // SetUp's factory is replaced so that the liveness values are in place before the one used here
  // starts anything.
  handler_.reset();
  factory_.reset();
  LwsSetLiveness(1, 2);
  factory_ = std::make_unique<CLWSWebsocketRtmHanderFactory>();
  Make(peer_->service().WsUrl("/sig"));
  handler_->Login();
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmChannelJoined) == 1; }));
  peer_->Silence(true);
  // The library's ping runs in real time, so this limit is in real milliseconds while the manual
  // clock stands still. The result is asserted after the service and liveness are restored, so
  // that a failure does not leave them changed.
  const bool lost = sigtest::WaitUntil(
      [&] { return handler_->Client().GetState() != LWSWebsocketClient::kOpen; }, 20000);
  peer_->Silence(false);
  LwsSetLiveness(30, 40);
  ASSERT_TRUE(lost) << "the silent server was never noticed";
  // A short open: the new cycle waits its 5 s, then joins.
  WaitForWaiters(2);
  // No manual time passed during the open, so it counted as short; kShortOpenMs has to cover the 5
  // s wait for this one step to release it.
  win32::AdvanceClock(CLWSWebsocketSignalling::kShortOpenMs);
  ASSERT_TRUE(sigtest::WaitUntil([&] { return target_->Count(kMsgRtmChannelJoined) == 2; }));
  EXPECT_EQ(target_->Count(kMsgRtmLoginFailed), 0u);
}

// A relaunch of the cycle that is on its way when the user logs out ends
// there: logout is final.
TEST_F(WebsocketSignallingTest, LogoutEndsARelaunchOnItsWay) {
  std::mutex mutex;
  std::condition_variable cv;
  int entered = 0, finished = 0;
  bool release = false;
  // The hook is called with true before a relaunch and with false after it. The first relaunch is
  // held in cv.wait, which lets go of the mutex so that the test can log out and release it; a
  // second would be counted in entered without being held.
  CLWSWebsocketSignalling::SetRelaunchHookForTest([&](bool before) {
    std::unique_lock<std::mutex> lock(mutex);
    if (before) {
      if (++entered == 1) {
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
      }
    } else {
      ++finished;
    }
    cv.notify_all();
  });
  // Every connect of this address fails on the login thread itself, which
  // relaunches the cycle on a thread of its own.
  Make("http://127.0.0.1:1/sig");
  handler_->Login();
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered == 1; }));
  }
  handler_->Logout();
  {
    // Logout has returned while the relaunch is still held, so what the relaunch does from here on
    // comes after it.
    std::unique_lock<std::mutex> lock(mutex);
    release = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished == 1; }));
  }
  // The hook refers to locals of this test, so it is taken out before they go, once the relaunch
  // has passed through it.
  CLWSWebsocketSignalling::SetRelaunchHookForTest(nullptr);
  EXPECT_EQ(handler_->GetAttemptCount(), 0) << "a new cycle started after the logout";
  win32::AdvanceClock(60000);
  EXPECT_TRUE(target_->Entries().empty());
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(entered, 1);
}

}  // namespace

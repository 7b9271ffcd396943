// The signalling manager's rules with fake adapters: creation, the relogin and
// report decisions, the summary code, message filtering and sending, the
// heartbeat threads on the manual clock, and the callback window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "GLogTesting.h"
#include "common/ParamMap.h"
#include "shell/SControlCenter.h"
#include "signalling/RtmHandlerMgr.h"
#include "signalling/RtmHandlerMgrTesting.h"
#include "support/FakeSignal.h"
#include "support/WsPeer.h"
#include "win32/clock.h"
#include "win32/message.h"
#include "win32/window.h"

namespace {

using sigtest::FakeFactory;
using sigtest::FakeHandler;
using sigtest::RecordingSink;
using ::testing::ElementsAre;

// Builds a login record for one signal type. Fields not set here keep their defaults. Here uid is
// the record's own uid, which the message filter compares with a sender, and a heartbeat interval
// of 0 means that no heartbeat thread starts.
SignalLoginParams Record(int type, int uid = 0, int heartbeatMs = 0) {
  SignalLoginParams p;
  p.signalType = type;
  p.uid = uid;
  p.heartbeatIntervalMs = heartbeatMs;
  return p;
}

// Drives a real manager over fake factories and a recording sink. Events go straight into
// HandleCallbackMessage instead of through the callback window, so each decision has been made by
// the time the helper returns, and a test can check state and sink calls on the next line.
class Harness {
 public:
  // Pairs results[i] with types[i]; a missing result counts as 0, a factory that succeeds. For
  // example ({0, 1}, {2, 0}) makes type 0 fail with code 2 while type 1 works, and ({0, 1}) makes
  // both work.
  explicit Harness(std::vector<int> types, std::vector<int> results = {}) {
    std::vector<std::shared_ptr<IRtmHandlerFactory>> list;
    for (size_t i = 0; i < types.size(); ++i) {
      factories.push_back(std::make_shared<FakeFactory>(types[i], i < results.size() ? results[i] : 0));
      // The same factory objects are kept twice: the manager gets them through the interface, and
      // the tests keep the fake type so that they can set initResult and read created.
      list.push_back(factories.back());
    }
    mgr = std::make_shared<CRtmHandlerMgr>(list);
    sink = std::make_shared<RecordingSink>();
    mgr->SetEventHandler(sink);
  }
  int Create(std::list<SignalLoginParams> records, int uid = 77) { return mgr->Create(uid, std::move(records)); }
  // Only for a type whose adapter Create has made: the result is dereferenced without a check, and
  // GetHandler returns null for a skipped or failed type. The cast holds because the factories
  // here are all fakes.
  FakeHandler& H(int type) { return *std::static_pointer_cast<FakeHandler>(mgr->GetHandler(type)); }
  // The numbers the tests compare: 1 after Create, 2 while a login or relogin runs, 3 after a
  // failure or a lost connection, 4 connected again, 5 after LogoutAll, 7 after a logout with code
  // 6.
  int State(int type) { return mgr->GetHandler(type)->GetState(); }

  void LoginFailed(int t, int scode, int ecode = 5) {
    // The harness allocates the record and does not delete it, so ownership goes with the call.
    // Message number and record type have to be a matching pair, here and in the helpers below.
    mgr->HandleCallbackMessage(kMsgRtmLoginFailed, t, new RtmLoginFailed{t, scode, ecode, L""});
  }
  void JoinFailed(int t, int scode) {
    mgr->HandleCallbackMessage(kMsgRtmChannelJoinFailed, t, new RtmChannelJoinFailed{"room", t, scode, 9});
  }
  void Logout(int t, int scode) { mgr->HandleCallbackMessage(kMsgSignalLogout, t, new SignalLogout{t, scode, 0}); }
  void Joined(int t) { mgr->HandleCallbackMessage(kMsgRtmChannelJoined, t, new RtmChannelJoined{t, "room"}); }
  void Lost(int t, int scode, bool retrying) {
    mgr->HandleCallbackMessage(kMsgRtmConnectionLost, t, new RtmConnectionLost{t, scode, retrying, 8});
  }
  void Connected(int t) { mgr->HandleCallbackMessage(kMsgRtmConnectionConnected, t, new RtmConnectionConnected{t}); }
  void Message(int t, int rtmuid, const std::string& text) {
    mgr->HandleCallbackMessage(kMsgRtmMessageChannelReceive, t, new RtmMessageChannelReceive{"room", "acc", rtmuid, text});
  }

  std::vector<std::shared_ptr<FakeFactory>> factories;
  std::shared_ptr<CRtmHandlerMgr> mgr;
  std::shared_ptr<RecordingSink> sink;
};

// ---- creation ----

TEST(RtmHandlerMgrCreate, TwoRecordsOfOneTypeMakeOneAdapterInitialisedAndGivenTheWindow) {
  Harness h({0});
  ASSERT_EQ(h.Create({Record(0), Record(0)}), 0);
  EXPECT_EQ(h.factories[0]->created, 1);
  // The adapter is still in state 0 while Init runs; state 1 is set afterwards. The call list also
  // fixes the order: Init comes before the adapter is given its callback target.
  EXPECT_EQ(h.H(0).stateAtInit, 0);
  EXPECT_EQ(h.State(0), 1);
  EXPECT_THAT(h.H(0).Calls(), ElementsAre("Init", "SetMsgCallBack"));
  // The budget is full before any join; a later join only refills it.
  EXPECT_EQ(h.mgr->GetReloginBudget(0), 10);
}

TEST(RtmHandlerMgrCreate, AFailedInitStillLeavesTheAdapterInitialised) {
  Harness h({0});
  // Has to be set before Create, since that is when the factory makes the adapter and Init is
  // called on it.
  h.factories[0]->initResult = false;
  ASSERT_EQ(h.Create({Record(0)}), 0);
  EXPECT_EQ(h.State(0), 1);
  h.mgr->LoginAll();
  EXPECT_EQ(h.State(0), 2) << "its login is still started; it just brings no event";
}

TEST(RtmHandlerMgrCreate, RecordWithoutFactoryIsSkippedAndASecondCreateChangesNothing) {
  Harness h({0});
  // A record nobody can serve is not an error. Create returns 0 and the manager counts as created
  // although it holds no adapter, which is why the next Create leaves the factory untouched.
  EXPECT_EQ(h.Create({Record(5)}), 0);
  EXPECT_EQ(h.mgr->GetHandler(5), nullptr);
  EXPECT_EQ(h.mgr->GetHandler(0), nullptr);
  EXPECT_EQ(h.Create({Record(0)}), 0);
  EXPECT_EQ(h.factories[0]->created, 0) << "a created manager must not create again";
}

TEST(RtmHandlerMgrCreate, AllFactoriesFailingGiveTheFirstCodeAndAnEmptyManager) {
  glog_testing::LogCapture capture;
  Harness h({0, 1}, {2, 3});
  // The records are walked in their own order, not in type order: type 1 comes first and fails
  // with 3, then type 0 fails with 2, so the first code is 3.
  EXPECT_EQ(h.Create({Record(1), Record(0)}), 3);
  EXPECT_TRUE(capture.Contains("Create Signals Failed"));
  // Unlike a skipped record, a failure of every factory leaves the manager not created.
  EXPECT_FALSE(h.mgr->IsCreated());
  EXPECT_EQ(h.mgr->GetHandler(0), nullptr);
}

TEST(RtmHandlerMgrCreate, OneFactorySucceedingIsEnough) {
  Harness h({0, 1}, {2, 0});
  // The failure code 2 of type 0 is dropped because type 1 succeeds.
  EXPECT_EQ(h.Create({Record(0), Record(1)}), 0);
  EXPECT_EQ(h.mgr->GetHandler(0), nullptr);
  EXPECT_NE(h.mgr->GetHandler(1), nullptr);
}

// ---- relogin and report decisions ----

TEST(RtmHandlerMgrRules, FirstLoginFailureIsReportedOnceAllFailedAndNeverRetried) {
  Harness h({0, 1});
  ASSERT_EQ(h.Create({Record(0), Record(1)}), 0);
  h.mgr->LoginAll();
  EXPECT_EQ(h.State(0), 2);
  EXPECT_EQ(h.State(1), 2);
  // The failure is stored but not reported, because signal 1 is in state 2 and could still join.
  h.LoginFailed(0, 1);
  EXPECT_TRUE(h.sink->calls.empty()) << "signal 1 is still logging in";
  // Now no signal is left that could join, so one report goes out for both. Its code is the
  // summary of the stored codes 1 and 6, which is 6.
  h.LoginFailed(1, 6);
  EXPECT_THAT(h.sink->calls, ElementsAre("JoinFailed:6"));
  // The report carries the state of each signal, so the earlier silent failure of signal 0 is in
  // it with its own code 1 and the harness's default ecode 5.
  ASSERT_EQ(h.sink->lastStates.size(), 2u);
  EXPECT_EQ(h.sink->lastStates[0].scode, 1);
  EXPECT_EQ(h.sink->lastStates[0].ecode, 5);
  // A further LoginAll does not touch a signal that has failed: the Login count stays at the one
  // from the first call.
  h.mgr->LoginAll();
  EXPECT_EQ(h.H(0).Count("Login"), 1);
  EXPECT_EQ(h.H(0).Count("Relogin"), 0);
}

TEST(RtmHandlerMgrRules, AfterAJoinTenReloginsFollowThenTheEleventhFailureIsReported) {
  Harness h({0});
  ASSERT_EQ(h.Create({Record(0)}), 0);
  h.mgr->LoginAll();
  h.Joined(0);
  EXPECT_THAT(h.sink->calls, ElementsAre("Joined"));
  h.sink->calls.clear();
  // Each failure takes one from the budget of 10, puts the signal back into state 2 and, as no
  // other signal is connected, tells the sink "Relogin".
  for (int i = 0; i < 10; ++i) {
    h.LoginFailed(0, 1);
    EXPECT_EQ(h.State(0), 2) << "relogin " << i;
  }
  EXPECT_EQ(h.sink->Count("Relogin"), 10);
  EXPECT_EQ(h.H(0).Count("Relogin"), 10);
  // The budget is now 0, so the same code 1 that was retried ten times ends in state 3 and a
  // report, and the adapter gets no further call.
  h.LoginFailed(0, 1);
  EXPECT_EQ(h.sink->calls.back(), "JoinFailed:1");
  EXPECT_EQ(h.H(0).Count("Relogin"), 10);
  EXPECT_EQ(h.State(0), 3);
  // A join gives the signal its budget again.
  h.Joined(0);
  EXPECT_EQ(h.mgr->GetReloginBudget(0), 10);
  // Shows that the refilled budget is really used: the count goes from 10 to 11.
  h.LoginFailed(0, 1);
  EXPECT_EQ(h.H(0).Count("Relogin"), 11);
}

// One code that ends the session even though the signal has joined and its budget is full. The
// final state differs by cause: 3 for a login failure, 7 for being logged in elsewhere.
struct NoReloginCase {
  const char* name;
  bool logout;  // a logout event (1028) instead of a login failure (1027)
  int scode;
  std::string report;
  int finalState;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const NoReloginCase& c, std::ostream* os) { *os << c.name; }

class RtmHandlerMgrNoRelogin : public ::testing::TestWithParam<NoReloginCase> {};

TEST_P(RtmHandlerMgrNoRelogin, CodeIsReportedWithoutARelogin) {
  const NoReloginCase& c = GetParam();
  Harness h({0});
  ASSERT_EQ(h.Create({Record(0)}), 0);
  h.mgr->LoginAll();
  // The join matters: before the first one no failure is retried at all, so without it the test
  // would pass for any code.
  h.Joined(0);
  h.sink->calls.clear();
  if (c.logout) h.Logout(0, c.scode);
  else h.LoginFailed(0, c.scode);
  EXPECT_THAT(h.sink->calls, ElementsAre(c.report));
  EXPECT_EQ(h.H(0).Count("Relogin"), 0);
  EXPECT_EQ(h.State(0), c.finalState);
}

INSTANTIATE_TEST_SUITE_P(Codes, RtmHandlerMgrNoRelogin,
                         ::testing::ValuesIn(std::vector<NoReloginCase>{
                             {"InvalidToken", false, 2, "JoinFailed:2", 3},
                             {"Code3", false, 3, "JoinFailed:3", 3},
                             {"LoggedInElsewhere", true, 6, "JoinFailed:6", 7},
                         }),
                         [](const ::testing::TestParamInfo<NoReloginCase>& info) { return info.param.name; });

TEST(RtmHandlerMgrRules, ServerLogoutWithAnotherCodeLogsInAgain) {
  Harness h({0});
  ASSERT_EQ(h.Create({Record(0)}), 0);
  h.mgr->LoginAll();
  h.Joined(0);
  h.sink->calls.clear();
  // Code 1 is the contrast to code 6 in the cases above: a logout event alone does not end the
  // session, its code decides.
  h.Logout(0, 1);
  EXPECT_THAT(h.sink->calls, ElementsAre("Relogin"));
  EXPECT_EQ(h.H(0).Count("Relogin"), 1);
}

TEST(RtmHandlerMgrRules, WithTheOtherSignalConnectedAReloginStartsSilently) {
  Harness h({0, 1});
  ASSERT_EQ(h.Create({Record(0), Record(1)}), 0);
  h.mgr->LoginAll();
  h.Joined(0);
  // Signal 0 is already connected, so this second join changes nothing for the classroom and is
  // not passed on.
  h.Joined(1);
  EXPECT_THAT(h.sink->calls, ElementsAre("Joined")) << "the classroom hears only of the first signal";
  h.sink->calls.clear();
  // Signal 0 still carries the messages, so signal 1 is logged in again without a "Relogin" to the
  // sink. The single-signal tests do see one, because there nothing else is connected.
  h.JoinFailed(1, 1);
  EXPECT_TRUE(h.sink->calls.empty());
  EXPECT_EQ(h.H(1).Count("Relogin"), 1);
  EXPECT_EQ(h.H(0).Count("Relogin"), 0) << "a connected signal is not logged in again";
}

TEST(RtmHandlerMgrRules, WithTheOtherSignalLostAFailureWithoutReloginIsReported) {
  Harness h({0, 1});
  ASSERT_EQ(h.Create({Record(0), Record(1)}), 0);
  h.mgr->LoginAll();
  h.Joined(0);
  h.Joined(1);
  // After this no signal is connected. Code 2 is not retried, so the failure that follows has to
  // reach the sink, with the summary of the stored codes 1 and 2, which is 2.
  h.Lost(0, 1, true);
  h.sink->calls.clear();
  h.LoginFailed(1, 2);
  EXPECT_THAT(h.sink->calls, ElementsAre("JoinFailed:2"));
}

TEST(RtmHandlerMgrRules, ConnectionEventsReachTheSinkOnlyAfterAJoin) {
  Harness h({0});
  ASSERT_EQ(h.Create({Record(0)}), 0);
  h.mgr->LoginAll();
  h.Connected(0);
  EXPECT_EQ(h.State(0), 2) << "connection back before the first join changes nothing";
  EXPECT_TRUE(h.sink->calls.empty());
  h.Joined(0);
  // A loss after the join moves the signal to state 3 and stores its code as a failure report,
  // even though retrying is false.
  h.Lost(0, 6, false);
  EXPECT_EQ(h.State(0), 3);
  EXPECT_EQ(h.mgr->GetFailureReports()[0].scode, 6);
  // The same event that was ignored before the join now restores state 4, removes the stored
  // report and reaches the sink as "Connected", not as a second "Joined".
  h.Connected(0);
  EXPECT_EQ(h.State(0), 4);
  EXPECT_TRUE(h.mgr->GetFailureReports().empty()) << "a connected signal has no failure report";
  EXPECT_THAT(h.sink->calls, ElementsAre("Joined", "Lost:6", "Connected"));
}

struct SummaryCase {
  const char* name;
  std::vector<int> scodes;  // by signal type 0, 1, ...
  int expected;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class RtmHandlerMgrSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(RtmHandlerMgrSummary, WalkInTypeOrderGivesTheSummaryCode) {
  SignalStateMap reports;
  // The position in scodes becomes the signal type and so the map key; SixThenOne stores 6 for
  // type 0 and 1 for type 1.
  for (size_t i = 0; i < GetParam().scodes.size(); ++i) reports[int(i)] = SignalState{int(i), GetParam().scodes[i], 0};
  EXPECT_EQ(CRtmHandlerMgr::SummaryCode(reports), GetParam().expected);
}

// The pairs show which code survives the walk. A later 1 replaces 0 and 4 but not 3 or 6, while a
// later 2 or 6 replaces a 1. With no reports at all the result is 0.
INSTANTIATE_TEST_SUITE_P(Codes, RtmHandlerMgrSummary,
                         ::testing::ValuesIn(std::vector<SummaryCase>{
                             {"OneThenSix", {1, 6}, 6},
                             {"SixThenOne", {6, 1}, 6},
                             {"ThreeThenOne", {3, 1}, 3},
                             {"OneThenTwo", {1, 2}, 2},
                             {"ZeroThenOne", {0, 1}, 1},
                             {"FourThenOne", {4, 1}, 1},
                             {"None", {}, 0},
                         }),
                         [](const ::testing::TestParamInfo<SummaryCase>& info) { return info.param.name; });

// ---- messages ----

TEST(RtmHandlerMgrMessages, OnlyAMessageCarryingTheOwnUidIsDropped) {
  Harness h({0});
  // The filter goes by the uid in the record, 1201, and not by the 77 that the harness passes to
  // Create.
  ASSERT_EQ(h.Create({Record(0, 1201)}), 0);
  // A sender uid of 0 matches no own uid and is delivered.
  h.Message(0, 0, "zero");
  h.Message(0, 1201, "own");
  h.Message(0, 3001, "teacher");
  EXPECT_THAT(h.sink->calls, ElementsAre("Msg:zero", "Msg:teacher"));
}

TEST(RtmHandlerMgrMessages, SendReachesOnlyConnectedSignals) {
  glog_testing::LogCapture capture;
  Harness h({0, 1});
  ASSERT_EQ(h.Create({Record(0), Record(1)}), 0);
  h.mgr->LoginAll();
  // With nobody connected the text is logged and dropped. It is not queued: signal 1 joins right
  // after this and must not receive it.
  h.mgr->SendChannelMsg("nobody");
  EXPECT_TRUE(capture.Contains("Rtm SendChannelMsg() -> msg=nobody"));
  h.Joined(1);
  h.mgr->SendChannelMsg("cmd");
  // Signal 0 is still logging in, state 2, which is not enough to be sent to.
  EXPECT_EQ(h.H(0).CountPrefix("Send:"), 0);
  EXPECT_EQ(h.H(1).Count("Send:cmd:0"), 1);
  EXPECT_EQ(h.H(1).Count("Send:nobody:0"), 0);
}

TEST(RtmHandlerMgrMessages, LogoutAllLeavesThenLogsOutEverySignal) {
  Harness h({0, 1});
  ASSERT_EQ(h.Create({Record(0), Record(1)}), 0);
  h.mgr->LoginAll();
  // Drops the calls from Create and LoginAll, so that the list below holds only what LogoutAll
  // does. Neither signal has joined, yet each one still leaves its channel before it logs out.
  h.H(0).ClearCalls();
  h.mgr->LogoutAll();
  EXPECT_THAT(h.H(0).Calls(), ElementsAre("LeaveChannel", "Logout"));
  EXPECT_EQ(h.State(0), 5);
  EXPECT_EQ(h.State(1), 5);
}

// ---- heartbeat ----

class RtmHandlerMgrHeartbeat : public ::testing::Test {
 protected:
  // The control centre has to exist before a join starts a heartbeat thread, because the thread
  // reads it for each message.
  void SetUp() override {
    ParamMap map;
    map.Set(L"identity", L"1");
    map.Set(L"lessonID", L"10088");
    ASSERT_NE(SControlCenter::CreateInstance(map.ToString()), nullptr);
    win32::UseManualClock();
  }
  // The Harness is local to each test body, so it is already gone when the clock is switched back
  // and the control centre destroyed.
  void TearDown() override {
    win32::UseRealClock();
    SControlCenter::DestroyInstance();
  }
  // The beats are sent from the heartbeat thread, so the count has to be polled. It waits for at
  // least n; a test that needs exactly n checks the count afterwards.
  static bool WaitSends(FakeHandler& h, int n) {
    return sigtest::WaitUntil([&] { return h.CountPrefix("Send:") >= n; });
  }
  // Signal 1 joined with a 10 s heartbeat, its first beat sent.
  static void JoinAndBeatOnce(Harness& h) {
    // ASSERT leaves only this helper, not the test that called it, so the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(h.Create({Record(1, 0, 10000)}), 0);
    h.mgr->LoginAll();
    h.Joined(1);
    ASSERT_TRUE(WaitSends(h.H(1), 1));
  }
};

TEST_F(RtmHandlerMgrHeartbeat, FirstBeatAtTheJoinThenOnePerInterval) {
  glog_testing::LogCapture capture;
  Harness h({1});
  ASSERT_EQ(h.Create({Record(1, 0, 10000)}), 0);
  h.mgr->LoginAll();
  h.Joined(1);
  EXPECT_TRUE(h.mgr->HasHeartbeat(1));
  ASSERT_TRUE(WaitSends(h.H(1), 1));
  // The clock may move only once the thread is in its timed wait. Advanced earlier, the thread
  // would start its 10000 ms from the later time and the next beat would not fall where the test
  // expects it.
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  // One millisecond short of the interval: 9999 leaves the count at 1, and the single millisecond
  // after it makes 10000 and brings the second beat.
  win32::AdvanceClock(9999);
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  EXPECT_EQ(h.H(1).CountPrefix("Send:"), 1);
  win32::AdvanceClock(1);
  ASSERT_TRUE(WaitSends(h.H(1), 2));
  int beats = 0;
  for (const std::string& call : h.H(1).Calls()) {
    // Adds 1 for each matching call. rfind from position 0 tests that the text starts with the
    // prefix, and the find checks the end of the message with its empty cmdParam.
    beats += call.rfind("Send:{", 0) == 0 && call.find("\"cmdType\":\"KrvHeartBeat\",\"cmdParam\":{}}:0") != std::string::npos;
  }
  EXPECT_EQ(beats, 2);
  EXPECT_TRUE(capture.Contains("Signal type(1): start heartbeat msg sending."));
}

TEST_F(RtmHandlerMgrHeartbeat, ARejoinEndsTheOldThreadBeforeTheNewOneStarts) {
  glog_testing::LogCapture capture;
  Harness h({1});
  ASSERT_NO_FATAL_FAILURE(JoinAndBeatOnce(h));
  // A second join without a logout in between. The old thread has to go first, and the new one
  // beats at once, which makes the second send.
  h.Joined(1);
  EXPECT_TRUE(capture.Contains("Signal type(1): terminate heartbeat msg sending."));
  ASSERT_TRUE(WaitSends(h.H(1), 2));
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  // One full interval gives one more beat, 2 + 1 = 3. If the old thread were still running there
  // would be 4.
  win32::AdvanceClock(10000);
  ASSERT_TRUE(WaitSends(h.H(1), 3));
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  EXPECT_EQ(h.H(1).CountPrefix("Send:"), 3) << "two heartbeat threads are alive";
}

// The heartbeat reads the control centre as it sends, so it ends with the
// signalling, even while someone else still holds the manager.
TEST_F(RtmHandlerMgrHeartbeat, LogoutAndUninitEndTheThreadAtOnce) {
  for (const bool logout : {true, false}) {
    SCOPED_TRACE(logout ? "logout" : "uninit");
    glog_testing::LogCapture capture;
    Harness h({1});
    ASSERT_NO_FATAL_FAILURE(JoinAndBeatOnce(h));
    if (logout) h.mgr->LogoutAll();
    else h.mgr->Uninit();
    // Checked without waiting: the thread has to be gone when LogoutAll or Uninit returns.
    EXPECT_FALSE(h.mgr->HasHeartbeat(1));
    EXPECT_TRUE(capture.Contains("Signal type(1): end heartbeat msg sending."));
    // A thread still alive would send its second beat at this advance.
    win32::AdvanceClock(10000);
    EXPECT_EQ(h.H(1).CountPrefix("Send:"), 1);
  }
}

TEST_F(RtmHandlerMgrHeartbeat, IntervalZeroStartsNoThread) {
  Harness h({0});
  ASSERT_EQ(h.Create({Record(0, 0, 0)}), 0);
  h.mgr->LoginAll();
  h.Joined(0);
  EXPECT_FALSE(h.mgr->HasHeartbeat(0));
}

// ---- callback window ----

class RtmMsgWrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = std::make_unique<Harness>(std::vector<int>{0});
    auto mgr = harness_->mgr;
    // The window finds its manager through this source. The lambda holds a shared pointer, so the
    // manager lives on until TearDown replaces the source.
    signalling_testing::SetRtmHandlerMgrSource([mgr] { return mgr; });
  }
  void TearDown() override {
    harness_->mgr->Uninit();
    signalling_testing::SetRtmHandlerMgrSource(nullptr);
  }
  // Serves the test thread's queue until it is empty.
  static void Pump() {
    // A null window handle takes the messages of every window of this thread, and PeekMessageW
    // returns 0 on an empty queue instead of blocking.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  std::unique_ptr<Harness> harness_;
};

TEST_F(RtmMsgWrapTest, RecordPostedFromAnotherThreadReachesTheManagerOnThisThread) {
  ASSERT_TRUE(harness_->mgr->Init());
  auto wrap = CurrentRtmMsgWrap();
  ASSERT_TRUE(wrap && IsWindow(wrap->GetHwnd()));
  // The join at the end makes sure the record has been posted before the sink is checked, so an
  // empty sink means queued and not yet delivered.
  std::thread([wrap] { wrap->Post(kMsgRtmMessageChannelReceive, new RtmMessageChannelReceive{"", "", 0, "hi"}, 0); })
      .join();
  EXPECT_TRUE(harness_->sink->calls.empty()) << "delivered before the loop ran";
  Pump();
  EXPECT_THAT(harness_->sink->calls, ElementsAre("Msg:hi"));
}

TEST_F(RtmMsgWrapTest, RecordsQueuedAtCloseAndPostedAfterItAreFreed) {
  ASSERT_TRUE(harness_->mgr->Init());
  // Holding the wrapper keeps it usable after Uninit, when CurrentRtmMsgWrap gives null; the late
  // post below needs it.
  auto wrap = CurrentRtmMsgWrap();
  for (int m = kFirstRtmMessage; m <= kLastRtmMessage; ++m) {
    // Every record type, zeroed as a producer makes it; LeakSanitizer checks
    // that each one is freed as its own type.
    void* record = nullptr;
    switch (m) {
      case kMsgSignalError: record = new SignalError(); break;
      case kMsgRtmLoginSuccess: record = new RtmLoginSuccess(); break;
      case kMsgRtmLoginFailed: record = new RtmLoginFailed(); break;
      case kMsgSignalLogout: record = new SignalLogout(); break;
      case kMsgRtmChannelJoined: record = new RtmChannelJoined(); break;
      case kMsgRtmChannelJoinFailed: record = new RtmChannelJoinFailed(); break;
      case kMsgRtmConnectionLost: record = new RtmConnectionLost(); break;
      case kMsgRtmConnectionConnected: record = new RtmConnectionConnected(); break;
      case kMsgSignalMessageSendError: record = new SignalMessageSendError(); break;
      case kMsgSignalMessageSendSuccess: record = new SignalMessageSendSuccess(); break;
      case kMsgRtmMessageInstantReceive: record = new RtmMessageInstantReceive(); break;
      case kMsgRtmMessageChannelReceive: record = new RtmMessageChannelReceive(); break;
    }
    wrap->Post(m, record, 0);
  }
  // Closes the window while the whole batch is still queued, so none of it can be dispatched to
  // the manager any more.
  harness_->mgr->Uninit();
  EXPECT_EQ(CurrentRtmMsgWrap(), nullptr);
  // There is no window left to take this record, so the post itself has to dispose of it.
  wrap->Post(kMsgRtmMessageChannelReceive, new RtmMessageChannelReceive{"", "", 0, "late"}, 0);
  Pump();
  EXPECT_TRUE(harness_->sink->calls.empty());
}

TEST_F(RtmMsgWrapTest, WithoutAManagerTheWindowFreesTheRecord) {
  ASSERT_TRUE(harness_->mgr->Init());
  // The program's own lookup: no control centre here, so no classroom.
  signalling_testing::SetRtmHandlerMgrSource(nullptr);
  EXPECT_EQ(CurrentRtmHandlerMgr(), nullptr);
  // The window made by Init is still there and still gets the message; only the lookup of the
  // manager fails, so the window has to free the record itself.
  CurrentRtmMsgWrap()->Post(kMsgRtmChannelJoined, new RtmChannelJoined{0, "x"}, 0);
  Pump();
  EXPECT_TRUE(harness_->sink->calls.empty());
}

}  // namespace

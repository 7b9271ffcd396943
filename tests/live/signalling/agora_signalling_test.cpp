// The messaging adapter: its translation of SDK-side records, its factory,
// and its calls and events over the SDK stand-in and the in-process hub.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <thread>

#include "rtmsdk/RtmTesting.h"
#include "signalling/AgoraSignalling.h"
#include "signalling/RtmRecords.h"
#include "support/RecordingTarget.h"

namespace {

using sigtest::RecordingTarget;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One row of the table. The record made by make goes to Post under id, and expected is the whole
// list of descriptions the target must hold afterwards, so an empty list asserts that nothing was
// passed on. make is a function because each run gives away a fresh heap record.
struct TranslationCase {
  const char* name;
  int id;
  std::function<void*()> make;
  std::vector<std::string> expected;
};

// googletest picks this overload up by argument type when it prints a parameter; without it a
// failing row would be shown as raw bytes.
void PrintTo(const TranslationCase& c, std::ostream* os) { *os << c.name; }

// Returns an owning raw pointer. The tests hand it straight to Post and never delete it
// themselves.
void* State(int state, int reason) { return new SingleDesc::AGTagConnectionStateChanged{state, reason}; }

class TranslationTest : public ::testing::TestWithParam<TranslationCase> {};

// The whole list is compared, so a second, unwanted record fails a row as surely as a wrong one.
// For State(5, 8) the target must hold one entry, "1031 type=0 scode=6 retrying=0 ecode=8": the
// state is mapped to another number while the reason comes through unchanged as ecode.
TEST_P(TranslationTest, SdkRecordBecomesItsSignallingRecordOrNothing) {
  auto target = std::make_shared<RecordingTarget>();
  AgoraRtmMsgCallBack translator;
  translator.SetTarget(target);
  translator.Post(GetParam().id, GetParam().make(), 0);
  EXPECT_EQ(target->Descriptions(), GetParam().expected);
}

// The connection rows show how one SDK event fans out: states 4 and 5 become 1031 and differ in
// scode and retrying, state 3 becomes 1032, and states 1 and 2 give nothing. The last four rows,
// like those two states, fix which SDK events must stay silent; a translation added for one of
// them has to change its row.
INSTANTIATE_TEST_SUITE_P(
    Table, TranslationTest,
    ::testing::ValuesIn(std::vector<TranslationCase>{
        {"AbortedElsewhere", SingleDesc::kConnectionStateChanged, [] { return State(5, 8); },
         {"1031 type=0 scode=6 retrying=0 ecode=8"}},
        {"ReconnectingInterrupted", SingleDesc::kConnectionStateChanged, [] { return State(4, 5); },
         {"1031 type=0 scode=1 retrying=1 ecode=5"}},
        {"Connected", SingleDesc::kConnectionStateChanged, [] { return State(3, 2); }, {"1032 type=0"}},
        {"Disconnected", SingleDesc::kConnectionStateChanged, [] { return State(1, 6); }, {}},
        {"Connecting", SingleDesc::kConnectionStateChanged, [] { return State(2, 1); }, {}},
        {"LoginSuccess", SingleDesc::kLoginSuccess, [] { return new SingleDesc::AGTagLoginSuccess(); },
         {"1026 type=0 v1=0 v2=0"}},
        {"LoginFailed", SingleDesc::kLoginFailed, [] { return new SingleDesc::AGTagLoginFailed{7}; },
         {"1027 type=0 scode=0 ecode=7"}},
        {"ChannelJoined", SingleDesc::kChannelJoin, [] { return new SingleDesc::AGTagChannelJoin{"sig-10088"}; },
         {"1029 type=0 channel=sig-10088"}},
        {"ChannelJoinFailed", SingleDesc::kChannelJoinFailed,
         [] { return new SingleDesc::AGTagChannelJoinFailed{"sig-10088", 102}; },
         {"1030 channel=sig-10088 type=0 scode=0 ecode=102"}},
        {"ChannelMessage", SingleDesc::kMessageChannelReceive,
         [] { return new SingleDesc::AGTagMessageChannelReceive{"c", "4001", 0, "{\"a\":1}"}; },
         {"1036 channel=c account=4001 rtmuid=0 msg={\"a\":1}"}},
        {"LoggedOut", SingleDesc::kLogout, [] { return new SingleDesc::AGTagLogout{0}; }, {}},
        {"ChannelLeft", SingleDesc::kChannelLeave, [] { return new SingleDesc::AGTagChannelLeave{"c", 0}; }, {}},
        {"SendResult", SingleDesc::kMessageSendResult, [] { return new SingleDesc::AGTagMessageSendResult{"12"}; }, {}},
        {"PeerMessage", SingleDesc::kMessagePeerReceive,
         [] { return new SingleDesc::AGTagMessagePeerReceive{"p", 0, "t"}; }, {}},
    }),
    [](const ::testing::TestParamInfo<TranslationCase>& info) { return info.param.name; });

// Nothing is asserted here. The block ends the only shared_ptr the test holds on the target, so
// Post runs with the receiver gone; a use of the dead target would show as a crash, and a record
// left behind only under a leak checker.
TEST(TranslationTest, RecordsForAGoneTargetAreFreed) {
  AgoraRtmMsgCallBack translator;
  {
    auto target = std::make_shared<RecordingTarget>();
    translator.SetTarget(target);
  }
  // One record with text in it and one with plain numbers, so that both kinds take the path
  // without a receiver.
  translator.Post(SingleDesc::kMessageChannelReceive, new SingleDesc::AGTagMessageChannelReceive{"c", "u", 0, "t"}, 0);
  translator.Post(SingleDesc::kConnectionStateChanged, State(5, 8), 0);
}

struct AccountCase {
  const char* name;
  int uid;
  std::string account;
};

void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }

class RtmFactoryAccountTest : public ::testing::TestWithParam<AccountCase> {};

// Create hands back the interface, so the cast is needed to reach the getters of the concrete
// adapter. It is asserted before use because a factory returning another class would leave a null
// pointer here.
TEST_P(RtmFactoryAccountTest, UidLogsInAsItsUnsignedDecimal) {
  CAgoraRtmHandlerFactory factory;
  SignalLoginParams p;
  p.appId = L"placeholder-app";
  p.roomId = "sig-10088";
  p.signToken = "placeholder-token";
  std::shared_ptr<IRtmHandler> out;
  ASSERT_EQ(factory.Create(GetParam().uid, p, &out), 0);
  auto* adapter = dynamic_cast<CAgoraSignalling*>(out.get());
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->GetAccount(), GetParam().account);
  EXPECT_EQ(adapter->GetChannelId(), "sig-10088");
}

// Negative uids wrap by 2^32: -1 + 4294967296 gives "4294967295", and -2147483648 + 4294967296
// gives "2147483648". A signed conversion would pass the Zero and Plain rows and fail the other
// two.
INSTANTIATE_TEST_SUITE_P(Uids, RtmFactoryAccountTest,
                         ::testing::ValuesIn(std::vector<AccountCase>{
                             {"MinusOne", -1, "4294967295"},
                             {"Zero", 0, "0"},
                             {"Plain", 1201, "1201"},
                             {"Lowest", INT32_MIN, "2147483648"},
                         }),
                         [](const ::testing::TestParamInfo<AccountCase>& info) { return info.param.name; });

// Default login parameters carry no App ID. Create then answers 2 instead of 0 and leaves out
// empty, so a caller can test either one.
TEST(RtmFactoryTest, EmptyAppIdMakesNoAdapter) {
  CAgoraRtmHandlerFactory factory;
  EXPECT_EQ(factory.GetType(), 0);
  EXPECT_EQ(factory.GetName(), "Agora RTM");
  std::shared_ptr<IRtmHandler> out;
  EXPECT_EQ(factory.Create(1, SignalLoginParams{}, &out), 2);
  EXPECT_FALSE(out);
}

class AgoraSignallingTest : public ::testing::Test {
 protected:
  void SetUp() override { rtm_testing::Reset(); }
  void TearDown() override { rtm_testing::Reset(); }

  // An adapter for account, joined to the lesson's channel, posting to target.
  static std::shared_ptr<CAgoraSignalling> Joined(const std::string& account,
                                                  const std::shared_ptr<RecordingTarget>& target) {
    // Account, channel and receiver are set before Init and Login, so that no event can come
    // before there is a target for it. Login and JoinChannel only start their work; the waits make
    // each step finish before the next. Pass a fresh target: one that already holds a login or
    // join event would satisfy the waits at once. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    auto a = std::make_shared<CAgoraSignalling>("placeholder-app");
    a->SetLoginInfo(account, "placeholder-token");
    a->SetChannelId("sig-10088");
    a->SetMsgCallBack(target);
    EXPECT_TRUE(a->Init());
    EXPECT_TRUE(a->Login());
    EXPECT_TRUE(target->WaitCount(kMsgRtmLoginSuccess, 1)) << account << " never logged in";
    EXPECT_TRUE(a->JoinChannel());
    EXPECT_TRUE(target->WaitCount(kMsgRtmChannelJoined, 1)) << account << " never joined";
    return a;
  }
};

TEST_F(AgoraSignallingTest, WithoutAServiceEveryCallAnswersFalse) {
  // The service cannot be created, so each later call has to notice that there is none and answer
  // false rather than reach through a null pointer.
  rtm_testing::ScriptResult("create", 1);
  CAgoraSignalling a("placeholder-app");
  EXPECT_FALSE(a.Init());
  EXPECT_FALSE(a.Login());
  EXPECT_FALSE(a.Logout());
  EXPECT_FALSE(a.JoinChannel());
  EXPECT_FALSE(a.LeaveChannel());
  EXPECT_FALSE(a.SendChannelMessage("x", false));
}

TEST_F(AgoraSignallingTest, RefusedInitialisationDropsTheService) {
  // Creation works but initialisation is refused with 101. The exact list proves two things: the
  // half-made service is released, and the Login that follows adds no call of its own.
  rtm_testing::ScriptResult("initialize", 101);
  CAgoraSignalling a("placeholder-app");
  EXPECT_FALSE(a.Init());
  EXPECT_FALSE(a.Login());
  EXPECT_THAT(rtm_testing::Calls(), ElementsAre("create", "initialize", "release"));
}

TEST_F(AgoraSignallingTest, InitSetsTheLogFileBesideTheExecutableWithForwardSlashes) {
  CAgoraSignalling a("placeholder-app");
  ASSERT_TRUE(a.Init());
  // The three calls are create, initialize and the one that sets the log file, in that order; the
  // size is asserted first because the lines below index into the list.
  const auto calls = rtm_testing::Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], "initialize");
  EXPECT_THAT(calls[2], HasSubstr("AgoraRtm.log)"));
  EXPECT_EQ(calls[2].find('\\'), std::string::npos);
  // Init succeeded, so this false comes from the absent channel and not from an absent service.
  EXPECT_FALSE(a.SendChannelMessage("before any channel", false));
}

TEST_F(AgoraSignallingTest, LoginFailureArrivesWithItsCode) {
  auto target = std::make_shared<RecordingTarget>();
  // The rule ignores its three arguments and refuses each login with 103, the number that must
  // come back as ecode in the event.
  rtm_testing::SetLoginRule([](const std::string&, const std::string&, const std::string&) { return 103; });
  CAgoraSignalling a("placeholder-app");
  a.SetLoginInfo("1201", "wrong");
  a.SetMsgCallBack(target);
  ASSERT_TRUE(a.Init());
  EXPECT_TRUE(a.Login()) << "the attempt starts; the outcome is an event";
  ASSERT_TRUE(target->WaitCount(kMsgRtmLoginFailed, 1));
  EXPECT_THAT(target->Descriptions(), ElementsAre("1027 type=0 scode=0 ecode=103"));
}

TEST_F(AgoraSignallingTest, ChannelTextsReachTheOtherMemberWithTheSenderAccountAndUtf8Intact) {
  auto studentSeen = std::make_shared<RecordingTarget>();
  auto teacherSeen = std::make_shared<RecordingTarget>();
  auto student = Joined("1201", studentSeen);
  auto teacher = Joined("4001", teacherSeen);
  // The text mixes JSON quotes and braces with UTF-8 sequences of two, three and four bytes, so a
  // conversion that handles only short sequences would change it on the way.
  const std::string text = "{\"cmdType\":\"NotifyRaiseHand\",\"name\":\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x99\x82\"}";
  EXPECT_TRUE(student->SendChannelMessage(text, false));
  ASSERT_TRUE(teacherSeen->WaitCount(kMsgRtmMessageChannelReceive, 1));
  EXPECT_EQ(teacherSeen->Entries().back().description,
            "1036 channel=sig-10088 account=1201 rtmuid=0 msg=" + text);
  EXPECT_TRUE(teacher->SendChannelMessage("back", false));
  ASSERT_TRUE(studentSeen->WaitCount(kMsgRtmMessageChannelReceive, 1));
  EXPECT_EQ(studentSeen->Entries().back().text, "back");
  // A check that something did not arrive means little while events are still queued. Once they
  // are drained, the count of 1 is the teacher's "back" alone.
  ASSERT_TRUE(rtm_testing::WaitEventsDrained());
  EXPECT_EQ(studentSeen->Count(kMsgRtmMessageChannelReceive), 1u) << "a sender must not hear its own text";
  EXPECT_THAT(rtm_testing::Calls(), Contains("sendMessage(sig-10088," + text + ",00)"));
}

TEST_F(AgoraSignallingTest, SecondLoginOfTheAccountPushesTheFirstOut) {
  auto firstSeen = std::make_shared<RecordingTarget>();
  auto secondSeen = std::make_shared<RecordingTarget>();
  auto first = Joined("1201", firstSeen);
  auto second = Joined("1201", secondSeen);
  // Being pushed out reaches the first adapter as the same description that the AbortedElsewhere
  // row of the table expects for state 5 with reason 8.
  ASSERT_TRUE(firstSeen->WaitCount(kMsgRtmConnectionLost, 1));
  EXPECT_EQ(firstSeen->Entries().back().description, "1031 type=0 scode=6 retrying=0 ecode=8");
  EXPECT_EQ(secondSeen->Count(kMsgRtmConnectionLost), 0u);
}

TEST_F(AgoraSignallingTest, InjectedConnectionChangesArriveTranslated) {
  auto seen = std::make_shared<RecordingTarget>();
  auto a = Joined("1201", seen);
  // Three changes go in and two records come out: 4 with 5 is an interruption, 3 with 2 a
  // reconnection, and 2 with 1 translates to nothing.
  ASSERT_TRUE(rtm_testing::InjectConnectionState("1201", 4, 5));
  ASSERT_TRUE(rtm_testing::InjectConnectionState("1201", 3, 2));
  ASSERT_TRUE(rtm_testing::InjectConnectionState("1201", 2, 1));
  ASSERT_TRUE(seen->WaitCount(kMsgRtmConnectionConnected, 1));
  // The wait above can end before the third change is handled. Draining makes sure that a record
  // wrongly made from it would be in the list.
  ASSERT_TRUE(rtm_testing::WaitEventsDrained());
  auto d = seen->Descriptions();
  ASSERT_GE(d.size(), 2u);
  // Joined has already left login and join entries in the target, so only the last two are
  // compared.
  EXPECT_THAT(std::vector<std::string>(d.end() - 2, d.end()),
              ElementsAre("1031 type=0 scode=1 retrying=1 ecode=5", "1032 type=0"));
}

TEST_F(AgoraSignallingTest, ASecondJoinReplacesTheChannelAndLeaveUsesTheLatest) {
  auto seen = std::make_shared<RecordingTarget>();
  auto a = Joined("1201", seen);
  EXPECT_TRUE(a->JoinChannel());
  ASSERT_TRUE(seen->WaitCount(kMsgRtmChannelJoined, 2));
  EXPECT_TRUE(a->LeaveChannel());
  int created = 0;
  // The comparison binds tighter than +=, so each matching call adds one. Two creations show that
  // the second join makes a new channel object instead of reusing the first.
  for (auto& c : rtm_testing::Calls()) created += c == "createChannel(sig-10088)";
  EXPECT_EQ(created, 2);
  EXPECT_THAT(rtm_testing::Calls(), Contains("leave(sig-10088)"));
}

TEST_F(AgoraSignallingTest, DestroyingTheAdapterWhileTextsArriveIsSafe) {
  auto teacherSeen = std::make_shared<RecordingTarget>();
  auto teacher = Joined("4001", teacherSeen);
  // Each round destroys the student while another thread is sending up to 50 texts to its channel,
  // and 20 rounds vary the moment at which the two meet. The test passes by not crashing and by
  // the events draining at the end.
  for (int round = 0; round < 20; ++round) {
    // A new target for each round, because Joined waits for the first login and join event and an
    // old target would already have them.
    auto seen = std::make_shared<RecordingTarget>();
    auto student = Joined("1201", seen);
    std::thread sender([&] {
      for (int i = 0; i < 50; ++i) teacher->SendChannelMessage("t" + std::to_string(i), false);
    });
    // The adapter goes first, while texts may still be in flight. The join must stay inside the
    // round, as the lambda borrows teacher by reference and the next round logs the same account
    // in again.
    student.reset();
    sender.join();
  }
  ASSERT_TRUE(rtm_testing::WaitEventsDrained());
}

// The local service's hub: the lesson's App ID and accounts decide, and the
// stand-in reaches it over the socket the service names.
TEST(AgoraSignallingServiceHub, LessonAccountsLogInAndTalkOverTheServiceSocket) {
  sigtest::WsPeer peer;
  ASSERT_TRUE(peer.ok()) << peer.service().error();
  // An empty path is ruled out before it goes into the environment variable, which is how the
  // adapters made below are led to this hub.
  ASSERT_FALSE(peer.service().hubSocket().empty());
  ::setenv("KORVEL_MEDIA_HUB", peer.service().hubSocket().c_str(), 1);
  {
    // Joined does not fit here, since it expects each login to succeed. This helper stops after
    // Login and leaves the outcome to the caller. The adapters live in the inner block, so they
    // are destroyed before the variable is unset.
    auto make = [](const std::string& account, const std::string& token, const std::shared_ptr<RecordingTarget>& t) {
      auto a = std::make_shared<CAgoraSignalling>("placeholder-app");
      a->SetLoginInfo(account, token);
      a->SetChannelId("sig-10088");
      a->SetMsgCallBack(t);
      EXPECT_TRUE(a->Init());
      a->Login();
      return a;
    };
    // A known account with a wrong token. The hub itself must answer 103 here, as no login rule is
    // scripted in this test.
    auto intruderSeen = std::make_shared<RecordingTarget>();
    auto intruder = make("1201", "guessed", intruderSeen);
    ASSERT_TRUE(intruderSeen->WaitCount(kMsgRtmLoginFailed, 1));
    EXPECT_EQ(intruderSeen->Entries()[0].ecode, 103);

    auto studentSeen = std::make_shared<RecordingTarget>();
    auto teacherSeen = std::make_shared<RecordingTarget>();
    auto student = make("1201", "placeholder-token", studentSeen);
    auto teacher = make("4001", "placeholder-token", teacherSeen);
    ASSERT_TRUE(studentSeen->WaitCount(kMsgRtmLoginSuccess, 1));
    ASSERT_TRUE(teacherSeen->WaitCount(kMsgRtmLoginSuccess, 1));
    student->JoinChannel();
    teacher->JoinChannel();
    // Both joins must be complete before the teacher sends, or the text could go out while the
    // student is not yet in the channel.
    ASSERT_TRUE(studentSeen->WaitCount(kMsgRtmChannelJoined, 1));
    ASSERT_TRUE(teacherSeen->WaitCount(kMsgRtmChannelJoined, 1));
    teacher->SendChannelMessage("{\"cmdType\":\"ControlCourse\"}", false);
    ASSERT_TRUE(studentSeen->WaitCount(kMsgRtmMessageChannelReceive, 1));
    EXPECT_EQ(studentSeen->Entries().back().description,
              "1036 channel=sig-10088 account=4001 rtmuid=0 msg={\"cmdType\":\"ControlCourse\"}");
  }
  ::unsetenv("KORVEL_MEDIA_HUB");
}

}  // namespace

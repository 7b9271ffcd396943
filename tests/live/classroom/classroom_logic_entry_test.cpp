// The entry into the class: the entering progress, the three class answers
// in every order, where the entry stops and what it says, the join results
// and their prompts, the web-cast pages, and the re-entry after the class
// has begun.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <thread>

#include "classroom/ClassRoomUILogic.h"
#include "classroom/UICommand.h"
#include "common/Convert.h"
#include "common/TestMode.h"
#include "support/LogicHarness.h"

namespace {

using classroom_test::LogicHarness;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

// The percent counts within its stage, the expected value over the whole entry.
struct ProgressCase {
  const char* name;
  int stage;
  int percent;
  int expected;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class EnterProgressTest : public ::testing::TestWithParam<ProgressCase> {};

// Stage 2 spans 40 to 80: its rows fit 40 plus four tenths of the percent, so 10 gives 44, 70
// gives 68 and 100 gives 80. Stage 0 fills the first 20 in the same way, with 50 giving 10.
TEST_P(EnterProgressTest, StageAndPercentGiveTheOverallPercentage) {
  EXPECT_EQ(EnterProgressPercent(GetParam().stage, GetParam().percent), GetParam().expected);
}

// Stage 4 ignores its percent, and a stage outside 0 to 4 gives 0 even with a percent of 100.
const ProgressCase kProgressCases[] = {
    {"StageZeroHalf", 0, 50, 10},          {"LiveModeKnown", 1, 0, 20},
    {"OneAnswerBit", 2, 10, 44},           {"SevenBitsTruncated", 2, 70, 68},
    {"AllAnswered", 2, 100, 80},           {"SignallingJoined", 3, 0, 80},
    {"RtcJoinedWhateverPercent", 4, 7, 100}, {"UnknownStage", 5, 0, 0},
    {"NegativeStage", -1, 100, 0},
};
INSTANTIATE_TEST_SUITE_P(Stages, EnterProgressTest, ::testing::ValuesIn(kProgressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The progress has to come before command 41. A failed answer reports no progress at all, so the
// bar stays where it was while the prompt is up.
TEST(EntryLiveMode, AnAnswerReportsTwentyThenCommand41AndAFailureOnlyPrompts) {
  LogicHarness h;
  h.logic()._OnLiveModeReply(true);
  EXPECT_THAT(h.journal.With("ui:"), ElementsAre("ui:cmd 104 20", "ui:cmd 41 0"));
  h.journal.Clear();
  h.logic()._OnLiveModeReply(false);
  EXPECT_THAT(h.journal.With("ui:"),
              ElementsAre("ui:error query_classinfo_failed error_msg_queryClassInfo_failed"));
}

// The three answers of the own classroom, each with the flags it sets.
struct Answer {
  char tag;
  std::int32_t bits;
};
// Five flags, the largest share of the eight. The progress grows by the number of flags set, not
// by the number of answers, so this answer moves the bar further than the other two.
constexpr Answer kClassInfo{'C', kQueryRtcInfo | kQueryRtmInfo | kQueryLessonInfo | kQueryLiveMode | kQueryUserId};
constexpr Answer kStudents{'S', kQueryTeacherInfo | kQueryStudentInfo};
constexpr Answer kRewards{'R', kQueryRewardList};

// The values expected after the first and the second answer. The third is not stored, because
// every order ends at 80.
struct OrderCase {
  const char* name;
  Answer answers[3];
  int first;
  int second;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class ReplyOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Each answer arrives on a worker of its own, as the request engine's
// replies do; the completion then runs once, on the UI thread.
TEST_P(ReplyOrderTest, ProgressFollowsTheSetBitsAndTheLastAnswerStartsSignallingOnTheUiThread) {
  // The lesson data is filled in beforehand and the flags are set by hand, so the test controls
  // which answers count as received without sending any request.
  LogicHarness h;
  h.FillLesson();
  for (const Answer& answer : GetParam().answers) {
    // The flags are added before the report, since _OnClassInfoQueried reads them to work out the
    // progress and to see whether the set is complete. Joining the worker inside the loop keeps
    // the answers one after another, which makes the progress values predictable.
    std::thread worker([&] {
      h.model().AddQueryFlag(answer.bits);
      h.logic()._OnClassInfoQueried(true);
    });
    worker.join();
  }
  // Each flag counts for 10 percent of stage 2 until the set is complete, which counts as 100.
  // Class information first gives 5 flags, 50 percent, overall 60; with the students it is 7
  // flags, 70 percent, overall 68; the last answer gives 80.
  EXPECT_THAT(h.journal.With("ui:"), ElementsAre("ui:cmd 104 " + std::to_string(GetParam().first),
                                                 "ui:cmd 104 " + std::to_string(GetParam().second),
                                                 "ui:cmd 104 80"));
  // The progress lines are already here without pumping, but the log-in is not: the completion has
  // been handed to the UI thread and runs in PumpUI below.
  EXPECT_THAT(h.journal.With("rtm"), IsEmpty()) << "signalling started on a worker";
  h.PumpUI();
  EXPECT_THAT(h.journal.With("rtm"), ElementsAre("rtm1:Login"));
  ASSERT_EQ(h.rtmFactory(1).records.size(), 1u);
  // The signals must be created on the thread that pumps messages, which is the test's own thread
  // here, and not on the worker that brought the last answer.
  EXPECT_EQ(h.rtmFactory(1).createThread, std::this_thread::get_id());
  EXPECT_NE(h.model().GetSelfStudent(), nullptr) << "the users were not built";
  EXPECT_TRUE(h.log.Contains("Query_RtcInfo  -> ")) << "the partial answers are not logged";

  // A late duplicate of the last answer completes nothing again.
  h.logic()._OnClassInfoQueried(true);
  h.PumpUI();
  EXPECT_EQ(h.journal.With("rtm").size(), 1u);
  EXPECT_EQ(h.journal.With("ui:cmd 104 80").size(), 1u);
}

// Rows that start with the same answer share their first value, and the second depends on the pair
// and not on its order: class information and students give 68 either way.
const OrderCase kOrderCases[] = {
    {"ClassStudentsRewards", {kClassInfo, kStudents, kRewards}, 60, 68},
    {"ClassRewardsStudents", {kClassInfo, kRewards, kStudents}, 60, 64},
    {"StudentsClassRewards", {kStudents, kClassInfo, kRewards}, 48, 68},
    {"StudentsRewardsClass", {kStudents, kRewards, kClassInfo}, 48, 52},
    {"RewardsClassStudents", {kRewards, kClassInfo, kStudents}, 44, 64},
    {"RewardsStudentsClass", {kRewards, kStudents, kClassInfo}, 44, 52},
};
INSTANTIATE_TEST_SUITE_P(Orders, ReplyOrderTest, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Three flags are set, so the report is 30 percent of stage 2, overall 52. The log names the
// missing flags too, which shows in a stalled entry which answer it is waiting for.
TEST(EntryClassInfo, PartialAnswersLogEachFlagInBitOrder) {
  LogicHarness h;
  h.model().AddQueryFlag(kQueryRtcInfo | kQueryLessonInfo | kQueryUserId);
  h.logic()._OnClassInfoQueried(true);
  const int first = h.log.Find("Query_RtcInfo  -> OK");
  ASSERT_GE(first, 0);
  const std::vector<std::string> lines = h.log.Lines();
  // Fatal on purpose, as the slice below reads seven lines from the first match onwards.
  ASSERT_GE(lines.size(), size_t(first + 7));
  EXPECT_THAT(std::vector<std::string>(lines.begin() + first, lines.begin() + first + 7),
              ElementsAre("Query_RtcInfo  -> OK", "Query_RtmInfo  -> NG", "Query_LessonInfo  -> OK",
                          "Query_TeacherInfo  -> NG", "Query_StudentInfo  -> NG", "Query_LiveMode  -> NG",
                          "Query_UserId  -> OK"));
  EXPECT_THAT(h.journal.With("ui:"), ElementsAre("ui:cmd 104 52"));
}

// The failed answer sets no flags, and the other two bring 2 and then 3 of them: 48 and 52. The
// complete set is never reached, so no users are built and signalling does not start, however many
// answers follow.
TEST(EntryClassInfo, AFailedAnswerPromptsAndTheOthersNeverCompleteTheEntry) {
  LogicHarness h;
  h.FillLesson();
  h.logic()._OnClassInfoQueried(false);  // the class information failed: its bits stay unset
  h.model().AddQueryFlag(kStudents.bits);
  h.logic()._OnClassInfoQueried(true);
  h.model().AddQueryFlag(kRewards.bits);
  h.logic()._OnClassInfoQueried(true);
  h.PumpUI();
  EXPECT_THAT(h.journal.With("ui:"), ElementsAre("ui:error query_classinfo_failed error_msg_queryClassInfo_failed",
                                                 "ui:cmd 104 48", "ui:cmd 104 52"));
  EXPECT_THAT(h.journal.With("rtm"), IsEmpty());
}

// Where the entry cannot go on after all answers are in, the user is told.
struct StopCase {
  // The spoil step is a plain function pointer, which the lambdas in the table can convert to
  // because they capture nothing.
  const char* name;
  void (*spoil)(LogicHarness&);
  const char* prompt;
  const char* logLine;  // empty: none checked
  int rtmCreateResult;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class EntryStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(EntryStopTest, TheEntryStopsWithAPromptAndNothingLogsIn) {
  // The create result has to be passed at construction, while the other cases spoil the model
  // afterwards. Zero lets the signals be made; the 3 in SignalsCannotBeMade makes their creation
  // fail.
  LogicHarness h(false, 0, {0, 1}, GetParam().rtmCreateResult);
  h.FillLesson();
  // Spoiling comes after FillLesson, which would otherwise overwrite the change, and before the
  // completion that reads the model.
  GetParam().spoil(h);
  h.model().AddQueryFlag(kQueryAll);
  h.logic()._OnClassInfoQueried(true);
  h.PumpUI();
  // Exactly one prompt is allowed, so a stop must not be reported a second time by a later step
  // that fails for the same reason.
  EXPECT_THAT(h.journal.With("ui:error"), ElementsAre(std::string("ui:error ") + GetParam().prompt));
  EXPECT_THAT(h.journal.With("rtm"), IsEmpty());
  EXPECT_FALSE(h.rtmMgr()->IsLoggedIn());
  if (*GetParam().logLine) {
    EXPECT_TRUE(h.log.Contains(GetParam().logLine));
  }
  // A log-out after a log-in that never started releases nothing.
  h.logic()._LogoutSignalling();
  // The manager stays because its log-in never started, which leaves it available for another
  // attempt at entering.
  EXPECT_TRUE(h.logic().HasRtmHandlerMgr());
}

// The first three cases stop on the class data and use the query prompt; the last has good data
// but no signals, so it uses the prompt for a failed entry.
const StopCase kStopCases[] = {
    {"NoOwnStudent", [](LogicHarness& h) { h.model().SetUid(4242); },
     "query_classinfo_failed error_msg_queryClassInfo_failed", "", 0},
    {"EmptySignallingList", [](LogicHarness& h) { h.model().SetSignInfos({}); },
     "query_classinfo_failed error_msg_queryClassInfo_failed", "no signal info", 0},
    {"OwnUidZero",
     [](LogicHarness& h) {
       // The student's uid is set to 0 along with the model's, so the own student is still found
       // and the entry gets as far as the uid check. With the model's uid alone changed, this
       // would be the NoOwnStudent case again.
       h.model().SetUid(0);
       h.model().SetStudentInfos({StudentInfo{28937, 0, L"Own", classroom_test::kOwnCam, 1201, 2}});
     },
     "query_classinfo_failed error_msg_queryClassInfo_failed", "invalid uid", 0},
    {"SignalsCannotBeMade", [](LogicHarness&) {}, "enter_classroom_failed error_msg_error_enterClassRoom_failed",
     "Create Signals Failed", 3},
};
INSTANTIATE_TEST_SUITE_P(Stops, EntryStopTest, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The entered flag matters because the same code can mean a failed entry before the class is shown
// and a lost network afterwards.
struct JoinFailureCase {
  const char* name;
  bool rtc;  // else signalling
  bool entered;
  int code;
  const char* text;
};

void PrintTo(const JoinFailureCase& c, std::ostream* os) { *os << c.name; }

class JoinFailureTest : public ::testing::TestWithParam<JoinFailureCase> {};

// The failed result is given to the logic directly. The journal may hold nothing but the prompt,
// so a failed join neither leaves a channel nor closes anything by itself.
TEST_P(JoinFailureTest, TheCodeAndWhetherTheClassWasEnteredPickTheText) {
  const JoinFailureCase& c = GetParam();
  LogicHarness h;
  if (c.entered) {
    h.Enter();
    ASSERT_TRUE(h.logic().IsEntered());
  }
  h.journal.Clear();
  if (c.rtc) h.logic().OnRtcJoinResult(false, c.code);
  else h.logic().OnRtmJoinResult(false, c.code);
  EXPECT_THAT(h.journal.Lines(), ElementsAre(std::string("ui:error enter_classroom_failed ") + c.text));
}

// For signalling, codes 1 and 5 change their text after entry; for the engine, code 1 does and
// code 5 does not. Code 2 keeps its own token text for each connection, entered or not.
const JoinFailureCase kJoinFailureCases[] = {
    {"RtmCode1BeforeEntry", false, false, 1, "error_msg_error_enterClassRoom_failed"},
    {"RtmCode1AfterEntry", false, true, 1, "live_error_msg_neterror_and_exit"},
    {"RtmCode5BeforeEntry", false, false, 5, "error_msg_error_enterClassRoom_failed"},
    {"RtmCode5AfterEntry", false, true, 5, "live_error_msg_neterror_and_exit"},
    {"RtmCode2", false, false, 2, "live_error_msg_rtm_invalid_token"},
    {"RtmCode2AfterEntry", false, true, 2, "live_error_msg_rtm_invalid_token"},
    {"RtmOtherCodeAfterEntry", false, true, 3, "error_msg_error_enterClassRoom_failed"},
    {"RtcCode1BeforeEntry", true, false, 1, "error_msg_error_enterClassRoom_failed"},
    {"RtcCode1AfterEntry", true, true, 1, "live_error_msg_neterror_and_exit"},
    {"RtcCode2", true, false, 2, "live_error_msg_rtc_invalid_token"},
    {"RtcCode5AfterEntry", true, true, 5, "error_msg_error_enterClassRoom_failed"},
};
INSTANTIATE_TEST_SUITE_P(Codes, JoinFailureTest, ::testing::ValuesIn(kJoinFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both modes get the same failed result. In normal mode it ends with the prompt; in test mode the
// flow goes on as after a good join, reports 80 and joins the engine's channel.
TEST(EntrySignallingJoin, OnlyTestModeTreatsAFailedJoinAsJoined) {
  for (bool testMode : {false, true}) {
    SCOPED_TRACE(testMode);
    // The harness lives inside the loop, so each mode starts afresh and the mode is put back
    // before the next round and before the check after the loop.
    LogicHarness h(testMode);
    h.FillLesson();
    h.ApplyUsers();
    h.logic().OnRtmJoinResult(false, 1);
    if (testMode) {
      EXPECT_THAT(h.journal.With("ui:"), ElementsAre("ui:close", "ui:cmd 104 80"));
      EXPECT_THAT(h.journal.Lines(), Contains("rtc:JoinChannel"));
    } else {
      EXPECT_THAT(h.journal.Lines(),
                  ElementsAre("ui:error enter_classroom_failed error_msg_error_enterClassRoom_failed"));
    }
  }
  EXPECT_FALSE(IsTestMode()) << "test mode outlived its launch";
}

// Reporting 100 is tied to every successful join, showing the classroom to the first. Command 45
// therefore must not appear again when the join result is repeated.
TEST(EntryRtcJoin, TheFirstJoinShowsTheClassroomOnceAndEveryJoinReportsHundred) {
  LogicHarness h;
  h.Enter();
  const std::vector<std::string> ui = h.journal.With("ui:");
  EXPECT_THAT(ui, Contains("ui:cmd 45 0"));
  const int hundred = h.journal.Find("ui:cmd 104 100");
  const int shown = h.journal.Find("ui:cmd 45 0");
  ASSERT_GE(hundred, 0);
  // The bar has to be full before the window switches to the classroom.
  EXPECT_LT(hundred, shown);
  // The entered steps, in order: push mode, the retry box down, the preview,
  // the own video, the star counts and attendance asked, 33 and 13, login.
  const std::vector<std::string> lines = h.journal.Lines();
  const std::vector<std::string> after(lines.begin() + shown + 1, lines.end());
  // IsSupersetOf looks for the presence of these lines and accepts others between them, in
  // whatever order they stand. MuteLocalVideo 1 together with EnableLocalVideo 1 means the student
  // sees the own picture while nothing is sent before class.
  EXPECT_THAT(after, ::testing::IsSupersetOf({"push:4", "ui:close", "rtc:MuteLocalVideo 1", "rtc:EnableLocalVideo 1",
                                              "ui:cmd 88 1001", "ui:cmd 17 1001", "ui:cmd 19 1001", "ui:cmd 33 0",
                                              "ui:cmd 13 0"}));
  // The log-in notice passes through a send queue, so it may arrive after Enter has returned and
  // has to be waited for.
  EXPECT_TRUE(h.PumpUntil([&] { return !h.journal.With("rtm1:Send NotifyUserLogin").empty(); }))
      << "the others never learn the student is in";
  EXPECT_TRUE(h.log.Contains("[web] [req] /wx-live/star/get.json"));
  EXPECT_TRUE(h.log.Contains("[web] [req] /wx-live/addStudentAttendanceTime.json"));

  h.journal.Clear();
  h.logic().OnRtcJoinResult(true, 0);
  EXPECT_THAT(h.journal.Lines(), Contains("ui:cmd 104 100"));
  EXPECT_THAT(h.journal.Lines(), Not(Contains("ui:cmd 45 0")));
}

// Own camera and microphone on, the class running: what the engine is told
// after a moment of lost connection.
class ReEntryTest : public ::testing::Test {
 protected:
  // The states are set before OnClassStarted, which reads them to open the own streams. The final
  // clearing removes those unmute calls, so the ones seen in the tests come from the re-entry.
  void SetUp() override {
    h.Enter();
    auto self = h.model().GetSelfStudent();
    ASSERT_NE(self, nullptr);
    self->SetCameraState(kDeviceStateOn);
    self->SetMicphoneState(kDeviceStateOn);
    h.model().SetClassStarted(true);
    h.logic().OnClassStarted();
    h.journal.Clear();
  }
  LogicHarness h;
};

// The first entry mutes the own video because the class has not begun. A rejoin during class must
// not repeat that, or the others would lose the student's picture and sound, so both streams are
// confirmed with 0.
TEST_F(ReEntryTest, RtcRejoinInClassKeepsSendingTheGrantedStreams) {
  h.rtcMgr()->OnRtcChannelReJoined(0, new RtcChannelReJoined());
  EXPECT_THAT(h.journal.With("rtc:"), ElementsAre("rtc:MuteLocalVideo 0", "rtc:MuteLocalAudio 0"));
  EXPECT_THAT(h.journal.Lines(), Not(Contains("ui:cmd 45 0")));
}

// Either connection coming back leads to the same two engine calls. The loss has to be reported
// first, since a reconnect without one is ignored.
TEST_F(ReEntryTest, ConnectionBackInClassKeepsSendingTheGrantedStreams) {
  for (int source = 0; source < 2; ++source) {
    SCOPED_TRACE(source == 0 ? "rtc" : "signalling");
    if (source == 0) h.logic().OnRtcConnectionLost(true, 1);
    else h.logic().OnRtmConnectionLost(true, 1);
    h.journal.Clear();
    if (source == 0) h.logic().OnRtcReconnected();
    else h.logic().OnRtmReconnected();
    EXPECT_THAT(h.journal.With("rtc:"), ElementsAre("rtc:MuteLocalVideo 0", "rtc:MuteLocalAudio 0"));
  }
}

// A signalling join normally reports 80 and starts the engine's join. After entry the bar stays at
// 100, because progress never falls, and the engine is still in its channel, so joining again
// would be wrong.
TEST_F(ReEntryTest, SignallingReloginInClassNeitherMutesNorJoinsAgain) {
  h.rtmMgr()->HandleCallbackMessage(kMsgRtmConnectionLost, 1, new RtmConnectionLost{1, 1, true, 8});
  h.RtmJoined(1);
  EXPECT_THAT(h.journal.With("ui:"), ElementsAre("ui:close", "ui:cmd 104 100"));
  EXPECT_THAT(h.journal.Lines(), Not(Contains("rtc:JoinChannel")));
  EXPECT_THAT(h.journal.Lines(), Not(Contains("rtc:MuteLocalAudio 1")));
  EXPECT_THAT(h.journal.Lines(), Contains("cam:Refresh")) << "the devices are still reconciled";
}

// The class is not running, so the camera is switched on for the preview while its video stays
// muted. The mirror setting is read from the model because it is a stored option and not fixed by
// the test.
TEST(EntryReEntry, BeforeClassAReEntryShowsThePreviewOnly) {
  LogicHarness h;
  h.Enter();
  h.logic().OnRtcConnectionLost(true, 1);
  h.journal.Clear();
  h.logic().OnRtcReconnected();
  const bool mirror = h.model().GetCameraModel()->GetOption();
  EXPECT_THAT(h.journal.With("rtc:"), ElementsAre(std::string("rtc:SetLocalVideoMirror ") + (mirror ? "1" : "0"),
                                                  "rtc:MuteLocalVideo 1", "rtc:EnableLocalVideo 1"));
}

// The engine reports "connected" right after its first join too; that is no
// return of a lost connection, so the entered steps (and the log-in notice)
// do not run twice.
TEST(EntryReEntry, ConnectedWithoutALossBeforeIsNoReEntry) {
  // Both connections are reported as up with no loss before. Pumping before the check makes sure
  // that work handed to the UI thread would be seen too.
  LogicHarness h;
  h.Enter();
  h.journal.Clear();
  h.rtcMgr()->OnRtcConnectionConnected(0, new RtcConnectionConnected());
  h.logic().OnRtmReconnected();
  h.PumpUI();
  EXPECT_THAT(h.journal.Lines(), IsEmpty());
}

// The flags are those set in the model when the reply is handled; an empty expected text stands
// for a reply that has no visible effect.
struct WebCastCase {
  const char* name;
  bool thirdParty;
  bool ok;
  std::int32_t flags;
  const char* expected;  // empty: nothing
};

void PrintTo(const WebCastCase& c, std::ostream* os) { *os << c.name; }

class WebCastTest : public ::testing::TestWithParam<WebCastCase> {};

// The flags are compared as a whole, not tested as a mask: lesson and live mode show the page,
// while the same two with kQueryRtcInfo added do not. Both reply handlers keep this rule.
TEST_P(WebCastTest, ThePageIsShownOnlyForExactlyLessonAndLiveMode) {
  const WebCastCase& c = GetParam();
  LogicHarness h;
  h.model().AddQueryFlag(c.flags);
  if (c.thirdParty) h.logic()._OnThirdPartyLiveReply(c.ok);
  else h.logic()._OnWebCastInfoReply(c.ok);
  if (*c.expected) EXPECT_THAT(h.journal.Lines(), ElementsAre(c.expected));
  else EXPECT_THAT(h.journal.Lines(), IsEmpty());
}

// A failed reply prompts whatever the flags are: WebCastFailed has the exact pair set and still
// shows no page.
const WebCastCase kWebCastCases[] = {
    {"WebCastExact", false, true, kQueryLessonInfo | kQueryLiveMode, "ui:cmd 45 0"},
    {"ExternalExact", true, true, kQueryLessonInfo | kQueryLiveMode, "ui:cmd 45 0"},
    {"FurtherBitSuppresses", false, true, kQueryLessonInfo | kQueryLiveMode | kQueryRtcInfo, ""},
    {"ExternalFurtherBitSuppresses", true, true, kQueryLessonInfo | kQueryLiveMode | kQueryUserId, ""},
    {"LessonOnly", false, true, kQueryLessonInfo, ""},
    {"WebCastFailed", false, false, kQueryLessonInfo | kQueryLiveMode,
     "ui:error query_classinfo_failed error_msg_queryClassInfo_failed"},
    {"ExternalFailed", true, false, 0, "ui:error query_classinfo_failed error_msg_queryClassInfo_failed"},
};
INSTANTIATE_TEST_SUITE_P(Flags, WebCastTest, ::testing::ValuesIn(kWebCastCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A global, because a window procedure is a plain function with no object to write to. It outlives
// a single test, so a test has to clear it before use.
std::vector<std::string> g_hostCommands;

// Stands in for the live window. Both the posted and the sent form of a command carry a pointer to
// its parameters in wp, and the receiver owns what it points to.
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kUICommandPostMsg || msg == kUICommandSendMsg) {
    auto* p = reinterpret_cast<UICmdParams*>(wp);
    std::string line = std::to_string(p->command);
    // For command 54 the parameter is a pointer to the error data, so its prompt id is recorded;
    // for the others the number itself is written.
    if (p->command == 54) line += " " + WideStringToUtf8(reinterpret_cast<_ErrorShowData*>(p->param)->promptId);
    else line += " " + std::to_string(p->param);
    g_hostCommands.push_back(line);
    // Freeing comes after the line is built, since the text is read out of the record. The payload
    // goes first and then its carrier, which still holds the command and the parameter needed to
    // free it.
    FreeUICommandRecord(p->command, p->param);
    delete p;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A real window is needed because the commands travel as window messages. It is created without
// the visible style, so nothing appears on the screen while the test runs.
class TestHost : public ILiveUIHost {
 public:
  TestHost() {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = HostProc;
    cls.lpszClassName = L"KorvelLogicTestHost";
    RegisterClassExW(&cls);
    hwnd_ = CreateWindowExW(0, L"KorvelLogicTestHost", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
  }
  // Windows lets a window be destroyed only by the thread that created it, so the host has to be
  // made and dropped on the same thread.
  ~TestHost() override { DestroyWindow(hwnd_); }
  HWND GetHostHwnd() const override { return hwnd_; }
  HWND GetTopLayerHwnd() const override { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

TEST(EntryUi, WithoutARecorderTheControlCentresUiLogicTakesTheCommands) {
  LogicHarness h;
  // Taking the recorder away makes the logic fall back to the UI logic of the control centre, the
  // path that the other tests replace.
  h.logic().SetUIForTesting(nullptr);
  TestHost host;
  CClassRoomUILogic* ui = h.center()->GetClassRoomUILogic();
  ASSERT_NE(ui, nullptr);
  ui->SetHost(&host);
  g_hostCommands.clear();
  h.logic()._OnLiveModeReply(false);
  h.logic().ReportEnterProgress(3, 0);
  // Posted commands reach HostProc when messages are pumped, so the test waits for both. Stage 3
  // gives the 80 in the second line.
  ASSERT_TRUE(h.PumpUntil([] { return g_hostCommands.size() >= 2; }));
  EXPECT_THAT(g_hostCommands, ElementsAre("54 query_classinfo_failed", "104 80"));
  // The host is declared after the harness and is therefore destroyed before it. Without this
  // reset the UI logic would keep a pointer to a dead host while the harness shuts down.
  ui->SetHost(nullptr);
}

}  // namespace

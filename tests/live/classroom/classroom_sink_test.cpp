// The classroom's two event sinks: who an RTC event is about and what it
// changes and shows, the order of a user going offline, joins, failures and
// reconnections; and the signalling sink's joins, relogin, losses and texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "classroom/ClassRoomRtcEventHandler.h"
#include "classroom/ClassRoomRtmEventHandler.h"
#include "rtc/RtcUserModel.h"
#include "support/LogicHarness.h"

namespace {

using classroom_test::kOtherCam;
using classroom_test::kOwnCam;
using classroom_test::kTeacherCam;
using classroom_test::kTeacherHighCam;
using classroom_test::LogicHarness;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Names the sink call a case makes, so that one test body can drive all five.
enum class Event { kVolume, kQuality, kMuteAudio, kMuteVideo, kJoined };

// The uid is the one RTC reports, a camera uid or 0, while the number ending the expected command
// is the person's class uid: camera 1102 leads to 1002.
struct RouteCase {
  const char* name;
  Event event;
  std::uint32_t uid;
  const char* expected;  // the UI command raised, empty: none
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class RtcRoutingTest : public ::testing::TestWithParam<RouteCase> {};

// Follows the routing the sink is expected to use: 0 and the own camera mean the own student, then
// comes the teacher, then the other students, and -1 means nobody. The own student and the teacher
// are used without a null check, so the users must be applied first.
int VolumeOf(CClassRoomModel& m, std::uint32_t uid) {
  if (uid == 0 || uid == kOwnCam) return m.GetSelfStudent()->GetVolume();
  if (uid == std::uint32_t(kTeacherCam)) return m.GetTeacher()->GetVolume();
  auto s = m.FindStudentByCamUid(int(uid));
  return s ? s->GetVolume() : -1;
}

TEST_P(RtcRoutingTest, TheUidPicksTheTeacherTheOwnStudentAnotherOrNobody) {
  const RouteCase& c = GetParam();
  LogicHarness h;
  h.FillLesson();
  h.model().AddQueryFlag(kQueryAll);
  h.ApplyUsers();
  ClassRoomRtcEventHandler sink;
  switch (c.event) {
    case Event::kVolume:
      sink.OnRtcUserAudioVolume(0, {RtcAudioVolumeInfo{c.uid, 200, 4}});
      // A case that expects no command has no user to hold a volume, so only routed cases are
      // checked.
      if (*c.expected) {
        EXPECT_EQ(VolumeOf(h.model(), c.uid), 4);
      }
      break;
    case Event::kQuality:
      sink.OnRtcUserNetworkQuality({RtcNetworkQualityInfo{c.uid, 1, 1, 5}});
      break;
    case Event::kMuteAudio:
      sink.OnRtcUserMuteAudio(c.uid, false);
      break;
    case Event::kMuteVideo:
      sink.OnRtcUserMuteVideo(c.uid, false);
      break;
    case Event::kJoined:
      sink.OnRtcUserJoined(c.uid);
      // The record goes online whatever the UI shows, even for the own camera, whose join raises
      // no command.
      EXPECT_TRUE(h.model().GetRtcUser(int(c.uid))->IsOnline()) << "every joined uid is online";
      break;
  }
  // ElementsAre wants exactly this one line, so a command raised twice or for a second user fails
  // as well.
  if (*c.expected) EXPECT_THAT(h.journal.Lines(), ElementsAre(c.expected));
  else EXPECT_THAT(h.journal.Lines(), IsEmpty());
}

// The same event has one command for the teacher and another for students, such as 85 and 90 for
// volume. Uid 0 stands for the own student, and 4444 is nobody's camera and must stay silent.
const RouteCase kRouteCases[] = {
    {"VolumeTeacher", Event::kVolume, kTeacherCam, "ui:cmd 85 2001"},
    {"VolumeOwn", Event::kVolume, kOwnCam, "ui:cmd 90 1001"},
    {"VolumeZeroIsOwn", Event::kVolume, 0, "ui:cmd 90 1001"},
    {"VolumeOther", Event::kVolume, kOtherCam, "ui:cmd 90 1002"},
    {"VolumeUnknown", Event::kVolume, 4444, ""},
    {"QualityTeacher", Event::kQuality, kTeacherCam, "ui:cmd 86 2001"},
    {"QualityZeroIsOwn", Event::kQuality, 0, "ui:cmd 91 1001"},
    {"QualityOther", Event::kQuality, kOtherCam, "ui:cmd 91 1002"},
    {"QualityUnknown", Event::kQuality, 4444, ""},
    {"MuteAudioTeacher", Event::kMuteAudio, kTeacherCam, "ui:cmd 84 2001"},
    {"MuteAudioOwn", Event::kMuteAudio, kOwnCam, "ui:cmd 89 1001"},
    {"MuteAudioOther", Event::kMuteAudio, kOtherCam, "ui:cmd 89 1002"},
    {"MuteAudioUnknown", Event::kMuteAudio, 4444, ""},
    {"MuteVideoTeacher", Event::kMuteVideo, kTeacherCam, "ui:cmd 83 2001"},
    {"MuteVideoOther", Event::kMuteVideo, kOtherCam, "ui:cmd 88 1002"},
    {"MuteVideoUnknown", Event::kMuteVideo, 4444, ""},
    {"JoinedTeacher", Event::kJoined, kTeacherCam, "ui:cmd 74 2001"},
    {"JoinedOther", Event::kJoined, kOtherCam, "ui:cmd 76 1002"},
    {"JoinedOwnShowsNothing", Event::kJoined, kOwnCam, ""},
};
// The case names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Events, RtcRoutingTest, ::testing::ValuesIn(kRouteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtcSinkRouting, TheTeachersCameraWinsOverAStudentWithTheSameCameraUid) {
  LogicHarness h;
  h.FillLesson();
  // Student 1050 is given the teacher's camera uid, so both would match the events below.
  h.model().SetStudentInfos({StudentInfo{28937, classroom_test::kOwnUid, L"Own", kOwnCam, 1201, 2},
                             StudentInfo{28950, 1050, L"Clash", kTeacherCam, 1250, 2}});
  h.ApplyUsers();
  ClassRoomRtcEventHandler sink;
  sink.OnRtcUserMuteAudio(kTeacherCam, true);
  sink.OnRtcUserAudioVolume(0, {RtcAudioVolumeInfo{std::uint32_t(kTeacherCam), 84, 2}});
  EXPECT_THAT(h.journal.Lines(), ElementsAre("ui:cmd 84 2001", "ui:cmd 85 2001"));
  EXPECT_EQ(h.model().GetTeacher()->GetMicphoneState(), kDeviceStateOff);
  // The volume event reached the teacher alone: the clashing student is still at 0, so the teacher
  // is matched before the students.
  EXPECT_EQ(h.model().FindStudentByUid(1050)->GetVolume(), 0);
}

TEST(RtcSinkRouting, AnUnknownUidIsAskedAboutAndTheDocumentCameraIsOne) {
  LogicHarness h;
  h.FillLesson();
  h.ApplyUsers();
  ClassRoomRtcEventHandler sink;
  // The document camera belongs to the teacher but is not the uid the teacher is matched by here.
  // Its join is handled as an unknown user: the student list is requested from the web service and
  // no command is raised.
  sink.OnRtcUserJoined(kTeacherHighCam);
  EXPECT_TRUE(h.log.Contains("------ unknown Rtcuser entered -> (rtcuid=3002)"));
  EXPECT_TRUE(h.log.Contains("--Rtcuser (rtcuid=3002): Query Info"));
  EXPECT_TRUE(h.log.Contains("[web] [req] /wx-live/getLessonStudent.json"));
  EXPECT_THAT(h.journal.Lines(), IsEmpty());
}

// Offline: the engine stops drawing and playing the user before the models
// learn it left.
class RtcOfflineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.FillLesson();
    h.ApplyUsers();
    // The engine has to be running, or going offline would have nothing to mute on. An assertion
    // stops the test here if it did not start.
    ASSERT_TRUE(h.logic()._StartRtc());
    // The users are put online directly on their records, not through the sink, so no join
    // handling runs.
    for (int uid : {kOtherCam, kTeacherCam, kTeacherHighCam}) h.model().GetRtcUser(uid)->SetOnline(true);
    h.model().GetTeacher()->SetTeaching(true);
    // What the setup itself wrote is dropped, so the tests can compare the whole journal.
    h.journal.Clear();
  }
  LogicHarness h;
  ClassRoomRtcEventHandler sink;
};

TEST_F(RtcOfflineTest, AStudentIsMutedOnTheEngineWhileStillOnlineThenShownGone) {
  // Starts as false, so the test also fails if the engine is never asked to mute.
  bool onlineAtMute = false;
  // The hook runs inside the engine call and notes the user's state at that moment. Checking after
  // the sink returns would be too late, as the user is offline by then.
  h.adapter().onMuteRemote = [&](std::uint32_t uid) { onlineAtMute = h.model().GetRtcUser(int(uid))->IsOnline(); };
  sink.OnRtcUserOffline(kOtherCam);
  EXPECT_TRUE(onlineAtMute);
  EXPECT_FALSE(h.model().GetRtcUser(kOtherCam)->IsOnline());
  EXPECT_THAT(h.journal.Lines(),
              ElementsAre("rtc:MuteRemoteVideo 1102 1", "rtc:MuteRemoteAudio 1102 1", "ui:cmd 77 1002"));
}

TEST_F(RtcOfflineTest, TheTeachersCameraEndsTeachingAndTheDocumentCameraRaises26) {
  // Losing the document camera leaves the lesson running: the teacher is still teaching. Losing
  // the main camera, further down, ends teaching and takes the teacher offline.
  sink.OnRtcUserOffline(kTeacherHighCam);
  // Only UI lines are picked out, since the engine's mute calls are in the journal too.
  EXPECT_THAT(h.journal.With("ui:"), ElementsAre("ui:cmd 26 2001"));
  EXPECT_TRUE(h.model().GetTeacher()->IsTeaching());
  h.journal.Clear();
  sink.OnRtcUserOffline(kTeacherCam);
  EXPECT_THAT(h.journal.With("ui:"), ElementsAre("ui:cmd 75 2001"));
  EXPECT_FALSE(h.model().GetTeacher()->IsTeaching());
  EXPECT_FALSE(h.model().GetTeacher()->IsOnline());
}

TEST_F(RtcOfflineTest, WithoutAManagerOnlyTheModelsChange) {
  h.logic()._LeaveRtc();
  // Leaving may write lines of its own, so the journal is cleared after it. The offline event must
  // then add the UI command and no mute calls.
  h.journal.Clear();
  sink.OnRtcUserOffline(kOtherCam);
  EXPECT_THAT(h.journal.Lines(), ElementsAre("ui:cmd 77 1002"));
  EXPECT_FALSE(h.model().GetRtcUser(kOtherCam)->IsOnline());
}

TEST(RtcSinkJoin, AJoinMarksTheOwnStudentOnlineAndTheChannelJoinedThenEnters) {
  LogicHarness h;
  h.FillLesson();
  h.ApplyUsers();
  ASSERT_TRUE(h.logic()._StartRtc());
  ClassRoomRtcEventHandler sink;
  // This one callback sets the own student's record online, raises the connected flag and finishes
  // the entry, which includes the attendance request to the web service.
  sink.OnRtcChannelJoined();
  EXPECT_TRUE(h.model().GetSelfStudent()->IsOnline());
  EXPECT_TRUE(h.model().IsRtcConnected());
  EXPECT_TRUE(h.logic().IsEntered());
  EXPECT_TRUE(h.log.Contains("RTC join:  Success"));
  EXPECT_TRUE(h.log.Contains("[web] [req] /wx-live/addStudentAttendanceTime.json"));
}

TEST(RtcSinkJoin, AFailedJoinClearsTheFlagSoAReconnectionEntersNothingUntilAJoin) {
  LogicHarness h;
  h.Enter();
  ClassRoomRtcEventHandler sink;
  h.journal.Clear();
  // The entry had succeeded before, so the connected flag is set at this point and the failure has
  // to take it away.
  sink.OnRtcChannelJoinFailed(1, {});
  EXPECT_FALSE(h.model().IsRtcConnected());
  EXPECT_THAT(h.journal.Lines(), ElementsAre("ui:error enter_classroom_failed live_error_msg_neterror_and_exit"));
  sink.OnRtcConnectionLost(1, true);
  h.journal.Clear();
  // With the flag cleared, this reconnection must not run the entered steps. The rejoin in the
  // next line sets the flag and does run them.
  sink.OnRtcConnectionConnected();
  sink.OnRtcChannelReJoined();  // sets the flag again: this one enters
  std::vector<std::string> steps;  // the channel's own sends (a heartbeat) aside
  for (const std::string& line : h.journal.Lines()) {
    // rfind with position 0 tests for a prefix, so lines beginning with "rtm" are left out
    // wherever they fall.
    if (line.rfind("rtm", 0) != 0) steps.push_back(line);
  }
  ASSERT_FALSE(steps.empty());
  // Lines from the plain reconnection would stand ahead of the rejoin's, so the first one left
  // shows which call did the work.
  EXPECT_EQ(steps.front(), "push:4") << "the reconnection before the rejoin ran the entered steps";
  EXPECT_THAT(h.journal.Lines(), Contains("ui:cmd 33 0"));
}

TEST(RtcSinkJoin, AFailedEngineCreationPromptsAndJoinsNothing) {
  // The harness is set up here so that creating the engine fails, which the false result and
  // IsCreated below confirm.
  LogicHarness h(false, 3);
  h.FillLesson();
  h.ApplyUsers();
  EXPECT_FALSE(h.logic().StartRtc());
  EXPECT_THAT(h.journal.With("ui:"),
              ElementsAre("ui:error enter_classroom_failed error_msg_error_enterClassRoom_failed"));
  EXPECT_THAT(h.journal.Lines(), Not(Contains("rtc:JoinChannel")));
  EXPECT_FALSE(h.rtcMgr()->IsCreated());
}

// ---- signalling ----

TEST(RtmSink, EverySuccessfulJoinStartsTheRtcStepAgainWithTheOneEngine) {
  LogicHarness h;
  h.FillLesson();
  h.ApplyUsers();
  ClassRoomRtmEventHandler sink;
  sink.OnSignalChannelJoined();
  sink.OnSignalChannelJoined();
  // Each join closes the open box and reports progress 80, so two joins give the pair twice.
  EXPECT_THAT(h.journal.With("ui:"), ElementsAre("ui:close", "ui:cmd 104 80", "ui:close", "ui:cmd 104 80"));
  // No RTC joined event is delivered in between, so the second signalling join finds the channel
  // still not entered and asks again.
  EXPECT_EQ(h.journal.With("rtc:JoinChannel").size(), 2u) << "not in the channel yet: both join";
  EXPECT_TRUE(h.rtcMgr()->IsCreated());
  EXPECT_TRUE(h.log.Contains("RTM join:  Success"));
}

TEST(RtmSink, AReloginShowsTheRetryBoxAndTheNextJoinTakesItDown) {
  LogicHarness h;
  h.Enter();
  ClassRoomRtmEventHandler sink;
  h.journal.Clear();
  // A relogin shows a retry box, not an error, and the box stays until a join succeeds.
  sink.OnSignalRelogin();
  EXPECT_THAT(h.journal.Lines(), ElementsAre("ui:retry enter_classroom_restrying error_msg_enterClassRoom_retrying"));
  h.journal.Clear();
  // The failure code chooses the message; 2 gives the invalid token text.
  sink.OnSignalChannelJoinFailed(2, {});
  EXPECT_THAT(h.journal.Lines(), ElementsAre("ui:error enter_classroom_failed live_error_msg_rtm_invalid_token"));
  EXPECT_TRUE(h.log.Contains("RTM join:  Failed"));
  h.journal.Clear();
  sink.OnSignalChannelJoined();
  // The progress never steps back from the 100 the entry reached.
  EXPECT_THAT(h.journal.With("ui:"), ElementsAre("ui:close", "ui:cmd 104 100"));
}

TEST(RtmSink, ALossWhileRetryingShowsNothingAndOneWithoutRetryPrompts) {
  LogicHarness h;
  h.Enter();
  ClassRoomRtmEventHandler sink;
  h.journal.Clear();
  sink.OnSignalConnectionLost(1, true);
  EXPECT_THAT(h.journal.Lines(), IsEmpty());
  // The second argument says whether the connection is being retried. Only a loss that is final
  // prompts the user.
  sink.OnSignalConnectionLost(1, false);
  EXPECT_THAT(h.journal.Lines(), ElementsAre("ui:error enter_classroom_failed live_error_msg_neterror_and_exit"));
  h.journal.Clear();
  sink.OnSignalFailed(3);
  EXPECT_THAT(h.journal.Lines(), ElementsAre("ui:error enter_classroom_failed error_msg_error_enterClassRoom_failed"));
}

TEST(RtmSink, AReceivedTextReachesTheMessageHandlerWithItsSender) {
  LogicHarness h;
  ClassRoomRtmEventHandler sink;
  const std::string text =
      R"({"version":1,"role":1,"platform":"t","clientVersion":"1","msgID":"m-1","UID":2001,"courseID":"10088",)"
      R"("userID":"1","receivers":[],"cmdLevel":0,"cmdType":"ControlCourse","cmdParam":{"action":1}})";
  // No lesson is filled, so the model has been given no teacher. The command is dropped, and the
  // log line about it proves that the text arrived and was parsed.
  sink.OnMessageChannelReceiveFrom(0, "not-the-teacher", text);
  EXPECT_TRUE(h.log.Contains("CMessageHandler::OnRecvMessage -> ControlCourse not from the teacher, dropped"));
}

// The command handler reaches the classroom model's users through the
// control centre: the teacher's start of the class takes effect, the same
// command from a classmate does not.
TEST(RtmSink, TheTeachersClassStartReachesTheModelAndAClassmatesIsDropped) {
  LogicHarness h;
  h.FillLesson();
  h.ApplyUsers();
  ClassRoomRtmEventHandler sink;
  // Builds a class control command in which only the sender's uid, the message id and the action
  // vary.
  auto command = [](int uid, const char* msgId, int action) {
    return std::string(R"({"version":1,"role":1,"platform":"t","clientVersion":"1","msgID":")") + msgId +
           R"(","UID":)" + std::to_string(uid) +
           R"(,"courseID":"10088","userID":"1","receivers":[],"cmdLevel":0,"cmdType":"ControlCourse","cmdParam":{"action":)" +
           std::to_string(action) + "}}";
  };
  // The classmate goes first, while the class has not started, so a command wrongly let through
  // would show at once.
  sink.OnMessageChannelReceiveFrom(1, "", command(classroom_test::kOtherUid, "m-1", 1));
  EXPECT_FALSE(h.model().IsClassStarted());
  sink.OnMessageChannelReceiveFrom(1, "", command(classroom_test::kTeacherUid, "m-2", 1));
  // The start changes both the class state and the teacher's teaching flag, so the two are checked
  // together.
  EXPECT_TRUE(h.model().IsClassStarted());
  EXPECT_TRUE(h.model().GetTeacher()->IsTeaching());
}

}  // namespace

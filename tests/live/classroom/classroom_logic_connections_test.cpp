// The classroom logic's connections and media: the signalling log-in
// records, the class start and end rules, the own camera and microphone,
// device reconciliation, leaving at close, lost connections, users the model
// does not know, and star counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <thread>

#include "common/Convert.h"
#include "rtc/RtcUserModel.h"
#include "support/LogicHarness.h"

namespace {

using classroom_test::kOtherCam;
using classroom_test::kOwnCam;
using classroom_test::kTeacherCam;
using classroom_test::LogicHarness;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The users built and the engine made, nobody in the channel yet.
class EngineReady : public ::testing::Test {
 protected:
  // Users must be applied before the engine starts, as the tests look up users by their camera
  // ids. The journal is cleared last, so a test that expects an exact list of lines sees what it
  // caused itself and none of the start-up calls. A failed start is fatal here and the test body
  // is then skipped.
  void SetUp() override {
    h.FillLesson();
    h.ApplyUsers();
    ASSERT_TRUE(h.logic()._StartRtc());
    h.journal.Clear();
  }
  LogicHarness h;
};

// The arguments 0 and 1 ask for one signalling entry of each type, and each type has its own
// factory that keeps the log-in records it was given. This lesson data is also the setting for the
// next test, which leaves out ApplyUsers.
TEST(SignallingRecords, TwoEntriesGiveTwoRecordsOnlyTheWebsocketBeats) {
  LogicHarness h;
  h.FillLesson({0, 1});
  h.ApplyUsers();
  h.logic().StartSignalling();
  ASSERT_EQ(h.rtmFactory(0).records.size(), 1u);
  ASSERT_EQ(h.rtmFactory(1).records.size(), 1u);
  const SignalLoginParams rtm = h.rtmFactory(0).records[0];
  const SignalLoginParams ws = h.rtmFactory(1).records[0];
  // The heartbeat differs by type: 0 for the type 0 entry and 10000 ms for type 1. The identity
  // fields checked in the loop below must be equal in both records.
  EXPECT_EQ(rtm.heartbeatIntervalMs, 0);
  EXPECT_EQ(ws.heartbeatIntervalMs, 10000);
  for (const SignalLoginParams& p : {rtm, ws}) {
    EXPECT_EQ(p.uid, 1201) << "the own student's signalling id";
    EXPECT_EQ(p.userId, 5001);
    EXPECT_EQ(p.courseId, L"10088");
    EXPECT_EQ(p.role, 0);
    EXPECT_EQ(p.appId, L"placeholder-sig");
    EXPECT_EQ(p.signToken, "placeholder-sign-token");
  }
  // Here the records part again: the type 0 record is checked by its room id, which carries the
  // lesson id 10088, and the type 1 record by its address.
  EXPECT_EQ(rtm.roomId, "sig-10088-0");
  EXPECT_EQ(ws.url, "ws://127.0.0.1:9/sig");
  EXPECT_TRUE(h.rtmMgr()->IsLoggedIn());
  EXPECT_THAT(h.journal.With("rtm"), ElementsAre("rtm0:Login", "rtm1:Login"));

  // Again: the same signals log in again; no record is built anew.
  h.logic().StartSignalling();
  // Still one record per factory after two starts. StartSignalling builds signals once, so a
  // caller may repeat it to log in again without making duplicates.
  EXPECT_EQ(h.rtmFactory(0).records.size(), 1u);
  EXPECT_EQ(h.rtmFactory(1).records.size(), 1u);
}

// The lesson data alone is not enough: the log-in records take their ids from the own student, who
// exists after ApplyUsers has run. Without that student the result is an empty list, not records
// with blank ids.
TEST(SignallingRecords, WithoutTheOwnStudentThereAreNone) {
  LogicHarness h;
  h.FillLesson({0, 1});
  EXPECT_THAT(h.logic().BuildSignalLoginParams(), IsEmpty()) << "the users are not built yet";
}

// Three states of another student and the two mute flags they must lead to. Video is unmuted when
// the camera is on and the student is on central, audio when the microphone is on; the two results
// do not influence each other.
struct MuteCase {
  const char* name;
  bool cameraOn;
  bool onCentral;
  bool micOn;
  bool videoMuted;
  bool audioMuted;
};

void PrintTo(const MuteCase& c, std::ostream* os) { *os << c.name; }

class ClassStartTest : public ::testing::TestWithParam<MuteCase> {};

// Checks how the class start turns a remote student's states into mute calls. With camera on,
// central and microphone off, the expected lines are the general unmute, then video 0, then audio
// 1 for that student's camera id.
TEST_P(ClassStartTest, AnotherStudentIsHeardAndSeenAsItsStatesAllow) {
  const MuteCase& c = GetParam();
  LogicHarness h;
  h.FillLesson();
  h.ApplyUsers();
  ASSERT_TRUE(h.logic()._StartRtc());
  auto other = h.model().FindStudentByCamUid(kOtherCam);
  ASSERT_NE(other, nullptr);
  // Offline users are skipped at the class start. Bringing just this one online is what lets the
  // test demand exactly three engine calls.
  h.model().GetRtcUser(kOtherCam)->SetOnline(true);
  other->SetCameraState(c.cameraOn ? kDeviceStateOn : kDeviceStateOff);
  other->SetMicphoneState(c.micOn ? kDeviceStateOn : kDeviceStateOff);
  other->SetOnCentral(c.onCentral);
  h.journal.Clear();
  h.logic().OnClassStarted();
  const std::string uid = std::to_string(kOtherCam);
  EXPECT_THAT(h.journal.With("rtc:"),
              ElementsAre("rtc:MuteAllRemoteAudio 0", "rtc:MuteRemoteVideo " + uid + (c.videoMuted ? " 1" : " 0"),
                          "rtc:MuteRemoteAudio " + uid + (c.audioMuted ? " 1" : " 0")))
      << "the own student and the teacher are offline, the third student too";
}

// All rows but the last two keep the audio muted, and the two rows with either camera or central
// alone show that neither is enough for video.
const MuteCase kMuteCases[] = {
    {"AllOffStaysMuted", false, false, false, true, true},
    {"CameraOnNotCentralStaysUnseen", true, false, false, true, true},
    {"CentralWithoutCameraStaysUnseen", false, true, false, true, true},
    {"CameraOnCentralIsSeen", true, true, false, false, true},
    {"MicOnIsHeard", false, false, true, true, false},
    {"EverythingOn", true, true, true, false, false},
};
INSTANTIATE_TEST_SUITE_P(States, ClassStartTest, ::testing::ValuesIn(kMuteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The own student is switched through the local mute calls, a remote user through the calls that
// take an uid. The microphone was never switched on here, so the own audio stays muted (1) while
// the own video is opened (0).
TEST_F(EngineReady, ClassStartAppliesTheOwnStatesLocallyAndTheTeachersWhenOnline) {
  auto self = h.model().GetSelfStudent();
  h.model().GetRtcUser(kOwnCam)->SetOnline(true);
  self->SetCameraState(kDeviceStateOn);
  h.logic().OnClassStarted();
  EXPECT_THAT(h.journal.With("rtc:"),
              ElementsAre("rtc:MuteAllRemoteAudio 0", "rtc:MuteLocalVideo 0", "rtc:MuteLocalAudio 1"));

  h.journal.Clear();
  // The teacher's microphone is on and the camera is left off, hence audio 0 and video 1. Contains
  // is used because the own student is still online and adds its local calls to the same journal.
  h.model().GetRtcUser(kTeacherCam)->SetOnline(true);
  h.model().GetTeacher()->SetMicphoneState(kDeviceStateOn);
  h.logic().OnClassStarted();
  const std::string teacher = std::to_string(kTeacherCam);
  EXPECT_THAT(h.journal.With("rtc:"), Contains("rtc:MuteRemoteVideo " + teacher + " 1"));
  EXPECT_THAT(h.journal.With("rtc:"), Contains("rtc:MuteRemoteAudio " + teacher + " 0"));
}

// _StartRtc is left out on purpose, so no engine exists. The switches must then leave the model
// alone as well: a camera marked as on in the model with no engine behind it would show the user a
// state that is not real.
TEST(ClassRules, WithoutAnEngineNothingChangesTheModelIncluded) {
  LogicHarness h;
  h.FillLesson();
  h.ApplyUsers();
  h.logic().OnClassStarted();
  h.logic().SetLocalCamera(true);
  h.logic().SetLocalMicphone(true);
  h.logic().SetLocalCameraPreview(true);
  EXPECT_THAT(h.journal.Lines(), IsEmpty());
  EXPECT_EQ(h.model().GetSelfStudent()->GetCameraState(), kDeviceStateOff);
  EXPECT_FALSE(h.model().GetSelfStudent()->IsCameraPreview());
}

// One switch of the own camera or microphone. The expected mute call is 0 in the rows where the
// device is opened during class, and 1 in the others.
struct OwnMediaCase {
  const char* name;
  bool camera;  // else the microphone
  bool inClass;
  bool open;
  const char* mute;  // the engine's mute call
};

void PrintTo(const OwnMediaCase& c, std::ostream* os) { *os << c.name; }

// The fixture's ready engine is combined with the parameter interface, so each row gets a new
// harness with the start-up lines already cleared.
class OwnMediaTest : public EngineReady, public ::testing::WithParamInterface<OwnMediaCase> {};

// The model and the device follow the user's wish at once, but sending also needs a running class.
// For CameraOnBeforeClass the state becomes on and EnableLocalVideo gets 1, yet MuteLocalVideo
// gets 1 too, so the picture stays local.
TEST_P(OwnMediaTest, OutsideClassNothingIsSentWhateverTheState) {
  const OwnMediaCase& c = GetParam();
  h.model().SetClassStarted(c.inClass);
  if (c.camera) h.logic().SetLocalCamera(c.open);
  else h.logic().SetLocalMicphone(c.open);
  auto self = h.model().GetSelfStudent();
  EXPECT_THAT(h.journal.Lines(), Contains(c.mute));
  // The window is told as well, with command 88 for the camera and 89 for the microphone, both
  // carrying the own uid 1001.
  EXPECT_THAT(h.journal.Lines(), Contains(std::string("ui:cmd ") + (c.camera ? "88" : "89") + " 1001"));
  const int state = c.camera ? self->GetCameraState() : self->GetMicphoneState();
  EXPECT_EQ(state, c.open ? kDeviceStateOn : kDeviceStateOff);
  if (c.camera) {
    EXPECT_THAT(h.journal.Lines(), Contains(std::string("rtc:EnableLocalVideo ") + (c.open ? "1" : "0")));
    // Switching the camera by hand ends the preview state, whether it was switched on or off.
    EXPECT_FALSE(self->IsCameraPreview());
  }
}

const OwnMediaCase kOwnMediaCases[] = {
    {"CameraOnBeforeClass", true, false, true, "rtc:MuteLocalVideo 1"},
    {"CameraOnInClass", true, true, true, "rtc:MuteLocalVideo 0"},
    {"CameraOffInClass", true, true, false, "rtc:MuteLocalVideo 1"},
    {"MicOnBeforeClass", false, false, true, "rtc:MuteLocalAudio 1"},
    {"MicOnInClass", false, true, true, "rtc:MuteLocalAudio 0"},
    {"MicOffInClass", false, true, false, "rtc:MuteLocalAudio 1"},
};
INSTANTIATE_TEST_SUITE_P(Switches, OwnMediaTest, ::testing::ValuesIn(kOwnMediaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The camera state must survive in the model from before the class, because the class start reads
// it from there to decide on sending. The own user is set online first, since the class start
// passes over offline users.
TEST_F(EngineReady, ACameraSwitchedOnBeforeClassIsSentOnceTheClassStarts) {
  h.model().GetRtcUser(kOwnCam)->SetOnline(true);
  h.logic().SetLocalCamera(true);
  EXPECT_THAT(h.journal.Lines(), Contains("rtc:MuteLocalVideo 1"));
  h.journal.Clear();
  // The started flag is set by hand because OnClassStarted is called directly here, without the
  // step that would otherwise set it.
  h.model().SetClassStarted(true);
  h.logic().OnClassStarted();
  EXPECT_THAT(h.journal.Lines(), Contains("rtc:MuteLocalVideo 0"));
}

// Ids of the two cameras the engine lists, the current one second.
struct DeviceCase {
  // The expected name and changed flag are those right after the engine start, before the join
  // makes use of the choice.
  const char* name;
  const wchar_t* stored;  // null: never chosen
  const wchar_t* expected;
  bool changed;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class DeviceReconcileTest : public ::testing::TestWithParam<DeviceCase> {};

// The choice of a device and its use are two steps. _StartRtc compares the stored name with the
// listed ids and writes the result to the model; _JoinRtcChannel then hands it to the engine. With
// cam-gone stored, the model takes cam-b and is marked changed.
TEST_P(DeviceReconcileTest, TheStoredCameraStaysWhileListedElseTheCurrentOneIsUsed) {
  const DeviceCase& c = GetParam();
  LogicHarness h;
  h.FillLesson();
  h.ApplyUsers();
  h.adapter().cameras.ids = {L"cam-a", L"cam-b"};
  h.adapter().cameras.current = L"cam-b";
  h.adapter().mics.ids = {L"mic-a"};
  h.adapter().mics.current = L"mic-a";
  auto camera = h.model().GetCameraModel();
  // Clearing the flag after the name is stored makes sure that a changed flag seen below was
  // raised by the engine start and not by this preparation.
  if (c.stored) {
    camera->SetName(c.stored);
    camera->SetChanged(false);
  }
  ASSERT_TRUE(h.logic()._StartRtc());
  EXPECT_EQ(camera->GetName(), c.expected);
  EXPECT_EQ(camera->IsChanged(), c.changed);
  EXPECT_THAT(h.journal.Lines(), Not(Contains(::testing::StartsWith("cam:SetCurrentDevice"))))
      << "choosing changes no device of the engine";
  // The join sets the camera even in the ListedStays row, where nothing changed, so the engine's
  // own current device cam-b cannot win over the stored cam-a. The flag is cleared once the device
  // is in use.
  h.logic()._JoinRtcChannel();
  EXPECT_THAT(h.journal.Lines(), Contains("cam:SetCurrentDevice " + WideStringToUtf8(c.expected)));
  EXPECT_THAT(h.journal.Lines(), Contains("mic:SetCurrentDevice mic-a"));
  EXPECT_FALSE(camera->IsChanged());
}

const DeviceCase kDeviceCases[] = {
    {"ListedStays", L"cam-a", L"cam-a", false},
    {"GoneTakesTheCurrent", L"cam-gone", L"cam-b", true},
    {"NeverChosenTakesTheCurrent", nullptr, L"cam-b", true},
};
INSTANTIATE_TEST_SUITE_P(Cameras, DeviceReconcileTest, ::testing::ValuesIn(kDeviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With true passed, UseMicphone skips a device whose name is known but unchanged, and also one
// marked changed that has no name. In both cases the flag ends up cleared, so the same change is
// not tried again later.
TEST_F(EngineReady, UsingAnUnchangedOrNamelessDeviceOnlyClearsTheFlag) {
  auto mic = h.model().GetMicphoneModel();
  mic->SetName(L"mic-a");
  mic->SetChanged(false);
  h.logic().UseMicphone(true);
  EXPECT_THAT(h.journal.Lines(), IsEmpty());
  EXPECT_FALSE(mic->IsChanged());
  mic->SetName(L"");
  mic->SetChanged(true);
  h.logic().UseMicphone(true);
  EXPECT_THAT(h.journal.Lines(), IsEmpty());
  EXPECT_FALSE(mic->IsChanged());
  // The volume does not depend on a chosen device: it is sent although the name is still empty.
  // The journal was empty until here, so this is the sole line in it.
  h.logic().ApplyMicphoneVolume();
  EXPECT_THAT(h.journal.Lines(), ElementsAre("mic:SetVolume 50"));
}

// ElementsAre fixes the order. The remote defaults and the own audio mute have to be in place
// before JoinChannel, otherwise there would be a moment in the channel with streams flowing before
// the class start has granted them.
TEST_F(EngineReady, TheJoinSendsNoAudioAndSetsTheSwitchesFirst) {
  h.logic()._JoinRtcChannel();
  EXPECT_THAT(h.journal.With("rtc:"),
              ElementsAre("rtc:SetDefaultMuteAllRemoteAudio 1", "rtc:SetDefaultMuteAllRemoteVideo 1",
                          "rtc:EnableLocalAudio 1", "rtc:MuteLocalAudio 1", "rtc:JoinChannel"));
  EXPECT_THAT(h.journal.Lines(), Contains("push:4"));
}

// The order of the commands sent and the channels left, from one entered
// class: the queued states and the log-off notice go out before the log-out.
std::vector<std::string> LeaveSteps(LogicHarness& h) {
  // Keeps the lines of the engine, its manager and the type 1 signalling in their original order
  // and drops the rest, such as window commands. Calling rfind with position 0 tests for a prefix,
  // so a match further inside a line does not count.
  std::vector<std::string> steps;
  for (const std::string& line : h.journal.Lines()) {
    if (line.rfind("rtc:", 0) == 0 || line.rfind("rtcmgr:", 0) == 0 || line.rfind("rtm1:", 0) == 0) {
      steps.push_back(line);
    }
  }
  return steps;
}

TEST(ClassEnd, MutesSwitchesOffTellsTheOthersThenLeavesBothChannels) {
  LogicHarness h;
  h.Enter();
  // The user is fetched before the class ends so that its online state can still be read after
  // both managers are gone.
  auto teacherUser = h.model().GetRtcUser(kTeacherCam);
  teacherUser->SetOnline(true);
  h.journal.Clear();
  // Entering has already logged an attendance request with the same text. Without this clearing,
  // the check for the request at the class end would pass on the old line.
  h.log.Clear();
  h.logic().OnClassEnded();
  const bool mirror = h.model().GetCameraModel()->GetOption();
  const std::vector<std::string> steps = LeaveSteps(h);
  // This has to be fatal: the slices below take steps 0 to 6, 7 to 9 and 10 to 11, and with fewer
  // than twelve steps their iterators would run past the end.
  ASSERT_EQ(steps.size(), 12u) << testing::PrintToString(steps);
  EXPECT_THAT(std::vector<std::string>(steps.begin(), steps.begin() + 7),
              ElementsAre("rtc:MuteAllRemoteAudio 1", std::string("rtc:SetLocalVideoMirror ") + (mirror ? "1" : "0"),
                          "rtc:MuteLocalVideo 1", "rtc:EnableLocalVideo 0", "rtc:MuteLocalAudio 1",
                          "rtc:LeaveChannel", "rtcmgr:Uninit"));
  // The log-off notice jumps the queue at logout, so it may pass a state
  // report still waiting; all three go out before the channel is left.
  EXPECT_THAT(std::vector<std::string>(steps.begin() + 7, steps.begin() + 10),
              testing::UnorderedElementsAre("rtm1:Send CameraState", "rtm1:Send MicphoneState",
                                            "rtm1:Send NotifyUserLogoff"));
  EXPECT_THAT(std::vector<std::string>(steps.begin() + 10, steps.end()),
              ElementsAre("rtm1:LeaveChannel", "rtm1:Logout"));
  // The class end also marks the other users offline, so nobody looks present once the channel has
  // been left.
  EXPECT_FALSE(teacherUser->IsOnline());
  EXPECT_TRUE(h.log.Contains("[web] [req] /wx-live/addStudentAttendanceTime.json")) << "no attendance out";
  EXPECT_FALSE(h.logic().HasRtcHandlerMgr());
  EXPECT_FALSE(h.logic().HasRtmHandlerMgr());
  // Release is final for this logic object. StartRtc reports false instead of quietly making a new
  // manager after the class has ended.
  EXPECT_FALSE(h.logic().StartRtc()) << "a released manager is not made again";
  EXPECT_FALSE(h.logic().HasRtcHandlerMgr());
}

// Unlike the class end, a close sends no mute calls and no state reports: the engine is left and
// released first, then the log-off notice is sent while signalling is still in its channel.
TEST(ClassClose, TheLogOffNoticeGoesOutBeforeTheLogOutAndTheWindowsClose) {
  LogicHarness h;
  h.Enter();
  h.journal.Clear();
  h.logic().CloseClassRoom();
  EXPECT_THAT(LeaveSteps(h), ElementsAre("rtc:LeaveChannel", "rtcmgr:Uninit", "rtm1:Send NotifyUserLogoff",
                                         "rtm1:LeaveChannel", "rtm1:Logout"));
  EXPECT_FALSE(h.logic().HasRtcHandlerMgr());
  EXPECT_FALSE(h.logic().HasRtmHandlerMgr());
}

// A harness on which Enter was not called still has its managers. The close releases the engine's
// manager even though no channel was joined, but sends no notice and no log-out.
TEST(ClassClose, BeforeAnyLogInTheCloseOnlyReleasesTheWindows) {
  LogicHarness h;
  h.logic().CloseClassRoom();
  EXPECT_THAT(h.journal.Lines(), ElementsAre("rtcmgr:Uninit"));
  EXPECT_TRUE(h.logic().HasRtmHandlerMgr()) << "a manager whose log-in never started stays";
}

// The reason picks the text, and the same number can mean something else for each connection, so a
// row needs the rtc flag as well as the reason.
struct LostCase {
  const char* name;
  bool rtc;
  bool retrying;
  int reason;
  const char* text;  // empty: nothing shown
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class ConnectionLostTest : public ::testing::TestWithParam<LostCase> {};

// A loss that is being retried stays silent whatever its reason: signalling reason 6 makes the
// logic leave the class, but with retrying set it shows nothing.
TEST_P(ConnectionLostTest, OnlyALossWithoutRetryIsShown) {
  const LostCase& c = GetParam();
  LogicHarness h;
  h.Enter();
  h.journal.Clear();
  if (c.rtc) h.logic().OnRtcConnectionLost(c.retrying, c.reason);
  else h.logic().OnRtmConnectionLost(c.retrying, c.reason);
  if (!*c.text) {
    EXPECT_THAT(h.journal.Lines(), IsEmpty());
    return;
  }
  EXPECT_THAT(h.journal.With("ui:"), ElementsAre(std::string("ui:error enter_classroom_failed ") + c.text));
  // Signalling reason 6 is the one case in the table that gives up both managers. After the other
  // shown losses they stay, although the text tells the user to exit.
  const bool leaves = !c.rtc && c.reason == 6;
  EXPECT_EQ(h.logic().HasRtcHandlerMgr(), !leaves);
  EXPECT_EQ(h.logic().HasRtmHandlerMgr(), !leaves);
  if (leaves) {
    // This is the reverse of CloseClassRoom, which leaves the engine's channel before it logs out.
    EXPECT_LT(h.journal.Find("rtm1:Logout"), h.journal.Find("rtc:LeaveChannel")) << "signalling goes first";
  }
}

const LostCase kLostCases[] = {
    {"RtcRetrying", true, true, 1, ""},
    {"RtcToken", true, false, 2, "live_error_msg_rtc_invalid_token"},
    {"RtcOther", true, false, 1, "live_error_msg_neterror_and_exit"},
    {"RtmRetrying", false, true, 6, ""},
    {"RtmElsewhereLeaves", false, false, 6, "live_error_msg_loginotherplace_and_exit"},
    {"RtmOther", false, false, 1, "live_error_msg_neterror_and_exit"},
};
INSTANTIATE_TEST_SUITE_P(Reasons, ConnectionLostTest, ::testing::ValuesIn(kLostCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds two students: the own one and a later arrival whose camera id 1104 belongs to uid 1004.
// The test looks up by the camera id and expects the uid in the window command.
constexpr const char* kSingleUserReply =
    R"({"code":0,"msg":"OK","data":{"teacherRoomVo":{"teacherId":1,"teacherUid":2001,"teacherName":"Teacher",)"
    R"("teacherCamId":3001,"teacherHighCamId":3002,"teacherSignId":4001},"studentRoomVos":[)"
    R"({"studentId":28937,"studentUid":1001,"studentName":"Own","studentCamId":1101,"studentSignId":1201,"studentClassStatus":1},)"
    R"({"studentId":28940,"studentUid":1004,"studentName":"Late","studentCamId":1104,"studentSignId":1204,"studentClassStatus":1}]}})";

TEST(UnknownRtcUser, TheSingleUserReplyShowsAStudentItFindsOnTheUiThread) {
  LogicHarness h;
  h.FillLesson();
  h.model().AddQueryFlag(kQueryAll);
  h.ApplyUsers();
  EXPECT_TRUE(h.logic().QueryRtcUserInfo(1104));
  EXPECT_TRUE(h.log.Contains("--Rtcuser (rtcuid=1104): Query Info"));
  EXPECT_TRUE(h.log.Contains("[web] [req] /wx-live/getLessonStudent.json"));

  // The reply is parsed on a worker, yet the command must wait for the UI thread. After the join
  // of the worker the journal is still empty, and the line appears once the messages are pumped.
  std::thread worker([&] { h.logic()._OnRtcUserInfoReply(1104, kSingleUserReply); });
  worker.join();
  EXPECT_THAT(h.journal.Lines(), IsEmpty()) << "the command was raised on the worker";
  ASSERT_TRUE(h.PumpUntil([&] { return !h.journal.Lines().empty(); }));
  EXPECT_THAT(h.journal.Lines(), ElementsAre("ui:cmd 76 1004"));
  EXPECT_TRUE(h.log.Contains("--Rtcuser (rtcuid=1104): refresh live"));
  EXPECT_TRUE(h.log.Contains("--Rtcuser (rtcuid=1104): found (uid=1004)  isCameraOpned=0"));

  // The own student and an uid still unknown raise nothing.
  h.journal.Clear();
  // Three replies that must stay quiet: the own student, an id the reply does not contain, and
  // text that cannot be parsed. Pumping before the check gives any command queued by mistake the
  // chance to show up.
  h.logic()._OnRtcUserInfoReply(kOwnCam, kSingleUserReply);
  h.logic()._OnRtcUserInfoReply(1199, kSingleUserReply);
  h.logic()._OnRtcUserInfoReply(1104, "not json");
  h.PumpUI();
  EXPECT_THAT(h.journal.Lines(), IsEmpty());
  EXPECT_TRUE(h.log.Contains("--Rtcuser (rtcuid=1199): not found"));
  EXPECT_TRUE(h.log.Contains("--Rtcuser (rtcuid=1104): response error"));
}

// The second argument adds the star display, the third tells whether the request worked. The first
// call gives ui:stars and command 98 for 1001 and 1002, the second gives command 98 for 1001
// without the display, and the failed third adds nothing.
TEST(StarCounts, APlayedReplyShowsTheStarsThenEachUidAndAFailedOneNothing) {
  LogicHarness h;
  h.logic()._OnStarCountReply({1001, 1002}, true, true);
  h.logic()._OnStarCountReply({1001}, false, true);
  h.logic()._OnStarCountReply({1001}, true, false);
  EXPECT_THAT(h.journal.Lines(), ElementsAre("ui:stars", "ui:cmd 98 1001", "ui:cmd 98 1002", "ui:cmd 98 1001"));
}

}  // namespace

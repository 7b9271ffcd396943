// The handlers of received commands against fake model, UI logic, video
// slots and RTC: model writes, UI command sequences and RTC calls.
#include <gtest/gtest.h>

#include <functional>

#include "signalling/MessageHandler.h"
#include "support/FakeCommandServices.h"
#include "win32/clock.h"

namespace {

using cmdtest::FakeServices;
using Strings = std::vector<std::string>;

// Own student 1101 (camera uid 3101), others 1102 and 1103, teacher 2001.
std::shared_ptr<FakeServices> MakeClass() {
  auto s = std::make_shared<FakeServices>();
  s->model.ownUid = 1101;
  s->model.Add(1101, 3101);
  s->model.Add(1102, 3102);
  s->model.Add(1103, 3103);
  return s;
}

// Builds the command text by joining strings, so param and envelope must already be JSON. An empty
// param leaves cmdParam out altogether, which is not the same as "{}". The envelope must not be
// empty, or two commas would meet. For example, ControlCourse with {"action":1} from the teacher
// gives
// {"msgID":"m1","courseID":"10088","UID":2001,"role":1,"cmdType":"ControlCourse","cmdParam":{"action":1}};
// the static counter makes the next one m2.
std::string Command(const std::string& type, const std::string& param, const std::string& envelope) {
  static int next = 0;
  return "{\"msgID\":\"m" + std::to_string(++next) + "\",\"courseID\":\"10088\"," + envelope + ",\"cmdType\":\"" +
         type + "\"" + (param.empty() ? "" : ",\"cmdParam\":" + param) + "}";
}

// Role 1 is what marks the sender as a teacher: the TeacherCommandFromStudentDropped row sends
// ControlCourse with role 0 and expects no effect.
std::string FromTeacher(const std::string& type, const std::string& param) {
  return Command(type, param, "\"UID\":2001,\"role\":1");
}

// One command and its effects. setup changes the class before the handler is made and check looks
// at the model afterwards; both may be null. ui and rtc are the complete call lists in order, so
// an empty list asserts that no call was made, not that calls are ignored.
struct HandlerCase {
  std::string name;
  std::function<void(FakeServices&)> setup;
  std::string text;
  Strings ui;
  Strings rtc;
  std::function<void(FakeServices&)> check;
};

// On the manual clock: the raise-hand case reads the tick.
class Handlers : public ::testing::TestWithParam<HandlerCase> {
 protected:
  // The tick stands still at 5000, which the RaiseHand row expects as its handTick. TearDown must
  // bring the real clock back, or later tests in the program would run on a frozen one.
  void SetUp() override { win32::UseManualClock(5000); }
  void TearDown() override { win32::UseRealClock(); }
};

// The handler is never initialised here, and the effects are checked as soon as OnRecvMessage
// returns. A received command therefore has to be carried out on the calling thread; moving that
// work to a queue would break each row that expects a call.
TEST_P(Handlers, ActOnTheClassroom) {
  auto services = MakeClass();
  if (GetParam().setup) GetParam().setup(*services);
  CMessageHandler handler(services);
  handler.OnRecvMessage(GetParam().text, CommandSender{1, ""});
  EXPECT_EQ(services->ui.calls, GetParam().ui);
  EXPECT_EQ(services->rtc.calls, GetParam().rtc);
  if (GetParam().check) GetParam().check(*services);
}

void Started(FakeServices& s) { s.model.classStarted = true; }
// The check for rows that must leave the class alone. -1 is the fakes' untouched value, apart from
// 0 for forbidden and 1 for allowed, so a write of either value is caught.
auto Nothing = [](FakeServices& s) {
  EXPECT_EQ(s.model.Student(1101)->micAllowed, -1);
  EXPECT_EQ(s.model.Student(1102)->micAllowed, -1);
  EXPECT_EQ(s.model.Student(1101)->cameraAllowed, -1);
  EXPECT_EQ(s.model.layoutMode, -1);
  EXPECT_EQ(s.model.placement, -1);
  EXPECT_EQ(s.slots.rectsSet + s.slots.highMeterSet, 0);
};

// Fields that are absent and fields of unexpected value are handled per command, so read a row
// together with its neighbours. RewardToAll needs a mode; mode 0 plays the built-in reward without
// an id, while mode 2 without a reward does nothing. RewardToPersonal for another student is shown
// only with showother set. For the platform text, a mac match is taken before an iPad match, so
// "iPad mac" counts as Mac, and an unknown text changes nothing and sends no UI command.
INSTANTIATE_TEST_SUITE_P(
    Commands, Handlers,
    ::testing::ValuesIn(std::vector<HandlerCase>{
        {"MicAllowAllChangesOnlyOwn", nullptr, FromTeacher("ControlMicphone", "{\"action\":1}"), {"Cmd:78:0"}, {},
         [](FakeServices& s) {
           // No uid addresses everyone, yet only the own student's entry is written. In the rows
           // that follow, the digit text "1101" counts as the number, true counts as uid 1 and so
           // matches nobody, and junk such as "abc" counts as no uid and therefore reaches the own
           // student.
           EXPECT_EQ(s.model.Student(1101)->micAllowed, 1);
           // Another student changes only when named. Such a change goes to RTC under the camera
           // uid, 3102 for student 1102, and not to the UI. Whether the class is running matters
           // too: permission for the camera before class is stored as 1, but the video call still
           // mutes.
           EXPECT_EQ(s.model.Student(1102)->micAllowed, -1);
         }},
        {"MicUidAsDigitText", nullptr, FromTeacher("ControlMicphone", "{\"action\":\"1\",\"uid\":\"1101\"}"),
         {"Cmd:78:0"}, {}, [](FakeServices& s) { EXPECT_EQ(s.model.Student(1101)->micAllowed, 1); }},
        {"MicUidTrueIsUidOne", nullptr, FromTeacher("ControlMicphone", "{\"action\":1,\"uid\":true}"), {}, {},
         Nothing},
        {"MicUidJunkIsEveryone", nullptr, FromTeacher("ControlMicphone", "{\"action\":0,\"uid\":\"abc\"}"),
         {"Cmd:78:0"}, {}, [](FakeServices& s) { EXPECT_EQ(s.model.Student(1101)->micAllowed, 0); }},
        {"MicOtherStudentInClass", Started, FromTeacher("ControlMicphone", "{\"action\":1,\"uid\":1102}"), {},
         {"MuteA:3102:0"}, [](FakeServices& s) { EXPECT_EQ(s.model.Student(1102)->micAllowed, 1); }},
        {"MicUnknownUid", Started, FromTeacher("ControlMicphone", "{\"action\":1,\"uid\":999}"), {}, {}, Nothing},
        {"MicWithoutAction", nullptr, FromTeacher("ControlMicphone", "{\"uid\":1101}"), {}, {}, Nothing},
        {"MicWithoutParam", nullptr, FromTeacher("ControlMicphone", ""), {}, {}, Nothing},
        {"CameraOtherBeforeClassStaysMuted", nullptr, FromTeacher("ControlCamera", "{\"action\":1,\"uid\":1102}"),
         {}, {"MuteV:3102:1"}, [](FakeServices& s) { EXPECT_EQ(s.model.Student(1102)->cameraAllowed, 1); }},
        {"CameraOtherForbidden", Started, FromTeacher("ControlCamera", "{\"action\":0,\"uid\":1102}"), {},
         {"MuteV:3102:1"}, [](FakeServices& s) { EXPECT_EQ(s.model.Student(1102)->cameraAllowed, 0); }},
        {"CameraOwn", nullptr, FromTeacher("ControlCamera", "{\"action\":1,\"uid\":1101}"), {"Cmd:79:0"}, {},
         [](FakeServices& s) { EXPECT_EQ(s.model.Student(1101)->cameraAllowed, 1); }},
        {"CameraOwnWithoutUiLogic", [](FakeServices& s) { s.hasUi = false; },
         FromTeacher("ControlCamera", "{\"action\":1}"), {}, {}, Nothing},
        {"CameraOtherWithoutRtc", [](FakeServices& s) { s.hasRtc = false; },
         FromTeacher("ControlCamera", "{\"action\":1,\"uid\":1102}"), {}, {},
         [](FakeServices& s) { EXPECT_EQ(s.model.Student(1102)->cameraAllowed, 1); }},
        {"CameraStateOwnUidChangesNothing", nullptr, Command("CameraState", "{\"uid\":1101,\"result\":1}", "\"UID\":1102"),
         {}, {}, [](FakeServices& s) { EXPECT_EQ(s.model.Student(1101)->cameraState, kDeviceOff); }},
        {"CameraStateOther", nullptr, Command("CameraState", "{\"uid\":1102,\"result\":1}", "\"UID\":1102"),
         {"Cmd:88:1102"}, {}, [](FakeServices& s) { EXPECT_EQ(s.model.Student(1102)->cameraState, kDeviceOn); }},
        {"MicStateResultTwoIgnored", nullptr, Command("MicphoneState", "{\"uid\":1102,\"result\":2}", "\"UID\":1102"),
         {}, {}, [](FakeServices& s) { EXPECT_EQ(s.model.Student(1102)->micState, kDeviceOff); }},
        {"MicStateOffFromText", [](FakeServices& s) { s.model.Student(1102)->micState = kDeviceOn; },
         Command("MicphoneState", "{\"uid\":\"1102\",\"result\":\"0\"}", "\"UID\":1102"), {"Cmd:89:1102"}, {},
         [](FakeServices& s) { EXPECT_EQ(s.model.Student(1102)->micState, kDeviceOff); }},
        {"CameraStateTeacher", nullptr, FromTeacher("CameraState", "{\"uid\":2001,\"result\":1}"), {"Cmd:83:2001"}, {},
         [](FakeServices& s) { EXPECT_EQ(s.model.teacher.cameraState, kDeviceOn); }},
        {"MicStateTeacher", nullptr, FromTeacher("MicphoneState", "{\"uid\":2001,\"result\":1}"), {"Cmd:84:2001"}, {},
         [](FakeServices& s) { EXPECT_EQ(s.model.teacher.micState, kDeviceOn); }},
        {"CameraStateUnknownUid", nullptr, FromTeacher("CameraState", "{\"uid\":5,\"result\":1}"), {}, {}, nullptr},
        {"ReportResponseCameraOnMicOff", [](FakeServices& s) { s.model.Student(1102)->micState = kDeviceOn; },
         Command("ReportInfoResponse", "{\"uid\":1102,\"cameraState\":2,\"micState\":1}", "\"UID\":1102"),
         {"Cmd:88:1102", "Cmd:89:1102"}, {},
         [](FakeServices& s) {
           // The report counts differently from CameraState and MicphoneState: here 2 is on and 1
           // is off, while their result uses 1 for on and 0 for off. So cameraState 2 turns the
           // camera on, and micState 1 turns off the microphone that setup had switched on.
           EXPECT_EQ(s.model.Student(1102)->cameraState, kDeviceOn);
           EXPECT_EQ(s.model.Student(1102)->micState, kDeviceOff);
         }},
        {"ReportResponseOtherValuesIgnored", nullptr,
         Command("ReportInfoResponse", "{\"uid\":1102,\"cameraState\":3}", "\"UID\":1102"), {}, {}, nullptr},
        {"ShareScreenOn", nullptr, FromTeacher("ShareScreen", "{\"action\":1}"), {"Cmd:26:0"}, {},
         [](FakeServices& s) {
           // Screen sharing and the high meter exclude each other, so starting one clears the
           // other. Sharing takes the whole area, the rectangle from 0,0 to 1,1.
           EXPECT_EQ(s.model.teacher.highMeter, 0);
           EXPECT_EQ(s.model.teacher.sharing, 1);
           EXPECT_EQ(s.model.placement, 0);
           EXPECT_EQ(s.slots.highMeter, (FreeRect{0, 0, 1, 1}));
         }},
        {"ShareScreenWithoutAction", nullptr, FromTeacher("ShareScreen", "{}"), {"Cmd:26:0"}, {},
         [](FakeServices& s) {
           // Without an action the sharing flag keeps its untouched -1, but placement, rectangle
           // and UI command still follow. An absent action does not stop this command, unlike
           // ControlMicphone.
           EXPECT_EQ(s.model.teacher.sharing, -1);
           EXPECT_EQ(s.model.placement, 0);
           EXPECT_EQ(s.slots.highMeterSet, 1);
         }},
        {"HighMeterWithRect", nullptr,
         FromTeacher("ControlHignMeter",
                     "{\"action\":1,\"mode\":0,\"posInfo\":{\"pos\":{\"left\":0.5,\"top\":0.25,\"right\":1,\"bottom\":0.75}}}"),
         {"Cmd:26:0"}, {},
         [](FakeServices& s) {
           // The reverse of the sharing row: switching the high meter on sets sharing to 0. The
           // rectangle is read from posInfo.pos and passed on as fractions, without scaling.
           EXPECT_EQ(s.model.teacher.sharing, 0);
           EXPECT_EQ(s.model.teacher.highMeter, 1);
           EXPECT_EQ(s.model.placement, 1);
           EXPECT_EQ(s.slots.highMeter, (FreeRect{0.5, 0.25, 1, 0.75}));
         }},
        {"HighMeterOffKeepsSharing", nullptr,
         FromTeacher("ControlHignMeter", "{\"action\":0,\"mode\":1,\"posInfo\":{\"pos\":{\"left\":0,\"top\":0,\"right\":1}}}"),
         {"Cmd:26:0"}, {},
         [](FakeServices& s) {
           // Switching off must not touch sharing, which stays at -1 rather than becoming 0. The
           // position here lacks its bottom, and no rectangle is set, not even a partial one.
           EXPECT_EQ(s.model.teacher.sharing, -1);
           EXPECT_EQ(s.model.teacher.highMeter, 0);
           EXPECT_EQ(s.model.placement, 0);
           EXPECT_EQ(s.slots.highMeterSet, 0);
         }},
        {"TeacherCamaraPos", nullptr, FromTeacher("TeacherCamaraPos", "{\"mode\":\"1\"}"), {"Cmd:87:0"}, {},
         [](FakeServices& s) { EXPECT_EQ(s.model.teacher.onCentral, 1); }},
        {"TeacherCamaraPosWithoutMode", nullptr, FromTeacher("TeacherCamaraPos", "{}"), {}, {}, nullptr},
        {"ClassStarts", nullptr, FromTeacher("ControlCourse", "{\"action\":1}"), {"Cmd:56:0"}, {},
         [](FakeServices& s) {
           // The start is kept in two places, on the model and on the teacher's record, and both
           // must change. The model's flag is the one that Started sets for the rows that need a
           // running class.
           EXPECT_TRUE(s.model.classStarted);
           EXPECT_EQ(s.model.teacher.classStarted, 1);
         }},
        {"ClassEnds", Started, FromTeacher("ControlCourse", "{\"action\":0}"), {"Cmd:58:0"}, {},
         [](FakeServices& s) { EXPECT_FALSE(s.model.classStarted); }},
        {"RewardToAllById", nullptr, FromTeacher("RewardToAll", "{\"mode\":1,\"reward\":\"42\"}"), {"RewardAll:42"}, {},
         nullptr},
        {"RewardToAllBuiltIn", nullptr, FromTeacher("RewardToAll", "{\"mode\":0}"), {"RewardAllAni"}, {}, nullptr},
        {"RewardToAllWithoutMode", nullptr, FromTeacher("RewardToAll", "{\"reward\":3}"), {}, {}, nullptr},
        {"RewardToAllWithoutReward", nullptr, FromTeacher("RewardToAll", "{\"mode\":2}"), {}, {}, nullptr},
        {"RewardToMe", nullptr, FromTeacher("RewardToPersonal", "{\"uid\":1101,\"reward\":7}"), {"RewardMe:1101:7"},
         {}, nullptr},
        {"RewardToOtherNotShown", nullptr, FromTeacher("RewardToPersonal", "{\"uid\":1102,\"reward\":7}"), {}, {},
         nullptr},
        {"RewardToOtherShown", nullptr, FromTeacher("RewardToPersonal", "{\"uid\":1102,\"reward\":7,\"showother\":1}"),
         {"RewardOther:1102:7"}, {}, nullptr},
        {"LoginFromWindows", nullptr, Command("NotifyUserLogin", "{}", "\"UID\":1102,\"platform\":\"win(10.0)\""),
         {"Cmd:95:1102"}, {}, [](FakeServices& s) { EXPECT_EQ(s.model.Student(1102)->platform, kPlatformWin); }},
        {"LoginFromIPadUidText", nullptr, Command("NotifyUserLogin", "{}", "\"UID\":\"1103\",\"platform\":\"iPad OS\""),
         {"Cmd:95:1103"}, {}, [](FakeServices& s) { EXPECT_EQ(s.model.Student(1103)->platform, kPlatformIPad); }},
        {"LoginMacBeforeIPad", nullptr, Command("NotifyUserLogin", "{}", "\"UID\":1102,\"platform\":\"iPad mac\""),
         {"Cmd:95:1102"}, {}, [](FakeServices& s) { EXPECT_EQ(s.model.Student(1102)->platform, kPlatformMac); }},
        {"LoginUnknownPlatform", nullptr, Command("NotifyUserLogin", "{}", "\"UID\":1102,\"platform\":\"linux\""), {},
         {}, [](FakeServices& s) { EXPECT_EQ(s.model.Student(1102)->platform, kPlatformNone); }},
        {"LoginWithoutPlatform", nullptr, Command("NotifyUserLogin", "{}", "\"UID\":1102"), {}, {}, nullptr},
        {"RaiseHand", nullptr, Command("NotifyRaiseHand", "{\"uid\":1102}", "\"UID\":1102"), {"Cmd:92:1102"}, {},
         [](FakeServices& s) {
           // The hand is stored with the time it went up, taken from the manual clock. The command
           // carries no role, so students can send it.
           EXPECT_TRUE(s.model.Student(1102)->hand);
           EXPECT_EQ(s.model.Student(1102)->handTick, 5000u);
         }},
        {"HandsDownAgreed", nullptr, FromTeacher("NotifyHandsDown", "{\"action\":1,\"uid\":1101}"), {"HandsDown:1"}, {},
         nullptr},
        {"HandsDownForOther", nullptr, FromTeacher("NotifyHandsDown", "{\"action\":1,\"uid\":1102}"), {}, {}, nullptr},
        {"UploadLogForAll", nullptr, FromTeacher("UploadLogRequest", "{\"uid\":0}"), {"Cmd:101:0"}, {}, nullptr},
        {"UploadLogForMe", nullptr, FromTeacher("UploadLogRequest", "{\"uid\":\"1101\"}"), {"Cmd:101:0"}, {}, nullptr},
        {"UploadLogForOther", nullptr, FromTeacher("UploadLogRequest", "{\"uid\":1102}"), {}, {}, nullptr},
        {"ControlStageChangesNothing", nullptr, FromTeacher("ControlStage", "{\"action\":1}"), {}, {}, Nothing},
        {"NotifyGetRewardChangesNothing", nullptr, FromTeacher("NotifyGetReward", "{}"), {}, {}, Nothing},
        {"NotifyUserLogoffChangesNothing", nullptr, Command("NotifyUserLogoff", "{}", "\"UID\":1102"), {}, {}, Nothing},
        {"TeacherCommandFromStudentDropped", nullptr, Command("ControlCourse", "{\"action\":0}", "\"UID\":1102,\"role\":0"),
         {}, {}, nullptr},
        {"CaseOfTypeMatters", nullptr, FromTeacher("controlmicphone", "{\"action\":1}"), {}, {}, Nothing},
    }),
    [](const auto& info) { return info.param.name; });

TEST(ReportInfoRequest, AnswersWithTheOwnStates) {
  auto services = MakeClass();
  // Only the microphone is switched on, so the two states in the answer differ and a swap of the
  // fields would be noticed.
  services->model.Student(1101)->micState = kDeviceOn;
  CMessageHandler handler(services);
  handler.OnRecvMessage(FromTeacher("ReportInfoRequest", "{}"), CommandSender{1, ""});
  // The answer is queued while the command is handled and leaves only after Initialize. Counting
  // before that call keeps the sender from emptying the queue first.
  ASSERT_EQ(handler.QueuedCountForTesting(), 1u);
  handler.Initialize();
  ASSERT_TRUE(services->WaitForSent(1));
  handler.Uninitialize();
  // The closing braces are part of the searched text, so cmdParam must be the last field and hold
  // nothing after micState. In the report's numbering the camera is 1, off, and the microphone 2,
  // on.
  EXPECT_NE(services->Sent()[0].text.find("\"cmdType\":\"ReportInfoResponse\",\"cmdParam\":{\"uid\":1101,"
                                          "\"cameraState\":1,\"micState\":2}}"),
            std::string::npos);
}

// ShowStudents in sequence: 1102 and 1103 on stage, then 1103 alone.
class ShowStudents : public ::testing::Test {
 protected:
  // Student 1102 starts with the camera on and 1103 with it off, so that one ShowStudents command
  // leads to both an unmute and a mute. The handler is kept for the whole test because the second
  // command is judged against what the first left behind.
  void SetUp() override {
    services = MakeClass();
    services->model.Student(1102)->cameraState = kDeviceOn;
    handler = std::make_unique<CMessageHandler>(services);
  }
  void Show(const std::string& param) { handler->OnRecvMessage(FromTeacher("ShowStudents", param), CommandSender{1, ""}); }
  std::shared_ptr<FakeServices> services;
  std::unique_ptr<CMessageHandler> handler;
};

TEST_F(ShowStudents, PlacesStudentsAndTakesOffThoseNoLongerListed) {
  // Four elements try four things: a plain entry, a uid given as text, a second entry for 1102,
  // and one for the own student that lacks right and bottom.
  Show("{\"mode\":1,\"posInfo\":{\"posArray\":["
       "{\"uid\":1102,\"left\":0,\"top\":0,\"right\":0.5,\"bottom\":0.5},"
       "{\"uid\":\"1103\",\"left\":0.5,\"top\":0,\"right\":1,\"bottom\":0.5},"
       "{\"uid\":1102,\"left\":0.1,\"top\":0.1,\"right\":0.2,\"bottom\":0.2},"
       "{\"uid\":1101,\"left\":0,\"top\":0.5}]}}");
  auto& m = services->model;
  EXPECT_TRUE(m.Student(1102)->onCentral);
  EXPECT_EQ(m.Student(1102)->videoIndex, 0);
  EXPECT_EQ(m.Student(1103)->videoIndex, 1);
  EXPECT_FALSE(m.Student(1101)->onCentral) << "an element without all coordinates is skipped";
  // -1 is written even for a student who was never on stage; the untouched value would be -2.
  EXPECT_EQ(m.Student(1101)->videoIndex, -1);
  EXPECT_EQ(services->slots.owners, (std::vector<int>{1102, 1103}));
  // One call per valid element: 1102 takes slot 0, 1103 takes slot 1, and the repeated 1102 finds
  // its slot 0 again instead of taking a third.
  EXPECT_EQ(services->slots.topCalls, (std::vector<int>{0, 1, 0}));
  ASSERT_EQ(services->slots.rects.size(), 2u);
  EXPECT_EQ(*services->slots.rects.at(1102), (FreeRect{0.1, 0.1, 0.2, 0.2})) << "the later rectangle wins";
  EXPECT_EQ(m.layoutMode, 1);
  // The own student is never muted or unbound; 1103's camera is off.
  EXPECT_EQ(services->rtc.calls, (Strings{"MuteV:3102:0", "MuteV:3103:1"}));
  // The UI commands come in this order, and the last two carry the own uid although the own
  // student was not placed.
  EXPECT_EQ(services->ui.calls, (Strings{"Cmd:96:0", "Cmd:19:1101", "Cmd:17:1101"}));

  // The fakes only append, so the lists are emptied to let the second command be compared by
  // itself.
  services->rtc.calls.clear();
  services->ui.calls.clear();
  // Only 1103 is listed now, and the absent mode counts as 0. Student 1102 loses the stage, the
  // index and the rectangle, while 1103 keeps index 1 and does not move down to 0.
  Show("{\"posInfo\":{\"posArray\":[{\"uid\":1103,\"left\":0,\"top\":0,\"right\":1,\"bottom\":1}]}}");
  EXPECT_FALSE(m.Student(1102)->onCentral);
  EXPECT_EQ(m.Student(1102)->videoIndex, -1);
  EXPECT_EQ(m.Student(1103)->videoIndex, 1);
  EXPECT_EQ(services->slots.rects.count(1102), 0u);
  EXPECT_EQ(m.layoutMode, 0);
  // Students taken off are handled before those who stay, and each of them is muted before being
  // unbound.
  EXPECT_EQ(services->rtc.calls, (Strings{"MuteV:3102:1", "Unbind:3102", "MuteV:3103:1"}));
}

// Three broken shapes: no posInfo, no posArray, and a posArray that is an object. They must be
// refused before anything is written, since treating them as an empty list would take everybody
// off the stage.
TEST_F(ShowStudents, WithoutPosInfoNothingChanges) {
  Show("{\"mode\":1}");
  Show("{\"mode\":1,\"posInfo\":{}}");
  Show("{\"mode\":1,\"posInfo\":{\"posArray\":{}}}");
  EXPECT_EQ(services->model.layoutMode, -1);
  EXPECT_EQ(services->slots.rectsSet, 0);
  EXPECT_TRUE(services->ui.calls.empty());
  EXPECT_TRUE(services->rtc.calls.empty());
  // -2 is the fakes' starting index. It differs from the -1 the handler writes for a student
  // without a slot, so even a write of "no slot" would be seen here.
  EXPECT_EQ(services->model.Student(1102)->videoIndex, -2);
}

// With no slot to give, 1102 still counts as on stage but gets index -1, and the call to bring a
// slot to the top is skipped because there is no valid index. Student 1103 is not listed and is
// muted, but the unbind that would follow is left out while the engine is not created.
TEST_F(ShowStudents, NoFreeSlotGivesIndexMinusOneAndNothingComesToTop) {
  services->slots.capacity = 0;
  services->rtc.created = false;
  Show("{\"posInfo\":{\"posArray\":[{\"uid\":1102,\"left\":0,\"top\":0,\"right\":1,\"bottom\":1}]}}");
  EXPECT_TRUE(services->slots.topCalls.empty());
  EXPECT_TRUE(services->model.Student(1102)->onCentral);
  EXPECT_EQ(services->model.Student(1102)->videoIndex, -1);
  EXPECT_EQ(services->rtc.calls, (Strings{"MuteV:3102:0", "MuteV:3103:1"})) << "no unbind before the engine exists";
}

}  // namespace


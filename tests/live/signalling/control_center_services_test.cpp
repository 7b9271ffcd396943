// The command protocol bound to the live program's own classroom: command
// texts go to the control centre's real command handler, and their effects are
// read back from the classroom model, the slot registry and the journal of the
// classroom logic's stand-ins.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "classroom/ClassRoomModel.h"
#include "classroom/UserModels.h"
#include "signalling/IRtmHandler.h"
#include "signalling/MessageHandler.h"
#include "support/LogicHarness.h"
#include "ui/VideoSlotRegistry.h"

namespace {

using classroom_test::kOtherUid;
using classroom_test::kOwnUid;
using classroom_test::kTeacherUid;
using classroom_test::LogicHarness;

// Builds a command text by hand as the teacher would send it over the websocket. The counter gives
// each text a new msgID (cc1, cc2 and so on), because the handler drops a repeated id and a second
// command would otherwise have no effect. param goes in unquoted, so it must already be valid
// JSON.
std::string Command(const std::string& type, const std::string& param) {
  static int next = 0;
  return "{\"msgID\":\"cc" + std::to_string(++next) + "\",\"courseID\":\"10088\",\"UID\":" +
         std::to_string(kTeacherUid) + ",\"role\":1,\"cmdType\":\"" + type + "\",\"cmdParam\":" + param + "}";
}

std::string Uid(int uid) { return std::to_string(uid); }

class ControlCenterServicesTest : public ::testing::Test {
 protected:
  // The slot registry is a singleton that outlives the test, so it is reset before and after each
  // one. Without that, slots handed out in one test would shift the numbers another test expects.
  void SetUp() override {
    CVideoSlotRegistry::GetInstance().ResetForTesting();
    harness.Enter();
  }
  void TearDown() override { CVideoSlotRegistry::GetInstance().ResetForTesting(); }

  // The default sender is the websocket, where the envelope UID written by Command() decides who
  // is speaking. A failed ASSERT in here leaves Feed alone, not the calling test. The UI is pumped
  // before returning so that the caller can check effects straight away.
  void Feed(const std::string& text, const CommandSender& sender = CommandSender{1, ""}) {
    CMessageHandler* messages = harness.center()->GetMessageHandler();
    ASSERT_NE(messages, nullptr);
    messages->OnRecvMessage(text, sender);
    harness.PumpUI();
  }
  CClassRoomModel& model() { return harness.model(); }
  // Find gives a position, so 0 is a hit on the first line and a negative value means the line is
  // absent.
  bool Journalled(const std::string& line) { return harness.journal.Find(line) >= 0; }

  LogicHarness harness;
};

TEST_F(ControlCenterServicesTest, ClassStartAndEndReachTheModelAndTheUiLogic) {
  // Entering the classroom may have left lines of its own, which must not satisfy the journal
  // check below.
  harness.journal.Clear();
  Feed(Command("ControlCourse", "{\"action\":1}"));
  EXPECT_TRUE(model().IsClassStarted());
  ASSERT_NE(model().GetTeacher(), nullptr);
  EXPECT_TRUE(model().GetTeacher()->IsTeaching()) << "the teacher is marked as teaching before command 56";
  // Command 56 of the UI logic opens the remote sound through the classroom logic.
  EXPECT_TRUE(Journalled("rtc:MuteAllRemoteAudio 0"));

  // The permission is granted first, so that finding it false later shows the command took it
  // away.
  model().GetSelfStudent()->SetCameraAllowed(true);
  Feed(Command("ControlCourse", "{\"action\":0}"));
  EXPECT_FALSE(model().IsClassStarted());
  // Command 58 takes the own permissions back.
  EXPECT_FALSE(model().GetSelfStudent()->IsCameraAllowed());
}

// A command that must come from the teacher is taken only from the teacher's
// account on the messaging transport.
TEST_F(ControlCenterServicesTest, TeacherAccountOnTheMessagingTransport) {
  const int rtm = GetAgoraRtmSignalType();
  // Both texts carry the teacher's UID in the envelope, so the account "4002" against "4001" is
  // the sole difference that matters between them.
  Feed(Command("ControlCourse", "{\"action\":1}"), CommandSender{rtm, "4002"});
  EXPECT_FALSE(model().IsClassStarted()) << "another account is not the teacher";
  Feed(Command("ControlCourse", "{\"action\":1}"), CommandSender{rtm, "4001"});
  EXPECT_TRUE(model().IsClassStarted());
}

// One row feeds a single command and reads one property of one student. The uid read need not be
// the uid in the command: OtherCameraLeavesOwn allows the other student's camera and checks that
// the own one stays forbidden.
struct ControlRow {
  std::string name;
  std::string type;
  std::string param;
  std::function<bool(CStudentModel&)> read;  // of the student with uid
  int uid;
  bool expected;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface, not TestWithParam.
class ControlTableTest : public ControlCenterServicesTest, public ::testing::WithParamInterface<ControlRow> {};

TEST_P(ControlTableTest, ChangesTheStudentsModel) {
  const ControlRow& row = GetParam();
  Feed(Command(row.type, row.param));
  std::shared_ptr<CStudentModel> student = model().FindStudentByUid(row.uid);
  ASSERT_NE(student, nullptr);
  EXPECT_EQ(row.read(*student), row.expected);
}

bool CameraAllowed(CStudentModel& s) { return s.IsCameraAllowed(); }
bool MicAllowed(CStudentModel& s) { return s.IsMicphoneAllowed(); }
bool CameraOn(CStudentModel& s) { return s.IsCameraOn(); }

// OwnCameraWithoutUid shows that a command without a uid covers the own student too. CameraState
// reports a device state, so its row reads IsCameraOn and not the permission.
INSTANTIATE_TEST_SUITE_P(
    Controls, ControlTableTest,
    ::testing::ValuesIn(std::vector<ControlRow>{
        {"OwnCameraAllowed", "ControlCamera", "{\"action\":1,\"uid\":" + Uid(kOwnUid) + "}", CameraAllowed, kOwnUid,
         true},
        {"OwnCameraWithoutUid", "ControlCamera", "{\"action\":1}", CameraAllowed, kOwnUid, true},
        {"OwnMicAllowed", "ControlMicphone", "{\"action\":1,\"uid\":" + Uid(kOwnUid) + "}", MicAllowed, kOwnUid,
         true},
        {"OtherCameraAllowed", "ControlCamera", "{\"action\":1,\"uid\":" + Uid(kOtherUid) + "}", CameraAllowed,
         kOtherUid, true},
        {"OtherCameraLeavesOwn", "ControlCamera", "{\"action\":1,\"uid\":" + Uid(kOtherUid) + "}", CameraAllowed,
         kOwnUid, false},
        {"OtherCameraState", "CameraState", "{\"uid\":" + Uid(kOtherUid) + ",\"result\":1}", CameraOn, kOtherUid,
         true},
    }),
    [](const ::testing::TestParamInfo<ControlRow>& info) { return info.param.name; });

// The model builds its user objects anew when the class information is read
// again; the handler's view of them must follow, not keep the old ones.
TEST_F(ControlCenterServicesTest, FollowsStudentsRebuiltByTheModel) {
  // This command runs before the rebuild so that the handler has already dealt with the old
  // student object when the model replaces it.
  Feed(Command("ControlCamera", "{\"action\":0}"));
  std::shared_ptr<CStudentModel> before = model().GetSelfStudent();
  harness.ApplyUsers();
  std::shared_ptr<CStudentModel> after = model().GetSelfStudent();
  ASSERT_NE(after, nullptr);
  // Holding the old object until here keeps its address in use, so unequal pointers really mean a
  // new object.
  ASSERT_NE(before, after) << "the model did not rebuild its students";
  // Lets go of the test's own reference, so that the test does not keep the old student alive
  // during the next command.
  before.reset();
  Feed(Command("ControlCamera", "{\"action\":1}"));
  EXPECT_TRUE(after->IsCameraAllowed());
}

TEST_F(ControlCenterServicesTest, ShowStudentsMapsIntoTheSlotRegistry) {
  CVideoSlotRegistry& registry = CVideoSlotRegistry::GetInstance();
  registry.SetAreaRect(100, 200, 1100, 1200);
  Feed(Command("ShowStudents", "{\"mode\":1,\"posInfo\":{\"posArray\":[{\"uid\":" + Uid(kOtherUid) +
                                   ",\"left\":0.5,\"top\":0.25,\"right\":1,\"bottom\":0.75}]}}"));
  std::shared_ptr<CStudentModel> other = model().FindStudentByUid(kOtherUid);
  ASSERT_NE(other, nullptr);
  const int slot = registry.GetOrAssignSlot(kOtherUid);
  EXPECT_EQ(slot, 19) << "the first slot handed out is the last one";
  EXPECT_EQ(other->GetVideoIndex(), slot);
  EXPECT_TRUE(other->IsOnCentral());
  ASSERT_FALSE(registry.GetZOrder().empty());
  EXPECT_EQ(registry.GetZOrder().front(), slot);
  // The fractions are scaled to the 1000 by 1000 area and moved by its origin: left 100 + 0.5 *
  // 1000 = 600, top 200 + 0.25 * 1000 = 450, right 100 + 1000 = 1100, bottom 200 + 0.75 * 1000 =
  // 950.
  EXPECT_EQ(registry.GetStudentRect(kOtherUid), SOUI::CRect(600, 450, 1100, 950));
  // The own student was not in posArray and so has an empty rectangle.
  EXPECT_EQ(registry.GetStudentRect(kOwnUid), SOUI::CRect(0, 0, 0, 0));
}

TEST_F(ControlCenterServicesTest, HighMeterPlacementAndRectangle) {
  CVideoSlotRegistry& registry = CVideoSlotRegistry::GetInstance();
  registry.SetAreaRect(0, 0, 1000, 1000);
  // This command carries one "pos" object where ShowStudents has a "posArray". With the area at
  // the origin, 0.5 of 1000 gives 500 for left and top.
  Feed(Command("ControlHignMeter",
               "{\"action\":1,\"mode\":2,\"posInfo\":{\"pos\":{\"left\":0.5,\"top\":0.5,\"right\":1,\"bottom\":1}}}"));
  EXPECT_TRUE(model().GetTeacher()->IsHighMeterShown());
  EXPECT_EQ(model().GetIntOption(), 1);
  EXPECT_EQ(registry.GetHighMeterRect(), SOUI::CRect(500, 500, 1000, 1000));
}

// Without an RTC manager the steps that need it are left out and the rest is done.
TEST_F(ControlCenterServicesTest, WithoutRtcManagerTheModelStillChanges) {
  // Takes away the RTC manager but keeps the messaging one. The journal is cleared afterwards, so
  // that engine calls made while entering are not counted against the commands.
  harness.logic().SetHandlerMgrsForTesting(nullptr, harness.rtmMgr());
  harness.journal.Clear();
  Feed(Command("ControlCourse", "{\"action\":1}"));
  Feed(Command("ControlCamera", "{\"action\":1,\"uid\":" + Uid(kOtherUid) + "}"));
  Feed(Command("ShowStudents", "{\"mode\":1,\"posInfo\":{\"posArray\":[]}}"));
  // Sent without a uid, in contrast to the command for the other student above, so both ways of
  // addressing a student run without the manager.
  Feed(Command("ControlCamera", "{\"action\":1}"));
  EXPECT_TRUE(model().IsClassStarted());
  EXPECT_TRUE(model().FindStudentByUid(kOtherUid)->IsCameraAllowed());
  EXPECT_TRUE(model().GetSelfStudent()->IsCameraAllowed());
  EXPECT_TRUE(harness.journal.With("rtc:MuteRemote").empty()) << "no engine call without a manager";
}

}  // namespace

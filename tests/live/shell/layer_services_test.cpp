// The control layer's services over the running control centre: the role
// comes from the launch line's identity, the gates from the classroom model,
// and a screen-share request handed on is freed by its receiver.
#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomRecords.h"
#include "classroom/UICommand.h"
#include "classroom/UserModels.h"
#include "common/TestMode.h"
#include "shell/SControlCenter.h"
#include "ui/LiveLayerServices.h"

namespace {

class LayerServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SControlCenter::DestroyInstance();
    SetTestMode(false);
  }
  void TearDown() override { SControlCenter::DestroyInstance(); }
};

// Only a teacher (1) or an assistant (2) may use the buttons that reach
// every classmate; a student, a missing or a forged-looking value may not.
TEST_F(LayerServicesTest, TeacherOrAssistantOnlyByTheLaunchIdentity) {
  const struct {
    const wchar_t* line;
    bool teacher;
  } cases[] = {
      {L"identity=1,", true},  {L"identity=2,", true},  {L"identity=3,", false},
      {L"identity=0,", false}, {L"identity=-1,", false}, {L"identity=12,", false},
      {L"osBit=64,", false},
  };
  for (const auto& c : cases) {
    ASSERT_NE(SControlCenter::CreateInstance(c.line), nullptr);
    EXPECT_EQ(MakeControlCenterLayerServices()->IsTeacherOrAssistant(), c.teacher)
        << std::string(c.line, c.line + wcslen(c.line));
    SControlCenter::DestroyInstance();
  }
  EXPECT_FALSE(MakeControlCenterLayerServices()->IsTeacherOrAssistant()) << "no control centre";
}

TEST_F(LayerServicesTest, GatesFollowTheClassroomModel) {
  SControlCenter* center = SControlCenter::CreateInstance(L"identity=3,");
  ASSERT_NE(center, nullptr);
  CClassRoomModel* model = center->GetClassRoomModel();
  auto services = MakeControlCenterLayerServices();
  EXPECT_FALSE(services->IsClassStarted());
  EXPECT_FALSE(services->IsDevicesDialogOpen());
  EXPECT_FALSE(services->IsTeacherSharingScreen()) << "no teacher";
  model->SetClassStarted(true);
  model->SetDevicesDialogOpen(true);
  TeacherInfo teacher;
  teacher.teacherUid = 3001;
  model->SetTeacher(teacher);
  EXPECT_TRUE(services->IsClassStarted());
  EXPECT_TRUE(services->IsDevicesDialogOpen());
  EXPECT_FALSE(services->IsTeacherSharingScreen());
  model->GetTeacher()->SetScreenShareShown(true);
  EXPECT_TRUE(services->IsTeacherSharingScreen());
}

// The request of command 25 ends with the UI logic, or here when there is
// none (the sanitizer build sees a leak otherwise); without the toolkit the
// picker cannot run and chooses nothing.
TEST_F(LayerServicesTest, ScreenShareRequestIsFreedByItsReceiver) {
  glog_testing::LogCapture log;
  ASSERT_NE(SControlCenter::CreateInstance(L"identity=3,"), nullptr);
  auto services = MakeControlCenterLayerServices();
  services->UILogicCommand(25, reinterpret_cast<std::intptr_t>(new ScreenShareRequest{1, 1, nullptr, 0, 0, 9, 9}));
  EXPECT_TRUE(log.Contains("screen share request active=1 kind=1"));
  SControlCenter::DestroyInstance();
  services->UILogicCommand(25, reinterpret_cast<std::intptr_t>(new ScreenShareRequest{}));
  ScreenShareChoice choice;
  EXPECT_FALSE(services->PickScreenShareSource(nullptr, choice));
}

}  // namespace

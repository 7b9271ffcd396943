// Student, teacher and device models.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classroom/UserModels.h"
#include "rtc/RtcUserModel.h"

namespace {

// Builds a student record whose other ids are offsets of the uid, so a getter that returns the
// wrong field shows up as a wrong number. For uid 1001 the id is 28001, the sign id 1201 and the
// name "S1001". The camera id is passed separately, which lets two students share one camera.
StudentInfo Student(std::int32_t uid, std::int32_t cam) {
  StudentInfo s;
  s.studentId = uid + 27000;
  s.studentUid = uid;
  s.studentName = L"S" + std::to_wstring(uid);
  s.studentCamId = cam;
  s.studentSignId = uid + 200;
  s.studentClassStatus = 2;
  return s;
}

TEST(StudentModel, StartsOffStageWithEverythingOff) {
  CStudentModel student(Student(1001, 1101), std::make_shared<CRtcUserModel>(1101));
  EXPECT_EQ(student.GetVideoIndex(), -1);
  // The starting state is 2, not 0, and still counts as off, so code must not test these states as
  // booleans.
  EXPECT_EQ(student.GetCameraState(), 2);
  EXPECT_EQ(student.GetMicphoneState(), 2);
  EXPECT_FALSE(student.IsCameraOn());
  EXPECT_FALSE(student.IsMicphoneOn());
  EXPECT_FALSE(student.IsCameraAllowed());
  EXPECT_FALSE(student.IsMicphoneAllowed());
  EXPECT_FALSE(student.IsOnCentral());
  EXPECT_FALSE(student.IsOnline());
  EXPECT_FALSE(student.GetHand().raised);
  EXPECT_FALSE(student.IsHandAgreed());
  EXPECT_EQ(student.GetStarCount(), 0);
  EXPECT_EQ(student.GetPlatform(), 0);
  EXPECT_EQ(student.GetId(), 28001);
  EXPECT_EQ(student.GetCamId(), 1101);
  EXPECT_EQ(student.GetSignId(), 1201);
  EXPECT_EQ(student.GetClassStatus(), 2);
}

// Only state 1 is "on", for the camera and the microphone of both kinds of
// user.
TEST(UserModels, OnlyStateOneIsOn) {
  // The models are built without an RTC record here, since camera and microphone states are kept
  // in the models themselves.
  CStudentModel student(Student(1, 2), nullptr);
  TeacherInfo info;
  CTeacherModel teacher(info, nullptr, nullptr);
  // The values around 1, and the negative one, catch a check written as "non-zero" or "at least
  // 1". The getter must also hand back the stored number unchanged, even for 3 or -1.
  for (int state : {0, 1, 2, 3, -1}) {
    SCOPED_TRACE(state);
    student.SetCameraState(state);
    student.SetMicphoneState(state);
    teacher.SetCameraState(state);
    teacher.SetMicphoneState(state);
    EXPECT_EQ(student.IsCameraOn(), state == 1);
    EXPECT_EQ(student.IsMicphoneOn(), state == 1);
    EXPECT_EQ(teacher.IsCameraOn(), state == 1);
    EXPECT_EQ(teacher.IsMicphoneOn(), state == 1);
    EXPECT_EQ(student.GetCameraState(), state);
  }
}

// The online flag lives in the shared RTC record and is not copied into each model, so one
// SetOnline call reaches both students and the teacher. The teacher's second record, 3002, is
// never set online, which shows that IsOnline follows the camera record.
TEST(UserModels, ModelsOfOneUidShareTheirOnlineState) {
  auto rtc = std::make_shared<CRtcUserModel>(3001);
  CStudentModel a(Student(1, 3001), rtc);
  CStudentModel b(Student(2, 3001), rtc);
  TeacherInfo info;
  info.teacherCamId = 3001;
  CTeacherModel teacher(info, rtc, std::make_shared<CRtcUserModel>(3002));
  rtc->SetOnline(true);
  EXPECT_TRUE(a.IsOnline());
  EXPECT_TRUE(b.IsOnline());
  EXPECT_TRUE(teacher.IsOnline());
  rtc->SetOnline(false);
  EXPECT_FALSE(a.IsOnline());
  EXPECT_FALSE(teacher.IsOnline());
  EXPECT_EQ(a.GetRtcUser(), rtc);
  EXPECT_EQ(teacher.GetCameraRtcUser(), rtc);
  EXPECT_EQ(teacher.GetHighCamRtcUser()->GetUid(), 3002u);
}

TEST(StudentModel, HandKeepsItsTickWhenCleared) {
  CStudentModel student(Student(1, 2), nullptr);
  // This tick is above 4294967295, the largest 32-bit value. Stored in 32 bits it would wrap to
  // 705032704 and the check below would fail.
  student.SetHand(true, 5000000000ULL);
  EXPECT_TRUE(student.GetHand().raised);
  student.ClearHand();
  EXPECT_FALSE(student.GetHand().raised);
  EXPECT_EQ(student.GetHand().tick, 5000000000ULL);
  // Unlike ClearHand, SetHand stores the tick it is given even when it lowers the hand.
  student.SetHand(false, 7);
  EXPECT_EQ(student.GetHand().tick, 7u);
}

TEST(StudentModel, NameChangesAloneAndInfoCopiesWhole) {
  CStudentModel student(Student(1001, 1101), nullptr);
  student.SetName(L"Renamed");
  StudentInfo info = student.GetInfo();
  EXPECT_EQ(info.studentName, L"Renamed");
  EXPECT_EQ(info.studentCamId, 1101);
  // The edit touches a local copy, so the model's uid changes only once SetInfo writes the whole
  // record back.
  info.studentUid = 9;
  student.SetInfo(info);
  EXPECT_EQ(student.GetUid(), 9);
}

TEST(TeacherModel, KeepsItsRecordAndFlags) {
  TeacherInfo info;
  info.teacherId = 1;
  info.teacherUid = 2001;
  info.teacherName = L"T";
  info.teacherCamId = 3001;
  info.teacherHighCamId = 3002;
  info.teacherSignId = 4001;
  CTeacherModel teacher(info, nullptr, nullptr);
  EXPECT_EQ(teacher.GetUid(), 2001);
  EXPECT_EQ(teacher.GetCamId(), 3001);
  EXPECT_EQ(teacher.GetHighCamId(), 3002);
  EXPECT_EQ(teacher.GetSignId(), 4001);
  EXPECT_FALSE(teacher.IsOnline());  // no camera record
  EXPECT_FALSE(teacher.IsTeaching());
  teacher.SetHighMeterShown(true);
  teacher.SetScreenShareShown(false);
  EXPECT_TRUE(teacher.IsHighMeterShown());
  EXPECT_FALSE(teacher.IsScreenShareShown());
  teacher.SetName(L"New");
  EXPECT_EQ(teacher.GetName(), L"New");
  EXPECT_EQ(teacher.GetInfo().teacherCamId, 3001);
}

struct NameCase {
  std::string name;
  std::vector<std::wstring> names;  // set in order
  // Describes the last SetName call only: a later call with the same name turns an earlier true
  // back to false.
  bool changed;
  bool hasName;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase. Without it, failures would print the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DeviceName : public testing::TestWithParam<NameCase> {};

TEST_P(DeviceName, ChangedOnlyWhenTheNameDiffers) {
  const NameCase& c = GetParam();
  CDeviceModel device;
  for (const std::wstring& n : c.names) device.SetName(n);
  EXPECT_EQ(device.IsChanged(), c.changed);
  EXPECT_EQ(device.HasName(), c.hasName);
  // Calling back() on an empty vector is undefined, and the case that sets no name has nothing to
  // compare.
  if (!c.names.empty()) {
    EXPECT_EQ(device.GetName(), c.names.back());
  }
}

// In "SameAgain" the first "Cam A" marks the device changed and the second clears the mark, while
// "Another" ends changed because "Cam B" differs from "Cam A". The lambda turns each case name
// into part of the test name, so names must be unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceName,
                         testing::ValuesIn(std::vector<NameCase>{
                             {"New", {}, true, false},
                             {"EmptyNameOnNew", {L""}, false, true},
                             {"FirstName", {L"Cam A"}, true, true},
                             {"SameAgain", {L"Cam A", L"Cam A"}, false, true},
                             {"Another", {L"Cam A", L"Cam B"}, true, true},
                             {"CaseCounts", {L"Cam A", L"cam a"}, true, true},
                         }),
                         [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(DeviceModels, StartValues) {
  CCameraModel camera;
  EXPECT_FALSE(camera.GetOption());
  // A new device counts as changed before any name is set.
  EXPECT_TRUE(camera.IsChanged());
  CMicphoneModel micphone;
  EXPECT_EQ(micphone.GetVolume(), 50);
  micphone.SetVolume(80);
  EXPECT_EQ(micphone.GetVolume(), 80);
}

}  // namespace

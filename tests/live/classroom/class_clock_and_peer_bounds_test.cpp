// The class clock starts with the class, not with the lesson's plan or the
// machine's boot; and what members the lesson does not list can make the
// classroom model keep stays bounded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "GLogTesting.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ReplyParsers.h"
#include "rtc/RtcUserModel.h"
#include "win32/clock.h"

namespace {

using ::testing::HasSubstr;

class ManualClock : public testing::Test {
 protected:
  void SetUp() override { win32::UseManualClock(5000000000ULL); }  // long after boot, past the 32-bit wrap
  void TearDown() override { win32::UseRealClock(); }
  static std::wstring Shown(CClassRoomModel& model, int* state = nullptr) {
    int s = 0;
    std::wstring text;
    model.GetClassTimer()->GetClassTime(s, text);
    if (state) *state = s;
    return text;
  }
};

TEST_F(ManualClock, TheClassClockStartsAtTheClassStartAndARepeatedStartKeepsIt) {
  CClassRoomModel model;
  LessonInfo lesson;
  lesson.ts = 1700000000000;
  lesson.zyStartTime = lesson.ts - 600000;  // planned ten minutes ago
  SetLessonTicks(lesson, static_cast<std::int64_t>(GetTickCount64()));
  model.SetLessonInfo(lesson);
  EXPECT_EQ(Shown(model), L"10:00");
  win32::AdvanceClock(120000);  // the teacher starts two minutes later still
  model.SetClassStarted(true);
  EXPECT_EQ(Shown(model), L"00:00");
  win32::AdvanceClock(65000);
  model.SetClassStarted(true);  // a repeated start command
  model.SetLessonInfo(lesson);  // and a class information reply again
  EXPECT_EQ(Shown(model), L"01:05");
  win32::AdvanceClock(2400000 - 65000);
  int state = 0;
  EXPECT_EQ(Shown(model, &state), L"05:00");
  EXPECT_EQ(state, 2);
}

TEST_F(ManualClock, WithoutALessonTheClassStartIsTheOrigin) {
  CClassRoomModel model;
  EXPECT_EQ(Shown(model), L"00:00") << "never the time since boot";
  model.SetClassStarted(true);
  win32::AdvanceClock(2700000 + 3723000);
  int state = 0;
  EXPECT_EQ(Shown(model, &state), L"01:02:03");
  EXPECT_EQ(state, 3);
  // Ended and started again: a new class counts from its own start.
  model.SetClassStarted(false);
  win32::AdvanceClock(1000);
  model.SetClassStarted(true);
  EXPECT_EQ(Shown(model), L"00:00");
}

StudentInfo Student(std::int32_t id, std::int32_t uid, std::int32_t cam) {
  StudentInfo s;
  s.studentId = id;
  s.studentUid = uid;
  s.studentCamId = cam;
  s.studentName = L"S" + std::to_wstring(id);
  return s;
}

// Honest members keep their one record and its state; a flood of uids the
// lesson does not list keeps the map within its bound, said once in the log.
TEST(ClassRoomPeerBounds, AFloodOfUnknownRtcUsersStaysBoundedAndLeavesTheLessonsUsers) {
  glog_testing::LogCapture log;
  CClassRoomModel model;
  model.AddStudents({Student(1, 1001, 1101), Student(2, 1002, 1102)});
  TeacherInfo teacher;
  teacher.teacherUid = 2001;
  teacher.teacherCamId = 3001;
  teacher.teacherHighCamId = 3002;
  model.SetTeacher(teacher);
  std::shared_ptr<CRtcUserModel> own = model.GetRtcUser(1101);
  own->SetOnline(true);
  // An unknown member that joins honestly is kept like any other.
  model.GetRtcUser(7777)->SetOnline(true);
  EXPECT_TRUE(model.GetRtcUser(7777)->IsOnline());
  const size_t lessonUsers = 4;  // two students, the teacher's two cameras
  for (std::int32_t uid = 100000; uid < 200000; ++uid) model.GetRtcUser(uid)->SetOnline(true);
  EXPECT_LE(model.GetRtcUserCount(), lessonUsers + CClassRoomModel::kMaxUnheldRtcUsers + 1);
  EXPECT_EQ(model.GetRtcUser(1101), own);
  EXPECT_TRUE(model.GetStudents()[0]->IsOnline());
  EXPECT_EQ(model.GetTeacher()->GetCameraRtcUser(), model.GetRtcUser(3001));
  EXPECT_EQ(model.GetStudents().size(), 2u);
  int bound = 0;
  for (const std::string& line : log.Lines()) bound += line.find("RTC users the lesson does not list") != std::string::npos;
  EXPECT_EQ(bound, 1);
}

// Star counts for ids the lesson does not list change nothing and add nothing.
TEST(ClassRoomPeerBounds, StarCountsForUnlistedStudentsAreDropped) {
  CClassRoomModel model;
  model.SetStudentInfos({Student(1, 1001, 1101)});
  model.AddStudents({Student(1, 1001, 1101)});
  const size_t rtcUsers = model.GetRtcUserCount();
  std::string data = "{\"1\":4";
  for (int id = 1000; id < 21000; ++id) data += ",\"" + std::to_string(id) + "\":" + std::to_string(id);
  data += "}";
  std::vector<std::int32_t> uids;
  ASSERT_TRUE(webreply::ParseStudentStars(R"({"code":0,"msg":"OK","data":)" + data + "}", &model, uids));
  EXPECT_EQ(uids, std::vector<std::int32_t>{1001});
  EXPECT_EQ(model.GetStudents().size(), 1u);
  EXPECT_EQ(model.GetStudents()[0]->GetStarCount(), 4);
  EXPECT_EQ(model.GetRtcUserCount(), rtcUsers);
  EXPECT_EQ(model.GetStudentIdByUid(5000), 0);
}

}  // namespace

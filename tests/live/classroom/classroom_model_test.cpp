// The classroom model's bookkeeping of users and records, its flags, the
// class state and the class timer on the manual clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "classroom/ClassRoomModel.h"
#include "common/Convert.h"
#include "rtc/RtcUserModel.h"
#include "support/ScratchDir.h"
#include "win32/clock.h"

namespace {

// The sign id follows from the uid (uid 1001 gives 1101) and the class status is 2, so a test can
// tell a field that was kept from one that was overwritten.
StudentInfo Student(std::int32_t id, std::int32_t uid, std::int32_t cam, const std::wstring& name = L"S") {
  StudentInfo s;
  s.studentId = id;
  s.studentUid = uid;
  s.studentName = name;
  s.studentCamId = cam;
  s.studentSignId = uid + 100;
  s.studentClassStatus = 2;
  return s;
}

// Only the uid and the name vary. The two camera uids, 3001 and 3002, are separate from the
// teacher's own uid, and RTC users are looked up by camera uid.
TeacherInfo Teacher(std::int32_t uid, const std::wstring& name = L"T") {
  TeacherInfo t;
  t.teacherId = 1;
  t.teacherUid = uid;
  t.teacherName = name;
  t.teacherCamId = 3001;
  t.teacherHighCamId = 3002;
  t.teacherSignId = 4001;
  return t;
}

TEST(ClassRoomModel, StartsEmptyWithItsDevices) {
  CClassRoomModel model;
  EXPECT_EQ(model.GetTeacher(), nullptr);
  EXPECT_EQ(model.GetSelfStudent(), nullptr);
  EXPECT_TRUE(model.GetStudents().empty());
  EXPECT_EQ(model.GetQueryFlags(), 0);
  EXPECT_EQ(model.GetLiveMode(), 0);
  EXPECT_TRUE(model.GetCameraModel()->GetOption());
  EXPECT_EQ(model.GetMicphoneModel()->GetVolume(), 50);
  EXPECT_EQ(model.GetThumbsUpAllLeft(), 3);
  EXPECT_TRUE(model.IsThumbsUpAllEnabled());
  EXPECT_FALSE(model.IsRecording());
  // State 1 means no class has started. SetClassStarted(true) moves it to 2 and a later
  // SetClassStarted(false) to 3.
  EXPECT_EQ(model.GetClassState(), 1);
}

TEST(ClassRoomModel, OwnStudentIsTheLastOneWithTheOwnUid) {
  CClassRoomModel model;
  model.SetUid(1001);
  // Two entries share the own uid 1001. Both stay in the list, but the own student is the later
  // one, whereas FindStudentByUid answers a repeated uid with the earlier one.
  model.AddStudents({Student(1, 1001, 1101, L"first"), Student(2, 1002, 1102), Student(3, 1001, 1103, L"last")});
  ASSERT_EQ(model.GetStudents().size(), 3u);
  ASSERT_NE(model.GetSelfStudent(), nullptr);
  EXPECT_EQ(model.GetSelfStudent()->GetName(), L"last");
  // The pointers are compared, not the names: the own student is the very object in the list, so a
  // change made through one is seen through the other.
  EXPECT_EQ(model.GetSelfStudent(), model.GetStudents()[2]);
}

TEST(ClassRoomModel, UpdateChangesKnownNamesOnlyAndAddsNewStudents) {
  CClassRoomModel model;
  model.AddStudent(Student(1, 1001, 1101, L"old"));
  // The match is by uid 1001 alone. Every other field differs from the stored student, so anything
  // copied beyond the name would show in the checks below.
  StudentInfo renamed = Student(9, 1001, 9999, L"new");
  renamed.studentSignId = 7;
  renamed.studentClassStatus = 4;
  model.UpdateStudents({renamed, Student(2, 1002, 1102, L"added")});
  auto students = model.GetStudents();
  ASSERT_EQ(students.size(), 2u);
  EXPECT_EQ(students[0]->GetName(), L"new");
  EXPECT_EQ(students[0]->GetCamId(), 1101);
  // This 1101 is the sign id made from uid 1001 + 100. It only happens to equal the camera uid in
  // the line above.
  EXPECT_EQ(students[0]->GetSignId(), 1101);
  EXPECT_EQ(students[0]->GetClassStatus(), 2);
  EXPECT_EQ(students[1]->GetName(), L"added");
}

TEST(ClassRoomModel, TeacherUpdatesFollowTheTeachersUid) {
  CClassRoomModel model;
  model.UpdateTeacher(Teacher(2001, L"first"));  // none yet: becomes the teacher
  auto teacher = model.GetTeacher();
  ASSERT_NE(teacher, nullptr);
  model.UpdateTeacher(Teacher(2002, L"other"));  // another uid: nothing
  EXPECT_EQ(model.GetTeacher(), teacher);
  EXPECT_EQ(teacher->GetName(), L"first");
  model.UpdateTeacher(Teacher(2001, L"renamed"));
  EXPECT_EQ(model.GetTeacher(), teacher);
  EXPECT_EQ(teacher->GetName(), L"renamed");
  // SetTeacher puts a new object in place, unlike UpdateTeacher, which renames the existing one. A
  // pointer taken earlier no longer stands for the model's teacher.
  model.SetTeacher(Teacher(2003));
  EXPECT_NE(model.GetTeacher(), teacher);
}

TEST(ClassRoomModel, FindsStudentsByUidCameraAndVideoIndex) {
  CClassRoomModel model;
  model.AddStudents({Student(1, 1001, 1101), Student(2, 1002, 1102)});
  auto students = model.GetStudents();
  // The index is set on the student after it was added, so the look-up has to notice a change the
  // list itself was not told about.
  students[1]->SetVideoIndex(3);
  EXPECT_EQ(model.FindStudentByUid(1002), students[1]);
  EXPECT_EQ(model.FindStudentByCamUid(1101), students[0]);
  // 1101 is a camera uid. The two kinds of id are kept apart, so a look-up by uid must not find
  // it.
  EXPECT_EQ(model.FindStudentByUid(1101), nullptr);
  EXPECT_EQ(model.FindStudentByVideoIndex(3), students[1]);
  EXPECT_EQ(model.FindStudentByVideoIndex(4), nullptr);
  // A new student's index is -1, but -1 means "none" and finds nobody.
  EXPECT_EQ(students[0]->GetVideoIndex(), -1);
  EXPECT_EQ(model.FindStudentByVideoIndex(-1), nullptr);
}

// The look-ups answer as a scan of the list in order would: the first student
// of a repeated uid or camera uid, nobody after the users are rebuilt without
// them, and by its new ids a student whose ids changed.
TEST(ClassRoomModel, LookUpsFollowTheListThroughRepeatsRebuildsAndChanges) {
  CClassRoomModel model;
  // Uid 1001 is shared by the first and second student, camera uid 1101 by the first and third.
  // Each look-up therefore has a different runner-up once the first student's ids change.
  model.AddStudents({Student(1, 1001, 1101), Student(2, 1001, 1102), Student(3, 1003, 1101)});
  auto students = model.GetStudents();
  EXPECT_EQ(model.FindStudentByUid(1001), students[0]);
  EXPECT_EQ(model.FindStudentByCamUid(1101), students[0]);
  EXPECT_EQ(model.FindStudentByCamUid(1102), students[1]);
  EXPECT_EQ(model.FindStudentByUid(1003), students[2]);

  // A rename leaves the ids alone, so the look-ups must answer as before.
  students[0]->SetName(L"renamed");
  EXPECT_EQ(model.FindStudentByUid(1001), students[0]);
  // New ids: found by them, and the next of the old uid is found by it.
  students[0]->SetInfo(StudentInfo{9, 5555, L"renamed", 6666, 7, 1});
  EXPECT_EQ(model.FindStudentByUid(5555), students[0]);
  EXPECT_EQ(model.FindStudentByCamUid(6666), students[0]);
  // The first student now has uid 5555 and camera uid 6666, so 1001 falls to the second student
  // and 1101 to the third, the next holders in list order.
  EXPECT_EQ(model.FindStudentByUid(1001), students[1]);
  EXPECT_EQ(model.FindStudentByCamUid(1101), students[2]);

  // The local list still holds the old students, so they stay alive and the pointer comparison
  // below cannot be fooled by a reused address.
  model.ClearUsers();
  EXPECT_EQ(model.FindStudentByUid(1001), nullptr);
  EXPECT_EQ(model.FindStudentByCamUid(1101), nullptr);
  // Uid 1003 comes back with another camera uid, 1104, so a leftover entry for the old student
  // would be noticed under either kind of id.
  model.AddStudent(Student(4, 1003, 1104));
  EXPECT_EQ(model.FindStudentByUid(1003), model.GetStudents()[0]);
  EXPECT_NE(model.FindStudentByUid(1003), students[2]) << "a rebuilt list holds new students";
  EXPECT_EQ(model.FindStudentByCamUid(1101), nullptr);
}

TEST(ClassRoomModel, RtcUsersAreOnePerUidAndCarryTheOnlineState) {
  CClassRoomModel model;
  // The record is created by asking for it, before any student has this camera uid. The student
  // added later must join the same record instead of getting one of its own.
  auto first = model.GetRtcUser(1101);
  EXPECT_EQ(model.GetRtcUser(1101), first);
  model.AddStudents({Student(1, 1001, 1101), Student(2, 1002, 1102), Student(3, 1003, 1103)});
  model.SetTeacher(Teacher(2001));
  EXPECT_EQ(model.GetStudents()[0]->GetRtcUser(), first);
  // The record is keyed by the camera uid 3001, not by the teacher's uid 2001.
  EXPECT_EQ(model.GetTeacher()->GetCameraRtcUser(), model.GetRtcUser(3001));
  // Online is set on the RTC record and read through the student that shares it. With 1101 and
  // 1103 online and 1102 not, the count is 2 of 3.
  first->SetOnline(true);
  model.GetRtcUser(1103)->SetOnline(true);
  auto students = model.GetStudents();
  students[2]->SetOnCentral(true);
  students[1]->SetOnCentral(true);  // not online: not in the central list
  int total = 0, online = 0;
  model.CountOnlineStudents(total, online);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(online, 2);
  EXPECT_EQ(model.GetOnlineStudents(), (std::vector<std::shared_ptr<CStudentModel>>{students[0], students[2]}));
  EXPECT_EQ(model.GetCentralStudents(), (std::vector<std::shared_ptr<CStudentModel>>{students[2]}));
  // Only online students lose the central flag. The second student keeps its flag while offline,
  // so being flagged and being in the central list are two different things.
  model.ClearCentralStudents();
  EXPECT_FALSE(students[2]->IsOnCentral());
  EXPECT_TRUE(students[1]->IsOnCentral());  // offline students are left
  // The records outlive the users.
  model.ClearUsers();
  // Rebuilding the users must not lose who is online, which is why the records are kept apart from
  // the students and the teacher.
  EXPECT_TRUE(model.GetStudents().empty());
  EXPECT_EQ(model.GetTeacher(), nullptr);
  EXPECT_EQ(model.GetRtcUser(1101), first);
}

TEST(ClassRoomModel, IdMapsAnswerZeroForUnknownIdsWithoutEnteringThem) {
  CClassRoomModel model;
  // One call fills the maps in both directions: uid 1001 gives student id 28937, and student id
  // 512 gives uid 1002.
  model.SetStudentInfos({Student(28937, 1001, 1101), Student(512, 1002, 1102)});
  EXPECT_EQ(model.GetStudentIdByUid(1001), 28937);
  EXPECT_EQ(model.GetUidByStudentId(512), 1002);
  EXPECT_EQ(model.GetStudentIdByUid(4242), 0);
  EXPECT_EQ(model.GetUidByStudentId(4242), 0);
  // A later list overwrites known keys and removes nothing.
  model.SetStudentInfos({Student(28937, 1005, 1105)});
  EXPECT_EQ(model.GetUidByStudentId(28937), 1005);
  EXPECT_EQ(model.GetStudentIdByUid(1002), 512);
  // The record list is replaced as a whole and holds one entry, while the id maps above still know
  // student 512 from the earlier list.
  EXPECT_EQ(model.GetStudentInfos().size(), 1u);
}

TEST(ClassRoomModel, ApplyBuildsUsersFromTheRecordsAndRefreshRenames) {
  CClassRoomModel model;
  model.SetUid(1001);
  model.SetTeacherInfo(Teacher(2001, L"T1"));
  model.SetStudentInfos({Student(1, 1001, 1101, L"me"), Student(2, 1002, 1102)});
  model.AddStudent(Student(9, 9009, 9109));  // cleared by the apply
  // Applying clears the users and builds them from the records, so student 9 is gone and two
  // remain. The own student is found again on the way.
  EXPECT_TRUE(model.ApplyClassInfo());
  ASSERT_EQ(model.GetStudents().size(), 2u);
  ASSERT_NE(model.GetSelfStudent(), nullptr);
  EXPECT_EQ(model.GetSelfStudent()->GetName(), L"me");
  auto me = model.GetSelfStudent();

  model.SetTeacherInfo(Teacher(2001, L"T2"));
  // Uid 1002 is missing from this list and uid 1003 is new, so the refresh has one student to
  // rename, one to add and one it is not told about.
  model.SetStudentInfos({Student(1, 1001, 1101, L"me again"), Student(3, 1003, 1103)});
  EXPECT_TRUE(model.RefreshClassInfo());
  EXPECT_EQ(model.GetTeacher()->GetName(), L"T2");
  // A refresh keeps the existing objects, so pointers held elsewhere stay valid; an apply would
  // have rebuilt them.
  EXPECT_EQ(model.GetSelfStudent(), me);
  EXPECT_EQ(me->GetName(), L"me again");
  // Uid 1002 stays although the new records lack it: the two students from before plus 1003 make
  // three.
  EXPECT_EQ(model.GetStudents().size(), 3u);
}

TEST(ClassRoomModel, QueryAndConnectionFlags) {
  CClassRoomModel model;
  model.AddQueryFlag(kQueryLessonInfo);
  model.AddQueryFlag(kQueryLiveMode);
  EXPECT_TRUE(model.IsWebLiveQueried());
  // Every asked bit must be set. The two flags added cover 0x24, while 0x25 also asks for bit 0,
  // which is not set yet.
  EXPECT_TRUE(model.HasQueryFlags(0x24));
  EXPECT_FALSE(model.HasQueryFlags(0x25));
  // This adds the other six bits, 0xDB, completing 0xFF. IsWebLiveQueried then turns false, so it
  // holds for an exact stage of the queries and not for any set containing those two bits.
  model.AddQueryFlag(0xFF & ~0x24);
  EXPECT_FALSE(model.IsWebLiveQueried());
  EXPECT_TRUE(model.IsAllQueried());
  model.SetConnectFlag(1);
  EXPECT_TRUE(model.IsRtcConnected());
  // Flag 2 overrides flag 1 without erasing it: once 2 is cleared, the model counts as connected
  // again with no new SetConnectFlag(1).
  model.SetConnectFlag(2);
  EXPECT_FALSE(model.IsRtcConnected());
  model.ClearConnectFlag(2);
  EXPECT_TRUE(model.IsRtcConnected());
}

TEST(ClassRoomModel, ClassStateFollowsStartAndEnd) {
  CClassTimeState endedFirst;
  // An end without a start before it is ignored and the state stays 1.
  endedFirst.SetEnded();
  EXPECT_EQ(endedFirst.GetState(), 1);
  CClassRoomModel model;
  model.SetClassStarted(true);
  EXPECT_EQ(model.GetClassState(), 2);
  EXPECT_TRUE(model.IsClassStarted());
  model.SetClassStarted(false);
  EXPECT_EQ(model.GetClassState(), 3);
  // State 3 is not final; a class that ended can be started again and goes back to 2.
  model.SetClassStarted(true);
  EXPECT_EQ(model.GetClassState(), 2);
}

TEST(ClassRoomModel, CourseWareUrlCarriesLessonAndUser) {
  CClassRoomModel model;
  EXPECT_FALSE(model.HasCourseWare());
  EXPECT_EQ(model.BuildCourseWareUrl(), "");
  LessonInfo lesson;
  lesson.lessonId = 10088;
  lesson.courseWare = "https://cw.example/index.html";
  model.SetUserId(5001);
  model.SetLessonInfo(lesson);
  EXPECT_TRUE(model.HasCourseWare());
  EXPECT_EQ(model.BuildCourseWareUrl(), "https://cw.example/index.html?user_type=0&lesson_id=10088&user_number=5001");
  // Use flag 1 switches the courseware off although its address is still in the lesson, and the
  // built URL becomes empty along with it.
  lesson.courseWareUseFlag = 1;
  model.SetLessonInfo(lesson);
  EXPECT_FALSE(model.HasCourseWare());
  EXPECT_EQ(model.BuildCourseWareUrl(), "");
}

// One moment of a 45-minute lesson. The state picks what the text means: 1 is time gone by, 2 is
// time left, 3 is time past the end.
struct TimerCase {
  std::string name;
  std::int64_t elapsedMs;  // since the lesson's start
  int state;
  std::wstring text;
};

// GoogleTest finds this overload by argument type and prints the case's name in failures instead
// of its raw bytes.
void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }

class ManualClockTest : public testing::Test {
 protected:
  void SetUp() override { win32::UseManualClock(5000000000ULL); }  // past the 32-bit tick's wrap
  // The clock is switched through free functions, not an object of the test, so without this the
  // manual clock would stay in force for later tests.
  void TearDown() override { win32::UseRealClock(); }
};

class ClassTimer : public ManualClockTest, public testing::WithParamInterface<TimerCase> {};

TEST_P(ClassTimer, CountsFromTheLessonsStart) {
  const TimerCase& c = GetParam();
  CClassRoomModel model;
  LessonInfo lesson;
  lesson.ts = 1700000000000;
  lesson.zyStartTime = lesson.ts + 60000;  // a minute after the reply
  lesson.zyEndTime = lesson.zyStartTime + 2700000;
  // The service's ts is matched with the current tick, which places the start at 5000000000 +
  // 60000. This has to happen before the clock is advanced, or the start would move along with it.
  SetLessonTicks(lesson, static_cast<std::int64_t>(GetTickCount64()));
  model.SetLessonInfo(lesson);
  win32::AdvanceClock(static_cast<std::uint64_t>(60000 + c.elapsedMs));
  // No case expects 0, so a state left unwritten fails the test.
  int state = 0;
  std::wstring text;
  model.GetClassTimer()->GetClassTime(state, text);
  EXPECT_EQ(state, c.state);
  EXPECT_EQ(text, c.text);
}

// The mode changes at 2400000 ms, five minutes before the end at 2700000. Parts of a second are
// dropped: 2399999 ms shows 39:59, and 1 ms left shows 00:00. Past the end it counts up again, and
// 3725 seconds become 01:02:05, with an hours field that shorter times lack.
INSTANTIATE_TEST_SUITE_P(Cases, ClassTimer,
                         testing::ValuesIn(std::vector<TimerCase>{
                             {"AtTheStart", 0, 1, L"00:00"},
                             {"OneMinuteFive", 65000, 1, L"01:05"},
                             {"LastSecondBeforeTheWarning", 2399999, 1, L"39:59"},
                             {"WarningShowsTimeLeft", 2400000, 2, L"05:00"},
                             {"LastSecond", 2699999, 2, L"00:00"},
                             {"OverTime", 2700000, 3, L"00:00"},
                             {"HoursOverTime", 2700000 + 3725000, 3, L"01:02:05"},
                         }),
                         [](const testing::TestParamInfo<TimerCase>& info) { return info.param.name; });

TEST(ClassTimerModel, ShowsZeroBeforeTheLessonIsKnownOrBegins) {
  // The tick starts just above 2^32. This test has no fixture, so it puts the real clock back
  // itself on its last line.
  win32::UseManualClock(4294967296ULL + 10);
  CClassTimerModel timer;
  int state = 0;
  std::wstring text;
  timer.GetClassTime(state, text);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(text, L"00:00");
  // With the start 30 seconds ahead the text stays at zero instead of showing a negative time.
  timer.SetStartTick(static_cast<std::int64_t>(GetTickCount64()) + 30000);
  timer.GetClassTime(state, text);
  EXPECT_EQ(text, L"00:00");
  // 30000 ms reach the start, 2700000 pass the lesson and 3725000 run over. The timer was given no
  // end, so the 45 minutes are its own.
  win32::AdvanceClock(30000 + 2700000 + 3725000);
  timer.GetClassTime(state, text);
  EXPECT_EQ(text, L"01:02:05");
  EXPECT_EQ(state, 3);
  win32::UseRealClock();
}

struct HostileStartCase {
  std::string name;
  std::int64_t zyStartTime;
  int state;
};

void PrintTo(const HostileStartCase& c, std::ostream* os) { *os << c.name; }

class HostileClassStart : public ManualClockTest, public testing::WithParamInterface<HostileStartCase> {};

// A service time that wraps the start tick neither overflows the class
// clock (the sanitizer build would stop on it) nor shows more than the year
// a start tick may lie away.
TEST_P(HostileClassStart, TheClockStaysWithinAYear) {
  const HostileStartCase& c = GetParam();
  CClassRoomModel model;
  LessonInfo lesson;
  lesson.ts = 1700000000000;
  lesson.zyStartTime = c.zyStartTime;
  SetLessonTicks(lesson, static_cast<std::int64_t>(GetTickCount64()));
  model.SetLessonInfo(lesson);
  // The first round reads the clock at once and the second an hour later; the state must be the
  // same both times.
  for (std::uint64_t step : {0ULL, 3600000ULL}) {
    win32::AdvanceClock(step);
    int state = 0;
    std::wstring text;
    model.GetClassTimer()->GetClassTime(state, text);
    EXPECT_EQ(state, c.state) << step;
    // A text with hours, such as 01:02:05, has eight characters and one without has five, so only
    // the longer form is parsed. The limit is 366 * 24 = 8784 hours.
    const long hours = text.size() > 6 ? std::stol(text.substr(0, text.find(L':'))) : 0;
    EXPECT_LE(hours, 366L * 24) << WideStringToUtf8(text);
  }
}

// The smallest value expects state 1, like a future start, because taking ts from it wraps round
// to a large positive distance. Twenty years ago would be 175200 hours, far above the limit, so
// that case shows the start being held within a year.
INSTANTIATE_TEST_SUITE_P(Cases, HostileClassStart,
                         testing::ValuesIn(std::vector<HostileStartCase>{
                             {"Smallest", INT64_MIN, 1},
                             {"Largest", INT64_MAX, 1},
                             // Lands on the smallest tick: "now" minus it overflows.
                             {"WrapsToTheSmallestTick", INT64_MIN + 1700000000000, 3},
                             {"TwentyYearsAgo", 1700000000000 - 20LL * 365 * 24 * 3600 * 1000, 3},
                             {"InTwentyYears", 1700000000000 + 20LL * 365 * 24 * 3600 * 1000, 1},
                         }),
                         [](const testing::TestParamInfo<HostileStartCase>& info) { return info.param.name; });

TEST(LessonIdIni, ReadBesideTheGivenExecutable) {
  testsupport::ScratchDir dir;
  // The executable itself is never created; only the folder in its path matters.
  const std::wstring exe = dir.WideSub("KorvelLive");
  EXPECT_EQ(ReadLessonIdIni(exe), L"");
  // Section and key are accepted in lower case, and the blanks around the value are dropped.
  testsupport::WriteFile(dir.Sub("LessonID.ini"), "[lessonid]\nlessonid = 4321 \n");
  EXPECT_EQ(ReadLessonIdIni(exe), L"4321");
  // The key counts only inside its own section, so the same key under another one reads as no
  // lesson id.
  testsupport::WriteFile(dir.Sub("LessonID.ini"), "[Other]\nLessonID=1\n");
  EXPECT_EQ(ReadLessonIdIni(exe), L"");
  EXPECT_EQ(ReadLessonIdIni(L""), L"");
}

}  // namespace

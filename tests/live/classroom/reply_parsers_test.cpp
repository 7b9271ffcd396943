// The reply parsers: what each reply writes into the model (or the reward
// store), which query flags it sets and whether it reports success.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "GLogTesting.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ReplyParsers.h"
#include "classroom/ReplyParsersTesting.h"
#include "common/TestMode.h"
#include "rewards/RewardDataManager.h"
#include "win32/clock.h"

namespace {

using testing::ElementsAre;

// Wraps raw JSON as the data of a successful reply. A text must bring its own quotes:
// Envelope("\"3\"") carries a string, Envelope("0") a number and Envelope("null") a null.
std::string Envelope(const std::string& data) { return R"({"code":0,"msg":"OK","data":)" + data + R"(,"pageDto":null})"; }

// Test mode is off again after every test, and the mock students armed.
class Parsers : public testing::Test {
 protected:
  // Both settings outlive a single test. GoogleTest runs TearDown after a failed ASSERT too, so a
  // test that switched test mode on cannot pass it to the next. Without the rearming, the mock
  // student test would depend on whether an earlier test had used the mocks up.
  void TearDown() override {
    SetTestMode(false);
    webreply::RearmMockStudentsForTesting();
  }
};

struct LiveModeCase {
  std::string name;
  std::string reply;
  bool ok;
  std::int32_t mode;  // stored afterwards; the model held 3 before
};

void PrintTo(const LiveModeCase& c, std::ostream* os) { *os << c.name; }

class LiveModeReply : public testing::TestWithParam<LiveModeCase> {};

TEST_P(LiveModeReply, StoresTheMappedModeOrNothing) {
  const LiveModeCase& c = GetParam();
  CClassRoomModel model;
  // A mode set beforehand separates the two kinds of failure: a reply that cannot be used leaves
  // 3, while a number outside the known range overwrites it with 0.
  model.SetLiveMode(3);
  EXPECT_EQ(webreply::ParseLiveMode(c.reply, model), c.ok);
  EXPECT_EQ(model.GetLiveMode(), c.mode);
  // This parser sets no query flag, even on success.
  EXPECT_EQ(model.GetQueryFlags(), 0);
}

// The stored mode is the service's number plus one: 0 gives 1 and "3" gives 4. For 7 and -1 the
// parser stores 0 and still reports failure. A reply without a code passes as a success, but a
// code of 1 fails whether it comes as a number or as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveModeReply,
    testing::ValuesIn(std::vector<LiveModeCase>{
        {"Text", R"({"code":0, "msg": "OK", "data": "2", "pageDto" : null})", true, 3},
        {"Number", Envelope("0"), true, 1},
        {"ExternalPage", Envelope("\"3\""), true, 4},
        {"OutOfRangeIsStoredAsNone", Envelope("7"), false, 0},
        {"NegativeIsStoredAsNone", Envelope("-1"), false, 0},
        {"CodeWithoutMsgReadsAsSuccess", R"({"data":"1"})", true, 2},
        {"FailingCode", R"({"code":1,"msg":"no","data":"2"})", false, 3},
        {"FailingCodeAsText", R"({"code":"1","data":"2"})", false, 3},
        {"NullData", Envelope("null"), false, 3},
        {"ObjectData", Envelope("{}"), false, 3},
        {"EmptyTextData", Envelope("\"\""), false, 3},
        {"WordData", Envelope("\"abc\""), false, 3},
        {"NoData", R"({"code":0})", false, 3},
        {"NotJson", "<html>", false, 3},
        {"Empty", "", false, 3},
    }),
    [](const testing::TestParamInfo<LiveModeCase>& info) { return info.param.name; });

TEST_F(Parsers, LiveModeLogsTheMessageAloneOthersWithTheCode) {
  CClassRoomModel model;
  // The capture has to exist before the two calls, since it is their log lines that are compared,
  // in call order.
  glog_testing::LogCapture log;
  webreply::ParseLiveMode(R"({"code":1,"msg":"lesson closed"})", model);
  // The code is sent as the text "7" and logged as 7.
  webreply::ParseClassroomInfo(R"({"code":"7","msg":"no room"})", model);
  EXPECT_THAT(log.Lines(), ElementsAre("lesson closed", "code=7, msg=no room"));
}

// An empty argument leaves its member out, whereas "null" writes the member with a null value; the
// cases below need both. The fixed part mixes key case (LessonName) and sends some numbers as
// text, so each use also runs the lenient reading rules. The default live mode "2" is stored as 3.
std::string ClassroomData(const std::string& room, const std::string& signs, const std::string& liveMode = R"("2")") {
  std::string data = R"({"lessonId":10088,"LessonName":"E2E","courseWareUseFlag":0,"courseWare":"https://cw/x",)"
                     R"("rewardMessage":"1","num":7,"zyStartTime":"1700000001000","zyEndTime":1700002701000,)"
                     R"("ts":1700000000000,"uid":1001,"userId":"5001")";
  if (!liveMode.empty()) data += ",\"liveMode\":" + liveMode;
  if (!room.empty()) data += ",\"roomInfo\":" + room;
  if (!signs.empty()) data += ",\"signInfo\":" + signs;
  return Envelope(data + "}");
}

const std::string kRoom = R"({"appId":"app-1","roomId":"room-10088","camToken":"t1","highCamToken":"t2"})";
const std::string kOneSign = R"([{"signType":1,"appId":"app-2","roomId":"sig","signToken":"s1","url":"ws://h/sig"}])";

struct InfoCase {
  std::string name;
  std::string reply;
  // The exact flag bits the reply must set. The test derives from them which records have to be
  // filled, so a row needs no separate columns for those.
  std::int32_t flags;
  bool ok;
  std::int32_t mode;  // 3 before
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class ClassroomInfoReply : public testing::TestWithParam<InfoCase> {};

TEST_P(ClassroomInfoReply, SetsItsFlagsAndReportsWhetherAllFiveCame) {
  const InfoCase& c = GetParam();
  CClassRoomModel model;
  model.SetLiveMode(3);
  EXPECT_EQ(webreply::ParseClassroomInfo(c.reply, model), c.ok);
  EXPECT_EQ(model.GetQueryFlags(), c.flags);
  EXPECT_EQ(model.GetLiveMode(), c.mode);
  // The lesson flag stands for the whole lesson part: with it the lesson id, uid and user id are
  // there, without it the lesson record is still at its default.
  if (c.flags & kQueryLessonInfo) {
    EXPECT_EQ(model.GetLessonInfo().lessonId, 10088);
    EXPECT_EQ(model.GetUid(), 1001);
    EXPECT_EQ(model.GetUserId(), 5001);
  } else {
    EXPECT_EQ(model.GetLessonInfo().lessonId, 0);
  }
  // A stored room carries kind 2, a rejected one leaves the default 0.
  EXPECT_EQ(model.GetRoomInfo().kind, (c.flags & kQueryRtcInfo) ? 2 : 0);
  EXPECT_EQ(model.GetSignInfos().empty(), !(c.flags & kQueryRtmInfo));
}

// 0x67 has five bits set, and the parser reports success only when all five are. Sign info that is
// missing, empty or without a single object loses bit 0x02 (0x65); an unusable room loses bit 0x01
// (0x66). The other parts are stored all the same, so a false return does not mean an unchanged
// model. Without a live mode the stored 3 stays, while "0" turns it into 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassroomInfoReply,
    testing::ValuesIn(std::vector<InfoCase>{
        {"Full", ClassroomData(kRoom, kOneSign), 0x67, true, 3},
        {"WithoutSignInfo", ClassroomData(kRoom, ""), 0x65, false, 3},
        {"EmptySignInfo", ClassroomData(kRoom, "[]"), 0x65, false, 3},
        {"SignInfoOfNonObjects", ClassroomData(kRoom, "[1,null]"), 0x65, false, 3},
        {"WithoutRoomInfo", ClassroomData("", kOneSign), 0x66, false, 3},
        {"RoomInfoNull", ClassroomData("null", kOneSign), 0x66, false, 3},
        {"RoomInfoText", ClassroomData("\"room\"", kOneSign), 0x66, false, 3},
        // A room without its channel name can never be joined.
        {"RoomWithoutRoomId", ClassroomData(R"({"appId":"app-1","camToken":"t1"})", kOneSign), 0x66, false, 3},
        {"RoomWithEmptyRoomId", ClassroomData(R"({"appId":"app-1","roomId":"","camToken":"t1"})", kOneSign), 0x66,
         false, 3},
        {"WebCastMode", ClassroomData(kRoom, kOneSign, "0"), 0x67, true, 1},
        {"WithoutLiveModeKeepsTheStoredMode", ClassroomData(kRoom, kOneSign, ""), 0x67, true, 3},
        {"FailingCode", R"({"code":1,"msg":"x","data":{"uid":1}})", 0, false, 3},
        {"DataNotAnObject", Envelope("\"\""), 0, false, 3},
        {"EmptyText", "", 0, false, 3},
    }),
    [](const testing::TestParamInfo<InfoCase>& info) { return info.param.name; });

TEST_F(Parsers, ClassroomInfoFillsEveryRecord) {
  // The clock must be set before parsing, because the parser takes the receive tick from it. The
  // value is above 4294967295, so a tick cut to 32 bits anywhere on the way would show.
  win32::UseManualClock(5000000000ULL);
  CClassRoomModel model;
  // The second entry gives its type as text and lacks most members, yet it has to be kept, in its
  // place.
  const std::string two = R"([{"signType":1,"appId":"app-2","roomId":"sig","signToken":"s1","url":"ws://h/sig"},)"
                          R"({"signType":"0","roomId":"sig-b"}])";
  ASSERT_TRUE(webreply::ParseClassroomInfo(ClassroomData(kRoom, two), model));
  const LessonInfo lesson = model.GetLessonInfo();
  EXPECT_EQ(lesson.lessonName, L"E2E");
  EXPECT_EQ(lesson.courseWare, "https://cw/x");
  EXPECT_TRUE(lesson.rewardMessage);
  EXPECT_EQ(lesson.num, 7);
  // The classroom reply built here carries no page address; the web cast and external page parsers
  // are the ones that fill this field.
  EXPECT_EQ(lesson.liveUrl, "");
  // The receive tick is the manual clock itself. The start lies 1000 ms after the reply's ts and
  // the end 2701000 ms after it, which gives 5000001000 and 5002701000.
  EXPECT_EQ(lesson.recvTick, 5000000000LL);
  EXPECT_EQ(lesson.startTick, 5000001000LL);
  EXPECT_EQ(lesson.endTick, 5002701000LL);
  const RoomInfo room = model.GetRoomInfo();
  EXPECT_EQ(room.appId, L"app-1");
  EXPECT_EQ(room.roomId, "room-10088");
  EXPECT_EQ(room.camToken, "t1");
  EXPECT_EQ(room.highCamToken, "t2");
  const std::vector<SignInfo> signs = model.GetSignInfos();
  ASSERT_EQ(signs.size(), 2u);
  EXPECT_EQ(signs[0].signType, 1);
  EXPECT_EQ(signs[0].appId, L"app-2");
  EXPECT_EQ(signs[0].signToken, "s1");
  EXPECT_EQ(signs[0].url, "ws://h/sig");
  EXPECT_EQ(signs[1].signType, 0);
  EXPECT_EQ(signs[1].roomId, "sig-b");
  // The class timer counts from the lesson's start.
  win32::AdvanceClock(1000 + 65000);
  int state = 0;
  std::wstring text;
  // The clock has moved 66000 ms since the reply. The first 1000 only reach the lesson's start,
  // and the remaining 65000 are one minute and five seconds.
  model.GetClassTimer()->GetClassTime(state, text);
  EXPECT_EQ(text, L"01:05");
  // TearDown resets only test mode and the mocks, so the test gives the real clock back itself.
  win32::UseRealClock();
}

// As in ClassroomData, an empty argument leaves the member out. The comma depends on the teacher
// being there, so a student list alone is still valid JSON, and two empty arguments give an empty
// data object.
std::string Students(const std::string& teacher, const std::string& students) {
  std::string data = "{";
  if (!teacher.empty()) data += "\"teacherRoomVo\":" + teacher;
  if (!students.empty()) data += std::string(teacher.empty() ? "" : ",") + "\"studentRoomVos\":" + students;
  return Envelope(data + "}");
}

const std::string kTeacher = R"({"teacherId":1,"teacherUid":2001,"teacherName":"T","teacherCamId":"3001",)"
                             R"("teacherHighCamId":3002,"teacherSignId":4001})";
// The class statuses are chosen for the mapping: 3 is a known value and is stored as 4, 9 is
// unknown and is stored as 0.
const std::string kTwoStudents =
    R"([{"studentId":28937,"studentUid":1001,"studentName":"S","studentCamId":1101,"studentSignId":1201,)"
    R"("studentClassStatus":3},{"studentId":512,"studentUid":1002,"studentName":"U","studentCamId":1102,)"
    R"("studentSignId":1202,"studentClassStatus":9}])";

struct StudentsCase {
  std::string name;
  std::string reply;
  std::int32_t flags;
  bool ok;
  size_t students;
};

void PrintTo(const StudentsCase& c, std::ostream* os) { *os << c.name; }

class LessonStudentReply : public testing::TestWithParam<StudentsCase> {};

TEST_P(LessonStudentReply, NeedsTheTeacherAndTheStudentList) {
  const StudentsCase& c = GetParam();
  CClassRoomModel model;
  // The result needs both halves, but each half is stored and flagged on its own.
  EXPECT_EQ(webreply::ParseLessonStudents(c.reply, model), c.ok);
  EXPECT_EQ(model.GetQueryFlags(), c.flags);
  EXPECT_EQ(model.GetStudentInfos().size(), c.students);
  EXPECT_EQ(model.GetTeacherInfo().teacherUid, (c.flags & kQueryTeacherInfo) ? 2001 : 0);
}

// The teacher sets 0x08 and the student list 0x10. An empty array still counts as a list, so a
// lesson without students succeeds with 0x18. An object, a text or null in its place does not
// count. WithoutTeacher returns false and yet leaves two students in the model.
INSTANTIATE_TEST_SUITE_P(Cases, LessonStudentReply,
                         testing::ValuesIn(std::vector<StudentsCase>{
                             {"Full", Students(kTeacher, kTwoStudents), 0x18, true, 2},
                             {"EmptyStudentList", Students(kTeacher, "[]"), 0x18, true, 0},
                             {"WithoutTeacher", Students("", kTwoStudents), 0x10, false, 2},
                             {"WithoutStudentList", Students(kTeacher, ""), 0x08, false, 0},
                             {"Neither", Students("", ""), 0, false, 0},
                             // Neither a null teacher nor one of another kind is a teacher of uid 0.
                             {"TeacherNull", Students("null", kTwoStudents), 0x10, false, 2},
                             {"TeacherNumber", Students("7", kTwoStudents), 0x10, false, 2},
                             {"TeacherList", Students("[" + kTeacher + "]", kTwoStudents), 0x10, false, 2},
                             {"StudentListText", Students(kTeacher, "\"x\""), 0x08, false, 0},
                             {"StudentListObject", Students(kTeacher, "{\"a\":1}"), 0x08, false, 0},
                             {"StudentListNull", Students(kTeacher, "null"), 0x08, false, 0},
                             {"FailingCode", R"({"code":2,"data":{}})", 0, false, 0},
                             {"NotJson", "{", 0, false, 0},
                         }),
                         [](const testing::TestParamInfo<StudentsCase>& info) { return info.param.name; });

TEST_F(Parsers, LessonStudentsFillTheRecordsAndTheIdMaps) {
  CClassRoomModel model;
  ASSERT_TRUE(webreply::ParseLessonStudents(Students(kTeacher, kTwoStudents), model));
  const TeacherInfo t = model.GetTeacherInfo();
  EXPECT_EQ(t.teacherName, L"T");
  EXPECT_EQ(t.teacherCamId, 3001);
  EXPECT_EQ(t.teacherHighCamId, 3002);
  EXPECT_EQ(t.teacherSignId, 4001);
  const std::vector<StudentInfo> s = model.GetStudentInfos();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].studentName, L"S");
  EXPECT_EQ(s[0].studentClassStatus, 4);  // the service's 3
  EXPECT_EQ(s[1].studentClassStatus, 0);  // the service's 9
  // The lookups work straight after parsing: ApplyClassInfo is not called here, so the id maps do
  // not wait for it.
  EXPECT_EQ(model.GetUidByStudentId(512), 1002);
  EXPECT_EQ(model.GetStudentIdByUid(1001), 28937);
}

// Member names are matched ignoring letter case, the first of a name counts,
// and members of other names or kinds change nothing.
TEST_F(Parsers, StudentMembersAreFoundWhateverTheirCaseAndOrder) {
  CClassRoomModel model;
  // The first student has its uid twice in different case, and 1001 wins over 9999 because it
  // comes first. studentSignIdd must not match as a longer form of studentSignId, whose own null
  // reads 0. The second student puts its members in another order and leaves most of them out.
  const std::string students =
      R"([{"STUDENTUID":1001,"studentuid":9999,"studentClassStatus":"2","xx":1,"studentName":7,)"
      R"("StudentCamId":"1101x","studentId":28937,"studentSignIdd":5,"studentSignId":null},)"
      R"({"studentName":"名字","studentId":512}])";
  ASSERT_TRUE(webreply::ParseLessonStudents(Students(kTeacher, students), model));
  const std::vector<StudentInfo> s = model.GetStudentInfos();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].studentUid, 1001);
  EXPECT_EQ(s[0].studentId, 28937);
  EXPECT_EQ(s[0].studentCamId, 1101);  // a text is read up to its first non-digit
  EXPECT_EQ(s[0].studentSignId, 0);
  EXPECT_EQ(s[0].studentClassStatus, 3);  // the service's "2"
  EXPECT_EQ(s[0].studentName, L"");       // a number is no name
  EXPECT_EQ(s[1].studentName, L"名字");
  // A student without a uid is still listed, with uid 0.
  EXPECT_EQ(s[1].studentUid, 0);
}

// In test mode the canned reply is read whatever came; the first one of the
// process adds four mock students after the canned one, later ones do not.
TEST_F(Parsers, TestModeReadsTheCannedStudentsAndMocksThemOnce) {
  SetTestMode(true);
  CClassRoomModel model;
  // An empty reply succeeds here only because test mode puts the canned one in its place.
  ASSERT_TRUE(webreply::ParseLessonStudents("", model));
  const std::vector<StudentInfo> first = model.GetStudentInfos();
  ASSERT_EQ(first.size(), 5u);
  // A copy, since the canned student is still compared after the second parse has replaced the
  // model's list.
  const StudentInfo canned = first[0];
  // The first three mocks have fixed statuses of their own, and the fourth keeps that of the
  // canned student.
  const std::int32_t statuses[] = {4, 3, 0, canned.studentClassStatus};
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(first[i].studentUid, canned.studentUid + i);
    EXPECT_EQ(first[i].studentCamId, canned.studentCamId + i);
    EXPECT_EQ(first[i].studentSignId, i);
    EXPECT_EQ(first[i].studentName, canned.studentName + L"_mock_" + std::to_wstring(i));
    EXPECT_EQ(first[i].studentClassStatus, statuses[i - 1]);
    // The mocks differ in uid but share one student id, so in this list an id does not identify a
    // student.
    EXPECT_EQ(first[i].studentId, canned.studentId);
  }
  // The reply names two students, but the model ends with one: the canned student again. The four
  // mocks are gone as well, because each parse replaces the list instead of adding to it.
  ASSERT_TRUE(webreply::ParseLessonStudents(Students(kTeacher, kTwoStudents), model));
  ASSERT_EQ(model.GetStudentInfos().size(), 1u);
  EXPECT_EQ(model.GetStudentInfos()[0].studentUid, canned.studentUid);
}

TEST_F(Parsers, TestModeCannedClassroomInfoUsesTheTestChannel) {
  SetTestMode(true);
  CClassRoomModel model;
  // The text could not be parsed, so everything checked below comes from the canned reply and the
  // test mode settings.
  ASSERT_TRUE(webreply::ParseClassroomInfo("not json", model));
  EXPECT_EQ(model.GetRoomInfo().roomId, GetTestChannelName());
  EXPECT_EQ(model.GetRoomInfo().camToken, GetTestChannelToken());
  EXPECT_EQ(model.GetRoomInfo().highCamToken, GetTestChannelToken());
  EXPECT_EQ(model.GetLessonInfo().courseWare, GetTestCoursewareUrl());
  EXPECT_EQ(model.GetLiveMode(), 3);
  // A fresh model, so that its mode 3 can only come from the canned live mode reply and not from
  // the classroom info parsed above.
  CClassRoomModel mode;
  EXPECT_TRUE(webreply::ParseLiveMode("", mode));
  EXPECT_EQ(mode.GetLiveMode(), 3);
}

// Id 12 comes twice, full the first time and with only a name the second, to show what a repeated
// id does to the fields already read.
const std::string kRewards =
    R"([{"animationId":12,"animationName":"Star","rewardNumber":"1","rewardIcon":"https://r/i.png",)"
    R"("rewardIconMd5":"AB","teacherAnimation":"https://r/a.png","teacherAnimationMd5":"CD",)"
    R"("animationAudio":"https://r/s.mp3","animationAudioMd5":"EF"},)"
    R"({"animationId":13,"animationName":"Cup"},{"animationId":12,"animationName":"Star again"}])";

TEST_F(Parsers, RewardListFillsItemsAndTheirOrder) {
  CClassRoomModel model;
  CRewardDataManager rewards;
  webreply::ParseRewardAnimations(Envelope(kRewards), &rewards, model);
  EXPECT_EQ(model.GetQueryFlags(), kQueryRewardList);
  // The order list keeps the repeated id and has three entries, while the items are held one per
  // id, so their count is 2.
  EXPECT_THAT(rewards.GetIdList(), ElementsAre(12, 13, 12));
  EXPECT_EQ(rewards.GetCount(), 2);
  const RewardItemData star = rewards.GetItem(12, false)->GetData();
  EXPECT_EQ(star.animationName, L"Star again");
  // The later entry replaces the earlier one whole. Its missing members fall back to 0 and empty
  // text; the 1 and the icon address of the first entry are not carried over.
  EXPECT_EQ(star.rewardNumber, 0);
  EXPECT_EQ(star.rewardIcon, "");
  const RewardItemData cup = rewards.GetItemAt(1)->GetData();
  EXPECT_EQ(cup.animationId, 13);
  EXPECT_EQ(cup.animationName, L"Cup");
}

TEST_F(Parsers, RewardListFieldsComeFromTheirKeys) {
  CClassRoomModel model;
  CRewardDataManager rewards;
  // Cuts the list after the closing brace of its first object and closes the array again. With the
  // second entry for id 12 gone, the fields of the first can be checked.
  webreply::ParseRewardAnimations(Envelope(kRewards.substr(0, kRewards.find("},") + 1) + "]"), &rewards, model);
  const RewardItemData star = rewards.GetItem(12, false)->GetData();
  EXPECT_EQ(star.rewardNumber, 1);
  EXPECT_EQ(star.rewardIcon, "https://r/i.png");
  EXPECT_EQ(star.rewardIconMd5, "AB");
  EXPECT_EQ(star.teacherAnimation, "https://r/a.png");
  EXPECT_EQ(star.teacherAnimationMd5, "CD");
  EXPECT_EQ(star.animationAudio, "https://r/s.mp3");
  EXPECT_EQ(star.animationAudioMd5, "EF");
}

// Whatever the reply, the flag is set and the entry goes on; the order of an
// earlier list stays.
TEST_F(Parsers, RewardListNeverHoldsUpTheEntry) {
  // A missing code counts as a failure here, although the live mode parser lets it pass. Even a
  // successful but empty list leaves the earlier order alone, and no item is added in any of the
  // cases.
  for (const std::string& reply : {Envelope("[]"), std::string("not json"), std::string(R"({"data":[{"animationId":5}]})"),
                                   std::string(R"({"code":1,"data":[{"animationId":5}]})"), Envelope("\"\"")}) {
    SCOPED_TRACE(reply);
    CClassRoomModel model;
    CRewardDataManager rewards;
    // An order set beforehand shows whether a reply that brings nothing clears it.
    rewards.SetIdList({1, 2});
    webreply::ParseRewardAnimations(reply, &rewards, model);
    EXPECT_EQ(model.GetQueryFlags(), kQueryRewardList);
    EXPECT_THAT(rewards.GetIdList(), ElementsAre(1, 2));
    EXPECT_EQ(rewards.GetCount(), 0);
  }
}

TEST_F(Parsers, LoginUserNeedsAllThreeKeys) {
  LoginUserInfo user;
  EXPECT_TRUE(webreply::ParseLoginUser(Envelope(R"({"userId":"5001","mobile":"000","logName":"stu"})"), user));
  EXPECT_EQ(user.userId, 5001);
  EXPECT_EQ(user.mobile, "000");
  EXPECT_EQ(user.logName, "stu");
  // One reply lacks the mobile, one the code, one has a text for data and one is not JSON. The
  // record still holds user 5001 when the loop starts, so the empty fields prove that a failure
  // clears it; a caller cannot keep an old user by ignoring the result.
  for (const std::string& reply : {Envelope(R"({"userId":5001,"logName":"stu"})"),
                                   std::string(R"({"data":{"userId":1,"mobile":"0","logName":"s"}})"),
                                   Envelope("\"\""), std::string("x")}) {
    SCOPED_TRACE(reply);
    EXPECT_FALSE(webreply::ParseLoginUser(reply, user));
    EXPECT_EQ(user.userId, 0);
    EXPECT_EQ(user.mobile, "");
    EXPECT_EQ(user.logName, "");
  }
  SetTestMode(true);
  // The same reply succeeded at the top of this test. Test mode has no canned user, so it always
  // ends in failure here.
  EXPECT_FALSE(webreply::ParseLoginUser(Envelope(R"({"userId":5001,"mobile":"000","logName":"stu"})"), user));
}

TEST_F(Parsers, WebCastAndExternalPageFillTheLessonsPage) {
  CClassRoomModel model;
  // The page address comes from classWebCastUrl. The reply also sends num 4, but this parser does
  // not take it over, so the field stays 0.
  ASSERT_TRUE(webreply::ParseWebCast(
      Envelope(R"({"lessonId":10088,"lessonName":"W","classWebCastUrl":"https://h/wc","liveMode":"0","num":4})"),
      model));
  LessonInfo lesson = model.GetLessonInfo();
  EXPECT_EQ(lesson.lessonId, 10088);
  EXPECT_EQ(lesson.lessonName, L"W");
  EXPECT_EQ(lesson.liveUrl, "https://h/wc");
  EXPECT_EQ(lesson.num, 0);
  EXPECT_EQ(lesson.courseWare, "");
  EXPECT_EQ(lesson.zyStartTime, 0);
  EXPECT_EQ(model.GetLiveMode(), 1);
  EXPECT_TRUE(model.IsWebLiveQueried());

  CClassRoomModel external;
  // The external page has its own keys: the name comes from lname, not from lessonName, and the
  // address from zegoUrl. Both end in the same lesson fields as the web cast.
  ASSERT_TRUE(webreply::ParseZegoUrl(
      Envelope(R"({"lessonId":10088,"lname":"X","lessonName":"not this","zegoUrl":"https://h/z","liveMode":"3"})"),
      external));
  lesson = external.GetLessonInfo();
  EXPECT_EQ(lesson.lessonName, L"X");
  EXPECT_EQ(lesson.liveUrl, "https://h/z");
  EXPECT_EQ(external.GetLiveMode(), 4);
  EXPECT_TRUE(external.IsWebLiveQueried());
}

TEST_F(Parsers, WebCastWithoutLiveModeIsModeOneAndFailuresLeaveTheModel) {
  CClassRoomModel model;
  // This reply lacks both a code and a live mode. The missing code passes, and the missing mode
  // becomes 1; ParseClassroomInfo instead keeps the mode already stored.
  ASSERT_TRUE(webreply::ParseWebCast(R"({"data":{"lessonId":1}})", model));
  EXPECT_EQ(model.GetLiveMode(), 1);
  CClassRoomModel untouched;
  // Mode 3 differs from the web cast's fallback of 1, so a parser that wrote the fallback before
  // failing would be noticed.
  untouched.SetLiveMode(3);
  for (const std::string& reply : {std::string(R"({"code":1,"msg":"m","data":{"lessonId":1}})"), std::string("x"),
                                   std::string(R"({"code":0})"), Envelope("\"\"")}) {
    EXPECT_FALSE(webreply::ParseWebCast(reply, untouched)) << reply;
    EXPECT_FALSE(webreply::ParseZegoUrl(reply, untouched)) << reply;
  }
  EXPECT_EQ(untouched.GetLiveMode(), 3);
  EXPECT_EQ(untouched.GetQueryFlags(), 0);
}

TEST_F(Parsers, TestModeUsesTheCannedWebCastButTheRealExternalPage) {
  SetTestMode(true);
  CClassRoomModel model;
  ASSERT_TRUE(webreply::ParseWebCast("", model));
  // The id and the mode can only come from the canned reply, since the text passed in was empty.
  EXPECT_EQ(model.GetLessonInfo().lessonId, 9898);
  EXPECT_EQ(model.GetLiveMode(), 2);
  // The external page parser reads what it is given even in test mode, so the empty text fails,
  // and the valid reply then replaces the canned lesson 9898 with lesson 7.
  EXPECT_FALSE(webreply::ParseZegoUrl("", model));
  ASSERT_TRUE(webreply::ParseZegoUrl(Envelope(R"({"lessonId":7,"zegoUrl":"https://h/z"})"), model));
  EXPECT_EQ(model.GetLessonInfo().lessonId, 7);
}

class StarReply : public Parsers {
 protected:
  // Students 28937 (uid 1001) and 99 (uid 1099), when known.
  void AddStudents(CClassRoomModel& model, bool with99) {
    std::vector<StudentInfo> list;
    StudentInfo a;
    a.studentId = 28937;
    a.studentUid = 1001;
    list.push_back(a);
    if (with99) {
      StudentInfo b;
      b.studentId = 99;
      b.studentUid = 1099;
      list.push_back(b);
    }
    // The records must be stored before ApplyClassInfo, which turns them into the student objects
    // that GetStudents returns and that carry the star counts.
    model.SetStudentInfos(list);
    model.ApplyClassInfo();
    // 42 appears in no reply, so a count that was never written can be told from one set to 0.
    for (const auto& s : model.GetStudents()) s->SetStarCount(42);
  }
  // The keys are student ids. The empty key belongs to no student, and 99 has its count as text.
  const std::string reply_ = Envelope(R"({"28937":5,"":3,"99":"7"})");
};

TEST_F(StarReply, SetsCountsOfKnownStudents) {
  CClassRoomModel model;
  AddStudents(model, true);
  std::vector<std::int32_t> uids;
  ASSERT_TRUE(webreply::ParseStudentStars(reply_, &model, uids));
  // The list holds uids, not the student ids of the reply: 28937 becomes 1001 and 99 becomes 1099.
  // The empty key adds nothing.
  EXPECT_THAT(uids, ElementsAre(1001, 1099));
  EXPECT_EQ(model.FindStudentByUid(1001)->GetStarCount(), 5);
  // Stricter than ReadJsonInt, which would read "7" as 7. The old 42 is overwritten all the same,
  // and the student is reported as updated.
  EXPECT_EQ(model.FindStudentByUid(1099)->GetStarCount(), 0);  // a count as text reads 0
}

TEST_F(StarReply, SkipsStudentsTheModelDoesNotKnow) {
  CClassRoomModel model;
  AddStudents(model, false);
  std::vector<std::int32_t> uids;
  ASSERT_TRUE(webreply::ParseStudentStars(reply_, &model, uids));
  // Student 99 is left out without making the reply a failure.
  EXPECT_THAT(uids, ElementsAre(1001));
  // Without a model no student is known, but the reply itself is good, so the call succeeds. The
  // list still held 1001 from the call before and has to come back empty.
  ASSERT_TRUE(webreply::ParseStudentStars(reply_, nullptr, uids));
  EXPECT_TRUE(uids.empty());
}

TEST_F(StarReply, FailuresReportAnEmptyList) {
  CClassRoomModel model;
  AddStudents(model, true);
  // Starts with an entry, so that the first failure must really clear the list.
  std::vector<std::int32_t> uids = {1};
  for (const std::string& reply : {std::string(R"({"code":1,"msg":"no","data":{"28937":5}})"),
                                   std::string(R"({"data":{"28937":5}})"), Envelope("[]"), std::string("")}) {
    SCOPED_TRACE(reply);
    EXPECT_FALSE(webreply::ParseStudentStars(reply, &model, uids));
    EXPECT_TRUE(uids.empty());
  }
  // None of the failed replies touched the count, not even the two that named this student with a
  // 5.
  EXPECT_EQ(model.FindStudentByUid(1001)->GetStarCount(), 42);
  SetTestMode(true);
  // Test mode refuses even the reply that the tests above accept.
  EXPECT_FALSE(webreply::ParseStudentStars(reply_, &model, uids));
}

}  // namespace

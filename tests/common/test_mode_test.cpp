/*
 * Checks the canned service replies of test mode, the text forms of byte sizes and transfer
 * progress, and the tally behind a device check's grade. Replies go through Parse, which owns the
 * JSON tree, and Str, which copies a string member out; the pointers looked up in between stay
 * valid only while that owner lives. The test flag and the device check data are shared by the
 * whole process, so their tests put them into a known state themselves.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>

#include "common/TestMode.h"

namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Holds null when the text isn't valid JSON, which callers can test before they look anything up.
Json Parse(const std::string& text) { return Json(cJSON_Parse(text.c_str()), &cJSON_Delete); }

// An absent member and one that isn't a string both give "<missing>", which keeps them apart from
// a string that is present but empty.
std::string Str(const cJSON* o, const char* name) {
  const cJSON* i = cJSON_GetObjectItemCaseSensitive(o, name);
  return cJSON_IsString(i) ? i->valuestring : "<missing>";
}

TEST(TestMode, FlagIsOffAtStartAndSetReturnsIt) {
  EXPECT_FALSE(IsTestMode());
  // The return value is the state just set, not the one before it.
  EXPECT_TRUE(SetTestMode(true));
  EXPECT_TRUE(IsTestMode());
  EXPECT_FALSE(SetTestMode(false));
  EXPECT_FALSE(IsTestMode());
}

TEST(TestMode, EveryCannedReplyIsAnEnvelopeWithCodeZero) {
  struct Case {
    const char* what;
    std::string text;
    bool emptyData;
  } cases[] = {{"live mode", GetTestLiveModeReply(), false},       {"classroom", GetTestClassroomInfoReply(), false},
               {"students", GetTestLessonStudentReply(), false},   {"web cast", GetTestWebCastReply(), false},
               {"class time", GetTestClassTimeReply(), false},     {"login user", GetTestLoginUserReply(), true},
               {"rewards", GetTestRewardListReply(), true},        {"star", GetTestStarReply(), true}};
  for (const Case& c : cases) {
    Json j = Parse(c.text);
    ASSERT_TRUE(j) << c.what;
    EXPECT_EQ(cJSON_GetObjectItem(j.get(), "code")->valueint, 0) << c.what;
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(j.get(), "pageDto"))) << c.what;
    // Where data is an object, Str gives "<missing>", which also counts as not empty. Only a data
    // member that is an empty string satisfies emptyData.
    EXPECT_EQ(Str(j.get(), "data") == "", c.emptyData) << c.what;
  }
  EXPECT_EQ(Str(Parse(GetTestLiveModeReply()).get(), "data"), "2");
}

TEST(TestMode, TheClassroomReplyCarriesPlaceholderRoomValues) {
  Json j = Parse(GetTestClassroomInfoReply());
  const cJSON* data = cJSON_GetObjectItem(j.get(), "data");
  // The reply holds the id as a number while the getter gives wide text, so the number is
  // converted before comparing.
  EXPECT_EQ(std::to_wstring(cJSON_GetObjectItem(data, "lessonId")->valueint), GetTestLessonId());
  EXPECT_EQ(Str(data, "liveMode"), "2");
  const cJSON* room = cJSON_GetObjectItem(data, "roomInfo");
  EXPECT_EQ(Str(room, "roomId"), GetTestChannelName());
  EXPECT_EQ(Str(room, "roomId"), "CHANNELXXXX");
  const std::string appId = Str(room, "appId");
  EXPECT_EQ(appId.size(), 32u);
  EXPECT_EQ(appId.find_first_not_of("0123456789abcdef"), std::string::npos);
  for (const char* t : {"camToken", "highCamToken"}) EXPECT_EQ(Str(room, t).size(), 115u) << t;
  const cJSON* sign = cJSON_GetArrayItem(cJSON_GetObjectItem(data, "signInfo"), 0);
  EXPECT_EQ(Str(sign, "signToken").size(), 115u);
  EXPECT_EQ(GetTestChannelToken().size(), 115u);
  // The token carries the app id right after its first three characters, so the two placeholders
  // have to be changed together.
  EXPECT_EQ(GetTestChannelToken().find(appId), 3u);
  EXPECT_EQ(Str(data, "courseWare"), GetTestCoursewareUrl());
  EXPECT_EQ(GetTestMockStudentCount(), 5);
  Json studentReply = Parse(GetTestLessonStudentReply());
  const cJSON* students = cJSON_GetObjectItem(cJSON_GetObjectItem(studentReply.get(), "data"), "studentRoomVos");
  EXPECT_EQ(cJSON_GetArraySize(students), 1);
}

TEST(FormatByteSize, UsesOneDecimalAboveEachUnit) {
  struct Case {
    std::int64_t bytes;
    const wchar_t* text;
  } cases[] = {{0, L"0"},        {-5, L"-5"},           {1024, L"1024"},
               {1536, L"1.5K"},  {3 << 20, L"3.0M"},    {std::int64_t(1) << 30, L"1024.0M"},
               {(std::int64_t(1) << 30) + (std::int64_t(1) << 29), L"1.5G"}};
  // A unit starts only above its size: 1024 stays plain and 1536 / 1024 gives 1.5K. Likewise 1 <<
  // 30 is still 1024.0M, and half as much again becomes 1.5G.
  for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

TEST(PluginItemData, ProgressTexts) {
  Korvel::CPluginItemData item;
  EXPECT_EQ(item.GetKind(), 0);
  // With nothing transferred yet the progress text is empty, though a total and a rate are given;
  // the percentage still shows.
  item.SetTransferText(0, 0, 2048, L"1.0K");
  EXPECT_EQ(item.GetProgressText(), L"");
  EXPECT_EQ(item.GetPercentText(), L"0%");
  item.SetTransferText(50, 1536, 3 << 20, L"2.0K");
  EXPECT_EQ(item.GetProgressText(), L"1.5K / 3.0M  2.0K/s");
  EXPECT_EQ(item.GetPercentText(), L"50%");
  EXPECT_EQ(item.GetPercent(), 50);
  // Replaces the transfer text with a label and one size. A size of 0, as in the last call, leaves
  // no text at all.
  item.SetSizeText(100, L"Size", 1536);
  EXPECT_EQ(item.GetProgressText(), L"Size  1.5K");
  EXPECT_EQ(item.GetPercentText(), L"100%");
  item.SetSizeText(7, L"Size", 0);
  EXPECT_EQ(item.GetProgressText(), L"");
}

TEST(DeviceCheckData, TallyAndGrade) {
  CDeviceCheckData& d = CDeviceCheckData::Instance();
  d.ResetResults();
  EXPECT_EQ(d.Grade(), 0);
  struct Case {
    std::vector<int> kinds;
    int grade;
  } cases[] = {{{1, 2, 3, 4, 4, 4, 1, 5, 0, -1}, 1},  // 7 of 10
               {{1, 5, 5}, 4},                        // 33 %
               {{3, 4, 9, 9}, 2},                     // 50 %
               {{6, 0}, 5}};
  // Kinds 1 to 4 add to the share that decides the grade, the others only to the total. The first
  // case has 7 such kinds among 10, so 70 % and grade 1; {6, 0} has none of 2 and gets grade 5.
  // Without the reset, totals would run on from case to case.
  for (const Case& c : cases) {
    d.ResetResults();
    for (int k : c.kinds) d.Tally(k);
    EXPECT_EQ(d.Grade(), c.grade);
    EXPECT_EQ(d.GetTotal(), int(c.kinds.size()));
  }
  d.ResetResults();
  for (int k : {1, 2, 3, 4, 5, 0}) d.Tally(k);
  // Kinds 5 and 0 both land in counter 0, while 1 to 4 each have their own.
  EXPECT_EQ(d.GetCounter(0), 2);
  EXPECT_EQ(d.GetCounter(1), 1);
  EXPECT_EQ(d.GetCounter(2), 1);
  EXPECT_EQ(d.GetCounter(3), 1);
  EXPECT_EQ(d.GetCounter(4), 1);
  d.SetFlag(0, true);
  d.SetFlag(2, true);
  // Clears flag 0 but leaves flag 2, which goes only with ResetResults below.
  d.ResetFlags();
  EXPECT_FALSE(d.GetFlag(0));
  EXPECT_TRUE(d.GetFlag(2));
  d.ResetResults();
  EXPECT_FALSE(d.GetFlag(2));
  EXPECT_EQ(d.GetCounter(0), 0);
  const std::wstring folder = d.GetFolder();
  // "DeviceCheck/" has 12 characters, so 13 or more means that something stands before it.
  EXPECT_GE(folder.size(), 13u);
  EXPECT_EQ(folder.substr(folder.size() - 12), L"DeviceCheck/");
  d.SetPlugin({"camera", L"1.0", L"/opt/x"});
  EXPECT_EQ(d.GetPlugin().version, L"1.0");
}

}  // namespace

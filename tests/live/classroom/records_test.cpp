// The reading rules every reply parser uses, the two mappings and the local
// ticks of a lesson.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "classroom/ClassRoomRecords.h"

namespace {

// Owns the tree that cJSON_Parse builds and frees it at the end of the scope. get() only lends the
// root, so a Json must outlive every read made through it.
class Json {
 public:
  // Text that does not parse leaves root_ null. cJSON_Delete accepts null, so the destructor needs
  // no check.
  explicit Json(const std::string& text) : root_(cJSON_Parse(text.c_str())) {}
  ~Json() { cJSON_Delete(root_); }
  // A copy would hold the same root, and the second destructor would free the tree again.
  Json(const Json&) = delete;
  Json& operator=(const Json&) = delete;
  const cJSON* get() const { return root_; }

 private:
  cJSON* root_;
};

struct IntCase {
  std::string name;
  std::string value;  // the JSON value of member "v"; empty: no member
  std::int32_t expected;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }

class IntegerRule : public testing::TestWithParam<IntCase> {};

TEST_P(IntegerRule, ReadsTextAndNumbersAlike) {
  const IntCase& c = GetParam();
  // The value is pasted in as raw JSON, so a text case brings its own quotes. An empty value gives
  // {} with no member at all, while EmptyText gives {"v":""}.
  Json json(c.value.empty() ? "{}" : "{\"v\":" + c.value + "}");
  // Stops a case whose JSON is mistyped, so that its result is not taken for a reading of the
  // member.
  ASSERT_NE(json.get(), nullptr);
  EXPECT_EQ(ReadJsonInt(json.get(), "v"), c.expected);
}

// Fractions are cut toward zero (-2.9 gives -2, not -3), and a text counts up to its first
// non-digit. Values out of range stop at the limit instead of wrapping: "99999999999" gives
// 2147483647. A missing member, null, true and an object all read 0, so a caller cannot tell them
// from a real 0.
INSTANTIATE_TEST_SUITE_P(Cases, IntegerRule,
                         testing::ValuesIn(std::vector<IntCase>{
                             {"Text", "\"2\"", 2},
                             {"Number", "2", 2},
                             {"Fraction", "2.9", 2},
                             {"NegativeFraction", "-2.9", -2},
                             {"DigitsThenLetters", "\"12abc\"", 12},
                             {"Letters", "\"abc\"", 0},
                             {"BlanksAndSign", "\" -7\"", -7},
                             {"PlusSign", "\"+8\"", 8},
                             {"EmptyText", "\"\"", 0},
                             {"Missing", "", 0},
                             {"Null", "null", 0},
                             {"True", "true", 0},
                             {"Object", "{\"a\":1}", 0},
                             {"TextAboveRange", "\"99999999999\"", std::numeric_limits<std::int32_t>::max()},
                             {"TextBelowRange", "\"-99999999999\"", std::numeric_limits<std::int32_t>::min()},
                             {"TextAtMinimum", "\"-2147483648\"", std::numeric_limits<std::int32_t>::min()},
                             {"NumberAboveRange", "1e12", std::numeric_limits<std::int32_t>::max()},
                         }),
                         [](const testing::TestParamInfo<IntCase>& info) { return info.param.name; });

// The same rules in 64 bits: 1700000000123 is far above the 32-bit limit yet comes back exact from
// text and number, and 1e300 stops at the 64-bit maximum.
TEST(LongRule, ReadsTextAndTruncatesNumbers) {
  Json json(R"({"text":"1700000000123","num":1700000000123,"frac":-12.9,"word":"x","huge":1e300,"str":" 42z"})");
  EXPECT_EQ(ReadJsonInt64(json.get(), "text"), 1700000000123LL);
  EXPECT_EQ(ReadJsonInt64(json.get(), "num"), 1700000000123LL);
  EXPECT_EQ(ReadJsonInt64(json.get(), "frac"), -12);
  EXPECT_EQ(ReadJsonInt64(json.get(), "word"), 0);
  EXPECT_EQ(ReadJsonInt64(json.get(), "str"), 42);
  EXPECT_EQ(ReadJsonInt64(json.get(), "missing"), 0);
  EXPECT_EQ(ReadJsonInt64(json.get(), "huge"), std::numeric_limits<std::int64_t>::max());
}

TEST(TextRule, TakesOnlyStringsAndIgnoresLetterCaseOfKeys) {
  Json json(R"({"LessonId":"77","name":"\u5b66\u751f","num":5,"nil":null})");
  EXPECT_EQ(ReadJsonInt(json.get(), "lessonId"), 77);
  // The two escaped characters come out as six UTF-8 bytes in the narrow reading and as two wide
  // characters in the wide one.
  EXPECT_EQ(ReadJsonText(json.get(), "name"), "\xe5\xad\xa6\xe7\x94\x9f");
  EXPECT_EQ(ReadJsonWide(json.get(), "name"), L"\u5b66\u751f");
  // Unlike the integer readers, which accept text, the text readers convert nothing: the number 5
  // gives an empty string, not "5".
  EXPECT_EQ(ReadJsonText(json.get(), "num"), "");
  EXPECT_EQ(ReadJsonText(json.get(), "nil"), "");
  EXPECT_EQ(ReadJsonText(json.get(), "missing"), "");
}

// Values 0 to 3 move up by one, which frees 0 to mean "none of these". So 4 gives 0, not 5.
TEST(ServiceState, MapsZeroToThreeAndNothingElse) {
  const std::pair<std::int32_t, std::int32_t> table[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {-1, 0}, {7, 0}};
  for (const auto& [value, mapped] : table) EXPECT_EQ(MapServiceState(value), mapped) << value;
}

// start, end and ts are the service's times in milliseconds, and recv is the local tick at which
// the reply came. Each expected tick is recv plus the distance of that time from ts.
struct TickCase {
  std::string name;
  std::int64_t start, end, ts, recv;
  std::int64_t startTick, endTick;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class LessonTicks : public testing::TestWithParam<TickCase> {};

TEST_P(LessonTicks, PlaceTheLessonOnTheLocalClock) {
  const TickCase& c = GetParam();
  LessonInfo lesson;
  lesson.zyStartTime = c.start;
  lesson.zyEndTime = c.end;
  lesson.ts = c.ts;
  // The three times must be in the record before this call, because the ticks are worked out from
  // them.
  SetLessonTicks(lesson, c.recv);
  EXPECT_EQ(lesson.recvTick, c.recv);
  EXPECT_EQ(lesson.startTick, c.startTick);
  EXPECT_EQ(lesson.endTick, c.endTick);
}

// In the first row the start lies 1000 ms after ts, so 5000 + 1000 = 6000. In the second it lies
// 10000 ms before, so 50000 - 10000 = 40000. With no times at all both ticks fall on recv.
INSTANTIATE_TEST_SUITE_P(
    Cases, LessonTicks,
    testing::ValuesIn(std::vector<TickCase>{
        {"StartsOneSecondAfterTheReply", 1700000001000, 1700002700000, 1700000000000, 5000, 6000, 2705000},
        {"StartedBeforeTheReply", 1699999990000, 1700002700000, 1700000000000, 50000, 40000, 2750000},
        // Past the 32-bit tick's wrap the ticks keep counting.
        {"BeyondTheShortTickWrap", 1700000001000, 1700000002000, 1700000000000, 5000000000, 5000001000,
         5000002000},
        {"NoTimes", 0, 0, 0, 1234, 1234, 1234},
    }),
    [](const testing::TestParamInfo<TickCase>& info) { return info.param.name; });

TEST(LessonTicks, TextTimesGiveTheSameTicksAsNumbers) {
  Json text(R"({"zyStartTime":"1700000001000","ts":"1700000000000"})");
  Json number(R"({"zyStartTime":1700000001000,"ts":1700000000000})");
  for (const Json* json : {&text, &number}) {
    LessonInfo lesson;
    lesson.zyStartTime = ReadJsonInt64(json->get(), "zyStartTime");
    lesson.ts = ReadJsonInt64(json->get(), "ts");
    // Both spellings must give 100 + (1700000001000 - 1700000000000) = 1100.
    SetLessonTicks(lesson, 100);
    EXPECT_EQ(lesson.startTick, 1100);
  }
}

TEST(Records, StartEmpty) {
  LessonInfo lesson;
  EXPECT_TRUE(lesson.IsCourseWareEnabled());
  EXPECT_EQ(lesson.lessonId, 0);
  EXPECT_FALSE(lesson.rewardMessage);
  EXPECT_TRUE(lesson.courseWare.empty());
  StudentInfo student;
  EXPECT_EQ(student.studentClassStatus, 0);
  // A kind of 0 marks a room that was not filled in; the reply parser tests rely on it.
  RoomInfo room;
  EXPECT_EQ(room.kind, 0);
}

}  // namespace

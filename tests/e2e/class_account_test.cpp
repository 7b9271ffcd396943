// The account and the stages the demo prints, read from a record and a log
// written here: who sent a command, which prompts were up, whether the class
// was entered.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "tool/ClassAccount.h"

namespace {

// The prompt texts with their English glosses are read from the real resource table, so a changed
// text there can break the expectations below.
const std::string kStrings = std::string(KORVEL_SOURCE_DIR) + "/resources/uires/VALUES/string_live.xml";
const std::string kWholeClass = std::string(KORVEL_SOURCE_DIR) + "/testing/service/lessons/whole-class/lesson.json";

// Overwrites the file and ends each entry with a newline. The stream closes on return, so the
// lines are on disk before the account reads them.
void Write(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const std::string& line : lines) out << line << "\n";
}

// Compares whole lines: an expected text that is merely part of a line does not count.
bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line == text) return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Entry needs both joins. This text ends in a newline and Write adds another, so the logs also
// contain an empty line, which the reader has to tolerate.
const char kEnteredLog[] =
    "2026-01-01 00:00:00.000 [1] INFO RTM join:  Success\n"
    "2026-01-01 00:00:00.001 [1] INFO RTC join:  Success\n";

}  // namespace

// A class end the script forges as another student is that student's, not a
// second class end by the teacher.
TEST(ClassAccountTest, AStepSentAsAStudentIsAttributedToThatStudent) {
  testsupport::ScratchDir dir;
  // Action 1 starts the class and action 0 ends it. The forged step differs by an "as" object next
  // to "send", and its uid must appear in the account in place of the teacher.
  const std::string start = R"({"send":{"cmdType":"ControlCourse","cmdParam":{"action":1}}})";
  const std::string forged = R"({"send":{"cmdType":"ControlCourse","cmdParam":{"action":0}},"as":{"uid":1002}})";
  Write(dir.Sub("record.jsonl"),
        {R"({"ms":1,"event":"teacherStep","line":1,"step":)" + start + "}",
         R"({"ms":2,"event":"teacherStep","line":2,"step":)" + forged + "}",
         R"({"ms":3,"event":"teacherEnd","ok":true})"});
  Write(dir.Sub("live.log"), {kEnteredLog});
  const e2e_tool::Account account =
      e2e_tool::ClassAccount(dir.Sub("record.jsonl"), dir.Sub("live.log"), kWholeClass, kStrings);
  EXPECT_TRUE(Has(account.lines, "teacher -> student: ControlCourse (class start)")) << Joined(account.lines);
  EXPECT_TRUE(Has(account.lines,
                  "sent by the script as student uid 1002 (not the teacher) -> student: ControlCourse (class end)"))
      << Joined(account.lines);
  EXPECT_TRUE(account.entered);
  EXPECT_EQ(account.failure, "");
  // StageOf words a single record line by itself, without the log or the lesson, and must name the
  // same sender as the full account.
  EXPECT_EQ(e2e_tool::StageOf(R"({"ms":2,"event":"teacherStep","line":2,"step":)" + forged + "}"),
            "the script sent as student uid 1002 (not the teacher): ControlCourse (class end)");
}

// An error prompt means the class was never entered, even when joins
// followed; the class-over prompt and a retry are no failure.
TEST(ClassAccountTest, AnErrorPromptIsAFailedEntryAndTheClassOverPromptIsNot) {
  testsupport::ScratchDir dir;
  Write(dir.Sub("record.jsonl"), {R"({"ms":1,"event":"teacherEnd","ok":true})"});
  // The prompt stands before two successful joins, so this fails if the joins alone decide entry.
  Write(dir.Sub("failed.log"), {"2026-01-01 00:00:00.000 [1] INFO CRtcLiveHostWnd prompt query_classinfo_failed (error): "
                                "获取课堂信息失败，请检查网络后重新进入教室。",
                                kEnteredLog});
  e2e_tool::Account account =
      e2e_tool::ClassAccount(dir.Sub("record.jsonl"), dir.Sub("failed.log"), kWholeClass, kStrings);
  EXPECT_FALSE(account.entered);
  EXPECT_NE(account.failure.find("query_classinfo_failed (error)"), std::string::npos) << account.failure;
  // The bracketed English comes from the string table, looked up by the Chinese text of the
  // prompt.
  EXPECT_NE(account.failure.find("[the class information could not be fetched"), std::string::npos)
      << account.failure;

  // The last prompt has an empty id, hence the two spaces, and is marked as an error. The kind
  // alone therefore does not make a failure.
  Write(dir.Sub("over.log"), {kEnteredLog,
                              "2026-01-01 00:00:01.000 [1] INFO CRtcLiveHostWnd prompt enter_classroom_restrying "
                              "(retry): 网络连接中断，正在重新连接教室…",
                              "2026-01-01 00:00:02.000 [1] INFO CRtcLiveHostWnd prompt  (error): 本节课已结束，感谢你的参与。"});
  account = e2e_tool::ClassAccount(dir.Sub("record.jsonl"), dir.Sub("over.log"), kWholeClass, kStrings);
  EXPECT_TRUE(account.entered) << account.failure;
  EXPECT_EQ(account.failure, "");

  // With the RTC join absent, the RTM join is not enough for entry.
  Write(dir.Sub("silent.log"), {"2026-01-01 00:00:00.000 [1] INFO RTM join:  Success"});
  account = e2e_tool::ClassAccount(dir.Sub("record.jsonl"), dir.Sub("silent.log"), kWholeClass, kStrings);
  EXPECT_FALSE(account.entered) << "entered without the RTC join";
}

// A script that stopped is a failure of an entered class.
TEST(ClassAccountTest, AStoppedScriptIsTheRunsFailure) {
  testsupport::ScratchDir dir;
  // The script's own message ends up in the failure text after a fixed prefix. Entry and failure
  // are separate results: this class was entered and still failed.
  Write(dir.Sub("record.jsonl"), {R"({"ms":1,"event":"teacherEnd","ok":false,"message":"close did not come"})"});
  Write(dir.Sub("live.log"), {kEnteredLog});
  const e2e_tool::Account account =
      e2e_tool::ClassAccount(dir.Sub("record.jsonl"), dir.Sub("live.log"), kWholeClass, kStrings);
  EXPECT_TRUE(account.entered);
  EXPECT_EQ(account.failure, "the teacher's script stopped: close did not come");
}

// Malformed log lines are no prompts; a text the table does not hold has no gloss.
TEST(ClassAccountTest, PromptLinesAreReadDefensively) {
  // The colon separates the prompt's head from its text, so a line without one yields no prompt.
  EXPECT_FALSE(e2e_tool::PromptOf("INFO CRtcLiveHostWnd prompt without a colon", kStrings));
  EXPECT_FALSE(e2e_tool::PromptOf("INFO something else: text", kStrings));
  const auto unknown = e2e_tool::PromptOf("INFO CRtcLiveHostWnd prompt x (error): no such text", kStrings);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->id, "x");
  EXPECT_EQ(unknown->kind, "error");
  EXPECT_EQ(e2e_tool::Describe(*unknown), "prompt x (error): no such text [no English gloss]");
  // A line without a kind in brackets still parses and leaves the kind empty. The table path does
  // not exist, which costs the gloss but not the prompt.
  const auto old = e2e_tool::PromptOf("INFO CRtcLiveHostWnd prompt enter_classroom_failed: t", "/no/such/table");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->id, "enter_classroom_failed");
  EXPECT_EQ(old->kind, "");
}

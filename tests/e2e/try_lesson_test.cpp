// scripts/try-lesson as a new user runs it, against the built programs: a
// failed entry is told as the failure it is, with its prompt, its picture
// and a non-zero exit; a class that runs says so with exit 0. The run keeps
// to a desktop of its own: the user's ~/.config/korvel is never written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ScratchDir.h"

namespace {

struct RunCase {
  const char* name;
  const char* lesson;
  int exitCode;
  std::vector<const char*> says;
  const char* picture;
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

const RunCase kRuns[] = {
    {"ClassInformationFails", "classinfo-failed", 1,
     {"the media hub (the lesson has no teacher script)",
      "web API getClassroomInfo.json replied code 1: the lesson is not open (placeholder)",
      "KorvelLive shows prompt query_classinfo_failed (error): ",
      "[the class information could not be fetched; check the network and enter the classroom again]",
      "an error prompt is up: following stops", "the class was NOT entered",
      "teacher's script: none (the lesson has no teacher script)",
      "try-lesson: FAILED: KorvelLive never entered the class"},
     "prompt-1-query_classinfo_failed.png"},
    {"NoTeacherInTheLesson", "no-teacher", 1,
     {"KorvelLive shows prompt query_classinfo_failed (error): ", "the class was NOT entered",
      "try-lesson: FAILED: KorvelLive never entered the class"},
     "prompt-1-query_classinfo_failed.png"},
    {"TheDefaultClass", "default", 0,
     {"the media hub and the scripted teacher", "KorvelLive is websocket user 5001, RTC uid 1101, student 28937",
      "KorvelLive is in the class (signalling and RTC joined)", "teacher's script: every step played",
      "the class was entered", "full-window dragging of the run's desktop: before 1, during 0, after 1",
      "try-lesson: done"},
     "in-class.png"},
};

class TryLessonTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(TryLessonTest, TellsWhatHappenedWithTheRightExitCode) {
  const RunCase& c = GetParam();
  testsupport::ScratchDir dir;
  const std::string home = dir.Sub("home");
  std::filesystem::create_directories(home);
  // A limit for a hang only: the runs end within seconds.
  const std::string command = "cd '" + std::string(KORVEL_SOURCE_DIR) + "' && env -u XDG_CONFIG_HOME HOME='" + home +
                              "' KORVEL_BUILD_DIR='" + KORVEL_TEST_BINARY_DIR + "' timeout -s INT 120 bash scripts/try-lesson " +
                              "testing/service/lessons/" + c.lesson + "/lesson.json --no-build --out '" +
                              dir.Sub("out") + "' 2>&1";
  FILE* run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string said;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, run)) > 0;) said.append(buffer, n);
  const int status = pclose(run);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << said;
  for (const char* text : c.says) EXPECT_NE(said.find(text), std::string::npos) << "missing: " << text << "\n" << said;
  EXPECT_TRUE(std::filesystem::exists(dir.Sub("out/pictures/") + c.picture)) << said;
  EXPECT_FALSE(std::filesystem::exists(home + "/.config/korvel")) << "the run wrote the user's own desktop settings";
}

INSTANTIATE_TEST_SUITE_P(Lessons, TryLessonTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

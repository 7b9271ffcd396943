// scripts/try-lesson as a user runs it, against the built programs: the class
// goes through and the logs it copies out stay as private as the program's own
// log files; a failed entry is told as the failure it is, with its prompt, its
// picture and a non-zero exit; a class that runs says so with exit 0; Ctrl-C
// lets the program leave the class. The runs keep to a desktop of their own:
// the user's ~/.config/korvel is never written.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/WaitLimit.h"
#include "support/LiveProcess.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(TryLesson, TheLogsItCopiesOutKeepTheirPrivateMode) {
  testsupport::ScratchDir dir;
  const std::string out = dir.Sub("run");
  const std::string printed = dir.Sub("printed.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> args = {"bash", std::string(KORVEL_SOURCE_DIR) + "/scripts/try-lesson", "--no-build",
                                   "--out", out};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The script's programs share this test's desktop, as on a user's desktop.
  std::vector<std::string> envText = e2e::ChildEnvironment();
  // The programs of this build, whichever preset made it.
  std::erase_if(envText, [](const std::string& e) { return e.rfind("KORVEL_BUILD_DIR=", 0) == 0; });
  envText.push_back(std::string("KORVEL_BUILD_DIR=") + KORVEL_TEST_BINARY_DIR);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  e2e::ChildGuard guard{pid};
  // A whole class: twice the hang limit of one step.
  int code = e2e::WaitAtMost(pid, 2 * korvel_test::HangLimitMs());
  if (code < 0) {
    // Hung: the script's own clean-up takes the class down on a stop signal.
    kill(pid, SIGTERM);
    code = e2e::WaitAtMost(pid, korvel_test::HangLimitMs());
  }
  if (code >= 0) guard.pid = -1;
  ASSERT_EQ(code, 0) << "try-lesson failed; it printed (see " << printed << ")";
  for (const char* name : {"run.log", "korvel-live.log"}) {
    EXPECT_EQ(ModeOf(fs::path(out) / name), 0600u) << name;
  }
  bool ownLog = false;
  for (const fs::directory_entry& e : fs::directory_iterator(e2e::LogFolder())) {
    if (e.is_regular_file()) ownLog = ownLog || ModeOf(e.path()) == 0600u;
  }
  EXPECT_TRUE(ownLog) << "the program's own logs are not 0600 to begin with";
}


struct RunCase {
  const char* name;
  const char* lesson;
  int exitCode;
  std::vector<const char*> says;
  const char* picture;
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// The shell line that runs try-lesson on a lesson of the tree as a new user:
// a home of its own, the programs of this build.
std::string TryLesson(const std::string& lesson, const std::string& home, const std::string& out,
                      const std::string& more = "") {
  return "cd '" + std::string(KORVEL_SOURCE_DIR) + "' && exec env -u XDG_CONFIG_HOME HOME='" + home +
         "' KORVEL_BUILD_DIR='" + KORVEL_TEST_BINARY_DIR + "' bash scripts/try-lesson testing/service/lessons/" +
         lesson + "/lesson.json --no-build --out '" + out + "' " + more;
}

const RunCase kRuns[] = {
    {"ClassInformationFails", "classinfo-failed", 1,
     {"the media hub (the lesson has no teacher script)",
      "web API getClassroomInfo.json replied code 1: the lesson is not open (placeholder)",
      "KorvelLive shows prompt query_classinfo_failed (error): ",
      "[the class information could not be fetched; check the network and enter the classroom again]",
      "an error prompt is up: following stops", "clicked the prompt's confirm button", "the class was NOT entered",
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
      "the class was entered", "clicked the close button and the leave question's OK",
      "full-window dragging of the run's desktop: before 1, during 0, after 1",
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
  const std::string command = "timeout -s INT " + std::to_string(2 * korvel_test::HangLimitMs() / 1000) + " sh -c \"" +
                              TryLesson(c.lesson, home, dir.Sub("out")) + "\" 2>&1";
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

// Ctrl-C while an error prompt holds the window: KorvelLive gets SIGTERM and
// leaves the class as a window close does, and nothing is killed.
TEST(TryLessonInterruptTest, CtrlCWithAPromptUpLetsTheProgramLeaveTheClass) {
  testsupport::ScratchDir dir;
  const std::string home = dir.Sub("home");
  std::filesystem::create_directories(home);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const std::string command = TryLesson("classinfo-failed", home, dir.Sub("out"), "--keep-open");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setpgid(0, 0);  // a terminal's Ctrl-C reaches the whole group
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string said;
  char buffer[4096];
  // A limit for a hang only.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
  while (said.find("the window stays open") == std::string::npos && std::chrono::steady_clock::now() < limit) {
    pollfd ready{out[0], POLLIN, 0};
    if (poll(&ready, 1, 1000) <= 0) continue;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, size_t(n));
  }
  ASSERT_NE(said.find("the window stays open"), std::string::npos) << said;
  kill(-pid, SIGINT);
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 130) << said;
  EXPECT_NE(said.find("stopping KorvelLive with SIGTERM"), std::string::npos) << said;
  EXPECT_EQ(said.find("killing it"), std::string::npos) << said;
  // The program's own log (the one that saved this run's pictures) shows the
  // stop signal closing the window and the class being left.
  std::string programLog;
  for (const fs::directory_entry& e : fs::directory_iterator(e2e::LogFolder())) {
    std::ifstream in(e.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find(dir.Sub("out/pictures/")) != std::string::npos) programLog = text;
  }
  ASSERT_FALSE(programLog.empty()) << "no log of this run's KorvelLive";
  const size_t signalled = programLog.find("signal 15: closing the live window");
  ASSERT_NE(signalled, std::string::npos) << programLog;
  EXPECT_NE(programLog.find("CClassRoomLogic::CloseClassRoom", signalled), std::string::npos) << programLog;
}

INSTANTIATE_TEST_SUITE_P(Lessons, TryLessonTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

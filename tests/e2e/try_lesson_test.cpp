// scripts/try-lesson (the demo's road) as a user runs it on what is built:
// the class goes through, and the logs it copies out stay as private as the
// program's own log files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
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
  // The script plays what the default preset built.
  if (fs::weakly_canonical(KORVEL_TEST_BINARY_DIR) != fs::weakly_canonical(fs::path(KORVEL_SOURCE_DIR) / "build/default"))
    GTEST_SKIP() << "the script runs the default preset's build, not this one";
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

}  // namespace

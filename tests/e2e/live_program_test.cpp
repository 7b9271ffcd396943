// Starts the built KorvelLive as its own process, the way the main client
// does: one launch command line and the scrambled cookie on its standard input.
#include <windows.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/WinHelper.h"
#include "win32/detail/desktop.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kLiveWindowTitle[] = L"Korvel直播教室";

// Ends a child the test gave up on, so no live process outlives the test.
struct ChildGuard {
  pid_t pid;
  ~ChildGuard() {
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
};

struct Run {
  pid_t pid = -1;
  int exitCode = -1;
  std::vector<std::string> log;
};

fs::path LogFolder() { return fs::path(KORVEL_LIVE_PATH).parent_path() / "Logs"; }

// The log files this process wrote: their first line names the process.
std::vector<std::string> ReadLog(pid_t pid) {
  std::vector<std::string> lines;
  std::error_code ec;
  const std::string tag = ", process " + std::to_string(pid);
  for (const auto& entry : fs::directory_iterator(LogFolder(), ec)) {
    std::ifstream in(entry.path());
    std::string first;
    if (!std::getline(in, first) || !first.ends_with(tag)) continue;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

// The child shares this test's desktop and user folder, so the test finds
// its window and reads the setting it writes.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string item = *e;
    if (item.rfind("KORVEL_PRIVATE_DESKTOP=", 0) == 0 || item.rfind("KORVEL_RUNTIME_DIR=", 0) == 0 ||
        item.rfind("KORVEL_USER_DIR=", 0) == 0)
      continue;
    env.push_back(item);
  }
  env.push_back("KORVEL_RUNTIME_DIR=" + win32::detail::RuntimeDir());
  env.push_back("KORVEL_USER_DIR=" + win32::detail::UserDataDir());
  return env;
}

enum class Standard { Piped, Closed };

// With Standard::Closed the program starts with descriptors 0, 1 and 2 closed.
pid_t Start(const std::string& cmdLine, const std::string& input, Standard standard = Standard::Piped) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (standard == Standard::Closed) {
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addclose(&actions, fd);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  }
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::string path = KORVEL_LIVE_PATH;
  std::string arg = cmdLine;
  char* argv[] = {path.data(), arg.data(), nullptr};
  std::vector<std::string> envText = ChildEnvironment();
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return -1;
  }
  // Small enough for the pipe's buffer, so this never waits on the child.
  if (!input.empty()) {
    ssize_t written = write(fds[1], input.data(), input.size());
    (void)written;
  }
  close(fds[1]);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The live window of that process, waiting for it to be shown (a bounded
// wait for start-up, not a measure of speed).
HWND FindLiveWindow(pid_t pid) {
  for (int i = 0; i < 600; ++i) {
    HWND wnd = nullptr;
    while ((wnd = FindWindowExW(nullptr, wnd, L"SOUIHOST", kLiveWindowTitle)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(wnd, &owner);
      if (static_cast<pid_t>(owner) == pid && IsWindowVisible(wnd)) return wnd;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

int IndexOf(const std::vector<std::string>& lines, const std::string& fragment) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(fragment) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

TEST(LiveProgramTest, ClassRunEndsWithCodeOneAndRestoresTheDesktopSetting) {
  BOOL saved = FALSE;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &saved, 0));
  for (BOOL before : {TRUE, FALSE}) {
    SCOPED_TRACE(before);
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, before, nullptr, SPIF_UPDATEINIFILE));
    const std::string cookie = "SESSION=e2e-secret-cookie; uid=77";
    const std::string line =
        "fileVersion=2.0.0.5,identity=3,ismockenabled=1,lessonID=5550123,logFilePrefix=e2e_,loginCookies=stdin,"
        "lsStartTime=1700000000,osBit=64,osName=Win10,regMacAddr=1-2-3-4-5-6,startType=mainstartup,";
    pid_t pid = Start(line, ScrambleHexString(cookie));
    ASSERT_GT(pid, 0);
    ChildGuard guard{pid};
    HWND wnd = FindLiveWindow(pid);
    ASSERT_NE(wnd, nullptr);
    // While it runs the setting is off.
    BOOL during = TRUE;
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &during, 0);
    EXPECT_FALSE(during);
    ASSERT_TRUE(PostMessageW(wnd, WM_CLOSE, 0, 0));
    EXPECT_EQ(Wait(pid), 1);
    guard.pid = -1;

    BOOL after = !before;
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &after, 0);
    EXPECT_EQ(after, before);

    const std::vector<std::string> log = ReadLog(pid);
    const int parse = IndexOf(log, "SControlCenter::_ParseCmdLine");
    const int enter = IndexOf(log, "Dudedir::enter");
    const int scale = IndexOf(log, "korvel-UI-scale-factor value:");
    const int exit = IndexOf(log, "Dudedir::exit");
    EXPECT_GE(IndexOf(log, "SetProcessDpiAwarenessWrapper"), 0);
    EXPECT_GE(parse, 0);
    EXPECT_GT(enter, parse);
    EXPECT_GT(scale, enter);
    EXPECT_GT(exit, scale);
    for (const std::string& text : log) {
      for (const std::string& secret : {cookie, ScrambleHexString(cookie), std::string("e2e-secret"),
                                        std::string("5550123"), line}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
      }
    }
  }
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, saved, nullptr, SPIF_UPDATEINIFILE);
}

// The exit code, or -1 when the child has not ended within the limit.
int WaitAtMost(pid_t pid, int limitMs) {
  for (int waited = 0; waited < limitMs; waited += 20) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

const std::string kClassLine =
    "fileVersion=2.0.0.5,identity=3,ismockenabled=1,lessonID=5550124,logFilePrefix=e2e_,loginCookies=stdin,"
    "lsStartTime=1700000000,osBit=64,osName=Win10,regMacAddr=1-2-3-4-5-6,startType=mainstartup,";

class StopSignalTest : public ::testing::TestWithParam<int> {};

// A stop signal ends the class as a close of the window does: the normal
// shut-down runs, the desktop setting comes back and the exit code is 1.
TEST_P(StopSignalTest, EndsTheClassAsAWindowCloseDoes) {
  BOOL saved = FALSE;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &saved, 0));
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, SPIF_UPDATEINIFILE));
  pid_t pid = Start(kClassLine, ScrambleHexString("SESSION=signal") + "\n");
  ASSERT_GT(pid, 0);
  ChildGuard guard{pid};
  ASSERT_NE(FindLiveWindow(pid), nullptr);
  ASSERT_EQ(kill(pid, GetParam()), 0);
  EXPECT_EQ(WaitAtMost(pid, 30000), 1);
  guard.pid = -1;
  BOOL after = FALSE;
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &after, 0);
  EXPECT_TRUE(after) << "the setting was not restored";
  EXPECT_GE(IndexOf(ReadLog(pid), "Dudedir::exit"), 0);
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, saved, nullptr, SPIF_UPDATEINIFILE);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Int" : "Hup");
                         });

TEST(LiveProgramTest, StartsThatAreNoClassEndWithCodeZero) {
  const struct {
    const char* line;
    bool engineRan;  // a sub-process reaches the browser start-up, a stray start does not
  } cases[] = {
      {"", false},
      {"startType=x,lessonID=1,", false},
      {"lessonID=12type34,", false},
      {"--type=renderer --lang=zh-CN", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    pid_t pid = Start(c.line, "");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid), 0);
    const std::vector<std::string> log = ReadLog(pid);
    EXPECT_LT(IndexOf(log, "SControlCenter::_ParseCmdLine"), 0);
    EXPECT_LT(IndexOf(log, "Dudedir::enter"), 0);
    EXPECT_EQ(IndexOf(log, "SetProcessDpiAwarenessWrapper") >= 0, c.engineRan);
  }
}

// Started with no standard descriptors, the program opens its files (the log
// first) on numbers above them: 0, 1 and 2 are /dev/null, so reading the
// cookie from standard input never reads one of its own files.
TEST(LiveProgramTest, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  const std::string line =
      "fileVersion=2.0.0.5,identity=3,ismockenabled=1,lessonID=5550124,logFilePrefix=e2e_,loginCookies=stdin,"
      "lsStartTime=1700000000,osBit=64,osName=Win10,regMacAddr=1-2-3-4-5-6,startType=mainstartup,";
  pid_t pid = Start(line, "", Standard::Closed);
  ASSERT_GT(pid, 0);
  ChildGuard guard{pid};
  HWND wnd = FindLiveWindow(pid);
  ASSERT_NE(wnd, nullptr) << "the live window never showed";
  for (int fd : {0, 1, 2}) {
    std::error_code ec;
    const fs::path target = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
    EXPECT_EQ(target, "/dev/null") << "descriptor " << fd << ": " << ec.message();
  }
  ASSERT_TRUE(PostMessageW(wnd, WM_CLOSE, 0, 0));
  EXPECT_EQ(Wait(pid), 1);
  guard.pid = -1;
  EXPECT_GE(IndexOf(ReadLog(pid), "Dudedir::exit"), 0);
}

}  // namespace

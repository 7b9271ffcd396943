/*
 * Checks how the client recognises itself and its relatives among running processes: by
 * command-line text, by the named instance mutex, and by program name, folder and desktop. Second
 * processes are real children, and KORVEL_RUNTIME_DIR in their environment decides which desktop
 * they belong to. The mutex tests give the mutex back at their end, because it is held by the
 * whole test process and would leak into the next test. Tests that place programs in this
 * executable's folder first take a file lock there.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "windows.h"

#include "client/ClientEntry.h"
#include "client/ProcessControl.h"
#include "platform/win32/child_process.h"
#include "shared/WaitLimit.h"
#include "win32/detail/desktop.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace KorvelClient;

struct StopRow {
  const char* name;
  const wchar_t* commandLine;
  bool stop;
};

class StopArgumentTest : public ::testing::TestWithParam<StopRow> {};

TEST_P(StopArgumentTest, OnlyAWholeExactArgumentCounts) {
  EXPECT_EQ(HasCmdLineStop(GetParam().commandLine), GetParam().stop);
}

// The rows mark the borders of the rule: --stopx is longer than the switch, "a --stop" in quotes
// is one argument with other text in it, and in the last row --stop stands in the program's place
// and so is not an argument. Quotes around the bare switch do not count as part of it.
const StopRow kStopRows[] = {
    {"ProgramAlone", L"Korvel.exe", false},
    {"StopAlone", L"Korvel.exe --stop", true},
    {"StopAmongOthers", L"Korvel.exe a --stop b", true},
    {"QuotedStop", L"Korvel.exe \"--stop\"", true},
    {"LongerArgument", L"Korvel.exe --stopx", false},
    {"OtherCase", L"Korvel.exe --STOP", false},
    {"InsideAnArgument", L"Korvel.exe \"a --stop\"", false},
    {"TheProgramItself", L"--stop", false},
};
INSTANTIATE_TEST_SUITE_P(CommandLines, StopArgumentTest, ::testing::ValuesIn(kStopRows),
                         [](const ::testing::TestParamInfo<StopRow>& info) { return info.param.name; });

// Unlike the stop switch, these two do not split the line into arguments, so "x restart y" and
// "--type=renderer" both match. Case still matters: "Restart" and "TYPE" do not.
TEST(ClientCommandLine, RestartAndTypeAreSubstringsOfTheRawText) {
  EXPECT_TRUE(HasCmdLineRestart(L"restart"));
  EXPECT_TRUE(HasCmdLineRestart(L"x restart y"));
  EXPECT_FALSE(HasCmdLineRestart(L"Restart"));
  EXPECT_TRUE(HasCmdLineType(L"--type=renderer"));
  EXPECT_FALSE(HasCmdLineType(L""));
  EXPECT_FALSE(HasCmdLineType(L"TYPE"));
}

// The helper of the window-system tests, sharing this test's desktop.
std::vector<std::string> SameDesktop() { return {"KORVEL_RUNTIME_DIR=" + win32::detail::RuntimeDir()}; }

std::string MutexName() {
  std::string name;
  // Narrows one character at a time, which keeps the name intact only while it is plain ASCII. The
  // child must open the very same name, or it would create a mutex of its own and report 0.
  for (const wchar_t* c = kInstanceMutexName; *c; ++c) name += static_cast<char>(*c);
  return name;
}

TEST(ClientSingleInstance, ASecondProcessFindsTheMutexHeldUntilTheHolderEnds) {
  // This is more than a question: when it answers false, this process holds the mutex from then
  // on, as the next line shows.
  ASSERT_FALSE(IsSecondInstance());
  ASSERT_TRUE(HoldsInstanceMutex());
  {
    wintest::Child other({"mutex", MutexName()}, SameDesktop());
    EXPECT_EQ(other.ReadLine(), "mutex 183");  // ERROR_ALREADY_EXISTS
  }
  ReleaseInstanceMutex();
  EXPECT_FALSE(HoldsInstanceMutex());

  wintest::Child holder({"mutex", MutexName()}, SameDesktop());
  // Reading the child's line first makes sure that the mutex exists before this process asks;
  // without the wait the two would race for it.
  ASSERT_EQ(holder.ReadLine(), "mutex 0");
  EXPECT_TRUE(IsSecondInstance());
  // Finding another holder must not leave this process with a hold of its own, or the mutex would
  // outlive the real holder.
  EXPECT_FALSE(HoldsInstanceMutex());
  holder.Kill();  // a crash releases it as well
  EXPECT_FALSE(IsSecondInstance());
  EXPECT_TRUE(HoldsInstanceMutex());
  ReleaseInstanceMutex();
}

// The restarted instance takes the mutex once the old one let it go, so a
// later start finds it rather than ending it as a stray.
TEST(ClientSingleInstance, ARestartWaitsForTheOldInstanceAndThenHoldsTheMutex) {
  wintest::Child old({"mutex", MutexName()}, SameDesktop());
  ASSERT_EQ(old.ReadLine(), "mutex 0");
  std::atomic<bool> oldEnded{false};
  auto restarted = std::async(std::launch::async, [&] {
    const bool second = IsSecondInstanceAfterRestart(static_cast<unsigned>(korvel_test::HangLimitMs()), 10);
    // The flag is read right after the call returns, so the pair tells whether the return came
    // before or after the old holder was told to end.
    return std::make_pair(second, oldEnded.load());
  });
  // A timeout is the wanted result: after 200 ms the restarted instance must still be waiting,
  // because the old one is alive.
  EXPECT_EQ(restarted.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // Set before the kill. The other way round, the waiter could return between the two steps, read
  // false and fail a correct run.
  oldEnded = true;
  old.Kill();
  const auto [second, afterTheOld] = restarted.get();
  EXPECT_FALSE(second);
  EXPECT_TRUE(afterTheOld);
  EXPECT_TRUE(HoldsInstanceMutex());
  wintest::Child later({"mutex", MutexName()}, SameDesktop());
  EXPECT_EQ(later.ReadLine(), "mutex 183");
  ReleaseInstanceMutex();
}

fs::path OwnFolder() {
  const std::wstring folder = ExecutableFolder();
  // Converts unit by unit, so the folder is expected to have a plain ASCII path.
  return fs::path(std::string(folder.begin(), folder.end()));
}

// The tests that put programs named as ours into this program's own folder
// take turns: run in parallel, one's clean-up would remove the other's.
class OwnFolderTurn {
 public:
  // flock blocks until the other holder is done. The lock belongs to the open file description, so
  // O_CLOEXEC matters: a spawned sleeper that inherited the descriptor would keep the lock after
  // this object had closed it. If the file cannot be opened, fd_ is -1 and the test goes on
  // without a turn.
  explicit OwnFolderTurn(const fs::path& own)
      : fd_(open((own / "korvel-own-folder.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~OwnFolderTurn() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice and end the turn early.
  OwnFolderTurn(const OwnFolderTurn&) = delete;
  OwnFolderTurn& operator=(const OwnFolderTurn&) = delete;

 private:
  int fd_;
};

// A sleeping program under a given path, started on a given desktop.
class Sleeper {
 public:
  // Copies /bin/sleep under the wanted name, so the process list shows that name and folder.
  // Errors of the file steps go into ec and are not reported; a program that could not be started
  // shows as pid -1, which the tests assert against.
  Sleeper(const fs::path& program, const std::string& runtimeDir) {
    std::error_code ec;
    fs::create_directories(program.parent_path(), ec);
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing, ec);
    fs::permissions(program, fs::perms::owner_all, ec);
    std::vector<std::string> envText = {"KORVEL_RUNTIME_DIR=" + runtimeDir};
    for (char** e = environ; *e; ++e) {
      // Drops the inherited value so that the child sees a single KORVEL_RUNTIME_DIR, the one put
      // in front.
      if (std::string(*e).rfind("KORVEL_RUNTIME_DIR=", 0) != 0) envText.push_back(*e);
    }
    std::vector<char*> envp;
    // The pointers are taken only once envText is complete, since a growing vector would move its
    // strings and leave them dangling.
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program.string(), seconds = "600";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    program_ = program;
  }
  ~Sleeper() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      // Reaps the killed child before its program file is removed.
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove(program_, ec);
  }
  // Whether it was ended (waits for it up to the hang limit).
  bool Ended() {
    for (int waited = 0; waited < korvel_test::HangLimitMs(); waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The process is reaped and its number may be given to another, so the destructor must not
        // signal it.
        pid_ = -1;
        return true;
      }
      // A survivor costs about two seconds instead of the whole limit: the check first holds at
      // waited = 2010.
      if (waited > 2000) return false;  // not asked to end: it still sleeps
      usleep(10000);
    }
    return false;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  fs::path program_;
};

TEST(ClientProcesses, OnlyOurOwnClientAndLiveProcessesAreEnded) {
  const fs::path own = OwnFolder();
  OwnFolderTurn turn(own);
  const fs::path elsewhere = fs::temp_directory_path() / ("korvel-other-install-" + std::to_string(getpid()));
  const std::string ourDesktop = win32::detail::RuntimeDir();
  const std::string otherDesktop = ourDesktop + "-other";
  fs::create_directories(otherDesktop);
  fs::permissions(otherDesktop, fs::perms::owner_all);

  // Two sleepers match and two miss by one property each: otherInstall has the right name in
  // another folder, and unrelated sits in the right folder with a name that only begins with
  // KorvelLive.
  Sleeper live(own / "KorvelLive", ourDesktop);
  Sleeper client(own / "KORVEL", ourDesktop);  // names compare without case
  Sleeper otherInstall(elsewhere / "KorvelLive", ourDesktop);
  Sleeper unrelated(own / "KorvelLiveHelper", ourDesktop);
  ASSERT_GT(live.pid(), 0);
  ASSERT_GT(client.pid(), 0);
  ASSERT_GT(otherInstall.pid(), 0);
  ASSERT_GT(unrelated.pid(), 0);

  EXPECT_TRUE(FindLiveProcess(false));
  EXPECT_TRUE(KillClientProcesses());
  EXPECT_TRUE(live.Ended());
  EXPECT_TRUE(client.Ended());
  EXPECT_FALSE(otherInstall.Ended());
  EXPECT_FALSE(unrelated.Ended());
  // Asked after Ended has reaped the child, since a killed process stays in the process table
  // until its parent waits for it.
  EXPECT_FALSE(FindLiveProcess(false));
  fs::remove_all(elsewhere);
  fs::remove_all(otherDesktop);
}

TEST(ClientProcesses, ALiveProcessOfAnotherDesktopIsSeenByNeitherCall) {
  const fs::path own = OwnFolder();
  OwnFolderTurn turn(own);
  const std::string otherDesktop = win32::detail::RuntimeDir() + "-elsewhere";
  fs::create_directories(otherDesktop);
  fs::permissions(otherDesktop, fs::perms::owner_all);
  Sleeper theirs(own / "KorvelLive", otherDesktop);
  ASSERT_GT(theirs.pid(), 0);
  EXPECT_FALSE(FindLiveProcess(true));
  // Success here means that nothing of ours was left running; having had nothing to end is no
  // failure.
  EXPECT_TRUE(KillClientProcesses());
  EXPECT_FALSE(theirs.Ended());
  fs::remove_all(otherDesktop);
}

TEST(ClientProcesses, StartProcessHandsBackOrClosesTheHandles) {
  EXPECT_FALSE(StartProcess(nullptr, nullptr, true, true, nullptr));
  EXPECT_FALSE(StartProcess(L"", nullptr, true, true, nullptr));
  EXPECT_FALSE(StartProcess(L"/nonexistent/korvel-no-such-program", nullptr, true, true, nullptr));

  // With both flags false the caller receives two open handles and has to close both, as done
  // below.
  PROCESS_INFORMATION kept{};
  ASSERT_TRUE(StartProcess(L"/bin/true", &kept, false, false, nullptr));
  ASSERT_NE(kept.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(kept.hProcess, static_cast<DWORD>(korvel_test::HangLimitMs())), WAIT_OBJECT_0);
  // Starts at 1, so the 0 checked below must have been written by the call.
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeProcess(kept.hProcess, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(kept.hProcess);
  CloseHandle(kept.hThread);

  PROCESS_INFORMATION closed{};
  ASSERT_TRUE(StartProcess(L"/bin/true", &closed, true, true, nullptr));
  EXPECT_EQ(closed.hProcess, nullptr);
  // With both flags true the handles come back null instead of as stale values, while the process
  // id is still filled in.
  EXPECT_EQ(closed.hThread, nullptr);
  EXPECT_NE(closed.dwProcessId, 0u);
}

}  // namespace

// Starts the built KorvelLive as its own process, the way the main client
// does: one launch command line and the scrambled cookie on its standard input.
#include <windows.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/WinHelper.h"
#include "support/LiveProcess.h"
#include "shared/WaitLimit.h"

namespace {

using e2e::ChildGuard;
using e2e::FindLiveWindow;
using e2e::IndexOf;
using e2e::ReadLog;
using e2e::Standard;
using e2e::Start;
using e2e::Wait;
using e2e::WaitAtMost;
namespace fs = std::filesystem;

// The class runs twice, once from the setting switched on and once from off. A program that simply
// switched it on at its end would pass the first round and fail the second, so the two together
// prove that the earlier value comes back. The value found at the start is kept in saved and
// written back last.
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
    // The launch line says loginCookies=stdin, so the cookie travels only here, scrambled, and not
    // among the arguments.
    pid_t pid = Start(line, ScrambleHexString(cookie));
    ASSERT_GT(pid, 0);
    ChildGuard guard{pid};
    HWND wnd = FindLiveWindow(pid);
    ASSERT_NE(wnd, nullptr);
    // While it runs the setting is off.
    BOOL during = TRUE;
    // during starts as TRUE, the value the check rejects, so a query that fails without writing
    // cannot pass for a setting that is off.
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &during, 0);
    EXPECT_FALSE(during);
    ASSERT_TRUE(PostMessageW(wnd, WM_CLOSE, 0, 0));
    EXPECT_EQ(Wait(pid), 1);
    // Wait has collected the child and the system may give its number to another process, so the
    // guard must no longer hold it.
    guard.pid = -1;

    BOOL after = !before;
    // after starts as the opposite of before for the same reason: only a real answer can match.
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &after, 0);
    EXPECT_EQ(after, before);

    const std::vector<std::string> log = ReadLog(pid);
    // IndexOf is negative for a text that is not there. Because parse must be at least 0 and each
    // later index greater than the one before, the chain proves both presence and order: with
    // parse at 3, a missing enter gives a negative number and fails.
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
      // The short piece "e2e-secret" catches a cookie printed in part, which a search for the
      // whole cookie would miss. The lesson number and the full launch line must stay out of the
      // log too.
      for (const std::string& secret : {cookie, ScrambleHexString(cookie), std::string("e2e-secret"),
                                        std::string("lessonID=5550123"), line}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
      }
    }
  }
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, saved, nullptr, SPIF_UPDATEINIFILE);
}

const std::string kClassLine =
    "fileVersion=2.0.0.5,identity=3,ismockenabled=1,lessonID=5550124,logFilePrefix=e2e_,loginCookies=stdin,"
    "lsStartTime=1700000000,osBit=64,osName=Win10,regMacAddr=1-2-3-4-5-6,startType=mainstartup,";

// The parameter is the signal number handed to kill.
class StopSignalTest : public ::testing::TestWithParam<int> {};

// A stop signal ends the class as a close of the window does: the normal
// shut-down runs, the desktop setting comes back and the exit code is 1.
TEST_P(StopSignalTest, EndsTheClassAsAWindowCloseDoes) {
  BOOL saved = FALSE;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &saved, 0));
  // The setting has to be on before the start: the program switches it off while it runs, so from
  // off a forgotten restore would look the same as a done one.
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, SPIF_UPDATEINIFILE));
  pid_t pid = Start(kClassLine, ScrambleHexString("SESSION=signal") + "\n");
  ASSERT_GT(pid, 0);
  ChildGuard guard{pid};
  ASSERT_NE(FindLiveWindow(pid), nullptr);
  ASSERT_EQ(kill(pid, GetParam()), 0);
  // A program that ignores the signal makes this wait run out and the test fail, not hang.
  EXPECT_EQ(WaitAtMost(pid, korvel_test::HangLimitMs()), 1);
  guard.pid = -1;
  BOOL after = FALSE;
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &after, 0);
  EXPECT_TRUE(after) << "the setting was not restored";
  EXPECT_GE(IndexOf(ReadLog(pid), "Dudedir::exit"), 0);
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, saved, nullptr, SPIF_UPDATEINIFILE);
}

// The suffix makes the signal readable in the test's name: SIGTERM runs as
// Signals/StopSignalTest.EndsTheClassAsAWindowCloseDoes/Term.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Int" : "Hup");
                         });

// None of these lines may be taken for a class, so the parse and enter texts must be absent from
// each log. The third has a lessonID that is not a number.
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
    // Checked in both directions: for "--type=renderer" the text must be there, and for the empty
    // line its presence would fail the case.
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
    // The links exist only while the process lives, so they are read after the window shows and
    // before it is closed. If a link cannot be read, target is empty, the comparison fails and ec
    // tells why.
    const fs::path target = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
    EXPECT_EQ(target, "/dev/null") << "descriptor " << fd << ": " << ec.message();
  }
  ASSERT_TRUE(PostMessageW(wnd, WM_CLOSE, 0, 0));
  // The same code as a class started with a cookie: an empty standard input does not change how a
  // close ends.
  EXPECT_EQ(Wait(pid), 1);
  guard.pid = -1;
  EXPECT_GE(IndexOf(ReadLog(pid), "Dudedir::exit"), 0);
}

}  // namespace

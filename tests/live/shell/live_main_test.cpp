/*
 * Runs LiveMain from launch line to return value and checks the order of its steps through the log
 * and through hooks. The hooks stand in for the browser engine and the process-ending calls,
 * record the state at each moment in fixture fields, and close the live window as soon as it is
 * shown. The tests cover each way a start can end: no class, a browser sub-process, a failed
 * browser start, an unusable resource library and a full class run. Log positions are compared to
 * prove sequence, so the log texts are part of what is tested.
 */
#include <windows.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "common/Convert.h"
#include "common/DownLoader.h"
#include "common/UpLoader.h"
#include "common/support/ScratchDir.h"
#include "shell/LiveMain.h"
#include "shell/SControlCenter.h"

namespace {

// Runs the entry point on the test thread with the process-ending steps and
// the browser engine replaced by recorders.
class LiveMainTest : public ::testing::Test {
 protected:
  // Installs the hooks. The lambdas read fixture fields when they are called, so a test may set
  // browserOk_ or shutDownThrows_ later without installing them again.
  void SetUp() override {
    // The desktop setting lives in a folder of this test's own, not the user's.
    // One per process, removed when it ends.
    static const testsupport::ScratchDir userDir;
    setenv("KORVEL_USER_DIR", userDir.Path().c_str(), 1);
    hooks_.resourceLibrary = Utf8StringToWide(KORVEL_RES_LIBRARY);
    // Recording the code instead of ending the process lets LiveMain return to the test.
    hooks_.strayExit = [this](int code) { strayExit_.push_back(code); };
    hooks_.endProcess = [this](int code) { endProcess_.push_back(code); };
    hooks_.browserInitialize = [this](const std::wstring& cache) {
      cache_ = cache;
      // Tells a class start, where the control centre already exists here, from a sub-process,
      // where it must not.
      centreAtBrowserStart_ = SControlCenter::GetInstance() != nullptr;
      ++browserStarts_;
      return browserOk_;
    };
    hooks_.browserShutDown = [this] {
      // Counted before the throw below, so a failing shutdown still counts as a stop.
      ++browserStops_;
      // The notify centre is gone by now; no transfer worker may still run.
      QXNET::CUpLoader* requests = QXNET::CUpLoader::Instance();
      QXNET::CDownLoader* downloads = QXNET::CDownLoader::Instance();
      // An engine that has no instance counts as stopped; one that exists must already be
      // stopping.
      transfersStoppedAtBrowserStop_ = (!requests || requests->Stopping()) && (!downloads || downloads->Stopping());
      if (!shutDownThrows_.empty()) throw std::runtime_error(shutDownThrows_);
    };
    hooks_.liveWindowShown = [this](HWND wnd) {
      shownWindow_ = wnd;
      centreWhileRunning_ = SControlCenter::GetInstance() != nullptr;
      // Starts as TRUE, the opposite of what the class run expects, so a query that fails cannot
      // pass for a setting switched off.
      BOOL drag = TRUE;
      SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &drag, 0);
      dragWhileRunning_ = drag;
      // Posted rather than sent, so the window closes from the message loop after this hook has
      // returned.
      PostMessageW(wnd, WM_CLOSE, 0, 0);
    };
    live_testing::SetHooks(hooks_);
  }
  // The lambdas hold a pointer to this fixture, so they must be removed before it is destroyed.
  void TearDown() override {
    live_testing::SetHooks({});
    SControlCenter::DestroyInstance();
  }

  // Gives the position of the text in the log, or a negative number when it is absent; tests
  // compare positions to check order.
  static int Find(const glog_testing::LogCapture& log, const std::string& text) { return log.Find(text); }

  live_testing::Hooks hooks_;
  std::vector<int> strayExit_;
  std::vector<int> endProcess_;
  std::wstring cache_;
  bool browserOk_ = true;
  bool centreAtBrowserStart_ = false;
  bool centreWhileRunning_ = false;
  BOOL dragWhileRunning_ = TRUE;
  int browserStarts_ = 0;
  int browserStops_ = 0;
  bool transfersStoppedAtBrowserStop_ = false;
  std::string shutDownThrows_;
  HWND shownWindow_ = nullptr;
};

// The switch must open an argument, with quotes ignored. A launch line that merely contains the
// letters, such as startType= or a lesson id with type inside, must still count as a normal start.
TEST(BrowserSubProcessTest, OnlyAnArgumentBeginningWithTypeCounts) {
  const struct {
    const wchar_t* line;
    bool sub;
  } cases[] = {
      {L"--type=renderer", true},
      {L"--lang=zh-CN --type=gpu-process --flag", true},
      {L"\"--type=utility\"", true},
      {L"startType=mainstartup,", false},
      {L"lessonID=12type34,startType=mainstartup,", false},
      {L"x--type=renderer", false},
      {L"--types=renderer", false},
      {L"type=renderer", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBrowserSubProcess(c.line), c.sub) << WideStringToUtf8(c.line);
}

TEST_F(LiveMainTest, StartThatIsNoClassEndsAtOnceWithCodeZero) {
  for (const wchar_t* line : {L"", L"startType=x,lessonID=1,", L"lessonID=12type34,identity=1,"}) {
    SCOPED_TRACE(WideStringToUtf8(line));
    // The codes pile up across passes, so they are cleared to check one exit per line.
    strayExit_.clear();
    glog_testing::LogCapture log;
    EXPECT_EQ(LiveMain(nullptr, line), 0);
    EXPECT_EQ(strayExit_, std::vector<int>{0});
    EXPECT_EQ(browserStarts_, 0);
    EXPECT_EQ(SControlCenter::GetInstance(), nullptr);
    EXPECT_TRUE(log.Lines().empty());
  }
}

// A sub-process still starts the browser, once and with the cache folder, but gets no control
// centre. The failed start makes LiveMain return straight afterwards, and the absent enter text
// shows that the class part was not reached.
TEST_F(LiveMainTest, BrowserSubProcessGetsNoControlCentreAndEndsWithCodeZero) {
  browserOk_ = false;
  glog_testing::LogCapture log;
  EXPECT_EQ(LiveMain(nullptr, L"--type=renderer --lang=zh-CN"), 0);
  EXPECT_EQ(browserStarts_, 1);
  EXPECT_FALSE(centreAtBrowserStart_);
  EXPECT_EQ(cache_, L"cache_live");
  EXPECT_GE(Find(log, "SetProcessDpiAwarenessWrapper"), 0);
  EXPECT_GE(Find(log, "KorvelLive -> CefLoad::Initialize() failed."), 0);
  EXPECT_LT(Find(log, "Dudedir::enter"), 0);
  EXPECT_TRUE(strayExit_.empty());
  EXPECT_TRUE(endProcess_.empty());
}

TEST_F(LiveMainTest, FailedBrowserStartStopsTheControlCentreBeforeReturning) {
  browserOk_ = false;
  glog_testing::LogCapture log;
  EXPECT_EQ(LiveMain(nullptr, L"identity=1,lessonID=42,startType=mainstartup,"), 0);
  EXPECT_TRUE(centreAtBrowserStart_);
  // Checked before TearDown, which would destroy the instance anyway; LiveMain has to clean up on
  // this early return itself.
  EXPECT_EQ(SControlCenter::GetInstance(), nullptr);
  EXPECT_GE(Find(log, "KorvelLive -> CefLoad::Initialize() failed."), 0);
  EXPECT_LT(Find(log, "Dudedir::enter"), 0);
}

TEST_F(LiveMainTest, AMissingOrUnreadableResourceLibraryEndsTheStartWithAnError) {
  // Covers a file that exists but cannot be loaded, beside the path that does not exist. The
  // process id keeps parallel runs from sharing the file.
  const std::filesystem::path garbage =
      std::filesystem::temp_directory_path() / ("korvel-live-main-" + std::to_string(getpid()) + "-libKorvelRes.so");
  std::ofstream(garbage) << "not a library";
  BOOL before = TRUE;
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &before, 0);
  int runs = 0;
  for (const std::string& library : {std::string("/nonexistent/libKorvelRes.so"), garbage.string()}) {
    SCOPED_TRACE(library);
    hooks_.resourceLibrary = Utf8StringToWide(library);
    // The library path is a field of hooks_ itself, so the changed set is installed again.
    live_testing::SetHooks(hooks_);
    glog_testing::LogCapture log;
    EXPECT_EQ(LiveMain(nullptr, L"identity=1,lessonID=42,startType=mainstartup,"), 2);
    ++runs;
    EXPECT_GE(Find(log, "KorvelLive -> the resource library KorvelRes.dll is missing or unreadable"), 0);
    EXPECT_EQ(shownWindow_, nullptr) << "no window without its layouts";
    EXPECT_EQ(SControlCenter::GetInstance(), nullptr);
    // The counter is not reset between passes: it must be 1 and then 2, one browser shutdown for
    // each failed start.
    EXPECT_EQ(browserStops_, runs);
    EXPECT_TRUE(endProcess_.empty());
    // Preset to the opposite value, so the comparison fails if the query writes nothing.
    BOOL after = !before;
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &after, 0);
    EXPECT_EQ(after, before);
  }
  std::filesystem::remove(garbage);
}

// Runs a whole class twice, once for each initial value of the full-window drag setting, because
// LiveMain turns it off while running and must restore whichever value it found. The browser
// shutdown throws each time, yet the remaining steps must follow and the process must end with
// code 1.
TEST_F(LiveMainTest, ClassRunStartsInOrderAndShutsDownPastAThrowingBrowser) {
  shutDownThrows_ = "engine stuck";
  for (BOOL before : {TRUE, FALSE}) {
    SCOPED_TRACE(before);
    endProcess_.clear();
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, before, nullptr, SPIF_UPDATEINIFILE));
    const std::wstring line = L"identity=3,lessonID=77001,loginCookies=" + Utf8StringToWide("C0FFEE") +
                              L",startType=mainstartup,";
    glog_testing::LogCapture log;
    EXPECT_EQ(LiveMain(nullptr, line), 1);
    EXPECT_EQ(endProcess_, std::vector<int>{1});
    EXPECT_NE(shownWindow_, nullptr);
    // The handle was stored while the window was shown; by now the window must be destroyed.
    EXPECT_FALSE(IsWindow(shownWindow_));
    EXPECT_TRUE(centreWhileRunning_);
    EXPECT_FALSE(dragWhileRunning_);
    BOOL after = !before;
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &after, 0);
    EXPECT_EQ(after, before);
    EXPECT_EQ(SControlCenter::GetInstance(), nullptr);
    EXPECT_TRUE(transfersStoppedAtBrowserStop_) << "the transfer engines outlived the notify centre";

    const int dpi = Find(log, "SetProcessDpiAwarenessWrapper");
    const int parse = Find(log, "SControlCenter::_ParseCmdLine");
    const int enter = Find(log, "Dudedir::enter");
    const int scale = Find(log, "******** korvel-UI-scale-factor value:");
    const int thrown = Find(log, "Korvel::CefLoad::ShutDown() has exception = engine stuck");
    const int exit = Find(log, "Dudedir::exit");
    // Anchors the chain: an absent text gives a negative position, so a missing step fails as
    // surely as one out of order.
    EXPECT_GE(dpi, 0);
    EXPECT_GT(parse, dpi);
    EXPECT_GT(enter, parse);
    EXPECT_GT(scale, enter);
    EXPECT_GT(thrown, scale);
    // An exit text after the exception text proves that shutdown went on past the throw.
    EXPECT_GT(exit, thrown);
    for (const std::string& text : log.Lines()) {
      // The command line never; the web API's paths name the lesson.
      EXPECT_EQ(text.find("lessonID=77001"), std::string::npos) << text;
      EXPECT_EQ(text.find("C0FFEE"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(browserStops_, 2);
}

}  // namespace

// The launch of the live program: the command line, the cookie through the
// child's standard input, the main window's rules around a running live
// program, and the real built KorvelLive reading the cookie it was handed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GLogTesting.h"
#include "client/LiveLaunch.h"
#include "common/WinHelper.h"
#include "service/LocalService.h"
#include "shared/WaitLimit.h"
#include "soui/SApp.h"
#include "soui/SHostWnd.h"
#include "soui/SMessageBox.h"
#include "soui/SResProvider.h"
#include "win32/toolhelp.h"

using KorvelClient::BuildLiveCommandLine;
using KorvelClient::CLiveRoomLauncher;
using KorvelClient::LiveLaunchValues;
using KorvelClient::StartLiveProgram;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A set of values that passes the checks, from which each test changes just the field it is about.
LiveLaunchValues Values() {
  LiveLaunchValues v;
  v.fileVersion = L"1.2.3.4";
  v.identity = 0;
  v.lessonId = L"10088";
  v.osBit = L"64";
  v.osName = L"Windows 10";
  v.regMacAddr = L"00-11-22-33-44-55";
  return v;
}

TEST(LiveCommandLine, ItemsInKeyOrderEachEndedAndTheCookieOnlyByName) {
  std::wstring line;
  ASSERT_TRUE(BuildLiveCommandLine(L"/opt/korvel/", Values(), line));
  // The items are sorted by key, an empty value keeps its key, and the last item ends with a comma
  // like the others. For the cookie the line says only stdin, the place to read it from, because a
  // command line can be read by other processes.
  EXPECT_EQ(line,
            L"\"/opt/korvel/KorvelLive.exe\" fileVersion=1.2.3.4,identity=0,ismockenabled=0,lessonID=10088,"
            L"logFilePrefix=,loginCookies=stdin,lsStartTime=,osBit=64,osName=Windows 10,regMacAddr=00-11-22-33-44-55,"
            L"startType=mainstartup,");
  LiveLaunchValues test = Values();
  test.testMode = true;
  test.identity = 1;
  ASSERT_TRUE(BuildLiveCommandLine(L"/opt/korvel/", test, line));
  EXPECT_THAT(line, HasSubstr(L",identity=1,ismockenabled=1,"));
}

TEST(LiveCommandLine, AValueThatWouldSplitIntoItemsStopsTheLaunch) {
  glog_testing::LogCapture log;
  LiveLaunchValues v = Values();
  // Put in unchecked, this would read as osName=Windows followed by a second identity item, so the
  // value could change who the student is taken for.
  v.osName = L"Windows,identity=1";
  std::wstring line = L"untouched";
  EXPECT_FALSE(BuildLiveCommandLine(L"/opt/korvel/", v, line));
  // A refused launch leaves the caller's string alone, so no half-built line can be started by
  // mistake.
  EXPECT_EQ(line, L"untouched");
  // The program path is wrapped in quotes, and a quote inside the folder would end it early.
  EXPECT_FALSE(BuildLiveCommandLine(L"/opt/\"x/", Values(), line));
  EXPECT_TRUE(log.Contains("osName"));
}

// A recording child: a shell that keeps its input in a file.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(LiveStart, TheScrambledCookieIsOneLineOnStandardInputAndThenItEnds) {
  const std::string out = testing::TempDir() + "korvel_launch_in_" + std::to_string(getpid()) + ".txt";
  std::remove(out.c_str());
  const std::string cookie = "SESSION=abc; lang=zh";
  // cat copies its input until the end of it, and only then does the shell append "done". The file
  // thus holds the exact bytes that were sent, plus a proof that the input ended.
  const std::wstring line = L"\"/bin/sh\" -c \"cat > " + Wide(out) + L"; echo done >> " + Wide(out) + L"\"";
  // Starts at a value that is not 0, so the check after the start shows that success writes the
  // code too.
  DWORD error = 99;
  ASSERT_TRUE(StartLiveProgram(line, cookie, error));
  EXPECT_EQ(error, 0u);
  std::string got;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
  // The child runs on its own, so the whole file is read again every 20 ms until the last word is
  // there or the limit has passed.
  while (got.find("done") == std::string::npos && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(out, std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // "done" comes only after cat saw its input end: the pipe was closed.
  EXPECT_EQ(got, ScrambleHexString(cookie) + "\ndone\n");
  // Takes the line without its line break and turns it back, to show that the receiver can recover
  // the cookie from it.
  EXPECT_EQ(UnscrambleHexString(got.substr(0, got.find('\n'))), cookie);
  std::remove(out.c_str());
}

TEST(LiveStart, AnOversizedCookieAndAMissingProgramAreFailuresWithACode) {
  DWORD error = 0;
  // One byte over the limit with a program that does exist, so the size alone causes the failure.
  EXPECT_FALSE(StartLiveProgram(L"\"/bin/true\"", std::string(KorvelClient::kMaxLaunchCookieBytes + 1, 'c'), error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Here the cookie is fine and the program is missing, which must give a different code from the
  // one above.
  EXPECT_FALSE(StartLiveProgram(L"\"/nonexistent/KorvelLive.exe\" a=1,", "c=1", error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// ------------------------------------------------------------ the main window's rules

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<SOUI::SApplication>(nullptr, nullptr, L"SOUIHOST");
    SOUI::ClearMessageBoxCalls();
    // Answers each message box at once with OK, since a real one would wait for a user and stop
    // the test.
    SOUI::SetMessageBoxScript([](const SOUI::MessageBoxCall&) { return IDOK; });
    // With terminate it reports whether it saw one and ends it, unless the
    // process survives that pass.
    hooks_.findLiveProcess = [this](bool terminate) {
      finds_.push_back(terminate);
      const bool saw = running_;
      // With survivesPasses_ at 0 the first terminating pass ends the process but still returns
      // true, for it did see one. The launcher therefore needs one more pass to learn that it is
      // gone.
      if (terminate && survivesPasses_ > 0) --survivesPasses_;
      else if (terminate) running_ = false;
      return saw;
    };
    hooks_.values = [] { return Values(); };
    hooks_.cookieText = [] { return std::string("SESSION=s"); };
    hooks_.exeDir = [] { return std::wstring(L"/opt/korvel/"); };
    hooks_.start = [this](const std::wstring& line, const std::string& cookie, DWORD& error) {
      starts_.push_back({line, cookie});
      // The code is reported on success as well, as 0, and startError_ alone decides whether the
      // start succeeds.
      error = startError_;
      return startError_ == 0;
    };
    hooks_.reloadSettings = [this] { ++reloads_; };
  }
  void TearDown() override {
    SOUI::SetMessageBoxScript(nullptr);
    app_.reset();
  }

  std::unique_ptr<SOUI::SApplication> app_;
  CLiveRoomLauncher::Hooks hooks_;
  std::vector<bool> finds_;
  bool running_ = false;
  int survivesPasses_ = 0;
  DWORD startError_ = 0;
  int reloads_ = 0;
  std::vector<std::pair<std::wstring, std::string>> starts_;
};

TEST_F(LauncherTest, NoLiveProgramRunning_StartsItWithTheCookieBesideTheLine) {
  CLiveRoomLauncher launcher(hooks_);
  auto* text = new wchar_t[4]{L'a', L'b', L'c', 0};
  launcher.OnOpenLiveRoom(reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(reloads_, 1);
  ASSERT_EQ(starts_.size(), 1u);
  // The cookie travels as a separate argument of the start hook and must not show up in the line.
  EXPECT_THAT(starts_[0].first, Not(HasSubstr(L"SESSION")));
  EXPECT_THAT(starts_[0].first, HasSubstr(L"lessonID=10088,"));
  EXPECT_EQ(starts_[0].second, "SESSION=s");
  EXPECT_TRUE(SOUI::MessageBoxCalls().empty());
}

TEST_F(LauncherTest, AVisibleLiveWindowIsOnlyBroughtToTheFront) {
  SOUI::SHostWnd live;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<SOUI width=\"100\" height=\"80\"><root/></SOUI>"));
  live.SetLayoutXml(doc.child("SOUI"));
  ASSERT_TRUE(live.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 0, 100, 80));
  SetWindowTextW(live.m_hWnd, KorvelClient::kLiveWindowTitle);
  // A minimised window still counts as visible, so the launcher has to find it and also restore
  // it, which the IsIconic check below confirms.
  ShowWindow(live.m_hWnd, SW_MINIMIZE);
  running_ = true;
  CLiveRoomLauncher launcher(hooks_);
  EXPECT_EQ(CLiveRoomLauncher::FindVisibleLiveWnd(), live.m_hWnd);
  launcher.OnOpenLiveRoom(0);
  EXPECT_TRUE(starts_.empty());
  // One look without terminating: a live program with a visible window must not be ended.
  EXPECT_EQ(finds_, (std::vector<bool>{false}));
  EXPECT_EQ(GetForegroundWindow(), live.m_hWnd);
  EXPECT_FALSE(IsIconic(live.m_hWnd));
  // The close rule's question: the tip over the main window.
  EXPECT_TRUE(launcher.CheckLiveWnd(true, false));
  ASSERT_EQ(SOUI::MessageBoxCalls().size(), 1u);
  live.DestroyWindow();
  // Once its window is gone the program no longer counts as visible, and the search gives null
  // instead of the old handle.
  EXPECT_EQ(CLiveRoomLauncher::FindVisibleLiveWnd(), nullptr);
}

TEST_F(LauncherTest, AHiddenLiveProcessIsEndedAndANewOneStartedInTheSameCall) {
  running_ = true;
  CLiveRoomLauncher launcher(hooks_);
  launcher.OnOpenLiveRoom(0);
  // The first look finds the process, the first terminating pass sees it and ends it, and the
  // second one sees nothing, which clears the way for the start.
  EXPECT_EQ(finds_, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(starts_.size(), 1u);
}

TEST_F(LauncherTest, ALiveProcessThatSurvivesThreePassesStartsNothingButTellsTheStudent) {
  running_ = true;
  // More than the launcher will try, so it is the launcher's own limit of three passes that ends
  // the loop.
  survivesPasses_ = 10;
  CLiveRoomLauncher launcher(hooks_);
  launcher.OnOpenLiveRoom(0);
  EXPECT_EQ(finds_, (std::vector<bool>{false, true, true, true}));
  EXPECT_TRUE(starts_.empty());
  EXPECT_EQ(SOUI::MessageBoxCalls().size(), 1u);
}

TEST_F(LauncherTest, AFailedStartShowsTheCodeInTheFailureText) {
  // The text comes from a resource, and only %d is replaced by the code. Used as a real format
  // string, the %s would read an argument that was never passed.
  SOUI::SResProviderMgr::Strings().Set(L"err_common_callLiveFailed", L"failed %d (%s stays text)");
  startError_ = 193;
  CLiveRoomLauncher launcher(hooks_);
  launcher.OnOpenLiveRoom(0);
  ASSERT_EQ(SOUI::MessageBoxCalls().size(), 1u);
  EXPECT_EQ(SOUI::MessageBoxCalls()[0].text, L"failed 193 (%s stays text)");
}

TEST_F(LauncherTest, NoLessonOrALessonIdThatIsNoNumberStartsNothing) {
  // No lesson at all, an id that would add an item to the line, and one with a space between its
  // digits.
  for (const std::wstring& id : {std::wstring(), std::wstring(L"1,identity=1"), std::wstring(L"12 3")}) {
    hooks_.values = [id] {
      LiveLaunchValues v = Values();
      v.lessonId = id;
      return v;
    };
    CLiveRoomLauncher launcher(hooks_);
    launcher.OnOpenLiveRoom(0);
  }
  EXPECT_TRUE(starts_.empty());
  // The empty lesson is silent; a refused one is a failure the student sees.
  EXPECT_EQ(SOUI::MessageBoxCalls().size(), 2u);
}

// ------------------------------------------------------------ the real live program

pid_t LiveChildOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  pid_t found = -1;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // The parent's id keeps out live programs started by others. The name is compared without
    // .exe, the form in which the process list gives it here. With no match the result stays -1.
    if (entry.th32ParentProcessID == GetCurrentProcessId() && std::wstring(entry.szExeFile) == L"KorvelLive")
      found = static_cast<pid_t>(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

// A file that is missing gives an empty string, so the polling loop can call this before the
// service has written its record.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LiveStartForReal, TheBuiltLiveProgramCarriesTheHandedCookieToTheService) {
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // files.
  const std::string dir = testing::TempDir() + "korvel_launch_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  service::LocalServiceOptions options;
  options.recordFile = dir + "/record.jsonl";
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  // The child takes the service from its environment; this process keeps
  // its own settings, so the values are put back right after the start.
  const std::vector<std::pair<const char*, std::string>> childEnvironment = {
      {"KORVEL_WEB_HOST", svc.HttpsHost()},  {"KORVEL_OPS_HOST", svc.HttpsHost()},
      {"KORVEL_CA_BUNDLE", svc.caFile()},    {"KORVEL_WS_CA_BUNDLE", svc.caFile()},
      {"KORVEL_MEDIA_HUB", svc.hubSocket()},
  };
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const auto& [name, value] : childEnvironment) {
    // The old value is copied before setenv, which may make the pointer invalid. An empty optional
    // means that the variable was not set, which is not the same as set to an empty text, and the
    // restore below unsets it in that case.
    const char* before = std::getenv(name);
    saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }

  const std::string cookie = "SESSION=placeholder-not-a-credential";
  // The folder is put directly in front of the program's name, so it needs the slash at its end.
  const std::string liveDir = std::filesystem::path(KORVEL_LIVE_PATH).parent_path().string() + "/";
  std::wstring line;
  ASSERT_TRUE(BuildLiveCommandLine(std::wstring(liveDir.begin(), liveDir.end()), Values(), line));
  DWORD error = 0;
  const bool started = StartLiveProgram(line, cookie, error);
  // Restored before the assertion on the start, because a failed assertion leaves the test and
  // would keep the changed variables for the tests after it.
  for (const auto& [name, value] : saved) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ASSERT_TRUE(started) << error;

  pid_t child = -1;
  bool seen = false;
  std::string cmdline;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
  while (!seen && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (child < 0) {
      child = LiveChildOfThisProcess();
      // Read once, as soon as the child is found, because the entry in /proc goes away with the
      // process.
      if (child > 0) cmdline = ReadAll("/proc/" + std::to_string(child) + "/cmdline");
    }
    // Both fragments are looked for in the whole record: the program must have asked for the live
    // mode, and a request must have carried a cookie.
    const std::string record = ReadAll(options.recordFile);
    seen = record.find("\"path\":\"/wx-live/getLiveMode.json\"") != std::string::npos &&
           record.find("\"cookie\":true") != std::string::npos;
  }
  if (child > 0) {
    // The child is told to end whether or not the request was seen, so that a failing run leaves
    // no live program behind. The wait that follows is bounded by the hang limit.
    kill(child, SIGTERM);
    for (int waited = 0; waited < korvel_test::HangLimitMs() && std::filesystem::exists("/proc/" + std::to_string(child));
         waited += 50)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(seen) << "the live program never asked the service with the cookie";
  ASSERT_GT(child, 0);
  EXPECT_THAT(cmdline, HasSubstr("loginCookies=stdin,"));
  // The cookie must be absent in three forms: as it was handed over, as scrambled for the pipe,
  // and as the bare value without its name.
  for (const std::string& secret : {cookie, ScrambleHexString(cookie), std::string("placeholder-not-a-credential")})
    EXPECT_THAT(cmdline, Not(HasSubstr(secret)));
  std::filesystem::remove_all(dir);
}

}  // namespace

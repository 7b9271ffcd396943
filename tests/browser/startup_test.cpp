/*
 * Checks how the browser engine is started: which command line switches ClientAppEx adds, which
 * settings and cache folders CefLoad::Initialize prepares, and what user agent it hands over. The
 * tests either call the command line hook directly or go through Initialize and read what
 * cef_testing recorded of the start. Flags, monitors, process arguments and the user agent are
 * process-wide, so the fixture puts them in a known state before and after. The cache tests work
 * on real folders under GetCacheRoot, and one of them deletes that root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <cstdio>

#include "GLogTesting.h"
#include "common/WinHelper.h"
#include "browser/CefLoad.h"
#include "browser/ClientAppEx.h"
#include "cef/CefTesting.h"

namespace {

// Writes each switch as name or name=value and keeps the list's order, so comparing two results
// also compares where a switch was added.
std::vector<std::string> Switches(const CefCommandLine::SwitchList& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.first.ToString() + (s.second.empty() ? "" : "=" + s.second.ToString()));
  return out;
}

class StartupTest : public ::testing::Test {
 protected:
  // The defaults describe a browser process: the arguments hold only a program name and no --type.
  // The monitor is large enough that no scale factor is forced, which would otherwise add a switch
  // to the exact lists compared below.
  void SetUp() override {
    cef_testing::ResetStart();
    cef_testing::SetProcessArguments({"KorvelLive"});
    std::vector<win32::MonitorConfig> large;
    win32::ParseDisplayConfig("1920x1080@96", &large);
    win32::SetMonitors(large);
    SetHardwareAccelerate(true);
    SetWebglCompatible(true);
    SetMFVideoCaptureEnabled(true);
    Korvel::CefLoad::SetUserAgent(L"");
  }
  // The engine is shut down before the arguments, display and flags it was started with are put
  // back.
  void TearDown() override {
    Korvel::CefLoad::ShutDown();
    cef_testing::SetProcessArguments({});
    win32::ResetDisplay();
    SetHardwareAccelerate(true);
    SetWebglCompatible(true);
    SetMFVideoCaptureEnabled(true);
  }
};

// Expected in exactly this order, because the lists are compared whole; a switch added in
// ClientAppEx needs its entry at the same place here.
const std::vector<std::string> kAlways = {"enable-webgl",
                                          "enable-media-stream",
                                          "enable-speech-input",
                                          "enable-touch-drag-drop",
                                          "enable-usermedia-screen-capture",
                                          "enable-experimental-web-platform-features",
                                          "enable-quic",
                                          "ignore-gpu-blacklist",
                                          "disable-pinch",
                                          "touch-events=enabled",
                                          "autoplay-policy=no-user-gesture-required"};

}  // namespace

TEST_F(StartupTest, BrowserProcessSwitchesFollowTheFlags) {
  // The expected list is the existing disable-features switch, then before, kAlways and after. In
  // the second row there is none, so turning off mf adds a new switch at the end. In the third,
  // "X,Y" becomes "X,Y,MediaFoundationVideoCapture" and keeps its place at the front.
  struct Case {
    bool hardware, webgl, mf;
    std::string existing;  // "" when the command line has no disable-features
    std::vector<std::string> before, after;
  } cases[] = {
      {true, true, true, "", {}, {"use-gl=swiftshader"}},
      {false, false, false, "", {"disable-accelerated-video-decode"}, {"disable-features=MediaFoundationVideoCapture"}},
      {true, true, false, "X,Y", {}, {"use-gl=swiftshader"}},
      {true, false, true, "X", {}, {}},
  };
  for (const auto& c : cases) {
    SetHardwareAccelerate(c.hardware);
    SetWebglCompatible(c.webgl);
    SetMFVideoCaptureEnabled(c.mf);
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    if (!c.existing.empty()) line->AppendSwitchWithValue("disable-features", c.existing);
    CefRefPtr<ClientAppEx> app = new ClientAppEx();
    // An empty process type means the browser process.
    app->OnBeforeCommandLineProcessing("", line);
    std::vector<std::string> expect;
    if (!c.existing.empty())
      expect.push_back("disable-features=" + c.existing + (c.mf ? "" : ",MediaFoundationVideoCapture"));
    expect.insert(expect.end(), c.before.begin(), c.before.end());
    expect.insert(expect.end(), kAlways.begin(), kAlways.end());
    expect.insert(expect.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(Switches(line->GetOrderedSwitches()), expect) << c.hardware << c.webgl << c.mf << c.existing;
  }
}

TEST_F(StartupTest, RendererProcessesGetNoSwitches) {
  // With acceleration off the browser process would get disable-accelerated-video-decode, so an
  // empty line here shows that the process type was heeded.
  SetHardwareAccelerate(false);
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  CefRefPtr<ClientAppEx> app = new ClientAppEx();
  app->OnBeforeCommandLineProcessing("renderer", line);
  EXPECT_FALSE(line->HasSwitches());
  app->OnBeforeCommandLineProcessing("", nullptr);  // no command line: nothing to do
}

TEST_F(StartupTest, InitializeFillsTheSettingsAndCachePath) {
  struct Case {
    std::wstring sub;
    std::wstring cache;
  } cases[] = {
      {L"cache_live", Korvel::CefLoad::GetCacheRoot() + L"/cache_live"},
      {L"", Korvel::CefLoad::GetCacheRoot()},
  };
  // Each round ends with ShutDown so that the next Initialize is a fresh start. An empty subfolder
  // gives the root itself, with no slash added.
  for (const auto& c : cases) {
    ASSERT_TRUE(Korvel::CefLoad::Initialize(c.sub));
    const CefSettings& s = cef_testing::Start().settings;
    EXPECT_EQ(s.cache_path.ToWString(), c.cache);
    EXPECT_EQ(s.no_sandbox, 1);
    EXPECT_EQ(s.windowless_rendering_enabled, 0);
    EXPECT_EQ(s.log_severity, LOGSEVERITY_DISABLE);
    EXPECT_EQ(s.remote_debugging_port, 0);
    EXPECT_EQ(s.locale.ToString(), "zh-CN");
    EXPECT_TRUE(s.user_agent.empty());
    // The WebGL switch stands last, which shows that the command line hook ran as part of
    // Initialize.
    EXPECT_EQ(Switches(cef_testing::Start().switches).back(), "use-gl=swiftshader");
    Korvel::CefLoad::ShutDown();
  }
  // "/cache" has six characters, so the root needs at least six for size() - 6 not to wrap around.
  EXPECT_TRUE(Korvel::CefLoad::GetCacheRoot().size() > 5);
  EXPECT_EQ(Korvel::CefLoad::GetCacheRoot().substr(Korvel::CefLoad::GetCacheRoot().size() - 6), L"/cache");
}

// The cache holds the user's cookies: its folders are the user's alone,
// also when an earlier run left them open to others.
TEST_F(StartupTest, TheCacheFoldersAreMadePrivate) {
  namespace fs = std::filesystem;
  const fs::path root(Korvel::CefLoad::GetCacheRoot());
  fs::create_directories(root / "cache_live");
  // Opens the root to mode 0755 after the folders exist, so Initialize has to tighten folders it
  // did not create.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(Korvel::CefLoad::Initialize(L"cache_live"));
  Korvel::CefLoad::ShutDown();
  for (const fs::path& folder : {root, root / "cache_live"}) {
    // The mask keeps only the nine permission bits; what is left must be 0700.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
}

// Initialize copies the agent into the engine's settings, so a later SetUserAgent doesn't reach
// them. The first 25 characters run up to the first digit of the Windows version.
TEST_F(StartupTest, UserAgentIsTakenOnlyBeforeStart) {
  BuildUserAgent(1, L"Win10", L"2.3.0.5");
  ASSERT_TRUE(Korvel::CefLoad::Initialize());
  Korvel::CefLoad::SetUserAgent(L"late");
  EXPECT_EQ(cef_testing::Start().settings.user_agent.ToWString().substr(0, 25), L"Mozilla/5.0 (Windows NT 1");
  EXPECT_NE(cef_testing::Start().settings.user_agent.ToWString(), L"late");
}

// Initialize also returns false when the process was a sub-process that has done its work, so
// false alone does not mean a failed start. The two switches counted are type and lang from the
// arguments.
TEST_F(StartupTest, SubProcessRunsToItsEndWithoutStartingTheEngine) {
  cef_testing::SetProcessArguments({"KorvelLive", "--type=renderer", "--lang=zh-CN"});
  EXPECT_FALSE(Korvel::CefLoad::Initialize(L"cache_live"));
  EXPECT_EQ(cef_testing::Start().initializeCalls, 0);
  EXPECT_EQ(cef_testing::Start().subProcessType, "renderer");
  EXPECT_TRUE(cef_testing::Start().subProcessSwitches.size() == 2u);  // only its own: no browser switches
}

// Identity 1 is the teacher and 2 the assistant; any other number, such as 0, 3 or -1, falls back
// to student.
TEST(UserAgent, RoleWordOsNameAndVersion) {
  struct Case {
    int identity;
    std::wstring tail;
  } cases[] = {
      {1, L"korvel_teacher_Win10(2.3.0.5)"}, {2, L"korvel_assistant_Win10(2.3.0.5)"},
      {0, L"korvel_student_Win10(2.3.0.5)"}, {3, L"korvel_student_Win10(2.3.0.5)"},
      {-1, L"korvel_student_Win10(2.3.0.5)"},
  };
  for (const auto& c : cases) {
    BuildUserAgent(c.identity, L"Win10", L"2.3.0.5");
    std::wstring ua = Korvel::CefLoad::GetUserAgent();
    EXPECT_EQ(ua.substr(ua.size() - c.tail.size()), c.tail);
    EXPECT_EQ(ua.find(L"Mozilla/5.0 (Windows NT "), 0u);
    // The searched text ends in "korvel_", which ties the role word directly to the browser part
    // before it.
    EXPECT_NE(ua.find(L"; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/76.0.3809.132 Safari/537.36 korvel_"),
              std::wstring::npos);
  }
  // This test has no fixture to clean up after it, so it clears the process-wide agent itself.
  Korvel::CefLoad::SetUserAgent(L"");
}

TEST(ClearCache, RemovesTheTreeOrLogsWhyNot) {
  namespace fs = std::filesystem;
  fs::path root(Korvel::CefLoad::GetCacheRoot());
  fs::create_directories(root / "cache_live" / "deep");
  // The unnamed stream is closed at the end of the statement, so the file is complete before the
  // tree is deleted.
  std::ofstream(root / "cache_live" / "deep" / "f.bin") << "x";
  {
    // The block ends this capture before the second one starts, so each sees the lines of one
    // ClearCache call.
    glog_testing::LogCapture capture;
    Korvel::CefLoad::ClearCache();
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"ClearCache: OK"});
  }
  glog_testing::LogCapture capture;
  Korvel::CefLoad::ClearCache();  // nothing left to delete
  // Must stop the test on failure, since the next lines index both entries.
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_EQ(capture.Lines()[0], "No such file or directory");
  EXPECT_EQ(capture.Lines()[1], "ClearCache: NG");
}

// The limit is inclusive: 1366x768 is 1,049,088 pixels and still forced, 1367x768 is 1,049,856 and
// is not.
TEST_F(StartupTest, SmallScreensGetAForcedScaleFactor) {
  struct Case {
    std::string display;
    bool forced;
  } cases[] = {
      {"1366x768@96", true},
      {"1280x720@96", true},
      {"1920x1080@96", false},
      {"1367x768@96", false},
  };
  for (const auto& c : cases) {
    std::vector<win32::MonitorConfig> monitors;
    ASSERT_TRUE(win32::ParseDisplayConfig(c.display, &monitors));
    win32::SetMonitors(monitors);
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    CefRefPtr<ClientAppEx> app = new ClientAppEx();
    glog_testing::LogCapture capture;
    app->OnBeforeCommandLineProcessing("", line);
    std::string value = line->GetSwitchValue("force-device-scale-factor").ToString();
    EXPECT_EQ(line->HasSwitch("force-device-scale-factor"), c.forced) << c.display;
    if (c.forced) {
      // Has to be asked while this case's monitors are set. A factor below 1 is raised to 1, and
      // "%f" writes six decimals, so the switch value is then "1.000000".
      double picked = GetScaleForMinArea(1366LL * 768LL);
      char expect[32];
      std::snprintf(expect, sizeof expect, "%f", picked < 1.0 ? 1.0 : picked);
      EXPECT_EQ(value, expect) << c.display;
      EXPECT_TRUE(capture.Contains("******** --force-device-scale-factor value:" + value + " ********"));
      // Just before the WebGL switch, as the last but one.
      auto names = Switches(line->GetOrderedSwitches());
      EXPECT_EQ(names[names.size() - 2], "force-device-scale-factor=" + value);
    }
  }
  win32::ResetDisplay();
}

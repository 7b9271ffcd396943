// The built KorvelLive in a web-cast lesson of the local service: the live
// window shows the lesson's page, and the page's own script runs (with the
// Chromium engine, where it is installed).
#include <windows.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/WinHelper.h"
#include "service/LocalService.h"
#include "support/LiveProcess.h"
#include "support/ScratchDir.h"
#include "shared/WaitLimit.h"

namespace {

// The value after the equals sign is distinctive text, so the end of the test can search the
// program's log for it.
constexpr char kCookie[] = "SESSION=placeholder-not-a-credential";

bool ChromiumInstalled() { return access("/usr/bin/chromium", X_OK) == 0; }

// A file that does not exist yet gives an empty list rather than a failure, so the test can poll
// the record before anything is written to it.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// True when one line contains every fragment, in whatever order they stand; an empty list of
// fragments matches any line.
bool Holds(const std::string& line, const std::vector<std::string>& fragments) {
  for (const auto& f : fragments) {
    if (line.find(f) == std::string::npos) return false;
  }
  return true;
}

TEST(WebCastPageTest, TheLessonsPageLoadsInTheLiveWindowWithItsScriptRunning) {
  if (!ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  testsupport::ScratchDir dir;
  const std::string lessons = std::string(KORVEL_SOURCE_DIR) + "/testing/service/lessons/webcast";
  service::LocalServiceOptions options;
  options.lessonFile = lessons + "/lesson.json";
  options.filesDir = lessons + "/files";
  options.recordFile = dir.Sub("record.jsonl");
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  // Both host settings name the same local service, and both CA settings its own certificate file.
  const std::vector<std::string> environment = {
      "KORVEL_WEB_HOST=" + svc.HttpsHost(), "KORVEL_OPS_HOST=" + svc.HttpsHost(),
      "KORVEL_CA_BUNDLE=" + svc.caFile(),   "KORVEL_WS_CA_BUNDLE=" + svc.caFile(),
      "KORVEL_MEDIA_HUB=" + svc.hubSocket(), "KORVEL_BROWSER_ENGINE=chromium",
  };
  const std::string line =
      "fileVersion=2.0.0.5,identity=3,lessonID=10088,logFilePrefix=e2e_,loginCookies=stdin,lsStartTime=1700000000,"
      "osBit=64,osName=Win10,regMacAddr=1-2-3-4-5-6,startType=mainstartup,";
  // The cookie goes in through standard input, as loginCookies=stdin in the line above says, so it
  // is not part of the launch line.
  pid_t pid = e2e::Start(line, ScrambleHexString(kCookie) + "\n", e2e::Standard::Piped, environment);
  ASSERT_GT(pid, 0);
  e2e::ChildGuard guard{pid};
  HWND window = e2e::FindLiveWindow(pid);
  ASSERT_NE(window, nullptr) << "the live window never showed";

  // The page's script asks the service for a marker address.
  bool ran = false;
  // Only the sleeps are counted, not the time spent reading: a limit of 1000 would give 21 looks
  // at the record, from 0 to 1000 in steps of 50. The whole file is read again each time, so a
  // line caught half written is seen complete on a later pass.
  for (int waited = 0; waited <= korvel_test::HangLimitMs() && !ran; waited += 50) {
    for (const auto& l : ReadLines(dir.Sub("record.jsonl"))) {
      if (Holds(l, {"\"event\":\"request\"", "\"path\":\"/status/204\"", "webcast-page-script"})) ran = true;
    }
    if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Read once more after the loop, so that a failure prints the record as it stands at the end.
  std::vector<std::string> record = ReadLines(dir.Sub("record.jsonl"));
  EXPECT_TRUE(ran) << "the lesson's page script did not run; the record:\n" << testing::PrintToString(record);
  bool pageServed = false;
  for (const auto& l : record) pageServed = pageServed || Holds(l, {"\"path\":\"/files/webcast.html\"", "\"status\":200"});
  EXPECT_TRUE(pageServed) << testing::PrintToString(record);

  // If the close message cannot be posted, SIGTERM asks the process to stop, so the wait below
  // still has an exit to expect.
  if (!PostMessageW(window, WM_CLOSE, 0, 0)) kill(pid, SIGTERM);
  EXPECT_GE(e2e::WaitAtMost(pid, korvel_test::HangLimitMs()), 0);
  guard.pid = -1;
  // The log is read after the wait, so it also covers what the program writes while closing.
  const std::vector<std::string> log = e2e::ReadLog(pid);
  EXPECT_GE(e2e::IndexOf(log, "browser engine: Chromium"), 0) << "the live program did not say it drives Chromium";
  for (const std::string& text : log) EXPECT_EQ(text.find("placeholder-not-a-credential"), std::string::npos) << text;
}

}  // namespace

// The built Korvel as its own process against the local service: its home
// page comes from the service and runs on the Chromium engine, a click on the
// page's button reaches the main window's command handler through the
// bridge, and a second start brings the first to the front and ends.
#include <windows.h>
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service/LocalService.h"
#include "shared/WaitLimit.h"
#include "support/LivePicture.h"
#include "support/LiveProcess.h"
#include "support/ScratchDir.h"

namespace {

bool ChromiumInstalled() { return access("/usr/bin/chromium", X_OK) == 0; }

pid_t StartClient(const std::vector<std::string>& environment, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argvText = {KORVEL_CLIENT_PATH};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = e2e::ChildEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argvText[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// GET over https with the service's CA; the status, 0 on a transfer failure.
long Get(const std::string& url, const std::string& caFile) {
  CURL* curl = curl_easy_init();
  if (!curl) return 0;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

// Waits (up to the hang limit) until the process's log holds the fragment.
bool WaitForLog(pid_t pid, const std::string& fragment) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
  while (std::chrono::steady_clock::now() < limit) {
    if (e2e::IndexOf(e2e::ReadLog(pid), fragment) >= 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

HWND WaitForMainWindow() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
  while (std::chrono::steady_clock::now() < limit) {
    HWND hwnd = FindWindowW(L"SOUIHOST", L"Korvel客户端");
    if (hwnd && IsWindowVisible(hwnd)) return hwnd;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

TEST(ClientHomeTest, TheHomePagesButtonReachesTheMainWindowAndASecondStartActivatesTheFirst) {
  if (!ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  testsupport::ScratchDir dir;
  service::LocalServiceOptions options;
  options.recordFile = dir.Sub("record.jsonl");
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  const std::vector<std::string> environment = {
      "KORVEL_WEB_HOST=" + svc.HttpsHost(), "KORVEL_OPS_HOST=" + svc.HttpsHost(),
      "KORVEL_CA_BUNDLE=" + svc.caFile(),   "KORVEL_WS_CA_BUNDLE=" + svc.caFile(),
      "KORVEL_BROWSER_ENGINE=chromium",     "KORVEL_PICTURES_DIR=" + dir.Sub(""),
  };
  // The next home page clicks its "leave the class" button once loaded.
  ASSERT_EQ(Get(svc.HttpsUrl("/clientLogin/press?button=exitClassroom"), svc.caFile()), 200);

  const pid_t first = StartClient(environment);
  ASSERT_GT(first, 0);
  e2e::ChildGuard guard{first};
  HWND mainWnd = WaitForMainWindow();
  ASSERT_NE(mainWnd, nullptr) << "the main window never showed";
  EXPECT_TRUE(WaitForLog(first, "CMainDlg::OnBrowserCommand exitClassroom"))
      << "the page's button did not reach the main window; its log:\n"
      << testing::PrintToString(e2e::ReadLog(first));
  // The window's picture shows the home page itself, not the blank page the
  // view starts on: most of it is the page's background.
  EXPECT_TRUE(WaitForLog(first, "/main-home.png"));
  e2e::Picture home;
  std::string error;
  ASSERT_TRUE(home.Load(dir.Sub("main-home.png"), error)) << error;
  EXPECT_GT(home.Count(0xf4f6f9), static_cast<std::size_t>(home.width) * home.height / 2);

  // A second start restores the first (minimised here) and ends with 0.
  ShowWindow(mainWnd, SW_MINIMIZE);
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(mainWnd) != FALSE; }));
  const pid_t second = StartClient(environment);
  ASSERT_GT(second, 0);
  e2e::ChildGuard secondGuard{second};
  EXPECT_EQ(e2e::WaitAtMost(second, korvel_test::HangLimitMs()), 0);
  EXPECT_GE(e2e::IndexOf(e2e::ReadLog(second), "another instance runs"), 0);
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(mainWnd) == FALSE; })) << "the first window was not restored";
  EXPECT_EQ(FindWindowW(L"SOUIHOST", L"Korvel客户端"), mainWnd);

  // The user closes it: the loop ends and the program with it.
  ASSERT_TRUE(PostMessageW(mainWnd, WM_CLOSE, 0, 0));
  EXPECT_EQ(e2e::WaitAtMost(first, korvel_test::HangLimitMs()), 0);
  const std::vector<std::string> log = e2e::ReadLog(first);
  EXPECT_GE(e2e::IndexOf(log, "CMainDlg -> home page on https://localhost:"), 0);
}

// "--stop" ends the running client and returns at once.
TEST(ClientHomeTest, StopEndsTheRunningClient) {
  if (!ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  testsupport::ScratchDir dir;
  service::LocalService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  const std::vector<std::string> environment = {
      "KORVEL_WEB_HOST=" + svc.HttpsHost(), "KORVEL_OPS_HOST=" + svc.HttpsHost(),
      "KORVEL_CA_BUNDLE=" + svc.caFile(), "KORVEL_BROWSER_ENGINE=chromium"};
  const pid_t first = StartClient(environment);
  ASSERT_GT(first, 0);
  e2e::ChildGuard guard{first};
  ASSERT_NE(WaitForMainWindow(), nullptr);
  const pid_t stopper = StartClient(environment, {"--stop"});
  e2e::ChildGuard stopGuard{stopper};
  EXPECT_EQ(e2e::WaitAtMost(stopper, korvel_test::HangLimitMs()), 0);
  EXPECT_GE(e2e::WaitAtMost(first, korvel_test::HangLimitMs()), 0) << "the running client was not ended";
}

}  // namespace

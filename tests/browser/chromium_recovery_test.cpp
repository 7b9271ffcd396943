// When Chromium's processes die under a page: a renderer's end is reported
// and the page loads again; the child's end is reaped at once, closes its
// pages through their close path, makes every later call on them a logged
// no-op, and the next page starts a new child, until the child ended three
// times within a minute.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "GLogTesting.h"
#include "cef/CefTesting.h"
#include "platform/cef/src/ChromiumEngine.h"
#include "support/ChromiumPage.h"

namespace {

class ChromiumRecovery : public ChromiumPageTest {
 protected:
  // Loads a page that names itself and waits for its title.
  bool Show(const std::string& title) {
    Write(title + ".html", "<title>" + title + "</title>");
    Load(Trusted("/files/" + title + ".html"));
    std::wstring wide(title.begin(), title.end());
    return PumpUntil([&] { return Titled(wide); });
  }
  // Kills the child and waits until the engine has reaped it.
  void KillChild(glog_testing::LogCapture& log) {
    pid_t child = cef_engine::ChromiumChildPid();
    ASSERT_GT(child, 0);
    auto ends = [&] {
      int n = 0;
      for (const auto& l : log.Lines()) n += l == "browser engine: the Chromium child ended by signal 9";
      return n;
    };
    const int before = ends();
    ASSERT_EQ(kill(child, SIGKILL), 0);
    ASSERT_TRUE(PumpUntil([&] { return ends() == before + 1; })) << Dump(log.Lines());
    // Reaped, not left a zombie: the pid is no child of ours any more.
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child)));
  }
};

TEST_F(ChromiumRecovery, ARendererEndIsReportedAndThePageLoadsAgain) {
  glog_testing::LogCapture log;
  ASSERT_TRUE(Show("first"));
  std::vector<pid_t> renderers = DescendantsWith(cef_engine::ChromiumChildPid(), "--type=renderer");
  ASSERT_FALSE(renderers.empty());
  for (pid_t r : renderers) kill(r, SIGKILL);
  ASSERT_TRUE(PumpUntil([&] { return log.Contains("Browser::OnRenderProcessTerminated, status:"); }))
      << Dump(log.Lines());
  int reports = 0;
  for (const auto& l : log.Lines()) reports += l.rfind("Browser::OnRenderProcessTerminated, status:", 0) == 0;
  EXPECT_EQ(reports, 1) << "one end, told once" << Dump(log.Lines());
  EXPECT_EQ(page_.gone, 0) << "the page itself stays";
  ASSERT_TRUE(Show("second")) << Dump(log.Lines());
}

TEST_F(ChromiumRecovery, AChildsEndClosesItsPagesAndTheNextPageStartsANewChild) {
  glog_testing::LogCapture log;
  ASSERT_TRUE(Show("first"));
  pid_t before = cef_engine::ChromiumChildPid();
  KillChild(log);
  ASSERT_TRUE(PumpUntil([&] { return page_.gone == 1; })) << Dump(log.Lines());
  EXPECT_TRUE(log.Contains("Browser::OnBeforeClose: the page's engine side is gone")) << Dump(log.Lines());
  // Every call on the page that lost its engine side does nothing, logged once.
  log.Clear();
  Load(Trusted("/files/first.html"));
  browser_->ExecuteJavaScript(L"document.title = 'x'", L"", 0);
  browser_->OnHostResize(10, 10);
  browser_->SendFocusEvent(true);
  browser_->SendMouseClickEvent(WM_LBUTTONDOWN, 0, 0);
  browser_->SendKeyEvent(WM_KEYDOWN, 'A', 0);
  for (int i = 0; i < 3; ++i) CefDoMessageLoopWork();
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Browser::LoadUrl: the page has no engine side; nothing is done"});

  // The next page: a new child.
  page_ = FakePage();
  MakeBrowser();
  ASSERT_TRUE(Show("again")) << Dump(log.Lines());
  EXPECT_GT(cef_engine::ChromiumChildPid(), 0);
  EXPECT_NE(cef_engine::ChromiumChildPid(), before);
}

TEST_F(ChromiumRecovery, AChildThatEndsThreeTimesWithinAMinuteStaysDown) {
  glog_testing::LogCapture log;
  for (int death = 1; death <= 3; ++death) {
    SCOPED_TRACE(death);
    page_ = FakePage();
    if (death > 1) MakeBrowser();
    ASSERT_TRUE(Show("page" + std::to_string(death))) << Dump(log.Lines());
    KillChild(log);
  }
  page_ = FakePage();
  browser_ = new FrameNotingBrowser();
  browser_->SetHostWnd(&page_);
  EXPECT_FALSE(browser_->CreateBrowser());
  EXPECT_FALSE(browser_->CreateBrowser());
  int said = 0;
  for (const auto& l : log.Lines()) said += l.find("it stays down") != std::string::npos;
  EXPECT_EQ(said, 1) << Dump(log.Lines());
  EXPECT_EQ(cef_engine::ChromiumChildPid(), -1);
}

}  // namespace

// The tab pages over the Chromium engine: a strip and a page area with real
// service pages, opened, switched and closed as the main client does; and a
// page area whose child died, whose next shown page starts a new one.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>

#include "GLogTesting.h"
#include "browser/CefWnd.h"
#include "browser/PageEvents.h"
#include "browser/TabContainers.h"
#include "cef/CefTesting.h"
#include "platform/cef/src/ChromiumEngine.h"
#include "soui/SApp.h"
#include "support/ChromiumPage.h"
#include "support/TabHost.h"

using namespace SOUI;
using Korvel::CCefPageWrap;
using Korvel::CefWnd;
using Korvel::STabButtonContainerWnd;
using Korvel::STabPageContainerWnd;

namespace {

const char kHostLayout[] =
    "<SOUI width=\"600\" height=\"400\"><root>"
    "<btnContainerWnd name=\"buttons\" pos=\"0,0,-0,@32\"/>"
    "<pageContainerWnd name=\"pages\" pos=\"0,32,-0,-0\"/>"
    "</root></SOUI>";

class ChromiumTabs : public ChromiumPageTest {
 protected:
  void SetUp() override {
    ChromiumPageTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    MakeTabHost(kHostLayout, app_, handler_, host_, pages_, buttons_);
    if (HasFatalFailure()) return;
    // Each page tells in its title what it is and when it was hidden.
    for (const char* name : {"first", "second"}) {
      Write(std::string(name) + ".html",
            std::string("<title>") + name + "</title><script>function ListenClientCmd(m) {"
            "document.title = '" + name + " ' + JSON.parse(m).msg; }</script>");
    }
  }
  void TearDown() override {
    DestroyTabHost(app_, handler_, host_);
    ChromiumPageTest::TearDown();
  }

  // A page of the area made by the factory, with its titles noted.
  CCefPageWrap* MakePage(int index, const std::string& name, int isDefault) {
    Korvel::PopupPageInfo record;
    record.index = index;
    record.isDefault = isDefault;
    std::string url = Trusted("/files/" + name + ".html");
    record.url = std::wstring(url.begin(), url.end());
    auto* page = dynamic_cast<CCefPageWrap*>(Korvel::CTabPageFactory().CreatePage(record, pages_));
    if (page) {
      page->GetPageWnd()->GetEventSet()->subscribeEvent(Korvel::EventTitleChange::EventID, [this](EventArgs* e) {
        titles_.push_back(static_cast<Korvel::EventTitleChange*>(e)->title);
        return true;
      });
    }
    return page;
  }
  bool Heard(const std::wstring& title) const {
    return std::find(titles_.begin(), titles_.end(), title) != titles_.end();
  }
  std::string Titles() const {
    std::string out;
    for (const auto& t : titles_) out += "\n  " + std::string(t.begin(), t.end());
    return out;
  }
  // Opens two tabs as the main client does: the default one loads at once.
  void OpenTabs() {
    first_ = MakePage(1, "first", 1);
    second_ = MakePage(2, "second", 0);
    ASSERT_TRUE(first_ && second_);
    pages_->AddPage(1, first_, true, true);
    pages_->AddPage(2, second_, false, false);
    buttons_->AddButton(1, L"First");
    buttons_->AddButton(2, L"Second");
    ASSERT_TRUE(buttons_->Connect(pages_));
    pages_->Init();
    ASSERT_TRUE(PumpUntil([&] { return first_->GetPageWnd()->GetPageState() == CefWnd::kLoaded && Heard(L"first"); }))
        << Titles();
  }

  std::unique_ptr<SApplication> app_;
  SAutoRefPtr<TestRealWndHandler> handler_;
  std::unique_ptr<SHostWnd> host_;
  STabPageContainerWnd* pages_ = nullptr;
  STabButtonContainerWnd* buttons_ = nullptr;
  CCefPageWrap* first_ = nullptr;
  CCefPageWrap* second_ = nullptr;
  std::vector<std::wstring> titles_;
};

TEST_F(ChromiumTabs, TabsOpenSwitchAndCloseWithRealPages) {
  OpenTabs();
  EXPECT_EQ(second_->GetPageWnd()->GetPageState(), CefWnd::kNothing) << "a hidden tab waits";
  // The second tab's button: its page loads, the first one hears it is hidden.
  buttons_->GetButton(2)->FireCommand();
  ASSERT_TRUE(PumpUntil([&] {
    return second_->GetPageWnd()->GetPageState() == CefWnd::kLoaded && Heard(L"second") &&
           Heard(L"first ClientHideCurrentWebPage");
  })) << Titles();
  EXPECT_TRUE(buttons_->GetButton(2)->IsChecked());
  EXPECT_FALSE(first_->GetElement()->IsVisible(FALSE));
  // Back to the first: shown as it was, not loaded again.
  titles_.clear();
  buttons_->GetButton(1)->FireCommand();
  ASSERT_TRUE(PumpUntil([&] { return Heard(L"second ClientHideCurrentWebPage"); })) << Titles();
  EXPECT_TRUE(first_->GetElement()->IsVisible(FALSE));
  EXPECT_FALSE(Heard(L"first")) << Titles();
  // A script in the current page, then close them all.
  pages_->RunScript(L"document.title = 'asked'");
  ASSERT_TRUE(PumpUntil([&] { return Heard(L"asked"); })) << Titles();
  HWND firstWnd = first_->GetPageHwnd();
  pages_->Close();
  EXPECT_EQ(pages_->GetCurrent(), nullptr);
  host_->DestroyWindow();
  host_.reset();
  EXPECT_FALSE(IsWindow(firstWnd));
  for (int i = 0; i < 3; ++i) CefDoMessageLoopWork();
}

TEST_F(ChromiumTabs, AfterTheChildDiedTheNextShownTabLoadsInANewOne) {
  glog_testing::LogCapture log;
  OpenTabs();
  pid_t before = cef_engine::ChromiumChildPid();
  ASSERT_EQ(kill(before, SIGKILL), 0);
  ASSERT_TRUE(PumpUntil([&] { return log.Contains("CefWnd::PageGone"); })) << Dump(log.Lines());
  EXPECT_EQ(first_->GetPageWnd()->GetPageState(), CefWnd::kNothing);
  // Showing a tab now loads it in a new page of a new child.
  titles_.clear();
  buttons_->GetButton(2)->FireCommand();
  ASSERT_TRUE(PumpUntil([&] { return Heard(L"second"); })) << Titles() << Dump(log.Lines());
  EXPECT_NE(cef_engine::ChromiumChildPid(), before);
  buttons_->GetButton(1)->FireCommand();
  ASSERT_TRUE(PumpUntil([&] { return Heard(L"first") && first_->GetPageWnd()->GetPageState() == CefWnd::kLoaded; }))
      << Titles() << Dump(log.Lines());
}

}  // namespace

/*
 * Checks tab pages, the page areas that hold them and the button strip that switches them. Rules
 * that need no window run on stub pages in a bare page area, the attach, hide and search rules use
 * native windows, and web pages run in a host window with the engine started. What a web page did
 * is read from the engine's record of loads, scripts, input and reloads. The last fixture connects
 * a strip to a page area and follows a selection in both directions.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "GLogTesting.h"

#include "browser/BridgeOrigin.h"
#include "browser/CefLoad.h"
#include "browser/CefWnd.h"
#include "browser/TabContainers.h"
#include "browser/TabPage.h"
#include "cef/CefTesting.h"
#include "soui/SApp.h"
#include "soui/SControls.h"
#include "soui/SHostWnd.h"
#include "soui/SImgDecoder.h"
#include "soui/SPicture.h"
#include "soui/SResProvider.h"
#include "support/FakePage.h"
#include "support/TabHost.h"
#include "win32/shell.h"
#include "windows.h"

using namespace SOUI;
using Korvel::CCefPageWrap;
using Korvel::CefWnd;
using Korvel::CTabPage;
using Korvel::PopupPageInfo;
using Korvel::STabButtonContainerWnd;
using Korvel::STabPageContainer;
using Korvel::STabPageContainerWnd;

namespace {

// MakeTabHost looks the two elements up by these names. The strip takes the top 32 and starts
// hidden until SetShow(true); the page area fills the rest, 600 by 368 in the host's 600 by 400.
const char kHostLayout[] =
    "<SOUI width=\"600\" height=\"400\"><root>"
    "<btnContainerWnd name=\"buttons\" pos=\"0,0,-0,@32\" visible=\"0\"/>"
    "<pageContainerWnd name=\"pages\" pos=\"0,32,-0,-0\"/>"
    "</root></SOUI>";

// A page with its own native window (or none) that records what it was asked.
class StubPage : public CTabPage {
 public:
  // Both pointers may be null. The counter is written in the destructor, so it has to outlive the
  // area or the pointer that owns the page.
  explicit StubPage(HWND hwnd = nullptr, int* deleted = nullptr) : hwnd_(hwnd), deleted_(deleted) {}
  ~StubPage() override {
    if (deleted_) ++*deleted_;
  }
  int GetPageValue() override { return value; }
  void Init() override { ++inits; }
  void Reload() override { ++reloads; }
  void RunScript(const std::wstring& code) override { scripts.push_back(code); }
  HWND GetPageHwnd() override { return hwnd_; }
  bool OnShow(bool show) override {
    shows.push_back(show);
    // The base class comes first in the condition, so its part of showing or hiding is done even
    // when result makes the answer false.
    return CTabPage::OnShow(show) && result;
  }
  using CTabPage::SetAttachOnShow;

  // Differs from the 0 that a page area without a current page answers, so the two cannot be
  // mistaken for each other.
  int value = 7;
  int inits = 0;
  int reloads = 0;
  bool result = true;
  std::vector<std::wstring> scripts;
  std::vector<bool> shows;

 private:
  HWND hwnd_;
  int* deleted_;
};

// Records the ids it is told.
struct SpyServer : Korvel::IObCtrlServer {
  void Notify(int id) override { ids.push_back(id); }
  std::vector<int> ids;
};

// Gives each test a started engine, a toolkit application and a shown host. pages_ and buttons_
// belong to the host's window tree and must not be used once the host is destroyed.
class TabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Korvel::BridgeOrigin::SetHostsForTesting({"web.service.test"});
    // This road goes through CefLoad::Initialize, which is why TearDown ends the engine with
    // CefLoad::ShutDown.
    StartEngine(false);
    MakeTabHost(kHostLayout, app_, handler_, host_, pages_, buttons_);
  }
  void TearDown() override {
    // The launchers set by the tests capture their local variables by reference, and those are
    // gone by now.
    win32::SetShellLauncher(nullptr);
    // A test may have destroyed the host itself, hence the check. The window tree goes before the
    // handler and the application, since its elements still call the handler when they are
    // destroyed.
    if (host_) host_->DestroyWindow();
    host_.reset();
    // Work queued by the closing windows runs here, while the application and the engine are still
    // up.
    Pump();
    app_->SetRealWndHandler(nullptr);
    handler_ = nullptr;
    app_.reset();
    Korvel::CefLoad::ShutDown();
    cef_testing::SetProcessArguments({});
    Korvel::BridgeOrigin::SetHostsForTesting({});
  }
  static void Pump() {
    cef_testing::PumpUntilQuiet();
  }
  static PopupPageInfo Record(int index, const std::wstring& url, int showType = 0, int isDefault = 0) {
    PopupPageInfo record;
    record.index = index;
    record.url = url;
    record.showType = showType;
    record.isDefault = isDefault;
    record.title = L"Page " + std::to_wstring(index);
    return record;
  }
  // A web page in the page area, made by the factory (not yet added).
  CCefPageWrap* MakePage(int index, const std::wstring& url, int isDefault = 0) {
    // Show type 0 is the one this factory makes a page for. Until AddPage takes the page, the
    // caller has to delete it.
    CTabPage* page = Korvel::CTabPageFactory().CreatePage(Record(index, url, 0, isDefault), pages_);
    // Stays null when the factory made nothing, so callers check the result before they use it.
    return dynamic_cast<CCefPageWrap*>(page);
  }
  static cef_testing::BrowserRecord& Engine(CCefPageWrap* page) {
    // Follows page, page window and browser without a check, so it works only on a page whose
    // browser has been created.
    return cef_testing::Record(page->GetPageWnd()->GetPageBrowser()->GetBrowser());
  }
  static size_t Loads(CCefPageWrap* page) { return Engine(page).loadedUrls.size(); }
  static size_t HideScripts(CCefPageWrap* page) {
    size_t n = 0;
    // Compares the whole script text, so other scripts in the record do not count and a change of
    // a single space in the hide script would make this 0.
    for (const auto& script : Engine(page).scripts)
      if (script.code == "ListenClientCmd('{\"msg\":\"ClientHideCurrentWebPage\", \"data\":{}}')") ++n;
    return n;
  }
  static void Finish(CCefPageWrap* page, int status) {
    // Ends the load of the main frame with the given HTTP status, then pumps so that the page
    // window can take it in: 200 leads to kLoaded, 404 to kFailed.
    cef_testing::FireLoadEnd(page->GetPageWnd()->GetPageBrowser()->GetBrowser()->GetMainFrame(), status);
    Pump();
  }

  std::unique_ptr<SApplication> app_;
  SAutoRefPtr<TestRealWndHandler> handler_;
  std::unique_ptr<SHostWnd> host_;
  STabPageContainerWnd* pages_ = nullptr;
  STabButtonContainerWnd* buttons_ = nullptr;
};

// ---------------------------------------------------------------- web pages

struct LoadCase {
  // Also becomes the end of the test's name, where GoogleTest takes only letters, digits and
  // underscores.
  const char* name;
  int state;         // the page window's state before the call
  bool sameUrl;      // the page window holds the page's URL
  bool force;
  // True stands for exactly one further load, false for none.
  bool loads;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadIfNeededTest : public TabTest, public ::testing::WithParamInterface<LoadCase> {};

// The rule in the table: a page window that has loaded nothing loads in any case, one that is
// loading or has failed loads only by force, and one that has loaded does so only by force and for
// another URL. For LoadedAnotherUrlForced the window finishes /other with 200, then the forced
// call adds one load, and the last URL in the record is /a.
TEST_P(LoadIfNeededTest, LoadsOnlyWhenTheRuleSays) {
  const std::wstring url = L"https://web.service.test/a";
  const std::wstring other = L"https://web.service.test/other";
  CCefPageWrap* page = MakePage(1, url);
  ASSERT_NE(page, nullptr);
  // The page is not added to an area, so the test itself has to delete it, also when an assertion
  // ends the test early.
  std::unique_ptr<CTabPage> owned(page);
  CefWnd* wnd = page->GetPageWnd();
  const LoadCase& c = GetParam();
  if (c.state != CefWnd::kNothing) {
    wnd->LoadUrl(c.sameUrl ? url : other);
    if (c.state == CefWnd::kLoaded) Finish(page, 200);
    if (c.state == CefWnd::kFailed) Finish(page, 404);
  }
  // Checks the preparation itself, since a window in another state would test a different row of
  // the table.
  ASSERT_EQ(wnd->GetPageState(), c.state);
  // The load made to prepare the state is in the record as well, so only the difference counts.
  const size_t before = Loads(page);
  page->LoadIfNeeded(c.force);
  EXPECT_EQ(Loads(page) - before, c.loads ? 1u : 0u);
  if (c.loads) {
    EXPECT_EQ(Engine(page).loadedUrls.back(), "https://web.service.test/a");
  }
}

// sameUrl is false in the two NothingYet rows because no URL has been handed to the window, and
// the test does not read it there.
INSTANTIATE_TEST_SUITE_P(
    States, LoadIfNeededTest,
    ::testing::Values(LoadCase{"NothingYet", CefWnd::kNothing, false, false, true},
                      LoadCase{"NothingYetForced", CefWnd::kNothing, false, true, true},
                      LoadCase{"Loading", CefWnd::kLoading, true, false, false},
                      LoadCase{"LoadingForced", CefWnd::kLoading, true, true, true},
                      LoadCase{"LoadedThisUrl", CefWnd::kLoaded, true, false, false},
                      LoadCase{"LoadedThisUrlForced", CefWnd::kLoaded, true, true, false},
                      LoadCase{"LoadedAnotherUrl", CefWnd::kLoaded, false, false, false},
                      LoadCase{"LoadedAnotherUrlForced", CefWnd::kLoaded, false, true, true},
                      LoadCase{"Failed", CefWnd::kFailed, true, false, false},
                      LoadCase{"FailedForced", CefWnd::kFailed, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TabTest, TheFirstShowLoadsAndHidingAndShowingAgainDoesNotReload) {
  CCefPageWrap* page = MakePage(1, L"https://web.service.test/a");
  ASSERT_NE(page, nullptr);
  std::unique_ptr<CTabPage> owned(page);
  // Making the page loads nothing; the load comes with the first show.
  EXPECT_EQ(Loads(page), 0u);
  ASSERT_TRUE(page->Show(true));
  EXPECT_TRUE(page->IsShown());
  EXPECT_EQ(Loads(page), 1u);
  EXPECT_TRUE(page->GetElement()->IsVisible(FALSE));
  // Guards the calls to back() that follow, which need at least one entry.
  ASSERT_FALSE(Engine(page).input.empty());
  EXPECT_EQ(Engine(page).input.back().kind, cef_testing::InputRecord::kFocus);
  EXPECT_TRUE(Engine(page).input.back().focus);

  EXPECT_TRUE(page->Show(false));
  EXPECT_FALSE(page->IsShown());
  EXPECT_EQ(HideScripts(page), 1u) << "the hide script runs once";
  EXPECT_FALSE(Engine(page).input.back().focus) << "the browser loses the focus";
  EXPECT_FALSE(page->GetElement()->IsVisible(FALSE));

  // Hiding twice is the edge case here: the count stays at 1 because the page is already hidden.
  page->Show(false);
  EXPECT_EQ(HideScripts(page), 1u) << "a hidden page runs no script";
  page->Show(true);
  // No load end was fired in between, so this covers a page whose first load is still under way.
  EXPECT_EQ(Loads(page), 1u) << "no second load";
}

TEST_F(TabTest, ADefaultPageLoadsAtInitAndOthersWaitForTheirShow) {
  std::unique_ptr<CTabPage> defaultPage(MakePage(1, L"https://web.service.test/a", 1));
  std::unique_ptr<CTabPage> otherPage(MakePage(2, L"https://web.service.test/b", 0));
  // Stops here if either page is missing, because Loads follows the pointers it gets without a
  // check.
  ASSERT_TRUE(defaultPage && otherPage);
  defaultPage->Init();
  otherPage->Init();
  EXPECT_EQ(Loads(dynamic_cast<CCefPageWrap*>(defaultPage.get())), 1u);
  EXPECT_EQ(Loads(dynamic_cast<CCefPageWrap*>(otherPage.get())), 0u);
}

TEST_F(TabTest, PageOperationsReachThePageWindow) {
  CCefPageWrap* page = MakePage(1, L"https://web.service.test/a");
  ASSERT_NE(page, nullptr);
  std::unique_ptr<CTabPage> owned(page);
  EXPECT_EQ(page->GetPageHwnd(), page->GetPageWnd()->GetHwnd());
  EXPECT_EQ(page->GetPageValue(), 0);
  page->Load();
  // Ends the load first, so the script and the reload below meet a page that has finished loading.
  Finish(page, 200);
  page->RunScript(L"window.x = 1;");
  ASSERT_FALSE(Engine(page).scripts.empty());
  EXPECT_EQ(Engine(page).scripts.back().code, "window.x = 1;");
  // Compared by difference, so reloads counted before this point do not matter.
  const int reloads = Engine(page).reloads;
  page->Reload();
  EXPECT_EQ(Engine(page).reloads, reloads + 1);
}

struct FactoryCase {
  const char* name;
  int showType;
  bool tabPage;
  // The launches over both OpenPage calls together, so 2 means one for each call.
  int browserOpens;
};
void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.name; }

class PageFactoryTest : public TabTest, public ::testing::WithParamInterface<FactoryCase> {};

// The same record goes to both factories. Show type 0 gives a tab page and no launch, 1 gives no
// page and a launch for each of the two OpenPage calls, 2 gives neither. OpenPage answers 0 in all
// of these cases, so only the launcher tells whether a browser was opened.
TEST_P(PageFactoryTest, EachFactoryMakesOnlyItsOwnShowType) {
  std::vector<std::wstring> opened;
  win32::SetShellLauncher([&](const std::wstring&, const std::wstring& file, const std::wstring&, int) {
    opened.push_back(file);
    // ShellExecute reports success with values above 32, and the launcher answers in the same way.
    return 42;
  });
  const PopupPageInfo record = Record(3, L"https://web.service.test/p", GetParam().showType);
  std::unique_ptr<CTabPage> page(Korvel::CTabPageFactory().CreatePage(record, pages_));
  EXPECT_EQ(page != nullptr, GetParam().tabPage);
  EXPECT_EQ(Korvel::CPopupPageFactory().OpenPage(record, host_->GetHwnd()), 0);
  EXPECT_EQ(Korvel::CPopupPageFactory().OpenPage(record, nullptr), 0);
  EXPECT_EQ(static_cast<int>(opened.size()), GetParam().browserOpens) << "each call opens the browser again";
  for (const std::wstring& file : opened) EXPECT_EQ(file, record.url);
}

INSTANTIATE_TEST_SUITE_P(ShowTypes, PageFactoryTest,
                         ::testing::Values(FactoryCase{"TabPage", 0, true, 0}, FactoryCase{"DefaultBrowser", 1, false, 2},
                                           FactoryCase{"Neither", 2, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TabTest, AnElementWithoutAPageWindowMakesNoPage) {
  // The handler now returns no window and leaves the element's data slot empty, so the factory
  // finds no page window in the element it has made.
  handler_->fill = false;
  const int children = pages_->GetChildrenCount();
  EXPECT_EQ(Korvel::CTabPageFactory().CreatePage(Record(1, L"https://web.service.test/a"), pages_), nullptr);
  EXPECT_EQ(pages_->GetChildrenCount(), children) << "the empty element is not left behind";
  EXPECT_EQ(Korvel::CTabPageFactory().CreatePage(Record(1, L"https://web.service.test/a"), nullptr), nullptr);
}

TEST_F(TabTest, TheDefaultBrowserOpensOnlyWebLinksAndRetriesUntilOneOpened) {
  int calls = 0;
  int answer = 2;  // the first launch fails
  // The lambda holds answer by reference, so the later change to 42 takes effect without setting
  // another launcher.
  win32::SetShellLauncher([&](const std::wstring&, const std::wstring&, const std::wstring&, int) {
    ++calls;
    return answer;
  });
  Korvel::CDefaultBrowserWrap web(L"https://web.service.test/p");
  web.Open();
  EXPECT_FALSE(web.IsOpened());
  answer = 42;
  // The first try left calls at 1 and the link not opened, so this one launches again and brings
  // calls to 2. The third Open adds nothing because the link now counts as opened.
  web.Open();
  EXPECT_TRUE(web.IsOpened());
  web.Open();
  EXPECT_EQ(calls, 2) << "opened once, then nothing more";

  Korvel::CDefaultBrowserWrap local(L"file:///etc/passwd");
  local.Open();
  EXPECT_FALSE(local.IsOpened());
  EXPECT_EQ(calls, 2) << "a link that is not http or https never reaches the shell";
  // Show type 1 does choose the default browser, yet the script link is held back. The answer is 0
  // here too, so the unchanged count is the proof.
  EXPECT_EQ(Korvel::CPopupPageFactory().OpenPage(Record(1, L"javascript:alert(1)", 1), nullptr), 0);
  EXPECT_EQ(calls, 2);
}

// ---------------------------------------------------------------- items and observers

TEST(TabItemTest, ShownHoldsOnlyWhatTheLastShowAchieved) {
  StubPage page;
  // Makes OnShow answer false, which must leave the page not shown although a show was asked for.
  page.result = false;
  EXPECT_FALSE(page.Show(true));
  EXPECT_FALSE(page.IsShown());
  page.result = true;
  EXPECT_TRUE(page.Show(true));
  EXPECT_TRUE(page.IsShown());
  EXPECT_TRUE(page.Show(false));
  EXPECT_FALSE(page.IsShown());
  // The page was not added to an area, and -1 is the id of a page without one.
  EXPECT_EQ(page.GetId(), -1);
}

// Four AddServer calls leave two servers: the repeated one and the null are dropped. Once a is
// removed, the id 6 reaches b alone, which then holds 5 and 6 while a keeps just the 5.
TEST(TabItemTest, AServerAddedTwiceIsNotifiedOnce) {
  Korvel::CObCtrlServable servable;
  SpyServer a, b;
  servable.AddServer(&a);
  servable.AddServer(&a);
  servable.AddServer(nullptr);
  servable.AddServer(&b);
  EXPECT_EQ(servable.ServerCount(), 2u);
  servable.NotifyServers(5);
  EXPECT_EQ(a.ids, std::vector<int>{5});
  EXPECT_EQ(b.ids, std::vector<int>{5});
  servable.RemoveServer(&a);
  servable.RemoveServer(nullptr);
  servable.NotifyServers(6);
  EXPECT_EQ(a.ids, std::vector<int>{5});
  EXPECT_EQ(b.ids, (std::vector<int>{5, 6}));
}

// Top-level native windows for the attach and native-window rules.
class NativeTest : public ::testing::Test {
 protected:
  HWND MakeWindow(bool visible = true) {
    // Held by pointer so that each window object keeps its address while the vector grows.
    windows_.push_back(std::make_unique<CSimpleWnd>());
    return windows_.back()->Create(L"w", WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0, 0, 10, 10, nullptr);
  }
  // For a top-level window this index gives the owner, not a parent, which is what attaching
  // changes.
  static HWND OwnerOf(HWND hwnd) { return reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, GWL_HWNDPARENT)); }
  void TearDown() override {
    // The pages were locals of the test body and are gone, so the native windows can be destroyed
    // before their objects go with the vector.
    for (auto& w : windows_) w->DestroyWindow();
  }
  std::vector<std::unique_ptr<CSimpleWnd>> windows_;
};

TEST_F(NativeTest, AnAttachedWindowIsOwnedByThePageWhileItIsShown) {
  HWND pageWnd = MakeWindow();
  HWND first = MakeWindow();
  HWND second = MakeWindow();
  HWND firstOwner = MakeWindow();
  // Gives the first window an earlier owner, so that handing it back on detach can be seen. The
  // second window has none, which is the other case.
  SetWindowLongPtrW(first, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(firstOwner));
  StubPage page(pageWnd);
  page.SetAttachOnShow(true);
  page.SetAttachedWindow(first);
  EXPECT_FALSE(page.IsAttached()) << "setting the window alone attaches nothing";
  page.Show(true);
  EXPECT_TRUE(page.IsAttached());
  EXPECT_EQ(OwnerOf(first), pageWnd);
  // The attached window comes to the front, while the keyboard focus goes to the page's own
  // window.
  EXPECT_EQ(GetForegroundWindow(), first);
  EXPECT_EQ(GetFocus(), pageWnd);

  page.SetAttachedWindow(second);  // while attached: the old one goes back, the new one comes
  EXPECT_EQ(OwnerOf(first), firstOwner);
  EXPECT_EQ(OwnerOf(second), pageWnd);
  page.Show(false);
  EXPECT_FALSE(page.IsAttached());
  EXPECT_EQ(OwnerOf(second), pageWnd) << "without an earlier owner there is none to give back";
  // Attaches again, so that Close has something to detach.
  page.Show(true);
  page.Close();
  EXPECT_FALSE(page.IsAttached()) << "closing detaches";
}

TEST_F(NativeTest, EnablePageFollowsTheWish) {
  HWND pageWnd = MakeWindow();
  StubPage page(pageWnd);
  // The window is enabled already, so this first call asks for the state it is in and must leave
  // it so.
  page.EnablePage(true);
  EXPECT_TRUE(IsWindowEnabled(pageWnd));
  page.EnablePage(false);
  EXPECT_FALSE(IsWindowEnabled(pageWnd));
  page.EnablePage(true);
  EXPECT_TRUE(IsWindowEnabled(pageWnd));
  StubPage windowless;
  windowless.EnablePage(false);  // no window: nothing
}

// A page area that is not a window.
class PageArea : public STabPageContainer {};

// A page area is itself a page, so hiding the outer one reaches the nested one, and the nested one
// remembers the window of its own page. Restoring shows that window and empties the list.
TEST_F(NativeTest, RestoreShowsExactlyTheWindowsHideHidOnce) {
  HWND inner = MakeWindow();
  HWND invisible = MakeWindow(false);
  PageArea outer;
  auto* nested = new PageArea();
  nested->AddPage(1, new StubPage(inner), true, false);
  outer.AddPage(1, nested, true, false);
  outer.HideNativeWindows();
  EXPECT_FALSE(IsWindowVisible(inner));
  EXPECT_EQ(nested->GetHiddenWindows(), std::vector<HWND>{inner});
  outer.RestoreNativeWindows();
  EXPECT_TRUE(IsWindowVisible(inner));
  EXPECT_TRUE(nested->GetHiddenWindows().empty());
  // Hidden by the test, not by the area, so the next restore has nothing on its list and must
  // leave the window alone.
  ShowWindow(inner, SW_HIDE);
  outer.RestoreNativeWindows();
  EXPECT_FALSE(IsWindowVisible(inner)) << "a second restore shows nothing";

  PageArea flat;
  // The page counts as selected, but its native window was created without WS_VISIBLE. Had the
  // area remembered it, the restore would show a window that was not visible before.
  flat.AddPage(1, new StubPage(invisible), true, false);
  flat.HideNativeWindows();
  EXPECT_TRUE(flat.GetHiddenWindows().empty()) << "a window not visible is neither hidden nor remembered";
  flat.RestoreNativeWindows();
  EXPECT_FALSE(IsWindowVisible(invisible));
}

struct FindCase {
  const char* name;
  // Not a plain count of levels: 0 finds nothing, 1 looks in the outer area alone, and both 2 and
  // -1 go down to the third area.
  int depth;
  bool findsOwn;
  bool findsNested;
  bool findsDeep;
};
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindPageTest : public NativeTest, public ::testing::WithParamInterface<FindCase> {};

// Builds three areas inside one another, the innermost first, with one page and one window each.
// The areas are added unselected from the second level down, so the search has to look at pages
// that are not current too.
TEST_P(FindPageTest, DepthOneSearchesThisAreaOnly) {
  HWND own = MakeWindow();
  HWND nestedWnd = MakeWindow();
  HWND deepWnd = MakeWindow();
  PageArea outer;
  auto* ownPage = new StubPage(own);
  auto* middle = new PageArea();
  auto* nestedPage = new StubPage(nestedWnd);
  auto* deepest = new PageArea();
  auto* deepPage = new StubPage(deepWnd);
  deepest->AddPage(1, deepPage, true, false);
  middle->AddPage(1, nestedPage, true, false);
  middle->AddPage(2, deepest, false, false);
  outer.AddPage(1, ownPage, true, false);
  outer.AddPage(2, middle, false, false);
  const int depth = GetParam().depth;
  EXPECT_EQ(outer.FindPageByHwnd(own, depth), GetParam().findsOwn ? ownPage : nullptr);
  EXPECT_EQ(outer.FindPageByHwnd(nestedWnd, depth), GetParam().findsNested ? nestedPage : nullptr);
  EXPECT_EQ(outer.FindPageByHwnd(deepWnd, depth), GetParam().findsDeep ? deepPage : nullptr);
  // A page without a window answers null from GetPageHwnd, but a null handle must still match no
  // page at any depth.
  EXPECT_EQ(outer.FindPageByHwnd(nullptr, depth), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Depths, FindPageTest,
                         ::testing::Values(FindCase{"Zero", 0, false, false, false},
                                           FindCase{"One", 1, true, false, false},
                                           FindCase{"Two", 2, true, true, true},
                                           FindCase{"Unbounded", -1, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- containers

TEST(PageAreaTest, SelectingTheCurrentIdAgainShowsItWhenHiddenAndNothingElse) {
  PageArea area;
  auto* a = new StubPage();
  auto* b = new StubPage();
  // The third argument of AddPage selects the page, the fourth marks it as the default page.
  area.AddPage(1, a, true, false);
  area.AddPage(2, b, false, false);
  EXPECT_EQ(a->shows, std::vector<bool>{true});
  // A page added without selection is told to hide at once, hence one false and not an empty list.
  EXPECT_EQ(b->shows, std::vector<bool>{false});
  // Hides the page without going through the area, which still has 1 as its current id. Selecting
  // 1 must then show the page again instead of stopping because the id is unchanged.
  a->Show(false);
  a->shows.clear();
  b->shows.clear();
  EXPECT_TRUE(area.SelectItem(1));
  EXPECT_EQ(a->shows, std::vector<bool>{true});
  EXPECT_TRUE(b->shows.empty());
  EXPECT_TRUE(area.SelectItem(1));
  EXPECT_EQ(a->shows, std::vector<bool>{true}) << "already shown: nothing more";
}

// Select with an id that no page has answers false, yet it hides the current page, leaves none
// current and tells the servers the id it was given.
TEST(PageAreaTest, AnUnknownIdHidesTheCurrentLeavesNoneAndStillNotifies) {
  PageArea area;
  SpyServer spy;
  area.AddServer(&spy);
  auto* a = new StubPage();
  area.AddPage(1, a, true, false);
  EXPECT_FALSE(area.Select(9));
  EXPECT_FALSE(a->IsShown());
  EXPECT_EQ(area.GetCurrent(), nullptr);
  // Only the 9 is there, although the server was added before page 1 came in selected: AddPage
  // does not notify.
  EXPECT_EQ(spy.ids, std::vector<int>{9});
  area.Reload();  // without a current page: nothing
  EXPECT_EQ(a->reloads, 0);
  // The stub would answer 7, so the 0 shows that no page was asked.
  EXPECT_EQ(area.GetPageValue(), 0);
}

TEST(PageAreaTest, PageOperationsGoToTheCurrentPageAndInitToAllInIdOrder) {
  PageArea area;
  auto* a = new StubPage();
  auto* b = new StubPage();
  // Set apart from the other stub's 7, so the value tells which page answered.
  b->value = 42;
  area.AddPage(2, b, false, true);
  area.AddPage(1, a, true, false);
  EXPECT_EQ(area.GetDefaultPageId(), 2);
  area.Init();
  // The sum shows that Init reached the current page and the other one alike, unlike the
  // operations below.
  EXPECT_EQ(a->inits + b->inits, 2);
  area.Select(2);
  EXPECT_EQ(area.GetPageValue(), 42);
  area.Reload();
  area.RunScript(L"code()");
  EXPECT_EQ(b->reloads, 1);
  EXPECT_EQ(b->scripts, std::vector<std::wstring>{L"code()"});
  area.RunScriptOnPage(1, L"other()");
  // No page has the id 5, so the call has no effect; neither stub has an entry for it.
  area.RunScriptOnPage(5, L"nobody()");
  EXPECT_EQ(a->scripts, std::vector<std::wstring>{L"other()"});
  // The area answers with the window of its current page, and this stub has none.
  EXPECT_EQ(area.GetPageHwnd(), nullptr);
}

TEST(PageAreaTest, AnIdInUseTakesTheNewPageAndTheEarlierOneLosesItsId) {
  // Declared outside the inner block because the pages still write to it when the area is
  // destroyed at the end of that block.
  int deleted = 0;
  {
    PageArea area;
    auto* first = new StubPage(nullptr, &deleted);
    auto* second = new StubPage(nullptr, &deleted);
    area.AddPage(1, first, true, false);
    // Takes the id 1 from the first page, which drops to -1 and can no longer be found by id, but
    // is not deleted until the area goes.
    area.AddPage(1, second, false, false);
    EXPECT_EQ(first->GetId(), -1);
    EXPECT_EQ(second->GetId(), 1);
    EXPECT_EQ(area.GetPage(1), second);
  }
  EXPECT_EQ(deleted, 2) << "the page area still owns the displaced page";
}

TEST(PageAreaTest, AnAttachedWindowOfTheAreaReachesEveryPageAlsoLaterOnes) {
  PageArea area;
  auto* a = new StubPage();
  area.AddPage(1, a, true, false);
  // No window stands behind this handle; the test only compares it as a value.
  HWND fake = reinterpret_cast<HWND>(0x1234);
  area.SetAttachedWindow(fake);
  auto* b = new StubPage();
  // Added after the handle was set, so the page has to receive it from AddPage.
  area.AddPage(2, b, false, false);
  EXPECT_EQ(a->GetAttachedWindow(), fake);
  EXPECT_EQ(b->GetAttachedWindow(), fake);
  EXPECT_EQ(area.GetAttachedWindow(), fake);
}

// The web page belongs to the page area, so Close deletes it. The nested area is also a window of
// the toolkit's tree, which frees it, so Close may only close it and let go of it; deleting it
// would free it twice.
TEST_F(TabTest, CloseDeletesWebPagesButLeavesANestedPageAreaWindow) {
  CCefPageWrap* web = MakePage(1, L"https://web.service.test/a");
  ASSERT_NE(web, nullptr);
  pages_->AddPage(1, web, true, false);
  SWindow* made = pages_->CreateChildren(L"<pageContainerWnd name=\"nested\" pos=\"0,0,-0,-0\"/>");
  ASSERT_NE(made, nullptr);
  auto* nested = static_cast<STabPageContainerWnd*>(made);
  int deleted = 0;
  nested->AddPage(1, new StubPage(nullptr, &deleted), true, false);
  pages_->AddPage(2, nested, false, false);
  pages_->Close();
  EXPECT_EQ(pages_->GetPage(1), nullptr);
  EXPECT_EQ(pages_->GetCurrent(), nullptr);
  // Compared as SWindow pointers, the type in which the tree hands out its children.
  EXPECT_EQ(pages_->FindChildByName(L"nested"), made) << "the nested page area window lives on";
  EXPECT_EQ(deleted, 1) << "closing the nested area closed its own pages";
  pages_->Reload();  // nothing current: nothing happens
}

// The window tree goes with its pages still in their areas: the toolkit
// frees the nested area before the outer one, which must not reach it
// afterwards. Each page the areas own is deleted once.
TEST_F(TabTest, TearingTheWindowTreeDownFreesNestedPageAreasWithoutAClose) {
  CCefPageWrap* web = MakePage(1, L"https://web.service.test/a");
  ASSERT_NE(web, nullptr);
  pages_->AddPage(1, web, true, false);
  auto* nested = static_cast<STabPageContainerWnd*>(
      pages_->CreateChildren(L"<pageContainerWnd name=\"nested\" pos=\"0,0,-0,-0\"/>"));
  ASSERT_NE(nested, nullptr);
  auto* deeper = static_cast<STabPageContainerWnd*>(
      nested->CreateChildren(L"<pageContainerWnd name=\"deeper\" pos=\"0,0,-0,-0\"/>"));
  ASSERT_NE(deeper, nullptr);
  int deleted = 0;
  deeper->AddPage(1, new StubPage(nullptr, &deleted), true, false);
  nested->AddPage(1, new StubPage(nullptr, &deleted), true, false);
  nested->AddPage(2, deeper, false, false);
  pages_->AddPage(2, nested, true, false);
  // The nested area is both a window and a page, so it is cast to its page base before the
  // comparison.
  EXPECT_EQ(pages_->GetCurrent(), static_cast<CTabPage*>(nested));
  // Ends the host in the test itself. pages_, nested and deeper point into the freed tree from
  // here on, and TearDown finds host_ empty and skips it.
  host_->DestroyWindow();
  host_.reset();
  // One stub lay in the deeper area and one in the nested area. The web page is no stub and does
  // not count here.
  EXPECT_EQ(deleted, 2);
}

// A page destroyed while an area holds it leaves the area, current or not.
TEST(PageAreaTest, APageDestroyedWhileHeldLeavesItsArea) {
  STabPageContainer area;
  auto* shown = new StubPage();
  auto* other = new StubPage();
  area.AddPage(1, shown, true, false);
  area.AddPage(2, other, false, false);
  // The page's destructor takes it out of the area. As it was the current page, the area must also
  // forget it as current, or the next call to the current page would reach freed memory.
  delete shown;
  EXPECT_EQ(area.GetCurrent(), nullptr);
  EXPECT_EQ(area.GetPage(1), nullptr);
  EXPECT_EQ(area.GetPage(2), other);
  area.Select(2);
  EXPECT_EQ(area.GetCurrent(), other);
  delete other;
  EXPECT_TRUE(area.Items().empty());
  area.Reload();  // nothing current: nothing happens
}

TEST_F(TabTest, TwoButtonsAreLaidOutFromTheirTemplatesWithTheOneStyle) {
  buttons_->AddButton(1, L"Home");
  buttons_->AddButton(2, L"Classes");
  EXPECT_EQ(buttons_->GetButtonCount(), 2);
  EXPECT_EQ(buttons_->GetNextStyle(), 0) << "one style: the index wraps at once";
  // Starts at a value that is no style, so the 0 below must have been written by GetButton.
  int style = -1;
  SWindow* first = buttons_->GetButton(1, &style);
  SWindow* second = buttons_->GetButton(2);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(style, 0);
  // The first button is placed by the strip: left 21, top 4, width 90, so it ends at 111. The
  // second is placed by the button before it: one to the right of its end, so at 112, with the
  // same top and bottom.
  EXPECT_EQ(first->GetAttribute(L"pos"), L"21dp, 4dp, @90dp, -0dp");
  EXPECT_EQ(second->GetAttribute(L"pos"), L"[1dp, {0dp, @90dp, [0dp");
  for (SWindow* button : {first, second}) {
    EXPECT_TRUE(button->IsClass(SImageButton::GetClassName()));
    EXPECT_EQ(button->GetAttribute(L"skin"), L"skin_btncontainer0");
    EXPECT_EQ(button->GetAttribute(L"class"), L"btncontainer_font0");
    EXPECT_EQ(button->GetAttribute(L"cursor"), L"hand");
    SWindow* caption = button->FindChildByName(L"btn_name");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->GetAttribute(L"pos"), L"27dp,0dp,-0dp,-0dp");
  }
  EXPECT_EQ(first->FindChildByName(L"btn_name")->GetWindowText(), L"Home");
  EXPECT_EQ(second->FindChildByName(L"btn_name")->GetWindowText(), L"Classes");
  const CRect a = first->GetWindowRect();
  const CRect b = second->GetWindowRect();
  EXPECT_EQ(a.left, 21);
  EXPECT_EQ(a.top, 4);
  EXPECT_EQ(a.Width(), 90);
  EXPECT_EQ(b.left, a.right + 1);
  EXPECT_EQ(b.top, a.top);
  EXPECT_EQ(b.Width(), 90);
  // An id without a button gives null, and the call below with the same id must cope with that.
  EXPECT_EQ(buttons_->GetButton(3), nullptr);
  buttons_->ApplyButtonStyle(3, L"nobody");  // no button: nothing
}

// The strip over the resource library as it is authored: each button has
// the strip's skin, the selected one its pushed-down colour.
TEST_F(TabTest, ATabBarIsDrawnWithItsSkinAndTheSelectedButtonStandsOut) {
  auto* files = new SResProviderFiles();
  ASSERT_TRUE(files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
  // The resources come in before the buttons are made, so that their skin and style names can be
  // found.
  app_->AddResProvider(files, L"uidef:xml_init");
  files->Release();
  // Captures only from here on, so the check for "not found" covers making, showing and selecting
  // the buttons.
  glog_testing::LogCapture log;
  buttons_->AddButton(1, L"Home");
  buttons_->AddButton(2, L"Classes");
  // The layout starts the strip hidden, and a hidden strip would not be in the picture.
  buttons_->SetShow(true);
  buttons_->GetButton(2)->FireCommand();
  // GoogleTest evaluates the text after the check only when it fails, and then the log has at
  // least one line for front().
  EXPECT_FALSE(log.Contains("not found")) << log.Lines().front();
  std::string path = (std::filesystem::temp_directory_path() /
                      ("korvel-tabbar-" + std::to_string(::getpid()) + ".png")).string();
  ASSERT_TRUE(SaveWindowPicture(host_->m_hWnd, path));
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the picture is checked, so a failure below leaves no file behind.
  std::filesystem::remove(path);
  SAutoRefPtr<IBitmap> picture;
  picture.Attach(DecodePng(bytes));
  ASSERT_NE(picture.get(), nullptr);
  auto at = [&](int x, int y) {
    // Four bytes a pixel, row after row, stored as blue, green, red, alpha, hence the swapped
    // indexes. In a picture 600 wide, the point 23, 10 starts at byte (10 * 600 + 23) * 4 = 24092.
    const std::uint8_t* p = picture->Pixels().data() + (static_cast<size_t>(y) * picture->Width() + x) * 4;
    return RGBA(p[2], p[1], p[0], p[3]);
  };
  const COLORREF normal = RGBA(0xe9, 0xee, 0xf3, 0xff), selected = RGBA(0x39, 0x91, 0xd1, 0xff);
  // Left of each caption, inside the button; the strip around them is bare.
  EXPECT_EQ(at(23, 10), normal);
  // The first button covers 21 to 110 across and the second 112 to 201. The captions start 27
  // further in, at 48 and 139, and the points at 108 and 200 lie close to the right edges, low in
  // the strip.
  EXPECT_EQ(at(108, 30), normal);
  EXPECT_EQ(at(114, 10), selected);
  EXPECT_EQ(at(200, 30), selected);
  // Left of the first button, which starts at 21; the point at 210 below lies beyond the end of
  // the second.
  EXPECT_NE(at(10, 10), normal);
  EXPECT_NE(at(10, 10), selected);
  EXPECT_NE(at(210, 10), selected);
}

TEST_F(TabTest, AButtonWhoseLayoutCannotBeMadeCountsNothing) {
  // Without the factory for this element the button's layout cannot be turned into a window.
  ASSERT_TRUE(ObjectFactories().UnregisterFactory(Window, L"imgbtn"));
  buttons_->AddButton(1, L"Home");
  // Registers the class again, so that the second AddButton with the same id succeeds. A count of
  // 1 then shows that the failed try left nothing behind.
  app_->RegisterWindowClass<SImageButton>();
  EXPECT_EQ(buttons_->GetButtonCount(), 0);
  EXPECT_EQ(buttons_->GetButton(1), nullptr);
  buttons_->AddButton(1, L"Home");
  EXPECT_EQ(buttons_->GetButtonCount(), 1);
}

// The main client's road: pages from the factory, a strip with one button
// per page, connected.
class ConnectedTabsTest : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    first_ = MakePage(1, L"https://web.service.test/a", 1);
    second_ = MakePage(2, L"https://web.service.test/b", 0);
    ASSERT_TRUE(first_ && second_);
    // Selected and default, so this page is shown at once, while the second stays hidden until
    // something selects it.
    pages_->AddPage(1, first_, true, true);
    pages_->AddPage(2, second_, false, false);
    buttons_->AddButton(1, L"A");
    buttons_->AddButton(2, L"B");
    buttons_->SetShow(true);
    // Comes after the pages and buttons are in place, so the selection made by AddPage has not
    // reached the strip and no button is checked yet.
    ASSERT_TRUE(buttons_->Connect(pages_));
    // The spies are added last, so their lists start empty whatever the calls above have caused.
    pages_->AddServer(&pageSpy_);
    buttons_->AddServer(&buttonSpy_);
  }
  SWindow* Button(int id) { return buttons_->GetButton(id); }

  CCefPageWrap* first_ = nullptr;
  CCefPageWrap* second_ = nullptr;
  SpyServer pageSpy_;    // hears what the page area selects
  SpyServer buttonSpy_;  // hears what the strip selects
};

// A click goes from the button through the strip to the page area. The strip tells its own
// servers, but the area switches its page without telling anyone; otherwise the news would come
// back to the strip.
TEST_F(ConnectedTabsTest, ClickingTheSecondButtonShowsItsPageWithoutEcho) {
  EXPECT_TRUE(buttons_->IsVisible(FALSE));
  EXPECT_FALSE(Button(1)->IsChecked()) << "nothing is selected at connect time";
  EXPECT_EQ(HideScripts(second_), 1u) << "added unselected: hidden, with its hide script";
  // Page 1 is already the current one, so this click brings the strip in line with the area.
  Button(1)->FireCommand();
  EXPECT_TRUE(Button(1)->IsChecked());
  // Taken before the switch, so that only the hide caused by the second click is measured.
  const size_t firstHides = HideScripts(first_);

  Button(2)->FireCommand();
  EXPECT_TRUE(Button(2)->IsChecked());
  EXPECT_FALSE(Button(1)->IsChecked());
  EXPECT_EQ(HideScripts(first_), firstHides + 1) << "the first page ran its hide script once";
  EXPECT_FALSE(first_->GetElement()->IsVisible(FALSE));
  EXPECT_TRUE(second_->GetElement()->IsVisible(FALSE));
  EXPECT_TRUE(second_->IsShown());
  EXPECT_EQ(Loads(second_), 1u) << "its first show loads it";
  EXPECT_EQ(buttonSpy_.ids, (std::vector<int>{1, 2}));
  EXPECT_TRUE(pageSpy_.ids.empty()) << "the page area does not echo back";

  // Clicking the selected button again must keep it checked and cause no further hide script and
  // no further load.
  Button(2)->FireCommand();
  EXPECT_TRUE(Button(2)->IsChecked());
  EXPECT_EQ(HideScripts(first_), firstHides + 1);
  EXPECT_EQ(HideScripts(second_), 1u);
  EXPECT_EQ(Loads(second_), 1u);
}

TEST_F(ConnectedTabsTest, SelectingOnThePageAreaChecksTheButtonAndAddPageDoesNot) {
  EXPECT_FALSE(Button(1)->IsChecked()) << "AddPage with select does not reach the strip";
  // The opposite direction: the area notifies its servers, the strip among them, and the strip
  // checks the button without telling its own servers.
  pages_->Select(2);
  EXPECT_TRUE(Button(2)->IsChecked());
  EXPECT_FALSE(Button(1)->IsChecked());
  EXPECT_EQ(pageSpy_.ids, std::vector<int>{2});
  EXPECT_TRUE(buttonSpy_.ids.empty()) << "the strip does not echo back";
  EXPECT_TRUE(second_->IsShown());
  ASSERT_TRUE(buttons_->Disconnect(pages_));
  // The area moves to page 1, but the strip was not told and keeps button 2 checked.
  pages_->Select(1);
  EXPECT_TRUE(Button(2)->IsChecked()) << "disconnected: the strip no longer follows";
  EXPECT_FALSE(buttons_->Connect(nullptr));
  EXPECT_FALSE(buttons_->Disconnect(nullptr));
}

TEST_F(ConnectedTabsTest, TheDefaultPageLoadedAtInitAndTheHiddenOneWaits) {
  // SetUp has already shown the first page through AddPage, which started its load. Init must not
  // start a second one, so the total stays at 1.
  pages_->Init();
  EXPECT_EQ(Loads(first_), 1u);
  EXPECT_EQ(Loads(second_), 0u);
  // The second page is hidden and not current, and is still found at depth 1, because it lies
  // directly in this area.
  EXPECT_EQ(pages_->FindPageByHwnd(second_->GetPageHwnd(), 1), second_);
  pages_->Close();  // the web pages go now; their windows go with the tree
}

}  // namespace

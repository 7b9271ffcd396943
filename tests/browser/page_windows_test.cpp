/*
 * Runs the off-screen page window and the loading overlay in a small SOUI window tree against the
 * test engine in cef_testing. A test builds a window from markup, then sends it window messages or
 * fires engine callbacks at its browser, and compares the engine's record with what the page's
 * subscribers and the host container saw. Several callbacks are delivered only by the message
 * loop, so those tests pump it before they look. The engine, the application and the bridge hosts
 * are shared process state, set up and undone around each test.
 */
#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "browser/BridgeOrigin.h"
#include "browser/CefLoad.h"
#include "browser/OsrCefWnd.h"
#include "browser/SWebLoadingWnd.h"
#include "cef/CefTesting.h"
#include "soui/SApp.h"
#include "support/FakePage.h"

using namespace SOUI;

namespace {

const wchar_t kHome[] = L"https://web.service.test/home";

// The root window has host_ as its container, so an event that climbs past the page's owners ends
// in hostSaw_. root_ keeps the address of host_ and is therefore declared after it, to be
// destroyed first.
class PageWindowTest : public ::testing::Test {
 protected:
  // The window classes are registered before any test calls MakePage, because markup can only
  // create classes the application knows. Attach takes over the reference that new made instead of
  // adding a second one.
  void SetUp() override {
    Korvel::BridgeOrigin::SetHostsForTesting({"web.service.test"});
    StartEngine(true);
    app_ = std::make_unique<SApplication>(nullptr, nullptr, L"SOUIHOST");
    app_->RegisterWindowClass<Korvel::OsrCefWnd>();
    app_->RegisterWindowClass<Korvel::SWebLoadingWnd>();
    root_.Attach(new SWindow());
    root_->SetContainer(&host_);
    root_->Move(0, 0, 400, 300);
    host_.onEvent = [this](EventArgs& e) {
      hostSaw_.push_back(e.GetID());
      // Every event leaves its ID, but only a load error changes hostCode_, which is otherwise 0.
      if (auto* err = dynamic_cast<Korvel::EventWebLoadErr*>(&e)) hostCode_ = err->code;
      return TRUE;
    };
  }
  // The order matters: the windows go first, then the loop is pumped so that closing browsers and
  // queued callbacks finish while the application and the engine still exist. The null check
  // covers a SetUp that ended before the root was made.
  void TearDown() override {
    if (root_) root_->DestroyWindow();
    root_ = nullptr;
    cef_testing::PumpUntilIdle();
    app_.reset();
    Korvel::CefLoad::ShutDown();
    cef_testing::SetProcessArguments({});
    Korvel::BridgeOrigin::SetHostsForTesting({});
  }
  // Gives null both when creation fails and when the markup made another class, so the cast is
  // only reached for a real OSRCEF window. The result is a plain pointer that holds no reference;
  // it must not be used after the window is destroyed.
  Korvel::OsrCefWnd* MakePage(const std::wstring& xml) {
    SWindow* w = root_->CreateChildren(xml.c_str());
    return w && w->IsClass(L"OSRCEF") ? static_cast<Korvel::OsrCefWnd*>(w) : nullptr;
  }
  static CefRefPtr<CefBrowser> EngineOf(Korvel::OsrCefWnd* page) { return page->GetPageBrowser()->GetBrowser(); }

  std::unique_ptr<SApplication> app_;
  SwndContainerImpl host_;
  SAutoRefPtr<SWindow> root_;
  std::vector<int> hostSaw_;
  int hostCode_ = 0;
};

}  // namespace

TEST_F(PageWindowTest, MarkupUrlLoadsAtCreationAndLaterUrlsAtOnce) {
  Korvel::OsrCefWnd* page = MakePage(L"<OSRCEF url=\"https://web.service.test/home\" pos=\"10,20,@100,@50\"/>");
  ASSERT_TRUE(page);
  CefRefPtr<CefBrowser> engine = EngineOf(page);
  ASSERT_TRUE(engine);
  EXPECT_TRUE(cef_testing::Record(engine).windowInfo.windowless_rendering_enabled);
  EXPECT_EQ(cef_testing::Record(engine).loadedUrls, std::vector<std::string>{"https://web.service.test/home"});
  page->SetAttribute(L"URL", L"https://web.service.test/next", FALSE);
  // Nothing is pumped after SetAttribute: the second load has to reach the engine within that
  // call.
  EXPECT_EQ(cef_testing::Record(engine).loadedUrls.size(), 2u);
  EXPECT_EQ(page->GetUrl(), L"https://web.service.test/next");
}

TEST_F(PageWindowTest, OffScreenEventsCarryNoWindowHandle) {
  Korvel::OsrCefWnd* page = MakePage(L"<OSRCEF pos=\"0,0,@100,@50\"/>");
  ASSERT_TRUE(page);
  CefRefPtr<CefBrowser> engine = EngineOf(page);
  // The address is on the host that SetUp gave to BridgeOrigin, and the page calls enterClassroom
  // from it further down.
  cef_testing::CommitPage(engine->GetMainFrame(), "https://web.service.test/home", "<title>Classroom</title>");
  std::vector<std::wstring> titles;
  ASSERT_TRUE(page->subscribeEvent(Korvel::EVT_TITLE_CHANGE, [&](EventArgs* e) {
    titles.push_back(static_cast<Korvel::EventTitleChange*>(e)->title);
    return true;
  }));
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(titles, std::vector<std::wstring>{L"Classroom"});

  std::vector<std::wstring> calls;
  // Starts as a non-null dummy, so the later check for nullptr also proves that the handler wrote
  // to it.
  HWND seen = reinterpret_cast<HWND>(1);
  bool handle = true;
  ASSERT_TRUE(page->subscribeEvent(Korvel::EVT_WEBVIEW_NOTIFY, [&](EventArgs* e) {
    auto* n = static_cast<Korvel::EventWebViewNotify*>(e);
    calls.push_back(n->name + L"|" + n->argument);
    seen = n->hwnd;
    return handle;
  }));
  cef_testing::CallFunction(engine->GetMainFrame(), "enterClassroom", {CefV8Value::CreateString("{\"id\":1}")});
  CefDoMessageLoopWork();
  EXPECT_EQ(calls, std::vector<std::wstring>{L"enterClassroom|{\"id\":1}"});
  EXPECT_EQ(seen, nullptr);

  // Load errors are not in the window's own set: only its owners hear them,
  // and nothing is logged.
  EXPECT_FALSE(page->subscribeEvent(Korvel::EVT_WEBLOAD_ERR, [](EventArgs*) { return true; }));
  glog_testing::LogCapture capture;
  // Two callbacks are fired but the host sees one event: the load end with status 404 adds none.
  // The code it gets is the engine's own number, -102 for a refused connection.
  cef_testing::FireLoadError(engine->GetMainFrame(), ERR_CONNECTION_REFUSED);
  cef_testing::FireLoadEnd(engine->GetMainFrame(), 404);
  CefDoMessageLoopWork();
  EXPECT_EQ(hostSaw_, std::vector<int>{Korvel::EVT_WEBLOAD_ERR});
  EXPECT_EQ(hostCode_, -102);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(PageWindowTest, PaintsTheLastFrameAndAsksForNewOnesOnlyOnRealResizes) {
  Korvel::OsrCefWnd* page = MakePage(L"<OSRCEF pos=\"10,20,@4,@2\"/>");
  ASSERT_TRUE(page);
  CefRefPtr<CefBrowser> engine = EngineOf(page);
  SRenderTarget before;
  page->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&before));
  EXPECT_TRUE(before.OpsStartingWith("DrawBitmap").empty());  // nothing painted yet
  cef_testing::PumpUntilIdle();

  // 4 by 2 pixels of 4 bytes make 32 bytes in blue, green, red, alpha order, so offsets 2 and 3
  // give opaque red.
  std::vector<uint8_t> red(4 * 2 * 4);
  for (size_t i = 0; i < red.size(); i += 4) red[i + 2] = 0xFF, red[i + 3] = 0xFF;
  cef_testing::FirePaint(engine, PET_VIEW, red, 4, 2);
  cef_testing::PumpUntilIdle();
  SRenderTarget rt;
  page->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
  // The target is the window's place in the root: from 10,20 to 10+4,20+2, which is 14,22, with
  // the whole 4x2 frame as source.
  EXPECT_EQ(rt.OpsStartingWith("DrawBitmap"), std::vector<std::string>{"DrawBitmap(10,20,14,22,4x2,0,0,255)"});
  EXPECT_EQ(page->GetPageBrowser()->GetViewBitmap()->Pixels(), red);

  // Creation may already have resized the browser, so the count is compared with this base. A
  // WM_SIZE with the present 4x2 must not add to it; 8x6 adds exactly one.
  int resizes = cef_testing::Record(engine).resizes;
  page->SSendMessage(WM_SIZE, 0, MAKELPARAM(4, 2));
  EXPECT_EQ(cef_testing::Record(engine).resizes, resizes);
  page->SSendMessage(WM_SIZE, 0, MAKELPARAM(8, 6));
  EXPECT_EQ(cef_testing::Record(engine).resizes, resizes + 1);
}

TEST_F(PageWindowTest, InputIsForwardedAndTheLeftButtonHoldsTheCapture) {
  Korvel::OsrCefWnd* page = MakePage(L"<OSRCEF pos=\"10,20,@100,@50\"/>");
  ASSERT_TRUE(page);
  CefRefPtr<CefBrowser> engine = EngineOf(page);
  // The message has root coordinates and the engine gets page coordinates: 15,25 less the origin
  // 10,20 is 5,5.
  page->SSendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(15, 25));
  EXPECT_TRUE(page->IsCaptured());
  // The page covers 10 to 110 across and 20 to 70 down. Without the capture this point would be
  // off the page; with it the engine gets an ordinary move, not a leave.
  page->SSendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(300, 200));  // outside, but captured
  page->SSendMessage(WM_LBUTTONUP, 0, MAKELPARAM(15, 25));
  EXPECT_FALSE(page->IsCaptured());
  page->SSendMessage(WM_KEYDOWN, 'A', 0);
  page->SSendMessage(WM_SETFOCUS, 0, 0);
  LRESULT ime = page->SSendMessage(WM_IME_STARTCOMPOSITION, 0, 0);
  EXPECT_EQ(ime, 0);
  const auto& in = cef_testing::Record(engine).input;
  // Six messages were sent and five are recorded, in the order sent; the IME start leaves no input
  // record.
  ASSERT_EQ(in.size(), 5u);
  EXPECT_EQ(in[0].kind, cef_testing::InputRecord::kClick);
  EXPECT_EQ(in[0].mouse.x, 5);
  EXPECT_EQ(in[0].mouse.y, 5);
  EXPECT_EQ(in[1].kind, cef_testing::InputRecord::kMove);
  EXPECT_FALSE(in[1].mouseLeave);
  EXPECT_TRUE(in[2].mouseUp);
  EXPECT_EQ(in[3].kind, cef_testing::InputRecord::kKey);
  EXPECT_EQ(in[4].kind, cef_testing::InputRecord::kFocus);
}

// The paint and the title are fired and left unpumped, so they can still be pending when the
// window is destroyed. The engine reference held here keeps the browser's record readable
// afterwards.
TEST_F(PageWindowTest, DestroyedPageGetsNoLateCallbacks) {
  Korvel::OsrCefWnd* page = MakePage(L"<OSRCEF pos=\"0,0,@10,@10\"/>");
  ASSERT_TRUE(page);
  CefRefPtr<CefBrowser> engine = EngineOf(page);
  cef_testing::FirePaint(engine, PET_VIEW, std::vector<uint8_t>(10 * 10 * 4, 1), 10, 10);
  cef_testing::FireTitleChange(engine, "late");
  root_->DestroyChild(page);
  cef_testing::PumpUntilIdle();
  EXPECT_TRUE(cef_testing::Record(engine).closed);
  EXPECT_TRUE(cef_testing::Record(engine).forceClose);
}

// The page is built by hand, outside the window tree, so new gives its only reference and
// WM_CREATE must be sent explicitly to get a browser. Release then has to do the closing that
// WM_DESTROY would otherwise do, with four callbacks fired just before it.
TEST_F(PageWindowTest, ReleasingAPageThatWasNeverDestroyedClosesItsBrowser) {
  auto* page = new Korvel::OsrCefWnd();
  page->SetContainer(&host_);
  page->Move(0, 0, 10, 10);
  LRESULT created = page->SSendMessage(WM_CREATE);
  ASSERT_EQ(created, 0);
  CefRefPtr<CefBrowser> engine = EngineOf(page);
  ASSERT_TRUE(engine);
  cef_testing::FirePaint(engine, PET_VIEW, std::vector<uint8_t>(10 * 10 * 4, 1), 10, 10);
  cef_testing::FireTitleChange(engine, "late");
  cef_testing::FireLoadError(engine->GetMainFrame(), ERR_CONNECTION_REFUSED);
  cef_testing::FireLoadEnd(engine->GetMainFrame(), 200);
  page->Release();  // the last reference, with no WM_DESTROY before it
  cef_testing::PumpUntilIdle();
  EXPECT_TRUE(cef_testing::Record(engine).closed);
  EXPECT_TRUE(cef_testing::Record(engine).forceClose);
}

TEST_F(PageWindowTest, CreationFailsWithoutAnEngineBrowser) {
  // A browser that can't be made fails the window's creation as well, so the markup yields no
  // window rather than an empty page.
  cef_testing::FailNextCreateBrowser();
  EXPECT_EQ(MakePage(L"<OSRCEF pos=\"0,0,@10,@10\"/>"), nullptr);
}

TEST_F(PageWindowTest, LoadingOverlayStates) {
  SWindow* w = root_->CreateChildren(
      L"<webLoadingWnd pos=\"0,0,-0,-0\"><window name=\"gifLoading\"/><window name=\"loadingError\"/></webLoadingWnd>");
  ASSERT_TRUE(w && w->IsClass(L"webLoadingWnd"));
  auto* overlay = static_cast<Korvel::SWebLoadingWnd*>(w);
  SWindow* gif = overlay->FindChildByName(L"gifLoading");
  SWindow* err = overlay->FindChildByName(L"loadingError");
  // State 1 shows the animation, 2 the error, 0 hides the overlay, and 3 shows the overlay with
  // neither child. The order is part of the test: 3 follows 0 to show that the overlay comes back,
  // and the last two rows show that each child replaces the other.
  struct Case {
    int state;
    bool overlay, gif, err;
  } cases[] = {{1, true, true, false}, {2, true, false, true}, {0, false, false, false},
               {3, true, false, false}, {1, true, true, false}, {2, true, false, true}};
  for (const auto& c : cases) {
    overlay->SetState(c.state);
    EXPECT_EQ(overlay->IsVisible() != FALSE, c.overlay) << c.state;
    EXPECT_EQ(gif->IsVisible() != FALSE, c.gif) << c.state;
    EXPECT_EQ(err->IsVisible() != FALSE, c.err) << c.state;
  }
  // A layout without the children still shows and hides the overlay.
  auto* bare = static_cast<Korvel::SWebLoadingWnd*>(root_->CreateChildren(L"<webLoadingWnd/>"));
  bare->SetState(2);
  EXPECT_TRUE(bare->IsVisible());
  bare->SetState(0);
  EXPECT_FALSE(bare->IsVisible());
}

TEST_F(PageWindowTest, OffScreenPagesOfferThreeEvents) {
  Korvel::OsrCefWnd* page = MakePage(L"<OSRCEF pos=\"0,0,@10,@10\"/>");
  ASSERT_TRUE(page);
  // An ID missing from the set can't be subscribed to, as the load error shows in
  // OffScreenEventsCarryNoWindowHandle.
  for (int id : {10000900, 10000904, 10000901}) EXPECT_TRUE(page->GetEventSet()->isEventPresent(id)) << id;
  for (int id : {10000902, 10000903, 10000906, 10000907, 10000908})
    EXPECT_FALSE(page->GetEventSet()->isEventPresent(id)) << id;
  // A load end is not reported by an off-screen page.
  EXPECT_EQ(page->SSendMessage(WM_USER + 104, 0, 200), 0);
  EXPECT_TRUE(hostSaw_.empty());
}

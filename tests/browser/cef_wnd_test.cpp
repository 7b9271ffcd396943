/*
 * Runs a CefWnd inside a SOUI application, with the test engine behind it and a clock that moves
 * only when told to. Engine events are fired, Pump delivers them to the window, and the window
 * changes its page state and overlay and raises SOUI events, which the tests collect through
 * subscriptions on its event set. The engine, the application and the overlay's resources have to
 * be in place before a window is created, and the window has to go before they do.
 */
#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "browser/BridgeOrigin.h"
#include "browser/CefLoad.h"
#include "browser/CefWnd.h"
#include "cef/CefTesting.h"
#include "soui/SApp.h"
#include "support/FakePage.h"

using namespace SOUI;

namespace {

const char kHome[] = "https://web.service.test/home";

// Appends a length as four bytes, lowest first: 6 becomes 06 00 00 00, and 300, which is 0x12C,
// becomes 2C 01 00 00.
void Put32(std::string& out, size_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

// The overlay's layout, as the resource library would serve it.
SResProviderPack* OverlayResources() {
  std::string layout =
      "<include><webLoadingWnd pos=\"0,0,-0,-0\" visible=\"0\"><window name=\"gifLoading\"/>"
      "<window name=\"loadingError\"/><button name=\"btn_reload\" pos=\"0,0,@10,@10\"/></webLoadingWnd></include>";
  // After the signature come the type, the name and the data, each with its length in front.
  // LAYOUT is thus stored as a 6 and then its six letters.
  std::string pack = "KRVRES1\n";
  for (const std::string& part : {std::string("LAYOUT"), std::string("PAGE_WEBLOADING_WND"), layout}) {
    Put32(pack, part.size());
    pack += part;
  }
  auto* p = new SResProviderPack();
  EXPECT_TRUE(p->InitFromMemory(pack.data(), pack.size()));
  // The caller receives the reference made here and has to release it, as SetUp does once the
  // application has the provider.
  return p;
}

class CefWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before any window starts a timer, so that the delay of the overlay's error
    // picture is under the test's control.
    win32::UseManualClock();
    Korvel::BridgeOrigin::SetHostsForTesting({"web.service.test"});
    StartEngine(false);
    app_ = std::make_unique<SApplication>(nullptr, nullptr, L"SOUIHOST");
    // The layout names the overlay's element, and SOUI can build an element from XML only if its
    // class is registered.
    app_->RegisterWindowClass<Korvel::SWebLoadingWnd>();
    SResProviderPack* res = OverlayResources();
    app_->AddResProvider(res, L"");
    res->Release();
    wnd_ = std::make_unique<Korvel::CefWnd>();
  }
  // The window goes first and the pump lets its browser finish closing; only then are the
  // application and the engine taken down. The IsWindow check covers tests that destroyed or never
  // created the window.
  void TearDown() override {
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    wnd_.reset();
    Pump();
    app_.reset();
    Korvel::CefLoad::ShutDown();
    cef_testing::SetProcessArguments({});
    Korvel::BridgeOrigin::SetHostsForTesting({});
    win32::UseRealClock();
  }
  void Create() {
    ASSERT_TRUE(wnd_->Create(nullptr, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 200, 100));
    Pump();
  }
  static void Pump() {
    cef_testing::PumpUntilQuiet();
  }
  // Empty once the window is destroyed, so tests that look at the closed browser fetch it
  // beforehand.
  CefRefPtr<CefBrowser> Engine() { return wnd_->GetPageBrowser()->GetBrowser(); }
  void Finish(int status) {
    cef_testing::FireLoadEnd(Engine()->GetMainFrame(), status);
    Pump();
  }
  // Moves the manual clock on by 100 ms, enough for the error timer to fall due, and then delivers
  // it.
  void AfterTimer() {
    win32::AdvanceClock(100);
    Pump();
  }

  std::unique_ptr<SApplication> app_;
  std::unique_ptr<Korvel::CefWnd> wnd_;
};

}  // namespace

TEST_F(CefWndTest, CreationLoadsTheUrlAttributeAndFailsWithoutABrowser) {
  // Set before there is a browser, the address is kept and loaded during creation. Set afterwards,
  // as with the second address below, it loads at once; the attribute name is matched in either
  // case.
  wnd_->SetAttribute(L"url", L"https://web.service.test/home", TRUE);
  Create();
  ASSERT_TRUE(Engine());
  EXPECT_EQ(cef_testing::Record(Engine()).loadedUrls, std::vector<std::string>{kHome});
  EXPECT_EQ(wnd_->GetPageState(), 0);  // a load from creation leaves the state alone
  EXPECT_EQ(wnd_->GetRoot()->GetBkgndColor(), RGBA(0xff, 0xff, 0xff, 0xff));
  wnd_->SetAttribute(L"URL", L"https://web.service.test/next", FALSE);
  EXPECT_EQ(cef_testing::Record(Engine()).loadedUrls.size(), 2u);

  Korvel::CefWnd failing;
  cef_testing::FailNextCreateBrowser();
  EXPECT_FALSE(failing.Create(nullptr, WS_POPUP, 0, 0, 0, 10, 10));
}

TEST_F(CefWndTest, DeletingALiveWindowClosesItsBrowserAndNoLateCallbackReachesIt) {
  Create();
  CefRefPtr<CefBrowser> engine = Engine();
  ASSERT_TRUE(engine);
  cef_testing::FireTitleChange(engine, "late");
  cef_testing::FireLoadError(engine->GetMainFrame(), ERR_CONNECTION_REFUSED);
  cef_testing::FireLoadEnd(engine->GetMainFrame(), 200);
  HWND hwnd = wnd_->GetHwnd();
  // Deletes the object while three callbacks are queued, without DestroyWindow. The window's
  // handle and its browser must both be gone after the pump, and none of the callbacks may touch
  // the freed object.
  wnd_.reset();  // never destroyed first
  Pump();
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_TRUE(cef_testing::Record(engine).closed);
  EXPECT_TRUE(cef_testing::Record(engine).forceClose);
}

TEST_F(CefWndTest, LoadEndsSetThePageStateAndTheOverlay) {
  struct Case {
    int status;
    bool showLoading;
    int state;
    bool overlayVisible;  // after the error timer
    // Only status 200 counts as success: 204, 304 and 0 lead to state 3 just as 404 does. With
    // loading display off the state is still kept, but there is no overlay.
    bool errorShown;
  } cases[] = {
      {200, true, 2, false, false}, {404, true, 3, true, true}, {304, true, 3, true, true},
      {204, true, 3, true, true},   {0, true, 3, true, true},   {404, false, 3, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    wnd_ = std::make_unique<Korvel::CefWnd>();
    wnd_->SetShowLoading(c.showLoading);
    Create();
    std::vector<std::string> ends;
    wnd_->GetEventSet()->subscribeEvent(Korvel::EVT_WEBLOAD_END, [&](EventArgs* e) {
      auto* end = static_cast<Korvel::EventWebLoadEnd*>(e);
      ends.push_back(std::to_string(end->success) + " " + std::to_string(end->status) +
                     (end->hwnd == wnd_->m_hWnd ? " own" : " other") + (e->sender == wnd_->GetRoot() ? " root" : ""));
      return true;
    });
    wnd_->LoadUrl(L"https://web.service.test/home");
    // State 1 is set by LoadUrl itself, before anything is pumped; a load end then turns it into 2
    // or 3.
    EXPECT_EQ(wnd_->GetPageState(), 1);
    EXPECT_EQ(wnd_->GetOverlay() != nullptr, c.showLoading);
    if (c.showLoading) {
      EXPECT_TRUE(wnd_->GetOverlay()->IsVisible());
    }
    Finish(c.status);
    EXPECT_EQ(wnd_->GetPageState(), c.state);
    // For 404 the text is "0 404 own root": no success, the status, this window's handle, and the
    // root as sender. Only the last entry is compared, so earlier load ends do not matter.
    EXPECT_EQ(ends.back(), std::to_string(c.status == 200) + " " + std::to_string(c.status) + " own root");
    AfterTimer();
    if (auto* o = wnd_->GetOverlay()) {
      EXPECT_EQ(o->IsVisible() != FALSE, c.overlayVisible);
      EXPECT_EQ(o->FindChildByName(L"loadingError")->IsVisible() != FALSE, c.errorShown);
    }
    wnd_->DestroyWindow();
  }
}

TEST_F(CefWndTest, ASuccessWithinTheErrorDelayKeepsTheOverlayHidden) {
  wnd_->SetShowLoading(true);
  Create();
  wnd_->LoadUrl(L"https://web.service.test/home");
  // The failure starts the error timer and the success arrives before the clock moves. The timer
  // must not bring the overlay back over a page that has loaded.
  Finish(404);
  Finish(200);
  AfterTimer();
  EXPECT_FALSE(wnd_->GetOverlay()->IsVisible());
}

TEST_F(CefWndTest, EmptyUrlReloadsThePreviousOneAndTheOverlayIsMadeOnce) {
  wnd_->SetShowLoading(true);
  Create();
  wnd_->LoadUrl(L"https://web.service.test/a");
  Korvel::SWebLoadingWnd* overlay = wnd_->GetOverlay();
  // An empty address repeats the last one, so the same address is recorded twice and GetUrl still
  // returns it.
  wnd_->LoadUrl(L"");
  EXPECT_EQ(wnd_->GetOverlay(), overlay);
  EXPECT_EQ(wnd_->GetUrl(), L"https://web.service.test/a");
  EXPECT_EQ(cef_testing::Record(Engine()).loadedUrls,
            (std::vector<std::string>{"https://web.service.test/a", "https://web.service.test/a"}));
  // The reload button only takes the click.
  SWindow* reload = overlay->FindChildByName(L"btn_reload");
  ASSERT_TRUE(reload);
  EXPECT_TRUE(reload->FireCommand());
  // The click is reported as handled, yet no third load has been recorded.
  EXPECT_EQ(cef_testing::Record(Engine()).loadedUrls.size(), 2u);
}

TEST_F(CefWndTest, BridgeCallsRaiseTheNotifyWithTheWindowHandle) {
  Create();
  cef_testing::CommitPage(Engine()->GetMainFrame(), kHome, "<title>Home</title>");
  Pump();
  std::vector<std::wstring> got;
  bool handle = true;
  wnd_->GetEventSet()->subscribeEvent(Korvel::EVT_WEBVIEW_NOTIFY, [&](EventArgs* e) {
    auto* n = static_cast<Korvel::EventWebViewNotify*>(e);
    // The last part shows whether the event carries this window's handle, which lets a subscriber
    // with several pages tell them apart.
    got.push_back(n->name + L"|" + n->argument + (n->hwnd == wnd_->m_hWnd ? L"|own" : L"|other"));
    return handle;
  });
  cef_testing::CallFunction(Engine()->GetMainFrame(), "openPages", {CefV8Value::CreateString("{\"url\":1}")});
  Pump();
  EXPECT_EQ(got, std::vector<std::wstring>{L"openPages|{\"url\":1}|own"});
  handle = false;
  CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("exitApp");
  m->GetArgumentList()->SetString(0, "x");
  // The subscriber's answer is passed back: it now returns false, so the message counts as not
  // handled.
  EXPECT_FALSE(wnd_->OnProcessMessage(Engine(), PID_RENDERER, m));
}

TEST_F(CefWndTest, TitlesAndLoadErrorsBecomeEvents) {
  Create();
  std::vector<std::wstring> titles;
  std::vector<int> errors;
  wnd_->GetEventSet()->subscribeEvent(Korvel::EVT_TITLE_CHANGE, [&](EventArgs* e) {
    titles.push_back(static_cast<Korvel::EventTitleChange*>(e)->title);
    return true;
  });
  wnd_->GetEventSet()->subscribeEvent(Korvel::EVT_WEBLOAD_ERR, [&](EventArgs* e) {
    auto* err = static_cast<Korvel::EventWebLoadErr*>(e);
    // Network error codes are negative, so a 1 in the list can only mean a wrong window handle.
    errors.push_back(err->hwnd == wnd_->m_hWnd ? err->code : 1);
    return true;
  });
  cef_testing::FireTitleChange(Engine(), "Courseware");
  glog_testing::LogCapture capture;
  cef_testing::FireLoadError(Engine()->GetMainFrame(), ERR_ABORTED);
  Pump();
  EXPECT_EQ(titles, std::vector<std::wstring>{L"Courseware"});
  EXPECT_EQ(errors, std::vector<int>{-3});
  EXPECT_TRUE(capture.Contains("CefWnd::OnWebLoadErr: errorCode=-3"));
  // A title message without text must be accepted and raise the event with an empty title.
  EXPECT_EQ(wnd_->SendMessage(WM_USER + 103, 0, 0), 0);
  EXPECT_EQ(titles.back(), L"");
  EXPECT_EQ(wnd_->SendMessage(WM_USER + 101, 0, 0), 1);
  EXPECT_EQ(wnd_->SendMessage(WM_USER + 102, 0, 0), 0);
}

TEST_F(CefWndTest, ScriptsRunInTheMainFrameWithThePageUrl) {
  Create();
  wnd_->LoadUrl(L"https://web.service.test/home");
  wnd_->ExecuteJavaScript(L"window.addStudentAttendanceTime(0);");
  // An empty script is dropped, which is why one record is expected from two calls.
  wnd_->ExecuteJavaScript(L"");
  const auto& scripts = cef_testing::Record(Engine()).scripts;
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].code, "window.addStudentAttendanceTime(0);");
  EXPECT_EQ(scripts[0].url, kHome);
  EXPECT_EQ(scripts[0].line, 0);
  EXPECT_TRUE(scripts[0].mainFrame);
}

TEST_F(CefWndTest, DestroyForceClosesTheBrowser) {
  Create();
  // Taken before the destruction, because the window gives up its own reference and Engine() would
  // return null.
  CefRefPtr<CefBrowser> engine = Engine();
  wnd_->DestroyWindow();
  Pump();
  EXPECT_TRUE(cef_testing::Record(engine).forceClose);
  EXPECT_TRUE(cef_testing::Record(engine).closed);
  EXPECT_FALSE(wnd_->GetPageBrowser()->GetBrowser());
}

TEST_F(CefWndTest, PageEventsHaveTheirIdsAndNames) {
  struct Case {
    int id;
    const wchar_t* name;
  } cases[] = {
      {Korvel::EventWebViewNotify::EventID, Korvel::EventWebViewNotify::EventName()},
      {Korvel::EventUpdateNotify::EventID, Korvel::EventUpdateNotify::EventName()},
      {Korvel::EventTitleChange::EventID, Korvel::EventTitleChange::EventName()},
      {Korvel::EventPlayerEnd::EventID, Korvel::EventPlayerEnd::EventName()},
      {Korvel::EventWebLoadEnd::EventID, Korvel::EventWebLoadEnd::EventName()},
      {Korvel::EventWebLoadErr::EventID, Korvel::EventWebLoadErr::EventName()},
  };
  const std::pair<int, std::wstring> expected[] = {
      {10000900, L"on_webview_notify"}, {10000901, L"on_update_notify"}, {10000904, L"on_title_change"},
      {10000906, L"on_player_end"},     {10000907, L"on_webload_end"},   {10000908, L"on_webload_err"},
  };
  // The two tables are matched by position, so a new event has to be added at the same place in
  // both.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].id, expected[i].first);
    EXPECT_EQ(std::wstring(cases[i].name), expected[i].second);
  }
  // The windowed page offers all eight, the two without a class included.
  for (int id : {10000900, 10000901, 10000902, 10000903, 10000904, 10000906, 10000907, 10000908})
    EXPECT_TRUE(wnd_->GetEventSet()->isEventPresent(id)) << id;
  EXPECT_FALSE(wnd_->GetEventSet()->isEventPresent(10000905));
}

TEST_F(CefWndTest, UpdateAndPlayerEventsCarryTheirFields) {
  Create();
  Korvel::EventUpdateNotify seen(nullptr);
  int ended = 0;
  wnd_->GetEventSet()->subscribeEvent(Korvel::EVT_UPDATE_NOTIFY, [&](EventArgs* e) {
    auto* u = static_cast<Korvel::EventUpdateNotify*>(e);
    // The fields are copied out inside the handler, so the checks below do not depend on the event
    // object after it was raised.
    seen.name = u->name, seen.value1 = u->value1, seen.value4 = u->value4, seen.sizeMb = u->sizeMb;
    seen.value6 = u->value6, seen.flag = u->flag, seen.threadId = u->threadId, seen.hwnd = u->hwnd;
    seen.window = u->window;
    return true;
  });
  wnd_->GetEventSet()->subscribeEvent(Korvel::EVT_PLAYER_END, [&](EventArgs* e) {
    ended = static_cast<Korvel::EventPlayerEnd*>(e)->value;
    return true;
  });
  // The size goes in as bytes and comes out in megabytes: 3 * 1048576 gives 3.0.
  wnd_->OnUpdateNotify(L"pkg", 1, 2, 3, 4, 3 * 1048576.0, 5, 6, true);
  wnd_->OnPlayerEnd(7);
  EXPECT_EQ(seen.name, L"pkg");
  EXPECT_EQ(seen.value1, 1);
  EXPECT_EQ(seen.value4, 4);
  EXPECT_FLOAT_EQ(seen.sizeMb, 3.0f);
  EXPECT_EQ(seen.value6, 6);
  EXPECT_TRUE(seen.flag);
  EXPECT_EQ(seen.threadId, GetCurrentThreadId());
  EXPECT_EQ(seen.hwnd, wnd_->m_hWnd);
  // Compared as a MessageHandler pointer, since a base class part can have a different address
  // from the whole window object.
  EXPECT_EQ(seen.window, static_cast<Korvel::MessageHandler*>(wnd_.get()));
  EXPECT_EQ(ended, 7);
}

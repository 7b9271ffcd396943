/*
 * Drives a Korvel::Browser against a fake page window, a fake message sink and the engine's test
 * hooks. Engine events are fired with cef_testing calls and delivered when the message loop is
 * pumped; the results are then read from the messages page_ collected, the strings the sink got,
 * or the engine's own record of the browser. Input goes the other way, from window messages passed
 * to the Browser into that record. The fixture starts the engine before each test and shuts it
 * down after, so a browser has to be closed and released before the engine stops.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "GLogTesting.h"
#include "browser/BridgeOrigin.h"
#include "browser/Browser.h"
#include "browser/CefLoad.h"
#include "cef/CefTesting.h"
#include "support/FakePage.h"

namespace {

const char* kPage = "https://web.service.test/home";

// Shared state for one test: the window and sink the browser reports to, and the browser itself.
// SetUp starts only the engine, so a test calls Make, or builds its own Browser when it has to
// change the steps of creation.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The allowed host has to match the host of kPage, or bridge calls from the loaded page would
    // be dropped by the origin check.
    Korvel::BridgeOrigin::SetHostsForTesting({"web.service.test"});
    // True turns on windowless rendering, which off-screen pages need; windowed pages work with it
    // as well.
    StartEngine(true);
  }
  // Runs in reverse order of the set-up. The browser is closed and its reference dropped first,
  // because CEF expects browser references to be released before shutdown. The null check covers a
  // test that failed before it made a browser, and the overrides go last so that the next test
  // starts from the defaults.
  void TearDown() override {
    if (browser_) browser_->CloseBrowser();
    browser_ = nullptr;
    Korvel::CefLoad::ShutDown();
    cef_testing::SetProcessArguments({});
    Korvel::BridgeOrigin::SetHostsForTesting({});
  }
  // A windowed Browser over page_, with its page loaded and the sink set.
  void Make(bool offScreen = false) {
    browser_ = new Korvel::Browser();
    // The two kinds of page differ in which setter receives the window, and the choice has to be
    // made before CreateBrowser.
    if (offScreen) {
      browser_->SetOffScreen(true);
      browser_->SetOsrWnd(&page_);
    } else {
      browser_->SetHostWnd(&page_);
    }
    // A failed ASSERT here leaves only Make, not the test that called it, so the test body goes on
    // with a browser that may be null.
    ASSERT_TRUE(browser_->CreateBrowser());
    browser_->SetMessageHandler(&sink_);
    cef_testing::CommitPage(cef()->GetMainFrame(), kPage, "<title>Home</title>");
    cef_testing::PumpUntilIdle();
    // Loading the home page has already produced title and load messages. They are dropped so that
    // tests can count messages from zero.
    page_.messages.clear();
  }
  CefRefPtr<CefBrowser> cef() { return browser_->GetBrowser(); }
  // Looks the record up through the live browser. A test that inspects the engine after
  // CloseBrowser keeps its own CefBrowser reference first and calls cef_testing::Record with that.
  cef_testing::BrowserRecord& record() { return cef_testing::Record(cef()); }

  // The browser holds plain pointers to page_ and sink_. Both are declared before browser_, so
  // they are destroyed after it.
  FakePage page_;
  FakeSink sink_;
  CefRefPtr<Korvel::Browser> browser_;
};

}  // namespace

TEST_F(BrowserTest, BridgeMessagesReachTheSinkThatIsSet) {
  // The accepted names depend on the kind of page: NotifyError is delivered from a windowed page
  // and refused from an off-screen one, and an unlisted name is refused by both.
  struct Case {
    bool offScreen;
    std::string name;
    bool delivered;
  } cases[] = {
      {false, "openPages", true},      {false, "enterClassroom", true}, {false, "exitApp", true},
      {false, "exitClassroom", true},  {false, "NotifyError", true},    {false, "other", false},
      {true, "enterClassroom", true},  {true, "exitApp", true},         {true, "NotifyError", false},
      {true, "other", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.offScreen ? " off-screen" : " windowed"));
    // Each case gets a fresh page and an empty sink, so the size check below sees this case's
    // delivery alone.
    page_ = FakePage();
    sink_.got.clear();
    Make(c.offScreen);
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(c.name);
    m->GetArgumentList()->SetString(0, "{}");
    // The origin is set by hand because the message is passed straight to the Browser. Without it
    // the message would be dropped for having no known origin, whatever its name.
    m->SetSourceOrigin("https://web.service.test");
    EXPECT_EQ(browser_->OnProcessMessageReceived(cef(), cef()->GetMainFrame(), PID_RENDERER, m), c.delivered);
    EXPECT_EQ(sink_.got.size(), c.delivered ? 1u : 0u);
    // Once the sink is cleared nothing is delivered.
    browser_->ClearMessageHandler();
    EXPECT_FALSE(browser_->OnProcessMessageReceived(cef(), cef()->GetMainFrame(), PID_RENDERER, m));
    browser_->CloseBrowser();
    // Lets the engine finish the close before the next round replaces browser_ with a new one.
    cef_testing::PumpUntilIdle();
  }
}

TEST_F(BrowserTest, PageCallsTravelThroughTheEngineAndForeignFramesAreDropped) {
  Make();
  cef_testing::CallFunction(cef()->GetMainFrame(), "enterClassroom",
                            {CefV8Value::CreateString("{\"lessonId\":\"123\"}")});
  // The call on the page only queues a process message; one turn of the loop delivers it. The sink
  // then records it as name, colon, argument.
  CefDoMessageLoopWork();
  EXPECT_EQ(sink_.got, std::vector<std::string>{"enterClassroom:{\"lessonId\":\"123\"}"});

  // A message from a foreign context is dropped here too, and so is one of
  // no known origin, whatever frame it names.
  CefRefPtr<CefFrame> foreign = cef_testing::AddSubFrame(cef()->GetMainFrame(), "https://ads.test/x");
  // Capturing starts after the accepted call, so the log must hold exactly the two refusals.
  // Comparing whole lines also proves that the argument, here the word secret, is not written to
  // the log.
  glog_testing::LogCapture capture;
  CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("exitApp");
  m->GetArgumentList()->SetString(0, "secret");
  m->SetSourceOrigin("https://ads.test");
  EXPECT_FALSE(browser_->OnProcessMessageReceived(cef(), foreign, PID_RENDERER, m));
  m->SetSourceOrigin("");
  // The frame is the allowed page's main frame, yet the message is refused: the decision rests on
  // the origin the message carries, and an empty one is logged as (none).
  EXPECT_FALSE(browser_->OnProcessMessageReceived(cef(), cef()->GetMainFrame(), PID_RENDERER, m));
  EXPECT_TRUE(sink_.got.size() == 1u);
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_EQ(capture.Lines()[0], "Browser: exitApp dropped from https://ads.test");
  EXPECT_EQ(capture.Lines()[1], "Browser: exitApp dropped from (none)");
}

TEST_F(BrowserTest, LoadEndsTitlesAndErrorsBecomePageMessages) {
  Make();
  // Served from now on: a sub-frame page that ends with 404.
  cef_testing::CommitPage(cef()->GetMainFrame(), "https://web.service.test/missing", "", 404);
  cef_testing::PumpUntilIdle();
  page_.messages.clear();
  cef_testing::CommitPage(cef()->GetMainFrame(), kPage,
                          "<title>Courseware</title><iframe src='https://web.service.test/missing'></iframe>");
  cef_testing::PumpUntilIdle();
  std::vector<std::string> seen;
  for (const auto& m : page_.messages) {
    // Flattens each message to its offset from WM_USER, posted or sent, lParam and text. A load
    // end with status 404 becomes "104 posted 404", with nothing after it because its text is
    // empty.
    seen.push_back(std::to_string(m.message - WM_USER) + (m.posted ? " posted " : " sent ") +
                   std::to_string(m.lParam) + (m.text.empty() ? "" : " " + CefString(m.text).ToString()));
  }
  // The title text is read while the message is sent; every frame's load end
  // is posted.
  ASSERT_EQ(seen.size(), 3u);
  // The title's lParam differs from run to run, so only the two ends of the string are compared:
  // the first 9 characters and the last 11, which are a space and the ten letters of the title.
  EXPECT_EQ(seen[0].substr(0, 9), "103 sent ");
  EXPECT_EQ(seen[0].substr(seen[0].size() - 11), " Courseware");
  // The sub-frame finishes before the main frame that contains it, so its 404 comes ahead of the
  // 200.
  EXPECT_EQ(seen[1], "104 posted 404");
  EXPECT_EQ(seen[2], "104 posted 200");

  page_.messages.clear();
  // ERR_ABORTED is -3 and arrives unchanged in lParam. Unlike a load end from the same windowed
  // page, a load error is sent, not posted.
  cef_testing::FireLoadError(cef()->GetMainFrame(), ERR_ABORTED);
  CefDoMessageLoopWork();
  ASSERT_EQ(page_.messages.size(), 1u);
  EXPECT_EQ(page_.messages[0].message, Korvel::kMsgLoadError);
  EXPECT_FALSE(page_.messages[0].posted);
  EXPECT_EQ(page_.messages[0].lParam, -3);
}

TEST_F(BrowserTest, OffScreenPagesSendEveryMessage) {
  Make(true);
  cef_testing::FireLoadEnd(cef()->GetMainFrame(), 204);
  CefDoMessageLoopWork();
  ASSERT_EQ(page_.messages.size(), 1u);
  // The same load end is posted when the page is windowed; here the window has handled it before
  // the engine callback returns.
  EXPECT_FALSE(page_.messages[0].posted);
  EXPECT_EQ(page_.messages[0].lParam, 204);
}

TEST_F(BrowserTest, NewWindowsGoToTheDefaultBrowser) {
  Make();
  // Walks the whole range of dispositions. True from OnBeforePopup cancels the pop-up, which is
  // expected from new foreground tab up to new window, and false for the values on either side,
  // such as the current tab or save to disk.
  for (int d = WOD_UNKNOWN; d <= WOD_IGNORE_ACTION; ++d) {
    CefWindowInfo info;
    CefRefPtr<CefClient> client = browser_.get();
    CefBrowserSettings settings;
    CefRefPtr<CefDictionaryValue> extra;
    bool expected = d >= WOD_NEW_FOREGROUND_TAB && d <= WOD_NEW_WINDOW;
    EXPECT_EQ(browser_->OnBeforePopup(cef(), cef()->GetMainFrame(), "https://example.test/", "",
                                      static_cast<cef_window_open_disposition_t>(d), true, CefPopupFeatures(), info,
                                      client, settings, extra, nullptr),
              expected)
        << d;
  }
  // The calls above went directly to the handler. This one goes through the engine, to show that
  // the returned true really stops a second browser from being made.
  cef_testing::FirePopup(cef()->GetMainFrame(), "https://example.test/", WOD_NEW_WINDOW);
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(cef_testing::Browsers().size(), 1u);  // no pop-up browser was made
}

TEST_F(BrowserTest, F12KeyDownOpensOneDeveloperToolsWindow) {
  Make();
  CefKeyEvent brace;
  brace.type = KEYEVENT_CHAR;
  // VK_F12 is 0x7B, which is 123, the same number as the character '{'. The handler therefore has
  // to look at the event type as well as the code, or typing a brace would open the tools.
  brace.windows_key_code = 123;  // '{'
  cef_testing::FireKey(cef(), brace);
  cef_testing::PumpUntilIdle();
  EXPECT_TRUE(record().devTools.empty());
  CefKeyEvent f12;
  f12.type = KEYEVENT_RAWKEYDOWN;
  f12.windows_key_code = VK_F12;
  cef_testing::FireKey(cef(), f12);
  // The second press comes while the tools are already requested and must not open another window.
  cef_testing::FireKey(cef(), f12);
  cef_testing::PumpUntilIdle();
  ASSERT_EQ(record().devTools.size(), 1u);
  EXPECT_EQ(record().devTools[0].windowInfo.window_name.ToString(), "Korvel");
  EXPECT_TRUE(record().devTools[0].windowInfo.popup);
  EXPECT_FALSE(record().devTools[0].hasClient);
  // The brace and both F12 presses make three keys, and each still reached the page.
  EXPECT_EQ(record().pageKeys.size(), 3u);  // never consumed
}

TEST_F(BrowserTest, ReloadSkipsTheBeforeUnloadDialogButLeavingDoesNot) {
  Make();
  cef_testing::SetBeforeUnload(cef(), "leave?");
  cef()->Reload();
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(record().beforeUnloadDialogsShown, 0);
  EXPECT_EQ(record().reloads, 1);

  // Set again so that the second half starts with a page that asks before it is left. Navigating
  // away shows the dialog once, where the reload showed none.
  cef_testing::SetBeforeUnload(cef(), "leave?");
  browser_->LoadUrl(L"https://web.service.test/next");
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(record().beforeUnloadDialogsShown, 1);  // the engine's own dialog

  // Kept because the record is read after the close, when browser_ can no longer be relied on to
  // hand out its engine browser.
  CefRefPtr<CefBrowser> engineBrowser = cef();
  browser_->CloseBrowser();
  cef_testing::PumpUntilIdle();
  // The count stays at the 1 left by the navigation: a forced close does not ask the page.
  EXPECT_EQ(cef_testing::Record(engineBrowser).beforeUnloadDialogsShown, 1);
  EXPECT_TRUE(cef_testing::Record(engineBrowser).forceClose);
  EXPECT_TRUE(cef_testing::Record(engineBrowser).closed);
}

TEST_F(BrowserTest, MouseMessagesBecomeEngineEventsInPageCoordinates) {
  Make();
  struct Case {
    UINT message;
    cef_mouse_button_type_t button;
    bool up;
    int clicks;
  } cases[] = {
      {WM_LBUTTONDOWN, MBT_LEFT, false, 1},   {WM_LBUTTONUP, MBT_LEFT, true, 1},
      {WM_LBUTTONDBLCLK, MBT_LEFT, false, 2}, {WM_RBUTTONDOWN, MBT_RIGHT, false, 1},
      {WM_RBUTTONUP, MBT_RIGHT, true, 1},     {WM_RBUTTONDBLCLK, MBT_RIGHT, false, 2},
      {WM_MBUTTONDOWN, MBT_MIDDLE, false, 1}, {WM_MBUTTONUP, MBT_MIDDLE, true, 1},
      {WM_MBUTTONDBLCLK, MBT_MIDDLE, false, 2},
  };
  for (const auto& c : cases) {
    record().input.clear();
    // The page's corner lies at (10, 20) in the window, so the point (15, 27) becomes (5, 7) in
    // the page. The left button and Shift bits of the WPARAM become the matching engine flags for
    // each kind of button message.
    browser_->SendMouseClickEvent(c.message, MK_LBUTTON | MK_SHIFT, MAKELPARAM(15, 27));
    ASSERT_EQ(record().input.size(), 1u);
    const auto& in = record().input[0];
    EXPECT_EQ(in.button, c.button) << c.message;
    EXPECT_EQ(in.mouseUp, c.up) << c.message;
    EXPECT_EQ(in.clickCount, c.clicks) << c.message;
    EXPECT_EQ(in.mouse.x, 5);
    EXPECT_EQ(in.mouse.y, 7);
    EXPECT_EQ(in.mouse.modifiers, static_cast<uint32_t>(EVENTFLAG_LEFT_MOUSE_BUTTON | EVENTFLAG_SHIFT_DOWN));
  }
  // Moves: outside the page only without the capture.
  struct Move {
    LPARAM point;
    bool capture;
    // With the page starting at x = 10, x = 50 is inside and x = 5 is to the left of it. The same
    // outside point is no leave while the window holds the capture, so a drag can run past the
    // edge.
    bool leave;
  } moves[] = {{MAKELPARAM(50, 30), false, false}, {MAKELPARAM(5, 30), false, true}, {MAKELPARAM(5, 30), true, false}};
  for (const auto& m : moves) {
    record().input.clear();
    page_.capture = m.capture;
    browser_->SendMouseMoveEvent(WM_MOUSEMOVE, 0, m.point);
    ASSERT_EQ(record().input.size(), 1u);
    EXPECT_EQ(record().input[0].mouseLeave, m.leave);
    EXPECT_EQ(browser_->IsPointerOutside(), m.leave);
  }
  // The wheel turns sideways while Shift is held.
  record().input.clear();
  browser_->SendMouseWheelEvent(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(20, 30));
  // The wheel distance sits in the high word of WPARAM, so -120 is stored as the WORD 65416 and
  // has to be read back as signed. Shift moves it from deltaY to deltaX.
  browser_->SendMouseWheelEvent(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-120)), MAKELPARAM(20, 30));
  ASSERT_EQ(record().input.size(), 2u);
  EXPECT_EQ(record().input[0].deltaX, 0);
  EXPECT_EQ(record().input[0].deltaY, 120);
  EXPECT_EQ(record().input[1].deltaX, -120);
  EXPECT_EQ(record().input[1].deltaY, 0);
  // Shift has already been used up in choosing the axis and is not passed on as a modifier as
  // well.
  EXPECT_EQ(record().input[1].mouse.modifiers, 0u);
}

TEST_F(BrowserTest, KeyMessagesCarryTypeSystemFlagAndModifiers) {
  Make();
  // Bit 24 of a key message's lParam marks an extended key. It tells apart keys that share a code:
  // Enter with the bit is the number pad's, while Home with the bit is the separate key and
  // without it the pad's.
  const LPARAM extended = static_cast<LPARAM>(1) << 24;
  struct Case {
    UINT message;
    WPARAM key;
    LPARAM lParam;
    int downKey;  // a key held down, or 0
    cef_key_event_type_t type;
    bool system;
    uint32_t modifiers;
  } cases[] = {
      {WM_KEYDOWN, 'A', 0, 0, KEYEVENT_RAWKEYDOWN, false, 0},
      {WM_SYSKEYDOWN, 'A', 0, VK_MENU, KEYEVENT_RAWKEYDOWN, true, EVENTFLAG_ALT_DOWN},
      {WM_KEYUP, 'A', 0, 0, KEYEVENT_KEYUP, false, 0},
      {WM_SYSKEYUP, 'A', 0, 0, KEYEVENT_KEYUP, true, 0},
      // Character codes are not keys: 'a' shares its code with a number-pad digit.
      {WM_CHAR, 'a', 0, 0, KEYEVENT_CHAR, false, 0},
      {WM_SYSCHAR, 'a', 0, 0, KEYEVENT_CHAR, true, 0},
      {WM_KEYDOWN, VK_RETURN, extended, 0, KEYEVENT_RAWKEYDOWN, false, EVENTFLAG_IS_KEY_PAD},
      {WM_KEYDOWN, VK_RETURN, 0, 0, KEYEVENT_RAWKEYDOWN, false, 0},
      {WM_KEYDOWN, VK_HOME, 0, 0, KEYEVENT_RAWKEYDOWN, false, EVENTFLAG_IS_KEY_PAD},
      {WM_KEYDOWN, VK_HOME, extended, 0, KEYEVENT_RAWKEYDOWN, false, 0},
      {WM_KEYDOWN, VK_NUMPAD0 + 5, 0, 0, KEYEVENT_RAWKEYDOWN, false, EVENTFLAG_IS_KEY_PAD},
      {WM_KEYDOWN, VK_LWIN, 0, 0, KEYEVENT_RAWKEYDOWN, false, EVENTFLAG_IS_LEFT},
      {WM_KEYDOWN, VK_RWIN, 0, 0, KEYEVENT_RAWKEYDOWN, false, EVENTFLAG_IS_RIGHT},
      {WM_KEYDOWN, VK_SHIFT, 0, VK_RSHIFT, KEYEVENT_RAWKEYDOWN, false, EVENTFLAG_SHIFT_DOWN | EVENTFLAG_IS_RIGHT},
      {WM_KEYDOWN, VK_CONTROL, 0, VK_LCONTROL, KEYEVENT_RAWKEYDOWN, false,
       EVENTFLAG_CONTROL_DOWN | EVENTFLAG_IS_LEFT},
  };
  for (const auto& c : cases) {
    if (c.downKey) {
      // The high bit of a key state means the key is held down. A left or right key also sets its
      // general code below, as a real keyboard does, because the modifier comes from the general
      // code and the side from the specific one.
      win32::SetKeyState(c.downKey, static_cast<short>(0x8000));
      if (c.downKey == VK_RSHIFT) win32::SetKeyState(VK_SHIFT, static_cast<short>(0x8000));
      if (c.downKey == VK_LCONTROL) win32::SetKeyState(VK_CONTROL, static_cast<short>(0x8000));
    }
    record().input.clear();
    browser_->SendKeyEvent(c.message, c.key, c.lParam);
    ASSERT_EQ(record().input.size(), 1u);
    const CefKeyEvent& k = record().input[0].key;
    EXPECT_EQ(k.type, c.type) << c.message << " " << c.key;
    EXPECT_EQ(k.is_system_key != 0, c.system) << c.message << " " << c.key;
    EXPECT_EQ(k.modifiers, c.modifiers) << c.message << " " << c.key;
    EXPECT_EQ(k.windows_key_code, static_cast<int>(c.key));
    EXPECT_EQ(k.native_key_code, static_cast<int>(c.lParam));
    // Releases the keys again, or the next row would see modifiers it does not expect.
    for (int key : {VK_MENU, VK_SHIFT, VK_RSHIFT, VK_CONTROL, VK_LCONTROL}) win32::SetKeyState(key, 0);
  }
  // For a toggle key the low bit means switched on, so the state is 1 here and not 0x8000.
  win32::SetKeyState(VK_CAPITAL, 1);
  record().input.clear();
  browser_->SendKeyEvent(WM_KEYDOWN, 'B', 0);
  EXPECT_EQ(record().input[0].key.modifiers, static_cast<uint32_t>(EVENTFLAG_CAPS_LOCK_ON));
  win32::SetKeyState(VK_CAPITAL, 0);
}

TEST_F(BrowserTest, OffScreenPaintsFillTheViewBitmap) {
  Make(true);
  EXPECT_EQ(record().windowInfo.windowless_rendering_enabled, true);
  EXPECT_EQ(record().settings.windowless_frame_rate, 60);
  std::vector<uint8_t> red(3 * 2 * 4);
  // Four bytes to a pixel in the order blue, green, red, alpha: offsets 2 and 3 set to 255 give
  // opaque red.
  for (size_t i = 0; i < red.size(); i += 4) red[i + 2] = 255, red[i + 3] = 255;
  // A pop-up paint of the same size comes first. It must neither fill the view bitmap with nines
  // nor invalidate the window, which is why one invalidation is expected below.
  cef_testing::FirePaint(cef(), PET_POPUP, std::vector<uint8_t>(3 * 2 * 4, 9), 3, 2);
  cef_testing::FirePaint(cef(), PET_VIEW, red, 3, 2);
  // Read before the pump, since the queued paints are delivered only there.
  int before = page_.invalidated;
  cef_testing::PumpUntilIdle();
  ASSERT_TRUE(browser_->GetViewBitmap());
  EXPECT_EQ(browser_->GetViewBitmap()->Width(), 3);
  EXPECT_EQ(browser_->GetViewBitmap()->Pixels(), red);
  EXPECT_EQ(page_.invalidated, before + 1);
  // The view rectangle is the page window's client size.
  CefRect rect;
  browser_->GetViewRect(cef(), rect);
  EXPECT_EQ(rect.width, 100);
  EXPECT_EQ(rect.height, 50);
  // A resize to the bitmap's size asks for nothing.
  int resizes = record().resizes;
  // The last paint was 3 by 2, so this size is already on show. One more column, 4 by 2, makes the
  // engine be asked once.
  browser_->OnHostResize(3, 2);
  EXPECT_EQ(record().resizes, resizes);
  browser_->OnHostResize(4, 2);
  EXPECT_EQ(record().resizes, resizes + 1);
}

TEST_F(BrowserTest, ClosedOffScreenWindowGetsNoLateCallbacks) {
  // Held by pointer and not in page_, so that the window can be destroyed while engine callbacks
  // are still waiting.
  auto page = std::make_unique<FakePage>();
  browser_ = new Korvel::Browser();
  browser_->SetOffScreen(true);
  browser_->SetOsrWnd(page.get());
  ASSERT_TRUE(browser_->CreateBrowser());
  browser_->SetMessageHandler(&sink_);
  cef_testing::PumpUntilIdle();
  CefRefPtr<CefBrowser> engineBrowser = cef();
  // Queued before the close, delivered after the window is gone.
  cef_testing::FirePaint(engineBrowser, PET_VIEW, std::vector<uint8_t>(4 * 4, 1), 2, 2);
  cef_testing::FireTitleChange(engineBrowser, "late");
  cef_testing::FireLoadError(engineBrowser->GetMainFrame(), ERR_ABORTED);
  // The order matters: closing cuts the browser off from the window and clearing cuts it off from
  // the sink, both before the window is freed and the queue is run.
  browser_->CloseBrowser();
  browser_->ClearMessageHandler();
  page.reset();
  cef_testing::PumpUntilIdle();  // under the address sanitizer a late call would be caught
  EXPECT_TRUE(cef_testing::Record(engineBrowser).closed);
}

TEST_F(BrowserTest, DownloadsGoToTheDocumentsFolderWithTheDialog) {
  // A documents folder of the test's own: the engine writes what it downloads.
  std::string own = (std::filesystem::temp_directory_path() / ("korvel_docs_" + std::to_string(::getpid()))).string();
  ::setenv("XDG_DOCUMENTS_DIR", own.c_str(), 1);
  Make();
  wchar_t docs[MAX_PATH] = {0};
  // TRUE creates the folder if it does not exist. The variable is set before this call and before
  // the downloads, so both resolve to the same place.
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, docs, CSIDL_PERSONAL, TRUE));
  std::string folder = CefString(std::wstring(docs)).ToString();
  if (!folder.empty() && folder.back() != '/') folder += "/";
  struct Case {
    std::string suggested;
    std::string path;
  } cases[] = {
      {"report.pdf", folder + "report.pdf"},
      {"../../.bashrc", folder + ".bashrc"},
      {"..", ""},
  };
  for (const auto& c : cases) {
    cef_testing::FireDownload(cef(), "https://web.service.test/f", c.suggested);
    cef_testing::PumpUntilIdle();
    const auto& d = record().downloads.back();
    EXPECT_TRUE(d.continued) << c.suggested;
    EXPECT_EQ(d.path, c.path);
    EXPECT_TRUE(d.showDialog);
  }
  ::unsetenv("XDG_DOCUMENTS_DIR");
  std::filesystem::remove_all(own);
}

TEST_F(BrowserTest, ExternalProtocolsAreRefused) {
  Make();
  glog_testing::LogCapture capture;
  browser_->LoadUrl(L"ms-settings:privacy?secret=1");
  cef_testing::PumpUntilIdle();
  EXPECT_TRUE(record().externalProtocols.empty());
  ASSERT_FALSE(page_.messages.empty());
  // The refusal reaches the page as an ordinary load error. The log names the scheme alone, so the
  // rest of the address, which may hold private data, stays out of it.
  EXPECT_EQ(page_.messages.back().lParam, ERR_UNKNOWN_URL_SCHEME);
  EXPECT_TRUE(capture.Contains("Browser::OnProtocolExecution refused: ms-settings"));
  EXPECT_FALSE(capture.Contains("secret"));
}

TEST_F(BrowserTest, RendererEndIsOnlyLogged) {
  Make();
  glog_testing::LogCapture capture;
  cef_testing::FireRenderProcessTerminated(cef(), TS_PROCESS_CRASHED);
  cef_testing::PumpUntilIdle();
  // TS_PROCESS_CRASHED has the value 2. The page is not reloaded on its own after a crash.
  EXPECT_TRUE(capture.Contains("Browser::OnRenderProcessTerminated, status:2"));
  EXPECT_EQ(record().reloads, 0);
}

TEST_F(BrowserTest, CreateFailureIsReported) {
  browser_ = new Korvel::Browser();
  browser_->SetHostWnd(&page_);
  cef_testing::FailNextCreateBrowser();
  EXPECT_FALSE(browser_->CreateBrowser());
  EXPECT_FALSE(browser_->GetBrowser());
  // Windowless pages need the engine's windowless rendering, which start-up
  // leaves off.
  Korvel::CefLoad::ShutDown();
  StartEngine(false);
  Korvel::Browser* osr = new Korvel::Browser();
  // The object is reference counted, so this holder frees it at the end of the test.
  CefRefPtr<Korvel::Browser> hold(osr);
  osr->SetOffScreen(true);
  osr->SetOsrWnd(&page_);
  EXPECT_FALSE(osr->CreateBrowser());
}

namespace {
LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }
}  // namespace

TEST_F(BrowserTest, WindowedPageFollowsItsHostWindowSize) {
  WNDCLASSW cls{};
  cls.lpfnWndProc = &HostProc;
  cls.lpszClassName = L"BrowserTestHost";
  RegisterClassW(&cls);
  // This test needs a real window, as the engine's child window must have a parent whose handle
  // can be checked. The client rectangle below repeats its 100 by 50 size.
  page_.hwnd = CreateWindowExW(0, L"BrowserTestHost", L"h", 0, 0, 0, 100, 50, nullptr, nullptr, nullptr, nullptr);
  page_.client = RECT{0, 0, 100, 50};
  Make();
  HWND child = cef()->GetHost()->GetWindowHandle();
  ASSERT_TRUE(child);
  EXPECT_EQ(GetParent(child), page_.hwnd);
  browser_->OnHostResize(640, 360);
  RECT rc;
  GetClientRect(child, &rc);
  EXPECT_EQ(rc.right, 640);
  EXPECT_EQ(rc.bottom, 360);
  browser_->CloseBrowser();
  // The child window is gone from the engine's side before its parent is destroyed.
  cef_testing::PumpUntilIdle();
  DestroyWindow(page_.hwnd);
}

TEST_F(BrowserTest, OnlyWebLinksReachTheShell) {
  Make();
  std::vector<std::wstring> opened;
  // Stands in for the system's launcher. A result above 32 means success for ShellExecute, so 42
  // reports that the link was opened.
  win32::SetShellLauncher([&](const std::wstring& verb, const std::wstring& file, const std::wstring&, int) {
    opened.push_back(verb + L" " + file);
    return 42;
  });
  for (const char* url : {"https://example.test/a", "http://example.test/b", "file:///etc/passwd", "korvel://x"}) {
    cef_testing::FirePopup(cef()->GetMainFrame(), url, WOD_NEW_FOREGROUND_TAB);
  }
  cef_testing::PumpUntilIdle();
  win32::SetShellLauncher(nullptr);
  // Just the http and https links arrive, in order. The file and custom scheme links are dropped,
  // and they open no browser of their own either.
  EXPECT_EQ(opened, (std::vector<std::wstring>{L"open https://example.test/a", L"open http://example.test/b"}));
  EXPECT_EQ(cef_testing::Browsers().size(), 1u);
}

TEST_F(BrowserTest, FocusRequestsGoToThePageWindowAndCursorsFollowThePointer) {
  Make();
  cef_testing::FireSetFocus(cef(), FOCUS_SOURCE_NAVIGATION);
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(page_.focused, 1);
  // The engine took no focus of its own: the handler cancelled it.
  for (const auto& in : record().input) EXPECT_NE(in.kind, cef_testing::InputRecord::kFocus);

  HCURSOR a = reinterpret_cast<HCURSOR>(0x10), b = reinterpret_cast<HCURSOR>(0x20);
  SetCursor(nullptr);
  cef_testing::FireCursorChange(cef(), a);  // pointer still outside: ignored
  cef_testing::PumpUntilIdle();
  // SetCursor returns the previous cursor, so passing null both reads what was set and clears it
  // for the next check.
  EXPECT_EQ(SetCursor(nullptr), nullptr);
  // Moving to a point inside the page clears the outside state, after which the engine's cursor is
  // taken over.
  browser_->SendMouseMoveEvent(WM_MOUSEMOVE, 0, MAKELPARAM(50, 30));
  cef_testing::FireCursorChange(cef(), b);
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(SetCursor(nullptr), b);
}

TEST_F(BrowserTest, ScriptDialogsAreTheEnginesOwn) {
  Make();
  cef_testing::FireJSDialog(cef(), JSDIALOGTYPE_CONFIRM, "sure?");
  cef_testing::FireContextMenu(cef());
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(record().jsDialogsShown, 1);
}

/*
 * Drives browsers through the public CEF calls and the cef_testing hooks, then compares what the
 * client and the browser records saw. The usual path is to trigger an event, pump the message loop
 * until it is idle, and read the log; checking before the pump would miss callbacks that are still
 * queued. Covered are script functions, popups, closing, keys, unload questions, painting and real
 * child windows. Tests on the fixture share its client, whose flags decide how a callback is
 * answered and whose log is cleared where earlier entries would blur the result.
 */
#include <gtest/gtest.h>

#include "support/EngineFixture.h"

// Order and timing of process messages are in the shared engine tests.
TEST_F(EngineTest, ANativeFunctionsReturnValueReachesItsCaller) {
  CefRefPtr<CefBrowser> browser = MakeBrowser();
  cef_testing::CommitPage(browser->GetMainFrame(), "https://pages.test/a", "<title>a</title>");
  cef_testing::PumpUntilIdle();
  auto call = cef_testing::CallFunction(browser->GetMainFrame(), "ping",
                                        {CefV8Value::CreateString("2"), CefV8Value::CreateInt(5)});
  // Stops here if the function never ran, since the next line dereferences its return value.
  ASSERT_TRUE(call.called);
  EXPECT_EQ(call.retval->GetIntValue(), 2);
}

TEST_F(EngineTest, EveryDocumentGetsAFreshContext) {
  CefRefPtr<CefBrowser> browser = MakeBrowser();
  CefRefPtr<CefFrame> main = browser->GetMainFrame();
  cef_testing::CommitPage(main, "https://pages.test/a", "<title>a</title>");
  cef_testing::PumpUntilIdle();
  CefRefPtr<CefFrame> sub = cef_testing::AddSubFrame(main, "https://ads.test/frame");
  // The new sub-frame has no function yet; one turn of the message loop is needed before its
  // context offers "ping".
  EXPECT_FALSE(cef_testing::CallFunction(sub, "ping", {}).called);
  CefDoMessageLoopWork();
  EXPECT_TRUE(cef_testing::CallFunction(sub, "ping", {}).called);

  // The page replaces its function; the native one no longer runs.
  cef_testing::SetGlobal(main, "ping", CefV8Value::CreateInt(1));
  auto replaced = cef_testing::CallFunction(main, "ping", {});
  EXPECT_FALSE(replaced.called);
  EXPECT_EQ(replaced.exception, "TypeError: ping is not a function");
  // A reload installs it again and drops the old sub-frame.
  browser->Reload();
  cef_testing::PumpUntilIdle();
  EXPECT_TRUE(cef_testing::CallFunction(main, "ping", {}).called);
  // The reference held here keeps the frame object alive past the reload, so it can still be asked
  // whether it is valid.
  EXPECT_FALSE(sub->IsValid());
  EXPECT_EQ(browser->GetFrameCount(), 1u);
  // The last context entry belongs to the main page, so the reload created a new context instead
  // of reusing the one whose function was replaced.
  EXPECT_EQ(app_->contexts.back(), "created https://pages.test/a");
}

TEST_F(EngineTest, PopupsGoThroughTheLifeSpanHandler) {
  CefRefPtr<CefBrowser> browser = MakeBrowser();
  cef_testing::CommitPage(browser->GetMainFrame(), "https://pages.test/a", "");
  cef_testing::PumpUntilIdle();
  cef_testing::FirePopup(browser->GetMainFrame(), "https://pages.test/new", WOD_NEW_FOREGROUND_TAB);
  cef_testing::PumpUntilIdle();
  // The trailing 3 is WOD_NEW_FOREGROUND_TAB. The client cancels this popup, which is why the
  // browser count stays at one.
  EXPECT_EQ(Lines("popup"), std::vector<std::string>{"popup https://pages.test/new 3"});
  EXPECT_EQ(cef_testing::Browsers().size(), 1u);

  client_->cancelPopups = false;
  cef_testing::FirePopup(browser->GetMainFrame(), "about:blank", WOD_NEW_POPUP);
  cef_testing::PumpUntilIdle();
  // An ASSERT, because the next line indexes the second browser; the opener is at index 0.
  ASSERT_EQ(cef_testing::Browsers().size(), 2u);
  EXPECT_TRUE(cef_testing::Browsers()[1]->IsPopup());
}

TEST_F(EngineTest, CallbacksQueuedBeforeACloseStillArriveThenNoneAfter) {
  CefRefPtr<CefBrowser> browser = MakeBrowser("", true);
  cef_testing::PumpUntilIdle();
  // Drops the entries from creation and loading so the whole log can be compared below, including
  // its order.
  client_->log.clear();
  // 4 x 2 pixels at 4 bytes each make 32 bytes, all 7. This paint is queued before the close and
  // must arrive; the title change comes after it and must not.
  cef_testing::FirePaint(browser, PET_VIEW, std::vector<uint8_t>(4 * 2 * 4, 7), 4, 2);
  browser->GetHost()->CloseBrowser(true);
  cef_testing::FireTitleChange(browser, "late");  // after the close was asked
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(client_->log, (std::vector<std::string>{"paint 0 4x2 7,7,7,7", "closed"}));
  EXPECT_TRUE(cef_testing::Record(browser).closed);
  EXPECT_TRUE(cef_testing::Record(browser).forceClose);
  EXPECT_TRUE(cef_testing::Browsers().empty());
}

TEST_F(EngineTest, KeysReachThePageUnlessTheHandlerConsumesThem) {
  CefRefPtr<CefBrowser> browser = MakeBrowser();
  CefKeyEvent key;
  key.type = KEYEVENT_RAWKEYDOWN;
  key.windows_key_code = 123;
  browser->GetHost()->SendKeyEvent(key);
  cef_testing::FireKey(browser, key);
  cef_testing::PumpUntilIdle();
  // 123 is the code of F12. A key sent through the host and one fired by the hook both pass the
  // handler, and both go on to the page.
  EXPECT_EQ(Lines("key"), (std::vector<std::string>{"key 0 123", "key 0 123"}));
  EXPECT_EQ(cef_testing::Record(browser).pageKeys.size(), 2u);
  client_->consumeKeys = true;
  cef_testing::FireKey(browser, key);
  cef_testing::PumpUntilIdle();
  // Still two: the third key was consumed by the handler and stopped there.
  EXPECT_EQ(cef_testing::Record(browser).pageKeys.size(), 2u);
}

TEST_F(EngineTest, BeforeUnloadAsksOnReloadAndNavigationButNotOnForcedClose) {
  CefRefPtr<CefBrowser> browser = MakeBrowser();
  cef_testing::CommitPage(browser->GetMainFrame(), "https://pages.test/a", "");
  cef_testing::PumpUntilIdle();
  cef_testing::SetBeforeUnload(browser, "sure?");
  browser->Reload();
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(Lines("beforeunload"), std::vector<std::string>{"beforeunload sure? reload"});
  EXPECT_EQ(Lines("end").size(), 2u);  // the reload went on

  // Unhandled: the engine's own dialog decides (stay by default).
  cef_testing::SetBeforeUnload(browser, "sure?");
  client_->handleBeforeUnload = false;
  // With the log emptied, a missing "end" entry below means the navigation did not go through.
  client_->log.clear();
  browser->GetMainFrame()->LoadURL("about:blank");
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(cef_testing::Record(browser).beforeUnloadDialogsShown, 1);
  EXPECT_TRUE(Lines("end").empty());

  client_->log.clear();
  // A forced close skips the question altogether, so the client logs the close and no
  // "beforeunload".
  browser->GetHost()->CloseBrowser(true);
  cef_testing::PumpUntilIdle();
  EXPECT_TRUE(Lines("beforeunload").empty());
  EXPECT_EQ(Lines("closed").size(), 1u);
}

TEST_F(EngineTest, WindowlessBrowsersPaintAfterLoadsAndResizes) {
  CefRefPtr<CefBrowser> browser = MakeBrowser("about:blank", true);
  cef_testing::PumpUntilIdle();
  // A single white 4 x 2 paint follows the load. The resize adds one more, which makes the two
  // counted below.
  EXPECT_EQ(Lines("paint"), std::vector<std::string>{"paint 0 4x2 255,255,255,255"});
  browser->GetHost()->WasResized();
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(Lines("paint").size(), 2u);
  EXPECT_EQ(cef_testing::Record(browser).resizes, 1);
}

// Starts the engine itself instead of using the fixture, because it needs default settings, where
// windowless rendering is off. Creation reports failure by returning a null browser.
TEST(EngineCreate, WindowlessNeedsTheSettingAndCreationCanFail) {
  cef_testing::SetProcessArguments({"prog"});
  ASSERT_TRUE(CefInitialize(CefMainArgs(), CefSettings(), nullptr, nullptr));
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefWindowInfo windowless;
  windowless.SetAsWindowless(nullptr);
  EXPECT_FALSE(CefBrowserHost::CreateBrowserSync(windowless, client.get(), "", CefBrowserSettings(), nullptr, nullptr));
  CefWindowInfo child;
  child.SetAsChild(nullptr, RECT{0, 0, 10, 10});
  // Affects one creation only: the first attempt fails, and the next one with the same arguments
  // succeeds.
  cef_testing::FailNextCreateBrowser();
  EXPECT_FALSE(CefBrowserHost::CreateBrowserSync(child, client.get(), "", CefBrowserSettings(), nullptr, nullptr));
  EXPECT_TRUE(CefBrowserHost::CreateBrowserSync(child, client.get(), "", CefBrowserSettings(), nullptr, nullptr));
  // The engine is process-wide, so it is shut down and the arguments are reset before another test
  // starts it.
  CefShutdown();
  cef_testing::SetProcessArguments({});
}

namespace {
LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }
}  // namespace

TEST_F(EngineTest, WindowedBrowsersLiveInAChildWindowThatTakesKeys) {
  WNDCLASSW cls{};
  cls.lpfnWndProc = &PlainProc;
  cls.lpszClassName = L"EngineTestParent";
  // The class has to be registered before a window can be created from it by name.
  RegisterClassW(&cls);
  HWND parent = CreateWindowExW(0, L"EngineTestParent", L"p", 0, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent);
  CefWindowInfo info;
  info.SetAsChild(parent, RECT{0, 0, 300, 200});
  CefRefPtr<CefBrowser> browser =
      CefBrowserHost::CreateBrowserSync(info, client_.get(), "", CefBrowserSettings(), nullptr, nullptr);
  HWND view = browser->GetHost()->GetWindowHandle();
  ASSERT_TRUE(view);
  EXPECT_EQ(GetParent(view), parent);
  RECT rc;
  GetClientRect(view, &rc);
  // A client rectangle starts at 0, so its right edge is the width: the view fills the 300 pixels
  // asked for.
  EXPECT_EQ(rc.right, 300);
  // SendMessageW runs the window procedure before it returns, but the key callback is read only
  // after the pump.
  SendMessageW(view, WM_KEYDOWN, VK_F12, 0);
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(Lines("key"), std::vector<std::string>{"key 0 123"});
  browser->GetHost()->CloseBrowser(true);
  cef_testing::PumpUntilIdle();
  // Checked while the parent still exists, so it is the close that removed the view and not the
  // destruction of its parent.
  EXPECT_FALSE(IsWindow(view));
  DestroyWindow(parent);
}

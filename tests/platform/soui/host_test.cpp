/*
 * Runs real host windows, native child windows, modal loops, timers, menus and message boxes
 * against the toolkit. TestHost records what it receives and obeys private WM_USER messages, so a
 * test can post an action that takes place inside a running loop. Handler creates and destroys the
 * native windows behind realwnd elements. The modal start hook, the scripts and the clock are
 * shared by all tests, so whoever sets them must have them reset. Posted messages and timer ticks
 * arrive when Pump or a modal loop serves the queue.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/SouiTestApp.h"
#include "soui/SHostWnd.h"
#include "soui/SMenu.h"
#include "soui/SMessageBox.h"
#include "soui/SNotifyCenter.h"

using namespace SOUI;

namespace {

// Empties the queue and returns; unlike a GetMessage loop it does not wait for more.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Positions count from the root's padding of 5, @ marks a size and a minus sign measures from the
// far edge. In the 400x300 host btn becomes (5, 5, 55, 25), and box runs from 295 - 20 = 275 down
// to 295 and from 5 to 395.
const char kLayout[] =
    "<SOUI title=\"Korvel直播教室\" width=\"400\" height=\"300\"><root padding=\"5,5,5,5\">"
    "<button name=\"btn\" pos=\"0,0,@50,@20\"/>"
    "<realwnd name=\"rw\" wndclass=\"Native\" pos=\"10,30,@100,@50\"/>"
    "<window name=\"box\" pos=\"0,-20,-0,-0\"/>"
    "</root></SOUI>";

// Records what the toolkit asks of it; makes a plain child window.
struct Handler : TObjRefImpl<IRealWndHandler> {
  HWND OnRealWndCreate(SRealWnd* wnd) override {
    created.push_back(wnd->GetParamClass());
    HWND host = wnd->GetContainer()->GetHostHwnd();
    // A "Layer" is a pop-up owned by the host, as the live window's layers are.
    DWORD style = wnd->GetParamClass() == L"Layer" ? WS_POPUP : WS_CHILD;
    // Needs the window class registered in SetUp. The 1x1 size is a placeholder; the toolkit
    // places the window over its element later.
    HWND h = CreateWindowExW(0, L"SOUINATIVETEST", L"", style, 0, 0, 1, 1, host, nullptr, nullptr, nullptr);
    // Kept with the element so that OnRealWndDestroy can find the window again; a null handle is
    // skipped there.
    wnd->SetData(h);
    return h;
  }
  void OnRealWndDestroy(SRealWnd* wnd) override {
    destroyed.push_back(wnd->GetParamClass());
    if (HWND h = static_cast<HWND>(wnd->GetData())) DestroyWindow(h);
  }
  BOOL OnRealWndInit(SRealWnd*) override { return FALSE; }
  BOOL OnRealWndSize(SRealWnd*) override { return FALSE; }
  std::vector<SStringW> created, destroyed;
};

// A host that records sizes and commands and can end itself.
class TestHost : public SHostDialog {
 public:
  explicit TestHost(const wchar_t* layout = L"LAYOUT:XML_TEST") : SHostDialog(layout) {}
  // Records first, then passes most messages on to SHostDialog. The WM_USER messages are commands
  // from the tests: +1 ends the dialog with wp as the result, +2 destroys the window, +3 runs
  // onUser3 and +5 deletes the object.
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override {
    if (msg == WM_SIZE) {
      sizes.push_back(static_cast<int>(wp));
      // Read before the base class sees WM_SIZE, so the value shows whether layout was finished by
      // the time a host's own handler runs.
      if (GetRoot()) rootAtSize = GetRoot()->GetWindowRect();
    }
    if (msg == WM_TIMER && wp == 1001) ++hostTimer;
    if (msg == WM_USER + 1) {
      EndDialog(static_cast<INT_PTR>(wp));
      return TRUE;
    }
    if (msg == WM_USER + 2) {
      DestroyWindow();
      return TRUE;
    }
    if (msg == WM_USER + 5) {  // only for hosts made with new
      // No member may be touched after this, hence the immediate return without calling the base
      // class.
      delete this;
      return TRUE;
    }
    if (msg == WM_USER + 3 && onUser3) {
      onUser3();
      return TRUE;
    }
    return SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
  }
  BOOL _HandleEvent(EventArgs* evt) override {
    if (evt->GetID() == EVT_CMD) {
      commands.push_back(evt->nameFrom);
      // The command is recorded first; the window then goes away while its button is still raising
      // the event.
      if (destroyOnCommand) DestroyWindow();
      return TRUE;
    }
    return FALSE;
  }
  std::vector<int> sizes;
  CRect rootAtSize;
  std::vector<SStringW> commands;
  int hostTimer = 0;
  bool destroyOnCommand = false;
  std::function<void()> onUser3;
};

class HostTest : public soui_testing::SouiTest {
 protected:
  void SetUp() override {
    // Comes first because app_ and the resources used below belong to the base fixture.
    SouiTest::SetUp();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = L"SOUINATIVETEST";
    RegisterClassExW(&wc);
    handler_ = new Handler();
    app_->SetRealWndHandler(handler_);
    // The application holds its own reference now, so the one from new is given up. handler_ stays
    // as a borrowed pointer for the checks.
    handler_->Release();
    AddResources({{{"LAYOUT", "XML_TEST"}, kLayout},
                  {{"uidef", "xml_init"}, "<uidef><string><item name=\"t\" value=\"标题\"/><item name=\"m\" value=\"msg\"/></string></uidef>"},
                  {{"SMENU", "menu_main_usersetting"},
                   "<menu_main_usersetting><menu><item id=\"1\" text=\"about\"><window name=\"updateFlag\" visible=\"0\"/></item>"
                   "<item id=\"2\" text=\"settings\"/><item id=\"5\" text=\"log\"/></menu></menu_main_usersetting>"}});
  }
  // Hooks and scripts are static and many capture locals of a finished test by reference, so they
  // are cleared before anything else runs. Leftover messages are then served while the application
  // still exists.
  void TearDown() override {
    SHostDialog::SetModalStartHook(nullptr);
    SetMessageBoxScript(nullptr);
    ClearMessageBoxCalls();
    SMenu::SetChoiceScript(nullptr);
    Pump();
    SouiTest::TearDown();
  }
  Handler* handler_ = nullptr;
};

TEST_F(HostTest, BuildsTheTreeFromTheLayoutInsideANativeWindow) {
  TestHost host;
  HWND h = host.Create(nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FindWindowW(L"SOUIHOST", L"Korvel直播教室"), h);
  SWindow* root = host.GetRoot();
  EXPECT_EQ(root->GetWindowRect(), CRect(0, 0, 400, 300));
  EXPECT_EQ(root->FindChildByName(L"btn")->GetWindowRect(), CRect(5, 5, 55, 25));
  EXPECT_EQ(root->FindChildByName(L"box")->GetWindowRect(), CRect(5, 275, 395, 295));
  // The real window was made while the element was created and sits over it.
  ASSERT_EQ(handler_->created, std::vector<SStringW>{L"Native"});
  auto* rw = root->FindChildByName2<SRealWnd>(L"rw");
  RECT r{};
  // Window rectangles are in screen coordinates, so the host's client origin is subtracted: 5 of
  // padding plus 10 and 30 from pos gives 15 and 35.
  GetWindowRect(rw->GetRealHwnd(), &r);
  POINT origin{0, 0};
  ClientToScreen(h, &origin);
  EXPECT_EQ(r.left - origin.x, 15);
  EXPECT_EQ(r.top - origin.y, 35);
  EXPECT_EQ(r.right - r.left, 100);

  // At 500x400 the far edges move to 495 and 395, so box starts at 375. SWP_NOMOVE keeps the
  // origin taken above valid.
  host.SetWindowPos(nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(root->FindChildByName(L"box")->GetWindowRect(), CRect(5, 375, 495, 395));

  // The native window follows moves of its element and the visibility above it.
  rw->SetAttribute(L"pos", L"20,40,@100,@50", FALSE);
  GetWindowRect(rw->GetRealHwnd(), &r);
  EXPECT_EQ(r.left - origin.x, 25);
  // IsWindowVisible also depends on the parents, so this asks nothing while the host is hidden.
  // The strict check follows once the host is shown.
  EXPECT_TRUE(IsWindowVisible(rw->GetRealHwnd()) || !IsWindowVisible(h));
  host.ShowWindow(SW_SHOWNORMAL);
  rw->ShowRealWindow();
  EXPECT_TRUE(IsWindowVisible(rw->GetRealHwnd()));
  // The host window itself remains shown; the native window has to follow its element tree.
  root->SetVisible(FALSE);
  EXPECT_FALSE(IsWindowVisible(rw->GetRealHwnd()));
  root->SetVisible(TRUE);
  EXPECT_TRUE(IsWindowVisible(rw->GetRealHwnd()));

  // Saved now because rw is destroyed together with the tree.
  HWND native = rw->GetRealHwnd();
  host.DestroyWindow();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(IsWindow(native));
  EXPECT_EQ(handler_->destroyed, std::vector<SStringW>{L"Native"});
  EXPECT_EQ(host.GetRoot(), nullptr);
}

TEST_F(HostTest, SystemCommandsMaximiseAndRestoreWithSizeTypes) {
  TestHost host;
  host.Create(nullptr);
  host.ShowWindow(SW_SHOWNORMAL);
  // Forgets the sizes reported while the window was made and shown.
  host.sizes.clear();
  // The low four bits of a system command are reserved, and a double click on the caption sets
  // them like this. The host has to mask them off before comparing.
  host.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE | HTCAPTION);
  EXPECT_TRUE(GetWindowLongW(host.m_hWnd, GWL_STYLE) & WS_MAXIMIZE);
  host.SendMessage(WM_SYSCOMMAND, SC_RESTORE);
  EXPECT_FALSE(GetWindowLongW(host.m_hWnd, GWL_STYLE) & WS_MAXIMIZE);
  ASSERT_GE(host.sizes.size(), 2u);
  // First and last are compared instead of the full list, so extra size messages in between are
  // allowed.
  EXPECT_EQ(host.sizes.front(), SIZE_MAXIMIZED);
  EXPECT_EQ(host.sizes.back(), SIZE_RESTORED);
}

TEST_F(HostTest, MouseInputReachesTheWindowUnderItAndCommandsTheHost) {
  TestHost host;
  host.Create(nullptr);
  // (10, 10) lies inside btn, which covers (5, 5) to (55, 25).
  host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(host.commands, std::vector<SStringW>{L"btn"});
  // Released outside the button: no click.
  host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 200));
  EXPECT_EQ(host.commands.size(), 1u);
}

TEST_F(HostTest, AHostMayDestroyItselfFromItsOwnButtonHandler) {
  TestHost host;
  HWND h = host.Create(nullptr);
  host.destroyOnCommand = true;
  // Sent through the saved handle, which is still needed for IsWindow after the host has destroyed
  // its window.
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(host.commands.size(), 1u);
}

TEST_F(HostTest, DoModalReturnsTheEndCodeAndDisablesOnlyTheOwner) {
  TestHost owner;
  owner.Create(nullptr);
  TestHost other;
  other.Create(nullptr);
  TestHost dlg;
  // Both start with the opposite of the expected value, so a hook that does not run fails the
  // test.
  bool ownerEnabledDuring = true, otherEnabledDuring = false;
  // The hook runs once the owner is disabled but before the loop serves messages. The end request
  // is therefore posted and waits in the queue; its wp of 5 becomes the result of DoModal.
  SHostDialog::SetModalStartHook([&](SHostDialog* d) {
    ownerEnabledDuring = IsWindowEnabled(owner.m_hWnd);
    otherEnabledDuring = IsWindowEnabled(other.m_hWnd);
    d->PostMessage(WM_USER + 1, 5);
  });
  EXPECT_EQ(dlg.DoModal(owner.m_hWnd), 5);
  EXPECT_FALSE(ownerEnabledDuring);
  EXPECT_TRUE(otherEnabledDuring);
  EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
  EXPECT_FALSE(dlg.IsWindow());
  // A second run makes the window again.
  EXPECT_EQ(dlg.DoModal(owner.m_hWnd), 5);
}

TEST_F(HostTest, OwnSizeHandlersSeeTheTreeAlreadyLaidOut) {
  TestHost host;
  host.Create(nullptr, WS_POPUP, 0, 0, 0, 800, 600);
  EXPECT_EQ(host.rootAtSize, CRect(0, 0, 800, 600));
  host.SetWindowPos(nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(host.rootAtSize, CRect(0, 0, 1000, 700));
}

TEST_F(HostTest, PopUpNativeWindowsSitOverTheirElementOnTheScreenAndFollowTheHost) {
  pugi::xml_document layout;
  layout.load_string(
      "<SOUI width=\"400\" height=\"300\"><root>"
      "<realwnd name=\"layer\" wndclass=\"Layer\" pos=\"10,72,@100,@50\"/>"
      "<realwnd name=\"child\" wndclass=\"Native\" pos=\"20,30,@40,@20\"/>"
      "</root></SOUI>");
  // No layout name this time: the tree comes from the parsed element. The document is declared
  // before the host and so outlives it, which matters because pugi nodes merely point into their
  // document.
  TestHost host(nullptr);
  host.SetLayoutXml(layout.child("SOUI"));
  ASSERT_TRUE(host.Create(nullptr, WS_POPUP, 0, 300, 200, 400, 300));
  HWND layer = host.GetRoot()->FindChildByName2<SRealWnd>(L"layer")->GetRealHwnd();
  HWND child = host.GetRoot()->FindChildByName2<SRealWnd>(L"child")->GetRealHwnd();
  RECT r{};
  GetWindowRect(layer, &r);
  // Screen position of the host plus pos, with no padding here: 300 + 10 and 200 + 72, then 100x50
  // in size.
  EXPECT_EQ(CRect(r), CRect(310, 272, 410, 322));
  // A child window keeps its place inside the host's client area.
  GetWindowRect(child, &r);
  EXPECT_EQ(CRect(r), CRect(320, 230, 360, 250));

  // Windows moves child windows along with their parent but not owned pop-ups, so the host has to
  // move the layer itself: 500 + 10 = 510 and 100 + 72 = 172.
  host.SetWindowPos(nullptr, 500, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  GetWindowRect(layer, &r);
  EXPECT_EQ(CRect(r), CRect(510, 172, 610, 222));
  GetWindowRect(child, &r);
  EXPECT_EQ(CRect(r), CRect(520, 130, 560, 150));
}

TEST_F(HostTest, CentringATopLevelWindowUsesItsMonitorsWorkArea) {
  RECT work{};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &info));
  work = info.rcWork;
  TestHost hidden;
  hidden.Create(nullptr, WS_POPUP, 0, 0, 0, 300, 100);
  struct Case {
    const char* what;
    HWND over;
  } cases[] = {{"over itself", nullptr}, {"over none", nullptr}, {"over a hidden window", hidden.m_hWnd}};
  for (auto& c : cases) {
    TestHost host;
    host.Create(nullptr, WS_POPUP, 0, 0, 0, 400, 300);
    // The handle exists only inside the loop, so this case is filled in here.
    if (std::string(c.what) == "over itself") c.over = host.m_hWnd;
    host.CenterWindow(c.over);
    RECT r{};
    host.GetWindowRect(&r);
    // Half of the 400x300 host is 200 and 150. A null or hidden window to centre over, or the host
    // itself, falls back to the work area.
    EXPECT_EQ(r.left, (work.left + work.right) / 2 - 200) << c.what;
    EXPECT_EQ(r.top, (work.top + work.bottom) / 2 - 150) << c.what;
    EXPECT_EQ(r.right - r.left, 400) << c.what;
  }
  // Over a shown window: centred over it, kept on the work area.
  TestHost owner;
  owner.Create(nullptr, WS_POPUP, 0, work.left, work.top, 200, 100);
  owner.ShowWindow(SW_SHOWNORMAL);
  TestHost dlg;
  dlg.Create(nullptr, WS_POPUP, 0, 0, 0, 100, 50);
  dlg.CenterWindow(owner.m_hWnd);
  RECT r{};
  dlg.GetWindowRect(&r);
  // The spare room is halved: (200 - 100) / 2 = 50 across and (100 - 50) / 2 = 25 down.
  EXPECT_EQ(CRect(r), CRect(work.left + 50, work.top + 25, work.left + 150, work.top + 75));
  TestHost big;
  big.Create(nullptr, WS_POPUP, 0, 0, 0, 600, 400);
  big.CenterWindow(owner.m_hWnd);
  big.GetWindowRect(&r);
  // Centred exactly, 600x400 over 200x100 would begin 200 to the left of and 150 above the work
  // area, so it is moved back to the corner.
  EXPECT_EQ(r.left, work.left);
  EXPECT_EQ(r.top, work.top);
}

TEST_F(HostTest, ADialogDeletedByAMessageOfItsOwnRunEndsItSafely) {
  TestHost owner;
  owner.Create(nullptr);
  auto* dlg = new TestHost();
  // The object is deleted from within its own loop. DoModal must notice this without reading its
  // members, still enable the owner and report IDCANCEL.
  SHostDialog::SetModalStartHook([](SHostDialog* d) { d->PostMessage(WM_USER + 5); });
  EXPECT_EQ(dlg->DoModal(owner.m_hWnd), IDCANCEL);
  EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));

  // Deleted by the start hook, before its loop ran.
  auto* early = new TestHost();
  SHostDialog::SetModalStartHook([](SHostDialog* d) { delete d; });
  EXPECT_EQ(early->DoModal(owner.m_hWnd), IDCANCEL);
  EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
}

TEST_F(HostTest, ADialogWithoutALoopEnablesItsOwnerAgainAndHides) {
  // Hands out no loop, so DoModal cannot run. It must undo what it has done by then, enabling the
  // owner and hiding the dialog, and return -1.
  struct FailingFactory : TObjRefImpl<IMsgLoopFactory> {
    HRESULT CreateMsgLoop(SMessageLoop**) override { return E_FAIL; }
    void DestroyMsgLoop(SMessageLoop* loop) override { delete loop; }
  };
  TestHost owner;
  owner.Create(nullptr);
  auto* f = new FailingFactory();
  app_->SetMsgLoopFactory(f);
  f->Release();
  TestHost dlg;
  EXPECT_EQ(dlg.DoModal(owner.m_hWnd), -1);
  EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
  EXPECT_FALSE(dlg.IsWindowVisible());
}

TEST_F(HostTest, ADisabledHostTakesNoMouseInput) {
  TestHost owner;
  owner.Create(nullptr);
  TestHost dlg;
  SHostDialog::SetModalStartHook([&](SHostDialog* d) {
    // The owner's button while the dialog runs: nothing happens.
    SendMessageW(owner.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    SendMessageW(owner.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    SendMessageW(owner.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    d->PostMessage(WM_USER + 1, IDOK);
  });
  EXPECT_EQ(dlg.DoModal(owner.m_hWnd), IDOK);
  EXPECT_TRUE(owner.commands.empty());
  // Enabled again, the same clicks reach it.
  SendMessageW(owner.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  SendMessageW(owner.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(owner.commands, std::vector<SStringW>{L"btn"});
}

TEST_F(HostTest, EndDialogOutsideAModalRunOnlyHides) {
  TestHost dlg;
  dlg.Create(nullptr);
  dlg.ShowWindow(SW_SHOWNORMAL);
  // There is no loop to end, so the window is kept and can be shown again.
  dlg.EndDialog(IDOK);
  EXPECT_TRUE(dlg.IsWindow());
  EXPECT_FALSE(dlg.IsWindowVisible());
  dlg.ShowWindow(SW_SHOWNORMAL);
  EXPECT_TRUE(dlg.IsWindowVisible());
}

TEST_F(HostTest, NestedModalLoopsEndWhenTheirOwnerIsDestroyed) {
  TestHost outer;
  TestHost inner;
  // A start value that differs from the expected IDCANCEL, so a skipped inner run is noticed.
  INT_PTR innerResult = -7;
  int starts = 0;
  // Called for both dialogs. The outer one gets the message that starts the inner run; the inner
  // one gets a message without effect, so nothing but the loss of its owner can end it.
  SHostDialog::SetModalStartHook([&](SHostDialog* d) {
    ++starts;
    if (d == &outer) d->PostMessage(WM_USER + 3);
    else d->PostMessage(WM_USER + 4);  // nothing handles it; the owner's end comes from the outer window
  });
  outer.onUser3 = [&] {
    // Inside the outer loop: run the inner dialog owned by the outer one, and
    // destroy the outer window from a message the inner loop serves.
    PostMessageW(outer.m_hWnd, WM_USER + 2, 0, 0);
    innerResult = inner.DoModal(outer.m_hWnd);
  };
  INT_PTR outerResult = outer.DoModal(nullptr);
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(innerResult, IDCANCEL);
  EXPECT_EQ(outerResult, IDCANCEL);
  EXPECT_FALSE(outer.IsWindow());
  EXPECT_FALSE(inner.IsWindow());
}

TEST_F(HostTest, EveryModalLoopComesFromTheFactory) {
  struct CountingFactory : TObjRefImpl<IMsgLoopFactory> {
    HRESULT CreateMsgLoop(SMessageLoop** loop) override {
      ++made;
      *loop = new SMessageLoop();
      return S_OK;
    }
    // Loops go back to the factory that made them, so made and destroyed must match.
    void DestroyMsgLoop(SMessageLoop* loop) override {
      ++destroyed;
      delete loop;
    }
    int made = 0, destroyed = 0;
  };
  auto* f = new CountingFactory();
  app_->SetMsgLoopFactory(f);
  TestHost dlg;
  SHostDialog::SetModalStartHook([](SHostDialog* d) { d->PostMessage(WM_USER + 1, 1); });
  dlg.DoModal(nullptr);
  EXPECT_EQ(f->made, 1);
  EXPECT_EQ(f->destroyed, 1);
  // Released last, because the counters are read after the run; the test keeps its own reference
  // until then.
  f->Release();
}

TEST_F(HostTest, RunEndsWhenTheMainWindowIsDestroyed) {
  TestHost main;
  HWND h = main.Create(nullptr);
  // Waits in the queue until Run serves it, so the window dies inside the loop.
  main.PostMessage(WM_USER + 2);
  EXPECT_EQ(app_->Run(h), 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(app_->Run(h), 0);  // a dead window: returns at once
}

// Timer 7 ticks at 100 and is re-armed at 150, which moves its next tick from 200 to 250; hence
// nothing at 210. At 250 both are due and 8 comes first. With 7 killed, advancing to 550 passes
// just one more tick of 8, at 500.
TEST_F(HostTest, ToolkitAndHostTimersOnTheManualClock) {
  win32::UseManualClock();
  struct TimerWnd : SWindow {
    std::vector<int> ticks;
    void OnTimer(char id) override { ticks.push_back(id); }
  };
  SAutoRefPtr<TimerWnd> w;
  w.Attach(new TimerWnd());
  ASSERT_TRUE(w->SetTimer(7, 100));
  w->SetTimer(8, 250);
  win32::AdvanceClock(100);
  Pump();
  EXPECT_EQ(w->ticks, std::vector<int>{7});
  win32::AdvanceClock(50);
  w->SetTimer(7, 100);  // re-arming restarts the period
  win32::AdvanceClock(60);
  Pump();
  EXPECT_EQ(w->ticks, std::vector<int>{7});
  win32::AdvanceClock(40);
  Pump();
  EXPECT_EQ(w->ticks, (std::vector<int>{7, 8, 7}));
  w->KillTimer(7);
  win32::AdvanceClock(300);
  Pump();
  EXPECT_EQ(w->ticks, (std::vector<int>{7, 8, 7, 8}));
  // Destroying the window drops its remaining timers. The object itself lives on through w, so its
  // ticks can still be read.
  w->DestroyWindow();
  EXPECT_FALSE(w->HasTimer(8));
  win32::AdvanceClock(300);
  Pump();
  EXPECT_EQ(w->ticks.size(), 4u);

  TestHost host;
  host.Create(nullptr);
  host.SetTimer(1001, 1000);
  win32::AdvanceClock(1000);
  Pump();
  EXPECT_EQ(host.hostTimer, 1);
  // The clock is global, so later tests would stand still without this.
  win32::UseRealClock();
}

TEST_F(HostTest, TimelineFramesComeFromTheHostWhileHandlersAreRegistered) {
  win32::UseManualClock();
  struct Counter : ITimelineHandler {
    int frames = 0;
    void OnNextFrame() override { ++frames; }
  } c;
  TestHost host;
  host.Create(nullptr);
  host.RegisterTimelineHandler(&c);
  // Registered twice on purpose: two steps of 10 ms must give 2 frames, not 4.
  host.RegisterTimelineHandler(&c);
  win32::AdvanceClock(10);
  Pump();
  win32::AdvanceClock(10);
  Pump();
  EXPECT_EQ(c.frames, 2);
  host.UnregisterTimelineHandler(&c);
  win32::AdvanceClock(50);
  Pump();
  EXPECT_EQ(c.frames, 2);
  win32::UseRealClock();
}

TEST_F(HostTest, NotifyCentreRunsWorkAndEventsOnTheUiThread) {
  SNotifyCenter centre;
  // The event has to be offered before anyone can subscribe to it.
  centre.addEvent(10010002, L"on_event_update_next_frame");
  std::vector<int> got;
  centre.subscribeEvent(10010002, [&](EventArgs* e) {
    got.push_back(e->idFrom);
    return true;
  });
  centre.subscribeEvent(10010002, [&](EventArgs*) {
    got.push_back(-1);  // not reached: the first subscriber handled it
    return true;
  });
  DWORD ran = 0;
  std::thread worker([&] {
    auto* evt = new EventById(nullptr, 10010002);
    evt->idFrom = 42;
    EXPECT_TRUE(centre.FireEventAsync(evt));
    centre.RunOnUI([&] { ran = GetCurrentThreadId(); });
  });
  worker.join();
  // The worker has finished, yet nothing has run: both calls merely queue their work until this
  // thread pumps.
  EXPECT_TRUE(got.empty());
  Pump();
  EXPECT_EQ(got, std::vector<int>{42});
  EXPECT_EQ(ran, GetCurrentThreadId());
  EXPECT_EQ(SNotifyCenter::getSingletonPtr(), &centre);
}

TEST_F(HostTest, MessageBoxesFromTheTemplateOrScripted) {
  // A script answers in place of the dialog and the call is recorded. The @string names are
  // already resolved in that record, from the uidef resource added in SetUp.
  SetMessageBoxScript([](const MessageBoxCall&) { return IDCANCEL; });
  EXPECT_EQ(SMessageBox(nullptr, L"@string/m", L"@string/t", MB_OKCANCEL), IDCANCEL);
  ASSERT_EQ(MessageBoxCalls().size(), 1u);
  EXPECT_EQ(MessageBoxCalls()[0].text, L"msg");
  EXPECT_EQ(MessageBoxCalls()[0].caption, L"标题");
  SetMessageBoxScript(nullptr);

  struct Case {
    UINT type;
    const wchar_t* click;
    int result;
    bool secondVisible;
  } cases[] = {{MB_OK, L"button1st", IDOK, false}, {MB_OKCANCEL, L"button2nd", IDCANCEL, true},
               {MB_OKCANCEL, L"button1st", IDOK, true}};
  for (const auto& c : cases) {
    // Starts as the opposite of what is expected, so the hook must really set it.
    bool secondVisible = !c.secondVisible;
    SStringW shownText;
    SHostDialog::SetModalStartHook([&](SHostDialog* d) {
      SWindow* root = d->GetRoot();
      shownText = root->FindChildByName(L"msgtext")->GetWindowText();
      secondVisible = root->FindChildByName(L"button2nd")->IsVisible() != FALSE;
      // The button is pressed before the loop has begun, so the result has to be kept until
      // DoModal returns it.
      root->FindChildByName(c.click)->FireCommand();
    });
    EXPECT_EQ(SMessageBox(nullptr, L"hello", L"cap", c.type), c.result) << ToUtf8(c.click);
    EXPECT_EQ(secondVisible, c.secondVisible);
    EXPECT_EQ(shownText, L"hello");
  }

  int offThread = -1;
  // From a thread other than the UI thread the call returns 0 at once, without waiting for an
  // answer.
  std::thread t([&] { offThread = SMessageBox(nullptr, L"x", L"y", MB_OK); });
  t.join();
  EXPECT_EQ(offThread, 0);
}

TEST_F(HostTest, MenusFromResourcesWithAScriptedChoice) {
  TestHost owner;
  owner.Create(nullptr);
  struct CmdHost : TestHost {
    std::vector<WPARAM> cmds;
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override {
      if (msg == WM_COMMAND) cmds.push_back(wp);
      return TestHost::ProcessWindowMessage(hwnd, msg, wp, lp, res);
    }
  } cmdHost;
  cmdHost.Create(nullptr);
  SMenu menu;
  ASSERT_TRUE(menu.LoadMenu(L"SMENU:menu_main_usersetting"));
  EXPECT_EQ(menu.GetItemCount(), 3);
  // The argument is the item's id, not its position: the item holding updateFlag has id 1 but
  // stands first.
  SWindow* flag = menu.GetMenuItem(1)->FindChildByName(L"updateFlag");
  ASSERT_NE(flag, nullptr);
  flag->SetVisible(TRUE);
  EXPECT_EQ(menu.TrackPopupMenu(TPM_CENTERALIGN, 10, 20, cmdHost.m_hWnd), 0u);  // no script: dismissed
  SMenu::SetChoiceScript([](SMenu*) { return 5; });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_CENTERALIGN, 10, 20, cmdHost.m_hWnd), 5u);
  // The choice is returned directly and also posted to the owner as WM_COMMAND, which arrives with
  // the pump.
  Pump();
  EXPECT_EQ(cmdHost.cmds, std::vector<WPARAM>{MAKEWPARAM(5, 0)});
  SMenu::SetChoiceScript([](SMenu*) { return 9; });  // no such item
  EXPECT_EQ(menu.TrackPopupMenu(0, 0, 0, cmdHost.m_hWnd), 0u);
  EXPECT_FALSE(menu.LoadMenu(L"SMENU:no_such_menu"));
}

}  // namespace

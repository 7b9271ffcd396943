/*
 * Drives the shell's caption, drag window and message loops with window messages and checks the
 * resulting window state. The fixture builds an application with one layout in memory, which the
 * hosts and the dialog load by name. The drag window and the engine's loop work are process-wide,
 * so the fixture clears both before the application goes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "shell/CDragWnd.h"
#include "shell/SMainCaption.h"
#include "shell/SMsgLoopCef.h"
#include "soui/SApp.h"
#include "soui/SHostWnd.h"

using namespace SOUI;

namespace {

class ShellHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<SApplication>(nullptr, nullptr);
    app_->RegisterWindowClass<SMainCaption>();
    auto* p = new SResProviderPack();
    // The pack is a header followed by type, name and content, each written by put with its length
    // in front.
    std::string pack = "KRVRES1\n";
    auto put = [&](const std::string& s) {
      // The length takes four bytes, lowest first: "LAYOUT" is written as 6, 0, 0, 0 and then its
      // six letters.
      for (int i = 0; i < 4; ++i) pack += static_cast<char>((s.size() >> (8 * i)) & 0xFF);
      pack += s;
    };
    put("LAYOUT");
    put("XML_MAIN");
    put("<SOUI title=\"main\" width=\"300\" height=\"200\"><root><mainCaption name=\"cap\" pos=\"0,0,-0,@30\"/></root></SOUI>");
    ASSERT_TRUE(p->InitFromMemory(pack.data(), pack.size()));
    app_->AddResProvider(p, L"");
    // Gives up the reference from new; from here on the application holds the provider.
    p->Release();
  }
  void TearDown() override {
    CDragWnd::EndDrag();
    // The work set by a test captures that test's locals, so it must not stay set after the test
    // ends.
    Korvel::SetEngineMessageLoopWork(nullptr);
    app_.reset();
  }
  std::unique_ptr<SApplication> app_;
};

struct SysCmdHost : SHostWnd {
  SysCmdHost() : SHostWnd(L"LAYOUT:XML_MAIN") {}
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override {
    // Commands are noted and then passed on, so the window still maximises and restores as usual.
    if (msg == WM_SYSCOMMAND) commands.push_back(wp);
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, res);
  }
  std::vector<WPARAM> commands;
};

TEST_F(ShellHostTest, DoubleClickOnTheCaptionTogglesMaximised) {
  SysCmdHost host;
  HWND h = host.Create(nullptr);
  host.ShowWindow(SW_SHOWNORMAL);
  auto* cap = host.GetRoot()->FindChildByName2<SMainCaption>(L"cap");
  ASSERT_NE(cap, nullptr);
  // The point (10, 10) lies in the caption, which spans the full width and the top 30 pixels.
  SendMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_TRUE(GetWindowLongW(h, GWL_STYLE) & WS_MAXIMIZE);
  SendMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_FALSE(GetWindowLongW(h, GWL_STYLE) & WS_MAXIMIZE);
  // The values are SC_MAXIMIZE (0xF030) and SC_RESTORE (0xF120), each with HTCAPTION (2) in the
  // low bits. Code that compares such a command must mask those bits first.
  EXPECT_EQ(host.commands, (std::vector<WPARAM>{0xF032, 0xF122}));
  EXPECT_EQ(cap->DefaultDblClickCount(), 0);  // the kit caption's own step did not run
  EXPECT_TRUE(cap->IsClass(L"caption"));
  EXPECT_STREQ(SMainCaption::GetClassName(), L"mainCaption");
}

TEST_F(ShellHostTest, OneDragWindowAtATime) {
  CDragWnd::DragMove(5, 5);  // nothing to move
  CDragWnd::EndDrag();
  HDC screen = GetDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 40, 30);
  ReleaseDC(nullptr, screen);
  ASSERT_NE(bmp, nullptr);
  ASSERT_TRUE(CDragWnd::BeginDrag(bmp, 4, 3, 0, 200, LWA_ALPHA));
  CDragWnd* first = CDragWnd::Current();
  HWND h = first->m_hWnd;
  // While one drag runs, another is refused and the first window stays current, with its own
  // offset and alpha.
  EXPECT_FALSE(CDragWnd::BeginDrag(bmp, 0, 0, 0, 255, LWA_ALPHA));
  EXPECT_EQ(CDragWnd::Current(), first);
  win32::WindowInfo info;
  ASSERT_TRUE(win32::QueryWindow(h, &info));
  // 0xA8 is topmost (0x08), transparent to the mouse (0x20) and tool window (0x80).
  EXPECT_EQ(info.exStyle & 0xA8u, 0xA8u);
  EXPECT_TRUE(info.exStyle & WS_EX_LAYERED);
  EXPECT_FALSE(info.visible);  // shown by the first move
  CDragWnd::DragMove(100, 50);
  ASSERT_TRUE(win32::QueryWindow(h, &info));
  EXPECT_TRUE(info.visible);
  // The window's corner is the cursor less the offset given to BeginDrag: 100 - 4 = 96 and 50 - 3
  // = 47. Its size is the bitmap's.
  EXPECT_EQ(info.rect.left, 96);
  EXPECT_EQ(info.rect.top, 47);
  EXPECT_EQ(info.rect.right - info.rect.left, 40);
  EXPECT_EQ(info.alpha, 200);
  CDragWnd::EndDrag();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(CDragWnd::Current(), nullptr);
  DeleteObject(bmp);
}

TEST_F(ShellHostTest, ModalLoopsFromTheFactoryPumpTheEngine) {
  auto* f = new Korvel::SMsgLoopFactory();
  app_->SetMsgLoopFactory(f);
  f->Release();
  SHostDialog dlg(L"LAYOUT:XML_MAIN");
  int engineSteps = 0;
  // The dialog closes itself from the engine step of its loop's first idle call.
  Korvel::SetEngineMessageLoopWork([&] {
    // The close is posted, not sent, so the loop handles it after the engine step has returned.
    // The count then has to stay at 1.
    if (++engineSteps == 1) dlg.PostMessage(WM_CLOSE);
  });
  EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(engineSteps, 1);
}

}  // namespace

namespace {

TEST_F(ShellHostTest, TheMainLoopOfRunStepsTheEngineToo) {
  auto* f = new Korvel::SMsgLoopFactory();
  app_->SetMsgLoopFactory(f);
  f->Release();
  SHostWnd main(L"LAYOUT:XML_MAIN");
  HWND h = main.Create(nullptr);
  int engineSteps = 0;
  // Each idle pass steps the engine once; a posted message starts the next
  // pass, and the loop ends when its window goes.
  Korvel::SetEngineMessageLoopWork([&] {
    // Steps 1 and 2 each post a message to wake the loop, and step 3 destroys the window. Without
    // the posts the loop would wait for input and never reach the third step.
    if (++engineSteps == 3) DestroyWindow(h);
    else PostMessageW(h, WM_NULL, 0, 0);
  });
  EXPECT_EQ(app_->Run(h), 0);
  EXPECT_EQ(engineSteps, 3);
  EXPECT_FALSE(IsWindow(h));
}

}  // namespace

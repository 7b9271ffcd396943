/*
 * Tests window classes, creation, destruction, visibility, geometry, stacking order, text lookup
 * and thread ownership. Most windows use a class whose procedure stores every message in one
 * process-wide recorder, and tests compare the stored sequence with the expected one. Taking from
 * the recorder also empties it, so a Take whose result is ignored marks where the checked part
 * begins. Windows are made and destroyed on the test thread, except where the death of the owning
 * thread is the subject.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include "ui_thread.h"

using wintest::MakeWindow;
using wintest::Recorder;

namespace {

const wchar_t* kClass = L"KorvelTestWindow";

class Windows : public ::testing::Test {
 protected:
  // The recorder outlives each test, so messages left by an earlier one are dropped here.
  void SetUp() override {
    wintest::RegisterRecordingClass(kClass);
    Recorder::Get().Take();
  }
};

// Reduces records to their message numbers, keeping the order. A null filter keeps the messages of
// all windows.
std::vector<UINT> Numbers(const std::vector<wintest::Received>& items, HWND only = nullptr) {
  std::vector<UINT> out;
  for (auto& r : items)
    if (!only || r.hwnd == only) out.push_back(r.msg);
  return out;
}

TEST_F(Windows, SecondRegistrationFailsAndUnknownClassCannotCreate) {
  WNDCLASSEXA cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = DefWindowProcA;
  cls.lpszClassName = "KorvelTestNarrowClass";
  EXPECT_NE(RegisterClassExA(&cls), 0);
  EXPECT_EQ(RegisterClassExA(&cls), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  HWND hwnd = CreateWindowExA(0, "KorvelTestNarrowClass", "", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 200, 200,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsWindow(hwnd));
  // A class cannot be removed while a window of it exists, so the same call succeeds only after
  // the window is destroyed.
  EXPECT_FALSE(UnregisterClassA("KorvelTestNarrowClass", nullptr));  // still has a window
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_TRUE(UnregisterClassA("KorvelTestNarrowClass", nullptr));

  EXPECT_EQ(MakeWindow(L"KorvelNoSuchClass"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

// Refuses creation by answering WM_CREATE with -1. That message is not recorded, but the rest are,
// so the teardown that follows can be seen.
LRESULT CALLBACK RefuseCreate(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_CREATE) return -1;
  return wintest::RecordingProc(hwnd, msg, w, l);
}

TEST_F(Windows, CreateSendsCreateSizeMoveAndMinusOneRefuses) {
  // MakeWindow takes edges and not a size: {10, 20, 110, 70} is a 100 by 50 window at (10, 20).
  // WS_VISIBLE adds the WM_SHOWWINDOW at the end of the sequence.
  HWND hwnd = MakeWindow(kClass, L"t", WS_POPUP | WS_VISIBLE, nullptr, {10, 20, 110, 70});
  ASSERT_NE(hwnd, nullptr);
  auto got = Recorder::Get().Take();
  EXPECT_EQ(Numbers(got), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
  // Entries 2 and 3 are WM_SIZE and WM_MOVE, as the sequence above requires; the low word holds
  // width or x, the high word height or y.
  EXPECT_EQ(got[2].lParam, MAKELPARAM(100, 50));
  EXPECT_EQ(got[3].lParam, MAKELPARAM(10, 20));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  DestroyWindow(hwnd);

  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = RefuseCreate;
  cls.lpszClassName = L"KorvelTestRefuse";
  RegisterClassExW(&cls);
  // Drops the messages from destroying the first window, which would otherwise mix with those of
  // the refused one.
  Recorder::Get().Take();
  HWND refused = MakeWindow(L"KorvelTestRefuse");
  EXPECT_EQ(refused, nullptr);
  auto destroyed = Numbers(Recorder::Get().Take());
  // A refused window is still torn down in full, so its last message is WM_NCDESTROY.
  EXPECT_EQ(destroyed.back(), WM_NCDESTROY);
}

TEST_F(Windows, DestroyOrdersMessagesTakesChildrenAndOwnedPopups) {
  HWND top = MakeWindow(kClass);
  // The same parent argument means two things: with WS_CHILD, top becomes the parent, while with
  // WS_POPUP below it becomes the owner.
  HWND child = MakeWindow(kClass, L"", WS_CHILD | WS_VISIBLE, top);
  HWND grandchild = MakeWindow(kClass, L"", WS_CHILD, child);
  HWND popup = MakeWindow(kClass, L"", WS_POPUP, top);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), top);
  Recorder::Get().Take();
  EXPECT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> order;
  for (auto& r : Recorder::Get().Take())
    if (r.msg == WM_DESTROY || r.msg == WM_NCDESTROY) order.push_back({r.hwnd, r.msg});
  // The owned popup goes completely first. Then WM_DESTROY runs down the tree from top to
  // grandchild, and WM_NCDESTROY runs back up, so a parent gets its last message after its
  // children.
  const std::vector<std::pair<HWND, UINT>> want = {
      {popup, WM_DESTROY},  {popup, WM_NCDESTROY},      {top, WM_DESTROY},        {child, WM_DESTROY},
      {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(order, want);
  for (HWND h : {top, child, grandchild, popup}) EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(DestroyWindow(top));
}

// Destroys its window while handling a message and reports through the result: 2 if the handle is
// already invalid at that point, 1 if it is still valid. Both differ from the 0 expected when
// sending to a dead window.
LRESULT CALLBACK DestroyOnUser(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER) {
    DestroyWindow(hwnd);
    // Still inside the window's own dispatch: the call returns normally.
    return IsWindow(hwnd) ? 1 : 2;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

TEST_F(Windows, DestroyFromInsideOwnProcedure) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = DestroyOnUser;
  cls.lpszClassName = L"KorvelTestSelfDestroy";
  RegisterClassExW(&cls);
  HWND hwnd = MakeWindow(L"KorvelTestSelfDestroy");
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 2);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 0);
}

// Each window is destroyed before the next is made, which gives a recycled handle every chance to
// appear. Stale handles must stay invalid instead of naming a newer window.
TEST_F(Windows, HandlesAreNotReused) {
  std::vector<HWND> seen;
  for (int i = 0; i < 50; ++i) {
    HWND h = MakeWindow(kClass);
    for (HWND old : seen) ASSERT_NE(h, old);
    seen.push_back(h);
    DestroyWindow(h);
  }
  for (HWND old : seen) EXPECT_FALSE(IsWindow(old));
}

TEST_F(Windows, ShowStatesSendShowAndSizeAndActivateOnlyWhenAsked) {
  HWND a = MakeWindow(kClass, L"a", WS_POPUP, nullptr, {0, 0, 300, 200});
  Recorder::Get().Take();
  struct Case {
    int cmd;
    bool wasVisible;
    bool visible;
    bool iconic;
    bool foreground;
    std::vector<UINT> messages;
  };
  // The rows depend on their order: one window goes through them all, and each starts in the state
  // the row before left. ShowWindow returns the earlier visibility, so wasVisible repeats the
  // previous row's visible. A minimized window still counts as visible and gets WM_SIZE only, and
  // SW_SHOW on a visible window activates it without any recorded message.
  const Case cases[] = {
      {SW_SHOWNA, false, true, false, false, {WM_SHOWWINDOW}},
      {SW_HIDE, true, false, false, false, {WM_SHOWWINDOW}},
      {SW_SHOWNOACTIVATE, false, true, false, false, {WM_SHOWWINDOW}},
      {SW_MINIMIZE, true, true, true, false, {WM_SIZE}},
      {SW_RESTORE, true, true, false, true, {WM_SIZE}},
      {SW_SHOW, true, true, false, true, {}},
  };
  for (const auto& c : cases) {
    // Clearing the foreground window before each command means that finding the window there
    // afterwards must be the work of that command.
    SetForegroundWindow(nullptr);
    EXPECT_EQ(ShowWindow(a, c.cmd) != FALSE, c.wasVisible) << c.cmd;
    EXPECT_EQ(IsWindowVisible(a) != FALSE, c.visible) << c.cmd;
    EXPECT_EQ(IsIconic(a) != FALSE, c.iconic) << c.cmd;
    EXPECT_EQ(GetForegroundWindow() == a, c.foreground) << c.cmd;
    EXPECT_EQ(Numbers(Recorder::Get().Take()), c.messages) << c.cmd;
  }
  ShowWindow(a, SW_MINIMIZE);
  Recorder::Get().Take();
  ShowWindow(a, SW_RESTORE);
  // Of copies without emptying the recorder. The restored size must be the 300 by 200 from before
  // minimizing.
  auto sizes = Recorder::Get().Of(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
  EXPECT_EQ(sizes[0].lParam, MAKELPARAM(300, 200));
  DestroyWindow(a);
}

TEST_F(Windows, DesktopAsParentMakesTopLevelWindows) {
  HWND live = MakeWindow(kClass, L"", WS_POPUP, GetDesktopWindow());
  ASSERT_NE(live, nullptr);
  // A window made under the desktop has no parent according to GetParent, yet GA_PARENT names the
  // desktop.
  EXPECT_EQ(GetParent(live), nullptr);
  EXPECT_EQ(GetAncestor(live, GA_PARENT), GetDesktopWindow());
  HWND child = MakeWindow(kClass, L"", WS_CHILD, live);
  // SetParent returns the previous parent, so this move yields live and the move back yields the
  // desktop.
  EXPECT_EQ(SetParent(child, GetDesktopWindow()), live);
  EXPECT_EQ(GetAncestor(child, GA_ROOT), child);
  EXPECT_EQ(SetParent(child, live), GetDesktopWindow());
  EXPECT_TRUE(IsChild(live, child));
  EXPECT_EQ(SetParent(live, child), nullptr);  // no cycles
  DestroyWindow(live);
  // The child was put back under live, so it is destroyed along with it.
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(Windows, GeometryOfChildrenIsRelativeToParentClient) {
  HWND top = MakeWindow(kClass, L"", WS_POPUP, nullptr, {100, 50, 500, 350});
  HWND child = MakeWindow(kClass, L"", WS_CHILD, top, {10, 20, 110, 70});
  RECT r;
  ASSERT_TRUE(GetWindowRect(child, &r));
  // The child sits at (10, 20) inside a parent at (100, 50), which gives (110, 70) on screen; its
  // width of 100 puts the right edge at 210.
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 70);
  EXPECT_EQ(r.right, 210);
  ASSERT_TRUE(GetClientRect(child, &r));
  // A client rectangle starts at zero, so right and bottom are the width and height.
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 50);
  POINT p{5, 5};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 115);
  EXPECT_EQ(p.y, 75);
  Recorder::Get().Take();
  MoveWindow(top, 0, 0, 640, 480, TRUE);
  // Filtered to the parent, whose position and size both change, with the move reported first.
  EXPECT_EQ(Numbers(Recorder::Get().Take(), top), (std::vector<UINT>{WM_MOVE, WM_SIZE}));
  GetWindowRect(child, &r);
  // The child was not moved itself, but its screen position follows the parent, now at (0, 0).
  EXPECT_EQ(r.left, 10);
  // SWP_NOZORDER makes the null insert-after argument ignored, and the rectangle equals the
  // current one, so no message may result.
  SetWindowPos(top, nullptr, 0, 0, 640, 480, SWP_NOZORDER);
  EXPECT_TRUE(Recorder::Get().Take().empty());  // nothing changed
  DestroyWindow(top);
}

TEST_F(Windows, ZOrderFollowsInsertAfterAndTopmost) {
  HWND top = MakeWindow(kClass);
  HWND a = MakeWindow(kClass, L"", WS_CHILD, top);
  HWND b = MakeWindow(kClass, L"", WS_CHILD, top);
  HWND c = MakeWindow(kClass, L"", WS_CHILD, top);
  // Walks the children from front to back, starting at the first child.
  auto order = [&] {
    std::vector<HWND> out;
    for (HWND h = GetWindow(top, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
    return out;
  };
  EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));  // newest in front
  // The flags make the zero position and size ignored, so only the stacking changes. The second
  // argument is the window that will be directly in front of c.
  SetWindowPos(c, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(order(), (std::vector<HWND>{b, a, c}));  // directly below a
  SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));

  HWND p1 = MakeWindow(kClass);
  HWND p2 = MakeWindow(kClass);
  SetWindowPos(p1, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(GetWindowLongW(p1, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // Created after p1 became topmost, so a plain newest-in-front rule would put it before p1.
  HWND p3 = MakeWindow(kClass);
  std::vector<HWND> tops;
  // Windows are enumerated from front to back. The lambda captures nothing, so that it can serve
  // as a plain callback, and the vector travels through the LPARAM.
  EnumWindows(
      [](HWND h, LPARAM l) {
        reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tops));
  auto pos = [&](HWND h) { return std::find(tops.begin(), tops.end(), h) - tops.begin(); };
  EXPECT_LT(pos(p1), pos(p3));  // topmost stays in front of newer windows
  EXPECT_LT(pos(p3), pos(p2));
  for (HWND h : {top, p1, p2, p3}) DestroyWindow(h);
}

TEST_F(Windows, StylesTextLookupAndOwner) {
  HWND main = MakeWindow(kClass, L"Korvel客户端", WS_POPUP | WS_CAPTION);
  HWND other = MakeWindow(kClass, L"Other");
  // Setting the style replaces the whole value, so the current one is read and only the caption
  // bits are cleared; the popup bit has to survive.
  SetWindowLongW(main, GWL_STYLE, GetWindowLongW(main, GWL_STYLE) & ~static_cast<LONG>(WS_CAPTION));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(main, GWL_STYLE)) & WS_CAPTION, 0u);
  EXPECT_TRUE(static_cast<DWORD>(GetWindowLongW(main, GWL_STYLE)) & WS_POPUP);
  // On a top-level window this index sets the owner, not a parent.
  SetWindowLongPtrW(other, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(main));
  EXPECT_EQ(GetWindow(other, GW_OWNER), main);

  wchar_t text[260];
  // Six Latin letters and three Chinese characters make 9; the terminator is not counted.
  EXPECT_EQ(GetWindowTextW(main, text, 260), 9);
  EXPECT_STREQ(text, L"Korvel客户端");
  // A buffer of 4 holds three characters and the terminator.
  EXPECT_EQ(GetWindowTextW(main, text, 4), 3);  // cut to the buffer
  EXPECT_STREQ(text, L"Kor");
  SetWindowTextW(other, L"Renamed");
  EXPECT_EQ(GetWindowTextLengthW(other), 7);
  EXPECT_EQ(GetClassNameW(main, text, 256), static_cast<int>(wcslen(kClass)));

  EXPECT_EQ(FindWindowW(kClass, L"Korvel客户端"), main);
  // Both the class name and the title are matched without regard to case.
  EXPECT_EQ(FindWindowW(L"KORVELTESTWINDOW", L"renamed"), other);  // no case
  EXPECT_EQ(FindWindowW(kClass, L"Nobody"), nullptr);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(main, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
  DestroyWindow(main);
  DestroyWindow(other);
  EXPECT_EQ(FindWindowW(kClass, L"Korvel客户端"), nullptr);
}

TEST_F(Windows, WindowsDieWithTheirThread) {
  HWND hwnd = nullptr;
  // The thread ends without destroying its window. Joining it first ensures that its cleanup is
  // over and that the handle it wrote can be read here.
  std::thread t([&] { hwnd = MakeWindow(kClass); });
  t.join();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
}

}  // namespace

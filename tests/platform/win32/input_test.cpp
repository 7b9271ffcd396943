// Hit-testing through click-through windows, where clicks and keys land, and
// solid brushes.
#include <gtest/gtest.h>
#include <windows.h>

#include "ui_thread.h"
#include "win32/gdi.h"
#include "win32/input.h"

using wintest::MakeWindow;
using wintest::Recorder;

namespace {

const wchar_t* kClass = L"KorvelInputTestWindow";

class Input : public ::testing::Test {
 protected:
  // Puts one visible, focused window at left 100, top 100, right 500, bottom 400, so the point
  // 200, 200 used by the tests lies inside it. Draining and then emptying the recorder keeps
  // messages from creation and activation out of the results.
  void SetUp() override {
    wintest::RegisterRecordingClass(kClass);
    below_ = MakeWindow(kClass, L"below", WS_POPUP | WS_VISIBLE, nullptr, {100, 100, 500, 400});
    ASSERT_NE(below_, nullptr);
    SetForegroundWindow(below_);
    SetFocus(below_);
    Drain();
    Recorder::Get().Take();
  }
  void TearDown() override {
    // Either handle is still null if its window was never made, as cover_ is in tests that do not
    // call Cover.
    for (HWND w : {cover_, below_})
      if (w) DestroyWindow(w);
  }
  static void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // A topmost window over the whole of below_, shown as the exStyle lets it.
  void Cover(DWORD exStyle, int show) {
    // Created without WS_VISIBLE, so the extended style and topmost place are set before the
    // window first appears, and only the show command decides whether it is activated.
    cover_ = MakeWindow(kClass, L"", WS_POPUP, nullptr, {0, 0, 800, 600});
    ASSERT_NE(cover_, nullptr);
    SetWindowLongW(cover_, GWL_EXSTYLE, static_cast<LONG>(GetWindowLongW(cover_, GWL_EXSTYLE) | exStyle));
    // The zero position and size are ignored because of the flags; only the place in the window
    // order changes.
    SetWindowPos(cover_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(cover_, show);
    Drain();
    Recorder::Get().Take();
  }
  // Dispatches what is queued first, since posted input reaches the recorder only then. Taking the
  // records empties the recorder, so a second call returns only newer input; records of other
  // windows are discarded too.
  std::vector<UINT> ReceivedBy(HWND hwnd) {
    Drain();
    std::vector<UINT> out;
    for (auto& r : Recorder::Get().Take())
      if (r.hwnd == hwnd && (r.msg == WM_LBUTTONDOWN || r.msg == WM_LBUTTONUP || r.msg == WM_KEYDOWN ||
                             r.msg == WM_KEYUP))
        out.push_back(r.msg);
    return out;
  }
  HWND below_ = nullptr;
  HWND cover_ = nullptr;
};

TEST_F(Input, AClickThroughTintShownWithoutActivationLetsClicksAndKeysReachTheWindowBelow) {
  Cover(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW, SW_SHOWNA);
  EXPECT_EQ(WindowFromPoint({200, 200}), below_);
  EXPECT_EQ(GetForegroundWindow(), below_);
  EXPECT_EQ(win32::ClickAt({200, 200}), below_);
  EXPECT_EQ((ReceivedBy(below_)), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EXPECT_EQ(win32::PressKey('A'), below_);
  const auto keys = ReceivedBy(below_);
  EXPECT_EQ(keys.front(), WM_KEYDOWN);
  EXPECT_EQ(keys.back(), WM_KEYUP);
  // Outside below_, the point reaches no window of ours.
  EXPECT_NE(WindowFromPoint({700, 550}), cover_);
}

// One way of showing the cover, with the expected outcome. Hit-testing and activation are separate
// answers because a window can have one without the other.
struct CoverCase {
  const char* name;
  DWORD exStyle;
  int show;
  bool clickThrough;
  bool activated;
};
// GoogleTest finds this overload by argument type and prints the name in failure messages instead
// of the raw bytes.
void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }
class InputCoverTest : public Input, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(InputCoverTest, OnlyLayeredTransparentWindowsLetTheMouseThrough) {
  const CoverCase& c = GetParam();
  Cover(c.exStyle, c.show);
  // SW_SHOW activates even a window that the mouse passes through: in that case the cover is in
  // the foreground while the click still lands on below_.
  EXPECT_EQ(GetForegroundWindow(), c.activated ? cover_ : below_);
  EXPECT_EQ(WindowFromPoint({200, 200}), c.clickThrough ? below_ : cover_);
  EXPECT_EQ(win32::ClickAt({200, 200}), c.clickThrough ? below_ : cover_);
}

// The hidden case counts as click-through although it lacks WS_EX_TRANSPARENT, because a hidden
// window is never hit. The names become test name suffixes, so they must be unique and without
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Covers, InputCoverTest,
    ::testing::Values(CoverCase{"LayeredTransparentShownNA", WS_EX_LAYERED | WS_EX_TRANSPARENT, SW_SHOWNA, true, false},
                      CoverCase{"LayeredTransparentShown", WS_EX_LAYERED | WS_EX_TRANSPARENT, SW_SHOW, true, true},
                      CoverCase{"TransparentOnly", WS_EX_TRANSPARENT, SW_SHOWNA, false, false},
                      CoverCase{"LayeredOnly", WS_EX_LAYERED, SW_SHOWNOACTIVATE, false, false},
                      CoverCase{"Hidden", WS_EX_LAYERED, SW_HIDE, true, false}),
    [](const ::testing::TestParamInfo<CoverCase>& info) { return std::string(info.param.name); });

TEST_F(Input, AClickActivatesTheWindowUnlessItRefusesActivation) {
  HWND other = MakeWindow(kClass, L"other", WS_POPUP | WS_VISIBLE, nullptr, {600, 100, 700, 200});
  HWND refusing = MakeWindow(kClass, L"refusing", WS_POPUP, nullptr, {800, 100, 900, 200});
  // Set while the window is still hidden, so that it already refuses activation when it is shown.
  SetWindowLongW(refusing, GWL_EXSTYLE, static_cast<LONG>(WS_EX_NOACTIVATE));
  ShowWindow(refusing, SW_SHOWNA);
  // Creating visible windows can move the foreground, so it is put back here; otherwise the check
  // after the first click could pass without the click doing anything.
  SetForegroundWindow(below_);
  EXPECT_EQ(win32::ClickAt({650, 150}), other);
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_EQ(win32::ClickAt({850, 150}), refusing);
  // The refusing window received the click, but the foreground stays where the previous click put
  // it.
  EXPECT_EQ(GetForegroundWindow(), other);
  DestroyWindow(other);
  DestroyWindow(refusing);
}

TEST(Brushes, ASolidBrushKeepsItsColourUntilDeleted) {
  // A COLORREF keeps red in the low byte: here red is 0x69, green 0x5F and blue 0x1E.
  HBRUSH brush = CreateSolidBrush(0x001E5F69u);
  ASSERT_NE(brush, nullptr);
  LOGBRUSH description{};
  ASSERT_EQ(GetObjectW(brush, sizeof description, &description), static_cast<int>(sizeof description));
  EXPECT_EQ(description.lbStyle, static_cast<UINT>(BS_SOLID));
  EXPECT_EQ(description.lbColor, 0x001E5F69u);
  // Two bytes cannot hold a LOGBRUSH, so nothing is reported and the result is 0.
  EXPECT_EQ(GetObjectW(brush, 2, &description), 0);
  EXPECT_TRUE(DeleteObject(brush));
  // A deleted handle is dead: the query gives 0 and a second delete fails.
  EXPECT_EQ(GetObjectW(brush, sizeof description, &description), 0);
  EXPECT_FALSE(DeleteObject(brush));
}

}  // namespace

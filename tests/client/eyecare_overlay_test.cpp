// The eye-care tint over the monitor of the main or the live window, with
// monitors left of and above the primary, and input that passes through it.
#include <gtest/gtest.h>

#include <memory>

#include "GLogTesting.h"
#include "client/DataCenter.h"
#include "client/EyeCareOverlay.h"
#include "client/MainDlg.h"
#include "client/SControlCenter.h"
#include "client/UpdateEyeCareServices.h"
#include "soui/SApp.h"
#include "win32/display.h"
#include "win32/gdi.h"
#include "win32/input.h"
#include "windows.h"

using KorvelClient::EyeCareOverlay;

namespace {

const wchar_t* kTargetClass = L"KorvelEyeCareTestTarget";

struct Received {
  HWND hwnd;
  UINT msg;
};
// Never deleted, so the window procedure can still push into it while other statics are being
// destroyed.
std::vector<Received>* g_received = new std::vector<Received>();

LRESULT CALLBACK TargetProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Only the two down messages are recorded, so one click and one key press make exactly two
  // entries, whatever else the window receives.
  if (msg == WM_LBUTTONDOWN || msg == WM_KEYDOWN) g_received->push_back({hwnd, msg});
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class EyeCareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = TargetProc;
    cls.lpszClassName = kTargetClass;
    // Runs before each test. Once the class exists a repeat registration fails, and the result is
    // ignored because the earlier one has the same procedure.
    RegisterClassExW(&cls);
    g_received->clear();
  }
  void TearDown() override {
    // The tint belongs to the process and not to a test, so it is hidden here, or the next test
    // would start with it showing.
    EyeCareOverlay::Hide();
    for (HWND w : windows_)
      if (IsWindow(w)) DestroyWindow(w);
    // These were added to the window system's records and not created by this process, so they are
    // taken out by their own call and not by DestroyWindow.
    for (HWND w : foreign_) win32::RemoveForeignWindow(w);
    // Puts the display back last, so that a monitor layout set by one test does not reach the
    // next.
    win32::ResetDisplay();
  }
  // Delivers what is queued to the window procedures and returns once the queue is empty. Input
  // that was posted reaches g_received only through this.
  static void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // A visible, active window like the main window.
  HWND Window(RECT r) {
    // A RECT holds edges while the call wants a size: {2200, 200, 3000, 800} becomes a window of
    // 800 by 600 at (2200, 200).
    HWND w = CreateWindowExW(0, kTargetClass, L"main", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(w);
    // Made the foreground window on purpose: the later checks that it still is one would otherwise
    // not notice a tint or tip that takes activation.
    SetForegroundWindow(w);
    SetFocus(w);
    return w;
  }
  // A window of another process, like the live window.
  HWND Foreign(RECT r) {
    // Only a description is registered, with no window procedure behind it, so such a window
    // serves as a target to be located and not as a receiver of messages.
    win32::WindowInfo info;
    info.className = L"SOUIHOST";
    info.title = L"live";
    info.style = WS_POPUP | WS_VISIBLE;
    info.rect = r;
    info.visible = true;
    HWND w = win32::AddForeignWindow(info);
    foreign_.push_back(w);
    return w;
  }
  // The toolkit over the resource library as it is authored.
  static std::unique_ptr<SOUI::SApplication> ResourceApp() {
    // Gives null when the resource folder cannot be opened, so callers assert on the result before
    // they create windows from it.
    auto app = std::make_unique<SOUI::SApplication>(nullptr, nullptr, L"SOUIHOST");
    auto* files = new SOUI::SResProviderFiles();
    const bool ok = files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires");
    if (ok) app->AddResProvider(files, L"uidef:xml_init");
    // Runs on success and on failure alike, to give up the reference that the new object started
    // with.
    files->Release();
    return ok ? std::move(app) : nullptr;
  }
  static RECT OverlayRect() {
    // Starts as zeros, so a failed query gives an empty rectangle, which equals none of the
    // expected monitors.
    RECT r{};
    GetWindowRect(EyeCareOverlay::GetHwnd(), &r);
    return r;
  }
  std::vector<HWND> windows_;
  std::vector<HWND> foreign_;
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(EyeCareTest, TheTintIsALayeredClickThroughTopmostWindowOfItsOwnClass) {
  glog_testing::LogCapture log;
  EyeCareOverlay::Initialize();
  ASSERT_TRUE(EyeCareOverlay::IsReady());
  HWND overlay = EyeCareOverlay::GetHwnd();
  // A second call has to keep the first window; a new one would leave the old tint on the screen
  // with nothing to hide it.
  EyeCareOverlay::Initialize();
  EXPECT_EQ(EyeCareOverlay::GetHwnd(), overlay) << "one tint for the process";
  EXPECT_TRUE(log.Contains("[eye_care_mode] [init] KRV::Initialize"));

  win32::WindowInfo info;
  ASSERT_TRUE(win32::QueryWindow(overlay, &info));
  EXPECT_EQ(win32::Utf8FromWide(info.className), EyeCareOverlay::kClassName);
  EXPECT_TRUE(info.title.empty());
  EXPECT_EQ(info.owner, nullptr);
  // Comparing with the whole mask demands both bits and still allows others, such as WS_VISIBLE. A
  // mere test for non-zero would pass with one of them. The extended style below is checked in the
  // same way.
  EXPECT_EQ(info.style & (WS_POPUP | WS_CLIPCHILDREN), WS_POPUP | WS_CLIPCHILDREN);
  const DWORD ex = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
  EXPECT_EQ(info.exStyle & ex, ex);
  EXPECT_EQ(info.alpha, EyeCareOverlay::kAlpha);

  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  ASSERT_TRUE(GetClassInfoExW(nullptr, win32::WideFromUtf8(EyeCareOverlay::kClassName).c_str(), &cls));
  EXPECT_EQ(cls.style, CS_HREDRAW | CS_VREDRAW);
  EXPECT_NE(cls.hCursor, nullptr);
  LOGBRUSH brush{};
  ASSERT_EQ(GetObjectW(cls.hbrBackground, sizeof brush, &brush), static_cast<int>(sizeof brush));
  // A COLORREF keeps red in its lowest byte, so this is red 0x69, green 0x5F and blue 0x1E.
  EXPECT_EQ(brush.lbColor, 0x001E5F69u);
}

// A display string gives each monitor as a size and an offset from the primary's top left corner.
// "1280x1024-1280+0" starts at x = -1280 and so spans -1280 to 0, and "1920x1200+0-1200" spans y
// from -1200 to 0. Rectangles are left, top, right, bottom in the same coordinates, which may
// therefore be negative.
struct MonitorCase {
  const char* name;
  const char* display;
  RECT window;      // the target window's rectangle
  bool foreign;     // the live window of the other program
  RECT expected;    // the monitor the tint covers
};
// Lets the test framework print the case's name in a failure instead of the raw bytes of the
// struct.
void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.name; }
class EyeCareMonitorTest : public EyeCareTest, public ::testing::WithParamInterface<MonitorCase> {};

TEST_P(EyeCareMonitorTest, CoversTheWholeMonitorOfTheWindowWithoutTakingInput) {
  const MonitorCase& c = GetParam();
  std::vector<win32::MonitorConfig> monitors;
  ASSERT_TRUE(win32::ParseDisplayConfig(c.display, &monitors));
  win32::SetMonitors(monitors);
  // The main window is where the user works; the live window may be elsewhere.
  HWND main = Window(c.foreign ? RECT{100, 100, 900, 700} : c.window);
  HWND target = c.foreign ? Foreign(c.window) : main;
  EyeCareOverlay::ShowOnMonitorOf(target);
  EXPECT_TRUE(SameRect(OverlayRect(), c.expected));
  EXPECT_TRUE(IsWindowVisible(EyeCareOverlay::GetHwnd()));
  EXPECT_EQ(GetForegroundWindow(), main) << "showing the tint activates nothing";
  RECT r{};
  GetWindowRect(main, &r);
  // The middle of the main window. For {-1100, 100, -300, 700} that is (-700, 400), a point the
  // topmost tint covers, so a tint that took input would be hit there first.
  const POINT inside{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  EXPECT_EQ(WindowFromPoint(inside), main);
  EXPECT_EQ(win32::ClickAt(inside), main);
  EXPECT_EQ(win32::PressKey('K'), main);
  // The input has to be dispatched before g_received is counted.
  Drain();
  // Exactly two, the click before the key: nothing was lost to the tint and nothing arrived twice.
  ASSERT_EQ(g_received->size(), 2u);
  EXPECT_EQ((*g_received)[0].hwnd, main);
  EXPECT_EQ((*g_received)[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ((*g_received)[1].msg, static_cast<UINT>(WM_KEYDOWN));
}

// The straddling row has its window from x = -900 to 300, so 900 columns lie on the left monitor
// and 300 on the primary, and the left one is chosen although the window's right edge is on the
// primary. The last two rows repeat the left and upper layouts with the window of another process
// as the target.
INSTANTIATE_TEST_SUITE_P(
    Displays, EyeCareMonitorTest,
    ::testing::Values(
        MonitorCase{"OneMonitor", "1920x1080", {100, 100, 900, 700}, false, {0, 0, 1920, 1080}},
        MonitorCase{"SecondOnTheRight", "1920x1080;2560x1440+1920+0", {2200, 200, 3000, 800}, false,
                    {1920, 0, 4480, 1440}},
        MonitorCase{"SecondOnTheLeft", "1920x1080;1280x1024-1280+0", {-1100, 100, -300, 700}, false,
                    {-1280, 0, 0, 1024}},
        MonitorCase{"SecondAbove", "1920x1080;1920x1200+0-1200", {200, -1000, 1000, -400}, false,
                    {0, -1200, 1920, 0}},
        MonitorCase{"StraddlingTakesTheLargerShare", "1920x1080;1280x1024-1280+0", {-900, 100, 300, 700}, false,
                    {-1280, 0, 0, 1024}},
        MonitorCase{"LiveWindowOnTheLeftMonitor", "1920x1080;1280x1024-1280+0", {-1100, 100, -300, 700}, true,
                    {-1280, 0, 0, 1024}},
        MonitorCase{"LiveWindowAbove", "1920x1080;1920x1200+0-1200", {200, -1000, 1000, -400}, true,
                    {0, -1200, 1920, 0}}),
    [](const ::testing::TestParamInfo<MonitorCase>& info) { return std::string(info.param.name); });

TEST_F(EyeCareTest, FollowsTheWindowToAnotherMonitorAndHidesWithoutGoing) {
  std::vector<win32::MonitorConfig> monitors;
  ASSERT_TRUE(win32::ParseDisplayConfig("1920x1080;1280x1024-1280+0", &monitors));
  win32::SetMonitors(monitors);
  HWND main = Window({100, 100, 900, 700});
  EyeCareOverlay::ShowOnMonitorOf(main);
  EXPECT_TRUE(SameRect(OverlayRect(), {0, 0, 1920, 1080}));
  // SWP_NOSIZE makes the two zeros be ignored, so the window keeps its 800 by 600 and now spans x
  // from -1000 to -200.
  SetWindowPos(main, nullptr, -1000, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The tint is placed by this call, so whoever moves the window has to call again to bring the
  // tint along.
  EyeCareOverlay::ShowOnMonitorOf(main);
  EXPECT_TRUE(SameRect(OverlayRect(), {-1280, 0, 0, 1024}));
  HWND overlay = EyeCareOverlay::GetHwnd();
  EyeCareOverlay::Hide();
  // Hiding keeps the window alive, which is why the next show can use the same handle again.
  EXPECT_TRUE(IsWindow(overlay));
  EXPECT_FALSE(IsWindowVisible(overlay));
  EyeCareOverlay::ShowOnMonitorOf(main);
  EXPECT_EQ(EyeCareOverlay::GetHwnd(), overlay);
  EXPECT_TRUE(IsWindowVisible(overlay));
  EXPECT_EQ(GetForegroundWindow(), main);
}

TEST_F(EyeCareTest, AHandleThatIsNoWindowPutsTheTintOnThePrimaryMonitor) {
  // The live program reports its window in a message anyone can post.
  std::vector<win32::MonitorConfig> monitors;
  ASSERT_TRUE(win32::ParseDisplayConfig("1920x1080;1280x1024-1280+0", &monitors));
  win32::SetMonitors(monitors);
  HWND main = Window({-1100, 100, -300, 700});
  // Both windows lie on the left monitor. A tint on the primary therefore comes neither from the
  // last place of the destroyed window nor from the foreground window.
  HWND gone = Window({-1100, 100, -300, 700});
  DestroyWindow(gone);
  EyeCareOverlay::ShowOnMonitorOf(gone);
  EXPECT_TRUE(SameRect(OverlayRect(), {0, 0, 1920, 1080}));
  // A bad handle has no lasting effect: the next valid one is followed as usual.
  EyeCareOverlay::ShowOnMonitorOf(main);
  EXPECT_TRUE(SameRect(OverlayRect(), {-1280, 0, 0, 1024}));
}

TEST_F(EyeCareTest, TheTipShowsItsLayoutUnderTheOwnerWithoutActivation) {
  auto app = ResourceApp();
  ASSERT_NE(app, nullptr);
  HWND main = Window({100, 100, 900, 700});
  // Declared after the application and so destroyed before it, which keeps the resources alive for
  // as long as the tip.
  KorvelClient::CEyeCareModeTip tip;
  HWND hwnd = tip.CreateTip(main, 700, 160);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_NE(tip.GetRoot(), nullptr);
  win32::WindowInfo info;
  ASSERT_TRUE(win32::QueryWindow(hwnd, &info));
  EXPECT_EQ(info.owner, main);
  EXPECT_TRUE(info.visible);
  EXPECT_EQ(info.rect.left, 700);
  EXPECT_EQ(info.rect.top, 160);
  EXPECT_EQ(GetForegroundWindow(), main);
  // Focus is checked apart from the foreground window, since it could move without a change of
  // activation.
  EXPECT_EQ(GetFocus(), main);
  tip.DestroyWindow();
}

}  // namespace

namespace {

TEST_F(EyeCareTest, TheMainWindowsServicesDriveTheTintAndTheTip) {
  auto app = ResourceApp();
  ASSERT_NE(app, nullptr);
  std::vector<win32::MonitorConfig> monitors;
  ASSERT_TRUE(win32::ParseDisplayConfig("1920x1080;1920x1200+0-1200", &monitors));
  win32::SetMonitors(monitors);
  KorvelClient::MainDlgServices services;
  KorvelClient::FillUpdateAndEyeCareServices(services);
  // The first four are called below, so a missing one has to stop the test here. The two update
  // services are only checked for being filled in.
  ASSERT_TRUE(services.eyeCareShow && services.eyeCareHide && services.eyeCareTipCreate && services.eyeCareTipDestroy &&
              services.newUpdateDlg && services.updateWnd);
  HWND main = Window({200, -1000, 1000, -400});
  services.eyeCareShow(main);
  EXPECT_TRUE(SameRect(OverlayRect(), {0, -1200, 1920, 0}));
  services.eyeCareHide();
  EXPECT_FALSE(IsWindowVisible(EyeCareOverlay::GetHwnd()));

  HWND tip = services.eyeCareTipCreate(main);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(services.eyeCareTipCreate(main), tip) << "made once";
  win32::WindowInfo info;
  ASSERT_TRUE(win32::QueryWindow(tip, &info));
  EXPECT_EQ(info.owner, main);
  // Unlike CreateTip in the test above, the service hands back a hidden tip, and showing it is
  // left to the main window.
  EXPECT_FALSE(info.visible);
  // As the main window shows it.
  ShowWindow(tip, SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), main) << "the tip never takes activation";
  services.eyeCareTipDestroy();
  EXPECT_FALSE(IsWindow(tip));
}

}  // namespace

namespace {

TEST_F(EyeCareTest, TheMainWindowPutsTheTintOnTheMonitorTheLiveWindowReports) {
  auto app = ResourceApp();
  ASSERT_NE(app, nullptr);
  std::vector<win32::MonitorConfig> monitors;
  ASSERT_TRUE(win32::ParseDisplayConfig("1920x1080;1280x1024-1280+0", &monitors));
  win32::SetMonitors(monitors);
  KorvelClient::SControlCenter::SetServiceMakers({});
  KorvelClient::SControlCenter* center = KorvelClient::SControlCenter::CreateInstance();
  ASSERT_NE(center, nullptr);
  // The switch lives in the data centre and the message carries only the window. The state must
  // therefore be set before the message is sent, here to 1 and later to 0.
  center->GetDataCenter()->SetEyeCareState(1);
  KorvelClient::MainDlgServices services;
  KorvelClient::FillUpdateAndEyeCareServices(services);
  {
    // The inner block ends the main window's life before DestroyInstance takes away the control
    // centre it was made under.
    KorvelClient::CMainDlg main(services);
    ASSERT_TRUE(main.Create(nullptr));
    main.SendMessage(WM_INITDIALOG);
    main.ShowWindow(SW_SHOW);
    // The live window of the other program, on the monitor left of the primary.
    HWND live = Foreign({-1100, 100, -300, 700});
    main.SendMessage(KorvelClient::kMsgUpdateEyeCare, reinterpret_cast<WPARAM>(live));
    EXPECT_TRUE(SameRect(OverlayRect(), {-1280, 0, 0, 1024}));
    EXPECT_TRUE(IsWindowVisible(EyeCareOverlay::GetHwnd()));
    EXPECT_EQ(GetForegroundWindow(), main.GetHwnd()) << "the tint takes no activation";
    center->GetDataCenter()->SetEyeCareState(0);
    // Sent without a window: with the state at 0 the tint is hidden and no monitor has to be
    // found.
    main.SendMessage(KorvelClient::kMsgUpdateEyeCare);
    EXPECT_FALSE(IsWindowVisible(EyeCareOverlay::GetHwnd()));
    main.DestroyWindow();
  }
  KorvelClient::SControlCenter::DestroyInstance();
}

}  // namespace

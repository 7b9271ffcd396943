/*
 * Tests the Windows helpers against a simulated system whose monitors, OS version, loaded modules,
 * shell and window contents are set through win32 calls. A test first arranges that system, then
 * calls a helper and compares its answer with a value worked out by hand. Both the simulated
 * system and some helper answers live for the whole process, so the fixture resets both around
 * each test, and a change of version has to drop the kept answers as well. The capture tests also
 * count GDI objects to prove that nothing leaks.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "GLogTesting.h"
#include "common/WinHelper.h"
#include "soui/SSkinPool.h"

namespace {

// Creates a test window that the caller must destroy. The class is registered in a static
// initialiser, so it happens once per process; registering the same name a second time would fail.
// Leaving WS_VISIBLE out of the style gives a hidden window.
HWND MakeWindow(int x, int y, int width, int height, DWORD style = WS_POPUP | WS_VISIBLE) {
  static const bool registered = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = DefWindowProcW;
    cls.lpszClassName = L"KorvelWinHelperTestWindow";
    return RegisterClassExW(&cls) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"KorvelWinHelperTestWindow", L"", style, x, y, width, height, nullptr, nullptr, nullptr,
                         nullptr);
}

class WinHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  // Runs before and after each test, because a removed export or a faked version would otherwise
  // leak into the next one. The cached answers go too, or they would still describe the system
  // that was just reset.
  static void Reset() {
    win32::ResetDisplay();
    win32::ResetOsVersion();
    win32::RestoreSystemModules();
    win32::SetShellLauncher(nullptr);
    winhelper_testing::ResetCaches();
  }

  // Installs a version and drops the cached answers, since the helpers read the version once and
  // keep it. Removed modules and exports stay removed, which lets a test combine an old system
  // with a missing function.
  static void Version(DWORD major, DWORD minor, BYTE type = VER_NT_WORKSTATION, WORD sp = 0) {
    win32::OsVersionConfig version;
    version.major = major;
    version.minor = minor;
    version.productType = type;
    version.servicePackMajor = sp;
    win32::SetOsVersion(version);
    winhelper_testing::ResetCaches();
  }

  // Replaces all monitors with one attached monitor at the origin. The caches are left alone, so
  // an answer already kept for the process survives this call.
  static void Screen(LONG width, LONG height, UINT dpi) { win32::SetMonitors({{{0, 0, width, height}, dpi, true}}); }
};

// The DPI gives the largest scale allowed, and the scale then steps down until the logical area
// reaches the minimum. For 240 DPI on 3840x2160, 2.5 would leave 1536x864 = 1,327,104, below
// 1,440,000, while 2.25 leaves 1,638,400 and is taken. A screen too small even at 1.0 keeps 1.0,
// as 800x600 does, a DPI of 0 gives 0, and 1000 DPI ends at 6.0. At 110 DPI the ratio 1.146 goes
// down to 1.0, not up to 1.25.
TEST_F(WinHelperTest, PickScaleForAreaTable) {
  struct Case {
    int dpi;
    int width, height;
    long long minArea;
    double scale;
  } cases[] = {
      {96, 1920, 1080, 1440000, 1.0},   {96, 800, 600, 1440000, 1.0},     {72, 1920, 1080, 1440000, 0.75},
      {0, 1920, 1080, 1440000, 0.0},    {144, 1920, 1080, 1440000, 1.0},  {144, 2560, 1440, 1440000, 1.5},
      {240, 3840, 2160, 1440000, 2.25}, {192, 3840, 2160, 1440000, 2.0},  {120, 1920, 1080, 0, 1.25},
      {600, 7680, 4320, 1440000, 4.5},  {110, 1920, 1080, 1000000, 1.0},  {1000, 100000, 100000, 1, 6.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(PickScaleForArea(c.dpi, c.width, c.height, c.minArea), c.scale)
        << c.dpi << " " << c.width << "x" << c.height;
  }
  EXPECT_DOUBLE_EQ(DpiToScale(96), 1.0);
  EXPECT_DOUBLE_EQ(DpiToScale(144), 1.5);
}

// The result is the nearest of 100, 125, 150, 175, 200, 250 and 300, with anything outside held to
// the ends. An exact midpoint goes down: 225 lies halfway between 200 and 250 and gives 200, while
// 226 gives 250.
TEST_F(WinHelperTest, ToolkitScaleSteps) {
  struct Case {
    int in, out;
  } cases[] = {{0, 100},   {99, 100},  {112, 100}, {113, 125}, {150, 150}, {163, 175},
               {225, 200}, {226, 250}, {275, 250}, {276, 300}, {600, 300}, {-50, 100}};
  for (const auto& c : cases) EXPECT_EQ(SOUI::SSkinPool::NormalizeScale(c.in), c.out) << c.in;
}

// The percentage is the chosen scale after the toolkit's rounding, so the two can differ: at 240
// DPI on 3840x2160 the scale is 2.25, but 225 rounds down to 200 percent.
TEST_F(WinHelperTest, UiScaleFollowsTheScreen) {
  struct Case {
    LONG width, height;
    UINT dpi;
    double scale;
    int percent;
  } cases[] = {
      {1920, 1080, 96, 1.0, 100},   {1920, 1080, 144, 1.0, 100}, {2560, 1440, 144, 1.5, 150},
      {3840, 2160, 240, 2.25, 200}, {3840, 2160, 192, 2.0, 200}, {3840, 2160, 168, 1.75, 175},
  };
  for (const auto& c : cases) {
    Screen(c.width, c.height, c.dpi);
    EXPECT_DOUBLE_EQ(GetScaleForMinArea(1440000), c.scale) << c.width << "@" << c.dpi;
    EXPECT_EQ(GetUiScalePercent(), c.percent) << c.width << "@" << c.dpi;
  }

  // Without Shcore's export the monitor DPI is 0 and the scale 0.
  Screen(2560, 1440, 144);
  win32::RemoveSystemExport("Shcore.dll", "GetDpiForMonitor");
  EXPECT_DOUBLE_EQ(GetScaleForMinArea(1440000), 0.0);
  // A scale of 0 still yields a usable percentage, because the rounding raises it to the lowest
  // step.
  EXPECT_EQ(GetUiScalePercent(), 100);

  // Before Windows 8 the screen's logical DPI counts, Shcore or not.
  Version(6, 1);
  EXPECT_DOUBLE_EQ(GetScaleForMinArea(1440000), 1.5);
}

// Which size counts depends on the DPI awareness of the process: an unaware one is measured in
// physical pixels, an aware one in pixels divided by the scale. The same 1920x1080 screen at 144
// DPI therefore passes first with 2,073,600 and then fails with 1280x720 = 921,600. When awareness
// or scale cannot be used, the answer is true whatever the minimum.
TEST_F(WinHelperTest, LogicalScreenArea) {
  const long long min = 1049088;  // 1366 x 768
  Screen(1920, 1080, 144);
  EXPECT_TRUE(IsLogicalScreenAreaAbove(min));  // unaware: physical pixels
  win32::SetModelDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
  EXPECT_FALSE(IsLogicalScreenAreaAbove(min));  // 1280 x 720
  Screen(2560, 1440, 144);
  EXPECT_TRUE(IsLogicalScreenAreaAbove(min));  // 1706 x 960
  win32::SetModelDpiAwareness(7);
  EXPECT_TRUE(IsLogicalScreenAreaAbove(10'000'000));  // unknown awareness
  win32::SetModelDpiAwareness(PROCESS_SYSTEM_DPI_AWARE);
  win32::RemoveSystemExport("Shcore.dll", "GetDpiForMonitor");
  EXPECT_TRUE(IsLogicalScreenAreaAbove(10'000'000));  // scale 0
  // Losing the whole module differs from losing the one export: the awareness can no longer be
  // read either, so the process counts as unaware and the physical size decides.
  win32::RemoveSystemModule("Shcore.dll");
  Screen(1280, 720, 144);
  EXPECT_FALSE(IsLogicalScreenAreaAbove(min));  // no Shcore: unaware, physical 1280 x 720

  Version(6, 1);
  Screen(1920, 1080, 144);
  EXPECT_FALSE(IsLogicalScreenAreaAbove(min));  // logical DPI of the screen: 1280 x 720
  Screen(1920, 1080, 96);
  EXPECT_TRUE(IsLogicalScreenAreaAbove(min));
  // The comparison is strictly greater.
  Screen(1366, 768, 96);
  EXPECT_FALSE(IsLogicalScreenAreaAbove(min));

  // These two sizes sit on either side of the limit: 2560x1440 is not yet large, and one more
  // column of pixels makes it so.
  Screen(2560, 1440, 96);
  EXPECT_FALSE(IsLargeScreen());
  Screen(2561, 1440, 96);
  EXPECT_TRUE(IsLargeScreen());
  Screen(1280, 799, 96);
  EXPECT_TRUE(IsSmallWorkArea());
  // A height of 800 is no longer small, yet the answer for 799 stands until the caches are reset.
  Screen(1280, 800, 96);
  EXPECT_TRUE(IsSmallWorkArea());  // kept for the process
  winhelper_testing::ResetCaches();
  EXPECT_FALSE(IsSmallWorkArea());
}

// An unknown version gives -1 and an empty name, but its number text is still filled in. The
// product type matters for 6.0 and 6.1, where a server is not recognised, and makes no difference
// for 6.2.
TEST_F(WinHelperTest, OsVersionTable) {
  struct Case {
    DWORD major, minor;
    BYTE type;
    int kind;
    const wchar_t* text;
    const wchar_t* name;
  } cases[] = {
      {10, 0, VER_NT_WORKSTATION, 0, L"10.0", L"Win10"},  {6, 3, VER_NT_WORKSTATION, 1, L"6.3", L"Win8.1"},
      {6, 2, VER_NT_WORKSTATION, 2, L"6.2", L"Win8"},     {6, 2, VER_NT_SERVER, 2, L"6.2", L"Win8"},
      {6, 1, VER_NT_WORKSTATION, 4, L"6.1", L"Win7"},     {6, 1, VER_NT_SERVER, -1, L"6.1", L""},
      {6, 0, VER_NT_WORKSTATION, 3, L"6.0", L"WinVista"}, {6, 0, VER_NT_SERVER, -1, L"6.0", L""},
      {5, 1, VER_NT_WORKSTATION, 5, L"5.1", L"WinXP"},    {6, 4, VER_NT_WORKSTATION, -1, L"6.4", L""},
      {11, 0, VER_NT_WORKSTATION, -1, L"11.0", L""},
  };
  // The run with the export present must come first: once removed, it stays missing until
  // TearDown. Both ways of reading the version have to give the same table.
  for (bool withRtl : {true, false}) {
    if (!withRtl) win32::RemoveSystemExport("ntdll.dll", "RtlGetNtVersionNumbers");
    for (const auto& c : cases) {
      Version(c.major, c.minor, c.type);
      std::wstring text;
      EXPECT_EQ(GetOsVersion(&text), c.kind) << c.major << "." << c.minor << " rtl " << withRtl;
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(GetOsName(), c.name);
    }
  }
  // The last row, 11.0, is still installed here, hence -1.
  EXPECT_EQ(GetOsVersion(), -1);  // no out text asked

  // The service pack counts for 6.0 alone: SP1 is too old and SP2 is enough, while 6.1 passes
  // without one and 5.1 fails even with SP3.
  struct Sp {
    DWORD major, minor;
    WORD sp;
    bool vistaSp2, win8;
  } sps[] = {{5, 1, 3, false, false}, {6, 0, 1, false, false}, {6, 0, 2, true, false},
             {6, 1, 0, true, false},  {6, 2, 0, true, true},   {10, 0, 0, true, true}};
  for (const auto& c : sps) {
    Version(c.major, c.minor, VER_NT_WORKSTATION, c.sp);
    EXPECT_EQ(IsVistaSp2OrGreater(), c.vistaSp2) << c.major << "." << c.minor << " sp" << c.sp;
    EXPECT_EQ(IsWindows8OrLater(), c.win8) << c.major << "." << c.minor;
  }
  // Read once and kept for the process.
  win32::OsVersionConfig old;
  old.major = 6;
  old.minor = 1;
  // Set directly and not through Version, so the caches stay. The answer still comes from the 10.0
  // row, though the system now reports 6.1.
  win32::SetOsVersion(old);
  EXPECT_TRUE(IsWindows8OrLater());
}

TEST_F(WinHelperTest, DpiAwarenessWrappersFallBack) {
  EXPECT_TRUE(SetProcessDpiAwarenessWrapper(PROCESS_PER_MONITOR_DPI_AWARE));
  EXPECT_EQ(win32::ProcessDpiAwareness(), PROCESS_PER_MONITOR_DPI_AWARE);
  EXPECT_FALSE(SetProcessDpiAwarenessWrapper(9));  // the call fails
  win32::RemoveSystemExport("user32.dll", "SetProcessDpiAwarenessInternal");
  EXPECT_FALSE(SetProcessDpiAwarenessWrapper(PROCESS_PER_MONITOR_DPI_AWARE));
  // The older call is a separate user32 export, so it still works after the newer one is gone and
  // fails once the module itself is removed.
  EXPECT_TRUE(SetProcessDPIAwareWrapper());
  win32::RemoveSystemModule("user32.dll");
  EXPECT_FALSE(SetProcessDPIAwareWrapper());
}

TEST_F(WinHelperTest, OnlyWebLinksReachTheShell) {
  std::vector<std::wstring> opened;
  // ShellExecute reports success with a value above 32, so 33 is the smallest success. The
  // launcher captures this variable by reference, which lets later lines switch the outcome.
  int result = 33;
  win32::SetShellLauncher([&](const std::wstring& verb, const std::wstring& file, const std::wstring& params, int show) {
    EXPECT_EQ(verb, L"open");
    EXPECT_EQ(params, L"");
    EXPECT_EQ(show, SW_SHOWNORMAL);
    opened.push_back(file);
    return result;
  });
  CSystemBrowser browser;
  EXPECT_TRUE(browser.OpenUrlInDefaultBrowser(L"https://example.test/page?x=1"));
  EXPECT_TRUE(browser.OpenUrlInDefaultBrowser(L"HTTP://example.test"));

  glog_testing::LogCapture log;
  // Each link breaks a rule: a scheme other than http or https, a single slash after the scheme,
  // or no host at all. The SECRET parts sit in queries and a fragment, so the log check below
  // shows that a refused link is logged without them.
  for (const wchar_t* url : {L"file:///etc/passwd", L"\\\\server\\share\\x.exe", L"javascript:alert(1)",
                             L"korvel://open?token=SECRET1", L"http:/example.test", L"https://", L"",
                             L"ftp://example.test/?cookie=SECRET2", L"https:///path#SECRET3"}) {
    EXPECT_FALSE(browser.OpenUrlInDefaultBrowser(url)) << url;
  }
  EXPECT_EQ(opened, (std::vector<std::wstring>{L"https://example.test/page?x=1", L"HTTP://example.test"}));
  EXPECT_TRUE(log.Contains("refused"));
  EXPECT_TRUE(log.Contains("korvel://open"));
  EXPECT_FALSE(log.Contains("SECRET"));

  result = 2;  // the shell failed
  EXPECT_FALSE(browser.OpenUrlInDefaultBrowser(L"https://example.test/"));
  result = 33;
  Version(5, 1);
  EXPECT_FALSE(browser.OpenUrlInDefaultBrowser(L"https://example.test/"));
  // Two opened links plus the one the shell failed on make three. The call on 5.1 added none, so
  // it was refused before reaching the shell.
  EXPECT_EQ(opened.size(), 3u);
}

// Pixels take four bytes with alpha last, so the loop starts at byte 3. A failed ASSERT leaves
// this helper, not the calling test.
void ExpectOpaque(const UTIL::CBitmapData& image) {
  ASSERT_EQ(image.GetCount(), image.GetWidth() * image.GetHeight() * 4);
  for (int i = 3; i < image.GetCount(); i += 4) ASSERT_EQ(image.GetBytes()[i], 255) << i;
}

TEST_F(WinHelperTest, MonitorCaptureFitsTheWantedBox) {
  win32::SetMonitors({{{0, 0, 1920, 1200}, 96, true},
                      {{1920, 0, 2920, 2000}, 96, true},
                      {{-800, 0, 0, 600}, 96, false}});
  const int baseline = win32::LiveGdiObjects();
  std::vector<DISPLAY_DEVICEW> devices(3);
  for (DWORD i = 0; i < 3; ++i) {
    // EnumDisplayDevicesW needs the structure size set before the call, or it fails.
    devices[i].cb = sizeof(DISPLAY_DEVICEW);
    ASSERT_TRUE(EnumDisplayDevicesW(nullptr, i, &devices[i], 0));
  }

  // The picture keeps its proportions and fills as much of the box as it can. For 1920x1200 in
  // 320x180 the height binds: 180/1200 = 0.15, and 1920 x 0.15 = 288. Fractions are cut, so 62.5
  // becomes 62. A zero on either side turns scaling off, and a larger box enlarges: 1000x2000 in
  // 4000x4000 gives 2000x4000.
  struct Case {
    int device, wantW, wantH;
    int width, height;
  } cases[] = {
      {0, 320, 180, 288, 180},    {0, 0, 0, 1920, 1200},      {0, 1920, 1200, 1920, 1200},
      {0, 320, 0, 1920, 1200},    {0, 100, 500, 100, 62},     {1, 320, 180, 90, 180},
      {1, 1000, 2000, 1000, 2000}, {1, 4000, 4000, 2000, 4000},
  };
  for (const auto& c : cases) {
    CaptureThumbnail thumb;
    ASSERT_TRUE(CaptureMonitorImage(devices[static_cast<std::size_t>(c.device)], thumb, c.wantW, c.wantH))
        << c.device << " " << c.wantW << "x" << c.wantH;
    ASSERT_TRUE(thumb.bitmap);
    EXPECT_EQ(thumb.bitmap->GetWidth(), c.width) << c.wantW << "x" << c.wantH;
    EXPECT_EQ(thumb.bitmap->GetHeight(), c.height) << c.wantW << "x" << c.wantH;
    ExpectOpaque(*thumb.bitmap);
    // The record keeps the source rectangle, right and bottom inclusive.
    const RECT source = win32::Monitors()[static_cast<std::size_t>(c.device)].rect;
    EXPECT_EQ(thumb.left, source.left);
    EXPECT_EQ(thumb.top, source.top);
    EXPECT_EQ(thumb.right, source.right - 1);
    EXPECT_EQ(thumb.bottom, source.bottom - 1);
  }

  // An unscaled capture holds the monitor's own pixels.
  CaptureThumbnail full;
  ASSERT_TRUE(CaptureMonitorImage(devices[1], full, 0, 0));
  const unsigned char* bytes = full.bitmap->GetBytes();
  for (int y : {0, 777, 1999}) {
    for (int x : {0, 555, 999}) {
      const std::uint32_t expected = win32::SyntheticMonitorPixel(1, x, y) | 0xFF000000u;
      // Rows are 1000 pixels wide without padding, so pixel 555,777 starts at byte (777 x 1000 +
      // 555) x 4 = 3,110,220. The bytes run blue, green, red, alpha.
      const std::size_t at = (static_cast<std::size_t>(y) * 1000 + static_cast<std::size_t>(x)) * 4;
      const std::uint32_t got = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
      EXPECT_EQ(got, expected) << x << "," << y;
    }
  }

  // A detached display or an empty region gives nothing and leaves the record alone.
  CaptureThumbnail untouched;
  untouched.left = 77;
  EXPECT_FALSE(CaptureMonitorImage(devices[2], untouched, 320, 180));
  HDC screen = GetDC(nullptr);
  // The four numbers are edges, not sizes: here left equals right, and in the next call the bottom
  // lies above the top.
  EXPECT_FALSE(CaptureDcRegion(screen, 10, 10, 10, 50, untouched, 0, 0));
  EXPECT_FALSE(CaptureDcRegion(screen, 10, 10, 50, 5, untouched, 0, 0));
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(untouched.left, 77);
  EXPECT_FALSE(untouched.bitmap);

  // The five entries already in the vector must be replaced, not added to. The detached third
  // monitor is skipped, which leaves two.
  std::vector<CaptureThumbnail> all(5);
  ASSERT_TRUE(EnumMonitorImages(all, 320, 180));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].left, 1920);
  win32::SetMonitors({{{0, 0, 100, 100}, 96, false}});
  EXPECT_FALSE(EnumMonitorImages(all, 320, 180));
  EXPECT_TRUE(all.empty());
  // The full-size capture is still alive here, so the pixels it owns must not hold a GDI object.
  EXPECT_EQ(win32::LiveGdiObjects(), baseline);
}

TEST_F(WinHelperTest, TaskbarIdentity) {
  HWND window = MakeWindow(0, 0, 100, 100);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(SetWindowAppUserModelId(window, L"KorvelStudentApp"));
  EXPECT_EQ(win32::CommittedWindowProperty(window, PKEY_AppUserModel_ID), L"KorvelStudentApp");
  // A null id is accepted and commits an empty value, while a null window is refused.
  EXPECT_TRUE(SetWindowAppUserModelId(window, nullptr));
  EXPECT_EQ(win32::CommittedWindowProperty(window, PKEY_AppUserModel_ID), L"");
  EXPECT_FALSE(SetWindowAppUserModelId(nullptr, L"KorvelStudentApp"));
  win32::ForgetWindowProperties(window);
  DestroyWindow(window);
}

TEST_F(WinHelperTest, WindowCapture) {
  const int baseline = win32::LiveGdiObjects();
  HWND window = MakeWindow(100, 50, 400, 300);
  ASSERT_NE(window, nullptr);
  // The pixels have zero alpha, so the opacity check below proves that the capture sets it. The
  // 400x300 window is halved to 200x150 to fit the box.
  win32::SetWindowImage(window, 400, 300, std::vector<std::uint32_t>(400 * 300, 0x00204060u));

  CaptureThumbnail thumb;
  ASSERT_TRUE(CaptureWindowImage(window, thumb, 200, 200));
  EXPECT_EQ(thumb.left, 100);
  EXPECT_EQ(thumb.top, 50);
  EXPECT_EQ(thumb.right, 499);
  EXPECT_EQ(thumb.bottom, 349);
  ASSERT_TRUE(thumb.bitmap);
  EXPECT_EQ(thumb.bitmap->GetWidth(), 200);
  EXPECT_EQ(thumb.bitmap->GetHeight(), 150);
  ExpectOpaque(*thumb.bitmap);
  const unsigned char* first = thumb.bitmap->GetBytes();
  EXPECT_EQ(first[0], 0x60);  // blue
  EXPECT_EQ(first[1], 0x40);  // green
  EXPECT_EQ(first[2], 0x20);  // red

  // Without WS_VISIBLE the window is hidden, and a capture of it must fail without touching the
  // record.
  HWND hidden = MakeWindow(0, 0, 50, 50, WS_POPUP);
  CaptureThumbnail untouched;
  EXPECT_FALSE(CaptureWindowImage(hidden, untouched, 0, 0));
  EXPECT_FALSE(CaptureWindowImage(nullptr, untouched, 0, 0));
  win32::RemoveWindowImage(window);
  DestroyWindow(window);
  DestroyWindow(hidden);
  // The handle is stale by now and must be refused like a null one.
  EXPECT_FALSE(CaptureWindowImage(window, untouched, 0, 0));
  EXPECT_FALSE(untouched.bitmap);
  EXPECT_EQ(win32::LiveGdiObjects(), baseline);
}

TEST_F(WinHelperTest, ScrambleRoundTrip) {
  // Covers each byte value, including zero and those that are negative as a signed char. Two
  // digits per byte make 512 characters.
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const std::string scrambled = ScrambleHexString(every);
  ASSERT_EQ(scrambled.size(), 512u);
  EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(UnscrambleHexString(scrambled), every);
  EXPECT_NE(scrambled.substr(0, 2), "00");  // shifted, not plain hexadecimal

  const std::string cookie = "sid=a1b2; uid=42; path=/";
  EXPECT_EQ(UnscrambleHexString(ScrambleHexString(cookie)), cookie);
  EXPECT_EQ(ScrambleHexString(""), "");
  EXPECT_EQ(UnscrambleHexString(""), "");
  // An odd length cannot be split into pairs and gives an empty result, whereas a pair of
  // non-digits still gives one byte.
  EXPECT_EQ(UnscrambleHexString("ABC"), "");
  // Lower-case digits read the same; malformed pairs give whatever they read as.
  std::string lower = ScrambleHexString("k~");
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(UnscrambleHexString(lower), "k~");
  EXPECT_EQ(UnscrambleHexString("zz").size(), 1u);
}

}  // namespace

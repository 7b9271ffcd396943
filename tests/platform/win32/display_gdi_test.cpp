/*
 * Checks display configuration, monitor lookup, DPI, pixel copying and global memory blocks
 * against values worked out by hand. The fixture clears the display settings around each test. A
 * test then sets environment variables and resets, or installs a fixed layout of three monitors,
 * and asks about it through Win32 calls. The pixel test copies from a device context into a
 * selected bitmap, reads the bitmap back as 32-bit values and compares them with a known source.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// A plain visible window owned by the calling thread.
HWND MakeWindow(int x, int y, int width, int height) {
  // A static local runs the registration once, however many windows are made; registering the same
  // class name a second time would fail.
  static const bool registered = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = DefWindowProcW;
    cls.lpszClassName = L"KorvelDisplayTestWindow";
    return RegisterClassExW(&cls) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"KorvelDisplayTestWindow", L"", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                         nullptr, nullptr, nullptr);
}

class DisplayTest : public ::testing::Test {
 protected:
  // Both variables are removed before the reset, so monitors read after it cannot come from
  // settings left in the environment.
  void SetUp() override {
    unsetenv("KORVEL_DISPLAY");
    unsetenv("KORVEL_DISPLAY_FILE");
    win32::ResetDisplay();
    win32::RestoreSystemModules();
  }
  // The same cleanup runs afterwards, even when an ASSERT ended the test early, so its variables
  // and monitors do not reach the next test.
  void TearDown() override { SetUp(); }

  // Two attached monitors side by side and a detached one.
  void ThreeMonitors() {
    // Each entry is left, top, right, bottom, then DPI and whether it is attached. The second is
    // 4480 - 1920 = 2560 wide; the detached one has negative x coordinates and index 2.
    win32::SetMonitors({{{0, 0, 1920, 1080}, 96, true},
                        {{1920, 0, 4480, 1440}, 144, true},
                        {{-1280, 0, 0, 720}, 120, false}});
  }
};

// An entry is a size, then optionally a signed position, a DPI after @ and ",detached"; entries
// are split by semicolons or newlines. Position defaults to 0,0 and DPI to 96. For
// 1280x720-1280-10 the right edge is -1280 + 1280 = 0 and the bottom is -10 + 720 = 710.
TEST_F(DisplayTest, ConfigurationText) {
  struct Case {
    const char* text;
    bool valid;
    std::vector<win32::MonitorConfig> monitors;
  } cases[] = {
      {"1920x1080", true, {{{0, 0, 1920, 1080}, 96, true}}},
      {"1920x1080@96;2560x1440+1920+0@144",
       true,
       {{{0, 0, 1920, 1080}, 96, true}, {{1920, 0, 4480, 1440}, 144, true}}},
      {" 1280x720-1280-10@120,detached \n3840x2160@240\n", true,
       {{{-1280, -10, 0, 710}, 120, false}, {{0, 0, 3840, 2160}, 240, true}}},
      {"", false, {}},
      {"1920", false, {}},
      {"0x1080", false, {}},
      {"1920x1080@", false, {}},
      {"1920x1080@0", false, {}},
      {"1920x1080,sideways", false, {}},
      {"1920x1080+5", false, {}},
      {"1920x1080;junk", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<win32::MonitorConfig> parsed;
    ASSERT_EQ(win32::ParseDisplayConfig(c.text, &parsed), c.valid) << c.text;
    // Invalid text must leave the list empty, even when an earlier entry was good, as in
    // "1920x1080;junk". The sizes must match before the loop below indexes both lists.
    ASSERT_EQ(parsed.size(), c.monitors.size()) << c.text;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      EXPECT_EQ(parsed[i].rect.left, c.monitors[i].rect.left) << c.text;
      EXPECT_EQ(parsed[i].rect.top, c.monitors[i].rect.top) << c.text;
      EXPECT_EQ(parsed[i].rect.right, c.monitors[i].rect.right) << c.text;
      EXPECT_EQ(parsed[i].rect.bottom, c.monitors[i].rect.bottom) << c.text;
      EXPECT_EQ(parsed[i].dpi, c.monitors[i].dpi) << c.text;
      EXPECT_EQ(parsed[i].attached, c.monitors[i].attached) << c.text;
    }
  }
}

TEST_F(DisplayTest, DefaultEnvironmentAndFile) {
  auto monitors = win32::Monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].rect.right, 1920);
  EXPECT_EQ(monitors[0].rect.bottom, 1080);
  EXPECT_EQ(monitors[0].dpi, 96u);

  setenv("KORVEL_DISPLAY", "2560x1440@144;1920x1080+2560+0", 1);
  // Each change to the environment is followed by a reset before the monitors are read again.
  win32::ResetDisplay();
  monitors = win32::Monitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].dpi, 144u);

  // The process id in the name keeps test processes running side by side from sharing the file.
  const auto file = std::filesystem::temp_directory_path() / ("korvel_display_test_" + std::to_string(getpid()) + ".txt");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // monitors are read.
  std::ofstream(file) << "3840x2160@240\n";
  setenv("KORVEL_DISPLAY_FILE", file.c_str(), 1);  // the file wins over the variable
  win32::ResetDisplay();
  monitors = win32::Monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].dpi, 240u);
  std::filesystem::remove(file);

  unsetenv("KORVEL_DISPLAY_FILE");
  // The file variable is removed first because it would win over this one. Text that does not
  // parse gives the default single monitor, not an empty list.
  setenv("KORVEL_DISPLAY", "not a display", 1);
  win32::ResetDisplay();
  monitors = win32::Monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].rect.right, 1920);
}

TEST_F(DisplayTest, DevicesSettingsAndMonitors) {
  ThreeMonitors();
  DISPLAY_DEVICEW dd{};
  dd.cb = sizeof(dd);
  std::vector<std::wstring> names;
  std::vector<DWORD> flags;
  // The call returns false once the index passes the last device, which ends the loop. Detached
  // devices are listed too, with no flags set.
  for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &dd, 0); ++i) {
    names.push_back(dd.DeviceName);
    flags.push_back(dd.StateFlags);
  }
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1], L"\\\\.\\DISPLAY2");
  EXPECT_EQ(flags[0], DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE);
  EXPECT_EQ(flags[1], DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
  EXPECT_EQ(flags[2], 0u);

  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  // Device names count from 1, so names[1] is DISPLAY2, and its position is the left edge of the
  // second rectangle.
  ASSERT_TRUE(EnumDisplaySettingsW(names[1].c_str(), ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPosition.x, 1920);
  EXPECT_EQ(mode.dmPelsWidth, 2560u);
  EXPECT_EQ(mode.dmPelsHeight, 1440u);
  EXPECT_FALSE(EnumDisplaySettingsW(names[2].c_str(), ENUM_CURRENT_SETTINGS, &mode));  // detached
  EXPECT_FALSE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY9", ENUM_CURRENT_SETTINGS, &mode));

  HMONITOR second = MonitorFromPoint(POINT{2000, 100}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(win32::MonitorIndex(second), 1);
  // Points on the detached monitor or far away belong to no monitor, or the nearest one.
  EXPECT_EQ(MonitorFromPoint(POINT{-100, 10}, MONITOR_DEFAULTTONULL), nullptr);
  // x = 9000 lies past the right edge at 4480, so the nearest monitor is the second, while the
  // primary is still index 0.
  EXPECT_EQ(win32::MonitorIndex(MonitorFromPoint(POINT{9000, 10}, MONITOR_DEFAULTTONEAREST)), 1);
  EXPECT_EQ(win32::MonitorIndex(MonitorFromPoint(POINT{9000, 10}, MONITOR_DEFAULTTOPRIMARY)), 0);
  // 120 columns (1800 to 1920) fall on the first monitor and 280 (1920 to 2200) on the second.
  RECT straddling{1800, 0, 2200, 100};  // more of it on the second monitor
  EXPECT_EQ(win32::MonitorIndex(MonitorFromRect(&straddling, MONITOR_DEFAULTTONULL)), 1);
  EXPECT_EQ(win32::MonitorIndex(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONEAREST)), 0);
  EXPECT_EQ(win32::MonitorIndex(MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONULL)), 0);
  HWND onSecond = MakeWindow(2500, 300, 400, 300);
  ASSERT_NE(onSecond, nullptr);
  EXPECT_EQ(win32::MonitorIndex(MonitorFromWindow(onSecond, MONITOR_DEFAULTTONULL)), 1);
  DestroyWindow(onSecond);
  EXPECT_EQ(MonitorFromWindow(onSecond, MONITOR_DEFAULTTONULL), nullptr);  // gone
  EXPECT_EQ(win32::MonitorIndex(MonitorFromWindow(onSecond, MONITOR_DEFAULTTOPRIMARY)), 0);

  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(second, &info));
  EXPECT_EQ(info.rcMonitor.right, 4480);
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_EQ(std::wstring(info.szDevice), L"\\\\.\\DISPLAY2");
  EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(3)), &info));
}

TEST_F(DisplayTest, DpiExportsAndDeviceCaps) {
  ThreeMonitors();
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  HMODULE shcore = LoadLibraryW(L"Shcore.dll");
  auto setAwareness = reinterpret_cast<HRESULT (*)(int)>(GetProcAddress(user32, "SetProcessDpiAwarenessInternal"));
  auto setAware = reinterpret_cast<BOOL (*)()>(GetProcAddress(user32, "SetProcessDPIAware"));
  auto getAwareness = reinterpret_cast<HRESULT (*)(HANDLE, int*)>(GetProcAddress(shcore, "GetProcessDpiAwareness"));
  auto getDpi = reinterpret_cast<HRESULT (*)(HMONITOR, int, UINT*, UINT*)>(GetProcAddress(shcore, "GetDpiForMonitor"));
  // The functions are looked up by name at run time; a missing one would be a null pointer, so the
  // test stops here before calling it.
  ASSERT_TRUE(setAwareness && setAware && getAwareness && getDpi);

  int awareness = -1;
  ASSERT_EQ(getAwareness(nullptr, &awareness), S_OK);
  EXPECT_EQ(awareness, PROCESS_DPI_UNAWARE);
  EXPECT_TRUE(setAware());
  getAwareness(nullptr, &awareness);
  EXPECT_EQ(awareness, PROCESS_SYSTEM_DPI_AWARE);
  EXPECT_EQ(setAwareness(PROCESS_PER_MONITOR_DPI_AWARE), S_OK);
  EXPECT_TRUE(setAware());  // does not lower the level
  getAwareness(nullptr, &awareness);
  EXPECT_EQ(awareness, PROCESS_PER_MONITOR_DPI_AWARE);
  // 7 is not an awareness level. Failure codes in an HRESULT are negative, hence the comparison
  // with 0.
  EXPECT_LT(setAwareness(7), 0);

  UINT x = 0, y = 0;
  ASSERT_EQ(getDpi(MonitorFromPoint(POINT{2000, 0}, MONITOR_DEFAULTTONULL), MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 144u);
  EXPECT_EQ(y, 144u);
  EXPECT_LT(getDpi(nullptr, MDT_EFFECTIVE_DPI, &x, &y), 0);

  // The context for the whole screen reports the primary monitor; one created from a device name,
  // below, reports that monitor's size and DPI.
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1920);
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 1080);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  HDC display = CreateDCW(L"\\\\.\\DISPLAY2", nullptr, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(GetDeviceCaps(display, HORZRES), 2560);
  EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSY), 144);
  EXPECT_TRUE(DeleteDC(display));
  EXPECT_EQ(CreateDCW(L"\\\\.\\DISPLAY3", nullptr, nullptr, nullptr), nullptr);  // detached
}

// Rows are stored one after another, so the index is y * width + x. There is no bounds check: x
// must be below width and y below the number of rows.
std::uint32_t PixelAt(const std::vector<std::uint32_t>& rows, int width, int x, int y) {
  return rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

std::vector<std::uint32_t> ReadBits(HDC dc, HBITMAP bitmap, int width, int height, bool topDown) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height asks for the top row first, a positive one for the bottom row first. At 32
  // bits per pixel rows need no padding, so width * height values are enough.
  info.bmiHeader.biHeight = topDown ? -height : height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> bits(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  EXPECT_EQ(GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bits.data(), &info, DIB_RGB_COLORS), height);
  return bits;
}

TEST_F(DisplayTest, CopiesFromDisplaysAndWindows) {
  ThreeMonitors();
  // Counted before the first object is made and compared at the end, so every context and bitmap
  // below has to be given back.
  const int baseline = win32::LiveGdiObjects();
  HDC display = CreateDCW(L"\\\\.\\DISPLAY2", nullptr, nullptr, nullptr);
  HDC memory = CreateCompatibleDC(display);
  HBITMAP bitmap = CreateCompatibleBitmap(display, 40, 30);
  // The bitmap that was selected before is kept, since it must be put back before the new one can
  // be deleted.
  HGDIOBJ old = SelectObject(memory, bitmap);
  ASSERT_NE(old, nullptr);
  // The copy starts at 5,7 of the display, so pixel x,y of the bitmap must equal display pixel x +
  // 5, y + 7.
  ASSERT_TRUE(BitBlt(memory, 0, 0, 40, 30, display, 5, 7, SRCCOPY));

  BITMAP description{};
  ASSERT_EQ(GetObject(bitmap, sizeof(description), &description), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(description.bmWidth, 40);
  EXPECT_EQ(description.bmHeight, 30);
  EXPECT_EQ(description.bmBitsPixel, 32);

  const auto topDown = ReadBits(memory, bitmap, 40, 30, true);
  const auto bottomUp = ReadBits(memory, bitmap, 40, 30, false);
  for (int y : {0, 13, 29}) {
    for (int x : {0, 21, 39}) {
      EXPECT_EQ(PixelAt(topDown, 40, x, y), win32::SyntheticMonitorPixel(1, x + 5, y + 7)) << x << "," << y;
      // In the bottom-up copy row y is found at 29 - y, for example row 13 at 16.
      EXPECT_EQ(PixelAt(bottomUp, 40, x, 29 - y), PixelAt(topDown, 40, x, y));
    }
  }

  // A bitmap still selected cannot be deleted; after restoring it can.
  EXPECT_FALSE(DeleteObject(bitmap));
  SelectObject(memory, old);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_TRUE(DeleteDC(display));

  // A window shows its own image; halftone stretching of a flat image keeps its colour.
  HWND window = MakeWindow(10, 10, 64, 32);
  ASSERT_NE(window, nullptr);
  win32::SetWindowImage(window, 64, 32, std::vector<std::uint32_t>(64 * 32, 0x00336699u));
  HDC windowDc = GetWindowDC(window);
  memory = CreateCompatibleDC(windowDc);
  bitmap = CreateCompatibleBitmap(windowDc, 16, 8);
  old = SelectObject(memory, bitmap);
  // The call returns the previous mode, which is the default of a new context.
  EXPECT_EQ(SetStretchBltMode(memory, HALFTONE), BLACKONWHITE);
  // 64x32 shrinks to 16x8, so each result pixel stands for a 4x4 block of equal pixels, and
  // averaging them changes nothing.
  ASSERT_TRUE(StretchBlt(memory, 0, 0, 16, 8, windowDc, 0, 0, 64, 32, SRCCOPY));
  EXPECT_EQ(GetStretchBltMode(memory), HALFTONE);
  const auto scaled = ReadBits(memory, bitmap, 16, 8, true);
  for (std::uint32_t pixel : scaled) EXPECT_EQ(pixel, 0x00336699u);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, windowDc);
  win32::RemoveWindowImage(window);
  DestroyWindow(window);
  EXPECT_EQ(GetWindowDC(window), nullptr);  // no context for a window that is gone
  EXPECT_EQ(win32::LiveGdiObjects(), baseline);
}

TEST_F(DisplayTest, GlobalBlocks) {
  HGLOBAL movable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
  ASSERT_NE(movable, nullptr);
  EXPECT_EQ(GlobalSize(movable), 100u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(movable));
  ASSERT_NE(bytes, nullptr);
  // A movable block's handle is not its address; the address comes from GlobalLock.
  EXPECT_NE(static_cast<void*>(bytes), movable);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0);
  bytes[99] = 7;
  // GlobalUnlock returns FALSE when the lock count reaches zero, so FALSE is the expected result
  // here. The next lock shows that the contents survive.
  EXPECT_FALSE(GlobalUnlock(movable));  // no lock left
  EXPECT_EQ(static_cast<unsigned char*>(GlobalLock(movable))[99], 7);
  GlobalUnlock(movable);
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(movable), nullptr);
  EXPECT_EQ(GlobalFree(movable), movable);  // already freed

  HGLOBAL fixed = GlobalAlloc(GPTR, 8);
  // For a fixed block the handle is the address, so locking returns the same value.
  EXPECT_EQ(GlobalLock(fixed), fixed);
  GlobalUnlock(fixed);
  EXPECT_EQ(GlobalFree(fixed), nullptr);
}

}  // namespace

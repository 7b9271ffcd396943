/*
 * Wraps Windows calls for version checks, DPI scaling, screen capture, opening links and window
 * properties. Functions that some systems lack are looked up by name through Export, so the
 * program still loads there. GetUiScalePercent goes through GetScaleForMinArea to
 * PickScaleForArea, while window and monitor captures both end in CaptureDcRegion. Two yes-or-no
 * answers are kept in atomics for the process.
 */
#include "common/WinHelper.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "GLog.h"
#include "common/Convert.h"
#include "soui/SSkinPool.h"

namespace {

// The scramble's byte shift; the main client and the live program share it.
constexpr int kScrambleShift = 0x3D;

// Steps must stay in descending order and end in 0, which stops both loops in PickScaleForArea.
const double kScaleTable[] = {6.0, 5.5, 5.0, 4.5, 4.0, 3.5, 3.0, 2.75, 2.5, 2.25, 2.0, 1.75, 1.5, 1.25, 1.0, 0};

// Kept for the process once computed: -1 not yet, else 0 or 1.
std::atomic<int> g_windows8OrLater{-1};
std::atomic<int> g_smallWorkArea{-1};

// A missing module and a missing function both give null, so callers test only the pointer. F must
// match the real signature, as the cast checks nothing.
template <typename F>
F Export(HMODULE module, const char* name) {
  return module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
}

struct ScreenSize {
  int width = 0;
  int height = 0;
  int logPixels = 0;
};

ScreenSize ReadScreen() {
  ScreenSize size;
  HDC screen = GetDC(nullptr);
  // Without a screen DC all three values stay 0, and callers have to cope with a DPI of 0.
  if (!screen) return size;
  size.width = GetDeviceCaps(screen, HORZRES);
  size.height = GetDeviceCaps(screen, VERTRES);
  size.logPixels = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return size;
}

// Effective DPI of the monitor nearest the desktop window; 0 without Shcore.
int DesktopMonitorDpi(HMODULE shcore) {
  using GetDpiForMonitorFn = HRESULT (*)(HMONITOR, int, UINT*, UINT*);
  auto getDpi = Export<GetDpiForMonitorFn>(shcore, "GetDpiForMonitor");
  if (!getDpi) return 0;
  UINT x = 0, y = 0;
  HMONITOR monitor = MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONEAREST);
  if (FAILED(getDpi(monitor, MDT_EFFECTIVE_DPI, &x, &y))) return 0;
  return static_cast<int>(x);
}

// Each side is cut to whole pixels before the 64-bit product: 1920 x 1080 at 1.5 gives 1280 x 720
// = 921600. The scale must not be 0.
long long LogicalArea(int width, int height, double scale) {
  return static_cast<long long>(width / scale) * static_cast<long long>(height / scale);
}

// The URL without its query and fragment, for the log.
std::string WithoutQuery(const std::wstring& url) {
  const std::size_t cut = url.find_first_of(L"?#");
  std::wstring kept = url.substr(0, cut);
  if (kept.size() > 200) kept = kept.substr(0, 200) + L"...";
  return WideStringToUtf8(kept);
}

bool IsWebLink(const std::wstring& url) {
  const std::size_t colon = url.find(L':');
  if (colon == std::wstring::npos) return false;
  std::wstring scheme = url.substr(0, colon);
  for (auto& c : scheme) c = static_cast<wchar_t>(std::towlower(c));
  if (scheme != L"http" && scheme != L"https") return false;
  // A host must follow "//".
  return url.compare(colon + 1, 2, L"//") == 0 && url.size() > colon + 3 && url[colon + 3] != L'/';
}

}  // namespace

namespace UTIL {

// The bytes are copied, so the caller may free its buffer; a negative count is treated as 0.
CBitmapData::CBitmapData(int width, int height, const unsigned char* bytes, int count)
    : m_width(width), m_height(height), m_bytes(bytes, bytes + (count > 0 ? count : 0)) {}

}  // namespace UTIL

bool CSystemBrowser::OpenUrlInDefaultBrowser(const std::wstring& url) {
  if (!IsWebLink(url)) {
    GLog::ErrorLogFmt("OpenUrlInDefaultBrowser refused a link that is not http or https: %s", WithoutQuery(url).c_str());
    return false;
  }
  // The older system's route through a registered html file command does not
  // exist here; such a system has nothing to open the link with.
  if (GetOsVersion() == 5) return false;
  HINSTANCE result = ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW returns a status number in the form of a handle, and values up to 32 are errors.
  return reinterpret_cast<std::intptr_t>(result) > 32;
}

// Returns an index into the names of GetOsName, or -1 for a system it does not place.
// RtlGetNtVersionNumbers is asked first because GetVersionExW can report an older version to a
// program whose manifest does not list the running one.
int GetOsVersion(std::wstring* version) {
  int kind = -1;
  HMODULE ntdll = LoadLibraryW(L"ntdll.dll");
  using RtlGetNtVersionNumbersFn = void (*)(DWORD*, DWORD*, DWORD*);
  if (auto rtl = Export<RtlGetNtVersionNumbersFn>(ntdll, "RtlGetNtVersionNumbers")) {
    DWORD major = 0, minor = 0, build = 0;
    rtl(&major, &minor, &build);
    if (version) *version = std::to_wstring(major) + L"." + std::to_wstring(minor);
    if (major == 6 && minor == 3) kind = 1;
    if (major == 10 && minor == 0) kind = 0;
  }
  // Only 6.3 and 10.0 are settled above. Versions 6.0 and 6.1 also need the product type, so their
  // server editions remain -1.
  if (kind < 0) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (GetVersionExW(&info)) {
      if (version) *version = std::to_wstring(info.dwMajorVersion) + L"." + std::to_wstring(info.dwMinorVersion);
      const bool workstation = info.wProductType == VER_NT_WORKSTATION;
      if (info.dwMajorVersion == 5) {
        kind = 5;
      } else if (info.dwMajorVersion == 6) {
        if (info.dwMinorVersion == 0 && workstation) kind = 3;
        if (info.dwMinorVersion == 1 && workstation) kind = 4;
        if (info.dwMinorVersion == 2) kind = 2;
        if (info.dwMinorVersion == 3) kind = 1;
      } else if (info.dwMajorVersion == 10 && info.dwMinorVersion == 0) {
        kind = 0;
      }
    }
  }
  if (ntdll) FreeLibrary(ntdll);
  return kind;
}

std::wstring GetOsName() {
  // The order must follow the numbers GetOsVersion returns.
  static const wchar_t* const kNames[] = {L"Win10", L"Win8.1", L"Win8", L"WinVista", L"Win7", L"WinXP"};
  const int kind = GetOsVersion();
  return kind >= 0 && kind <= 5 ? kNames[kind] : L"";
}

bool IsVistaSp2OrGreater() {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(&info)) return false;
  // The major version decides unless it is 6: 5.1 fails and 10.0 passes. Below, 6.0 needs service
  // pack 2, while 6.1 passes without one.
  if (info.dwMajorVersion != 6) return info.dwMajorVersion > 6;
  return info.dwMinorVersion > 0 || info.wServicePackMajor >= 2;
}

bool IsWindows8OrLater() {
  int known = g_windows8OrLater.load();
  if (known < 0) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    known = 0;
    if (GetVersionExW(&info))
      known = (info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion >= 2)) ? 1 : 0;
    // Threads racing here compute the same answer, so no lock is needed. A failed query is also
    // kept, as "no".
    g_windows8OrLater = known;
  }
  return known == 1;
}

bool SetProcessDpiAwarenessWrapper(int level) {
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  using SetAwarenessFn = HRESULT (*)(int);
  auto set = Export<SetAwarenessFn>(user32, "SetProcessDpiAwarenessInternal");
  // False covers both an absent function and a refused call; a negative HRESULT means failure.
  const bool ok = set && set(level) >= 0;
  if (user32) FreeLibrary(user32);
  return ok;
}

bool SetProcessDPIAwareWrapper() {
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  using SetAwareFn = BOOL (*)();
  auto set = Export<SetAwareFn>(user32, "SetProcessDPIAware");
  const bool ok = set && set() != FALSE;
  if (user32) FreeLibrary(user32);
  return ok;
}

// 96 DPI is scale 1, so 144 gives 1.5 and an unknown DPI of 0 gives 0.
double DpiToScale(int dpi) { return dpi * 100.0 / 96.0 / 100.0; }

double PickScaleForArea(int dpi, int width, int height, long long minArea) {
  double scale = DpiToScale(dpi);
  int i = 0;
  while (kScaleTable[i] != 0 && kScaleTable[i] > scale) ++i;
  // A DPI scale below 1.0 runs to the end of the table and is returned unchanged, including 0.
  if (kScaleTable[i] == 0) return scale;
  scale = kScaleTable[i];
  while (LogicalArea(width, height, scale) < minArea && kScaleTable[i + 1] != 0) scale = kScaleTable[++i];
  return scale;
}

double GetScaleForMinArea(long long minArea) {
  const ScreenSize screen = ReadScreen();
  int dpi = screen.logPixels;
  if (IsWindows8OrLater()) {
    HMODULE shcore = LoadLibraryW(L"Shcore.dll");
    // This replaces the DPI of the screen DC, even when the lookup fails and gives 0.
    dpi = DesktopMonitorDpi(shcore);
    if (shcore) FreeLibrary(shcore);
  }
  return PickScaleForArea(dpi, screen.width, screen.height, minArea);
}

int GetUiScalePercent() {
  return SOUI::SSkinPool::NormalizeScale(static_cast<int>(GetScaleForMinArea(1440000) * 100));
}

bool IsLogicalScreenAreaAbove(long long minArea) {
  const ScreenSize screen = ReadScreen();
  if (!IsWindows8OrLater()) {
    const double scale = DpiToScale(screen.logPixels);
    // An unknown DPI would mean dividing by zero, so the raw pixel count is compared instead.
    if (scale == 0) return static_cast<long long>(screen.width) * screen.height > minArea;
    return LogicalArea(screen.width, screen.height, scale) > minArea;
  }
  HMODULE shcore = LoadLibraryW(L"Shcore.dll");
  int awareness = PROCESS_DPI_UNAWARE;
  using GetAwarenessFn = HRESULT (*)(HANDLE, int*);
  if (auto get = Export<GetAwarenessFn>(shcore, "GetProcessDpiAwareness")) {
    // A null process handle asks about the calling process. Failure is treated as unaware, which
    // compares the size without scaling.
    if (FAILED(get(nullptr, &awareness))) awareness = PROCESS_DPI_UNAWARE;
  }
  bool above = true;
  // Windows gives a DPI-unaware process screen sizes that are already scaled, so dividing again
  // would count the scale twice. Aware processes see physical pixels and need the division.
  if (awareness == PROCESS_DPI_UNAWARE) {
    above = static_cast<long long>(screen.width) * screen.height > minArea;
  } else if (awareness == PROCESS_SYSTEM_DPI_AWARE || awareness == PROCESS_PER_MONITOR_DPI_AWARE) {
    const double scale = DpiToScale(DesktopMonitorDpi(shcore));
    above = scale == 0 ? true : LogicalArea(screen.width, screen.height, scale) > minArea;
  }
  if (shcore) FreeLibrary(shcore);
  return above;
}

bool IsLargeScreen() {
  const ScreenSize screen = ReadScreen();
  // The limit itself does not count as large: 2560 x 1440 is exactly 3686400 and gives false.
  return static_cast<long long>(screen.width) * screen.height > 3686400LL;
}

bool IsSmallWorkArea() {
  int known = g_smallWorkArea.load();
  if (known < 0) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    known = 0;
    // rcWork leaves out the taskbar, so a screen 800 pixels high with a taskbar at the bottom is
    // small too. A failed query is kept as "not small".
    if (GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &info))
      known = (info.rcWork.bottom - info.rcWork.top) < 800 ? 1 : 0;
    g_smallWorkArea = known;
  }
  return known == 1;
}

// The source DC must have its origin at the region's top left corner, because copying starts at
// 0,0; left and top only go into the record. The thumbnail is changed only on success.
bool CaptureDcRegion(HDC source, int left, int top, int right, int bottom, CaptureThumbnail& thumbnail,
                     int wantedWidth, int wantedHeight) {
  const int width = right - left;
  const int height = bottom - top;
  if (width < 1 || height < 1) return false;
  HDC memory = CreateCompatibleDC(source);
  if (!memory) return false;

  // The fitted size stays apart from the source size: the record keeps the source rectangle.
  int fittedWidth = width;
  int fittedHeight = height;
  // A wanted size below 1 on either side means no scaling.
  const bool copy = wantedWidth < 1 || wantedHeight < 1 || (wantedWidth == width && wantedHeight == height);
  if (!copy) {
    // The tighter side sets the scale, so the proportions hold. A 1920 x 1080 source becomes 200 x
    // 112 within 200 x 200, and 177 x 100 within 400 x 100.
    if (static_cast<double>(wantedWidth) / wantedHeight > static_cast<double>(width) / height) {
      fittedWidth = static_cast<int>(static_cast<double>(width) * wantedHeight / height);
      fittedHeight = wantedHeight;
    } else {
      fittedWidth = wantedWidth;
      fittedHeight = static_cast<int>(static_cast<double>(height) * wantedWidth / width);
    }
    // A very thin source can round down to 0: 4000 x 10 within 100 x 100 gives a height of 0.25.
    if (fittedWidth < 1) fittedWidth = 1;
    if (fittedHeight < 1) fittedHeight = 1;
  }
  HBITMAP bitmap = CreateCompatibleBitmap(source, fittedWidth, fittedHeight);
  if (!bitmap) {
    DeleteDC(memory);
    return false;
  }
  HGDIOBJ previous = SelectObject(memory, bitmap);
  bool ok;
  if (copy) {
    ok = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != FALSE;
  } else {
    const int previousMode = SetStretchBltMode(memory, HALFTONE);
    ok = StretchBlt(memory, 0, 0, fittedWidth, fittedHeight, source, 0, 0, width, height, SRCCOPY) != FALSE;
    SetStretchBltMode(memory, previousMode);
  }

  BITMAP description{};
  if (ok) ok = GetObject(bitmap, sizeof(description), &description) == static_cast<int>(sizeof(description));
  HGLOBAL block = nullptr;
  if (ok) {
    static_assert(sizeof(BITMAPINFOHEADER) == 40, "the image block starts with a 40-byte header");
    // Rows are padded to four bytes, which 32-bit pixels fill exactly: a width of 177 gives 708.
    const std::size_t stride = static_cast<std::size_t>((description.bmWidth * 32 + 31) / 32 * 4);
    const std::size_t bytes = stride * static_cast<std::size_t>(description.bmHeight);
    // Uncompressed 32-bit images have no colour table, so the pixels follow the 40-byte header
    // directly.
    block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + bytes);
    auto* base = block ? static_cast<unsigned char*>(GlobalLock(block)) : nullptr;
    ok = base != nullptr;
    if (ok) {
      auto* header = reinterpret_cast<BITMAPINFOHEADER*>(base);
      header->biSize = sizeof(BITMAPINFOHEADER);
      header->biWidth = description.bmWidth;
      // A negative height asks for rows from top to bottom; a positive one would turn the image
      // upside down.
      header->biHeight = -description.bmHeight;
      header->biPlanes = 1;
      header->biBitCount = 32;
      header->biCompression = BI_RGB;
      unsigned char* pixels = base + 40;
      ok = GetDIBits(memory, bitmap, 0, static_cast<UINT>(description.bmHeight), pixels,
                     reinterpret_cast<BITMAPINFO*>(header), DIB_RGB_COLORS) == description.bmHeight;
      if (ok) {
        // GDI does not fill in the fourth byte of a pixel. Setting it to 255 makes the image
        // opaque for code that reads it as alpha.
        for (std::size_t i = 3; i < bytes; i += 4) pixels[i] = 255;
        thumbnail.left = left;
        thumbnail.top = top;
        // Right and bottom are inclusive and describe the source, not the fitted image: left 0 and
        // width 1920 give 1919.
        thumbnail.right = left + width - 1;
        thumbnail.bottom = top + height - 1;
        thumbnail.bitmap = std::make_shared<UTIL::CBitmapData>(description.bmWidth, description.bmHeight, pixels,
                                                               static_cast<int>(bytes));
      }
      GlobalUnlock(block);
    }
  }
  if (block) GlobalFree(block);
  // The bitmap must be out of the DC before it is deleted, since GDI does not delete a selected
  // one.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return ok;
}

bool CaptureWindowImage(HWND window, CaptureThumbnail& thumbnail, int wantedWidth, int wantedHeight) {
  if (!window || !IsWindow(window) || !IsWindowVisible(window)) return false;
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return false;
  // This DC covers the frame and title bar as well, so its origin and size match the rectangle
  // from GetWindowRect.
  HDC dc = GetWindowDC(window);
  if (!dc) return false;
  const bool ok = CaptureDcRegion(dc, rect.left, rect.top, rect.right, rect.bottom, thumbnail, wantedWidth, wantedHeight);
  ReleaseDC(window, dc);
  return ok;
}

bool CaptureMonitorImage(const DISPLAY_DEVICEW& device, CaptureThumbnail& thumbnail, int wantedWidth,
                         int wantedHeight) {
  if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) return false;
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  if (!EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) return false;
  HDC dc = CreateDCW(device.DeviceName, nullptr, nullptr, nullptr);
  if (!dc) return false;
  // Positions are on the virtual desktop and can be negative: a monitor 1920 wide directly left of
  // the primary one is recorded from -1920 to -1.
  const int left = mode.dmPosition.x;
  const int top = mode.dmPosition.y;
  const bool ok = CaptureDcRegion(dc, left, top, left + static_cast<int>(mode.dmPelsWidth),
                                  top + static_cast<int>(mode.dmPelsHeight), thumbnail, wantedWidth, wantedHeight);
  DeleteDC(dc);
  return ok;
}

// Replaces the list's contents. A monitor that cannot be captured is skipped, and the result is
// true if at least one image was taken.
bool EnumMonitorImages(std::vector<CaptureThumbnail>& thumbnails, int wantedWidth, int wantedHeight) {
  thumbnails.clear();
  DISPLAY_DEVICEW device{};
  device.cb = sizeof(device);
  for (DWORD index = 0; EnumDisplayDevicesW(nullptr, index, &device, 0); ++index) {
    if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
    CaptureThumbnail thumbnail;
    if (CaptureMonitorImage(device, thumbnail, wantedWidth, wantedHeight)) thumbnails.push_back(thumbnail);
  }
  return !thumbnails.empty();
}

bool SetWindowAppUserModelId(HWND window, const wchar_t* id) {
  IPropertyStore* store = nullptr;
  if (FAILED(SHGetPropertyStoreForWindow(window, IID_IPropertyStore, reinterpret_cast<void**>(&store))) || !store)
    return false;
  // With a null id the value stays empty, and storing that removes the id from the window.
  PROPVARIANT value{VT_EMPTY, nullptr};
  HRESULT hr = id ? InitPropVariantFromString(id, &value) : S_OK;
  if (SUCCEEDED(hr)) hr = store->SetValue(PKEY_AppUserModel_ID, value);
  if (SUCCEEDED(hr)) hr = store->Commit();
  // Frees the string InitPropVariantFromString allocated, also when storing it failed.
  PropVariantClear(&value);
  store->Release();
  return SUCCEEDED(hr);
}

// Shifts each byte, wrapping at 256, and writes it as two upper-case hex digits. 'A' is 0x41 and
// becomes "7E"; 0xFF wraps to "3C".
std::string ScrambleHexString(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char b : text) {
    const unsigned char shifted = static_cast<unsigned char>((b + kScrambleShift) % 256);
    out += kDigits[shifted >> 4];
    out += kDigits[shifted & 0x0F];
  }
  return out;
}

// Reverses ScrambleHexString. Empty text and text of odd length give an empty string.
std::string UnscrambleHexString(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0) return std::string();
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const char pair[3] = {text[i], text[i + 1], '\0'};
    const long value = std::strtol(pair, nullptr, 16);
    // The mask undoes the wrap: "3C" gives -1, which becomes 0xFF again.
    out += static_cast<char>(static_cast<unsigned char>((value - kScrambleShift) & 0xFF));
  }
  return out;
}

namespace winhelper_testing {

// Puts both answers back to "not yet", so the next call asks the system again.
void ResetCaches() {
  g_windows8OrLater = -1;
  g_smallWorkArea = -1;
}

}  // namespace winhelper_testing

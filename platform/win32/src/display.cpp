/*
 * Answers the Windows monitor, display-device and DPI calls from a list of monitors held in memory
 * instead of from real hardware. The list is filled on first use from KORVEL_DISPLAY_FILE,
 * KORVEL_DISPLAY or a single default screen, and SetMonitors and ResetDisplay replace it. A
 * monitor handle is the list position plus one, so queries turn a handle back into an index and
 * read the entry under one mutex. That mutex is not recursive: the helpers ending in Locked need
 * it already held, and a function that takes it must not be called while holding it. The process
 * DPI awareness lives apart from the list in an atomic.
 */
#include "win32/display.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "win32/detail/exports.h"
#include "win32/window.h"

namespace {

// Guards the monitor list; the awareness level is atomic on its own.
std::mutex& DisplayMutex() {
  static std::mutex mutex;
  return mutex;
}

std::atomic<int> g_awareness{PROCESS_DPI_UNAWARE};

std::vector<win32::MonitorConfig> DefaultMonitors() { return {{{0, 0, 1920, 1080}, 96, true}}; }

// The file variable wins over the inline one, and a variable set to an empty string counts as
// unset. A file that cannot be opened leaves text empty, which the parser rejects, so the default
// screen is used after both messages are printed.
std::vector<win32::MonitorConfig> EnvironmentMonitors() {
  std::string text;
  if (const char* file = std::getenv("KORVEL_DISPLAY_FILE"); file && *file) {
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    text = content.str();
    if (!in) std::fprintf(stderr, "display: cannot read KORVEL_DISPLAY_FILE %s\n", file);
  } else if (const char* value = std::getenv("KORVEL_DISPLAY"); value && *value) {
    text = value;
  } else {
    return DefaultMonitors();
  }
  std::vector<win32::MonitorConfig> monitors;
  if (!win32::ParseDisplayConfig(text, &monitors)) {
    std::fprintf(stderr, "display: bad display setting \"%s\", using one 1920x1080 screen\n", text.c_str());
    return DefaultMonitors();
  }
  return monitors;
}

// The environment is read only when this static is first initialised; later changes to it show up
// through ResetDisplay. The returned reference may be used only while the mutex is held.
std::vector<win32::MonitorConfig>& MonitorsLocked() {
  static std::vector<win32::MonitorConfig> monitors = EnvironmentMonitors();
  return monitors;
}

// Adding one keeps null free to mean "no monitor": index 0 becomes handle value 1. A handle names
// a position, not an entry, so after SetMonitors an old handle refers to whatever now stands at
// that position.
HMONITOR HandleOf(int index) { return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1)); }

// List order decides the primary monitor, not the coordinates: it is the first attached entry, or
// -1 when none is attached.
int PrimaryLocked() {
  const auto& monitors = MonitorsLocked();
  for (std::size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].attached) return static_cast<int>(i);
  return -1;
}

// Accepts WxH, then optionally a signed X and Y, @DPI and ",detached". For example
// "2560x1440-2560+0@144,detached" gives the rectangle -2560,0,0,1440 at 144 DPI, not attached. On
// failure *out is left untouched.
bool ParseMonitor(const std::string& item, win32::MonitorConfig* out) {
  std::string text = item;
  bool attached = true;
  if (auto comma = text.find(','); comma != std::string::npos) {
    // The suffix must match exactly, so a space after the comma makes the item invalid.
    if (text.substr(comma + 1) != "detached") return false;
    attached = false;
    text = text.substr(0, comma);
  }
  long w = 0, h = 0, x = 0, y = 0, dpi = 96;
  char sx = '+', sy = '+';
  int used = 0;
  // %n is not counted in the result of sscanf, so 2 means both numbers were read; used then tells
  // where the unparsed rest begins.
  if (std::sscanf(text.c_str(), "%ldx%ld%n", &w, &h, &used) != 2) return false;
  std::string rest = text.substr(static_cast<std::size_t>(used));
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    // The sign is read apart from the number because it also separates the fields. The first sign
    // belongs to x and the second to y.
    if (std::sscanf(rest.c_str(), "%c%ld%c%ld%n", &sx, &x, &sy, &y, &used) != 4) return false;
    if ((sx != '+' && sx != '-') || (sy != '+' && sy != '-')) return false;
    if (sx == '-') x = -x;
    if (sy == '-') y = -y;
    rest = rest.substr(static_cast<std::size_t>(used));
  }
  if (!rest.empty()) {
    if (std::sscanf(rest.c_str(), "@%ld%n", &dpi, &used) != 1) return false;
    rest = rest.substr(static_cast<std::size_t>(used));
  }
  // Sizes and offsets are each capped at 1048576, so x + w stays at or below 2097152 and fits a
  // 32-bit LONG. Leftover text fails here too, which is how trailing junk is caught.
  const long limit = 1 << 20;
  if (!rest.empty() || w <= 0 || h <= 0 || w > limit || h > limit || dpi <= 0 || dpi > 10000 || std::labs(x) > limit ||
      std::labs(y) > limit) {
    return false;
  }
  *out = {{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + w), static_cast<LONG>(y + h)},
          static_cast<UINT>(dpi), attached};
  return true;
}

// Right and bottom edges are exclusive, so rectangles that only touch share no area. A 1920-wide
// screen at 0 and a rectangle from 1900 to 2100 that is 100 high inside it overlap by 20 * 100 =
// 2000. The 64-bit operands keep the product from overflowing.
long long Overlap(const RECT& a, const RECT& b) {
  const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}

// An axis on which the rectangles overlap adds nothing. For a screen 0,0,1920,1080 and a target
// starting at 2020,1180 both gaps are 100, giving 20000. The square root is not needed because the
// results are only compared.
long long DistanceSquared(const RECT& r, const RECT& target) {
  auto gap = [](long long lo1, long long hi1, long long lo2, long long hi2) -> long long {
    if (hi1 <= lo2) return lo2 - hi1;
    if (hi2 <= lo1) return lo1 - hi2;
    return 0;
  };
  const long long dx = gap(r.left, r.right, target.left, target.right);
  const long long dy = gap(r.top, r.bottom, target.top, target.bottom);
  return dx * dx + dy * dy;
}

// The attached monitor with the largest overlap wins, and the strict comparison keeps the earlier
// entry on a tie. The flags matter only when nothing overlaps.
HMONITOR FromRectLocked(const RECT& rect, DWORD flags) {
  const auto& monitors = MonitorsLocked();
  int best = -1;
  long long bestOverlap = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (!monitors[i].attached) continue;
    const long long overlap = Overlap(monitors[i].rect, rect);
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) return HandleOf(best);
  if (flags == MONITOR_DEFAULTTOPRIMARY) {
    const int primary = PrimaryLocked();
    return primary >= 0 ? HandleOf(primary) : nullptr;
  }
  // Reached only without any overlap. Ties again go to the earlier entry, and null results only
  // when no monitor is attached.
  if (flags == MONITOR_DEFAULTTONEAREST) {
    long long bestDistance = std::numeric_limits<long long>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      if (!monitors[i].attached) continue;
      const long long distance = DistanceSquared(monitors[i].rect, rect);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = static_cast<int>(i);
      }
    }
    return best >= 0 ? HandleOf(best) : nullptr;
  }
  return nullptr;
}

// Gives -1 for null, for a value past the end of the current list and for a detached monitor, so
// callers can index the list with any other result.
int IndexLocked(HMONITOR monitor) {
  const auto value = reinterpret_cast<std::uintptr_t>(monitor);
  if (value == 0 || value > MonitorsLocked().size()) return -1;
  const int index = static_cast<int>(value - 1);
  return MonitorsLocked()[static_cast<std::size_t>(index)].attached ? index : -1;
}

// wcsncpy writes no terminator when the text fills the count, so the last slot is set by hand.
// With a capacity of 32 at most 31 characters survive; capacity must be at least 1.
void CopyName(WCHAR* target, std::size_t capacity, const std::wstring& text) {
  std::wcsncpy(target, text.c_str(), capacity - 1);
  target[capacity - 1] = L'\0';
}

// Numbers start at one, in step with the handles: index 0 is DISPLAY1.
std::wstring DeviceName(std::size_t index) { return L"\\\\.\\DISPLAY" + std::to_wstring(index + 1); }

// Index of a display named "\\.\DISPLAY<n>", or -1.
int DeviceIndexLocked(LPCWSTR name) {
  if (!name) return -1;
  // The comparison is exact, including case. Detached entries are found as well, so the caller has
  // to check attached itself.
  for (std::size_t i = 0; i < MonitorsLocked().size(); ++i)
    if (DeviceName(i) == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

namespace win32 {

// Items are separated by ';' or a newline, and one bad item rejects the whole text. *out is
// replaced only on success; passing null just checks the text.
bool ParseDisplayConfig(const std::string& text, std::vector<MonitorConfig>* out) {
  std::vector<MonitorConfig> monitors;
  std::string item;
  auto flush = [&]() -> bool {
    // Blank items succeed without adding a monitor, so a trailing ';' or an empty line is allowed.
    // Trimming '\r' lets files with CRLF line ends parse.
    const auto first = item.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
      item.clear();
      return true;
    }
    const std::string trimmed = item.substr(first, item.find_last_not_of(" \t\r") - first + 1);
    item.clear();
    MonitorConfig monitor{};
    if (!ParseMonitor(trimmed, &monitor)) return false;
    monitors.push_back(monitor);
    return true;
  };
  for (char c : text) {
    if (c == ';' || c == '\n') {
      if (!flush()) return false;
    } else {
      item += c;
    }
  }
  // The last item has no separator behind it and needs its own flush. Text without a single
  // monitor counts as a failure.
  if (!flush() || monitors.empty()) return false;
  if (out) *out = monitors;
  return true;
}

// An empty or wholly detached list is accepted; lookups then find no primary monitor and return
// null or FALSE.
void SetMonitors(const std::vector<MonitorConfig>& monitors) {
  std::lock_guard<std::mutex> lock(DisplayMutex());
  MonitorsLocked() = monitors;
}

// Reads the environment again instead of restoring the list built at first use.
void ResetDisplay() {
  std::lock_guard<std::mutex> lock(DisplayMutex());
  MonitorsLocked() = EnvironmentMonitors();
  g_awareness = PROCESS_DPI_UNAWARE;
}

// Returns a copy, so the caller can walk it after the mutex is released.
std::vector<MonitorConfig> Monitors() {
  std::lock_guard<std::mutex> lock(DisplayMutex());
  return MonitorsLocked();
}

int ProcessDpiAwareness() { return g_awareness; }

void SetModelDpiAwareness(int level) { g_awareness = level; }

int MonitorIndex(HMONITOR monitor) {
  std::lock_guard<std::mutex> lock(DisplayMutex());
  return IndexLocked(monitor);
}

}  // namespace win32

// The point becomes a rectangle of one pixel, since an empty one would overlap nothing. With
// exclusive right edges, x = 1920 belongs to a screen starting at 1920 and not to one ending
// there.
HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  RECT rect{point.x, point.y, point.x + 1, point.y + 1};
  return MonitorFromRect(&rect, flags);
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
  if (!rect) return nullptr;
  std::lock_guard<std::mutex> lock(DisplayMutex());
  return FromRectLocked(*rect, flags);
}

// MonitorFromRect takes the mutex itself, so it has to be called before this function locks. A
// window without width or height is widened to one pixel so that it can overlap a monitor.
HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
  RECT rect{};
  if (window && window != GetDesktopWindow() && GetWindowRect(window, &rect)) {
    // An empty window still has a position.
    if (rect.right <= rect.left) rect.right = rect.left + 1;
    if (rect.bottom <= rect.top) rect.bottom = rect.top + 1;
    return MonitorFromRect(&rect, flags);
  }
  std::lock_guard<std::mutex> lock(DisplayMutex());
  const int primary = PrimaryLocked();
  if (primary < 0) return nullptr;
  // The desktop lies on the primary monitor; an unknown window on none.
  const bool desktop = !window || window == GetDesktopWindow();
  // The whole "or" is the condition: null is returned only for an unknown window with
  // MONITOR_DEFAULTTONULL. Null and the desktop window give the primary monitor whatever the flags
  // are.
  return desktop || flags != MONITOR_DEFAULTTONULL ? HandleOf(primary) : nullptr;
}

// The caller's cbSize tells which structure was passed. The device name is written only when the
// size covers MONITORINFOEXW, otherwise the write would run past a plain MONITORINFO.
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  if (!info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  std::lock_guard<std::mutex> lock(DisplayMutex());
  const int index = IndexLocked(monitor);
  if (index < 0) return FALSE;
  const auto& config = MonitorsLocked()[static_cast<std::size_t>(index)];
  info->rcMonitor = config.rect;
  // No space is set aside for a taskbar, so the work area equals the full monitor.
  info->rcWork = config.rect;
  info->dwFlags = index == PrimaryLocked() ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize >= sizeof(MONITORINFOEXW)) {
    CopyName(static_cast<MONITORINFOEXW*>(info)->szDevice, 32, DeviceName(static_cast<std::size_t>(index)));
  }
  return TRUE;
}

// Lists adapters only, so a non-null device name gives FALSE. The index also counts detached
// monitors, and callers can step it up from 0 until FALSE ends the list.
BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW displayDevice, DWORD /*flags*/) {
  if (device || !displayDevice) return FALSE;
  std::lock_guard<std::mutex> lock(DisplayMutex());
  const auto& monitors = MonitorsLocked();
  if (index >= monitors.size()) return FALSE;
  // The structure is cleared as a whole, so the caller's size field is saved first and put back.
  const DWORD cb = displayDevice->cb;
  *displayDevice = DISPLAY_DEVICEW{};
  displayDevice->cb = cb;
  CopyName(displayDevice->DeviceName, 32, DeviceName(index));
  CopyName(displayDevice->DeviceString, 128, L"Korvel virtual display");
  // With a detached entry first and an attached one second, index 0 reports no flags and index 1
  // reports both attached and primary.
  displayDevice->StateFlags = monitors[index].attached ? DISPLAY_DEVICE_ATTACHED_TO_DESKTOP : 0;
  if (static_cast<int>(index) == PrimaryLocked()) displayDevice->StateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
  return TRUE;
}

// Each monitor has a single mode, returned alike for the current and the registry settings.
// Numbered modes give FALSE, so a loop counting from mode 0 ends at once. A null name means the
// primary monitor.
BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, LPDEVMODEW devMode) {
  if (!devMode || (modeNum != ENUM_CURRENT_SETTINGS && modeNum != ENUM_REGISTRY_SETTINGS)) return FALSE;
  std::lock_guard<std::mutex> lock(DisplayMutex());
  const int index = deviceName ? DeviceIndexLocked(deviceName) : PrimaryLocked();
  if (index < 0) return FALSE;
  const auto& config = MonitorsLocked()[static_cast<std::size_t>(index)];
  if (!config.attached) return FALSE;
  const WORD size = devMode->dmSize;
  *devMode = DEVMODEW{};
  devMode->dmSize = size;
  CopyName(devMode->dmDeviceName, 32, DeviceName(static_cast<std::size_t>(index)));
  devMode->dmFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  devMode->dmPosition = {config.rect.left, config.rect.top};
  devMode->dmBitsPerPel = 32;
  // The size comes from the edges, so a monitor at -2560,0,0,1440 reports position -2560,0 and
  // 2560 by 1440 pixels.
  devMode->dmPelsWidth = static_cast<DWORD>(config.rect.right - config.rect.left);
  devMode->dmPelsHeight = static_cast<DWORD>(config.rect.bottom - config.rect.top);
  devMode->dmDisplayFrequency = 60;
  return TRUE;
}

namespace win32::detail {

// The range check relies on the awareness levels being consecutive, from unaware up to
// per-monitor. A later call may change the level again.
HRESULT User32SetProcessDpiAwarenessInternal(int level) {
  if (level < PROCESS_DPI_UNAWARE || level > PROCESS_PER_MONITOR_DPI_AWARE) return E_INVALIDARG;
  g_awareness = level;
  return S_OK;
}

// The exchange succeeds only while the level is still unaware, so a per-monitor level set earlier
// is not lowered. The result is TRUE in both cases.
BOOL User32SetProcessDPIAware() {
  int expected = PROCESS_DPI_UNAWARE;
  g_awareness.compare_exchange_strong(expected, PROCESS_SYSTEM_DPI_AWARE);
  return TRUE;
}

// The DPI type is checked but does not change the answer: effective, angular and raw all return
// the configured value, on both axes.
HRESULT ShcoreGetDpiForMonitor(HMONITOR monitor, int dpiType, UINT* dpiX, UINT* dpiY) {
  if (!dpiX || !dpiY || dpiType < MDT_EFFECTIVE_DPI || dpiType > MDT_RAW_DPI) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(DisplayMutex());
  const int index = IndexLocked(monitor);
  if (index < 0) return E_INVALIDARG;
  *dpiX = *dpiY = MonitorsLocked()[static_cast<std::size_t>(index)].dpi;
  return S_OK;
}

// The process handle is ignored; the answer is this process's own level for any handle.
HRESULT ShcoreGetProcessDpiAwareness(HANDLE /*process*/, int* awareness) {
  if (!awareness) return E_INVALIDARG;
  *awareness = g_awareness;
  return S_OK;
}

}  // namespace win32::detail

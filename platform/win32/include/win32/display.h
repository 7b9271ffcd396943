// Monitors, display devices and DPI, over one configurable display model: a
// list of monitors, each with a rectangle on the virtual screen, an effective
// DPI and an attached flag. The default is one 1920x1080 screen at 96 DPI. The
// environment variable KORVEL_DISPLAY (or a file named by KORVEL_DISPLAY_FILE)
// replaces it, in the form of ParseDisplayConfig. The model reports physical
// values to every process, whatever its DPI awareness. The DPI functions
// (SetProcessDpiAwarenessInternal, SetProcessDPIAware, GetDpiForMonitor,
// GetProcessDpiAwareness) are exports of the system modules (library.h).
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

struct POINTL {
  LONG x;
  LONG y;
};

#define MONITOR_DEFAULTTONULL 0x00000000u
#define MONITOR_DEFAULTTOPRIMARY 0x00000001u
#define MONITOR_DEFAULTTONEAREST 0x00000002u
#define MONITORINFOF_PRIMARY 0x00000001u

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
struct MONITORINFOEXW : MONITORINFO {
  WCHAR szDevice[32];
};
using LPMONITORINFO = MONITORINFO*;

HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags);
// A window's monitor is the one its rectangle overlaps most; the desktop
// window (and null) belong to the primary monitor.
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
// Fills szDevice too when cbSize is that of MONITORINFOEXW.
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);

// Display devices: one per configured monitor, named "\\.\DISPLAY<n>".
#define DISPLAY_DEVICE_ATTACHED_TO_DESKTOP 0x00000001u
#define DISPLAY_DEVICE_PRIMARY_DEVICE 0x00000004u

struct DISPLAY_DEVICEW {
  DWORD cb;
  WCHAR DeviceName[32];
  WCHAR DeviceString[128];
  DWORD StateFlags;
  WCHAR DeviceID[128];
  WCHAR DeviceKey[128];
};
using PDISPLAY_DEVICEW = DISPLAY_DEVICEW*;

#define ENUM_CURRENT_SETTINGS (static_cast<DWORD>(-1))
#define ENUM_REGISTRY_SETTINGS (static_cast<DWORD>(-2))
#define DM_POSITION 0x00000020u
#define DM_BITSPERPEL 0x00040000u
#define DM_PELSWIDTH 0x00080000u
#define DM_PELSHEIGHT 0x00100000u

struct DEVMODEW {
  WCHAR dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  POINTL dmPosition;
  DWORD dmDisplayOrientation;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
};
using LPDEVMODEW = DEVMODEW*;

// device null enumerates the adapters' displays by index; FALSE past the end.
BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW displayDevice, DWORD flags);
// Current settings (position, size) of an attached display; FALSE otherwise.
BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, LPDEVMODEW devMode);

// Device capabilities (of a screen, display or memory device context, gdi.h).
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define LOGPIXELSX 88
#define LOGPIXELSY 90
int GetDeviceCaps(HDC dc, int index);

// Values of the DPI exports.
#define MDT_EFFECTIVE_DPI 0
#define MDT_ANGULAR_DPI 1
#define MDT_RAW_DPI 2
#define PROCESS_DPI_UNAWARE 0
#define PROCESS_SYSTEM_DPI_AWARE 1
#define PROCESS_PER_MONITOR_DPI_AWARE 2
#ifndef E_INVALIDARG
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#endif
#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005u)
#endif

namespace win32 {

struct MonitorConfig {
  RECT rect;
  UINT dpi;
  bool attached;
};

// Text form of a display: monitors separated by ";" or line breaks, each
// "WxH[+X+Y][@DPI][,detached]", for example "1920x1080@96;2560x1440+1920+0@144".
// False (and out untouched) when the text holds no valid monitor or a bad one.
bool ParseDisplayConfig(const std::string& text, std::vector<MonitorConfig>* out);

// Replaces the model's monitors (the first attached one is the primary).
void SetMonitors(const std::vector<MonitorConfig>& monitors);
// Back to the environment's display, or the default one, and an unaware process.
void ResetDisplay();
std::vector<MonitorConfig> Monitors();

// The process DPI awareness level the model holds (0, 1 or 2).
int ProcessDpiAwareness();
void SetModelDpiAwareness(int level);

// Monitor index for an HMONITOR of the model, or -1.
int MonitorIndex(HMONITOR monitor);

}  // namespace win32

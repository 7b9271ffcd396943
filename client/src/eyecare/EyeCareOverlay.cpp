/*
 * Lays a translucent colour over a whole monitor with one layered, topmost popup, and wraps the
 * small tip window that belongs to the same feature. ShowOnMonitorOf makes the popup on demand
 * through Initialize, fits it to the monitor of a given window and shows it; Hide keeps it alive
 * for the next show. The handle and the ready flag are shared by the whole process, so there is a
 * single tint.
 */
#include "client/EyeCareOverlay.h"

#include "GLog.h"
#include "win32/display.h"
#include "win32/gdi.h"

namespace KorvelClient {

namespace {

// UI thread only.
HWND g_overlay = nullptr;
bool g_ready = false;

}  // namespace

void EyeCareOverlay::Initialize() {
  GLog::InfoLogFmt("[eye_care_mode] [init] %s", "KRV::Initialize");
  // A repeated call keeps a live window and builds a new one when the handle is null or stale.
  if (!g_overlay || !IsWindow(g_overlay)) {
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.style = CS_HREDRAW | CS_VREDRAW;
    cls.lpfnWndProc = DefWindowProcA;
    cls.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    cls.hbrBackground = CreateSolidBrush(kColor);
    cls.lpszClassName = kClassName;
    // A second registration fails harmlessly: the class is already there.
    RegisterClassExA(&cls);
    g_overlay = CreateWindowExA(0, kClassName, "", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 200, 200, nullptr, nullptr,
                                nullptr, nullptr);
    if (g_overlay) {
      const DWORD ex = static_cast<DWORD>(GetWindowLongA(g_overlay, GWL_EXSTYLE));
      // WS_EX_LAYERED must be set before the alpha below can apply. WS_EX_TRANSPARENT lets the
      // mouse reach the windows underneath, and WS_EX_TOOLWINDOW keeps the tint off the taskbar.
      SetWindowLongA(g_overlay, GWL_EXSTYLE,
                     static_cast<LONG>(ex | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT));
      SetLayeredWindowAttributes(g_overlay, 0, kAlpha, LWA_ALPHA);
      SetWindowPos(g_overlay, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  g_ready = g_overlay && IsWindow(g_overlay);
}

void EyeCareOverlay::ShowOnMonitorOf(HWND window) {
  if (!g_ready) Initialize();
  if (!g_overlay) return;
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return;
  // rcMonitor includes the taskbar, and its origin need not be zero: a second screen from 1920 to
  // 3840 gives left 1920 and width 1920.
  const RECT& r = info.rcMonitor;
  // Moving must not activate the tint either.
  SetWindowPos(g_overlay, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(g_overlay, SW_SHOWNA);
}

void EyeCareOverlay::Hide() {
  if (g_overlay) ShowWindow(g_overlay, SW_HIDE);
}

HWND EyeCareOverlay::GetHwnd() { return g_overlay; }
bool EyeCareOverlay::IsReady() { return g_ready; }

CEyeCareModeTip::CEyeCareModeTip() : SOUI::SHostDialog(L"LAYOUT:XML_EYECAREMODE_TIP") {}

HWND CEyeCareModeTip::CreateHidden(HWND owner) {
  if (!m_hWnd) {
    // Not visible at creation, and never activated when shown later.
    if (!Create(owner, kStyle & ~WS_VISIBLE, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE)) return nullptr;
    SendMessage(WM_INITDIALOG);
  }
  return m_hWnd;
}

HWND CEyeCareModeTip::CreateTip(HWND owner, int x, int y) {
  if (!CreateHidden(owner)) return nullptr;
  // SWP_NOSIZE makes the two zeros count for nothing; the tip keeps its own size.
  SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(SW_SHOWNOACTIVATE);
  return m_hWnd;
}

}  // namespace KorvelClient

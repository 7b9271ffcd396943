// The eye-care tint: one layered, click-through, topmost window of the
// process over the full monitor of a target window, shown without taking
// activation, so clicks and keys reach the windows below. And its tip window.
#pragma once

#include "soui/SHostWnd.h"
#include "windows.h"

namespace KorvelClient {

// Process-wide; UI thread only (it is moved from the main window's handlers).
class EyeCareOverlay {
 public:
  static constexpr const char* kClassName = "KORVEL_EYECAREMODE_WND_7232A53C-8007-4A9D-985F-D8469EC090DD";
  static constexpr DWORD kColor = 0x001E5F69u;  // red 105, green 95, blue 30
  static constexpr BYTE kAlpha = 90;

  // Registers the class and creates the hidden window; ready when it exists.
  static void Initialize();
  // Initialises when not ready, then covers the full rectangle (not the work
  // area) of the monitor nearest to window and shows the tint.
  static void ShowOnMonitorOf(HWND window);
  // Hides the tint; the window stays for the rest of the run.
  static void Hide();
  static HWND GetHwnd();
  static bool IsReady();
};

// The tip that points new users to the eye-care button: built from its
// layout, owned by the main window, created modeless and never activated.
// UI thread only.
class CEyeCareModeTip : public SOUI::SHostDialog {
 public:
  static constexpr DWORD kStyle = 0x94000000u;  // popup, visible, clip siblings
  CEyeCareModeTip();
  // Creates it hidden over owner (it can never take activation) and sends
  // WM_INITDIALOG; the caller places and shows it.
  HWND CreateHidden(HWND owner);
  // Creates it when needed and shows it at x, y (screen) without activation.
  HWND CreateTip(HWND owner, int x, int y);
};

}  // namespace KorvelClient

// Hit-testing and input as the system delivers it, for tests of windows that
// must not take input. WindowFromPoint skips hidden windows and layered,
// transparent ones (click-through), front to back over the user's top-level
// windows, then descends into the deepest visible child. The input stand-ins
// deliver as the system would: a click goes to the window under the point
// and activates its top-level window unless that one is WS_EX_NOACTIVATE; a
// key goes to the focus window, else the foreground window.
#pragma once

#include "win32/types.h"

HWND WindowFromPoint(POINT point);

namespace win32 {

// Posts WM_LBUTTONDOWN and WM_LBUTTONUP (client coordinates) to the window
// under the point; returns it, or null when no window is there.
HWND ClickAt(POINT screen);
// Posts WM_KEYDOWN and WM_KEYUP of the virtual key; returns the receiver or null.
HWND PressKey(UINT virtualKey);

}  // namespace win32

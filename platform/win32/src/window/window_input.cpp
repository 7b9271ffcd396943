// Hit-testing and the input stand-ins.
#include "win32/input.h"

#include "win32/message.h"
#include "win32/window.h"

namespace {

// Right and bottom edges are outside: {0,0,10,10} holds (9,9) but not (10,9), so windows side by
// side never both claim a point, and an empty rectangle holds none.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Hidden windows and click-through (layered and transparent) ones take no mouse.
bool TakesMouse(const win32::WindowInfo& info, POINT p) {
  if (!(info.style & WS_VISIBLE)) return false;
  if ((info.exStyle & WS_EX_LAYERED) && (info.exStyle & WS_EX_TRANSPARENT)) return false;
  return Contains(info.rect, p);
}

struct HitSearch {
  POINT point;
  HWND found = nullptr;
};

// Returning FALSE ends the enumeration at the first match, so the result is the frontmost window
// only as long as EnumWindows goes front to back.
BOOL FindTopLevel(HWND hwnd, LPARAM lParam) {
  auto* search = reinterpret_cast<HitSearch*>(lParam);
  win32::WindowInfo info;
  if (win32::QueryWindow(hwnd, &info) && TakesMouse(info, search->point)) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND WindowFromPoint(POINT point) {
  HitSearch search{point};
  EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&search));
  HWND hit = search.found;
  // Children are front to back as well; the deepest one under the point wins.
  for (bool descended = hit != nullptr; descended;) {
    // Each pass goes down one level and the search ends when no child takes the point. A child is
    // tried only if the point also lies in its parent.
    descended = false;
    for (HWND child = GetWindow(hit, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      win32::WindowInfo info;
      if (win32::QueryWindow(child, &info) && TakesMouse(info, point)) {
        hit = child;
        descended = true;
        break;
      }
    }
  }
  return hit;
}

namespace win32 {

// Activates the root first, then posts both button messages and returns without waiting for them
// to be handled.
HWND ClickAt(POINT screen) {
  HWND target = WindowFromPoint(screen);
  if (!target) return nullptr;
  HWND root = GetAncestor(target, GA_ROOT);
  WindowInfo info;
  if (root && QueryWindow(root, &info) && !(info.exStyle & WS_EX_NOACTIVATE)) SetForegroundWindow(root);
  POINT client = screen;
  // The messages carry client coordinates: a click at (110,60) on a window whose corner is at
  // (100,50) is posted as (10,10).
  ScreenToClient(target, &client);
  const LPARAM at = MAKELPARAM(client.x, client.y);
  PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(target, WM_LBUTTONUP, 0, at);
  return target;
}

// The focus window gets the key, and the foreground window stands in when nothing has focus. Null
// means nothing was posted.
HWND PressKey(UINT virtualKey) {
  HWND target = GetFocus();
  if (!target) target = GetForegroundWindow();
  if (!target) return nullptr;
  PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
  PostMessageW(target, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
  return target;
}

}  // namespace win32

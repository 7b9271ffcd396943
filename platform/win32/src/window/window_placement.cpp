// Where windows are and how they show: visibility, position and z-order,
// parents and owners, styles, and the foreground, focus and capture.
#include <algorithm>

#include "win32/detail/desktop.h"
#include "window_state.h"

using namespace win32::wnd;

namespace {

// Hands the old focus back so that the caller can send the focus messages once the lock is
// released.
void SetFocusLocked(HWND hwnd, HWND* old) {
  *old = S().focus;
  S().focus = hwnd;
}

}  // namespace

// The new state is settled under the lock and the messages go out after it. The return value is
// the visibility before the call, not success.
BOOL ShowWindow(HWND hwnd, int cmd) {
  if (win32::detail::IsForeignHandle(hwnd)) {
    win32::WindowInfo info;
    // Read before the request goes out, since the request may change the very state to be
    // returned.
    const bool was = win32::detail::DesktopQuery(hwnd, &info) && (info.style & WS_VISIBLE);
    win32::detail::DesktopRequest(hwnd, win32::detail::DesktopRequestKind::Show, cmd);
    return was ? TRUE : FALSE;
  }
  bool wasVisible, visible, activate = false, sizeChanged = false, moved = false;
  int sizeType = SIZE_RESTORED;
  RECT rect{};
  bool topLevel;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    WindowPtr w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    topLevel = IsTopLevel(*w);
    wasVisible = (w->style & WS_VISIBLE) != 0;
    const bool wasIconic = (w->style & WS_MINIMIZE) != 0;
    const bool wasZoomed = (w->style & WS_MAXIMIZE) != 0;
    // Minimising also counts as visible: only SW_HIDE clears WS_VISIBLE.
    visible = cmd != SW_HIDE;
    switch (cmd) {
      case SW_HIDE:
        break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
      case SW_SHOWDEFAULT:
      case SW_SHOWNOACTIVATE:
        activate = cmd != SW_SHOWNOACTIVATE;
        if (wasIconic || wasZoomed) {
          w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
          // Only maximising replaces rect, so a window that was merely minimised already has the
          // right one and sends no WM_MOVE.
          if (wasZoomed) w->rect = w->restoreRect;
          sizeChanged = true;
          moved = wasZoomed;
        }
        break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
      case SW_SHOWMINNOACTIVE:
        activate = cmd == SW_SHOWMINIMIZED;
        // A window already minimised changes nothing here and gets no second WM_SIZE.
        if (!wasIconic) {
          w->style |= WS_MINIMIZE;
          sizeChanged = true;
          sizeType = SIZE_MINIMIZED;
        }
        break;
      case SW_SHOWMAXIMIZED:
        activate = true;
        if (!wasZoomed || wasIconic) {
          // Saved only when coming from a state that is not maximised; otherwise the maximised
          // rectangle would overwrite the one to restore.
          if (!wasZoomed) w->restoreRect = w->rect;
          w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
          const RECT area = win32::detail::WorkAreaRect();
          if (topLevel) w->rect = area;
          sizeChanged = moved = true;
          sizeType = SIZE_MAXIMIZED;
        }
        break;
      case SW_SHOW:
        activate = true;
        break;
      case SW_SHOWNA:
      // An unknown command is treated like SW_SHOWNA: the window is shown without being activated.
      default:
        break;
    }
    if (visible)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~WS_VISIBLE;
    // Copied while locked, because the messages below are built after another thread may have
    // moved the window.
    rect = w->rect;
    if (activate && topLevel && !(w->exStyle & WS_EX_NOACTIVATE)) {
      S().foreground = hwnd;
      S().active = hwnd;
    }
  }
  // KernelMutex is a plain std::mutex, and a handler called on this thread may take it again, so
  // nothing is sent until the block above has released it.
  if (wasVisible != visible) SendPlain(hwnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
  if (moved) SendPlain(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  if (sizeChanged) {
    const bool min = sizeType == SIZE_MINIMIZED;
    // A minimised window reports size 0; otherwise {100,50,900,650} is sent as 800 by 600.
    SendPlain(hwnd, WM_SIZE, static_cast<WPARAM>(sizeType),
              min ? 0 : MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
  }
  if (topLevel) Publish();
  return wasVisible ? TRUE : FALSE;
}

// There is no painting here, so this and the next two only report whether the handle is valid; the
// next two also accept a null handle.
BOOL UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) { return hwnd == nullptr || IsWindow(hwnd); }
BOOL RedrawWindow(HWND hwnd, const RECT*, void*, UINT) { return hwnd == nullptr || IsWindow(hwnd); }

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false, topLevel, zoomed;
  // Means no change of visibility. SW_HIDE is 0, so 0 could not serve as the marker and the test
  // below is show >= 0.
  int show = -1;
  RECT rect{};
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    auto& s = S();
    WindowPtr w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    topLevel = IsTopLevel(*w);
    // A window already at x, y is not marked as moved and gets no WM_MOVE. Moving keeps the size:
    // {10,10,110,60} put at (200,100) becomes {200,100,300,150}.
    if (!(flags & SWP_NOMOVE) && (w->rect.left != x || w->rect.top != y)) {
      const LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
      w->rect = {x, y, x + width, y + height};
      moved = true;
    }
    if (!(flags & SWP_NOSIZE) &&
        (w->rect.right - w->rect.left != cx || w->rect.bottom - w->rect.top != cy)) {
      // Runs after the move, so the far edges are measured from the new corner. Negative sizes are
      // held at 0.
      w->rect.right = w->rect.left + std::max(cx, 0);
      w->rect.bottom = w->rect.top + std::max(cy, 0);
      sized = true;
    }
    if (!(flags & SWP_NOZORDER)) {
      auto& siblings = SiblingsLocked(*w);
      if (insertAfter == HWND_TOPMOST) {
        if (topLevel) w->exStyle |= WS_EX_TOPMOST;
        EraseFrom(siblings, hwnd);
        siblings.insert(siblings.begin(), hwnd);
      } else if (insertAfter == HWND_NOTOPMOST || insertAfter == HWND_TOP) {
        if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
        EraseFrom(siblings, hwnd);
        siblings.insert(siblings.begin(), hwnd);
      } else if (insertAfter == HWND_BOTTOM) {
        w->exStyle &= ~WS_EX_TOPMOST;
        EraseFrom(siblings, hwnd);
        siblings.push_back(hwnd);
      } else if (insertAfter != hwnd) {
        // A window that is not a sibling cannot serve as the anchor; the order then stays as it
        // was.
        auto it = std::find(siblings.begin(), siblings.end(), insertAfter);
        if (it != siblings.end()) {
          EraseFrom(siblings, hwnd);
          // Erasing invalidates the iterator, so the anchor is looked up again. With A, B, C and C
          // to go after A, the list becomes A, B and then A, C, B.
          it = std::find(siblings.begin(), siblings.end(), insertAfter);
          siblings.insert(it + 1, hwnd);
        }
      }
      // Comparing addresses makes sure that only the top-level list is sorted again, never a
      // parent's list of children.
      if (topLevel && &siblings == &s.topLevel) SortTopLevelLocked();
    }
    if (flags & SWP_SHOWWINDOW) show = SW_SHOWNA;
    // Hiding wins when both flags are given.
    if (flags & SWP_HIDEWINDOW) show = SW_HIDE;
    // WS_VISIBLE is not set yet for a window that SWP_SHOWWINDOW is about to show, so show is
    // tested as well.
    if (!(flags & SWP_NOACTIVATE) && topLevel && (w->style & WS_VISIBLE || show == SW_SHOWNA)) {
      s.foreground = hwnd;
      s.active = hwnd;
    }
    zoomed = (w->style & WS_MAXIMIZE) != 0;
    rect = w->rect;
  }
  // ShowWindow takes KernelMutex itself and so must wait for the block to end. SW_SHOWNA leaves
  // activation to the step above, which honours SWP_NOACTIVATE.
  if (show >= 0) ShowWindow(hwnd, show);
  if (moved) SendPlain(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  if (sized)
    SendPlain(hwnd, WM_SIZE, zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED,
              MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
  if (topLevel) Publish();
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  // The null insertAfter equals HWND_TOP and would bring the window to the front without
  // SWP_NOZORDER.
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

static RECT ScreenRect() { return win32::detail::ScreenRect(); }

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  // The desktop handle is answered with the screen before any window lookup.
  if (hwnd == kDesktopWindow) {
    *rect = ScreenRect();
    return TRUE;
  }
  win32::WindowInfo info;
  if (!win32::QueryWindow(hwnd, &info)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = info.rect;
  return TRUE;
}

// Windows have no frame here: the client area is the whole window moved to (0,0). ClientToScreen
// and ScreenToClient rely on this when they shift by the window's corner alone.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  RECT r;
  if (!rect || !GetWindowRect(hwnd, &r)) return FALSE;
  *rect = {0, 0, r.right - r.left, r.bottom - r.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  RECT r;
  if (!point || !GetWindowRect(hwnd, &r)) return FALSE;
  point->x += r.left;
  point->y += r.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  RECT r;
  if (!point || !GetWindowRect(hwnd, &r)) return FALSE;
  point->x -= r.left;
  point->y -= r.top;
  return TRUE;
}

HWND SetParent(HWND hwnd, HWND parent) {
  // A null parent marks a top-level window in the window records, so the desktop is turned into
  // null first.
  if (parent == kDesktopWindow) parent = nullptr;
  HWND old;
  bool becameTop, wasTop;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    auto& s = S();
    WindowPtr w = FindLocked(hwnd);
    WindowPtr p = parent ? FindLocked(parent) : nullptr;
    if (!w || (parent && !p) || hwnd == parent) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // Climbs from the new parent to its root. If A is the parent of B, putting A under B meets A
    // on the way up and is refused; otherwise later climbs to the root would never end.
    for (WindowPtr a = p; a; a = a->parent ? FindLocked(a->parent) : nullptr) {
      if (a == w) {  // would make a cycle
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
    }
    wasTop = w->parent == nullptr;
    // A window that was top-level reports the desktop, which keeps null for failure.
    old = w->parent ? w->parent : kDesktopWindow;
    // Must come before w->parent changes, so that the handle leaves the list of its old parent.
    EraseFrom(SiblingsLocked(*w), hwnd);
    w->parent = parent;
    if (p) {
      w->style |= WS_CHILD;
      w->style &= ~WS_POPUP;
      // A child has no owner; the link is cut when a window moves under a parent.
      w->owner = nullptr;
      p->children.insert(p->children.begin(), hwnd);
    } else {
      s.topLevel.insert(s.topLevel.begin(), hwnd);
      SortTopLevelLocked();
    }
    becameTop = !p;
  }
  // Needed when the window leaves the top level as well as when it joins or stays in it.
  if (wasTop || becameTop) Publish();
  return old;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return nullptr;
  if (w->parent) return w->parent;
  // An owner is reported only for WS_POPUP windows; other owned top-level windows yield null.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return nullptr;
  if (flags == GA_PARENT) return w->parent ? w->parent : kDesktopWindow;
  // A parent that can no longer be found ends the climb, and the last window reached is returned.
  // Flags other than GA_PARENT and GA_ROOTOWNER stop at this root.
  while (w->parent) {
    WindowPtr p = FindLocked(w->parent);
    if (!p) break;
    w = p;
  }
  if (flags == GA_ROOTOWNER) {
    while (w->owner) {
      WindowPtr o = FindLocked(w->owner);
      if (!o) break;
      w = o;
    }
  }
  return w->hwnd;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  if (win32::detail::IsForeignHandle(hwnd) && cmd == GW_OWNER) {
    win32::WindowInfo info;
    return win32::detail::DesktopQuery(hwnd, &info) ? info.owner : nullptr;
  }
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (cmd == GW_OWNER) return w->owner;
  // The lists run front to back, so GW_CHILD gives the frontmost child and GW_HWNDNEXT goes one
  // further back.
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  auto& siblings = SiblingsLocked(*w);
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      // The end test comes first, since it + 1 must not be formed from the end.
      return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return (it == siblings.begin() || it == siblings.end()) ? nullptr : *(it - 1);
    default:
      return nullptr;
  }
}

HWND GetDesktopWindow() { return kDesktopWindow; }

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  if (win32::detail::IsForeignHandle(hwnd)) {
    win32::WindowInfo info;
    if (!win32::detail::DesktopQuery(hwnd, &info)) return 0;
    // The cast to LONG makes the value signed: a style with WS_POPUP, 0x80000000, comes back as a
    // negative LONG_PTR, the same as for a local window.
    if (index == GWL_STYLE) return static_cast<LONG>(info.style);
    if (index == GWL_EXSTYLE) return static_cast<LONG>(info.exStyle);
    if (index == GWLP_HWNDPARENT) return reinterpret_cast<LONG_PTR>(info.owner);
    return 0;
  }
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_STYLE:
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID:
      return w->id;
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      // A parent takes precedence; only a window without one reports its owner.
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

// Returns the old value, which may itself be 0. The last error is therefore cleared on success, so
// a caller can tell that from a failure.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  LONG_PTR old = 0;
  bool publish = false;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    WindowPtr w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    switch (index) {
      case GWL_STYLE:
        old = static_cast<LONG>(w->style);
        w->style = static_cast<DWORD>(value);
        publish = true;
        break;
      case GWL_EXSTYLE:
        old = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        // The extended style holds WS_EX_TOPMOST, which bears on the order of top-level windows; a
        // child is not in that list.
        if (!w->parent) SortTopLevelLocked();
        publish = true;
        break;
      case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        break;
      case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        // Release order lets a thread that reads the new count with acquire also see the new
        // procedure.
        g_windowsChanged.fetch_add(1, std::memory_order_release);
        break;
      case GWLP_ID:
        old = w->id;
        w->id = value;
        break;
      case GWLP_HWNDPARENT:
        // This index changes only the owner here. A child is refused, because its parent link must
        // stay in step with the parent's children list, as SetParent keeps it.
        if (w->parent) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        old = reinterpret_cast<LONG_PTR>(w->owner);
        w->owner = reinterpret_cast<HWND>(value);
        publish = true;
        break;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Only top-level windows are published; a child's style change stays local.
    publish = publish && IsTopLevel(*w);
    SetLastError(0);
  }
  if (publish) Publish();
  return old;
}

LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  // Style words are unsigned bit sets: keep them out of sign extension.
  const LONG_PTR wide = (index == GWL_STYLE || index == GWL_EXSTYLE)
                            ? static_cast<LONG_PTR>(static_cast<DWORD>(value))
                            : static_cast<LONG_PTR>(value);
  return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, wide));
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (win32::detail::IsForeignHandle(hwnd))
    return win32::detail::DesktopRequest(hwnd, win32::detail::DesktopRequestKind::Foreground, 0) ? TRUE : FALSE;
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return FALSE;
  // The foreground is held by a top-level window, so a child passes it up to its root.
  while (w->parent) {
    WindowPtr p = FindLocked(w->parent);
    if (!p) break;
    w = p;
  }
  S().foreground = w->hwnd;
  S().active = w->hwnd;
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::mutex> lock(KernelMutex());
  return S().foreground;
}

HWND GetActiveWindow() {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(S().active);
  // The active window is one shared value, but a thread is told of it only if the window is its
  // own.
  return w && w->threadId == GetCurrentThreadId() ? w->hwnd : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return nullptr;
  HWND old = S().active;
  S().active = hwnd;
  return old;
}

HWND SetFocus(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    // Null is allowed and takes the focus away from every window.
    if (hwnd && !FindLocked(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    SetFocusLocked(hwnd, &old);
  }
  // Setting the focus where it already is sends no messages.
  if (old == hwnd) return old;
  // The loser is told before the winner. The new focus is already stored, so GetFocus in either
  // handler no longer gives the old window unless a handler moved the focus back.
  if (old) SendPlain(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) SendPlain(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard<std::mutex> lock(KernelMutex());
  return S().focus;
}

HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    if (!FindLocked(hwnd)) return nullptr;
    old = S().capture;
    S().capture = hwnd;
  }
  // Taking the capture again with the same window sends nothing.
  if (old && old != hwnd) SendPlain(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    old = S().capture;
    // Cleared before the message goes out, so the handler finds the capture free and may take it
    // again. The call succeeds even when no window had it.
    S().capture = nullptr;
  }
  if (old) SendPlain(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard<std::mutex> lock(KernelMutex());
  return S().capture;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF, BYTE alpha, DWORD flags) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w || !(w->exStyle & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only alpha is kept. The colour key is ignored, and a call without LWA_ALPHA succeeds and
  // changes nothing.
  if (flags & LWA_ALPHA) w->alpha = alpha;
  return TRUE;
}

// Ids below 0x10000 are shifted by 0x20000, so 0x7F00 becomes 0x27F00; a name given as a pointer
// yields 0x20000. The result is never null.
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  // A stock cursor is its id; there is no drawing.
  return reinterpret_cast<HCURSOR>(reinterpret_cast<std::uintptr_t>(name) < 0x10000
                                       ? reinterpret_cast<std::uintptr_t>(name) + 0x20000
                                       : 0x20000);
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  // The cast between character types does no harm, as LoadCursorW looks only at the pointer's
  // value and never reads the text.
  return LoadCursorW(instance, reinterpret_cast<LPCWSTR>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  HCURSOR old = S().cursor;
  S().cursor = cursor;
  return old;
}

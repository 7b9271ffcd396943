// This process's side of the desktop: whose a handle is, and which posts
// from other processes a window takes.
#include <unistd.h>

#include "GLog.h"
#include "win32/detail/desktop.h"
#include "window_state.h"

using namespace win32::wnd;

namespace win32::detail {

DWORD HandleProcess(HWND hwnd) {
  return static_cast<DWORD>(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hwnd)) >> 32);
}

bool IsForeignHandle(HWND hwnd) {
  const DWORD pid = HandleProcess(hwnd);
  static const DWORD self = static_cast<DWORD>(getpid());  // no fork without exec here
  return pid != 0 && pid != self;
}

}  // namespace win32::detail

namespace win32::detail {

bool CarriesPointer(UINT msg) {
  switch (msg) {
    case WM_CREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETMINMAXINFO:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_COPYDATA:
    case WM_NOTIFY:
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
    case WM_NCCREATE:
    case WM_NCCALCSIZE:
    case WM_INITDIALOG:
    case WM_TIMER:  // lParam is a timer procedure
      return true;
    default:
      return false;
  }
}

namespace {
// Parameter-free system messages every window takes from other processes.
bool PassesByDefault(UINT msg, WPARAM wParam, LPARAM lParam) {
  return (msg == WM_NULL || msg == WM_CLOSE) && wParam == 0 && lParam == 0;
}
}  // namespace

bool PostFromOtherProcess(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    WindowPtr w = FindLocked(hwnd);
    if (!w || !w->queue || !w->queue->alive) return false;
    const bool accepted =
        PassesByDefault(msg, wParam, lParam) || (!CarriesPointer(msg) && w->acceptedFromOthers.count(msg) != 0);
    if (accepted) {
      // Another process cannot grow a queue without end while its thread
      // does not read: past the bound its posts are dropped, said once.
      if (PushForeignPost(*w->queue, ToPostRec(MakeMsg(hwnd, msg, wParam, lParam)), kForeignPostBacklog)) {
        w->queue->waiters.Wake();
        return true;
      }
      static std::atomic<bool> full{false};
      if (!full.exchange(true))
        GLog::ErrorLogFmt("desktop: a queue holds %zu posts not read yet; further posts from other processes to it "
                          "are dropped",
                          kForeignPostBacklog);
      return false;
    }
  }
  // Bounded, so a hostile peer cannot fill the log.
  static std::atomic<int> logged{0};
  if (logged.fetch_add(1) < 20)
    GLog::ErrorLogFmt("desktop: refused message %u from another process (the window does not take it)", msg);
  return false;
}

bool TakesRequestsFromOtherProcesses(HWND hwnd) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  return w && IsTopLevel(*w) && !w->messageOnly;
}

}  // namespace win32::detail

BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action, PCHANGEFILTERSTRUCT status) {
  if (status && status->cbSize < sizeof(CHANGEFILTERSTRUCT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (win32::detail::IsForeignHandle(hwnd)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (action == MSGFLT_ALLOW && win32::detail::CarriesPointer(message)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool was = w->acceptedFromOthers.count(message) != 0;
  DWORD ext = MSGFLTINFO_NONE;
  switch (action) {
    case MSGFLT_ALLOW:
      if (was) ext = MSGFLTINFO_ALREADYALLOWED_FORWND;
      w->acceptedFromOthers.insert(message);
      break;
    case MSGFLT_DISALLOW:
    case MSGFLT_RESET:
      if (!was && action == MSGFLT_DISALLOW) ext = MSGFLTINFO_ALREADYDISALLOWED_FORWND;
      w->acceptedFromOthers.erase(message);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  if (status) status->ExtStatus = ext;
  return TRUE;
}

// Window and thread timers: WM_TIMER is made when a queue is read, never
// posted, and at most one is pending per timer.
#include <algorithm>

#include "win32/clock.h"
#include "window_state.h"

using namespace win32::wnd;

namespace win32::wnd {

// Earliest due timer that matches, or null.
Timer* DueTimerLocked(Queue& q, HWND filter, UINT min, UINT max, std::uint64_t now) {
  if (!RangeMatches(min, max, WM_TIMER)) return nullptr;
  Timer* best = nullptr;
  for (auto& t : q.timers) {
    if (t.due > now || !HwndMatches(filter, t.hwnd)) continue;
    if (!best || t.due < best->due || (t.due == best->due && t.order < best->order)) best = &t;
  }
  return best;
}

// Milliseconds to the next timer of q (INFINITE when none).
DWORD NextTimerWaitLocked(const Queue& q, std::uint64_t now) {
  std::uint64_t next = UINT64_MAX;
  for (auto& t : q.timers) next = std::min(next, t.due);
  if (next == UINT64_MAX) return INFINITE;
  if (next <= now) return 0;
  return static_cast<DWORD>(std::min<std::uint64_t>(next - now, INFINITE - 1));
}

// Whether a timer of this thread has this window, id and procedure.
bool IsMyTimerProc(HWND hwnd, UINT_PTR id, LPARAM proc) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  QueuePtr q = MyQueueLocked();
  for (const auto& t : q->timers)
    if (t.hwnd == hwnd && t.id == id && reinterpret_cast<LPARAM>(t.proc) == proc) return true;
  return false;
}

}  // namespace win32::wnd

// ---- timers ----

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  elapseMs = std::clamp<UINT>(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto& s = S();
  QueuePtr q;
  if (hwnd) {
    WindowPtr w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    q = w->queue;
  } else {
    q = MyQueueLocked();
  }
  const std::uint64_t due = win32::ClockNowMs() + elapseMs;
  for (auto& t : q->timers) {
    if (t.hwnd == hwnd && t.id == id && (hwnd || id != 0)) {
      t.period = elapseMs;
      t.due = due;
      t.proc = proc;
      t.order = s.timerOrder++;
      q->waiters.Wake();
      return hwnd ? (id ? id : 1) : id;
    }
  }
  if (!hwnd) id = s.nextThreadTimer++;
  q->timers.push_back({hwnd, id, elapseMs, due, proc, s.timerOrder++});
  q->waiters.Wake();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  QueuePtr q;
  if (hwnd) {
    WindowPtr w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    q = w->queue;
  } else {
    q = MyQueueLocked();
  }
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q->timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  q->timers.erase(it);
  return TRUE;
}

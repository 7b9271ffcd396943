// Toolkit timers of windows, carried by native timers of one hidden window
// per UI thread.
#include <map>

#include "soui/SWindow.h"

namespace SOUI {

namespace {

// Gives windows timers named by a char id, carried by native timers of a hidden window. SetTimer
// records a timer in two maps of the thread's table, from (window, id) to native id and back, and
// TimerProc uses the second to turn a native tick into WM_TIMER for the right window. Both maps
// must change together. They hold bare window pointers, so a window's timers must be removed
// before it is freed.
struct TimerKey {
  SWindow* wnd;
  char id;
  bool operator<(const TimerKey& o) const { return wnd != o.wnd ? wnd < o.wnd : id < o.id; }
};

// Timers of the UI thread: (window, id) <-> native id. UI thread only.
struct TimerTable {
  HWND hwnd = nullptr;
  UINT_PTR next = 1;
  std::map<TimerKey, UINT_PTR> byKey;
  std::map<UINT_PTR, TimerKey> byNative;
};

TimerTable& Table() {
  thread_local TimerTable t;
  return t;
}

LRESULT CALLBACK TimerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_TIMER) return DefWindowProcW(hwnd, msg, wp, lp);
  auto& t = Table();
  auto it = t.byNative.find(static_cast<UINT_PTR>(wp));
  // A tick still queued when its timer was removed finds no entry and is dropped.
  if (it == t.byNative.end()) {
    ::KillTimer(hwnd, wp);
    return 0;
  }
  SWindow* w = it->second.wnd;
  SWindow::DispatchGuard guard(w);
  w->SSendMessage(WM_TIMER, static_cast<WPARAM>(static_cast<unsigned char>(it->second.id)));
  return 0;
}

HWND TimerWindow() {
  auto& t = Table();
  if (IsWindow(t.hwnd)) return t.hwnd;
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &TimerProc;
    wc.lpszClassName = L"SOUITIMERWND";
    RegisterClassExW(&wc);
    registered = true;
  }
  t.hwnd = CreateWindowExW(0, L"SOUITIMERWND", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // Native timers end with their window, so entries made for an earlier one are void.
  t.byKey.clear();
  t.byNative.clear();
  return t.hwnd;
}

}  // namespace

BOOL SWindow::SetTimer(char id, UINT elapse) {
  HWND h = TimerWindow();
  if (!h) return FALSE;
  auto& t = Table();
  TimerKey key{this, id};
  auto it = t.byKey.find(key);
  // A timer set again keeps its native id, so the new interval replaces the old one.
  UINT_PTR native = it != t.byKey.end() ? it->second : t.next++;
  if (!::SetTimer(h, native, elapse, nullptr)) return FALSE;
  t.byKey[key] = native;
  t.byNative[native] = key;
  return TRUE;
}

void SWindow::KillTimer(char id) {
  auto& t = Table();
  auto it = t.byKey.find(TimerKey{this, id});
  if (it == t.byKey.end()) return;
  if (IsWindow(t.hwnd)) ::KillTimer(t.hwnd, it->second);
  t.byNative.erase(it->second);
  t.byKey.erase(it);
}

void SWindow::KillAllTimers() {
  auto& t = Table();
  // -128 is the lowest signed char, so the walk starts at this window's first timer.
  for (auto it = t.byKey.lower_bound(TimerKey{this, -128}); it != t.byKey.end() && it->first.wnd == this;) {
    if (IsWindow(t.hwnd)) ::KillTimer(t.hwnd, it->second);
    t.byNative.erase(it->second);
    it = t.byKey.erase(it);
  }
}

bool SWindow::HasTimer(char id) const { return Table().byKey.count(TimerKey{const_cast<SWindow*>(this), id}) != 0; }

}  // namespace SOUI

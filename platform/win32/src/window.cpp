// Windows, per-thread queues and window timers. Every piece of state here is
// guarded by KernelMutex, so waits (GetMessageW, cross-thread sends,
// MsgWaitForMultipleObjects) watch queues, kernel objects and the clock at
// once. Window procedures always run with the lock released.
#include <unistd.h>
#include "wide_text.h"

#include <algorithm>
#include <cwctype>
#include <deque>
#include <map>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "GLog.h"
#include "win32/clock.h"
#include "win32/detail/desktop.h"
#include "win32/detail/kernel.h"
#include "win32/message.h"
#include "win32/sync.h"
#include "win32/timer.h"
#include "win32/window.h"

using win32::detail::KernelMutex;

namespace {

using Lock = std::unique_lock<std::mutex>;

constexpr std::uint64_t kHungMs = 5000;
const HWND kDesktopWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10010));

std::wstring Lower(const std::wstring& s) {
  std::wstring out(s);
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

std::wstring FromNarrow(const char* s) { return s ? win32::detail::Utf8ToWideLocal(s) : std::wstring(); }

// An atom-like class name: MAKEINTRESOURCE values are kept as "#n".
std::wstring ClassKey(LPCWSTR name) {
  if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) return L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name));
  return Lower(name);
}

// A registered class; guarded by KernelMutex.
struct ClassInfo {
  std::wstring name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  ATOM atom = 0;
};

struct Queue;

// One window; every field guarded by KernelMutex.
struct Window {
  HWND hwnd = nullptr;
  std::wstring className;
  std::wstring title;
  DWORD threadId = 0;
  std::shared_ptr<Queue> queue;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;  // only for WS_CHILD windows
  HWND owner = nullptr;   // top-level windows only
  bool messageOnly = false;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};         // parent client coordinates (screen for top-level)
  RECT restoreRect{};  // before maximising
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  BYTE alpha = 255;
  std::vector<HWND> children;  // front to back
  std::map<std::wstring, HANDLE> props;
  std::function<void(const MSG&)> dropHook;  // frees records of posts that die with it
  std::unordered_set<UINT> acceptedFromOthers;  // numbers other processes may post
  bool destroying = false;
  bool dead = false;
};
using WindowPtr = std::shared_ptr<Window>;

// A message sent from another thread, or a task run on the owner's pump;
// guarded by KernelMutex.
struct Sent {
  enum State { Queued, Running, Done, Dropped };
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  State state = Queued;
  std::function<void()> task;
  std::shared_ptr<Queue> from;  // the sender's queue, woken when this is done or dropped
};
using SentPtr = std::shared_ptr<Sent>;

// A window or thread timer; guarded by KernelMutex.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT period;
  std::uint64_t due;
  TIMERPROC proc;
  std::uint64_t order;
};

// One thread's queue; every field guarded by KernelMutex.
struct Queue {
  DWORD threadId = 0;
  bool alive = true;
  std::deque<MSG> posted;
  std::deque<SentPtr> sent;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::uint64_t lastPumpMs = 0;
  int waitingInPump = 0;
  int servingSent = 0;
  // The owner thread waiting for input, and senders of this thread waiting
  // for their replies: woken by posts, sends, quits, timers and replies.
  win32::detail::WaitList waiters;
};
using QueuePtr = std::shared_ptr<Queue>;

// Ends a send that will not run; its sender is woken (KernelMutex held).
void DropSentLocked(const SentPtr& s) {
  s->state = Sent::Dropped;
  if (s->from) s->from->waiters.Wake();
}

// The whole window system of this process; guarded by KernelMutex.
struct State {
  std::unordered_map<std::wstring, ClassInfo> classes;
  ATOM nextAtom = 0xC000;
  std::unordered_map<std::uintptr_t, WindowPtr> windows;
  std::vector<HWND> topLevel;  // front to back
  std::unordered_map<DWORD, QueuePtr> queues;
  std::uint64_t nextHandle = 0;
  std::uint64_t timerOrder = 0;
  UINT_PTR nextThreadTimer = 0x7F00;
  HWND foreground = nullptr;
  HWND active = nullptr;
  HWND focus = nullptr;
  HWND capture = nullptr;
  HCURSOR cursor = nullptr;
};

State& S() {
  static auto* state = new State;
  return *state;
}

// Moves (KernelMutex held) whenever a window dies or its procedure changes,
// so a thread may keep the last window it posted to or dispatched for.
// Handles are never reused: a new window cannot match a kept one.
std::atomic<std::uint64_t> g_windowsChanged{0};

// The last window a thread looked up on the message path.
struct KeptWindow {
  HWND hwnd = nullptr;
  std::uint64_t changed = 0;
  Window* window = nullptr;  // valid while g_windowsChanged == changed
};

// The live window for hwnd, or null (KernelMutex held).
Window* FindOnMessagePathLocked(HWND hwnd) {
  thread_local KeptWindow kept;
  const std::uint64_t now = g_windowsChanged.load(std::memory_order_relaxed);
  if (kept.hwnd == hwnd && kept.changed == now) return kept.window;
  auto it = S().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  Window* w = it == S().windows.end() || it->second->dead ? nullptr : it->second.get();
  if (w) kept = {hwnd, now, w};
  return w;
}

// Separate small lock: key states are read without KernelMutex.
std::mutex& HookMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<int, short>& KeyStates() {
  static auto* keys = new std::map<int, short>;
  return *keys;
}

WindowPtr FindLocked(HWND hwnd) {
  auto& s = S();
  auto it = s.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == s.windows.end() || it->second->dead) return nullptr;
  return it->second;
}

WindowPtr Find(HWND hwnd) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  return FindLocked(hwnd);
}

void ReleaseQueueOnThreadExit();

const QueuePtr& MyQueueLocked() {
  // The map stays the owner; this only saves the look-up.
  thread_local QueuePtr cached;
  if (cached && cached->alive) return cached;
  auto& s = S();
  const DWORD tid = GetCurrentThreadId();
  auto it = s.queues.find(tid);
  if (it != s.queues.end()) return cached = it->second;
  auto q = std::make_shared<Queue>();
  q->threadId = tid;
  q->lastPumpMs = win32::ClockNowMs();
  s.queues.emplace(tid, q);
  ReleaseQueueOnThreadExit();
  return cached = q;
}

std::vector<HWND>& SiblingsLocked(const Window& w) {
  if (w.parent) {
    if (auto p = FindLocked(w.parent)) return p->children;
  }
  return S().topLevel;
}

void EraseFrom(std::vector<HWND>& v, HWND h) { v.erase(std::remove(v.begin(), v.end(), h), v.end()); }

// Topmost top-level windows stay in front of the others.
void SortTopLevelLocked() {
  auto& s = S();
  std::stable_partition(s.topLevel.begin(), s.topLevel.end(), [&](HWND h) {
    auto w = FindLocked(h);
    return w && (w->exStyle & WS_EX_TOPMOST);
  });
}

RECT ScreenRectLocked(const Window& w) {
  RECT r = w.rect;
  HWND p = w.parent;
  while (p) {
    auto pw = FindLocked(p);
    if (!pw) break;
    r.left += pw->rect.left;
    r.right += pw->rect.left;
    r.top += pw->rect.top;
    r.bottom += pw->rect.top;
    p = pw->parent;
  }
  return r;
}

win32::WindowInfo InfoLocked(const Window& w) {
  win32::WindowInfo info;
  info.hwnd = w.hwnd;
  info.className = w.className;
  info.title = w.title;
  info.processId = static_cast<DWORD>(getpid());
  info.threadId = w.threadId;
  info.parent = w.parent;
  info.owner = w.owner;
  info.style = w.style;
  info.exStyle = w.exStyle;
  info.rect = ScreenRectLocked(w);
  bool visible = (w.style & WS_VISIBLE) != 0;
  for (HWND p = w.parent; visible && p;) {
    auto pw = FindLocked(p);
    if (!pw) break;
    visible = (pw->style & WS_VISIBLE) != 0;
    p = pw->parent;
  }
  info.visible = visible;
  info.iconic = (w.style & WS_MINIMIZE) != 0;
  info.zoomed = (w.style & WS_MAXIMIZE) != 0;
  info.enabled = (w.style & WS_DISABLED) == 0;
  info.alpha = w.alpha;
  return info;
}

std::vector<win32::WindowInfo> TopLevelInfoLocked() {
  std::vector<win32::WindowInfo> out;
  for (HWND h : S().topLevel) {
    auto w = FindLocked(h);
    if (w && !w->messageOnly) out.push_back(InfoLocked(*w));
  }
  return out;
}

// Tells the desktop about this process's top-level windows.
void Publish() {
  // Held across snapshot and write so an older snapshot never lands last.
  static auto* order = new std::mutex;
  std::lock_guard<std::mutex> ordered(*order);
  std::vector<win32::WindowInfo> windows;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    windows = TopLevelInfoLocked();
  }
  win32::detail::DesktopPublish(windows);
}

bool IsTopLevel(const Window& w) { return !(w.style & WS_CHILD) || !w.parent; }

LRESULT CallProc(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    proc = w->proc;
  }
  return proc ? proc(w->hwnd, msg, wParam, lParam) : DefWindowProcW(w->hwnd, msg, wParam, lParam);
}

// Serves one sent message of q (lock held on entry and on return).
void ServeOneSentLocked(Lock& lock, Queue* q) {
  SentPtr s = q->sent.front();
  q->sent.pop_front();
  s->state = Sent::Running;
  WindowPtr w = s->hwnd ? FindLocked(s->hwnd) : nullptr;
  ++q->servingSent;
  lock.unlock();
  LRESULT result = 0;
  if (s->task) {
    s->task();
  } else if (w) {
    result = CallProc(w, s->msg, s->wParam, s->lParam);
  }
  lock.lock();
  --q->servingSent;
  s->result = result;
  s->state = Sent::Done;
  if (s->from) s->from->waiters.Wake();
}

void ServeSentLocked(Lock& lock, Queue* q) {
  while (!q->sent.empty()) ServeOneSentLocked(lock, q);
}

bool HwndMatches(HWND filter, HWND hwnd) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) return hwnd == nullptr;
  for (HWND h = hwnd; h;) {
    if (h == filter) return true;
    auto w = FindLocked(h);
    if (!w) return false;
    h = w->parent;
  }
  return false;
}

bool RangeMatches(UINT min, UINT max, UINT msg) { return (min == 0 && max == 0) || (msg >= min && msg <= max); }

// Index of the first matching posted message, or -1.
long FirstPostedLocked(const Queue& q, HWND filter, UINT min, UINT max) {
  for (size_t i = 0; i < q.posted.size(); ++i) {
    const MSG& m = q.posted[i];
    if (RangeMatches(min, max, m.message) && HwndMatches(filter, m.hwnd)) return static_cast<long>(i);
  }
  return -1;
}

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

MSG MakeMsg(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = static_cast<DWORD>(win32::detail::ClockNowCoarseMs());
  return m;
}

// The one retrieval path of GetMessageW and PeekMessageW.
bool Retrieve(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait) {
  Lock lock(KernelMutex());
  Queue* q = MyQueueLocked().get();  // the thread's own: lives as long as the thread
  for (;;) {
    q->lastPumpMs = win32::detail::ClockNowCoarseMs();
    ServeSentLocked(lock, q);
    const long i = FirstPostedLocked(*q, filter, min, max);
    if (i >= 0) {
      *out = q->posted[static_cast<size_t>(i)];
      if (remove && i == 0) q->posted.pop_front();
      else if (remove) q->posted.erase(q->posted.begin() + i);
      return true;
    }
    if (q->quit && RangeMatches(min, max, WM_QUIT)) {
      *out = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0);
      if (remove) q->quit = false;
      return true;
    }
    const std::uint64_t now = win32::ClockNowMs();
    if (Timer* t = DueTimerLocked(*q, filter, min, max, now)) {
      *out = MakeMsg(t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc));
      if (remove) t->due = now + t->period;
      return true;
    }
    if (!wait) return false;
    ++q->waitingInPump;
    win32::detail::KernelWait(
        lock, NextTimerWaitLocked(*q, now),
        [&] {
          return !q->sent.empty() || FirstPostedLocked(*q, filter, min, max) >= 0 ||
                 (q->quit && RangeMatches(min, max, WM_QUIT)) ||
                 DueTimerLocked(*q, filter, min, max, win32::ClockNowMs()) != nullptr;
        },
        {&q->waiters});
    --q->waitingInPump;
  }
}

bool HasInputLocked(const Queue& q, DWORD mask) {
  if ((mask & QS_SENDMESSAGE) && !q.sent.empty()) return true;
  if ((mask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) && (!q.posted.empty() || q.quit)) return true;
  if (mask & QS_TIMER) {
    const std::uint64_t now = win32::ClockNowMs();
    for (auto& t : q.timers)
      if (t.due <= now) return true;
  }
  // Input and paint messages travel as posted messages here.
  if ((mask & (QS_INPUT | QS_PAINT)) && !q.posted.empty()) return true;
  return false;
}

// Posts that died with one window, and that window's hook to free them.
struct DroppedPosts {
  std::function<void(const MSG&)> hook;
  std::vector<MSG> posts;
};
using Dropped = std::vector<DroppedPosts>;

// Marks a window and its subtree dead; collects posts that die with them.
void MarkDeadLocked(const WindowPtr& w, Dropped& dropped) {
  auto& s = S();
  for (HWND c : std::vector<HWND>(w->children)) {
    if (auto cw = FindLocked(c)) MarkDeadLocked(cw, dropped);
  }
  EraseFrom(SiblingsLocked(*w), w->hwnd);
  w->dead = true;
  g_windowsChanged.fetch_add(1, std::memory_order_release);
  s.windows.erase(reinterpret_cast<std::uintptr_t>(w->hwnd));
  DroppedPosts mine{std::move(w->dropHook), {}};
  if (auto& q = w->queue) {
    for (auto it = q->posted.begin(); it != q->posted.end();) {
      if (it->hwnd == w->hwnd) {
        if (mine.hook) mine.posts.push_back(*it);
        it = q->posted.erase(it);
      } else {
        ++it;
      }
    }
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                   [&](const Timer& t) { return t.hwnd == w->hwnd; }),
                    q->timers.end());
    for (auto it = q->sent.begin(); it != q->sent.end();) {
      if ((*it)->hwnd == w->hwnd && !(*it)->task) {
        DropSentLocked(*it);
        it = q->sent.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (mine.hook) dropped.push_back(std::move(mine));  // released outside the lock
  if (s.foreground == w->hwnd) s.foreground = nullptr;
  if (s.active == w->hwnd) s.active = nullptr;
  if (s.focus == w->hwnd) s.focus = nullptr;
  if (s.capture == w->hwnd) s.capture = nullptr;
}

void CallDropHooks(const Dropped& dropped) {
  for (const auto& d : dropped)
    for (const MSG& m : d.posts) d.hook(m);
}

// A thread's windows die with it; senders waiting on them get 0.
struct QueueReleaser {
  ~QueueReleaser() {
    Dropped dropped;
    bool hadTopLevel = false;
    {
      std::lock_guard<std::mutex> lock(KernelMutex());
      auto& s = S();
      const DWORD tid = GetCurrentThreadId();
      auto it = s.queues.find(tid);
      if (it == s.queues.end()) return;
      QueuePtr q = it->second;
      s.queues.erase(it);
      q->alive = false;
      std::vector<WindowPtr> mine;
      for (auto& [id, w] : s.windows)
        if (w->threadId == tid && !w->dead) mine.push_back(w);
      for (auto& w : mine) {
        if (w->dead) continue;
        hadTopLevel = hadTopLevel || IsTopLevel(*w);
        MarkDeadLocked(w, dropped);
      }
      for (auto& sent : q->sent) DropSentLocked(sent);
      q->sent.clear();
      q->timers.clear();
    }
    CallDropHooks(dropped);
    if (hadTopLevel) Publish();
  }
};

void ReleaseQueueOnThreadExit() { thread_local QueueReleaser releaser; }

HWND NewHandleLocked() {
  auto& s = S();
  if (s.nextHandle == 0) {
    std::random_device rd;
    s.nextHandle = ((static_cast<std::uint64_t>(rd()) & 0x3FFFFu) << 12) + 0x100;
  }
  const std::uint64_t low = s.nextHandle;
  s.nextHandle += 4;
  const std::uint64_t value = (static_cast<std::uint64_t>(getpid()) << 32) | (low & 0xFFFFFFFFu);
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

// Sends from another thread (or with a time-out). ok reports whether it ran.
LRESULT SendCrossThread(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                        bool abortIfHung, bool* ok) {
  Lock lock(KernelMutex());
  *ok = false;
  QueuePtr target = w->queue;
  if (w->dead || !target || !target->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (abortIfHung && target->waitingInPump == 0 && win32::ClockNowMs() - target->lastPumpMs >= kHungMs) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  auto s = std::make_shared<Sent>();
  s->hwnd = w->hwnd;
  s->msg = msg;
  s->wParam = wParam;
  s->lParam = lParam;
  QueuePtr mine = MyQueueLocked();
  s->from = mine;
  target->sent.push_back(s);
  target->waiters.Wake();
  const bool timed = timeoutMs != INFINITE;
  const std::uint64_t deadline = win32::ClockNowMs() + (timed ? timeoutMs : 0);
  auto ready = [&] {
    return s->state == Sent::Done || s->state == Sent::Dropped || !mine->sent.empty() ||
           (s->state == Sent::Queued && (w->dead || !target->alive));
  };
  for (;;) {
    DWORD wait = INFINITE;
    if (timed) {
      const std::uint64_t now = win32::ClockNowMs();
      wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    ++mine->waitingInPump;
    const bool ready_now = win32::detail::KernelWait(lock, wait, ready, {&mine->waiters});
    --mine->waitingInPump;
    if (s->state == Sent::Done) {
      *ok = true;
      return s->result;
    }
    if (s->state == Sent::Dropped || (s->state == Sent::Queued && (w->dead || !target->alive))) {
      auto it = std::find(target->sent.begin(), target->sent.end(), s);
      if (it != target->sent.end()) target->sent.erase(it);
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (!mine->sent.empty()) {
      mine->lastPumpMs = win32::ClockNowMs();
      ServeOneSentLocked(lock, mine.get());
      continue;
    }
    if (!ready_now) {
      auto it = std::find(target->sent.begin(), target->sent.end(), s);
      if (it != target->sent.end()) target->sent.erase(it);
      SetLastError(ERROR_TIMEOUT);
      return 0;
    }
  }
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool abortIfHung, bool* ok) {
  *ok = false;
  WindowPtr w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->threadId == GetCurrentThreadId()) {
    *ok = true;
    return CallProc(w, msg, wParam, lParam);
  }
  return SendCrossThread(w, msg, wParam, lParam, timeoutMs, abortIfHung, ok);
}

LRESULT SendPlain(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool ok = false;
  return Send(hwnd, msg, wParam, lParam, INFINITE, false, &ok);
}

void SetFocusLocked(HWND hwnd, HWND* old) {
  *old = S().focus;
  S().focus = hwnd;
}

}  // namespace

// ---- internals shared with the desktop ----

namespace win32::detail {

DWORD HandleProcess(HWND hwnd) {
  return static_cast<DWORD>(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hwnd)) >> 32);
}

bool IsForeignHandle(HWND hwnd) {
  const DWORD pid = HandleProcess(hwnd);
  static const DWORD self = static_cast<DWORD>(getpid());  // no fork without exec here
  return pid != 0 && pid != self;
}

bool RunOnWindowThread(HWND hwnd, std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w || !w->queue || !w->queue->alive) return false;
  auto s = std::make_shared<Sent>();
  s->task = std::move(fn);
  w->queue->sent.push_back(s);
  w->queue->waiters.Wake();
  return true;
}

}  // namespace win32::detail

namespace win32 {

bool QueryWindow(HWND hwnd, WindowInfo* info) {
  if (detail::IsForeignHandle(hwnd)) return detail::DesktopQuery(hwnd, info);
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return false;
  if (info) *info = InfoLocked(*w);
  return true;
}

BOOL SetDroppedMessageHook(HWND hwnd, std::function<void(const MSG&)> hook) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w || w->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->dropHook = std::move(hook);
  return TRUE;
}

void SetKeyState(int virtualKey, short state) {
  std::lock_guard<std::mutex> lock(HookMutex());
  KeyStates()[virtualKey] = state;
}

bool IsQueueIdle() {
  MSG m;
  return !PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
}

}  // namespace win32

// ---- classes ----

static ATOM Register(ClassInfo info) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto& s = S();
  if (!info.proc && info.name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::wstring key = Lower(info.name);
  if (s.classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  info.atom = s.nextAtom++;
  const ATOM atom = info.atom;
  s.classes.emplace(key, std::move(info));
  return atom;
}

namespace {

std::wstring ClassName(LPCWSTR name) { return name; }
std::wstring ClassName(LPCSTR name) { return FromNarrow(name); }

// The four registration forms differ only in their record's type.
template <class Record>
ATOM RegisterRecord(const Record* cls) {
  if (!cls || !cls->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register({ClassName(cls->lpszClassName), cls->style, cls->lpfnWndProc, cls->hInstance, cls->hCursor,
                   cls->hbrBackground, 0});
}

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* cls) { return RegisterRecord(cls); }
ATOM RegisterClassExA(const WNDCLASSEXA* cls) { return RegisterRecord(cls); }
ATOM RegisterClassW(const WNDCLASSW* cls) { return RegisterRecord(cls); }
ATOM RegisterClassA(const WNDCLASSA* cls) { return RegisterRecord(cls); }

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  if (!className) return FALSE;
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto& s = S();
  const std::wstring key = ClassKey(className);
  for (auto& [id, w] : s.windows) {
    if (!w->dead && Lower(w->className) == key) {
      SetLastError(1412);  // class still has windows
      return FALSE;
    }
  }
  if (!s.classes.erase(key)) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  return TRUE;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  if (!className) return FALSE;
  return UnregisterClassW(FromNarrow(className).c_str(), instance);
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* out) {
  if (!className || !out) return FALSE;
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto it = S().classes.find(ClassKey(className));
  if (it == S().classes.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  const ClassInfo& c = it->second;
  *out = WNDCLASSEXW{};
  out->cbSize = sizeof(WNDCLASSEXW);
  out->style = c.style;
  out->lpfnWndProc = c.proc;
  out->hInstance = c.instance;
  out->hCursor = c.cursor;
  out->hbrBackground = c.background;
  out->lpszClassName = className;
  return TRUE;
}

// ---- windows ----

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (!className) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (parent == kDesktopWindow) parent = nullptr;  // a top-level window
  auto w = std::make_shared<Window>();
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    auto& s = S();
    auto cls = s.classes.find(ClassKey(className));
    if (cls == s.classes.end()) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return nullptr;
    }
    WindowPtr parentWindow;
    if (parent == HWND_MESSAGE) {
      w->messageOnly = true;
    } else if (parent) {
      parentWindow = FindLocked(parent);
      if (!parentWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    w->hwnd = NewHandleLocked();
    w->className = cls->second.name;
    w->title = title ? title : L"";
    w->threadId = GetCurrentThreadId();
    w->queue = MyQueueLocked();
    w->proc = cls->second.proc;
    w->instance = instance;
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    if ((style & WS_CHILD) && parentWindow) {
      w->parent = parent;
      w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (parentWindow) {
      // The owner of a top-level window is always a top-level window.
      WindowPtr root = parentWindow;
      while (root->parent)
        if (auto p = FindLocked(root->parent)) root = p; else break;
      w->owner = root->hwnd;
    }
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
      width = 800;
      height = 600;
    }
    w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->restoreRect = w->rect;
    s.windows.emplace(reinterpret_cast<std::uintptr_t>(w->hwnd), w);
    auto& siblings = w->parent ? parentWindow->children : s.topLevel;
    siblings.insert(siblings.begin(), w->hwnd);
    if (!w->parent) SortTopLevelLocked();
  }
  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = static_cast<int>(w->rect.left);
  cs.y = static_cast<int>(w->rect.top);
  cs.cx = static_cast<int>(w->rect.right - w->rect.left);
  cs.cy = static_cast<int>(w->rect.bottom - w->rect.top);
  cs.style = static_cast<LONG>(style);
  cs.lpszName = title;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  const HWND hwnd = w->hwnd;
  if (!CallProc(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    SetLastError(1400);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  CallProc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cs.cx, cs.cy));
  CallProc(w, WM_MOVE, 0, MAKELPARAM(cs.x, cs.y));
  if (style & WS_VISIBLE) ShowWindow(hwnd, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
  if (!w->parent && !w->messageOnly) Publish();
  return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (!className) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::wstring cls = FromNarrow(className);
  const std::wstring text = FromNarrow(title);
  return CreateWindowExW(exStyle, cls.c_str(), title ? text.c_str() : nullptr, style, x, y, width, height, parent,
                         menu, instance, param);
}

static void SendDestroy(const WindowPtr& w) {
  CallProc(w, WM_DESTROY, 0, 0);
  std::vector<WindowPtr> children;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    for (HWND c : w->children)
      if (auto cw = FindLocked(c)) children.push_back(cw);
    for (auto& c : children) c->destroying = true;
  }
  for (auto& c : children) SendDestroy(c);
}

static void SendNcDestroy(const WindowPtr& w) {
  std::vector<WindowPtr> children;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    for (HWND c : w->children)
      if (auto cw = FindLocked(c)) children.push_back(cw);
  }
  for (auto& c : children) SendNcDestroy(c);
  CallProc(w, WM_NCDESTROY, 0, 0);
}

BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> owned;
  WindowPtr w;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (w->destroying) return TRUE;
    w->destroying = true;
    for (auto& [id, other] : S().windows)
      if (!other->dead && other->owner == hwnd && other->threadId == w->threadId) owned.push_back(other->hwnd);
  }
  for (HWND o : owned) DestroyWindow(o);
  const bool topLevel = IsTopLevel(*w) && !w->messageOnly;
  SendDestroy(w);
  SendNcDestroy(w);
  Dropped dropped;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    MarkDeadLocked(w, dropped);
  }
  CallDropHooks(dropped);
  if (topLevel) Publish();
  return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT: {
      {
        std::lock_guard<std::mutex> lock(KernelMutex());
        WindowPtr w = FindLocked(hwnd);
        if (!w) return FALSE;
        w->title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        if (!IsTopLevel(*w)) return TRUE;
      }
      Publish();
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (!buffer || wParam == 0) return 0;
      std::lock_guard<std::mutex> lock(KernelMutex());
      WindowPtr w = FindLocked(hwnd);
      if (!w) {
        buffer[0] = 0;
        return 0;
      }
      const size_t n = std::min<size_t>(w->title.size(), wParam - 1);
      std::copy(w->title.begin(), w->title.begin() + static_cast<long>(n), buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> lock(KernelMutex());
      WindowPtr w = FindLocked(hwnd);
      return w ? static_cast<LRESULT>(w->title.size()) : 0;
    }
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_MAXIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          break;
        case SC_CLOSE:
          SendMessageW(hwnd, WM_CLOSE, 0, 0);
          break;
        default:
          break;
      }
      return 0;
    case WM_NCHITTEST:
      return 1;  // client area
    case WM_MOUSEACTIVATE:
      return 1;
    default:
      return 0;
  }
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  if (hwnd == kDesktopWindow) return TRUE;
  if (win32::detail::IsForeignHandle(hwnd)) return win32::detail::DesktopQuery(hwnd, nullptr);
  return Find(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  if (hwnd == kDesktopWindow) return TRUE;
  win32::WindowInfo info;
  return win32::QueryWindow(hwnd, &info) && info.visible;
}

BOOL IsIconic(HWND hwnd) {
  win32::WindowInfo info;
  return win32::QueryWindow(hwnd, &info) && info.iconic;
}

BOOL IsZoomed(HWND hwnd) {
  win32::WindowInfo info;
  return win32::QueryWindow(hwnd, &info) && info.zoomed;
}

BOOL IsWindowEnabled(HWND hwnd) {
  win32::WindowInfo info;
  return win32::QueryWindow(hwnd, &info) && info.enabled;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  WindowPtr w;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
  if (wasDisabled == (enable != FALSE)) SendPlain(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  while (w && w->parent) {
    if (w->parent == parent) return TRUE;
    w = FindLocked(w->parent);
  }
  return FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  win32::WindowInfo info;
  if (!win32::QueryWindow(hwnd, &info)) {
    if (processId) *processId = 0;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId) *processId = info.processId;
  return info.threadId;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  if (win32::detail::IsForeignHandle(hwnd)) {
    win32::WindowInfo info;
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
          if (wasZoomed) w->rect = w->restoreRect;
          sizeChanged = true;
          moved = wasZoomed;
        }
        break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
      case SW_SHOWMINNOACTIVE:
        activate = cmd == SW_SHOWMINIMIZED;
        if (!wasIconic) {
          w->style |= WS_MINIMIZE;
          sizeChanged = true;
          sizeType = SIZE_MINIMIZED;
        }
        break;
      case SW_SHOWMAXIMIZED:
        activate = true;
        if (!wasZoomed || wasIconic) {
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
      default:
        break;
    }
    if (visible)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~WS_VISIBLE;
    rect = w->rect;
    if (activate && topLevel && !(w->exStyle & WS_EX_NOACTIVATE)) {
      S().foreground = hwnd;
      S().active = hwnd;
    }
  }
  if (wasVisible != visible) SendPlain(hwnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
  if (moved) SendPlain(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  if (sizeChanged) {
    const bool min = sizeType == SIZE_MINIMIZED;
    SendPlain(hwnd, WM_SIZE, static_cast<WPARAM>(sizeType),
              min ? 0 : MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
  }
  if (topLevel) Publish();
  return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) { return hwnd == nullptr || IsWindow(hwnd); }
BOOL RedrawWindow(HWND hwnd, const RECT*, void*, UINT) { return hwnd == nullptr || IsWindow(hwnd); }

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false, topLevel, zoomed;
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
    if (!(flags & SWP_NOMOVE) && (w->rect.left != x || w->rect.top != y)) {
      const LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
      w->rect = {x, y, x + width, y + height};
      moved = true;
    }
    if (!(flags & SWP_NOSIZE) &&
        (w->rect.right - w->rect.left != cx || w->rect.bottom - w->rect.top != cy)) {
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
        auto it = std::find(siblings.begin(), siblings.end(), insertAfter);
        if (it != siblings.end()) {
          EraseFrom(siblings, hwnd);
          it = std::find(siblings.begin(), siblings.end(), insertAfter);
          siblings.insert(it + 1, hwnd);
        }
      }
      if (topLevel && &siblings == &s.topLevel) SortTopLevelLocked();
    }
    if (flags & SWP_SHOWWINDOW) show = SW_SHOWNA;
    if (flags & SWP_HIDEWINDOW) show = SW_HIDE;
    if (!(flags & SWP_NOACTIVATE) && topLevel && (w->style & WS_VISIBLE || show == SW_SHOWNA)) {
      s.foreground = hwnd;
      s.active = hwnd;
    }
    zoomed = (w->style & WS_MAXIMIZE) != 0;
    rect = w->rect;
  }
  if (show >= 0) ShowWindow(hwnd, show);
  if (moved) SendPlain(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  if (sized)
    SendPlain(hwnd, WM_SIZE, zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED,
              MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
  if (topLevel) Publish();
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

static RECT ScreenRect() { return win32::detail::ScreenRect(); }

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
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
    for (WindowPtr a = p; a; a = a->parent ? FindLocked(a->parent) : nullptr) {
      if (a == w) {  // would make a cycle
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
    }
    wasTop = w->parent == nullptr;
    old = w->parent ? w->parent : kDesktopWindow;
    EraseFrom(SiblingsLocked(*w), hwnd);
    w->parent = parent;
    if (p) {
      w->style |= WS_CHILD;
      w->style &= ~WS_POPUP;
      w->owner = nullptr;
      p->children.insert(p->children.begin(), hwnd);
    } else {
      s.topLevel.insert(s.topLevel.begin(), hwnd);
      SortTopLevelLocked();
    }
    becameTop = !p;
  }
  if (wasTop || becameTop) Publish();
  return old;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return nullptr;
  if (w->parent) return w->parent;
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return nullptr;
  if (flags == GA_PARENT) return w->parent ? w->parent : kDesktopWindow;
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
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  auto& siblings = SiblingsLocked(*w);
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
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
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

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
        g_windowsChanged.fetch_add(1, std::memory_order_release);
        break;
      case GWLP_ID:
        old = w->id;
        w->id = value;
        break;
      case GWLP_HWNDPARENT:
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

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd) || win32::detail::IsForeignHandle(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendPlain(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int count) {
  if (!buffer || count <= 0) return 0;
  buffer[0] = 0;
  if (win32::detail::IsForeignHandle(hwnd)) {
    win32::WindowInfo info;
    if (!win32::detail::DesktopQuery(hwnd, &info)) return 0;
    const size_t n = std::min<size_t>(info.title.size(), static_cast<size_t>(count - 1));
    std::copy(info.title.begin(), info.title.begin() + static_cast<long>(n), buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
  }
  return static_cast<int>(SendPlain(hwnd, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
  if (win32::detail::IsForeignHandle(hwnd)) {
    win32::WindowInfo info;
    return win32::detail::DesktopQuery(hwnd, &info) ? static_cast<int>(info.title.size()) : 0;
  }
  return static_cast<int>(SendPlain(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int count) {
  if (!buffer || count <= 0) return 0;
  win32::WindowInfo info;
  if (!win32::QueryWindow(hwnd, &info)) {
    buffer[0] = 0;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const size_t n = std::min<size_t>(info.className.size(), static_cast<size_t>(count - 1));
  std::copy(info.className.begin(), info.className.begin() + static_cast<long>(n), buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  if (!name) return FALSE;
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return FALSE;
  w->props[ClassKey(name)] = data;
  return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return nullptr;
  auto it = w->props.find(ClassKey(name));
  return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return nullptr;
  auto it = w->props.find(ClassKey(name));
  if (it == w->props.end()) return nullptr;
  HANDLE data = it->second;
  w->props.erase(it);
  return data;
}

static std::vector<HWND> AllTopLevel() {
  std::vector<HWND> out;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    for (HWND h : S().topLevel) {
      auto w = FindLocked(h);
      if (w && !w->messageOnly) out.push_back(h);
    }
  }
  for (auto& info : win32::detail::DesktopForeignWindows()) out.push_back(info.hwnd);
  return out;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  for (HWND h : AllTopLevel())
    if (!proc(h, lParam)) break;
  return TRUE;
}

static void Descendants(HWND hwnd, std::vector<HWND>& out) {
  WindowPtr w = FindLocked(hwnd);
  if (!w) return;
  for (HWND c : w->children) {
    out.push_back(c);
    Descendants(c, out);
  }
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  if (!parent || parent == kDesktopWindow) return EnumWindows(proc, lParam);
  std::vector<HWND> all;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    Descendants(parent, all);
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) break;
  return TRUE;
}

static bool TextMatches(LPCWSTR want, const std::wstring& have) { return !want || Lower(want) == Lower(have); }

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR title) {
  std::vector<win32::WindowInfo> candidates;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    auto& s = S();
    if (parent && parent != kDesktopWindow && parent != HWND_MESSAGE) {
      WindowPtr p = FindLocked(parent);
      if (!p) return nullptr;
      for (HWND c : p->children)
        if (auto w = FindLocked(c)) candidates.push_back(InfoLocked(*w));
    } else {
      for (HWND h : s.topLevel) {
        auto w = FindLocked(h);
        if (w && w->messageOnly == (parent == HWND_MESSAGE)) candidates.push_back(InfoLocked(*w));
      }
    }
  }
  if (!parent || parent == kDesktopWindow) {
    auto foreign = win32::detail::DesktopForeignWindows();
    candidates.insert(candidates.end(), foreign.begin(), foreign.end());
  }
  bool passed = childAfter == nullptr;
  const std::wstring cls = className && reinterpret_cast<std::uintptr_t>(className) >= 0x10000 ? className : L"";
  for (auto& c : candidates) {
    if (!passed) {
      passed = c.hwnd == childAfter;
      continue;
    }
    if ((cls.empty() || Lower(cls) == Lower(c.className)) && TextMatches(title, c.title)) return c.hwnd;
  }
  return nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR title) { return FindWindowExW(nullptr, nullptr, className, title); }

HWND FindWindowA(LPCSTR className, LPCSTR title) {
  const std::wstring cls = FromNarrow(className), text = FromNarrow(title);
  return FindWindowW(className ? cls.c_str() : nullptr, title ? text.c_str() : nullptr);
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (win32::detail::IsForeignHandle(hwnd))
    return win32::detail::DesktopRequest(hwnd, win32::detail::DesktopRequestKind::Foreground, 0) ? TRUE : FALSE;
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w) return FALSE;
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
    if (hwnd && !FindLocked(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    SetFocusLocked(hwnd, &old);
  }
  if (old == hwnd) return old;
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
  if (old && old != hwnd) SendPlain(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    old = S().capture;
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
  if (flags & LWA_ALPHA) w->alpha = alpha;
  return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  // A stock cursor is its id; there is no drawing.
  return reinterpret_cast<HCURSOR>(reinterpret_cast<std::uintptr_t>(name) < 0x10000
                                       ? reinterpret_cast<std::uintptr_t>(name) + 0x20000
                                       : 0x20000);
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  return LoadCursorW(instance, reinterpret_cast<LPCWSTR>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  HCURSOR old = S().cursor;
  S().cursor = cursor;
  return old;
}

// ---- messages ----

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (win32::detail::IsForeignHandle(hwnd)) {
    if (win32::detail::CarriesPointer(msg)) {
      SetLastError(ERROR_MESSAGE_SYNC_ONLY);
      return FALSE;
    }
    if (win32::detail::DesktopPost(hwnd, msg, wParam, lParam)) return TRUE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const MSG m = MakeMsg(hwnd, msg, wParam, lParam);  // reads the clock outside the lock
  std::lock_guard<std::mutex> lock(KernelMutex());
  Queue* q;
  if (!hwnd) {
    q = MyQueueLocked().get();
  } else {
    Window* w = FindOnMessagePathLocked(hwnd);
    if (!w || !w->queue || !w->queue->alive) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    q = w->queue.get();
  }
  q->posted.push_back(m);
  q->waiters.Wake();
  return TRUE;
}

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
      w->queue->posted.push_back(MakeMsg(hwnd, msg, wParam, lParam));
      w->queue->waiters.Wake();
      return true;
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

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return PostMessageW(hwnd, msg, wParam, lParam); }

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto it = S().queues.find(threadId);
  if (it == S().queues.end() || !it->second->alive) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  it->second->posted.push_back(MakeMsg(nullptr, msg, wParam, lParam));
  it->second->waiters.Wake();
  return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return SendPlain(hwnd, msg, wParam, lParam); }
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return SendPlain(hwnd, msg, wParam, lParam); }

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result) {
  bool ok = false;
  const LRESULT r = Send(hwnd, msg, wParam, lParam, timeoutMs, (flags & SMTO_ABORTIFHUNG) != 0, &ok);
  if (result) *result = ok ? static_cast<DWORD_PTR>(r) : 0;
  return ok ? 1 : 0;
}

BOOL InSendMessage() {
  std::lock_guard<std::mutex> lock(KernelMutex());
  return MyQueueLocked()->servingSent > 0 ? TRUE : FALSE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Retrieve(msg, hwnd, filterMin, filterMax, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  MSG local;
  return Retrieve(msg ? msg : &local, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false) ? TRUE
                                                                                                         : FALSE;
}

// Whether a timer of this thread has this window, id and procedure.
static bool IsMyTimerProc(HWND hwnd, UINT_PTR id, LPARAM proc) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  QueuePtr q = MyQueueLocked();
  for (const auto& t : q->timers)
    if (t.hwnd == hwnd && t.id == id && reinterpret_cast<LPARAM>(t.proc) == proc) return true;
  return false;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Anyone may post a WM_TIMER; only a procedure this thread set is called.
    if (IsMyTimerProc(msg->hwnd, msg->wParam, msg->lParam))
      reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  // The procedure of the last window dispatched for is kept while no window
  // died and no procedure changed; windows die only on their own thread.
  struct Kept {
    HWND hwnd = nullptr;
    std::uint64_t changed = 0;
    WNDPROC proc = nullptr;
  };
  thread_local Kept kept;
  WNDPROC proc;
  const std::uint64_t changed = g_windowsChanged.load(std::memory_order_acquire);
  if (kept.hwnd == msg->hwnd && kept.changed == changed) {
    proc = kept.proc;
  } else {
    std::lock_guard<std::mutex> lock(KernelMutex());
    const Window* w = FindOnMessagePathLocked(msg->hwnd);
    if (!w || w->threadId != GetCurrentThreadId()) return 0;
    proc = w->proc;
    kept = {msg->hwnd, g_windowsChanged.load(std::memory_order_relaxed), proc};
  }
  // The window may go during the call; its handle stays safe to pass.
  return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam)
              : DefWindowProcW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const WPARAM vk = msg->wParam;
  wchar_t ch = 0;
  if (vk >= '0' && vk <= '9') ch = static_cast<wchar_t>(vk);
  else if (vk >= 'A' && vk <= 'Z') ch = static_cast<wchar_t>((GetKeyState(VK_SHIFT) & 0x8000) ? vk : vk + 32);
  else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB)
    ch = static_cast<wchar_t>(vk);
  if (ch)
    PostMessageW(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, static_cast<WPARAM>(ch), msg->lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  QueuePtr q = MyQueueLocked();
  q->quit = true;
  q->quitCode = exitCode;
  q->waiters.Wake();
}

BOOL WaitMessage() {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
  return TRUE;
}

DWORD GetQueueStatus(UINT flags) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  QueuePtr q = MyQueueLocked();
  DWORD status = 0;
  if (!q->posted.empty() || q->quit) status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (!q->sent.empty()) status |= QS_SENDMESSAGE;
  const std::uint64_t now = win32::ClockNowMs();
  for (auto& t : q->timers)
    if (t.due <= now) status |= QS_TIMER;
  status &= flags;
  return (status << 16) | status;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
  if (count > 0 && !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  Lock lock(KernelMutex());
  QueuePtr q = MyQueueLocked();
  std::vector<std::shared_ptr<win32::detail::KernelObject>> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto object = win32::detail::LookupHandleLocked(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  DWORD which = 0;
  bool input = false;
  auto ready = [&] {
    if (HasInputLocked(*q, wakeMask)) {
      input = true;
      return true;
    }
    if (objects.empty()) return false;
    if (waitAll) {
      for (auto& o : objects)
        if (!o->IsSignaled()) return false;
      return true;
    }
    for (DWORD i = 0; i < count; ++i) {
      if (objects[i]->IsSignaled()) {
        which = i;
        return true;
      }
    }
    return false;
  };
  std::vector<win32::detail::WaitList*> lists{&q->waiters};
  if (!ready()) {
    for (auto& o : objects) {
      o->BeginWait();
      lists.push_back(&o->waiters);
    }
  }
  const bool timed = milliseconds != INFINITE;
  const std::uint64_t deadline = win32::ClockNowMs() + (timed ? milliseconds : 0);
  for (;;) {
    const std::uint64_t now = win32::ClockNowMs();
    DWORD wait = timed ? (now >= deadline ? 0 : static_cast<DWORD>(deadline - now)) : INFINITE;
    if (wakeMask & QS_TIMER) wait = std::min(wait, NextTimerWaitLocked(*q, now));
    q->lastPumpMs = now;
    ++q->waitingInPump;
    const bool ok = win32::detail::KernelWait(lock, wait, ready, lists);
    --q->waitingInPump;
    if (ok) break;
    if (timed && win32::ClockNowMs() >= deadline) return WAIT_TIMEOUT;
  }
  if (input) return WAIT_OBJECT_0 + count;
  if (waitAll) {
    for (auto& o : objects) o->Acquire();
    return WAIT_OBJECT_0;
  }
  objects[which]->Acquire();
  return WAIT_OBJECT_0 + which;
}

short GetKeyState(int virtualKey) {
  std::lock_guard<std::mutex> lock(HookMutex());
  auto it = KeyStates().find(virtualKey);
  return it == KeyStates().end() ? 0 : it->second;
}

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

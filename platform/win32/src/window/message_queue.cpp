// Per-thread message queues: posting, retrieval and dispatch, the waits that
// watch a queue beside kernel objects, and a thread's queue dying with it.
#include <algorithm>

#include "win32/clock.h"
#include "win32/detail/desktop.h"
#include "win32/sync.h"
#include "window_state.h"

using namespace win32::wnd;

namespace {

// Separate small lock: key states are read without KernelMutex.
std::mutex& HookMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<int, short>& KeyStates() {
  static auto* keys = new std::map<int, short>;
  return *keys;
}

void ReleaseQueueOnThreadExit();

// The calling thread's queue once it has one (the map stays the owner).
thread_local QueuePtr t_queue;

// The window a thread last posted to, and its queue: good while no window
// died or changed its procedure since (g_windowsChanged), checked under the
// queue's post lock.
struct PostTarget {
  HWND hwnd = nullptr;
  std::uint64_t changed = 0;
  QueuePtr queue;
};
thread_local PostTarget t_postTarget;

}  // namespace

namespace win32::wnd {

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

const QueuePtr& MyQueueLocked() {
  QueuePtr& cached = t_queue;
  if (cached && cached->alive) return cached;
  auto& s = S();
  const DWORD tid = GetCurrentThreadId();
  auto it = s.queues.find(tid);
  if (it != s.queues.end()) return cached = it->second;
  auto q = std::make_shared<Queue>();
  q->threadId = tid;
  q->lastPumpMs.store(win32::detail::ClockNowCoarseMs());
  s.queues.emplace(tid, q);
  ReleaseQueueOnThreadExit();
  return cached = q;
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

namespace {

void TakeOut(TakenPosts& taken, HWND hwnd, std::vector<MSG>* out) {
  taken.Filter([hwnd](const PostRec& m) { return m.hwnd != hwnd; },
               [out](const PostRec& m) {
                 if (out) out->push_back(ToMsg(m));
               });
}

}  // namespace

}  // namespace win32::wnd

namespace {
void Gather(Queue* q);
}  // namespace

namespace win32::wnd {

void PurgePostsLocked(Queue& q, HWND hwnd, const std::function<void(const MSG&)>& hook, std::vector<MSG>* posts) {
  if (q.threadId == GetCurrentThreadId()) {
    Gather(&q);
    TakeOut(q.taken, hwnd, posts);
    return;
  }
  PostGuard lock(q.postLock);
  q.purges.emplace_back(hwnd, hook);
  q.hasPurges.store(true, std::memory_order_release);
}

namespace {

// After a push: wakes the owner if it sleeps on its posts. The push and the
// look at the flag are ordered against the owner's setting of the flag and
// its look at the stack, so one of the two sees the other.
void WakeOwnerIfAsleep(Queue& q) {
  std::uint32_t state = q.sleepState.load(std::memory_order_seq_cst);
  if ((state & 1) == 0) return;
  win32::detail::Waiter* rouse = nullptr;
  {
    PostGuard posts(q.postLock);
    if (q.postWaiter && win32::detail::ClaimWake(q.postWaiter)) rouse = q.postWaiter;
  }
  // The owner is woken from this sleep, by this post or an earlier one; it
  // sets the bit again when it looks before its next sleep.
  q.sleepState.compare_exchange_strong(state, state & ~1u, std::memory_order_relaxed);
  // The wake's system call outside the lock.
  if (rouse) win32::detail::DeliverWake(rouse);
}

// The owner, before each look at its posts in a wait: a post after the look
// sees the bit (WakeOwnerIfAsleep).
void ArmPostWake(Queue* q) {
  const std::uint32_t state = q->sleepState.load(std::memory_order_relaxed);
  q->sleepState.store(((state | 1) + 2) | 1, std::memory_order_seq_cst);
}

}  // namespace

void PushPost(Queue& q, const MSG& m) { PushPost(q, ToPostRec(m)); }

void PushPost(Queue& q, const PostRec& m) {
  q.posts.Push(m, false);
  WakeOwnerIfAsleep(q);
}

bool PushPostIfUnchanged(Queue& q, const PostRec& m, std::uint64_t changed) {
  // Made first: a window's death waits for the flight below, which must not
  // wait on anything itself (an allocation, or a first use of this thread's
  // node storage, may take the loader's lock).
  PostNode* post = PostStack::NewPost(m, false);
  bool same;
  {
    // A window that dies waits for this post before it purges its posts.
    PostInFlight flight;
    same = g_windowsChanged.load(std::memory_order_seq_cst) == changed;
    if (same) q.posts.Push(post);
  }
  if (!same) {
    PostStack::Discard(post);
    return false;
  }
  WakeOwnerIfAsleep(q);
  return true;
}

bool PushForeignPost(Queue& q, const PostRec& m, size_t bound) {
  // Counted up before the push, so the owner never counts below zero.
  if (q.foreignPending.fetch_add(1, std::memory_order_relaxed) >= bound) {
    q.foreignPending.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  q.posts.Push(m, true);
  WakeOwnerIfAsleep(q);
  return true;
}

}  // namespace win32::wnd

namespace {

// Index of the first matching posted message, or -1.
// In taken (the owner gathers first).
long FirstPostedLocked(const Queue& q, HWND filter, UINT min, UINT max) {
  for (size_t i = 0; i < q.taken.size(); ++i) {
    const PostRec& m = q.taken[i];
    if (RangeMatches(min, max, m.message) && HwndMatches(filter, m.hwnd)) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace

namespace win32::wnd {

MSG MakeMsg(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = static_cast<DWORD>(win32::detail::ClockNowCoarseMs());
  return m;
}

}  // namespace win32::wnd

namespace {

// Marks the owner as sleeping on its posts for the life of a wait.
class SleepingOnPosts {
 public:
  explicit SleepingOnPosts(Queue* q) : q_(q) {
    {
      PostGuard posts(q_->postLock);
      q_->postWaiter = win32::detail::ThisThreadWaiter();
    }
    ArmPostWake(q_);
  }
  ~SleepingOnPosts() {
    q_->sleepState.store((q_->sleepState.load(std::memory_order_relaxed) + 2) & ~1u, std::memory_order_relaxed);
    PostGuard posts(q_->postLock);
    q_->postWaiter = nullptr;
  }
  SleepingOnPosts(const SleepingOnPosts&) = delete;
  SleepingOnPosts& operator=(const SleepingOnPosts&) = delete;

 private:
  Queue* q_;
};

}  // namespace

namespace {

// Moves every post pushed so far into taken, as one more run (the owner).
void Gather(Queue* q) {
  if (q->posts.empty()) return;
  std::vector<PostRec> run = q->taken.Spare();
  if (const size_t foreign = q->posts.TakeAll(run)) q->foreignPending.fetch_sub(foreign, std::memory_order_relaxed);
  q->taken.Append(std::move(run));
}

// Drops from taken the posts of windows that died on other threads, and
// frees their records (the owner, no lock held).
void ApplyPurges(Queue* q) {
  std::vector<std::pair<HWND, std::function<void(const MSG&)>>> purges;
  {
    PostGuard posts(q->postLock);
    purges.swap(q->purges);
    q->hasPurges.store(false, std::memory_order_relaxed);
  }
  // After the purges were read: every post of theirs was pushed before.
  Gather(q);
  for (auto& [hwnd, hook] : purges) {
    std::vector<MSG> dropped;
    TakeOut(q->taken, hwnd, hook ? &dropped : nullptr);
    for (const MSG& m : dropped) hook(m);
  }
}

// A moment's look for a post before a wait goes to sleep: a post that comes
// while a thread falls asleep costs both sides a system call.
void AwaitPostBriefly(const Queue* q) {
  for (int i = 0; i < 32; ++i) {
    if (!q->posts.empty() || q->hasSent.load(std::memory_order_relaxed)) return;
    __builtin_ia32_pause();
  }
}

// The next posted message of an unfiltered read, taken without KernelMutex
// when no sent message waits (sent ones go first): from taken, and when that
// is empty the posts gathered into it under the queue's lock, so a reader
// takes that lock once per batch. False when the slow path must decide.
bool RetrieveFast(MSG* out, bool remove) {
  Queue* q = t_queue.get();
  if (!q || !q->alive) return false;
  const std::uint64_t now = win32::detail::ClockNowCoarseMs();
  q->lastPumpMs.store(now, std::memory_order_relaxed);
  if (q->hasSent.load(std::memory_order_acquire)) return false;
  if (q->hasPurges.load(std::memory_order_acquire)) ApplyPurges(q);
  if (q->taken.empty()) Gather(q);
  if (q->taken.empty()) return false;
  *out = ToMsg(q->taken.front());
  out->time = static_cast<DWORD>(now);  // posts are stamped when read
  if (remove) q->taken.pop_front();
  return true;
}

// The one retrieval path of GetMessageW and PeekMessageW.
bool Retrieve(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait) {
  const bool unfiltered = !filter && min == 0 && max == 0;
  if (unfiltered && RetrieveFast(out, remove)) return true;
  if (unfiltered && wait && t_queue) {
    AwaitPostBriefly(t_queue.get());
    if (RetrieveFast(out, remove)) return true;
  }
  Lock lock(KernelMutex());
  Queue* q = MyQueueLocked().get();  // the thread's own: lives as long as the thread
  struct Look {
    Queue* q;
    HWND filter;
    UINT min, max;
  } look{q, filter, min, max};
  for (;;) {
    const std::uint64_t readMs = win32::detail::ClockNowCoarseMs();
    q->lastPumpMs.store(readMs, std::memory_order_relaxed);
    if (q->hasPurges.load(std::memory_order_acquire)) {
      lock.unlock();  // the records' hooks run without locks
      ApplyPurges(q);
      lock.lock();
      continue;
    }
    ServeSentLocked(lock, q);
    Gather(q);
    if (const long i = FirstPostedLocked(*q, filter, min, max); i >= 0) {
      *out = ToMsg(q->taken[static_cast<size_t>(i)]);
      out->time = static_cast<DWORD>(readMs);
      if (remove && i == 0) q->taken.pop_front();
      else if (remove) q->taken.erase_at(static_cast<size_t>(i));
      return true;
    }
    if (q->quit && RangeMatches(min, max, WM_QUIT)) {
      *out = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0);
      if (remove) q->quit = false;
      return true;
    }
    // The clock only for timers, and once.
    const std::uint64_t now = q->timers.empty() ? 0 : win32::ClockNowMs();
    if (Timer* t = q->timers.empty() ? nullptr : DueTimerLocked(*q, filter, min, max, now)) {
      *out = MakeMsg(t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc));
      if (remove) t->due = now + t->period;
      return true;
    }
    if (!wait) return false;
    ++q->waitingInPump;
    {
      SleepingOnPosts sleeping(q);
      win32::detail::KernelWait(
          lock, q->timers.empty() ? INFINITE : NextTimerWaitLocked(*q, now),
          [l = &look] {
            Queue* q = l->q;
            ArmPostWake(q);
            if (!q->sent.empty() || q->hasPurges.load()) return true;
            Gather(q);
            if (FirstPostedLocked(*q, l->filter, l->min, l->max) >= 0) return true;
            return (q->quit && RangeMatches(l->min, l->max, WM_QUIT)) ||
                   (!q->timers.empty() &&
                    DueTimerLocked(*q, l->filter, l->min, l->max, win32::ClockNowMs()) != nullptr);
          },
          {&q->waiters});
    }
    --q->waitingInPump;
  }
}

bool HasInputLocked(const Queue& q, DWORD mask) {
  if ((mask & QS_SENDMESSAGE) && !q.sent.empty()) return true;
  const bool posted = !q.taken.empty() || !q.posts.empty();
  if ((mask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) && (posted || q.quit)) return true;
  if (mask & QS_TIMER) {
    const std::uint64_t now = win32::ClockNowMs();
    for (auto& t : q.timers)
      if (t.due <= now) return true;
  }
  // Input and paint messages travel as posted messages here.
  if ((mask & (QS_INPUT | QS_PAINT)) && posted) return true;
  return false;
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
      SentChangedLocked(*q);
      q->timers.clear();
    }
    CallDropHooks(dropped);
    if (hadTopLevel) Publish();
  }
};

void ReleaseQueueOnThreadExit() { thread_local QueueReleaser releaser; }

}  // namespace

namespace win32 {

void SetKeyState(int virtualKey, short state) {
  std::lock_guard<std::mutex> lock(HookMutex());
  KeyStates()[virtualKey] = state;
}

bool IsQueueIdle() {
  MSG m;
  return !PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
}

}  // namespace win32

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
  // No clock here: a post is stamped when it is read.
  const PostRec rec{hwnd, msg, wParam, lParam};
  if (!hwnd) {
    if (Queue* mine = t_queue.get(); mine && mine->alive) {
      PushPost(*mine, rec);
      return TRUE;
    }
  } else if (PostTarget& kept = t_postTarget; kept.hwnd == hwnd && kept.queue) {
    // A window that dies moves the count, then waits for posts in flight
    // before it purges its posts: a count unchanged here means the window
    // still takes posts.
    if (PushPostIfUnchanged(*kept.queue, rec, kept.changed)) return TRUE;
  }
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
    t_postTarget = {hwnd, g_windowsChanged.load(std::memory_order_relaxed), w->queue};
    q = w->queue.get();
  }
  PushPost(*q, rec);
  q->waiters.Wake();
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
  PushPost(*it->second, MakeMsg(nullptr, msg, wParam, lParam));
  it->second->waiters.Wake();
  return TRUE;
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
  const bool posted = !q->taken.empty() || !q->posts.empty();
  if (posted || q->quit) status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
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
    ArmPostWake(q.get());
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
    q->lastPumpMs.store(now, std::memory_order_relaxed);
    ++q->waitingInPump;
    bool ok;
    {
      SleepingOnPosts sleeping(q.get());
      ok = win32::detail::KernelWait(lock, wait, ready, lists);
    }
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

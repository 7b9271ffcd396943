// What the pieces of the window system share: the window table, per-thread
// queues, sent messages and timers. State is guarded by KernelMutex, so waits
// (GetMessageW, cross-thread sends, MsgWaitForMultipleObjects) watch queues,
// kernel objects and the clock at once; only a queue's posted messages go
// apart, on a lock-free stack, so a post and the retrieval of a posted
// message need no process-wide lock. Window procedures always run with every
// lock released.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "win32/detail/kernel.h"
#include "win32/sync.h"
#include "win32/message.h"
#include "win32/timer.h"
#include "win32/window.h"
#include "post_stack.h"

namespace win32::wnd {

using win32::detail::KernelMutex;
using Lock = std::unique_lock<std::mutex>;

inline const HWND kDesktopWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10010));

std::wstring Lower(const std::wstring& s);
std::wstring FromNarrow(const char* s);
// An atom-like class name: MAKEINTRESOURCE values are kept as "#n".
std::wstring ClassKey(LPCWSTR name);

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

// The posts the owner took from the queue's stack, oldest first: a run read
// from head on, then further runs (one per take), read in turn without
// copying. The owner thread's alone.
struct TakenPosts {
  std::vector<PostRec> items;
  size_t head = 0;
  std::deque<std::vector<PostRec>> later;
  size_t laterCount = 0;
  // Kept: when the first run is used up, the next one takes its place.
  bool empty() const { return head == items.size(); }
  size_t size() const { return items.size() - head + laterCount; }
  const PostRec& front() const { return items[head]; }
  const PostRec& operator[](size_t i) const {
    if (i < items.size() - head) return items[head + i];
    i -= items.size() - head;
    for (const auto& run : later) {
      if (i < run.size()) return run[i];
      i -= run.size();
    }
    return items.back();  // not reached: i < size()
  }
  void pop_front() {
    if (++head == items.size()) NextRun();
  }
  void erase_at(size_t i) {
    if (i < items.size() - head) {
      items.erase(items.begin() + static_cast<long>(head + i));
      if (empty()) NextRun();
      return;
    }
    i -= items.size() - head;
    for (auto run = later.begin(); run != later.end(); ++run) {
      if (i < run->size()) {
        run->erase(run->begin() + static_cast<long>(i));
        --laterCount;
        if (run->empty()) later.erase(run);
        return;
      }
      i -= run->size();
    }
  }
  // Keeps only what keep() accepts, the rest going to dropped in order.
  template <typename Keep, typename Dropped>
  void Filter(Keep keep, Dropped dropped) {
    auto filter = [&](std::vector<PostRec>& v, size_t from) {
      auto to = v.begin() + static_cast<long>(from);
      for (auto it = to; it != v.end(); ++it) {
        if (keep(*it)) *to++ = *it;
        else dropped(*it);
      }
      v.erase(to, v.end());
    };
    filter(items, head);
    laterCount = 0;
    for (auto run = later.begin(); run != later.end();) {
      filter(*run, 0);
      laterCount += run->size();
      run = run->empty() ? later.erase(run) : run + 1;
    }
    if (empty()) NextRun();
  }
  // Storage for the next take: an emptied run when one is kept.
  std::vector<PostRec> Spare() {
    std::vector<PostRec> run;
    if (!done_.empty()) {
      run.swap(done_.back());
      done_.pop_back();
    }
    return run;
  }
  // Queues a take's run after what is queued.
  void Append(std::vector<PostRec>&& run) {
    if (!empty()) {
      laterCount += run.size();
      if (!run.empty()) later.push_back(std::move(run));
      return;
    }
    items.swap(run);
    head = 0;
    Keep(std::move(run));
  }

 private:
  // Emptied runs at least this large are kept for the next takes.
  static constexpr size_t kKeptRun = 1024;
  static constexpr size_t kKeptRuns = 8;
  void Keep(std::vector<PostRec>&& run) {
    run.clear();
    if (run.capacity() >= kKeptRun && done_.size() < kKeptRuns) done_.push_back(std::move(run));
  }
  void NextRun() {
    head = 0;
    if (later.empty()) {
      items.clear();
      return;
    }
    Keep(std::move(items));
    items = std::move(later.front());
    later.pop_front();
    laterCount -= items.size();
  }
  std::vector<std::vector<PostRec>> done_;  // emptied runs, for the next takes
};

using PostGuard = std::lock_guard<std::mutex>;

// One thread's queue; fields guarded by KernelMutex unless said otherwise.
struct Queue {
  DWORD threadId = 0;
  bool alive = true;  // written by the owner thread only
  // The posts not taken yet: pushed by any thread, taken by the owner. On a
  // cache line of its own, which every post writes.
  alignas(64) PostStack posts;
  // While the owner sleeps in a wait that watches posts: its lowest bit is
  // set, and the rest counts the looks the owner took before each sleep. A
  // poster that sees the bit wakes the owner (postWaiter, under postLock)
  // and clears the bit, unless the owner looked again since: one wake per
  // sleep, not a lock for every post until the owner runs. Read by every post.
  alignas(64) std::atomic<std::uint32_t> sleepState{0};
  // Posts from other processes not taken yet, for their bound.
  std::atomic<size_t> foreignPending{0};
  // Guards postWaiter and purges.
  std::mutex postLock;
  // The owner's waiter while it sleeps in a wait that watches posts.
  win32::detail::Waiter* postWaiter = nullptr;
  // Posts of windows of this queue that died on another thread: the owner
  // drops them from what it took (postLock).
  std::vector<std::pair<HWND, std::function<void(const MSG&)>>> purges;
  // Posted messages the owner took from posts, oldest first: the owner
  // thread's alone, read and changed without any lock. The queue in order is
  // taken, then posts.
  alignas(64) TakenPosts taken;
  // Whether purges holds anything, for the owner's look on every read.
  std::atomic<bool> hasPurges{false};
  std::deque<SentPtr> sent;
  // Whether sent holds anything, for a look without KernelMutex.
  std::atomic<bool> hasSent{false};
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::atomic<std::uint64_t> lastPumpMs{0};  // coarse; written by the owner
  int waitingInPump = 0;
  int servingSent = 0;
  // The owner thread waiting for input, and senders of this thread waiting
  // for their replies: woken by sends, quits, timers and replies (posts wake
  // postWaiter).
  win32::detail::WaitList waiters;
};
using QueuePtr = std::shared_ptr<Queue>;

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

State& S();

// Moves (KernelMutex held) whenever a window dies or its procedure changes,
// so a thread may keep the last window it posted to or dispatched for.
// Handles are never reused: a new window cannot match a kept one.
extern std::atomic<std::uint64_t> g_windowsChanged;

// ---- the registry (window_registry.cpp) ----
WindowPtr FindLocked(HWND hwnd);
WindowPtr Find(HWND hwnd);
std::vector<HWND>& SiblingsLocked(const Window& w);
void EraseFrom(std::vector<HWND>& v, HWND h);
// Topmost top-level windows stay in front of the others.
void SortTopLevelLocked();
win32::WindowInfo InfoLocked(const Window& w);
// Tells the desktop about this process's top-level windows.
void Publish();
bool IsTopLevel(const Window& w);
LRESULT CallProc(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam);

// Posts that died with one window, and that window's hook to free them.
struct DroppedPosts {
  std::function<void(const MSG&)> hook;
  std::vector<MSG> posts;
};
using Dropped = std::vector<DroppedPosts>;
// Marks a window and its subtree dead; collects posts that die with them.
void MarkDeadLocked(const WindowPtr& w, Dropped& dropped);
void CallDropHooks(const Dropped& dropped);

// ---- queues and retrieval (message_queue.cpp) ----
const QueuePtr& MyQueueLocked();
// Appends a posted message and wakes the owner if it sleeps on its posts;
// any lock but the queue's own may be held. The caller knows the window
// takes posts (KernelMutex held).
void PushPost(Queue& q, const MSG& m);
void PushPost(Queue& q, const PostRec& m);
// The same for a window kept from an earlier post: only while no window died
// or changed its procedure since changed was read; false when one did.
bool PushPostIfUnchanged(Queue& q, const PostRec& m, std::uint64_t changed);
// The same for a post from another process: false once the queue holds
// bound of those not taken yet.
bool PushForeignPost(Queue& q, const PostRec& m, size_t bound);
// Drops the posts of hwnd from q (the posts dropped go to posts): at once
// when the caller owns q, else the owner does so at its next read.
void PurgePostsLocked(Queue& q, HWND hwnd, const std::function<void(const MSG&)>& hook, std::vector<MSG>* posts);
// Keeps hasSent in step after sent changed (KernelMutex held).
inline void SentChangedLocked(Queue& q) { q.hasSent.store(!q.sent.empty(), std::memory_order_release); }
// The live window for hwnd, or null (KernelMutex held).
Window* FindOnMessagePathLocked(HWND hwnd);
bool HwndMatches(HWND filter, HWND hwnd);
bool RangeMatches(UINT min, UINT max, UINT msg);
// A message stamped now (a posted one is stamped again when it is read).
MSG MakeMsg(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- timers (window_timer.cpp) ----
// Earliest due timer that matches, or null.
Timer* DueTimerLocked(Queue& q, HWND filter, UINT min, UINT max, std::uint64_t now);
// Milliseconds to the next timer of q (INFINITE when none).
DWORD NextTimerWaitLocked(const Queue& q, std::uint64_t now);
// Whether a timer of this thread has this window, id and procedure.
bool IsMyTimerProc(HWND hwnd, UINT_PTR id, LPARAM proc);

// ---- sending (send_message.cpp) ----
// Ends a send that will not run; its sender is woken (KernelMutex held).
void DropSentLocked(const SentPtr& s);
// Serves the sent messages of q (lock held on entry and on return).
void ServeOneSentLocked(Lock& lock, Queue* q);
void ServeSentLocked(Lock& lock, Queue* q);
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool abortIfHung, bool* ok);
LRESULT SendPlain(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace win32::wnd

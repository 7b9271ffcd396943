#include "win32/detail/kernel.h"

#include <linux/futex.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <thread>
#include <unordered_map>

#include "win32/clock.h"

namespace win32 {
namespace detail {

// One waiting thread. Its word is 0 while it may sleep and 1 once woken; it
// sleeps on the word itself (a futex), so a waker needs no lock to wake it.
struct Waiter {
  std::atomic<std::uint32_t> word{0};
  // Set on a thread whose waits also watch a descriptor: it sleeps in epoll,
  // and a waker writes here instead of waking the word.
  int eventFd = -1;
  // Wakes claimed and not yet delivered (ClaimWake): the thread's end waits
  // for them, so a waker never touches a waiter that is gone.
  std::atomic<int> claimed{0};
  ~Waiter() {
    while (claimed.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    if (eventFd >= 0) close(eventFd);
  }
};

namespace {

void FutexWake(std::atomic<std::uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Sleeps while the word is 0, at most timeoutMs (INFINITE: no limit); may
// return early, as futexes do.
void FutexWait(std::atomic<std::uint32_t>* word, DWORD timeoutMs) {
  timespec limit{};
  timespec* timeout = nullptr;
  if (timeoutMs != INFINITE) {
    limit.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    limit.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
    timeout = &limit;
  }
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, 0, timeout, nullptr, 0);
}

}  // namespace

Waiter* ThisThreadWaiter() {
  thread_local Waiter me;
  return &me;
}

namespace {

// Both sides change the word by exchange: either the sleeper's reset reads
// this 1 (and sees what was published before it), or this reads the reset's
// 0 and must wake the sleeper (true).
bool MarkWoken(Waiter* w) {
  if (w->word.exchange(1, std::memory_order_acq_rel) != 0) return false;
  // A thread that wakes itself is awake: it looks at its word before it sleeps.
  return w != ThisThreadWaiter();
}

void RouseSleeper(Waiter* w) {
  if (w->eventFd >= 0) {
    const std::uint64_t one = 1;
    while (write(w->eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  } else {
    FutexWake(&w->word);
  }
}

}  // namespace

void WakeWaiter(Waiter* w) {
  if (MarkWoken(w)) RouseSleeper(w);
}

bool ClaimWake(Waiter* w) {
  if (!MarkWoken(w)) return false;
  w->claimed.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void DeliverWake(Waiter* w) {
  RouseSleeper(w);
  w->claimed.fetch_sub(1, std::memory_order_release);
}

namespace {

// The descriptor the calling thread's waits also watch, if any, and the
// epoll set that holds it beside the thread's wake-up descriptor.
struct Watched {
  int fd = -1;
  void (*onReadable)() = nullptr;
  std::atomic<bool>* watching = nullptr;
  int epollFd = -1;
  ~Watched() {
    if (epollFd >= 0) close(epollFd);
  }
};
thread_local Watched t_watched;

// Sleeps until woken, the watched descriptor is readable, or the time-out;
// runs the descriptor's reader (no lock held) when it is.
void SleepWatching(Waiter& me, DWORD timeoutMs) {
  const int timeout = timeoutMs == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeoutMs, 0x7FFFFFFF));
  bool woken = false, readable = false;
  t_watched.watching->store(true, std::memory_order_release);
  epoll_event events[2];
  const int n = epoll_wait(t_watched.epollFd, events, 2, timeout);
  t_watched.watching->store(false, std::memory_order_release);
  for (int i = 0; i < n; ++i) {
    if (events[i].data.fd == me.eventFd) woken = true;
    else readable = true;
  }
  if (woken) {
    std::uint64_t count = 0;
    while (read(me.eventFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
  if (readable) t_watched.onReadable();
}

}  // namespace

bool WatchInWaits(int fd, void (*onReadable)(), std::atomic<bool>* watching) {
  Waiter& me = *ThisThreadWaiter();
  if (me.eventFd < 0) me.eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (me.eventFd < 0) return false;
  // Exclusive: a datagram wakes this thread alone while it sleeps here, not
  // also the other threads that watch the same descriptor exclusively (the
  // first set to join it is woken first).
  const int set = epoll_create1(EPOLL_CLOEXEC);
  epoll_event wake{}, watch{};
  wake.events = EPOLLIN;
  wake.data.fd = me.eventFd;
  watch.events = EPOLLIN | EPOLLEXCLUSIVE;
  watch.data.fd = fd;
  if (set < 0 || epoll_ctl(set, EPOLL_CTL_ADD, me.eventFd, &wake) != 0 ||
      epoll_ctl(set, EPOLL_CTL_ADD, fd, &watch) != 0) {
    if (set >= 0) close(set);
    return false;
  }
  if (t_watched.epollFd >= 0) close(t_watched.epollFd);
  t_watched.fd = fd;
  t_watched.onReadable = onReadable;
  t_watched.watching = watching;
  t_watched.epollFd = set;
  return true;
}

void WaitList::Remove(Waiter* w) {
  for (size_t i = 0; i < waiters_.size(); ++i) {
    if (waiters_[i] == w) {
      waiters_[i] = waiters_.back();
      waiters_.pop_back();
      return;
    }
  }
}

void WaitList::Wake() {
  for (Waiter* w : waiters_) WakeWaiter(w);
}

}  // namespace detail

namespace {

std::atomic<bool> g_manual{false};
std::atomic<std::uint64_t> g_manualNow{0};
// Guarded by KernelMutex.
int g_timedWaiters = 0;

// Threads in a timed wait: woken when the clock is moved or switched.
detail::WaitList& ClockWaiters() {
  static auto* list = new detail::WaitList;
  return *list;
}
// WaitForTimedWaiters watches the count of timed waiters on it.
std::condition_variable& TimedCountCond() {
  static auto* cond = new std::condition_variable;
  return *cond;
}

std::uint64_t RealNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

std::uint64_t ClockNowMs() { return g_manual.load() ? g_manualNow.load() : RealNowMs(); }

std::uint64_t detail::ClockNowCoarseMs() {
  if (g_manual.load()) return g_manualNow.load();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void UseManualClock(std::uint64_t startMs) {
  std::lock_guard<std::mutex> lock(detail::KernelMutex());
  g_manualNow = startMs;
  g_manual = true;
  ClockWaiters().Wake();
}

void UseRealClock() {
  std::lock_guard<std::mutex> lock(detail::KernelMutex());
  g_manual = false;
  ClockWaiters().Wake();
}

bool IsManualClock() { return g_manual.load(); }

void AdvanceClock(std::uint64_t ms) {
  std::lock_guard<std::mutex> lock(detail::KernelMutex());
  if (!g_manual) return;
  g_manualNow += ms;
  ClockWaiters().Wake();
}

int TimedWaiters() {
  std::lock_guard<std::mutex> lock(detail::KernelMutex());
  return g_timedWaiters;
}

bool WaitForTimedWaiters(int n, unsigned limitMs) {
  std::unique_lock<std::mutex> lock(detail::KernelMutex());
  return TimedCountCond().wait_for(lock, std::chrono::milliseconds(limitMs), [n] { return g_timedWaiters >= n; });
}

namespace detail {

std::mutex& KernelMutex() {
  // Never destroyed: detached threads may still wait during process exit.
  static auto* mutex = new std::mutex;
  return *mutex;
}

bool KernelWait(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, const std::function<bool()>& ready,
                WaitList* const* lists, size_t count) {
  if (ready()) return true;
  if (timeoutMs == 0) return false;
  // Not re-entrant per thread: ready() never waits.
  Waiter& me = *ThisThreadWaiter();
  const bool timed = timeoutMs != INFINITE;
  for (size_t i = 0; i < count; ++i) lists[i]->Add(&me);
  if (timed) {
    ClockWaiters().Add(&me);
    ++g_timedWaiters;
    TimedCountCond().notify_all();
  }
  const std::uint64_t deadline = timed ? ClockNowMs() + timeoutMs : 0;
  bool result = false;
  for (;;) {
    // Cleared before looking, so a change made after the look wakes the sleep.
    // An exchange, not a store: a plain store could be passed by the look
    // below, and a wake in between would be lost.
    me.word.exchange(0, std::memory_order_acq_rel);
    if (ready()) {
      result = true;
      break;
    }
    DWORD sleepMs = INFINITE;
    if (timed) {
      const std::uint64_t now = ClockNowMs();
      if (now >= deadline) break;
      // Manual time moves only by AdvanceClock, which wakes the clock's waiters.
      if (!g_manual.load()) sleepMs = static_cast<DWORD>(std::min<std::uint64_t>(deadline - now, INFINITE - 1));
    }
    lock.unlock();
    if (me.word.load(std::memory_order_acquire) == 0) {
      if (t_watched.fd >= 0 && me.eventFd >= 0) SleepWatching(me, sleepMs);
      else FutexWait(&me.word, sleepMs);
    }
    lock.lock();
  }
  for (size_t i = 0; i < count; ++i) lists[i]->Remove(&me);
  if (timed) {
    ClockWaiters().Remove(&me);
    --g_timedWaiters;
  }
  me.word.store(0, std::memory_order_relaxed);
  return result;
}

bool KernelWait(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, const std::function<bool()>& ready,
                const std::vector<WaitList*>& lists) {
  return KernelWait(lock, timeoutMs, ready, lists.data(), lists.size());
}

bool KernelWait(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, const std::function<bool()>& ready,
                std::initializer_list<WaitList*> lists) {
  return KernelWait(lock, timeoutMs, ready, lists.begin(), lists.size());
}

namespace {
struct HandleTable {
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  std::uintptr_t next = 0x1000;
};
HandleTable& Table() {
  static auto* table = new HandleTable;
  return *table;
}
}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto& table = Table();
  const std::uintptr_t id = table.next;
  table.next += 4;
  table.objects.emplace(id, std::move(object));
  return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<KernelObject> LookupHandleLocked(HANDLE handle) {
  auto& table = Table();
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  return LookupHandleLocked(handle);
}

bool RemoveHandleLocked(HANDLE handle) {
  auto& table = Table();
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.objects.end()) return false;
  auto object = std::move(it->second);
  table.objects.erase(it);
  if (object.use_count() == 1) object->OnLastClose();
  return true;
}

}  // namespace detail
}  // namespace win32

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

DWORD GetTickCount() { return static_cast<DWORD>(win32::ClockNowMs()); }
ULONGLONG GetTickCount64() { return win32::ClockNowMs(); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::unique_lock<std::mutex> lock(win32::detail::KernelMutex());
  win32::detail::KernelWait(lock, milliseconds, [] { return false; }, {});
}

#include "win32/detail/kernel.h"

#include <time.h>

#include <thread>
#include <unordered_map>

#include "win32/clock.h"

namespace win32 {
namespace detail {

// One waiting thread; its condition is waited on with KernelMutex.
struct Waiter {
  std::condition_variable cond;
  bool woken = false;
};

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
  for (Waiter* w : waiters_) {
    if (w->woken) continue;
    w->woken = true;
    w->cond.notify_one();
  }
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
                const std::vector<WaitList*>& lists) {
  if (ready()) return true;
  if (timeoutMs == 0) return false;
  // Not re-entrant per thread: ready() never waits.
  thread_local Waiter me;
  const bool timed = timeoutMs != INFINITE;
  for (WaitList* l : lists) l->Add(&me);
  if (timed) {
    ClockWaiters().Add(&me);
    ++g_timedWaiters;
    TimedCountCond().notify_all();
  }
  const std::uint64_t deadline = timed ? ClockNowMs() + timeoutMs : 0;
  bool result = false;
  for (;;) {
    me.woken = false;
    if (ready()) {
      result = true;
      break;
    }
    if (!timed) {
      me.cond.wait(lock, [] { return me.woken; });
      continue;
    }
    const std::uint64_t now = ClockNowMs();
    if (now >= deadline) break;
    if (g_manual.load()) {
      me.cond.wait(lock, [] { return me.woken; });
    } else {
      me.cond.wait_for(lock, std::chrono::milliseconds(deadline - now), [] { return me.woken; });
    }
  }
  for (WaitList* l : lists) l->Remove(&me);
  if (timed) {
    ClockWaiters().Remove(&me);
    --g_timedWaiters;
  }
  me.woken = false;
  return result;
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

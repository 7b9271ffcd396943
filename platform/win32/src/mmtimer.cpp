/*
 * Runs multimedia timers, each on a thread of its own, next to a millisecond clock and a count of
 * open timer periods. Setting a timer puts it in a table under KernelMutex and starts its thread,
 * which sleeps until the due time and calls back with the mutex released. Killing removes the
 * entry, sets stop and wakes the sleeper.
 */
#include "win32/mmtimer.h"

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "win32/clock.h"
#include "win32/detail/kernel.h"

using win32::detail::KernelMutex;

namespace {

std::atomic<int> g_periods{0};

// One timer; stop is guarded by KernelMutex, the thread by TimerTable's use.
struct MmTimer {
  UINT id = 0;
  UINT delay = 0;
  bool periodic = false;
  LPTIMECALLBACK callback = nullptr;
  DWORD_PTR user = 0;
  bool stop = false;
  std::thread thread;
  std::thread::id threadId;
  win32::detail::WaitList stopWaiters;  // the timer's own thread, waiting for its next tick
};

// Live timers by id; guarded by KernelMutex.
std::map<UINT, std::shared_ptr<MmTimer>>& Timers() {
  static auto* timers = new std::map<UINT, std::shared_ptr<MmTimer>>;
  return *timers;
}
UINT g_nextId = 1;

void Run(std::shared_ptr<MmTimer> t) {
  std::unique_lock<std::mutex> lock(KernelMutex());
  std::uint64_t due = win32::ClockNowMs() + t->delay;
  for (;;) {
    const std::uint64_t now = win32::ClockNowMs();
    if (now < due) {
      win32::detail::KernelWait(lock, static_cast<DWORD>(due - now), [&] { return t->stop; }, {&t->stopWaiters});
    }
    if (t->stop) return;
    // The wait can end early, so the clock decides whether the tick is due.
    if (win32::ClockNowMs() < due) continue;
    lock.unlock();
    t->callback(t->id, 0, t->user, 0, 0);
    lock.lock();
    if (!t->periodic) {
      if (t->stop) return;  // killed meanwhile: the killer joins
      Timers().erase(t->id);
      if (t->thread.joinable()) t->thread.detach();
      return;
    }
    // Counts from the planned time, so callback time adds no drift: with delay 10 and a tick due
    // at 110, the next is due at 120 even if the callback took 3 ms.
    due += t->delay;
  }
}

}  // namespace

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  if (!caps || size < sizeof(TIMECAPS)) return MMSYSERR_INVALPARAM;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
  if (period < 1 || period > 1000000) return TIMERR_NOCANDO;
  ++g_periods;
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
  if (period < 1 || period > 1000000 || g_periods.load() == 0) return TIMERR_NOCANDO;
  --g_periods;
  return TIMERR_NOERROR;
}

// The cast keeps the low 32 bits, so the value wraps about every 49.7 days.
DWORD timeGetTime() { return static_cast<DWORD>(win32::ClockNowMs()); }

UINT timeSetEvent(UINT delayMs, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
  if (!callback || delayMs == 0) return 0;
  auto t = std::make_shared<MmTimer>();
  t->delay = delayMs;
  t->periodic = (flags & TIME_PERIODIC) != 0;
  t->callback = callback;
  t->user = user;
  // Held until threadId is set: Run takes this mutex first, so no callback sees a half-filled
  // timer.
  std::lock_guard<std::mutex> lock(KernelMutex());
  t->id = g_nextId++;
  Timers()[t->id] = t;
  t->thread = std::thread(Run, t);
  t->threadId = t->thread.get_id();
  return t->id;
}

MMRESULT timeKillEvent(UINT id) {
  std::shared_ptr<MmTimer> t;
  {
    std::lock_guard<std::mutex> lock(KernelMutex());
    auto it = Timers().find(id);
    if (it == Timers().end()) return MMSYSERR_INVALPARAM;
    t = it->second;
    Timers().erase(it);
    t->stop = true;
    t->stopWaiters.Wake();
  }
  // A thread cannot join itself, hence the detach.
  if (std::this_thread::get_id() == t->threadId) {
    t->thread.detach();  // from its own callback: it ends after returning
  } else if (t->thread.joinable()) {
    t->thread.join();
  }
  return TIMERR_NOERROR;
}

namespace win32 {
int OpenTimerPeriods() { return g_periods.load(); }
}  // namespace win32

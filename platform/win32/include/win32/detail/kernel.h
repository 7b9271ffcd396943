// Internals shared by the stand-in's kernel objects: one lock guards every
// waitable object, queue and the clock, so a wait can watch objects, queues
// and time at once; each waiting thread sleeps on a word of its own, and a
// change wakes only the threads that watch what changed. Not for system code.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "win32/types.h"

namespace win32::detail {

std::mutex& KernelMutex();

// The one clock read at the resolution of the system tick (a few ms, as
// GetTickCount has): for stamps, which are read on every message, never for
// deadlines. The manual clock reads exactly.
std::uint64_t ClockNowCoarseMs();

struct Waiter;

// The threads waiting on one thing (a queue, an object, a timer). Guarded by
// KernelMutex.
class WaitList {
 public:
  WaitList() = default;
  WaitList(const WaitList&) = delete;
  WaitList& operator=(const WaitList&) = delete;
  void Add(Waiter* w) { waiters_.push_back(w); }
  void Remove(Waiter* w);
  bool Empty() const { return waiters_.empty(); }
  // Wakes every thread on the list; call with KernelMutex held after
  // changing what they watch.
  void Wake();

 private:
  std::vector<Waiter*> waiters_;
};

// Wakes one waiting thread; safe without KernelMutex, and a no-op when the
// thread was woken already and has not looked again.
void WakeWaiter(Waiter* w);
// WakeWaiter in two steps, for a caller that holds a lock the waiter also
// takes: ClaimWake under the lock (true when the sleeper must be roused),
// then DeliverWake once the lock is released. The system call stays out of
// the lock, and the waiter's thread cannot end before the wake is delivered.
bool ClaimWake(Waiter* w);
void DeliverWake(Waiter* w);
// The calling thread's waiter, for a queue that wakes its owner without
// KernelMutex. Valid while the thread lives.
Waiter* ThisThreadWaiter();

// Makes the calling thread's waits watch fd as well: while one sleeps,
// *watching is true, and when fd turns readable onReadable runs on this
// thread with no lock held. False when the thread cannot (no descriptor left).
bool WatchInWaits(int fd, void (*onReadable)(), std::atomic<bool>* watching);

// Waits on KernelMutex (held through lock) until ready() is true or the
// time-out on the one clock passes; woken by the lists given (and, when
// timed, by the clock moving), or by WakeWaiter on this thread's waiter.
// INFINITE waits for ever. Returns ready()'s final value.
bool KernelWait(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, const std::function<bool()>& ready,
                WaitList* const* lists, size_t count);
bool KernelWait(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, const std::function<bool()>& ready,
                const std::vector<WaitList*>& lists);
bool KernelWait(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, const std::function<bool()>& ready,
                std::initializer_list<WaitList*> lists);

// A waitable object. Every field is guarded by KernelMutex.
class KernelObject : public std::enable_shared_from_this<KernelObject> {
 public:
  virtual ~KernelObject() = default;
  virtual bool IsSignaled() const = 0;
  // Called when a wait is satisfied by this object (auto-reset, ownership).
  virtual void Acquire() {}
  // Called when the last handle closes (KernelMutex held).
  virtual void OnLastClose() {}
  // Called (KernelMutex held) before a thread blocks on this object, for
  // objects whose change comes from outside this process.
  virtual void BeginWait() {}
  // Threads waiting on this object; Wake() after a change.
  WaitList waiters;
};

// An object ReleaseMutex can release: the calling thread must own it.
class ReleasableObject : public KernelObject {
 public:
  virtual bool Release() = 0;
};

// Handle table. A handle keeps its object alive; objects may also be held
// elsewhere through shared pointers (a running thread holds its own).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// Object for a handle, or null. KernelMutex must be held.
std::shared_ptr<KernelObject> LookupHandleLocked(HANDLE handle);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// Drops a handle (KernelMutex held); false when it was not open.
bool RemoveHandleLocked(HANDLE handle);

}  // namespace win32::detail

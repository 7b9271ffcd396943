// Internals shared by the stand-in's kernel objects: one lock and one
// condition for every waitable object and for the clock, so a wait can watch
// objects, queues and time at once. Not for system code.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "win32/types.h"

namespace win32::detail {

std::mutex& KernelMutex();
// Wakes every waiter; call with KernelMutex held after changing any state a
// wait may be watching.
void KernelNotifyAll();

// Waits on KernelMutex (held through lock) until ready() is true or the time-out
// on the one clock passes. INFINITE waits for ever. Returns ready()'s final value.
bool KernelWait(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, const std::function<bool()>& ready);

// A waitable object. Every field is guarded by KernelMutex.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual bool IsSignaled() const = 0;
  // Called when a wait is satisfied by this object (auto-reset, ownership).
  virtual void Acquire() {}
  // Called when the last handle closes (KernelMutex held).
  virtual void OnLastClose() {}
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

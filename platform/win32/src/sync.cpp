#include "win32/sync.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <thread>
#include <vector>

#include "win32/detail/kernel.h"

using win32::detail::KernelMutex;
using win32::detail::KernelObject;

// ---- critical sections ----

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs) cs->impl = new std::recursive_mutex;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  if (!cs) return;
  delete static_cast<std::recursive_mutex*>(cs->impl);
  cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->impl)->lock(); }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->impl)->unlock(); }

// ---- kernel objects ----

namespace {

class EventObject : public KernelObject {
 public:
  EventObject(bool manual, bool state) : manual_(manual), signaled_(state) {}
  bool IsSignaled() const override { return signaled_; }
  void Acquire() override {
    if (!manual_) signaled_ = false;
  }
  void Set(bool value) { signaled_ = value; }

 private:
  bool manual_;
  bool signaled_;
};

class MutexObject : public win32::detail::ReleasableObject {
 public:
  bool IsSignaled() const override { return count_ == 0 || owner_ == GetCurrentThreadId(); }
  void Acquire() override {
    owner_ = GetCurrentThreadId();
    ++count_;
  }
  bool Release() override {
    if (count_ == 0 || owner_ != GetCurrentThreadId()) return false;
    if (--count_ == 0) owner_ = 0;
    return true;
  }

 private:
  DWORD owner_ = 0;
  unsigned count_ = 0;
};

class ThreadObject : public KernelObject {
 public:
  bool IsSignaled() const override { return done_; }
  void Finish(DWORD code) {
    done_ = true;
    exitCode_ = code;
  }
  DWORD ExitCode() const { return done_ ? exitCode_ : STILL_ACTIVE; }

 private:
  bool done_ = false;
  DWORD exitCode_ = 0;
};

template <class T>
std::shared_ptr<T> Lookup(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(win32::detail::LookupHandleLocked(handle));
}

HANDLE StartThread(std::function<DWORD()> body, DWORD* threadId) {
  auto object = std::make_shared<ThreadObject>();
  HANDLE handle = win32::detail::InsertHandle(object);
  std::promise<DWORD> started;
  auto startedId = started.get_future();
  std::thread([object, body = std::move(body), started = std::move(started)]() mutable {
    started.set_value(GetCurrentThreadId());
    const DWORD code = body();
    std::lock_guard<std::mutex> lock(KernelMutex());
    object->Finish(code);
    object->waiters.Wake();
  }).detach();
  const DWORD id = startedId.get();
  if (threadId) *threadId = id;
  return handle;
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
  return win32::detail::InsertHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attrs, BOOL manualReset, BOOL initialState, LPCSTR) {
  return CreateEventW(attrs, manualReset, initialState, nullptr);
}

static BOOL SetEventState(HANDLE event, bool value) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto object = Lookup<EventObject>(event);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Set(value);
  if (value) object->waiters.Wake();
  return TRUE;
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR) {
  auto object = std::make_shared<MutexObject>();
  if (initialOwner) object->Acquire();
  return win32::detail::InsertHandle(object);
}

BOOL ReleaseMutex(HANDLE mutex) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto object = Lookup<win32::detail::ReleasableObject>(mutex);
  if (!object || !object->Release()) {
    SetLastError(object ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->waiters.Wake();
  return TRUE;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD,
                    LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return StartThread([start, param] { return start(param); }, threadId);
}

std::uintptr_t _beginthreadex(void*, unsigned, unsigned (*start)(void*), void* arg, unsigned, unsigned* threadId) {
  if (!start) return 0;
  DWORD id = 0;
  HANDLE handle = StartThread([start, arg] { return static_cast<DWORD>(start(arg)); }, &id);
  if (threadId) *threadId = id;
  return reinterpret_cast<std::uintptr_t>(handle);
}

DWORD GetCurrentThreadId() {
  thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  auto object = Lookup<ThreadObject>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (exitCode) *exitCode = object->ExitCode();
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::unique_lock<std::mutex> lock(KernelMutex());
  std::vector<std::shared_ptr<KernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = win32::detail::LookupHandleLocked(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  DWORD which = 0;
  auto ready = [&] {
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
  if (!ready()) {
    if (milliseconds == 0) return WAIT_TIMEOUT;
    std::vector<win32::detail::WaitList*> lists;
    for (auto& o : objects) {
      o->BeginWait();
      lists.push_back(&o->waiters);
    }
    if (!win32::detail::KernelWait(lock, milliseconds, ready, lists)) return WAIT_TIMEOUT;
  }
  if (waitAll) {
    for (auto& o : objects) o->Acquire();
    return WAIT_OBJECT_0;
  }
  objects[which]->Acquire();
  return WAIT_OBJECT_0 + which;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(KernelMutex());
  if (!win32::detail::RemoveHandleLocked(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

LONG InterlockedIncrement(volatile LONG* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(volatile LONG* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

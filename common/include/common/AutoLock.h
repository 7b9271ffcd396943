// A re-entrant lock over a Windows critical section and its scoped guard.
// No time-outs, no try-lock; waiting is unbounded.
#pragma once

#include <windows.h>

namespace KRV {

// The section is owned by the object; it must be free when the object dies.
// Polymorphic so that classes derived from it are destroyed through a base
// pointer.
class CAutoCriticalSection {
 public:
  CAutoCriticalSection() { InitializeCriticalSection(&section_); }
  virtual ~CAutoCriticalSection() { DeleteCriticalSection(&section_); }
  CAutoCriticalSection(const CAutoCriticalSection&) = delete;
  CAutoCriticalSection& operator=(const CAutoCriticalSection&) = delete;

  void Lock() { EnterCriticalSection(&section_); }
  void Unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

// Holds the section from construction to the end of the block (also when the
// block is left by an exception). Does not own the section.
class CAutoLock {
 public:
  explicit CAutoLock(CAutoCriticalSection* section) : section_(section) { section_->Lock(); }
  ~CAutoLock() { section_->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CAutoCriticalSection* section_;
};

}  // namespace KRV

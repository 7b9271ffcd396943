// Toolkit text helpers: a wide formatter whose "%s" takes wide text (as the
// platform's wide formatter does), and re-entrant locks.
#pragma once

#include <cstdarg>

#include "soui/SDef.h"

namespace SOUI {

// printf conventions with wide text: "%s" and "%ls" take const wchar_t*,
// "%hs" takes const char* (UTF-8); a null text prints "(null)". Other
// conversions are those of the runtime.
SStringW SFormat(const wchar_t* fmt, ...);
SStringW SFormatV(const wchar_t* fmt, va_list ap);

// Re-entrant for the holding thread.
class SCriticalSection {
 public:
  SCriticalSection() { InitializeCriticalSection(&cs_); }
  ~SCriticalSection() { DeleteCriticalSection(&cs_); }
  SCriticalSection(const SCriticalSection&) = delete;
  SCriticalSection& operator=(const SCriticalSection&) = delete;
  void Enter() { EnterCriticalSection(&cs_); }
  void Leave() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};

class SAutoLock {
 public:
  explicit SAutoLock(SCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~SAutoLock() { cs_.Leave(); }
  SAutoLock(const SAutoLock&) = delete;
  SAutoLock& operator=(const SAutoLock&) = delete;

 private:
  SCriticalSection& cs_;
};

}  // namespace SOUI

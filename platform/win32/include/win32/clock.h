// The one clock of the system. GetTickCount, Sleep and every wait with a
// time-out read it. Tests switch it to a manual clock and move it forward;
// threads sleeping or waiting on it wake when manual time passes their
// deadline, so time-outs are tested without real sleeping.
#pragma once

#include "win32/types.h"

DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD milliseconds);

namespace win32 {

// Milliseconds on the current clock (real: monotonic since process start plus
// an offset; manual: whatever the test set).
std::uint64_t ClockNowMs();

// Switch to the manual clock, starting at the given time.
void UseManualClock(std::uint64_t startMs = 1000);
// Back to the real monotonic clock.
void UseRealClock();
bool IsManualClock();
// Moves manual time forward and wakes every sleeper and waiter whose deadline
// passed. No effect on the real clock.
void AdvanceClock(std::uint64_t ms);
// Number of threads currently blocked in a timed sleep or wait. Tests use it to
// know a worker has reached its wait before they move time.
int TimedWaiters();
// Blocks until at least n threads are in a timed sleep or wait (real time
// bounded by limitMs); returns whether that happened.
bool WaitForTimedWaiters(int n, unsigned limitMs = 5000);

}  // namespace win32

// Multimedia timers on the one clock: each runs its callback on a thread of
// its own. A periodic timer that falls behind (or whose manual time jumps)
// calls once for every period that passed, in order.
#pragma once

#include "win32/types.h"

using MMRESULT = UINT;
using LPTIMECALLBACK = void (*)(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);
struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS*;

#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u
#define MMSYSERR_INVALPARAM 11u
#define TIME_ONESHOT 0x0000u
#define TIME_PERIODIC 0x0001u
#define TIME_CALLBACK_FUNCTION 0x0000u
#define TIME_KILL_SYNCHRONOUS 0x0100u

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
DWORD timeGetTime();
// 0 when the delay or callback is missing.
UINT timeSetEvent(UINT delayMs, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// After it returns no callback of the timer runs or is running (unless called
// from that callback itself).
MMRESULT timeKillEvent(UINT id);

namespace win32 {
// Periods begun and not yet ended (tests check they are paired).
int OpenTimerPeriods();
}  // namespace win32

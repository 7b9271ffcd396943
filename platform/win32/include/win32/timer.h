// Window timers on the one clock. A due timer becomes one WM_TIMER (wParam the
// id, lParam the timer procedure) when its owner thread's queue has nothing
// else to serve; at most one is pending per timer, and the next period starts
// when it is delivered. Setting an existing (window, id) again replaces it and
// restarts its period. A destroyed window's timers die with it. A thread
// waiting in its message loop with a timer set is a timed waiter of the clock
// (win32::WaitForTimedWaiters counts it).
#pragma once

#include "win32/types.h"

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// hwnd must belong to the calling thread. With a null hwnd the timer belongs
// to the calling thread and the returned id is new.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

// System parameters kept per user (in the user's data folder, see registry.h)
// so a value one process sets is what the next one reads, and the execution
// state a process asks for. A value set without SPIF_UPDATEINIFILE lasts for
// the login session only (kept in the runtime folder, over the stored one).
#pragma once

#include "win32/types.h"

#define SPI_GETSCREENSAVEACTIVE 0x0010u
#define SPI_SETSCREENSAVEACTIVE 0x0011u
#define SPI_SETDRAGFULLWINDOWS 0x0025u
#define SPI_GETDRAGFULLWINDOWS 0x0026u
#define SPI_SETWORKAREA 0x002Fu
#define SPI_GETWORKAREA 0x0030u
#define SPIF_UPDATEINIFILE 0x0001u
#define SPIF_SENDCHANGE 0x0002u
#define SPIF_SENDWININICHANGE SPIF_SENDCHANGE

// GET: pvParam receives a BOOL (or the RECT of the work area). SET: uiParam
// is the BOOL (the work area comes in pvParam). Defaults: full-window dragging
// on, screen saver on, the work area of the primary monitor.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);

using EXECUTION_STATE = DWORD;
#define ES_SYSTEM_REQUIRED 0x00000001u
#define ES_DISPLAY_REQUIRED 0x00000002u
#define ES_AWAYMODE_REQUIRED 0x00000040u
#define ES_CONTINUOUS 0x80000000u
// Records the state (nothing on this platform keeps a display awake); returns
// the previous one.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);

namespace win32 {
// The execution state last set with ES_CONTINUOUS (tests read it).
EXECUTION_STATE CurrentExecutionState();
// Drops the session's values, as a logout does.
void EndParameterSessionForTesting();
}  // namespace win32

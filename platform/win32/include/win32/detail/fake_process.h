// The processes of tests (psapi.h) as OpenProcess sees them. Not for system code.
#pragma once

#include "win32/types.h"

namespace win32::detail {

// True when pid is a test's process: *out is then its new handle, or null
// (ERROR_ACCESS_DENIED) when it may not be opened.
bool OpenFakeProcess(DWORD pid, DWORD access, HANDLE* out);

}  // namespace win32::detail

// Loaded modules: the executable and the shared objects mapped into the
// process. A module handle is the loader's handle of that object (the same
// value dlopen gives), so libraries loaded elsewhere work here too. A name
// "X.dll" also finds "libX.so"; names compare without regard to case.
#pragma once

#include "win32/types.h"

#define ERROR_MOD_NOT_FOUND 126

// Null: the executable.
HMODULE GetModuleHandleA(LPCSTR name);
HMODULE GetModuleHandleW(LPCWSTR name);
// Full path of the module (null: the executable). Cut to size - 1 characters
// and terminated when it does not fit; then it returns size and sets
// ERROR_INSUFFICIENT_BUFFER. 0 for an unknown module.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

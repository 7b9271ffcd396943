// Functions of the built-in system modules, reached by callers only through
// GetProcAddress (library.h). Not for system code.
#pragma once

#include "win32/types.h"

struct SYSTEM_INFO;

namespace win32::detail {

// user32.dll
HRESULT User32SetProcessDpiAwarenessInternal(int level);
BOOL User32SetProcessDPIAware();
// Shcore.dll
HRESULT ShcoreGetDpiForMonitor(HMONITOR monitor, int dpiType, UINT* dpiX, UINT* dpiY);
HRESULT ShcoreGetProcessDpiAwareness(HANDLE process, int* awareness);
// ntdll.dll
void NtdllRtlGetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build);
// kernel32.dll
void Kernel32GetNativeSystemInfo(SYSTEM_INFO* info);
// The image path of a process; size in characters, in and out.
BOOL Kernel32QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name, DWORD* size);

}  // namespace win32::detail

// Image paths of processes (psapi and kernel32), the shell's icons of
// executables and the file part of a path (shlwapi). Any thread.
// QueryFullProcessImageNameW is reached only through GetProcAddress on
// "kernel32.dll" (library.h), as on systems that may lack it. Tests add
// processes of their own whose image cannot be opened, listed or read.
#pragma once

#include <string>

#include "win32/types.h"

// The path of the process's first module, cut to size - 1 characters; 0
// (ERROR_ACCESS_DENIED) when its modules cannot be listed. module must be null.
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size);

#define PROCESS_NAME_NATIVE 0x00000001u
using PFN_QueryFullProcessImageNameW = BOOL (*)(HANDLE process, DWORD flags, LPWSTR name, DWORD* size);

struct SHFILEINFOW {
  HICON hIcon;
  int iIcon;
  DWORD dwAttributes;
  WCHAR szDisplayName[MAX_PATH];
  WCHAR szTypeName[80];
};
#define SHGFI_LARGEICON 0x000000000u
#define SHGFI_SMALLICON 0x000000001u
#define SHGFI_ICON 0x000000100u
// With SHGFI_ICON: a new icon handle in hIcon (the caller destroys it) for a
// non-empty path; the stand-in has one generic picture for every file.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags);
// The icon of an executable (index 0); null when the path is empty.
HICON ExtractIconW(HINSTANCE instance, LPCWSTR exePath, UINT index);
// FALSE for a handle that is no live icon.
BOOL DestroyIcon(HICON icon);

// The text after the last "\", "/" or ":"; the path itself when none.
LPWSTR PathFindFileNameW(LPCWSTR path);

namespace win32 {

// A process of a test: its image path and what a query may read of it.
struct FakeProcess {
  DWORD processId = 0;
  std::wstring imagePath;
  bool opens = true;          // OpenProcess gives a handle
  bool modulesListed = true;  // GetModuleFileNameExW gives the path
  bool imageNameRead = true;  // QueryFullProcessImageNameW gives the path
};
void AddFakeProcess(const FakeProcess& process);
void ClearFakeProcesses();
// Icons made by the calls above and not yet destroyed.
size_t LiveIconCount();

}  // namespace win32

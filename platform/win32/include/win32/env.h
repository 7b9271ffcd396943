// Environment variables, the user's special folders and the current folder.
// The documents folder is $XDG_DOCUMENTS_DIR or $HOME/Documents; application
// data is $XDG_CONFIG_HOME or $HOME/.config.
#pragma once

#include "win32/types.h"

#define CSIDL_PERSONAL 0x0005
#define CSIDL_APPDATA 0x001a

// Length without terminator when it fits; otherwise the size needed with the
// terminator (nothing is copied); 0 and ERROR_ENVVAR_NOT_FOUND when unset.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// The system folder. Stands in as /tmp so that temp folders built under it
// stay writable.
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
// path holds MAX_PATH characters. create makes the folder with its parents.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);
BOOL SetCurrentDirectoryW(LPCWSTR path);

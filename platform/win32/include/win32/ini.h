// INI (profile) files with the Windows conventions: section and key names
// without case, values trimmed and stripped of surrounding quotes, results cut
// to the buffer (n-1 characters), the default on a miss. Files are read as
// UTF-8 (a UTF-16LE file with its mark is read too) and written in the
// encoding they had; "\" in a path is a folder separator.
#pragma once

#include "win32/types.h"

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR path);
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR path);
// "key=value\0key=value\0\0"; returns the characters written without the last NUL.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR path);
DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR path);
// Creates the file when missing (not its folder). A null key removes the
// section, a null value the key.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR path);

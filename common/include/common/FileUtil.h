// Files and folders, HTTP dates, unique ids, dotted version numbers and
// running processes. Stateless: any thread may call any function. Failure is
// reported only through the result (false, -1, 0 or an empty text).
#pragma once

#include <cstdint>
#include <string>

#include "win32/types.h"

// True when the path names an existing file or folder.
bool FileExists(const std::wstring& path);
// The extension with its dot, taken from the last path element; empty when none.
std::wstring GetFileExtension(const std::wstring& path);
std::wstring GetFileNameOfPath(const std::wstring& path);
// Last-write time in seconds since 1970-01-01 00:00 UTC.
bool GetFileModifiedTime(const std::wstring& path, std::int64_t& modifiedTime);
bool MoveFileReplacing(const std::wstring& source, const std::wstring& target);
bool RenameFileA(const char* source, const char* target);
// Appends the path separator unless the path is empty or already ends with
// "\" or "/".
void EnsureTrailingSlash(std::wstring& path);
// True when the folder was created or was already there.
bool CreateDirectoryTree(const std::wstring& path);
// Deletes the folder's files and sub-folders, then the folder. A symbolic
// link inside is removed itself, never followed; a path that is itself a link
// loses only the link. Read-only files stay (and so do their folders). True
// for an empty path; false when the folder cannot be listed.
bool DeleteDirectoryTree(const std::wstring& path);

// Adds the folder to the machine-wide PATH value unless it is listed there
// already (entries compare without case, each with a trailing separator).
// True when the value was written or nothing needed writing; false when the
// environment key cannot be opened or its value read.
bool AddToSystemPath(const std::wstring& folder);

// "Thu, 01 Jan 1970 00:00:00 GMT"; empty when the time cannot be converted.
std::string FormatHttpDate(std::int64_t secondsSince1970);
// Upper-case 8-4-4-4-12 hexadecimal, no braces.
std::string NewGuidString();
// n as a.b.c.d with two decimal digits for each part after the first.
std::wstring VersionNumberToString(int number);
// -1 unless the text has exactly four numeric parts (or the number does not
// fit an int).
int VersionStringToNumber(const std::wstring& version);
// 1 first higher, 2 first lower, 0 equal, -1 part counts differ or a part is
// not a number.
int CompareVersionStrings(const std::wstring& first, const std::wstring& second);

// Executable names compare without regard to case; a trailing ".exe" in the
// name asked for is ignored.
int CountProcesses(const std::wstring& exeName);
// True when a process of that name other than this one runs; with terminate
// set, each such process is ended with exit code 0.
bool KillOtherProcesses(const std::wstring& exeName, bool terminate);
// The first running process with that name, 0 when none or the name is empty.
DWORD FindProcessId(const std::wstring& exeName);
std::wstring GetProcessExeName(DWORD processId);

// Files and folders. Paths are wide text; "\" and "/" both separate folders.
// A file without any write permission bit counts as read-only: it cannot be
// opened for writing or deleted, as on Windows.
#pragma once

#include <cstdio>
#include <string>

#include "win32/types.h"

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u  // a symbolic link
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u

#define ERROR_NO_MORE_FILES 18
#define ERROR_NOT_SAME_DEVICE 17
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_GEN_FAILURE 31
#define ERROR_DIRECTORY 267

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// C runtime wide open ("rb", "wb", "w+b", "r+b", ...).
FILE* _wfopen(const wchar_t* path, const wchar_t* mode);

// Attributes of the path itself (a link reports REPARSE_POINT, plus DIRECTORY
// when it points at a folder).
DWORD GetFileAttributesW(LPCWSTR path);
BOOL GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info);

BOOL MoveFileExW(LPCWSTR source, LPCWSTR target, DWORD flags);
BOOL CopyFileW(LPCWSTR source, LPCWSTR target, BOOL failIfExists);
BOOL DeleteFileW(LPCWSTR path);

// One level; fails with ERROR_ALREADY_EXISTS or ERROR_PATH_NOT_FOUND.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attrs);
// The folder with all missing parents: ERROR_SUCCESS, ERROR_ALREADY_EXISTS,
// or another error code.
int SHCreateDirectoryExW(HWND owner, LPCWSTR path, const SECURITY_ATTRIBUTES* attrs);
// An empty folder, or a link to a folder (the link itself goes).
BOOL RemoveDirectoryW(LPCWSTR path);

// Wildcards * and ? in the last element; "*.*" matches every name. "." and
// ".." are listed, as on Windows.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

// File handles. Sharing modes are accepted and not enforced; overlapped I/O
// is not offered (the OVERLAPPED pointer must be null).
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define ERROR_HANDLE_EOF 38
#define ERROR_NEGATIVE_SEEK 131

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
using PLONG = LONG*;

// CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed and leave
// ERROR_ALREADY_EXISTS as the last error (0 when the file was made);
// CREATE_NEW on one fails with ERROR_FILE_EXISTS.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attrs, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// At the end of the file: TRUE with 0 bytes read.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
// The new position's low 32 bits (high ones through distanceHigh when given).
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
// Cuts or extends the file to the current position.
BOOL SetEndOfFile(HANDLE file);

#ifndef LOCKFILE_EXCLUSIVE_LOCK
#define LOCKFILE_FAIL_IMMEDIATELY 0x1
#define LOCKFILE_EXCLUSIVE_LOCK 0x2
#endif
#ifndef ERROR_LOCK_VIOLATION
#define ERROR_LOCK_VIOLATION 33
#endif
// Whole-file locks only (the range is ignored; the OVERLAPPED pointer may be
// null), held by the handle and across processes; a wait is not bounded.
// Locked again through another handle of the same file, even in this
// process, the lock waits (or fails with ERROR_LOCK_VIOLATION).
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD lowBytes, DWORD highBytes, LPOVERLAPPED overlapped);
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD lowBytes, DWORD highBytes, LPOVERLAPPED overlapped);

#ifndef ERROR_BROKEN_PIPE
#define ERROR_BROKEN_PIPE 109
#endif
// An anonymous pipe: ReadFile on the read end, WriteFile on the write end.
// Neither end reaches a started process unless it is named in the start's
// standard handles. A write after the reader has gone fails with
// ERROR_BROKEN_PIPE (no signal). size is ignored.
BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, LPSECURITY_ATTRIBUTES attrs, DWORD size);

namespace win32 {
// The descriptor behind a file or pipe handle, -1 for any other handle; it
// stays owned by the handle.
int FileDescriptorOf(HANDLE file);
// The path as this platform names it: UTF-8, "\" turned into "/".
std::string NativePath(LPCWSTR path);
}  // namespace win32

// Processes: the snapshot walk over running processes, the own process, and
// opening and ending other processes. A process's executable name is the base
// name of its program file.
#pragma once

#include "win32/types.h"

#define TH32CS_SNAPPROCESS 0x00000002u

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define SYNCHRONIZE 0x00100000u
#define PROCESS_ALL_ACCESS 0x001FFFFFu

struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

// The processes running when it is called; CloseHandle releases it.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);

DWORD GetCurrentProcessId();
// A pseudo handle that always means the calling process; closing it does nothing.
HANDLE GetCurrentProcess();
HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
// Another process is killed at once. The calling process ends with the code
// without running destructors or exit handlers.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

// The full path of a process's program file (flags 0); a handle opened with
// PROCESS_QUERY_LIMITED_INFORMATION or more. FALSE (ERROR_ACCESS_DENIED) for
// a process whose program file this user cannot read, ERROR_INSUFFICIENT_BUFFER
// when size (in characters, the terminating zero included) is too small; on
// success size holds the length without the zero.
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, LPDWORD size);
// The session a process runs in. Here a session is one desktop: the runtime
// folder the process uses (KORVEL_RUNTIME_DIR as it started, else its user's
// default), so processes of another desktop or another user are never in
// ours. FALSE when the process is gone or its start-up environment cannot be
// read (another user's process).
BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId);

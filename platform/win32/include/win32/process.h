// Starting processes, the command line and its splitting, the process's own
// end, named mutexes across processes, and error texts. Listing, opening and
// ending other processes are in toolhelp.h.
#pragma once

#include "win32/types.h"

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u
#define CREATE_NO_WINDOW 0x08000000u

// The program is the application name, or else the first word of the command
// line split by CommandLineToArgvW's rules; "X.exe" finds the executable "X".
// A bare name is looked for beside this executable, then in the working
// folder, then on PATH. The child gets the split words as its arguments and
// the environment of this process; nothing passes through a shell. With
// inheritHandles and STARTF_USESTDHANDLES, each non-null standard handle of
// startupInfo that is a file or pipe becomes the child's standard input,
// output or error; the others stay this process's own.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
// STILL_ACTIVE while it runs; a child ended by a signal reports 128 + signal.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// The whole command line of this process, the program first, quoted so that
// CommandLineToArgvW gives the original arguments back.
LPWSTR GetCommandLineW();
// Splits by the Windows rules: blanks separate words; quotes group; 2n
// backslashes before a quote give n backslashes, 2n+1 give n and a literal
// quote; other backslashes are literal. The first word ends at the next quote
// or blank, without escapes. One block, freed with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argc);

// Ordinary end: buffered output flushed, exit handlers run.
[[noreturn]] void ExitProcess(UINT exitCode);

#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
HGLOBAL LocalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL LocalFree(HGLOBAL memory);

// Named mutexes reach every process of the user. A second CreateMutexW of a
// name that exists returns a handle to it with ERROR_ALREADY_EXISTS, and does
// not take ownership. The holder's end, a crash included, releases it.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attrs, BOOL initialOwner, LPCWSTR name);

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000u
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FFu
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))
// The system's text for an error code, ending in "\r\n" (FROM_SYSTEM only).
// Returns its length, or 0 with ERROR_MR_MID_NOT_FOUND for an unknown code.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments);
#define ERROR_MR_MID_NOT_FOUND 317
#define ERROR_BAD_EXE_FORMAT 193

// Compares without case (image names of the process list).
int lstrcmpiW(LPCWSTR a, LPCWSTR b);

// Ending, finding and starting the main client's and the live program's
// processes. Any thread; each call walks the process list once.
#pragma once

#include <string>

#include "win32/types.h"

struct PROCESS_INFORMATION;

namespace KorvelClient {

// The two executable names of the system, compared without regard to case
// (a trailing ".exe" of the running name is ignored where the platform's
// images have none).
extern const wchar_t* const kClientExeName;  // "Korvel.exe"
extern const wchar_t* const kLiveExeName;    // "KorvelLive.exe"

// True when the running process has this name and is one of ours: it runs in
// this user's session and its program file lies in this program's own folder.
// Another user's or another installation's process of the same name is never
// touched.
bool IsOwnSystemProcess(DWORD processId, const wchar_t* runningName, const wchar_t* wantedName);

// Ends every other process of ours named like the main client or the live
// program (exit code 0). False only when the process list cannot be read.
bool KillClientProcesses();
// True when a live program of ours runs; with terminate set each one is ended
// (exit code 0) during the same walk, and the result still reports it.
bool FindLiveProcess(bool terminate);
// Starts a program by its command line (no application name, no inherited
// handles, no creation flags). show false asks for SW_HIDE. closeHandles:
// the process and thread handles are closed at once; otherwise they come
// back in info. workingFolder null: this process's. False for an empty or
// missing command line and when the start fails.
bool StartProcess(const wchar_t* commandLine, PROCESS_INFORMATION* info, bool show, bool closeHandles,
                  const wchar_t* workingFolder);

// This program's folder with its trailing separator; empty when unknown.
std::wstring ExecutableFolder();

}  // namespace KorvelClient

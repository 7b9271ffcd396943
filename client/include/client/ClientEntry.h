// The main client's entry point: its command line, the single instance, the
// start of the browser and the toolkit, the main window's loop and the
// ordered shut-down. Runs on the process's first thread, the UI thread.
#pragma once

#include <functional>
#include <string>

#include "client/MainDlg.h"
#include "win32/types.h"

namespace KorvelClient {

// The single-instance mutex's name.
extern const wchar_t* const kInstanceMutexName;

// True when the process's own command line (or the one given) holds an
// argument that is exactly "--stop"; then the other client and live
// processes of ours have been ended already.
bool HasCmdLineStop(const wchar_t* fullCmdLine = nullptr);
// Substring tests of the raw command line.
bool HasCmdLineRestart(const std::wstring& cmdLine);
bool HasCmdLineType(const std::wstring& cmdLine);
// Creates the mutex owned; true when it existed already (then this process
// holds none).
bool IsSecondInstance();
// The restart's wait for the old instance: tries to take the mutex every
// retryMs on the one clock until it is free or limitMs have passed; the
// result as IsSecondInstance's.
bool IsSecondInstanceAfterRestart(unsigned limitMs, unsigned retryMs = 100);
// Releases and closes the mutex when this process holds it.
void ReleaseInstanceMutex();
bool HoldsInstanceMutex();
// Clears the browser cache once when the settings ask for it.
void CheckClearCache();

int ClientMain(HINSTANCE instance, const std::wstring& cmdLine);

namespace client_testing {

// Seams over the steps a test must not (or cannot) run for real. An empty
// function keeps the real step.
struct Hooks {
  std::function<bool()> browserInitialize;
  std::function<void()> browserShutDown;
  std::function<void(CMainDlg*)> mainWindowShown;  // right before the loop runs
  std::wstring resourceLibrary;                    // in place of "KorvelRes.dll"
  MainDlgServices services;                        // what the main window gets
};
void SetHooks(const Hooks& hooks);

}  // namespace client_testing

// What the program hands the main window (the real pieces of other areas).
void SetMainDlgServices(const MainDlgServices& services);

}  // namespace KorvelClient

// The live program's entry point: what kind of process this is, start-up,
// the live window's message loop and the ordered shut-down. Runs on the
// process's first thread, which becomes the UI thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// instance and the raw argument text without the program path; the previous
// instance and the show command are not used.
int LiveMain(HINSTANCE instance, const std::wstring& cmdLine);
int wWinMain(HINSTANCE instance, HINSTANCE prevInstance, LPWSTR cmdLine, int showCmd);

// True when one argument of the raw text begins with "--type=": the browser
// engine starts its sub-processes from this file with such an argument.
bool IsBrowserSubProcess(const std::wstring& cmdLine);

namespace live_testing {

// Seams over the steps a test must not (or cannot) run for real. An empty
// function keeps the real step.
struct Hooks {
  std::function<void(int)> strayExit;        // the runtime's exit
  std::function<void(int)> endProcess;       // the process's own end; LiveMain returns the code after it
  std::function<bool(const std::wstring&)> browserInitialize;
  std::function<void()> browserShutDown;
  std::function<void(HWND)> liveWindowShown;  // right before the loop runs
  std::wstring resourceLibrary;               // in place of "KorvelRes.dll"
};
void SetHooks(const Hooks& hooks);

}  // namespace live_testing

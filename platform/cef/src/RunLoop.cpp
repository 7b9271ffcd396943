#include <chrono>

#include "cef/CefTesting.h"
#include "win32/message.h"

namespace cef_testing {

bool RunLoopUntil(const std::function<bool()>& done, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The engine's wake-up is a message: the wait ends as soon as work is
    // queued.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    CefDoMessageLoopWork();
  }
  return true;
}

void PumpUntilQuiet() {
  for (int round = 0; round < 50; ++round) {
    PumpUntilIdle();
    MSG msg;
    bool any = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      any = true;
      DispatchMessageW(&msg);
    }
    if (!any && !HasPendingWork()) return;
  }
}

}  // namespace cef_testing

/*
 * Runs a message loop with filters, idle handlers and quit conditions. Where the win32 headers
 * exist, a message is dispatched only if no filter takes it, and idle handlers run while the queue
 * is empty until none wants more. Quit and the conditions share one flag, which ends the loop.
 */
#include "soui/SMessageLoop.h"

namespace SOUI {

BOOL SMessageLoop::PreTranslateMessage(MSG* msg) {
  // Works on a copy, so a filter may change the list while it runs. The last filter in the list is
  // asked first, and the first to return TRUE stops the rest.
  auto filters = filters_;
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
    if ((*it)(msg)) return TRUE;
  }
  return FALSE;
}

BOOL SMessageLoop::OnIdle(int) {
  BOOL more = FALSE;
  auto handlers = idle_;
  for (auto& h : handlers) {
    if (h()) more = TRUE;
  }
  return more;
}

void SMessageLoop::OnMsg(MSG* msg) {
#if __has_include("win32/message.h")
  if (!PreTranslateMessage(msg)) {
    TranslateMessage(msg);
    DispatchMessageW(msg);
  }
#else
  PreTranslateMessage(msg);
#endif
}

void SMessageLoop::Quit(int exitCode) {
  exitCode_ = exitCode;
  quit_ = true;
}

bool SMessageLoop::ShouldQuit() {
  if (quit_) return true;
  for (auto& c : quitConditions_) {
    if (c()) {
      // The flag latches: once a condition has held, it need not hold again for the loop to end.
      quit_ = true;
      break;
    }
  }
  return quit_;
}

int SMessageLoop::Run() {
  // A Quit that came before Run (from a handler run while the loop was set up) holds.
  running_ = true;
  int idleCount = 0;
  bool doIdle = true;
#if __has_include("win32/message.h")
  MSG msg{};
  for (;;) {
    // PM_NOREMOVE leaves the message queued for GetMessageW below to take.
    while (doIdle && !ShouldQuit() && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) doIdle = false;
    }
    if (ShouldQuit()) break;
    BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r == -1) continue;
    // Zero means WM_QUIT, whose wParam replaces any exit code set through Quit.
    if (!r) {
      exitCode_ = static_cast<int>(msg.wParam);
      break;
    }
    OnMsg(&msg);
    doIdle = true;
    idleCount = 0;
    if (ShouldQuit()) break;
  }
#else
  // Without a message queue the loop only idles until someone quits it.
  while (!ShouldQuit()) {
    if (!OnIdle(idleCount++) && !quit_) idleCount = 0;
  }
  (void)doIdle;
#endif
  running_ = false;
  quit_ = false;
  return exitCode_;
}

}  // namespace SOUI

/*
 * Provides a small native window that passes application messages to a test's handler, and two
 * ways to pump the thread's queue: until a condition holds, or until the queue is empty.
 */
#include "support/EntryHost.h"

#include <chrono>
#include <thread>

#include "shared/WaitLimit.h"

namespace client_test {

MessageWindow::MessageWindow(std::function<bool(UINT, WPARAM, LPARAM)> h) : handler(std::move(h)) {
  Create(L"entry test", WS_POPUP, 0, 0, 0, 10, 10, nullptr);
}

MessageWindow::~MessageWindow() {
  // Destroyed here, while the handler and the record still exist for messages that arrive during
  // destruction.
  if (IsWindow()) DestroyWindow();
}

BOOL MessageWindow::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg < WM_USER) return CSimpleWnd::ProcessWindowMessage(hwnd, msg, wp, lp, res);
  res = 0;
  // Without a handler, each message from WM_USER on is recorded.
  if (!handler || !handler(msg, wp, lp)) unhandled.push_back({msg, wp, lp});
  return TRUE;
}

void PumpPending() {
  MSG msg;
  // The cap of 1000 messages ends the loop even if a handler keeps posting new ones.
  for (int round = 0; round < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++round) DispatchMessageW(&msg);
}

bool PumpUntil(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
  // Tested before each message, so messages may remain queued on success.
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

}  // namespace client_test

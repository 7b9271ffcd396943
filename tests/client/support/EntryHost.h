// A stand-in main window for the entry and launch tests: a native window
// whose messages the test's handler sees, and a loop pump with a hang limit.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "soui/SHostWnd.h"

namespace client_test {

struct SeenMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class MessageWindow : public SOUI::CSimpleWnd {
 public:
  // The handler gets every message from WM_USER on; a message it leaves
  // unhandled (false) is recorded.
  explicit MessageWindow(std::function<bool(UINT, WPARAM, LPARAM)> handler = nullptr);
  ~MessageWindow() override;
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  std::vector<SeenMessage> unhandled;
  std::function<bool(UINT, WPARAM, LPARAM)> handler;
};

// Dispatches this thread's messages until done() holds; false when the hang
// limit passes first.
bool PumpUntil(const std::function<bool()>& done);
// Dispatches what is queued now (and what that queues), then returns.
void PumpPending();

}  // namespace client_test

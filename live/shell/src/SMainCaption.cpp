#include "shell/SMainCaption.h"

BOOL SMainCaption::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_LBUTTONDBLCLK) {
    OnLButtonDblClk();
    res = 0;
    return TRUE;
  }
  return SOUI::SCaption::ProcessSwndMessage(msg, wp, lp, res);
}

void SMainCaption::OnLButtonDblClk() {
  HWND host = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
  if (!host) return;
  // SC_RESTORE or SC_MAXIMIZE with HTCAPTION, as the system sends them for a caption.
  if (static_cast<DWORD>(GetWindowLongW(host, GWL_STYLE)) & WS_MAXIMIZE) SendMessageW(host, WM_SYSCOMMAND, 0xF122, 0);
  else SendMessageW(host, WM_SYSCOMMAND, 0xF032, 0);
}

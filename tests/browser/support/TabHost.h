// The toolkit side of the tab tests: a real-window handler that makes a page
// window for "cefWebPage" elements as the programs' handlers do.
#pragma once

#include "soui/SControls.h"
#include "soui/SHostWnd.h"

// With fill off it leaves the data slot empty.
class TestRealWndHandler : public SOUI::TObjRefImpl<SOUI::IRealWndHandler> {
 public:
  HWND OnRealWndCreate(SOUI::SRealWnd* wnd) override;
  void OnRealWndDestroy(SOUI::SRealWnd* wnd) override;
  BOOL OnRealWndInit(SOUI::SRealWnd*) override { return FALSE; }
  BOOL OnRealWndSize(SOUI::SRealWnd*) override { return FALSE; }
  bool fill = true;
};

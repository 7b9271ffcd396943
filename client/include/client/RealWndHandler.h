// Makes and destroys the native windows of the main client's "realwnd"
// elements by their "wndclass". Called by the toolkit on the UI thread; no
// state beyond its reference count.
#pragma once

#include "soui/SApp.h"
#include "soui/SControls.h"

namespace KorvelClient {

class CSouiRealWndHandler : public SOUI::TObjRefImpl<SOUI::IRealWndHandler> {
 public:
  // The element's native window, or null for a class not known here.
  HWND OnRealWndCreate(SOUI::SRealWnd* wnd) override;
  void OnRealWndDestroy(SOUI::SRealWnd* wnd) override;
  BOOL OnRealWndInit(SOUI::SRealWnd* wnd) override;
  BOOL OnRealWndSize(SOUI::SRealWnd* wnd) override;
};

// Registers the system's own window and skin classes that the main client's
// layouts name. The result of the last registration.
BOOL RegisterClientUiClasses(SOUI::SApplication* app);

}  // namespace KorvelClient

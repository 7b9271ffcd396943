// Makes and destroys the native windows of the live program's "realwnd"
// elements by their "wndclass". Called by the toolkit on the UI thread; no
// state beyond its reference count.
#pragma once

#include "soui/SControls.h"

namespace SOUI {

class CSouiRealWndHandler : public TObjRefImpl<IRealWndHandler> {
 public:
  // The element's native window, or null for a class not known here.
  HWND OnRealWndCreate(SRealWnd* wnd) override;
  void OnRealWndDestroy(SRealWnd* wnd) override;
  // Nothing to initialise.
  BOOL OnRealWndInit(SRealWnd* wnd) override;
  // The toolkit places and sizes the window itself.
  BOOL OnRealWndSize(SRealWnd* wnd) override;
};

}  // namespace SOUI

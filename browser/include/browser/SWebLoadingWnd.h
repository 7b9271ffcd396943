// The overlay a page window lays over its page while it loads and after it
// failed: hidden (0), loading (1) or error (2).
#pragma once

#include "soui/SWindow.h"

namespace Korvel {

// UI thread.
class SWebLoadingWnd : public SOUI::SWindow {
  SOUI_CLASS_NAME(SWebLoadingWnd, SOUI::SWindow, L"webLoadingWnd")

 public:
  // Every state above 0 shows the overlay; "gifLoading" shows only in 1 and
  // "loadingError" only in 2. Missing children are skipped.
  void SetState(int state);
};

}  // namespace Korvel

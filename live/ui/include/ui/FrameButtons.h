// The maximise and restore buttons of a frameless window's title bar, and
// the root's padding, after a WM_SIZE. Both programs' windows use it.
#pragma once

#include "soui/SWindow.h"
#include "windows.h"

namespace frame_buttons {

// Other size types change nothing; any missing window leaves all as they are.
inline void FollowSize(WPARAM type, SOUI::SWindow* root, SOUI::SWindow* maximize, SOUI::SWindow* restore) {
  if (maximize == nullptr || restore == nullptr || root == nullptr) return;
  if (type == SIZE_MAXIMIZED) {
    root->SetAttribute(L"padding", L"5,5,5,5", FALSE);
    restore->SetVisible(TRUE);
    maximize->SetVisible(FALSE);
  } else if (type == SIZE_RESTORED) {
    root->SetAttribute(L"padding", L"0,0,0,0", FALSE);
    restore->SetVisible(FALSE);
    maximize->SetVisible(TRUE);
  }
}

}  // namespace frame_buttons

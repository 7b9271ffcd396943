/*
 * Turns a logic event into a window message and posts it to the stored main window. The handle is
 * atomic, so it can be set or cleared while workers are posting.
 */
#include "client/UILogic.h"

namespace KorvelClient {

CUILogic::CUILogic() = default;
CUILogic::~CUILogic() = default;

UINT CUILogic::MessageForEvent(int event) {
  switch (event) {
    case kEventVersionChecked: return WM_USER + 1;
    case kEventLoginUserForUpload: return WM_USER + 14;
    case kEventLiveModeHandled: return WM_USER + 16;
    case kEventLoginUserFailed: return WM_USER + 15;
    case kEventClassInfoHandled: return WM_USER + 17;
    default: return 0;
  }
}

bool CUILogic::Notify(int event, WPARAM wParam, LPARAM lParam) {
  const UINT message = MessageForEvent(event);
  // Read once, so the null check and the post use the same handle even when SetMainWnd runs in
  // between.
  const HWND mainWnd = GetMainWnd();
  if (message == 0 || mainWnd == nullptr) return false;
  // The failure box reads wParam as the result: a failure is always 0.
  if (event == kEventLoginUserFailed) wParam = 0;
  return PostMessageW(mainWnd, message, wParam, lParam) != FALSE;
}

void CUILogic::SetMainWnd(HWND mainWnd) { m_mainWnd.store(mainWnd, std::memory_order_release); }

}  // namespace KorvelClient

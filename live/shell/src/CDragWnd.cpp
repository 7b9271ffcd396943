#include "shell/CDragWnd.h"

namespace SOUI {

namespace {
CDragWnd* g_drag = nullptr;  // UI thread only
}

CDragWnd* CDragWnd::Current() { return g_drag; }

BOOL CDragWnd::BeginDrag(HBITMAP bitmap, POINT hotSpot, COLORREF colorKey, BYTE alpha, DWORD layeredFlags) {
  if (g_drag) return FALSE;
  g_drag = new CDragWnd();
  BITMAP bm{};
  GetObjectW(bitmap, sizeof bm, &bm);
  if (!g_drag->Create(L"", WS_POPUP, WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW, 0, 0, bm.bmWidth,
                      bm.bmHeight, nullptr)) {
    delete g_drag;
    g_drag = nullptr;
    return FALSE;
  }
  g_drag->ModifyStyleEx(0, WS_EX_LAYERED);
  // Per-pixel composition of 32-bit images has no layer call in the window
  // stand-in; every depth takes the window-wide colour key and alpha.
  SetLayeredWindowAttributes(g_drag->m_hWnd, colorKey, alpha, layeredFlags);
  g_drag->bitmap_ = bitmap;
  InvalidateRect(g_drag->m_hWnd, nullptr, TRUE);
  g_drag->hotSpot_ = hotSpot;
  return TRUE;
}

void CDragWnd::DragMove(POINT pt) {
  if (!g_drag) return;
  SetWindowPos(g_drag->m_hWnd, HWND_TOPMOST, pt.x - g_drag->hotSpot_.x, pt.y - g_drag->hotSpot_.y, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING);
}

void CDragWnd::EndDrag() {
  if (!g_drag) return;
  g_drag->DestroyWindow();
  delete g_drag;
  g_drag = nullptr;
}

}  // namespace SOUI

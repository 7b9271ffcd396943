// Process-wide layered, topmost pop-up showing a bitmap under the mouse while
// something is dragged. UI thread only.
#pragma once

#include "soui/SHostWnd.h"

namespace SOUI {

class CDragWnd : public CSimpleWnd {
 public:
  // False when a drag window exists already or the window cannot be made.
  static BOOL BeginDrag(HBITMAP bitmap, POINT hotSpot, COLORREF colorKey, BYTE alpha, DWORD layeredFlags);
  static BOOL BeginDrag(HBITMAP bitmap, int hotX, int hotY, COLORREF colorKey, BYTE alpha, DWORD layeredFlags) {
    return BeginDrag(bitmap, POINT{hotX, hotY}, colorKey, alpha, layeredFlags);
  }
  // Shows the window with the hot spot at (x, y); nothing without a drag window.
  static void DragMove(POINT pt);
  static void DragMove(int x, int y) { DragMove(POINT{x, y}); }
  static void EndDrag();
  static CDragWnd* Current();

  POINT HotSpot() const { return hotSpot_; }
  HBITMAP Bitmap() const { return bitmap_; }

 private:
  CDragWnd() = default;
  POINT hotSpot_{0, 0};
  HBITMAP bitmap_ = nullptr;  // not owned
};

}  // namespace SOUI

// Video rectangles: relative ones as the teacher gives them (fractions 0 to 1
// of the courseware area) and the absolute area they are mapped into. Plain
// values; a CVideoRect is not changed after construction, so a shared one
// may be read from any thread.
#pragma once

#include <memory>

#include "signalling/VideoFreeRect.h"
#include "soui/SDef.h"

class CVideoRect {
 public:
  // Not valid; all zero.
  CVideoRect() = default;
  // Put in order first (left/right and top/bottom swapped when reversed);
  // valid.
  CVideoRect(int left, int top, int right, int bottom);

  bool IsValid() const { return valid_; }
  const SOUI::CRect& GetRect() const { return rect_; }
  // left = L + l * W, top = T + t * H, right = L + r * W, bottom = T + b * H,
  // each truncated toward zero; not clipped to the area, so values outside
  // 0..1 reach outside it.
  SOUI::CRect ToAbsolute(const FreeRect& relative) const;

 private:
  bool valid_ = false;
  SOUI::CRect rect_;
};

/*
 * Keeps a pixel area with ordered edges and maps rectangles given as fractions of it to absolute
 * pixels.
 */
#include "ui/VideoRect.h"

#include <cmath>
#include <utility>

CVideoRect::CVideoRect(int left, int top, int right, int bottom) : valid_(true) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  rect_ = SOUI::CRect(left, top, right, bottom);
}

// In an area from x 100 to 300, a relative left of 0.25 becomes 100 + 0.25 * 200 = 150.
SOUI::CRect CVideoRect::ToAbsolute(const FreeRect& relative) const {
  // Widened before subtracting, so extreme edges cannot overflow an integer.
  const double w = static_cast<double>(rect_.right) - rect_.left;
  const double h = static_cast<double>(rect_.bottom) - rect_.top;
  // A teacher's value far outside the area must not overflow the conversion.
  auto place = [](double origin, double fraction, double size) {
    double v = std::trunc(origin + fraction * size);
    if (!(v >= -1e9)) v = -1e9;  // also NaN
    if (v > 1e9) v = 1e9;
    return static_cast<LONG>(v);
  };
  return SOUI::CRect(place(rect_.left, relative.left, w), place(rect_.top, relative.top, h),
                     place(rect_.left, relative.right, w), place(rect_.top, relative.bottom, h));
}

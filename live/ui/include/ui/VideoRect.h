// Video rectangles: relative ones as the teacher gives them (fractions 0 to 1
// of the courseware area) and the absolute area they are mapped into. Plain
// values; a CVideoRect is not changed after construction, so a shared one
// may be read from any thread.
#pragma once

#include <memory>

#include "soui/SDef.h"

// Left, top, right, bottom; right and bottom are positions, not sizes.
struct FreeRect {
  FreeRect() = default;
  FreeRect(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
  bool operator==(const FreeRect&) const = default;

  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// A relative video rectangle held in a shared pointer; empty when default
// constructed.
class VideoFreeRect : public std::shared_ptr<const FreeRect> {
 public:
  VideoFreeRect() = default;
  // The four numbers are copied.
  VideoFreeRect(FreeRect rect) : std::shared_ptr<const FreeRect>(std::make_shared<const FreeRect>(rect)) {}  // NOLINT
};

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

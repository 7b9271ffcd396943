// A video rectangle as the teacher gives it: fractions 0 to 1 of the
// courseware area. The command protocol and the live window both use it, so
// it lives here, below both.
#pragma once

#include <memory>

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
// constructed. The record is never changed, so a shared one may be read from
// any thread.
class VideoFreeRect : public std::shared_ptr<const FreeRect> {
 public:
  VideoFreeRect() = default;
  // The four numbers are copied.
  VideoFreeRect(FreeRect rect) : std::shared_ptr<const FreeRect>(std::make_shared<const FreeRect>(rect)) {}  // NOLINT
};

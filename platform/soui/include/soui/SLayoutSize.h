// Sizes with a unit, as layouts write them ("4dp", "20", "72dp").
#pragma once

#include "soui/SDef.h"

namespace SOUI {

class SLayoutSize {
 public:
  enum Unit { px = 0, dp = 1 };
  SLayoutSize() = default;
  SLayoutSize(float v, Unit u) : fSize(v), unit(u) {}
  // "12", "12px", "12dp", "-0dp"; false for text that is no size.
  bool parseString(const SStringW& text);
  static SLayoutSize fromString(const SStringW& text);
  // Pixels at a scale in percent; dp scale, px do not. Rounds half away from zero.
  int toPixelSize(int scale) const;
  SStringW toString() const;
  bool isZero() const { return fSize == 0.0f; }

  float fSize = 0.0f;
  Unit unit = px;
};

}  // namespace SOUI

/*
 * Computes where the courseware, the teacher's video and the own video go inside the host window,
 * each as an outer box and the picture rectangle within its insets. Update stores the host
 * rectangle and scale and runs Compute, and the getters return those stored results until the next
 * Update, so a size or scale change has no effect before it. The results are measured from the
 * host's top left corner with the toolbar included; belowToolbar moves them up for windows that
 * start under it.
 */
#include "ui/LiveLayoutMetrics.h"

#include <algorithm>
#include <cmath>

using SOUI::CRect;
using SOUI::SLayoutSize;

namespace {

// The insets stay in dp and become pixels only in ToPixelRect, so a new scale needs no new insets.
LayoutInsets DpInsets(float left, float top, float right, float bottom) {
  return {SLayoutSize(left, SLayoutSize::dp), SLayoutSize(top, SLayoutSize::dp), SLayoutSize(right, SLayoutSize::dp),
          SLayoutSize(bottom, SLayoutSize::dp)};
}

int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

// The box less its insets; a box narrower than its insets gives an empty
// rectangle at its left (or top) inset rather than an inverted one.
CRect Inner(const CRect& box, const CRect& insets) {
  // The insets are four distances stored in a rectangle. A box from 0 to 30 with insets 28 and 10
  // would run from 28 to 20; its right edge is raised to 28, giving width 0.
  CRect r(box.left + insets.left, box.top + insets.top, box.right - insets.right, box.bottom - insets.bottom);
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  return r;
}

}  // namespace

CRect LayoutInsets::ToPixelRect(int scale) const {
  return CRect(left.toPixelSize(scale), top.toPixelSize(scale), right.toPixelSize(scale), bottom.toPixelSize(scale));
}

// With whole set, x is first cut to a multiple of the ratio's width so that the result is exact:
// at 16:9, 100 becomes 96 and gives 54. The ratio's own numbers lose their fractions too, and a
// width that becomes 0 returns 0 before it can be a divisor.
double LayoutRatio::HeightForWidth(double x, bool whole) const {
  if (!whole) return x / width * height;
  const long long w = static_cast<long long>(width);
  const long long h = static_cast<long long>(height);
  if (w == 0) return 0;
  const long long a = static_cast<long long>(x);
  return static_cast<double>((a - a % w) / w * h);
}

// The mirror of HeightForWidth: in whole mode at 16:9, a height of 100 is cut to 99 and gives 176.
double LayoutRatio::WidthForHeight(double x, bool whole) const {
  if (!whole) return x / height * width;
  const long long w = static_cast<long long>(width);
  const long long h = static_cast<long long>(height);
  if (h == 0) return 0;
  const long long a = static_cast<long long>(x);
  return static_cast<double>((a - a % h) / h * w);
}

CLiveLayoutMetrics& CLiveLayoutMetrics::GetInstance() {
  static CLiveLayoutMetrics instance;
  return instance;
}

CLiveLayoutMetrics::CLiveLayoutMetrics()
    : coursewareInsets_(DpInsets(28, 8, 10, 20)),
      teacherInsets_(DpInsets(26, 12, 32, 16)),
      highMeterInsets_(DpInsets(26, 12, 32, 16)) {}

void CLiveLayoutMetrics::Update(int left, int top, int right, int bottom, int scale) {
  host_ = CRect(left, top, right, bottom);
  scale_ = scale;
  Compute();
}

// Works from the outside in: first the room left by toolbar, insets and spacing, then the picture
// area, then its split between the courseware and the side column, and last the boxes.
void CLiveLayoutMetrics::Compute() {
  const int W = std::max(0, static_cast<int>(host_.Width()));
  const int H = std::max(0, static_cast<int>(host_.Height()));
  const int T = GetToolbarHeight(scale_);
  const CRect P = GetCoursewareInsets(scale_);
  const CRect S = GetTeacherBoxInsets(scale_);
  const CRect R = GetHighMeterBoxInsets(scale_);
  const int G = GetBoxGap(scale_);

  // Every size below the insets is held at zero, so a small window shrinks
  // the pictures to nothing instead of turning them inside out.
  const int hBelow = std::max(0, H - T);
  int s1 = Trunc(upperSpacing_.WidthForHeight(hBelow));
  const int s2 = Trunc(lowerSpacing_.WidthForHeight(hBelow));
  const int c = std::max(0, hBelow - P.top - P.bottom - s1 - s2);
  // The teacher's and the own video share one column, so the larger of their insets counts on each
  // side.
  const int a = std::max(0, W - (P.left + P.right + std::max(S.left, R.left) + std::max(S.right, R.right)));
  const int n = Trunc(narrowRatio_.WidthForHeight(c));
  const int w = Trunc(wideRatio_.WidthForHeight(c));

  int e = 0;
  int m = 0;
  int x = 0;
  // Chooses the picture area's width e and height m from the free width a. With n 800, w 1200 and
  // c 600, a width of 700 is all used and the height shrinks by the narrow ratio; 1000 uses the
  // full width and height; 1400 is held at 1200, and x moves the content 100 to the right to
  // centre it.
  if (a <= n) {
    e = a;
    m = Trunc(narrowRatio_.HeightForWidth(a));
  } else if (a <= w) {
    e = a;
    m = c;
  } else {
    e = w;
    m = Trunc(wideRatio_.HeightForWidth(w));
    x = (a - w) / 2;
  }

  // The height is derived again from the cut width, so the courseware keeps its exact ratio. Width
  // left over from the cut goes to the side column through r.
  const int g = Trunc(coursewareRatio_.WidthForHeight(m, true));
  const int h = Trunc(coursewareRatio_.HeightForWidth(g, true));
  const int r = std::max(0, e - g);
  const int ht = Trunc(teacherRatio_.HeightForWidth(r));
  const int hm = Trunc(highMeterRatio_.HeightForWidth(r));

  const int q = std::max(0, hBelow - P.top - P.bottom - h);
  // With little height to spare, the upper spacing becomes half of it, which centres the
  // courseware box. For s1 and s2 of 10 and q of 100, 100 is below 120, so s1 becomes 50.
  if (q < (s1 + s2) * 6) s1 = Trunc(q / 2.0);
  const int y = T + s1;

  coursewareBox_ = CRect(x, y, x + P.left + g + P.right, y + P.top + h + P.bottom);
  courseware_ = Inner(coursewareBox_, P);
  const CRect& cb = coursewareBox_;
  teacherBox_ = CRect(cb.right, cb.top, cb.right + S.left + r + S.right, cb.top + S.top + ht + S.bottom);
  teacherVideo_ = Inner(teacherBox_, S);
  const CRect& tb = teacherBox_;
  highMeterBox_ = CRect(tb.left, tb.bottom + G, tb.right, tb.bottom + G + R.top + hm + R.bottom);
  // The gap is given up when it would push the box past the courseware box's lower edge. With the
  // teacher's box ending at 300, a gap of 10, a height of 200 and a limit of 505, the box would
  // end at 510, so it starts at 300 and ends at 500.
  if (highMeterBox_.bottom > cb.bottom) highMeterBox_ = CRect(tb.left, tb.bottom, tb.right, tb.bottom + R.top + hm + R.bottom);
  highMeterVideo_ = Inner(highMeterBox_, R);
}

// rc is a copy, so the stored rectangle keeps its host coordinates.
CRect CLiveLayoutMetrics::BelowToolbar(CRect rc, bool belowToolbar) const {
  if (belowToolbar) rc.OffsetRect(0, -GetToolbarHeight(scale_));
  return rc;
}

CRect CLiveLayoutMetrics::GetCoursewareBoxRect(bool belowToolbar) const { return BelowToolbar(coursewareBox_, belowToolbar); }
CRect CLiveLayoutMetrics::GetCoursewareRect(bool belowToolbar) const { return BelowToolbar(courseware_, belowToolbar); }
CRect CLiveLayoutMetrics::GetTeacherBoxRect(bool belowToolbar) const { return BelowToolbar(teacherBox_, belowToolbar); }
CRect CLiveLayoutMetrics::GetTeacherVideoRect(bool belowToolbar) const { return BelowToolbar(teacherVideo_, belowToolbar); }
CRect CLiveLayoutMetrics::GetHighMeterBoxRect(bool belowToolbar) const { return BelowToolbar(highMeterBox_, belowToolbar); }
CRect CLiveLayoutMetrics::GetHighMeterVideoRect(bool belowToolbar) const {
  return BelowToolbar(highMeterVideo_, belowToolbar);
}

// In SOUI's position syntax a leading minus measures from the parent's right or bottom edge, so
// the layer fills everything below the toolbar.
SOUI::SStringW CLiveLayoutMetrics::GetLayerPos() const { return L"0dp," + toolbarHeight_.toString() + L",-0dp,-0dp"; }

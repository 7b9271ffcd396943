// The classroom's geometry below the toolbar band: a 16:9 courseware box on
// the left and a right column with the teacher box above the document-camera
// box, in pixels of the live window's client area. One instance for the
// process, used on the UI thread only (no lock).
#pragma once

#include "soui/SDef.h"
#include "soui/SLayoutSize.h"

// Four layout sizes: left, top, right, bottom.
struct LayoutInsets {
  SOUI::SLayoutSize left;
  SOUI::SLayoutSize top;
  SOUI::SLayoutSize right;
  SOUI::SLayoutSize bottom;
  // The four widths in pixels at a scale in percent, one per field.
  SOUI::CRect ToPixelRect(int scale) const;
};

// A width-to-height proportion.
struct LayoutRatio {
  double width = 1;
  double height = 1;
  // x / width * height; callers truncate. With whole, integers: x is first
  // cut down to a whole multiple of the (truncated) width.
  double HeightForWidth(double x, bool whole = false) const;
  // x / height * width; with whole, x is first cut down to a whole multiple
  // of the (truncated) height.
  double WidthForHeight(double x, bool whole = false) const;
};

class CLiveLayoutMetrics {
 public:
  static CLiveLayoutMetrics& GetInstance();

  // Stores the client rectangle and the scale, then computes every rectangle
  // anew. A window too small for the insets gives empty rectangles, never
  // inverted ones.
  void Update(int left, int top, int right, int bottom, int scale);
  void Compute();

  // With belowToolbar the rectangle is moved up by the toolbar height:
  // coordinates inside the layer windows, whose top edge is the toolbar's
  // bottom edge.
  SOUI::CRect GetCoursewareBoxRect(bool belowToolbar) const;
  SOUI::CRect GetCoursewareRect(bool belowToolbar) const;
  SOUI::CRect GetTeacherBoxRect(bool belowToolbar) const;
  SOUI::CRect GetTeacherVideoRect(bool belowToolbar) const;
  SOUI::CRect GetHighMeterBoxRect(bool belowToolbar) const;
  SOUI::CRect GetHighMeterVideoRect(bool belowToolbar) const;

  // "0dp,72dp,-0dp,-0dp": the pos of the native layer windows 1 to 4.
  SOUI::SStringW GetLayerPos() const;

  int GetScale() const { return scale_; }
  SOUI::CRect GetHostRect() const { return host_; }
  int GetToolbarHeight(int scale) const { return toolbarHeight_.toPixelSize(scale); }
  int GetBoxGap(int scale) const { return boxGap_.toPixelSize(scale); }
  SOUI::CRect GetCoursewareInsets(int scale) const { return coursewareInsets_.ToPixelRect(scale); }
  SOUI::CRect GetTeacherBoxInsets(int scale) const { return teacherInsets_.ToPixelRect(scale); }
  SOUI::CRect GetHighMeterBoxInsets(int scale) const { return highMeterInsets_.ToPixelRect(scale); }
  const LayoutRatio& GetCoursewareRatio() const { return coursewareRatio_; }
  const LayoutRatio& GetTeacherRatio() const { return teacherRatio_; }
  const LayoutRatio& GetHighMeterRatio() const { return highMeterRatio_; }
  const LayoutRatio& GetNarrowContentRatio() const { return narrowRatio_; }
  const LayoutRatio& GetWideContentRatio() const { return wideRatio_; }
  const LayoutRatio& GetUpperSpacingRatio() const { return upperSpacing_; }
  const LayoutRatio& GetLowerSpacingRatio() const { return lowerSpacing_; }

 private:
  CLiveLayoutMetrics();
  SOUI::CRect BelowToolbar(SOUI::CRect rc, bool belowToolbar) const;

  SOUI::SLayoutSize toolbarHeight_{72, SOUI::SLayoutSize::dp};
  LayoutInsets coursewareInsets_;
  LayoutRatio coursewareRatio_{16, 9};
  LayoutInsets teacherInsets_;
  LayoutRatio teacherRatio_{288, 270};
  SOUI::SLayoutSize boxGap_{40, SOUI::SLayoutSize::dp};
  LayoutInsets highMeterInsets_;
  LayoutRatio highMeterRatio_{288, 270};
  LayoutRatio narrowRatio_{1840, 864};
  LayoutRatio wideRatio_{1946, 864};
  LayoutRatio upperSpacing_{12, 1008};
  LayoutRatio lowerSpacing_{12, 1008};
  int scale_ = 100;
  SOUI::CRect host_;
  SOUI::CRect coursewareBox_;
  SOUI::CRect courseware_;
  SOUI::CRect teacherBox_;
  SOUI::CRect teacherVideo_;
  SOUI::CRect highMeterBox_;
  SOUI::CRect highMeterVideo_;
};

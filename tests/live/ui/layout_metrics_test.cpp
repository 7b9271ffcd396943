/*
 * Checks the rectangles that one shared layout object computes for the live window's courseware,
 * teacher and document-camera areas. A test calls Update with the host's edges and a scale in
 * percent, then reads the getters, whose bool argument picks window coordinates (false) or
 * coordinates below the toolbar (true). Rectangles are compared as text, so a failure prints their
 * edges. The object is a singleton and keeps its last Update, so a test that reads rectangles must
 * call Update first.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/LiveLayoutMetrics.h"

using SOUI::CRect;

namespace {

std::string Text(const CRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// One client size at a scale and every rectangle the metrics give for it.
struct MetricsCase {
  const char* name;
  int width;
  int height;
  int scale;
  CRect coursewareBox;
  CRect courseware;
  CRect teacherBox;
  CRect teacherVideo;
  CRect highMeterBox;
  CRect highMeterVideo;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MetricsCase; without it a failure would dump the struct's raw bytes.
void PrintTo(const MetricsCase& c, std::ostream* os) { *os << c.name; }

class LayoutMetricsTable : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(LayoutMetricsTable, ClientSizeGivesTheseRectangles) {
  const MetricsCase& c = GetParam();
  CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  // The third and fourth arguments are the right and bottom edges; they equal width and height
  // here because the origin is 0,0.
  m.Update(0, 0, c.width, c.height, c.scale);
  EXPECT_EQ(Text(m.GetCoursewareBoxRect(false)), Text(c.coursewareBox));
  EXPECT_EQ(Text(m.GetCoursewareRect(false)), Text(c.courseware));
  EXPECT_EQ(Text(m.GetTeacherBoxRect(false)), Text(c.teacherBox));
  EXPECT_EQ(Text(m.GetTeacherVideoRect(false)), Text(c.teacherVideo));
  EXPECT_EQ(Text(m.GetHighMeterBoxRect(false)), Text(c.highMeterBox));
  EXPECT_EQ(Text(m.GetHighMeterVideoRect(false)), Text(c.highMeterVideo));
}

// FullHd traced: 1080 - 72 leaves 1008 for a content height of 883, and half of the 125 left over
// puts the top at 72 + 62 = 134. Insets of 28, 8, 10 and 20 leave a picture of 1520 x 855, which
// is 95 times 16 x 9. The lower right-hand box starts 40 below the upper one, 447 + 40 = 487. In
// GapDropped that gap would end the box at 615, past 593, so it starts at 327 and ends at 575.
const MetricsCase kCases[] = {
    {"FullHd", 1920, 1080, 100, CRect(0, 134, 1558, 1017), CRect(28, 142, 1548, 997), CRect(1558, 134, 1920, 447),
     CRect(1584, 146, 1888, 431), CRect(1558, 487, 1920, 800), CRect(1584, 499, 1888, 784)},
    {"Hd", 1280, 720, 100, CRect(0, 107, 1014, 684), CRect(28, 115, 1004, 664), CRect(1014, 107, 1280, 330),
     CRect(1040, 119, 1248, 314), CRect(1014, 370, 1280, 593), CRect(1040, 382, 1248, 577)},
    // Too wide: the content row is centred.
    {"UltraWide", 2560, 1080, 100, CRect(155, 85, 1889, 1067), CRect(183, 93, 1879, 1047),
     CRect(1889, 85, 2404, 541), CRect(1915, 97, 2372, 525), CRect(1889, 581, 2404, 1037),
     CRect(1915, 593, 2372, 1021)},
    // Enough height left over: the upper spacing stays, the content starts at 72 + 13.
    {"Tall", 1920, 1200, 100, CRect(0, 85, 1558, 968), CRect(28, 93, 1548, 948), CRect(1558, 85, 1920, 398),
     CRect(1584, 97, 1888, 382), CRect(1558, 438, 1920, 751), CRect(1584, 450, 1888, 735)},
    // The document-camera box would end below the courseware box: no gap.
    {"GapDropped", 1200, 600, 100, CRect(2, 79, 904, 593), CRect(30, 87, 894, 573), CRect(904, 79, 1197, 327),
     CRect(930, 91, 1165, 311), CRect(904, 327, 1197, 575), CRect(930, 339, 1165, 559)},
    // dp sizes at 150 %: toolbar 108, courseware insets 42, 12, 15, 30.
    {"FullHdAtScale150", 1920, 1080, 150, CRect(0, 159, 1529, 1029), CRect(42, 171, 1514, 999),
     CRect(1529, 159, 1920, 486), CRect(1568, 177, 1872, 462), CRect(1529, 546, 1920, 873),
     CRect(1568, 564, 1872, 849)},
};

INSTANTIATE_TEST_SUITE_P(Sizes, LayoutMetricsTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutMetrics, BelowToolbarMovesEveryRectangleUpByTheToolbarKeepingItsSize) {
  CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  // Top and bottom are the FullHd values less 72, such as 142 - 72 = 70; left and right stay.
  m.Update(0, 0, 1920, 1080, 100);
  EXPECT_EQ(Text(m.GetCoursewareRect(true)), "(28,70,1548,925)");
  EXPECT_EQ(Text(m.GetTeacherVideoRect(true)), "(1584,74,1888,359)");
  EXPECT_EQ(Text(m.GetCoursewareBoxRect(true)), "(0,62,1558,945)");
  EXPECT_EQ(Text(m.GetTeacherBoxRect(true)), "(1558,62,1920,375)");
  EXPECT_EQ(Text(m.GetHighMeterBoxRect(true)), "(1558,415,1920,728)");
  EXPECT_EQ(Text(m.GetHighMeterVideoRect(true)), "(1584,427,1888,712)");
  m.Update(0, 0, 1920, 1080, 150);
  EXPECT_EQ(Text(m.GetCoursewareRect(true)), "(42,63,1514,891)") << "the toolbar is 108 pixels at 150 %";
}

TEST(LayoutMetrics, EachUpdateReplacesEveryRectangleAndIgnoresTheHostOrigin) {
  CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  // A first layout with other numbers, its courseware box starting at 155, so values left over
  // from it would show in the checks below.
  m.Update(0, 0, 2560, 1080, 100);
  m.Update(300, 200, 300 + 1920, 200 + 1080, 100);
  EXPECT_EQ(Text(m.GetCoursewareBoxRect(false)), "(0,134,1558,1017)");
  EXPECT_EQ(Text(m.GetHighMeterVideoRect(false)), "(1584,499,1888,784)");
  EXPECT_EQ(Text(m.GetHostRect()), "(300,200,2220,1280)");
  EXPECT_EQ(m.GetScale(), 100);
}

TEST(LayoutMetrics, TheLayerPosStartsAtTheToolbarsBottomEdge) {
  // The text is in dp, so it does not depend on the scale an earlier test left. A minus sign
  // counts from the right or bottom edge, so -0dp is that edge itself.
  EXPECT_EQ(CLiveLayoutMetrics::GetInstance().GetLayerPos(), L"0dp,72dp,-0dp,-0dp");
}

TEST(LayoutRatio, WholeFormsCutTheInputToAWholeMultipleFirst) {
  const LayoutRatio r{16, 9};
  EXPECT_DOUBLE_EQ(r.WidthForHeight(856, true), 1520);  // 855 = 95 * 9
  EXPECT_DOUBLE_EQ(r.HeightForWidth(1535, true), 855);  // 1520 = 95 * 16
  EXPECT_DOUBLE_EQ(r.WidthForHeight(8, true), 0);
  EXPECT_NEAR(r.WidthForHeight(856), 1521.78, 0.01);
  EXPECT_NEAR(r.HeightForWidth(100), 56.25, 1e-9);
}

// Windows too small for the insets: every rectangle is in order and the
// pictures are empty, never inverted.
class SmallWindows : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(SmallWindows, GiveEmptyPicturesNeverInvertedRectangles) {
  const auto [w, h] = GetParam();
  CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  m.Update(0, 0, w, h, 100);
  const CRect all[] = {m.GetCoursewareBoxRect(false), m.GetCoursewareRect(false), m.GetTeacherBoxRect(false),
                       m.GetTeacherVideoRect(false),  m.GetHighMeterBoxRect(false), m.GetHighMeterVideoRect(false)};
  for (const CRect& r : all) {
    EXPECT_LE(r.left, r.right) << Text(r);
    EXPECT_LE(r.top, r.bottom) << Text(r);
    EXPECT_GE(r.top, 72) << Text(r) << ": nothing reaches into the toolbar";
  }
  for (const CRect& r : {m.GetCoursewareRect(false), m.GetTeacherVideoRect(false), m.GetHighMeterVideoRect(false)})
    EXPECT_TRUE(r.IsRectEmpty()) << Text(r);
}

// 2000x100 leaves 28 pixels below the toolbar, which the courseware's insets of 8 and 20 use up;
// 60x1000 is short of width instead, and -50x-20 is an inverted host.
INSTANTIATE_TEST_SUITE_P(Sizes, SmallWindows,
                         ::testing::Values(std::pair{0, 0}, std::pair{100, 50}, std::pair{60, 1000},
                                           std::pair{2000, 100}, std::pair{-50, -20}),
                         [](const auto& info) {
                           // Test names may hold letters and digits but no minus sign, so -50
                           // becomes minus50.
                           auto n = [](int v) { return v < 0 ? "minus" + std::to_string(-v) : std::to_string(v); };
                           return n(info.param.first) + "x" + n(info.param.second);
                         });

}  // namespace

/*
 * Builds windows from XML under a root of known size and compares their rectangles with ones
 * worked out by hand. MakeRoot gives the parent, CreateChildren or SetAttribute supplies a pos
 * string, and GetWindowRect is read straight after, with no layout call in between. The last test
 * uses no window and checks the parsing and rounding of a single size.
 */
#include <gtest/gtest.h>

#include "support/SouiTestApp.h"

using namespace SOUI;

namespace {

class LayoutTest : public soui_testing::SouiTest {};

struct PosCase {
  const wchar_t* pos;
  CRect expected;
};

TEST_F(LayoutTest, PosFormsGiveRectanglesInsideTheParent) {
  // In the 200 by 100 parent a minus counts from the right or bottom, | from the centre, and @
  // gives a size instead of an edge. So |0dp,|0dp,@20,@10 starts at 100,50 and ends at 120,60. The
  // sign matters even on zero: -0 is the far edge.
  const PosCase cases[] = {
      {L"0,0,-0,-0", CRect(0, 0, 200, 100)},
      {L"0dp, 0dp, -0dp, -0dp", CRect(0, 0, 200, 100)},
      {L"0dp, 10dp, @80dp, -10dp", CRect(0, 10, 80, 90)},
      {L"0dp,0dp,-40dp,24dp", CRect(0, 0, 160, 24)},
      {L"1dp,0dp,-1dp,-1dp", CRect(1, 0, 199, 99)},
      {L"10,20,30,40", CRect(10, 20, 30, 40)},
      {L"|0dp,|0dp,@20,@10", CRect(100, 50, 120, 60)},
      {L"|-10,|5,|10,|15", CRect(90, 55, 110, 65)},
      {L"-30,-20,-10,-5", CRect(170, 80, 190, 95)},
      {L"0dp,0dp,@0dp,@0dp", CRect(0, 0, 0, 0)},
  };
  SWindow* root = MakeRoot(200, 100);
  for (const auto& c : cases) {
    SWindow* w = root->CreateChildren((std::wstring(L"<window pos=\"") + c.pos + L"\"/>").c_str());
    ASSERT_NE(w, nullptr) << ToUtf8(c.pos);
    EXPECT_EQ(w->GetWindowRect(), c.expected) << ToUtf8(c.pos);
    w->DestroyWindow();
  }
}

TEST_F(LayoutTest, DpScalesWithTheHostAndPixelsDoNot) {
  host_.SetScale(150);
  SWindow* root = MakeRoot(300, 300);
  // At 150 percent 10dp is 15 pixels and 20dp is 30, so the right edge is 45; 21dp becomes 32, so
  // the bottom is 47.
  SWindow* a = root->CreateChildren(L"<window pos=\"10dp,10dp,@20dp,@21dp\"/>");
  EXPECT_EQ(a->GetWindowRect(), CRect(15, 15, 45, 47));  // 31.5 rounds away from zero
  SWindow* b = root->CreateChildren(L"<window pos=\"10,10,@20,@20\"/>");
  EXPECT_EQ(b->GetWindowRect(), CRect(10, 10, 30, 30));
}

TEST_F(LayoutTest, SiblingRelativeFormsFollowThePreviousSibling) {
  SWindow* root = MakeRoot(300, 30);
  // Here [ counts from the previous sibling's right or bottom and { from its top. b0 ends at 21 +
  // 90 = 111, so b1 runs from 112 to 202 and b2 starts at 203.
  root->CreateChildren(
      L"<window name=\"b0\" pos=\"21dp, 4dp, @90dp, -0dp\"/>"
      L"<window name=\"b1\" pos=\"[1dp, {0dp, @90dp, [0dp\"/>"
      L"<window name=\"b2\" pos=\"[1dp, {0dp, @90dp, [0dp\"/>");
  EXPECT_EQ(root->FindChildByName(L"b0")->GetWindowRect(), CRect(21, 4, 111, 30));
  EXPECT_EQ(root->FindChildByName(L"b1")->GetWindowRect(), CRect(112, 4, 202, 30));
  EXPECT_EQ(root->FindChildByName(L"b2")->GetWindowRect(), CRect(203, 4, 293, 30));
}

TEST_F(LayoutTest, TwoValuesTakeTheContentSizeAndPaddingInsetsChildren) {
  SWindow* root = MakeRoot(200, 100);
  root->SetAttribute(L"padding", L"5,5,5,5", FALSE);
  SWindow* label = root->CreateChildren(L"<text pos=\"0dp, 0dp\" text=\"abcd\"/>");
  EXPECT_EQ(label->GetWindowRect(), CRect(5, 5, 37, 21));
  EXPECT_TRUE(label->IsLayoutContentSized());
  // The new text alone must resize the label: two characters take 16 pixels where four took 32, so
  // the right edge goes from 37 to 21.
  label->SetWindowText(L"ab");
  EXPECT_EQ(label->GetWindowRect(), CRect(5, 5, 21, 21));
  SWindow* fill = root->CreateChildren(L"<window pos=\"0,0,-0,-0\"/>");
  EXPECT_EQ(fill->GetWindowRect(), CRect(5, 5, 195, 95));
}

TEST_F(LayoutTest, MovingTheParentLaysChildrenOutAgainButMovedWindowsStay) {
  SWindow* root = MakeRoot(200, 100);
  SWindow* fill = root->CreateChildren(L"<window pos=\"0,0,-0,-0\"><window name=\"inner\" pos=\"-10,-10,-0,-0\"/></window>");
  SWindow* placed = root->CreateChildren(L"<window/>");
  // Move takes a position and a size. The window keeps that place when the parent moves, until a
  // pos is set again.
  placed->Move(3, 4, 10, 10);
  root->Move(0, 0, 300, 200);
  EXPECT_EQ(fill->GetWindowRect(), CRect(0, 0, 300, 200));
  EXPECT_EQ(fill->FindChildByName(L"inner")->GetWindowRect(), CRect(290, 190, 300, 200));
  EXPECT_EQ(placed->GetWindowRect(), CRect(3, 4, 13, 14));
  placed->SetAttribute(L"pos", L"1,1,@5,@5", FALSE);
  EXPECT_EQ(placed->GetWindowRect(), CRect(1, 1, 6, 6));
}

TEST_F(LayoutTest, MalformedPosIsRejectedAndLogged) {
  SWindow* root = MakeRoot();
  SWindow* w = root->CreateChildren(L"<window pos=\"1,2,3,4\"/>");
  // A refused string must leave the earlier pos in force, so the rectangle is checked after each
  // one.
  for (const wchar_t* bad : {L"1,2,3", L"a,b", L"", L"1,,3,4", L"1dpx,2,3,4"}) {
    EXPECT_LT(w->SetAttribute(L"pos", bad, FALSE), 0) << ToUtf8(bad);
    EXPECT_EQ(w->GetWindowRect(), CRect(1, 2, 3, 4));
  }
}

TEST(LayoutSize, ParsesUnitsAndRoundsHalfAwayFromZero) {
  // At 150 percent 3dp is 4.5 and gives 5, and -3dp gives -5; a bare 5 is in pixels and ignores
  // the scale.
  struct Case {
    const wchar_t* text;
    int scale;
    int px;
  } cases[] = {{L"4dp", 100, 4}, {L"4dp", 150, 6}, {L"3dp", 150, 5}, {L"5", 150, 5}, {L"-3dp", 150, -5},
               {L"0", 200, 0},   {L"72dp", 125, 90}, {L"2.5px", 100, 3}};
  for (const auto& c : cases) {
    SLayoutSize s;
    ASSERT_TRUE(s.parseString(c.text)) << ToUtf8(c.text);
    EXPECT_EQ(s.toPixelSize(c.scale), c.px) << ToUtf8(c.text) << " at " << c.scale;
  }
  SLayoutSize s;
  EXPECT_FALSE(s.parseString(L"dp"));
  EXPECT_FALSE(s.parseString(L"4em"));
}

}  // namespace

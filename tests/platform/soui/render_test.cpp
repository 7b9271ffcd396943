/*
 * Paints window trees and single drawing calls into in-memory images and compares pixels read back
 * from them, and also checks that text sizes come from the application's render factory. The
 * layout tests share one fixture, which prepares resources, builds a fixed set of windows and
 * paints them before the test body runs, so those bodies mostly just read the finished image. The
 * order of preparation matters: choosing a render factory makes the application anew, so it has to
 * come before resources are added and windows are built. The arc, clip and bold-text tests draw
 * straight to a target of their own.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "soui/SCairoRender.h"
#include "support/SouiTestApp.h"

using namespace SOUI;

namespace {

// The recorder's factory with text of its own size.
class WideTextFactory : public SRenderFactory {
 public:
  SIZE MeasureText(const SStringW& text, int scale) override {
    ++measured;
    // Multiplying before dividing keeps the integer result exact: "abcd" at scale 100 gives 4 * 11
    // * 100 / 100 = 44 by 13, the label size expected below.
    return SIZE{static_cast<LONG>(text.size()) * 11 * scale / 100, 13 * scale / 100};
  }
  int measured = 0;
};

// An image list given its picture directly.
struct StripSkin : SSkinImgList {
  void Use(IBitmap* image) { image_ = image; }
};

class RenderTest : public soui_testing::SouiTest {};

TEST_F(RenderTest, TextIsMeasuredByTheApplicationsRenderFactory) {
  auto* factory = new WideTextFactory();
  UseRenderFactory(factory);
  SWindow* root = MakeRoot(200, 100);
  SWindow* label = root->CreateChildren(L"<text pos=\"0, 0\" text=\"abcd\"/>");
  EXPECT_EQ(label->GetWindowRect(), CRect(0, 0, 44, 13));
  EXPECT_GT(factory->measured, 0);
  // The counter has to be read before this line, because the test gives up its own reference here
  // and the application that was using the factory is replaced right after.
  factory->Release();
  // Without a factory of the application the recorder's sizes hold.
  UseRenderFactory(nullptr);
  // Two characters come out 16 wide, 8 for each, where the wide factory would have answered 22.
  // The label outlives the application it was made under, so this also shows that measuring asks
  // the current factory.
  label->SetWindowText(L"ab");
  const SIZE sz = label->GetDesiredSize();
  EXPECT_EQ(sz.cx, 16);
  EXPECT_EQ(sz.cy, 16);
}

TEST_F(RenderTest, APixelRendererDrawsTheTreeAndSkinStates) {
  SWindow* root = MakeRoot(8, 8);
  root->SetAttribute(L"colorBkgnd", L"#ff0000", FALSE);
  // An @ before a number makes it a width or height, so the child covers pixels 2 and 3 both ways.
  // That makes (3, 3) its last green pixel and (4, 4) the root's red again.
  root->CreateChildren(L"<window pos=\"2,2,@2,@2\" colorBkgnd=\"#00ff00\"/>");
  SAutoRefPtr<SCairoRenderTarget> rt;
  rt.Attach(new SCairoRenderTarget(8, 8));
  root->PaintTree(rt);
  EXPECT_EQ(rt->PixelAt(0, 0), RGBA(0xff, 0, 0, 0xff));
  EXPECT_EQ(rt->PixelAt(3, 3), RGBA(0, 0xff, 0, 0xff));
  EXPECT_EQ(rt->PixelAt(4, 4), RGBA(0xff, 0, 0, 0xff));

  // A two-state image list: state 1 paints the second frame's colour.
  SAutoRefPtr<StripSkin> skin;
  skin.Attach(new StripSkin());
  IBitmap* strip = nullptr;
  ASSERT_TRUE(CurrentRenderFactory()->CreateBitmap(&strip));
  // Bitmap words have blue in the low byte, the reverse of the COLORREF values compared below:
  // 0xFF0000FF is an opaque blue first frame and 0xFFFF0000 an opaque red second one.
  const uint32_t frames[2] = {0xFF0000FFu, 0xFFFF0000u};
  ASSERT_EQ(strip->Init(2, 1, frames), S_OK);
  skin->Use(strip);
  // The skin still draws from the picture after this, so the test relies on image_ holding a
  // reference of its own.
  strip->Release();
  // Two states split the strip of two pixels into frames one pixel wide. Each draw stretches its
  // frame over the 8 x 2 cell, so (5, 7) shows the frame's colour although it lies far from the
  // cell's left edge.
  skin->SetAttribute(L"states", L"2", FALSE);
  CRect cell(0, 6, 8, 8);
  skin->DrawByIndex(rt, &cell, 1);
  EXPECT_EQ(rt->PixelAt(5, 7), RGBA(0xff, 0, 0, 0xff));
  skin->DrawByIndex(rt, &cell, 0);
  EXPECT_EQ(rt->PixelAt(5, 7), RGBA(0, 0, 0xff, 0xff));
}

}  // namespace

// ---------------------------------------------------------------- pixels of a layout

namespace {

// PNG bytes of a w x h picture given as colours (RGBA, red in the low byte).
std::string Png(int w, int h, const std::vector<COLORREF>& colours) {
  std::vector<uint8_t> rgba;
  for (COLORREF c : colours) {
    // Taking the low byte first yields red, green, blue, alpha, the byte order PNG_FORMAT_RGBA
    // asks for: kRed becomes FF 00 00 FF.
    for (int i = 0; i < 4; ++i) rgba.push_back(static_cast<uint8_t>((c >> (8 * i)) & 0xFF));
  }
  png_image image{};
  // libpng refuses an image structure whose version is not set. The empty braces above leave the
  // fields not named here at zero.
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer libpng only reports the size it needs; the second call then writes into a
  // string of that size. A row stride of 0 means tightly packed rows, which is how rgba was
  // filled.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
  // The second call stores the number of bytes really written in size, so the string is cut to
  // that.
  out.resize(size);
  return out;
}

constexpr COLORREF kRed = RGBA(0xFF, 0, 0, 0xFF);
constexpr COLORREF kGreen = RGBA(0, 0xFF, 0, 0xFF);
constexpr COLORREF kBlue = RGBA(0, 0, 0xFF, 0xFF);
constexpr COLORREF kYellow = RGBA(0xFF, 0xFF, 0, 0xFF);
constexpr COLORREF kWhite = RGBA(0xFF, 0xFF, 0xFF, 0xFF);
// Must stay equal to the root's colorBkgnd in PixelLayoutTest, #204060, because InkIn counts as
// ink whatever differs from it.
constexpr COLORREF kBackdrop = RGBA(0x20, 0x40, 0x60, 0xFF);

// 4 x 4, green in the top-left pixel, red elsewhere.
std::string CornerPng() {
  std::vector<COLORREF> px(16, kRed);
  // The one odd corner gives a flipped or mirrored picture away. Drawn at 8 x 8 a source pixel
  // becomes 2 x 2, so green should fill 10 and 11 both ways.
  px[0] = kGreen;
  return Png(4, 4, px);
}

// 6 x 6, a blue border two pixels wide round a yellow centre.
std::string PatchPng() {
  std::vector<COLORREF> px(36, kBlue);
  for (int y = 2; y < 4; ++y)
    for (int x = 2; x < 4; ++x) px[static_cast<size_t>(y) * 6 + x] = kYellow;
  return Png(6, 6, px);
}

// The places are repeated as plain numbers in kPixelCases and in the text tests, so moving a
// window means changing those too. For example the patch at 40,10,@60,@40 covers columns 40 to 99
// and rows 10 to 49.
const char kPixelLayout[] =
    "<img name=\"corner\" skin=\"skin_corner\" pos=\"10,10,@8,@8\"/>"
    "<window name=\"patch\" skin=\"skin_patch\" pos=\"40,10,@60,@40\"/>"
    "<text name=\"label\" pos=\"110,10,@80,@30\" text=\"Korvel 直播\" colorText=\"#ffffff\" font=\"size:16\"/>"
    "<text name=\"narrow\" pos=\"110,60,@20,@20\" text=\"a text far wider than its box\" colorText=\"#ffffff\"/>"
    "<window name=\"framed\" pos=\"10,60,@40,@30\" colorBkgnd=\"#ffffff\" colorBorder=\"#ff0000\" margin=\"3\"/>";

// A small layout drawn by the pixel renderer of the application.
class PixelLayoutTest : public soui_testing::SouiTest {
 protected:
  void SetUp() override {
    SouiTest::SetUp();
    factory_.Attach(new SCairoRenderFactory());
    UseRenderFactory(factory_);
    AddResources({{{"IMG", "corner"}, CornerPng()},
                  {{"IMG", "patch"}, PatchPng()},
                  {{"uidef", "xml_init"},
                   "<uidef><skin><imglist name=\"skin_corner\" src=\"IMG:corner\"/>"
                   "<imgframe name=\"skin_patch\" src=\"IMG:patch\" margin=\"2\"/></skin></uidef>"}});
    SWindow* root = MakeRoot(200, 120);
    root->SetAttribute(L"colorBkgnd", L"#204060", FALSE);
    root->CreateChildren(kPixelLayout);
    // The target has the root's size, so drawing that leaves a window's box still lands on the
    // image, where the text tests can find it.
    rt_.Attach(new SCairoRenderTarget(200, 120));
    root->PaintTree(rt_);
  }

  // Pixels in rc that differ from the backdrop.
  int InkIn(const CRect& rc) const {
    // The right and bottom edges of rc are left out, so boxes that touch share no pixel. A faint
    // antialiased pixel counts as much as a full one.
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
      for (int x = rc.left; x < rc.right; ++x) n += rt_->PixelAt(x, y) != kBackdrop;
    return n;
  }

  SAutoRefPtr<SCairoRenderFactory> factory_;
  // Painted once in SetUp; children a test adds to root_ afterwards do not appear in it.
  SAutoRefPtr<SCairoRenderTarget> rt_;
};

struct PixelCase {
  const char* name;
  int x, y;
  COLORREF colour;
};
// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of its raw bytes.
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

// Each case is a test of its own, so SetUp builds and paints the layout afresh for every pixel
// checked.
class PixelAtTest : public PixelLayoutTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PixelAtTest, LayoutPixelHasItsColour) {
  const PixelCase& c = GetParam();
  EXPECT_EQ(rt_->PixelAt(c.x, c.y), c.colour) << "at " << c.x << "," << c.y;
}

// Rects include their left and top edge but not the right and bottom: the image at 10 with width 8
// ends at pixel 17, and 18 is backdrop. The framed window's margin of 3 likewise makes columns 10
// to 12 red and 13 the first white one, with 49 as its last column and 89 as its last row.
const PixelCase kPixelCases[] = {
    {"Background", 2, 2, kBackdrop},
    {"BackgroundBetweenWindows", 30, 100, kBackdrop},
    {"ImageTopLeftCorner", 10, 10, kGreen},
    {"ImageBottomRightCorner", 17, 17, kRed},
    {"ImageEndsAtItsRect", 18, 18, kBackdrop},
    // The 9-patch's border keeps its 2 pixels at 60 x 40; a plain stretch
    // would make it 20 pixels wide.
    {"PatchCorner", 40, 10, kBlue},
    {"PatchLeftBorder", 41, 30, kBlue},
    {"PatchCentreRightAfterTheBorder", 42, 30, kYellow},
    {"PatchCentre", 70, 30, kYellow},
    {"PatchRightBorder", 99, 30, kBlue},
    {"PatchTopBorder", 70, 11, kBlue},
    {"PatchCentreBelowTheTop", 70, 12, kYellow},
    {"PatchBottomBorder", 70, 49, kBlue},
    {"BorderLeft", 10, 75, kRed},
    {"BorderLeftInner", 12, 75, kRed},
    {"InsideTheBorder", 13, 75, kWhite},
    {"BorderTop", 30, 60, kRed},
    {"BorderBottom", 30, 89, kRed},
    {"BorderRight", 49, 75, kRed},
};

// GoogleTest needs these names to be distinct and made of letters, digits and underscores, so the
// name field of a new case must follow that.
INSTANTIATE_TEST_SUITE_P(Layout, PixelAtTest, ::testing::ValuesIn(kPixelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PixelLayoutTest, TextIsDrawnInsideItsBoxOnly) {
  const CRect label(110, 10, 190, 40);
  // A low floor rather than an exact count, since the number of pixels depends on the font
  // installed.
  EXPECT_GT(InkIn(label), 40) << "the label's text left no pixels";
  // Nothing spills round the label's box.
  EXPECT_EQ(InkIn(CRect(105, 5, 195, 10)), 0);
  EXPECT_EQ(InkIn(CRect(105, 40, 195, 45)), 0);
  EXPECT_EQ(InkIn(CRect(190, 10, 195, 40)), 0);
  // Text wider than its box is cut at the box.
  EXPECT_GT(InkIn(CRect(110, 60, 130, 80)), 10);
  // Looks from the box's right edge to the end of the image and five rows above and below it, so
  // text that ran on or wrapped there would be seen.
  EXPECT_EQ(InkIn(CRect(130, 55, 200, 85)), 0);
}

TEST_F(PixelLayoutTest, ContentSizedTextIsMeasuredInItsFont) {
  SWindow* root = root_;
  // A pos of only two numbers leaves the size to the content, so the window rects read below are
  // the measured text sizes.
  SWindow* small = root->CreateChildren(L"<text pos=\"0,0\" text=\"直播教室\" font=\"size:12\"/>");
  SWindow* large = root->CreateChildren(L"<text pos=\"0,0\" text=\"直播教室\" font=\"size:24\"/>");
  const CRect s = small->GetWindowRect(), l = large->GetWindowRect();
  // The CJK face sets these glyphs one em wide.
  EXPECT_NEAR(l.Width(), 4 * 24, 6);
  // Four glyphs make about 48 pixels at size 12 and 96 at size 24; the tolerances take up rounding
  // and small differences in the font's advances.
  EXPECT_NEAR(s.Width(), 4 * 12, 4);
  // Twice the font size should give about twice the height, but only more than one and a half
  // times is asked for: over 24 for a small line of 16.
  EXPECT_GT(l.Height(), s.Height() * 3 / 2);
}

TEST_F(PixelLayoutTest, BoldTextCarriesMoreInk) {
  int ink[2] = {0, 0};
  for (int bold = 0; bold < 2; ++bold) {
    SAutoRefPtr<SCairoRenderTarget> rt;
    rt.Attach(new SCairoRenderTarget(120, 40));
    STextStyle style;
    style.font.size = 20;
    style.font.bold = bold != 0;
    rt->SetTextStyle(style);
    const CRect box(0, 0, 120, 40);
    rt->DrawText(L"Korvel 直播", &box);
    // A new target is fully transparent, so the alpha byte is the text's coverage of that pixel.
    // Summing it weighs antialiased edges by their strength, where a count of touched pixels could
    // miss a slightly thicker stroke.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 120; ++x) ink[bold] += static_cast<int>(rt->PixelAt(x, y) >> 24);
  }
  EXPECT_GT(ink[0], 0);
  // Asks for over a tenth more coverage, so a bold flag that is ignored fails the test.
  EXPECT_GT(ink[1], ink[0] * 11 / 10);
}

struct AlignCase {
  const char* name;
  const wchar_t* xml;  // one element at 0,0,@200,@30 on a black root
  int where;           // kAlignLeft, kAlignCenter or kAlignRight
};
void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class TextAlignTest : public soui_testing::SouiTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(TextAlignTest, TextSitsWhereItsAlignmentSays) {
  SAutoRefPtr<SCairoRenderFactory> factory;
  factory.Attach(new SCairoRenderFactory());
  UseRenderFactory(factory);
  SWindow* root = MakeRoot(200, 30);
  root->SetAttribute(L"colorBkgnd", L"#000000", FALSE);
  root->CreateChildren(GetParam().xml);
  SAutoRefPtr<SCairoRenderTarget> rt;
  rt.Attach(new SCairoRenderTarget(200, 30));
  root->PaintTree(rt);
  // Both start outside the image on the far side, so the first lit pixel sets them both. If
  // nothing is drawn maxX stays -1, which the first assertion below catches.
  int minX = 200, maxX = -1;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 200; ++x)
      if (rt->PixelAt(x, y) != RGBA(0, 0, 0, 0xFF)) minX = std::min(minX, x), maxX = std::max(maxX, x);
  ASSERT_GE(maxX, 0) << "no text drawn";
  ASSERT_LT(maxX - minX, 120) << "the text fills the box: its place says nothing";
  // Glyphs may leave a small gap at their side, so the ink may start anywhere in columns 0 to 3 or
  // end in 196 to 199. Centred text is judged by the midpoint of its ink.
  switch (GetParam().where) {
    case kAlignLeft: EXPECT_LT(minX, 4); break;
    case kAlignRight: EXPECT_GT(maxX, 195); break;
    default: EXPECT_NEAR((minX + maxX) / 2, 100, 4); break;
  }
}

const AlignCase kAlignCases[] = {
    {"TextIsLeftByDefault", L"<text pos=\"0,0,@200,@30\" text=\"Korvel\" colorText=\"#ffffff\"/>", kAlignLeft},
    {"TextCentred", L"<text pos=\"0,0,@200,@30\" text=\"Korvel\" colorText=\"#ffffff\" align=\"center\"/>",
     kAlignCenter},
    {"TextRight", L"<text pos=\"0,0,@200,@30\" text=\"Korvel\" colorText=\"#ffffff\" align=\"right\"/>", kAlignRight},
    {"ButtonCaptionCentredByDefault", L"<button pos=\"0,0,@200,@30\" text=\"确定\" colorText=\"#ffffff\"/>",
     kAlignCenter},
};

INSTANTIATE_TEST_SUITE_P(Text, TextAlignTest, ::testing::ValuesIn(kAlignCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- arcs

struct ArcCase {
  const char* name;
  // Both in degrees. A negative sweep runs counter-clockwise: start -90 with sweep -90 covers -180
  // to -90.
  float start, sweep;
  std::vector<float> inked, clear;  // angles of points on the circle
};
void PrintTo(const ArcCase& c, std::ostream* os) { *os << c.name; }

class ArcTest : public ::testing::TestWithParam<ArcCase> {};

// The pixel of the point at angle on the circle of radius 20 round (30, 30).
CPoint OnCircle(float angle) {
  const double r = angle * 3.14159265358979 / 180.0;
  // Rounding down picks the pixel that contains the point. As y grows downwards, positive angles
  // run clockwise: 0 gives (50, 30) and 90 gives (30, 50), below the centre.
  return CPoint(static_cast<LONG>(std::floor(30 + 20 * std::cos(r))), static_cast<LONG>(std::floor(30 + 20 * std::sin(r))));
}

// The ring progress draws its arc with a pen of its stroke: 4 px here, on
// that circle. Angles run clockwise from three o'clock.
TEST_P(ArcTest, ArcCoversItsAnglesOnly) {
  const ArcCase& c = GetParam();
  SAutoRefPtr<SCairoRenderTarget> rt;
  rt.Attach(new SCairoRenderTarget(60, 60));
  IPen* made = nullptr;
  ASSERT_EQ(rt->CreatePen(0, kGreen, 4, &made), S_OK);
  SAutoRefPtr<IPen> pen;
  // CreatePen hands over a reference through made; Attach takes it on without adding another.
  pen.Attach(made);
  IRenderObj* old = nullptr;
  rt->SelectObject(pen, &old);
  // The circle inside this square has radius 20 round (30, 30), the one OnCircle samples. A pen of
  // 4 covers radii 18 to 22, so the samples lie mid-stroke, away from the antialiased edges, and
  // can be compared exactly.
  const CRect square(10, 10, 50, 50);
  rt->DrawArc(&square, c.start, c.sweep, FALSE);
  for (float a : c.inked) EXPECT_EQ(rt->PixelAt(OnCircle(a).x, OnCircle(a).y), kGreen) << "at angle " << a;
  for (float a : c.clear) EXPECT_EQ(rt->PixelAt(OnCircle(a).x, OnCircle(a).y), 0u) << "at angle " << a;
  EXPECT_EQ(rt->PixelAt(30, 30), 0u) << "the centre stays empty";
  // SelectObject gives back the object selected before, with a reference the caller has to drop.
  if (old) old->Release();
}

// Samples stay at least ten degrees, about 3.5 pixels on this circle, from the ends of the partial
// arcs, so antialiasing at the ends does not decide the result.
const ArcCase kArcCases[] = {
    {"FullRing", 0, 360, {-90, -45, 0, 90, 180}, {}},
    {"QuarterFromTwelveClockwise", -90, 90, {-80, -45, -10}, {-100, 10, 90, 180}},
    {"HalfFromTwelveClockwise", -90, 180, {-80, 0, 80}, {-100, 100, 180}},
    {"QuarterBackwardsFromTwelve", -90, -90, {-100, -135, -170}, {-80, 0, 90}},
    {"NothingSwept", -90, 0, {}, {-90, 0, 90, 180}},
};

INSTANTIATE_TEST_SUITE_P(Ring, ArcTest, ::testing::ValuesIn(kArcCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PixelTargetTest, ClipsAndOriginMoveDrawingAndTheClipBox) {
  SAutoRefPtr<SCairoRenderTarget> rt;
  rt.Attach(new SCairoRenderTarget(20, 20));
  const CRect clip(5, 5, 15, 15);
  rt->PushClipRect(&clip);
  rt->SetOrigin(10, 10);
  CRect box;
  rt->GetClipBox(&box);
  // The clip was pushed before the origin moved and stays where it was on the image, but the box
  // is reported relative to the new origin: 5 - 10 = -5 and 15 - 10 = 5.
  EXPECT_EQ(box, CRect(-5, -5, 5, 5));
  // Relative to the origin at (10, 10) this covers the whole 20 x 20 image, so only the clip can
  // keep pixels empty.
  const CRect all(-10, -10, 10, 10);
  rt->FillSolidRect(&all, kBlue);
  rt->SetOrigin(0, 0);
  EXPECT_EQ(rt->PixelAt(5, 5), kBlue);
  EXPECT_EQ(rt->PixelAt(14, 14), kBlue);
  EXPECT_EQ(rt->PixelAt(4, 4), 0u);
  EXPECT_EQ(rt->PixelAt(15, 15), 0u);
  rt->PopClip();
  // Lies wholly outside the clip that was just popped, so red here shows that the clip is gone.
  const CRect corner(0, 0, 2, 2);
  rt->FillSolidRect(&corner, kRed);
  EXPECT_EQ(rt->PixelAt(1, 1), kRed);
  EXPECT_EQ(rt->PixelAt(-1, 0), 0u) << "outside the image";
}

}  // namespace

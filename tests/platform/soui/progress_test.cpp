// The progress bar as the pixel renderer draws it: read back at the pixels on
// either side of where the fill must end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soui/SCairoRender.h"
#include "soui/SControls.h"
#include "support/SouiTestApp.h"

using namespace SOUI;

namespace {

// These repeat the hex colours in the markup below with full alpha, so pixels can be compared
// exactly.
constexpr COLORREF kBackdrop = RGBA(0x20, 0x40, 0x60, 0xFF);
constexpr COLORREF kTrack = RGBA(0x3A, 0x3F, 0x48, 0xFF);
constexpr COLORREF kFill = RGBA(0x39, 0x91, 0xD1, 0xFF);
constexpr COLORREF kTrackSkin = RGBA(0x00, 0x00, 0x80, 0xFF);
constexpr COLORREF kFillSkin = RGBA(0x00, 0xFF, 0x00, 0xFF);

// The bar sits at x 10..110 (100 pixels), y 10..18.
constexpr int kLeft = 10;
// The middle row of the bar, away from its top and bottom edges; Paint reads only this row.
constexpr int kMid = 14;

// The bar is 100 pixels wide, so filled is also the percentage of the range that the value has
// covered.
struct ProgressCase {
  const char* name;
  std::string attributes;  // of the <progress> element
  int filled;              // pixels of fill from the bar's left edge
  COLORREF track;
  COLORREF fill;
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class ProgressPaintTest : public soui_testing::SouiTest, public ::testing::WithParamInterface<ProgressCase> {
 protected:
  void SetUp() override {
    SouiTest::SetUp();
    factory_.Attach(new SCairoRenderFactory());
    UseRenderFactory(factory_);
    // The skins are registered before a bar is made, since its attributes refer to them by name.
    AddResources({{{"uidef", "xml_init"},
                   "<uidef><skin><colorrect name=\"skin_track\" normal=\"#000080\"/>"
                   "<colorrect name=\"skin_fill\" normal=\"#00ff00\"/></skin></uidef>"}});
    root_ = MakeRoot(120, 30);
    root_->SetAttribute(L"colorBkgnd", L"#204060", FALSE);
  }
  // Adds a bar under the root and looks it up by name, so a test should call this once. The
  // attributes go into the element as written.
  SProgress* Make(const std::string& attributes) {
    const std::string xml = "<progress name=\"bar\" pos=\"10,10,@100,@8\" " + attributes + "/>";
    root_->CreateChildren(xml.c_str());
    return root_->FindChildByName2<SProgress>(L"bar");
  }
  // Draws the whole tree into a new target on each call, so no pixel of an earlier paint can be
  // mistaken for the present one.
  COLORREF Paint(int x) {
    rt_.Attach(new SCairoRenderTarget(120, 30));
    root_->PaintTree(rt_);
    return rt_->PixelAt(x, kMid);
  }

  SAutoRefPtr<SCairoRenderFactory> factory_;
  SAutoRefPtr<SCairoRenderTarget> rt_;
  SWindow* root_ = nullptr;
};

// For 50 the fill is expected at x 10 and 59, the track at 60 and 109, and the backdrop at 110. An
// empty bar has no fill pixel and a full one no track pixel, so those checks are skipped.
TEST_P(ProgressPaintTest, FillEndsAtValueOverRange) {
  const ProgressCase& c = GetParam();
  ASSERT_NE(Make(c.attributes), nullptr);
  if (c.filled > 0) {
    EXPECT_EQ(Paint(kLeft), c.fill) << "the fill's first pixel";
    EXPECT_EQ(Paint(kLeft + c.filled - 1), c.fill) << "the fill's last pixel";
  }
  if (c.filled < 100) {
    EXPECT_EQ(Paint(kLeft + c.filled), c.track) << "the first pixel past the fill";
    EXPECT_EQ(Paint(kLeft + 99), c.track) << "the bar's last pixel";
  }
  EXPECT_EQ(Paint(kLeft + 100), kBackdrop) << "nothing drawn past the bar";
}

// Both strings end in a space so that further attributes can be appended. They stand above kCases
// because globals in one file are initialised from top to bottom.
const std::string kColours = "colorBkgnd=\"#3a3f48ff\" colorText=\"#3991d1ff\" ";
const std::string kSkins = "bkgndSkin=\"skin_track\" posSkin=\"skin_fill\" ";

// OffsetRange fills (75 - 50) / (150 - 50), a quarter. In WideRangeDoesNotOverflow, value times
// width would be 100000000000, far beyond 32 bits. With min equal to max there is no range to
// divide by, and the bar must stay empty.
const ProgressCase kCases[] = {
    {"HalfInColours", kColours + "min=\"0\" max=\"100\" value=\"50\"", 50, kTrack, kFill},
    {"EmptyInColours", kColours + "value=\"0\"", 0, kTrack, kFill},
    {"FullInColours", kColours + "value=\"100\"", 100, kTrack, kFill},
    {"OffsetRange", kColours + "min=\"50\" max=\"150\" value=\"75\"", 25, kTrack, kFill},
    {"ValueAboveRangeIsFull", kColours + "max=\"10\" value=\"40\"", 100, kTrack, kFill},
    {"EmptyRangeHasNoFill", kColours + "min=\"10\" max=\"10\" value=\"10\"", 0, kTrack, kFill},
    {"WideRangeDoesNotOverflow", kColours + "max=\"2000000000\" value=\"1000000000\"", 50, kTrack, kFill},
    {"QuarterInSkins", kSkins + "value=\"25\"", 25, kTrackSkin, kFillSkin},
    {"SkinFillOverColourTrack", "colorBkgnd=\"#3a3f48ff\" posSkin=\"skin_fill\" value=\"60\"", 60, kTrack, kFillSkin},
};

INSTANTIATE_TEST_SUITE_P(Progress, ProgressPaintTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

// The entering progress moves its bar from code: each new value is drawn.
TEST_F(ProgressPaintTest, SetValueAndSetRangeRedrawTheFill) {
  SProgress* bar = Make(kColours);
  ASSERT_NE(bar, nullptr);
  bar->SetValue(30);
  EXPECT_EQ(Paint(kLeft + 29), kFill);
  EXPECT_EQ(Paint(kLeft + 30), kTrack);
  // The value stays at 30 while the range shrinks, so the fill grows from 30 pixels to 50 without
  // another SetValue.
  bar->SetRange(0, 60);
  EXPECT_EQ(Paint(kLeft + 49), kFill) << "30 of 60 is half";
  EXPECT_EQ(Paint(kLeft + 50), kTrack);
}

}  // namespace

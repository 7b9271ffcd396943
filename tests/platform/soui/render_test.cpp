#include <gtest/gtest.h>

#include <cstdint>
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
  app_.reset();
  app_ = std::make_unique<SApplication>(factory, nullptr, L"SOUIHOST");
  SWindow* root = MakeRoot(200, 100);
  SWindow* label = root->CreateChildren(L"<text pos=\"0, 0\" text=\"abcd\"/>");
  EXPECT_EQ(label->GetWindowRect(), CRect(0, 0, 44, 13));
  EXPECT_GT(factory->measured, 0);
  factory->Release();
  // Without a factory of the application the recorder's sizes hold.
  app_.reset();
  app_ = std::make_unique<SApplication>(nullptr, nullptr, L"SOUIHOST");
  label->SetWindowText(L"ab");
  const SIZE sz = label->GetDesiredSize();
  EXPECT_EQ(sz.cx, 16);
  EXPECT_EQ(sz.cy, 16);
}

TEST_F(RenderTest, APixelRendererDrawsTheTreeAndSkinStates) {
  SWindow* root = MakeRoot(8, 8);
  root->SetAttribute(L"colorBkgnd", L"#ff0000", FALSE);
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
  const uint32_t frames[2] = {0xFF0000FFu, 0xFFFF0000u};
  ASSERT_EQ(strip->Init(2, 1, frames), S_OK);
  skin->Use(strip);
  strip->Release();
  skin->SetAttribute(L"states", L"2", FALSE);
  CRect cell(0, 6, 8, 8);
  skin->DrawByIndex(rt, &cell, 1);
  EXPECT_EQ(rt->PixelAt(5, 7), RGBA(0xff, 0, 0, 0xff));
  skin->DrawByIndex(rt, &cell, 0);
  EXPECT_EQ(rt->PixelAt(5, 7), RGBA(0, 0, 0xff, 0xff));
}

}  // namespace

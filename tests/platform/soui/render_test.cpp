#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/SouiTestApp.h"

using namespace SOUI;

namespace {

// A renderer that makes pixels (32-bit BGRA), as one standing behind the
// toolkit's drawing calls would: only the calls these tests need draw.
class PixelTarget : public TObjRefImpl<IRenderTarget> {
 public:
  PixelTarget(int w, int h) : w_(w), h_(h), pixels_(static_cast<size_t>(w) * h, 0) {
    pen_.Attach(new SPen(0, 0, 1));
  }
  HRESULT CreatePen(int style, COLORREF color, int width, IPen** pen) override {
    *pen = new SPen(style, color, width);
    return S_OK;
  }
  HRESULT SelectObject(IRenderObj*, IRenderObj** old) override {
    if (old) *old = nullptr;
    return S_OK;
  }
  HRESULT DrawArc(LPCRECT, float, float, BOOL) override { return S_OK; }
  HRESULT FillSolidRect(LPCRECT rc, COLORREF color) override {
    CRect r;
    r.IntersectRect(CRect(*rc), Clip());
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) pixels_[static_cast<size_t>(y) * w_ + x] = color;
    }
    return S_OK;
  }
  HRESULT DrawBitmap(LPCRECT, IBitmap*, int, int, BYTE) override { return S_OK; }
  HRESULT DrawSkinFrame(const SStringW&, IBitmap* image, int frame, int frames, LPCRECT dest, BYTE) override {
    if (!image || frames <= 0) return S_OK;
    // Nearest pixel of the frame, stretched over dest.
    const int fw = image->Width() / frames, fh = image->Height();
    const auto* src = static_cast<const uint32_t*>(static_cast<const void*>(image->Pixels().data()));
    CRect r;
    r.IntersectRect(CRect(*dest), Clip());
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        int sx = frame * fw + (x - dest->left) * fw / (dest->right - dest->left);
        int sy = (y - dest->top) * fh / (dest->bottom - dest->top);
        pixels_[static_cast<size_t>(y) * w_ + x] = src[static_cast<size_t>(sy) * image->Width() + sx];
      }
    }
    return S_OK;
  }
  HRESULT DrawText(const SStringW&, LPCRECT) override { return S_OK; }
  HRESULT PushClipRect(LPCRECT rc) override {
    CRect r;
    r.IntersectRect(CRect(*rc), Clip());
    clips_.push_back(r);
    return S_OK;
  }
  HRESULT PopClip() override {
    if (!clips_.empty()) clips_.pop_back();
    return S_OK;
  }
  HRESULT GetClipBox(LPRECT rc) const override {
    *rc = Clip();
    return S_OK;
  }
  IPen* CurrentPen() const override { return pen_.get(); }
  void Annotate(const std::string&) override {}

  uint32_t At(int x, int y) const { return pixels_[static_cast<size_t>(y) * w_ + x]; }

 private:
  CRect Clip() const { return clips_.empty() ? CRect(0, 0, w_, h_) : clips_.back(); }
  int w_, h_;
  std::vector<uint32_t> pixels_;
  std::vector<CRect> clips_;
  SAutoRefPtr<IPen> pen_;
};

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
  SAutoRefPtr<PixelTarget> rt;
  rt.Attach(new PixelTarget(8, 8));
  root->PaintTree(rt);
  EXPECT_EQ(rt->At(0, 0), RGBA(0xff, 0, 0, 0xff));
  EXPECT_EQ(rt->At(3, 3), RGBA(0, 0xff, 0, 0xff));
  EXPECT_EQ(rt->At(4, 4), RGBA(0xff, 0, 0, 0xff));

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
  EXPECT_EQ(rt->At(5, 7), 0xFFFF0000u);
  skin->DrawByIndex(rt, &cell, 0);
  EXPECT_EQ(rt->At(5, 7), 0xFF0000FFu);
}

}  // namespace

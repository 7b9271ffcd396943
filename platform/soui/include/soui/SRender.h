// Rendering layer: pens, fonts, bitmaps, the render target and factory
// interfaces, and their recording implementation, so a test can check what a
// window or skin draws. The recorder produces no pixels; the pixel renderer
// (SCairoRender.h) stands behind the same interfaces.
#pragma once

#include <string>
#include <vector>

#include "soui/SObject.h"

namespace SOUI {

enum { OT_NULL = 0, OT_PEN = 1, OT_BRUSH = 2, OT_BITMAP = 3, OT_FONT = 4 };

struct IRenderObj : IObjRef {
  virtual int ObjectType() const = 0;
};

class SPen : public TObjRefImpl<IRenderObj> {
 public:
  SPen(int style, COLORREF color, int width) : style_(style), color_(color), width_(width) {}
  int ObjectType() const override { return OT_PEN; }
  int GetStyle() const { return style_; }
  COLORREF GetColor() const { return color_; }
  int GetWidth() const { return width_; }

 private:
  int style_;
  COLORREF color_;
  int width_;
};
using IPen = SPen;

// 32-bit BGRA bitmap.
class SBitmap : public TObjRefImpl<IRenderObj> {
 public:
  int ObjectType() const override { return OT_BITMAP; }
  HRESULT Init(int w, int h, const void* bits = nullptr);
  int Width() const { return w_; }
  int Height() const { return h_; }
  SIZE Size() const { return SIZE{w_, h_}; }
  void* LockPixelBits() { return pixels_.data(); }
  void UnlockPixelBits(void*) {}
  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

 private:
  int w_ = 0;
  int h_ = 0;
  std::vector<std::uint8_t> pixels_;
};
using IBitmap = SBitmap;

class ISkinObj;

// A font as a layout gives it ("font" attribute, e.g. "face:Some Face,size:14,bold:1"):
// size in pixels at scale 100, 0 for the toolkit's default size.
struct SFontSpec {
  SStringW face;  // empty: the toolkit's default face
  int size = 0;
  bool bold = false;
  // Reads the "key:value" list; unknown keys are ignored, false when nothing was read.
  bool Parse(const SStringW& text);
  // Pixels at a scale in percent (the default size when size is 0).
  int PixelSize(int scale) const;
  bool operator==(const SFontSpec& o) const { return face == o.face && size == o.size && bold == o.bold; }
};
constexpr int kDefaultFontPx = 12;

// How text drawn next looks: font, colour (black when none) and alignment.
enum : UINT { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };
struct STextStyle {
  SFontSpec font;
  int scale = 100;
  COLORREF color = CR_INVALID;
  UINT align = kAlignLeft;
};

// Where windows and skins draw. The toolkit reaches it only through these
// calls, so a renderer that makes pixels can stand behind them; the one here
// records them (SRenderTarget).
struct IRenderTarget : IObjRef {
  virtual HRESULT CreatePen(int style, COLORREF color, int width, IPen** pen) = 0;
  // Selects obj; the previously selected object of its kind goes to *old (a reference).
  virtual HRESULT SelectObject(IRenderObj* obj, IRenderObj** old = nullptr) = 0;
  virtual HRESULT DrawArc(LPCRECT rc, float startAngle, float sweepAngle, BOOL useCenter) = 0;
  virtual HRESULT FillSolidRect(LPCRECT rc, COLORREF color) = 0;
  virtual HRESULT DrawBitmap(LPCRECT dest, IBitmap* bitmap, int xSrc, int ySrc, BYTE alpha = 0xFF) = 0;
  // Frame `frame` of the `frames` equal frames side by side in image,
  // stretched into dest: one state of the skin named skin. A skin whose image
  // is missing (null) gives no pixels.
  virtual HRESULT DrawSkinFrame(const SStringW& skin, IBitmap* image, int frame, int frames, LPCRECT dest,
                                BYTE alpha) = 0;
  // The same frame as a 9-patch: the margin (left, top, right, bottom image
  // pixels) keeps its size at the edges and only the centre stretches. A
  // target that has no pixels draws it as a plain frame.
  virtual HRESULT DrawSkinFramePatched(const SStringW& skin, IBitmap* image, int frame, int frames, LPCRECT dest,
                                       const CRect& /*margin*/, BYTE alpha) {
    return DrawSkinFrame(skin, image, frame, frames, dest, alpha);
  }
  // One line of text in rc (vertically centred), in the current text style.
  virtual HRESULT DrawText(const SStringW& text, LPCRECT rc) = 0;
  // The style of the text drawn from now on.
  virtual void SetTextStyle(const STextStyle& style) = 0;
  virtual HRESULT PushClipRect(LPCRECT rc) = 0;
  virtual HRESULT PopClip() = 0;
  virtual HRESULT GetClipBox(LPRECT rc) const = 0;
  virtual IPen* CurrentPen() const = 0;
  // A note of what a part of the drawing is (an item panel and its place);
  // a renderer of pixels ignores it.
  virtual void Annotate(const std::string& note) = 0;
};

// The recording render target: each call appends one line to the record,
// e.g. "DrawArc(28,28,72,72,0,360,0)". No pixels are produced.
class SRenderTarget : public TObjRefImpl<IRenderTarget> {
 public:
  // Starts with a 1-pixel solid black pen selected, as a device does.
  SRenderTarget();
  explicit SRenderTarget(const CRect& rc);

  HRESULT CreatePen(int style, COLORREF color, int width, IPen** pen) override;
  HRESULT SelectObject(IRenderObj* obj, IRenderObj** old = nullptr) override;
  HRESULT DrawArc(LPCRECT rc, float startAngle, float sweepAngle, BOOL useCenter) override;
  HRESULT FillSolidRect(LPCRECT rc, COLORREF color) override;
  HRESULT DrawBitmap(LPCRECT dest, IBitmap* bitmap, int xSrc, int ySrc, BYTE alpha = 0xFF) override;
  // Recorded as "DrawSkin(skin,left,top,right,bottom,frame)".
  HRESULT DrawSkinFrame(const SStringW& skin, IBitmap* image, int frame, int frames, LPCRECT dest,
                        BYTE alpha) override;
  HRESULT DrawText(const SStringW& text, LPCRECT rc) override;
  // Kept, not recorded (records stay as they were before styles).
  void SetTextStyle(const STextStyle& style) override { style_ = style; }
  const STextStyle& TextStyle() const { return style_; }
  HRESULT PushClipRect(LPCRECT rc) override;
  HRESULT PopClip() override;
  HRESULT GetClipBox(LPRECT rc) const override;
  IPen* CurrentPen() const override { return pen_.get(); }
  // Recorded as the note itself.
  void Annotate(const std::string& note) override { Record(note); }

  const std::vector<std::string>& Ops() const { return ops_; }
  void ClearOps() { ops_.clear(); }
  // Ops whose text starts with prefix.
  std::vector<std::string> OpsStartingWith(const std::string& prefix) const;

 private:
  void Record(std::string op) { ops_.push_back(std::move(op)); }
  CRect rc_{0, 0, 10000, 10000};
  std::vector<CRect> clips_;
  SAutoRefPtr<IPen> pen_;
  STextStyle style_;
  std::vector<std::string> ops_;
};

// Makes render targets, bitmaps and pens, and measures text, for one
// renderer. The application holds the one its windows use.
struct IRenderFactory : IObjRef {
  virtual bool CreateRenderTarget(IRenderTarget** rt, int w, int h) = 0;
  virtual bool CreateBitmap(IBitmap** bmp) = 0;
  virtual bool CreatePen(int style, COLORREF color, int width, IPen** pen) = 0;
  // The size of one line of text at scale (percent) in the default font.
  virtual SIZE MeasureText(const SStringW& text, int scale) = 0;
  // The same in a given font; a factory without fonts ignores it.
  virtual SIZE MeasureTextInFont(const SStringW& text, const SFontSpec& /*font*/, int scale) {
    return MeasureText(text, scale);
  }
};

// The recorder's factory: recording targets; text takes 8 px a character and
// 16 px of height at scale 100.
class SRenderFactory : public TObjRefImpl<IRenderFactory> {
 public:
  bool CreateRenderTarget(IRenderTarget** rt, int w, int h) override;
  bool CreateBitmap(IBitmap** bmp) override;
  bool CreatePen(int style, COLORREF color, int width, IPen** pen) override;
  SIZE MeasureText(const SStringW& text, int scale) override;
};

}  // namespace SOUI

// The pixel renderer: a render target over a 32-bit image (cairo) with text
// by pango, and its factory, behind the same interfaces as the recorder.
// Differs from a screen device in one way callers may notice: there is no
// screen, so pixels reach the world only as PNG files (SPicture.h).
#pragma once

#include <string>

#include "soui/SRender.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace SOUI {

// Draws into its own image, transparent at the start. Owner thread only.
class SCairoRenderTarget : public TObjRefImpl<IRenderTarget> {
 public:
  // Sides are clamped to 1..8192 pixels.
  SCairoRenderTarget(int w, int h);
  ~SCairoRenderTarget() override;
  SCairoRenderTarget(const SCairoRenderTarget&) = delete;
  SCairoRenderTarget& operator=(const SCairoRenderTarget&) = delete;

  HRESULT CreatePen(int style, COLORREF color, int width, IPen** pen) override;
  HRESULT SelectObject(IRenderObj* obj, IRenderObj** old = nullptr) override;
  // The ellipse in rc, angles in degrees clockwise from three o'clock.
  HRESULT DrawArc(LPCRECT rc, float startAngle, float sweepAngle, BOOL useCenter) override;
  HRESULT FillSolidRect(LPCRECT rc, COLORREF color) override;
  HRESULT DrawBitmap(LPCRECT dest, IBitmap* bitmap, int xSrc, int ySrc, BYTE alpha = 0xFF) override;
  HRESULT DrawSkinFrame(const SStringW& skin, IBitmap* image, int frame, int frames, LPCRECT dest,
                        BYTE alpha) override;
  HRESULT DrawSkinFramePatched(const SStringW& skin, IBitmap* image, int frame, int frames, LPCRECT dest,
                               const CRect& margin, BYTE alpha) override;
  HRESULT DrawText(const SStringW& text, LPCRECT rc) override;
  void SetTextStyle(const STextStyle& style) override { style_ = style; }
  HRESULT PushClipRect(LPCRECT rc) override;
  HRESULT PopClip() override;
  HRESULT GetClipBox(LPRECT rc) const override;
  IPen* CurrentPen() const override { return pen_.get(); }
  void Annotate(const std::string&) override {}

  // Where (0, 0) of what is drawn next lies in the image; clips already
  // pushed stay where they are in the image.
  void SetOrigin(int x, int y);
  int Width() const { return w_; }
  int Height() const { return h_; }
  // The pixel at (x, y) of the image, not premultiplied; 0 outside.
  COLORREF PixelAt(int x, int y) const;
  // Writes the image; false with the reason logged.
  bool SavePng(const std::string& path) const;

 private:
  // Clip and origin go to cairo anew after each change.
  void ApplyState();
  void StrokeCurrentPath();
  int w_;
  int h_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  CPoint origin_;
  std::vector<CRect> clips_;  // in image pixels
  SAutoRefPtr<IPen> pen_;
  STextStyle style_;
};

// Makes pixel targets and measures text in real fonts. Measuring may run on
// any thread (pango's font map is per thread); targets belong to the thread
// that uses them.
// Bitmaps and pens are the recorder's.
class SCairoRenderFactory : public SRenderFactory {
 public:
  bool CreateRenderTarget(IRenderTarget** rt, int w, int h) override;
  SIZE MeasureText(const SStringW& text, int scale) override;
  SIZE MeasureTextInFont(const SStringW& text, const SFontSpec& font, int scale) override;
};

// The face text is drawn in when a layout names none (or one this machine
// lacks): it carries CJK glyphs.
extern const char* const kDefaultFontFace;

}  // namespace SOUI

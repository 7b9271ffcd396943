// Rendering layer: pens, bitmaps and a render target that records every
// operation, so a test can check what a window or skin draws. No pixels are
// produced except in bitmaps.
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

// Render target: each call appends one line to the record, e.g.
// "DrawArc(28,28,72,72,0,360,0)".
class SRenderTarget : public TObjRefImpl<IObjRef> {
 public:
  // Starts with a 1-pixel solid black pen selected, as a device does.
  SRenderTarget();
  explicit SRenderTarget(const CRect& rc);

  HRESULT CreatePen(int style, COLORREF color, int width, IPen** pen);
  // Selects obj; the previously selected object of its kind goes to *old (a reference).
  HRESULT SelectObject(IRenderObj* obj, IRenderObj** old = nullptr);
  HRESULT DrawArc(LPCRECT rc, float startAngle, float sweepAngle, BOOL useCenter);
  HRESULT FillSolidRect(LPCRECT rc, COLORREF color);
  HRESULT DrawBitmap(LPCRECT dest, IBitmap* bitmap, int xSrc, int ySrc, BYTE alpha = 0xFF);
  HRESULT DrawText(const SStringW& text, LPCRECT rc);
  HRESULT PushClipRect(LPCRECT rc);
  HRESULT PopClip();
  HRESULT GetClipBox(LPRECT rc) const;
  // Records a skin drawn into rc (skins call it from their draw step).
  void RecordSkin(const SStringW& skinClass, LPCRECT rc, int state);

  IPen* CurrentPen() const { return pen_.get(); }
  const std::vector<std::string>& Ops() const { return ops_; }
  void ClearOps() { ops_.clear(); }
  // Appends an operation of another drawing layer (panels, skins).
  void RecordOp(std::string op) { Record(std::move(op)); }
  // Ops whose text starts with prefix.
  std::vector<std::string> OpsStartingWith(const std::string& prefix) const;

 private:
  void Record(std::string op) { ops_.push_back(std::move(op)); }
  CRect rc_{0, 0, 10000, 10000};
  std::vector<CRect> clips_;
  SAutoRefPtr<IPen> pen_;
  std::vector<std::string> ops_;
};
using IRenderTarget = SRenderTarget;

// Makes render targets and bitmaps.
class SRenderFactory : public TObjRefImpl<IObjRef> {
 public:
  bool CreateRenderTarget(IRenderTarget** rt, int w, int h);
  bool CreateBitmap(IBitmap** bmp);
  bool CreatePen(int style, COLORREF color, int width, IPen** pen);
};
using IRenderFactory = SRenderFactory;

}  // namespace SOUI

/*
 * Turns drawing calls into lines of text instead of pixels. Each drawing method formats its
 * arguments with Fmt and passes the line to Record, and OpsStartingWith picks lines back out of
 * ops_ by prefix. The selected pen and the clip stack are the state that carries over between
 * calls, so pushes and pops must pair up. The factory hands out new targets, bitmaps and pens.
 */
#include "soui/SRender.h"

#include <cwctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "soui/SLayoutSize.h"

namespace SOUI {

namespace {
std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Output is cut at 511 characters, so a long text argument can push the values after it out of the
// line.
std::string Fmt(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}
// Angles print without trailing zeros: 360 -> "360", 22.5 -> "22.5".
std::string Angle(float a) {
  std::string s = Fmt("%.3f", static_cast<double>(a));
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The dot stops the zero stripping, so zeros of the whole part survive: "100.000" becomes "100."
  // and then "100".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}
}  // namespace

bool SFontSpec::Parse(const SStringW& text) {
  // True once one known key is accepted. Unknown keys and rejected sizes leave the fields as they
  // were.
  bool any = false;
  size_t start = 0;
  // The <= makes the loop end by start passing the size: "face:Arial,size:14" is 18 long, gives
  // items at 0 and 11, then start is 19.
  while (start <= text.size()) {
    size_t end = text.find(L',', start);
    if (end == SStringW::npos) end = text.size();
    SStringW item = text.substr(start, end - start);
    size_t colon = item.find(L':');
    if (colon != SStringW::npos) {
      SStringW key = item.substr(0, colon), value = item.substr(colon + 1);
      while (!key.empty() && std::iswspace(key.front())) key.erase(0, 1);
      while (!key.empty() && std::iswspace(key.back())) key.pop_back();
      if (NameEquals(key, L"face")) {
        face = value;
        any = true;
      } else if (NameEquals(key, L"size")) {
        SLayoutSize sz;
        if (sz.parseString(value) && sz.fSize > 0.0f && sz.fSize <= 512.0f) {
          // Stored for scale 100, because PixelSize applies the real scale later.
          size = sz.toPixelSize(100);
          any = true;
        }
      } else if (NameEquals(key, L"bold")) {
        bold = ParseInt(value, 0) != 0;
        any = true;
      }
    }
    start = end + 1;
  }
  return any;
}

int SFontSpec::PixelSize(int scale) const {
  return SLayoutSize(static_cast<float>(size > 0 ? size : kDefaultFontPx), SLayoutSize::dp).toPixelSize(scale);
}

HRESULT SBitmap::Init(int w, int h, const void* bits) {
  // Rejecting before any assignment keeps the old bitmap on failure. The limit caps the buffer at
  // 16384 * 16384 * 4 bytes, which is 1 GiB.
  if (w < 0 || h < 0 || w > 16384 || h > 16384) return E_FAIL;
  w_ = w;
  h_ = h;
  pixels_.assign(static_cast<size_t>(w) * h * 4, 0);
  // A non-null bits must point to w * h * 4 readable bytes; with null the pixels stay zero.
  if (bits && !pixels_.empty()) std::memcpy(pixels_.data(), bits, pixels_.size());
  return S_OK;
}

SRenderTarget::SRenderTarget() { pen_.Attach(new SPen(0, RGBA(0, 0, 0, 0xFF), 1)); }

SRenderTarget::SRenderTarget(const CRect& rc) : rc_(rc) { pen_.Attach(new SPen(0, RGBA(0, 0, 0, 0xFF), 1)); }

HRESULT SRenderTarget::CreatePen(int style, COLORREF color, int width, IPen** pen) {
  if (!pen) return E_FAIL;
  *pen = new SPen(style, color, width);
  Record(Fmt("CreatePen(%d,0x%08X,%d)", style, color, width));
  return S_OK;
}

HRESULT SRenderTarget::SelectObject(IRenderObj* obj, IRenderObj** old) {
  if (!obj) return E_FAIL;
  if (obj->ObjectType() == OT_PEN) {
    IPen* prev = pen_.get();
    if (old) {
      *old = prev;
      // The caller gets its own reference and must release it. It is taken before pen_ is
      // reassigned, since that drops the target's reference and could destroy the old pen.
      if (prev) prev->AddRef();
    }
    pen_ = static_cast<IPen*>(obj);
    Record(Fmt("SelectPen(%d,0x%08X,%d)", pen_->GetStyle(), pen_->GetColor(), pen_->GetWidth()));
    return S_OK;
  }
  // Objects other than pens are accepted but neither kept nor recorded.
  if (old) *old = nullptr;
  return S_OK;
}

HRESULT SRenderTarget::DrawArc(LPCRECT rc, float startAngle, float sweepAngle, BOOL useCenter) {
  Record(Fmt("DrawArc(%d,%d,%d,%d,%s,%s,%d)", rc->left, rc->top, rc->right, rc->bottom, Angle(startAngle).c_str(),
             Angle(sweepAngle).c_str(), useCenter ? 1 : 0));
  return S_OK;
}

HRESULT SRenderTarget::FillSolidRect(LPCRECT rc, COLORREF color) {
  Record(Fmt("FillSolidRect(%d,%d,%d,%d,0x%08X)", rc->left, rc->top, rc->right, rc->bottom, color));
  return S_OK;
}

HRESULT SRenderTarget::DrawBitmap(LPCRECT dest, IBitmap* bitmap, int xSrc, int ySrc, BYTE alpha) {
  Record(Fmt("DrawBitmap(%d,%d,%d,%d,%dx%d,%d,%d,%d)", dest->left, dest->top, dest->right, dest->bottom,
             bitmap ? bitmap->Width() : 0, bitmap ? bitmap->Height() : 0, xSrc, ySrc, alpha));
  return S_OK;
}

HRESULT SRenderTarget::DrawText(const SStringW& text, LPCRECT rc) {
  Record(Fmt("DrawText(%s,%d,%d,%d,%d)", ToUtf8(text).c_str(), rc->left, rc->top, rc->right, rc->bottom));
  return S_OK;
}

HRESULT SRenderTarget::PushClipRect(LPCRECT rc) {
  CRect clip(*rc);
  CRect cur;
  GetClipBox(&cur);
  CRect meet;
  meet.IntersectRect(clip, cur);
  // The stack holds the effective clip, the log the requested one. On a 100x100 target, pushing
  // (50,50,150,150) stores (50,50,100,100). An empty overlap is pushed too, so PopClip stays
  // matched.
  clips_.push_back(meet);
  Record(Fmt("PushClipRect(%d,%d,%d,%d)", rc->left, rc->top, rc->right, rc->bottom));
  return S_OK;
}

HRESULT SRenderTarget::PopClip() {
  // A pop on an empty stack changes nothing but is still recorded.
  if (!clips_.empty()) clips_.pop_back();
  Record("PopClip()");
  return S_OK;
}

HRESULT SRenderTarget::GetClipBox(LPRECT rc) const {
  *rc = clips_.empty() ? rc_ : clips_.back();
  return S_OK;
}

// Image, state count and alpha are left out of the line; the frame comes last.
HRESULT SRenderTarget::DrawSkinFrame(const SStringW& skin, IBitmap*, int frame, int, LPCRECT dest, BYTE) {
  Record(Fmt("DrawSkin(%s,%d,%d,%d,%d,%d)", ToUtf8(skin).c_str(), dest->left, dest->top, dest->right, dest->bottom,
             frame));
  return S_OK;
}

std::vector<std::string> SRenderTarget::OpsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& op : ops_) {
    if (op.compare(0, prefix.size(), prefix) == 0) out.push_back(op);
  }
  return out;
}

bool SRenderFactory::CreateRenderTarget(IRenderTarget** rt, int w, int h) {
  if (!rt) return false;
  *rt = new SRenderTarget(CRect(0, 0, w, h));
  return true;
}

bool SRenderFactory::CreateBitmap(IBitmap** bmp) {
  if (!bmp) return false;
  *bmp = new SBitmap();
  return true;
}

bool SRenderFactory::CreatePen(int style, COLORREF color, int width, IPen** pen) {
  if (!pen) return false;
  *pen = new SPen(style, color, width);
  return true;
}

SIZE SRenderFactory::MeasureText(const SStringW& text, int scale) {
  // Every character counts as 8 by 16 at scale 100, on one line: 5 characters at 150 give 60 by
  // 24.
  return SIZE{static_cast<LONG>(text.size()) * 8 * scale / 100, 16 * scale / 100};
}

}  // namespace SOUI

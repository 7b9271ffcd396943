/*
 * Draws the toolkit's pictures, shapes and text into an in-memory cairo image, with Pango laying
 * out the text. Callers give coordinates relative to the current origin, while the clip stack is
 * kept in device pixels; both are put into the cairo context again whenever either changes.
 * Bitmaps arrive with straight alpha and are converted to cairo's premultiplied form for each
 * draw, and PixelAt converts back. The factory creates targets and measures text with the same
 * font setup that drawing uses.
 */
#include "soui/SCairoRender.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "GLog.h"

namespace SOUI {

const char* const kDefaultFontFace = "WenQuanYi Micro Hei";

namespace {

constexpr int kMaxSide = 8192;
constexpr double kPi = 3.14159265358979323846;

// Red sits in the low byte and alpha in the high one, so 0xFF0000FF is opaque red.
void SetColour(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgba(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0,
                        ((c >> 24) & 0xFF) / 255.0);
}

// A cairo image (premultiplied) of a bitmap (straight BGRA); null when empty.
cairo_surface_t* SurfaceOf(IBitmap* bmp) {
  if (!bmp || bmp->Width() <= 0 || bmp->Height() <= 0) return nullptr;
  const int w = bmp->Width(), h = bmp->Height();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  const std::uint8_t* src = bmp->Pixels().data();
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // Rounded product of colour and alpha: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
  auto pre = [](unsigned v, unsigned a) { return (v * a + 127) / 255; };
  for (int y = 0; y < h; ++y) {
    // cairo chooses the stride, so rows are found through it and not through w * 4. Pixels are
    // written as whole 32-bit numbers, which is how cairo defines this format.
    auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = src + (static_cast<size_t>(y) * w + x) * 4;
      const unsigned a = p[3];
      row[x] = (a << 24) | (pre(p[2], a) << 16) | (pre(p[1], a) << 8) | pre(p[0], a);
    }
  }
  // cairo must be told that its memory was changed directly.
  cairo_surface_mark_dirty(s);
  return s;
}

// Part src of an image stretched over dest.
void DrawStretched(cairo_t* cr, cairo_surface_t* image, const CRect& src, const CRect& dest, double alpha) {
  // Empty cells of a 9-patch end here, which also keeps the scale below from dividing by zero.
  if (src.IsRectEmpty() || dest.IsRectEmpty()) return;
  // Cutting the part out stops the filter from mixing in pixels of the neighbouring cell. The pad
  // mode then repeats the edge pixels, so stretched borders do not fade.
  cairo_surface_t* part = cairo_surface_create_for_rectangle(image, src.left, src.top, src.Width(), src.Height());
  cairo_save(cr);
  cairo_rectangle(cr, dest.left, dest.top, dest.Width(), dest.Height());
  cairo_clip(cr);
  cairo_translate(cr, dest.left, dest.top);
  cairo_scale(cr, static_cast<double>(dest.Width()) / src.Width(), static_cast<double>(dest.Height()) / src.Height());
  cairo_set_source_surface(cr, part, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_surface_destroy(part);
}

// The three spans of a 9-patch side: near border, centre, far border. The
// borders shrink in proportion when dest is smaller than both together.
void Spans(int srcLen, int nearM, int farM, int destStart, int destLen, int src[4], int dst[4]) {
  nearM = std::min(nearM, srcLen);
  farM = std::min(farM, srcLen - nearM);
  int dn = nearM, df = farM;
  if (dn + df > destLen && dn + df > 0) {
    // Near 10 and far 5 in a length of 9 give 9 * 10 / 15 = 6 and 9 - 6 = 3. Taking the rest for
    // the far side makes both fill the length exactly, and the centre becomes empty.
    dn = destLen * nearM / (nearM + farM);
    df = destLen - dn;
  }
  src[0] = 0, src[1] = nearM, src[2] = srcLen - farM, src[3] = srcLen;
  dst[0] = destStart, dst[1] = destStart + dn, dst[2] = destStart + destLen - df, dst[3] = destStart + destLen;
}

// Lists the wanted face first, then the default face and a generic family for Pango to fall back
// on. The caller frees the description.
PangoFontDescription* FontOf(const SFontSpec& font, int scale) {
  std::string families = font.face.empty() ? std::string() : ToUtf8(font.face) + ",";
  families += kDefaultFontFace;
  families += ",sans-serif";
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, families.c_str());
  // An absolute size is in device units, not points, so the screen resolution does not change it.
  pango_font_description_set_absolute_size(desc, static_cast<double>(font.PixelSize(scale)) * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return desc;
}

// One line of text in a font.
void SetUpLine(PangoLayout* layout, const SStringW& text, const SFontSpec& font, int scale) {
  PangoFontDescription* desc = FontOf(font, scale);
  pango_layout_set_font_description(layout, desc);
  // The layout keeps its own copy, so the description can be freed at once.
  pango_font_description_free(desc);
  // Line breaks in the text do not start a new line.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  const std::string utf8 = ToUtf8(text);
  // Pango wants the length in bytes, which for UTF-8 can exceed the number of characters.
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
}

}  // namespace

// ---------------------------------------------------------------- target

SCairoRenderTarget::SCairoRenderTarget(int w, int h)
    : w_(std::clamp(w, 1, kMaxSide)), h_(std::clamp(h, 1, kMaxSide)) {
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w_, h_);
  cr_ = cairo_create(surface_);
  // A failure is logged and the object stays usable: cairo ignores drawing on a context in an
  // error state.
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    GLog::ErrorLogFmt("pixel target %dx%d: %s", w_, h_, cairo_status_to_string(cairo_status(cr_)));
  }
  pen_.Attach(new SPen(0, RGBA(0, 0, 0, 0xFF), 1));
}

SCairoRenderTarget::~SCairoRenderTarget() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// Rebuilds clip and translation from scratch. The clip is set under the identity matrix because it
// is stored in device pixels; after the translation it would be shifted by the origin. The top
// entry is enough, as PushClipRect has already cut it to those below.
void SCairoRenderTarget::ApplyState() {
  cairo_reset_clip(cr_);
  cairo_identity_matrix(cr_);
  if (!clips_.empty()) {
    const CRect& c = clips_.back();
    cairo_rectangle(cr_, c.left, c.top, c.Width(), c.Height());
    cairo_clip(cr_);
  }
  cairo_translate(cr_, origin_.x, origin_.y);
}

// Sets the origin outright and does not add to the earlier one.
void SCairoRenderTarget::SetOrigin(int x, int y) {
  origin_ = CPoint(x, y);
  ApplyState();
}

HRESULT SCairoRenderTarget::CreatePen(int style, COLORREF color, int width, IPen** pen) {
  if (!pen) return E_FAIL;
  *pen = new SPen(style, color, width);
  return S_OK;
}

HRESULT SCairoRenderTarget::SelectObject(IRenderObj* obj, IRenderObj** old) {
  if (!obj) return E_FAIL;
  // Objects other than pens are accepted without effect, and *old becomes null.
  if (obj->ObjectType() != OT_PEN) {
    if (old) *old = nullptr;
    return S_OK;
  }
  if (old) {
    *old = pen_.get();
    // The caller gets a reference of its own to release. It is added before pen_ changes, since
    // that may drop the target's reference.
    if (*old) (*old)->AddRef();
  }
  pen_ = static_cast<IPen*>(obj);
  return S_OK;
}

// Strokes and uses up the path that the caller has built. With no pen, or a width of 0 or less,
// the line is one unit wide.
void SCairoRenderTarget::StrokeCurrentPath() {
  const int style = pen_ ? pen_->GetStyle() : 0;
  const double width = pen_ && pen_->GetWidth() > 0 ? pen_->GetWidth() : 1;
  if (style == 5) {  // the null pen draws nothing
    cairo_new_path(cr_);
    return;
  }
  // Dash lengths in pen widths, as a device draws them.
  static const double kDash[] = {3, 1};
  static const double kDashDot[] = {3, 1, 1, 1};
  static const double kDashDotDot[] = {3, 1, 1, 1, 1, 1};
  const double* pattern = style == 1 ? kDash : style == 3 ? kDashDot : style == 4 ? kDashDotDot : nullptr;
  const int count = style == 1 ? 2 : style == 3 ? 4 : style == 4 ? 6 : 0;
  double dashes[6];
  // Style 1 at width 2 gives dashes of 6 and gaps of 2. A count of 0 leaves the line solid.
  for (int i = 0; i < count; ++i) dashes[i] = pattern[i] * width;
  cairo_set_dash(cr_, dashes, count, 0);
  cairo_set_line_width(cr_, width);
  SetColour(cr_, pen_ ? pen_->GetColor() : RGBA(0, 0, 0, 0xFF));
  cairo_stroke(cr_);
  // Dashes persist in the context and would otherwise carry over to later strokes.
  cairo_set_dash(cr_, nullptr, 0, 0);
}

// Angles are in degrees from the right-hand side. As y grows downward, a positive sweep runs
// clockwise on screen. With useCenter the outline closes through the centre like a slice of pie.
HRESULT SCairoRenderTarget::DrawArc(LPCRECT rc, float startAngle, float sweepAngle, BOOL useCenter) {
  if (!rc) return E_FAIL;
  const double rx = (rc->right - rc->left) / 2.0, ry = (rc->bottom - rc->top) / 2.0;
  if (rx <= 0 || ry <= 0) return S_OK;
  const double start = startAngle * kPi / 180.0;
  const double sweep = std::clamp(static_cast<double>(sweepAngle), -360.0, 360.0) * kPi / 180.0;
  cairo_new_path(cr_);
  cairo_save(cr_);
  cairo_translate(cr_, rc->left + rx, rc->top + ry);
  // The arc is drawn as a unit circle and stretched to the ellipse, so zero radii had to be turned
  // away above.
  cairo_scale(cr_, rx, ry);
  if (useCenter) cairo_move_to(cr_, 0, 0);
  if (sweep >= 0) cairo_arc(cr_, 0, 0, 1, start, start + sweep);
  else cairo_arc_negative(cr_, 0, 0, 1, start, start + sweep);
  if (useCenter) cairo_close_path(cr_);
  cairo_restore(cr_);  // the line width is not scaled with the ellipse
  StrokeCurrentPath();
  return S_OK;
}

HRESULT SCairoRenderTarget::FillSolidRect(LPCRECT rc, COLORREF color) {
  if (!rc) return E_FAIL;
  CRect r(*rc);
  if (r.IsRectEmpty()) return S_OK;
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
  SetColour(cr_, color);
  cairo_fill(cr_);
  return S_OK;
}

HRESULT SCairoRenderTarget::DrawBitmap(LPCRECT dest, IBitmap* bitmap, int xSrc, int ySrc, BYTE alpha) {
  if (!dest) return E_FAIL;
  cairo_surface_t* image = SurfaceOf(bitmap);
  if (!image) return S_OK;
  CRect d(*dest);
  cairo_save(cr_);
  cairo_rectangle(cr_, d.left, d.top, d.Width(), d.Height());
  cairo_clip(cr_);
  // Shifts the picture so that (xSrc, ySrc) lands on the corner of dest: left 50 and xSrc 10 place
  // it at 40. Nothing is scaled, and the part of dest beyond the picture stays untouched.
  cairo_set_source_surface(cr_, image, d.left - xSrc, d.top - ySrc);
  cairo_paint_with_alpha(cr_, alpha / 255.0);
  cairo_restore(cr_);
  cairo_surface_destroy(image);
  return S_OK;
}

HRESULT SCairoRenderTarget::DrawSkinFrame(const SStringW& skin, IBitmap* image, int frame, int frames, LPCRECT dest,
                                          BYTE alpha) {
  // No margins, so the border cells are empty and the centre cell stretches over all of dest.
  return DrawSkinFramePatched(skin, image, frame, frames, dest, CRect(), alpha);
}

HRESULT SCairoRenderTarget::DrawSkinFramePatched(const SStringW&, IBitmap* image, int frame, int frames,
                                                 LPCRECT dest, const CRect& margin, BYTE alpha) {
  if (!dest || frames <= 0 || !image) return S_OK;
  // Frames lie side by side: a picture 90 wide with 3 frames has 30 each, and frame 2 starts at
  // 60.
  const int fw = image->Width() / frames, fh = image->Height();
  if (fw <= 0 || fh <= 0) return S_OK;
  // An index out of range shows the nearest frame.
  frame = std::clamp(frame, 0, frames - 1);
  cairo_surface_t* surface = SurfaceOf(image);
  if (!surface) return S_OK;
  CRect d(*dest);
  int sx[4], dx[4], sy[4], dy[4];
  Spans(fw, margin.left, margin.right, d.left, d.Width(), sx, dx);
  Spans(fh, margin.top, margin.bottom, d.top, d.Height(), sy, dy);
  const int x0 = frame * fw;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      // Corners keep their size where dest has room, edges stretch along one axis and the centre
      // along both.
      DrawStretched(cr_, surface, CRect(x0 + sx[col], sy[row], x0 + sx[col + 1], sy[row + 1]),
                    CRect(dx[col], dy[row], dx[col + 1], dy[row + 1]), alpha / 255.0);
    }
  }
  cairo_surface_destroy(surface);
  return S_OK;
}

HRESULT SCairoRenderTarget::DrawText(const SStringW& text, LPCRECT rc) {
  if (!rc) return E_FAIL;
  CRect box(*rc);
  if (text.empty() || box.IsRectEmpty()) return S_OK;
  PangoLayout* layout = pango_cairo_create_layout(cr_);
  SetUpLine(layout, text, style_.font, style_.scale);
  // Both the ellipsis and the alignment need a width to work against.
  pango_layout_set_width(layout, box.Width() * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(layout, style_.align == kAlignCenter  ? PANGO_ALIGN_CENTER
                                     : style_.align == kAlignRight ? PANGO_ALIGN_RIGHT
                                                                   : PANGO_ALIGN_LEFT);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, box.left, box.top, box.Width(), box.Height());
  cairo_clip(cr_);
  // Centres the line vertically: an 18-high text in a 30-high box starts 6 down. Taller text
  // starts above the box and is cut by the clip.
  cairo_move_to(cr_, box.left, box.top + (box.Height() - logical.height) / 2);
  SetColour(cr_, style_.color == CR_INVALID ? RGBA(0, 0, 0, 0xFF) : style_.color);
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  g_object_unref(layout);
  return S_OK;
}

HRESULT SCairoRenderTarget::PushClipRect(LPCRECT rc) {
  if (!rc) return E_FAIL;
  CRect r(*rc);
  // Stored in device pixels, so a later SetOrigin does not move the clip.
  r.OffsetRect(origin_.x, origin_.y);
  CRect cur = clips_.empty() ? CRect(0, 0, w_, h_) : clips_.back();
  CRect meet;
  meet.IntersectRect(r, cur);
  // An empty meeting is pushed too, so a matching PopClip stays correct. A null rc pushes nothing
  // and must not be popped.
  clips_.push_back(meet);
  ApplyState();
  return S_OK;
}

HRESULT SCairoRenderTarget::PopClip() {
  // With the stack empty, the whole target can be drawn on.
  if (!clips_.empty()) clips_.pop_back();
  ApplyState();
  return S_OK;
}

HRESULT SCairoRenderTarget::GetClipBox(LPRECT rc) const {
  if (!rc) return E_FAIL;
  CRect c = clips_.empty() ? CRect(0, 0, w_, h_) : clips_.back();
  // Back to the caller's coordinates, the reverse of the shift in PushClipRect.
  c.OffsetRect(-origin_.x, -origin_.y);
  *rc = c;
  return S_OK;
}

COLORREF SCairoRenderTarget::PixelAt(int x, int y) const {
  // Outside the target the result is 0, the same as for a fully transparent pixel.
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
  // Pending drawing has to reach the memory before it is read directly.
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  if (!data) return 0;
  const int stride = cairo_image_surface_get_stride(surface_);
  std::uint32_t p;
  std::memcpy(&p, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, sizeof p);
  const unsigned a = p >> 24;
  if (a == 0) return 0;
  // Undoes the premultiplication, with some loss: 200 at alpha 128 was stored as 100 and returns
  // as (25500 + 64) / 128 = 199.
  auto un = [a](unsigned v) { return static_cast<BYTE>(std::min(255u, (v * 255 + a / 2) / a)); };
  return RGBA(un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF), static_cast<BYTE>(a));
}

bool SCairoRenderTarget::SavePng(const std::string& path) const {
  cairo_surface_flush(surface_);
  const cairo_status_t st = cairo_surface_write_to_png(surface_, path.c_str());
  if (st != CAIRO_STATUS_SUCCESS) {
    GLog::ErrorLogFmt("picture %s not written: %s", path.c_str(), cairo_status_to_string(st));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- factory

bool SCairoRenderFactory::CreateRenderTarget(IRenderTarget** rt, int w, int h) {
  if (!rt) return false;
  *rt = new SCairoRenderTarget(w, h);
  return true;
}

SIZE SCairoRenderFactory::MeasureText(const SStringW& text, int scale) {
  return MeasureTextInFont(text, SFontSpec(), scale);
}

// Needs no target. No width is set, so the size is that of the full line without an ellipsis.
SIZE SCairoRenderFactory::MeasureTextInFont(const SStringW& text, const SFontSpec& font, int scale) {
  // The default font map belongs to Pango and is not released here; the context and the layout
  // are.
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoLayout* layout = pango_layout_new(context);
  SetUpLine(layout, text, font, scale);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  g_object_unref(context);
  return SIZE{logical.width, logical.height};
}

}  // namespace SOUI

/*
 * Draws a progress ring as one stroked arc, described by the size, stroke and ring children of an
 * XML element. InitFromXml creates the shape objects, SetAngles changes the arc afterwards, and
 * _DrawByIndex reads whatever values are current. Lengths are turned into pixels through scale_
 * only when used, so _Scale can hand the shapes on without converting them. A shape the XML never
 * named stays null, and the code that uses it checks for that.
 */
#include "shell/SSkinRingProgress.h"

#include <cwchar>

namespace SOUI {

HRESULT SSkinRingProgress::SStroke::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  HRESULT hr = S_OK;
  if (NameEquals(name, L"width")) {
    width = SResProviderMgr::GetLayoutSize(value);
  } else if (NameEquals(name, L"color")) {
    // An empty colour keeps the old one and passes E_FAIL through AfterAttribute, while an unknown
    // style below returns E_FAIL at once and skips that call.
    if (value.empty()) hr = E_FAIL;
    else color = SResProviderMgr::GetColor(value);
  } else if (NameEquals(name, L"style")) {
    // Windows pen-style numbers; values compare with case.
    if (value == L"solid") style = 0;
    else if (value == L"dash") style = 1;
    else if (value == L"dashDot") style = 3;
    else if (value == L"dashDotDot") style = 4;
    else return E_FAIL;
  } else {
    return SObjectImpl<IObject>::SetAttribute(name, value, loading);
  }
  return AfterAttribute(name, value, loading, hr);
}

HRESULT SSkinRingProgress::SShapeSize::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (NameEquals(name, L"width")) width = SResProviderMgr::GetLayoutSize(value);
  else if (NameEquals(name, L"height")) height = SResProviderMgr::GetLayoutSize(value);
  else return SObjectImpl<IObject>::SetAttribute(name, value, loading);
  return AfterAttribute(name, value, loading, S_OK);
}

HRESULT SSkinRingProgress::SShapeRing::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  float* angle = NameEquals(name, L"startAngle") ? &startAngle : NameEquals(name, L"sweepAngle") ? &sweepAngle : nullptr;
  if (angle) {
    float v = 0.0f;
    // Text that does not start with a number leaves the angle as it was; trailing text is ignored,
    // so "90deg" gives 90.
    if (std::swscanf(value.c_str(), L"%f", &v) == 1) *angle = v;
  } else if (NameEquals(name, L"innerRadio")) {
    innerRadio = SResProviderMgr::GetLayoutSize(value);
  } else {
    return SObjectImpl<IObject>::SetAttribute(name, value, loading);
  }
  return AfterAttribute(name, value, loading, S_OK);
}

SIZE SSkinRingProgress::GetSkinSize() const {
  if (!size_) return SIZE{0, 0};
  return SIZE{size_->width.toPixelSize(scale_), size_->height.toPixelSize(scale_)};
}

BOOL SSkinRingProgress::InitFromXml(pugi::xml_node node) {
  // The element's own attributes (name, scale) are the kit's.
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    SSkinObjBase::SetAttribute(FromUtf8(a.name()), FromUtf8(a.value()), TRUE);
  }
  if (pugi::xml_node solid = node.child("solid")) {
    solidColor_ = SResProviderMgr::GetColor(FromUtf8(solid.attribute("color").value()));
  }
  if (pugi::xml_node n = node.child("size")) {
    if (!size_) size_.Attach(new SShapeSize());
    size_->InitFromXml(n);
  }
  if (pugi::xml_node n = node.child("stroke")) {
    if (!stroke_) stroke_.Attach(new SStroke());
    stroke_->InitFromXml(n);
  }
  pugi::xml_node ringNode = node.child("ring");
  // The ring is the one required child: without it the result is FALSE, though the size, stroke
  // and colour read above stay set.
  if (!ringNode) return FALSE;
  if (!ring_) ring_.Attach(new SShapeRing());
  return ring_->InitFromXml(ringNode);
}

void SSkinRingProgress::SetAngles(float start, float sweep) {
  if (!ring_) return;
  ring_->startAngle = start;
  ring_->sweepAngle = sweep;
}

void SSkinRingProgress::_DrawByIndex(IRenderTarget* rt, LPCRECT rc, int, BYTE) {
  if (!rt || !rc) return;
  CRect r(*rc);
  r.DeflateRect(1);
  if (!stroke_) return;
  int w = stroke_->width.toPixelSize(scale_);
  IPen* created = nullptr;
  if (FAILED(rt->CreatePen(stroke_->style, stroke_->color, w, &created)) || !created) return;
  SAutoRefPtr<IPen> pen;
  // Attach takes over the reference CreatePen returned, so the pen is released when this function
  // ends.
  pen.Attach(created);
  IRenderObj* old = nullptr;
  rt->SelectObject(pen, &old);
  if (ring_) {
    // The arc is the stroke's middle line, half a pen width outside the inner radius. An inner
    // radius of 20 and a width of 6 give 23; in a rectangle from 0 to 100 the centre is 50 and the
    // square runs from 27 to 73. The rectangle sets only the centre, so the ring does not shrink
    // to fit it.
    int radius = ring_->innerRadio.toPixelSize(scale_) + w / 2;
    int cx = (r.left + r.right) / 2;
    int cy = (r.top + r.bottom) / 2;
    CRect square(cx - radius, cy - radius, cx + radius, cy + radius);
    rt->DrawArc(&square, ring_->startAngle, ring_->sweepAngle, FALSE);
  }
  if (old) {
    rt->SelectObject(old);
    old->Release();
  }
}

void SSkinRingProgress::_Scale(ISkinObj* target, int scale) {
  SSkinObjBase::_Scale(target, scale);
  // The class check is what makes the cast below valid; a skin of another class gets only the base
  // part.
  if (!target || !target->IsClass(GetClassName())) return;
  auto* t = static_cast<SSkinRingProgress*>(target);
  t->solidColor_ = solidColor_;
  t->size_ = size_;
  t->stroke_ = stroke_;
  t->ring_ = ring_;
}

}  // namespace SOUI

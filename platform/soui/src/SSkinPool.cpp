/*
 * Creates skins from XML, keeps them by name and scale, and draws them through a render target.
 * LoadSkins builds each skin through the object factories and AddSkin files it; GetSkin returns
 * the stored variant or derives one with Scale and caches it. Each class handles its own
 * attributes and passes the rest to its base, and each _Scale override calls the base before
 * copying its own fields.
 */
#include "soui/SSkinPool.h"

#include <cstdlib>
#include <cwchar>

#include "GLog.h"
#include "soui/SFactory.h"
#include "soui/SImgDecoder.h"
#include "soui/SResProvider.h"

namespace SOUI {

int SSkinPool::NormalizeScale(int scale) {
  static const int kSteps[] = {100, 125, 150, 175, 200, 250, 300};
  int best = kSteps[0];
  for (int step : kSteps) {
    // The strict comparison settles ties on the smaller step: 225 is 25 away from both 200 and 250
    // and becomes 200. Values outside the table end at 100 or 300.
    if (std::abs(step - scale) < std::abs(best - scale)) best = step;
  }
  return best;
}

// ---------------------------------------------------------------- base

HRESULT SSkinObjBase::SetAttribute(const SStringW& name, const SStringW& value, BOOL) {
  if (NameEquals(name, L"name")) {
    name_ = value;
    return S_OK;
  }
  if (NameEquals(name, L"scale")) {
    scale_ = ParseInt(value, 100);
    return S_OK;
  }
  return E_ATTR_NOT_HANDLED;
}

void SSkinObjBase::_Scale(ISkinObj* target, int scale) {
  // The cast is unchecked: target must be of the same class as this object, which Scale ensures by
  // creating it from GetObjectClass.
  auto* t = static_cast<SSkinObjBase*>(target);
  t->name_ = name_;
  t->scale_ = scale;
}

// Returns a new object whose reference belongs to the caller, or null when the factory cannot
// create the class.
ISkinObj* SSkinObjBase::Scale(int scale) {
  IObject* obj = ObjectFactories().CreateObject(Skin, GetObjectClass());
  if (!obj) return nullptr;
  auto* copy = static_cast<ISkinObj*>(obj);
  _Scale(copy, scale);
  return copy;
}

// ---------------------------------------------------------------- icon list

HRESULT SSkinImgList::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (NameEquals(name, L"src")) {
    src_ = value;
    // Released before loading, so a load that yields null leaves no image rather than the old one.
    image_ = nullptr;
    IBitmap* bmp = LoadImageResource(value);
    image_.Attach(bmp);
    return S_OK;
  }
  // Kept at 1 or more because GetSkinSize divides by it.
  if (NameEquals(name, L"states")) { states_ = ParseInt(value, 1) < 1 ? 1 : ParseInt(value, 1); return S_OK; }
  if (NameEquals(name, L"width")) { size_.cx = ParseInt(value, 0); return S_OK; }
  if (NameEquals(name, L"height")) { size_.cy = ParseInt(value, 0); return S_OK; }
  return SSkinObjBase::SetAttribute(name, value, loading);
}

// Sizes one frame, taking the states as side by side in the image. An explicit width or height
// wins over the image's. A 64x20 image with 4 states gives 16x20, and at scale 150 that is 24x30.
SIZE SSkinImgList::GetSkinSize() const {
  SIZE sz = size_;
  if (image_ && sz.cx == 0) sz.cx = image_->Width() / states_;
  if (image_ && sz.cy == 0) sz.cy = image_->Height();
  return SIZE{sz.cx * scale_ / 100, sz.cy * scale_ / 100};
}

void SSkinImgList::_DrawByIndex(IRenderTarget* rt, LPCRECT rc, int state, BYTE alpha) {
  if (rt) rt->DrawSkinFrame(name_.empty() ? SStringW(GetObjectClass()) : name_, image_, state, states_, rc, alpha);
}

void SSkinImgList::_Scale(ISkinObj* target, int scale) {
  SSkinObjBase::_Scale(target, scale);
  auto* t = static_cast<SSkinImgList*>(target);
  t->src_ = src_;
  t->image_ = image_;
  t->states_ = states_;
  // Copied unscaled, since GetSkinSize multiplies by scale_; scaling here would apply it twice.
  // The image is shared, not resampled.
  t->size_ = size_;
}

// ---------------------------------------------------------------- 9-patch

HRESULT SSkinImgFrame::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (NameEquals(name, L"margin")) {
    int m[4] = {0, 0, 0, 0};
    int n = std::swscanf(value.c_str(), L"%d,%d,%d,%d", &m[0], &m[1], &m[2], &m[3]);
    // One number sets all four sides. Two or three numbers, or a negative one, are rejected and
    // the previous margin stays.
    if (n == 1) m[1] = m[2] = m[3] = m[0];
    if ((n != 1 && n != 4) || m[0] < 0 || m[1] < 0 || m[2] < 0 || m[3] < 0) {
      GLog::ErrorLogFmt("bad skin margin \"%s\"", ToUtf8(value).c_str());
      return E_ATTR_INVALID;
    }
    margin_ = CRect(m[0], m[1], m[2], m[3]);
    return S_OK;
  }
  return SSkinImgList::SetAttribute(name, value, loading);
}

void SSkinImgFrame::_DrawByIndex(IRenderTarget* rt, LPCRECT rc, int state, BYTE alpha) {
  if (rt) rt->DrawSkinFramePatched(name_.empty() ? SStringW(GetObjectClass()) : name_, image_, state, states_, rc, margin_, alpha);
}

void SSkinImgFrame::_Scale(ISkinObj* target, int scale) {
  SSkinImgList::_Scale(target, scale);
  static_cast<SSkinImgFrame*>(target)->margin_ = margin_;
}

// ---------------------------------------------------------------- colour rect

HRESULT SSkinColorRect::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  // The order is the state index used for drawing: 0 is normal, 3 is disable.
  static const wchar_t* kNames[] = {L"normal", L"hover", L"pushdown", L"disable"};
  for (int i = 0; i < 4; ++i) {
    if (NameEquals(name, kNames[i])) {
      colors_[i] = SResProviderMgr::GetColor(value);
      return S_OK;
    }
  }
  return SSkinObjBase::SetAttribute(name, value, loading);
}

void SSkinColorRect::_DrawByIndex(IRenderTarget* rt, LPCRECT rc, int state, BYTE) {
  if (!rt || state < 0 || state > 3) return;
  // A state without a valid colour falls back to normal, and nothing is drawn if that is missing
  // too.
  COLORREF c = colors_[state] != CR_INVALID ? colors_[state] : colors_[0];
  if (c != CR_INVALID) rt->FillSolidRect(rc, c);
}

void SSkinColorRect::_Scale(ISkinObj* target, int scale) {
  SSkinObjBase::_Scale(target, scale);
  auto* t = static_cast<SSkinColorRect*>(target);
  for (int i = 0; i < 4; ++i) t->colors_[i] = colors_[i];
}

// ---------------------------------------------------------------- pool

SSkinPool& SSkinPool::Instance() {
  static SSkinPool pool;
  return pool;
}

int SSkinPool::LoadSkins(pugi::xml_node skinList) {
  int n = 0;
  for (pugi::xml_node node = skinList.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    SStringW cls = FromUtf8(node.name());
    SStringW name = FromUtf8(node.attribute("name").value());
    IObject* obj = ObjectFactories().CreateObject(Skin, cls);
    if (!obj) {
      GLog::ErrorLogFmt("unknown skin class %s", node.name());
      continue;
    }
    auto* skin = static_cast<ISkinObj*>(obj);
    // Must run before AddSkin, which files the skin under the scale its attributes may set.
    skin->InitFromXml(node);
    if (!name.empty()) {
      AddSkin(name, skin);
      ++n;
    }
    // Drops the creation reference. A named skin lives on through the pool's own, while an unnamed
    // one ends here and is not counted.
    skin->Release();
  }
  return n;
}

void SSkinPool::AddSkin(const SStringW& name, ISkinObj* skin) {
  // The same name at the same scale replaces the earlier skin; other scales are kept beside it.
  if (skin) skins_[name][skin->GetScale()] = skin;
}

// The result is borrowed: the pool keeps the reference, so a caller that outlasts RemoveAll needs
// its own. The scale is used as given, without NormalizeScale, so each distinct value gets a
// cached copy.
ISkinObj* SSkinPool::GetSkin(const SStringW& name, int scale) {
  auto it = skins_.find(name);
  if (it == skins_.end() || it->second.empty()) return nullptr;
  auto& byScale = it->second;
  auto s = byScale.find(scale);
  if (s != byScale.end()) return s->second;
  auto base = byScale.find(100);
  // Prefers the scale 100 skin as the source and otherwise takes the first one stored.
  ISkinObj* src = base != byScale.end() ? base->second.get() : byScale.begin()->second.get();
  ISkinObj* copy = src->Scale(scale);
  // If copying fails, the unscaled source is returned and nothing is cached, so the next call
  // tries again.
  if (!copy) return src;
  byScale[scale] = copy;
  // Comes after the store, because the map's reference must exist before the creation reference is
  // given up.
  copy->Release();
  return copy;
}

void SSkinPool::RemoveAll() { skins_.clear(); }

ISkinObj* GETSKIN(const SStringW& name, int scale) { return SSkinPool::Instance().GetSkin(name, scale); }

}  // namespace SOUI

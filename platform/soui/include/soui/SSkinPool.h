// Skins and the skin pool.
#pragma once

#include <map>

#include "soui/SRender.h"

namespace SOUI {

// A skin draws itself into a rectangle by state index.
class ISkinObj : public SObjectImpl<IObject> {
 public:
  static const wchar_t* GetClassName() { return L"skinobj"; }
  static const wchar_t* BaseClassName() { return L"object"; }
  static int GetClassType() { return Skin; }
  const wchar_t* GetObjectClass() const override { return L"skinobj"; }
  bool IsClass(const wchar_t* name) const override { return std::wcscmp(name, L"skinobj") == 0 || IObject::IsClass(name); }
  int GetObjectType() const override { return Skin; }

  virtual void DrawByIndex(IRenderTarget* rt, LPCRECT rc, int state, BYTE alpha = 0xFF) = 0;
  virtual SIZE GetSkinSize() const = 0;
  virtual BOOL IgnoreState() const = 0;
  virtual int GetStates() const = 0;
  virtual int GetScale() const = 0;
  // A copy at another scale (one reference), or null.
  virtual ISkinObj* Scale(int scale) = 0;
};

// Base of the toolkit's own skins: name, scale, the scaled-copy step.
class SSkinObjBase : public ISkinObj {
 public:
  SOUI_CLASS_NAME_EX(SSkinObjBase, ISkinObj, L"skinobjbase", Skin)

  void DrawByIndex(IRenderTarget* rt, LPCRECT rc, int state, BYTE alpha = 0xFF) override { _DrawByIndex(rt, rc, state, alpha); }
  SIZE GetSkinSize() const override { return SIZE{0, 0}; }
  BOOL IgnoreState() const override { return TRUE; }
  int GetStates() const override { return 1; }
  int GetScale() const override { return scale_; }
  ISkinObj* Scale(int scale) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  SStringW GetName() const override { return name_; }
  void SetName(const SStringW& n) { name_ = n; }
  void SetScale(int s) { scale_ = s; }

 protected:
  virtual void _DrawByIndex(IRenderTarget* rt, LPCRECT rc, int state, BYTE alpha) = 0;
  // Copies the base properties (name, scale) to a new copy.
  virtual void _Scale(ISkinObj* target, int scale);

  SStringW name_;
  int scale_ = 100;
};

// Icon list: a picture of N equal states side by side ("imglist"); drawing
// records the state drawn.
class SSkinImgList : public SSkinObjBase {
 public:
  SOUI_CLASS_NAME(SSkinImgList, SSkinObjBase, L"imglist")
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  SIZE GetSkinSize() const override;
  BOOL IgnoreState() const override { return FALSE; }
  int GetStates() const override { return states_; }
  const SStringW& Source() const { return src_; }
  // The decoded picture of "src"; null when it is missing or does not decode.
  IBitmap* GetImage() const { return image_; }

 protected:
  void _DrawByIndex(IRenderTarget* rt, LPCRECT rc, int state, BYTE alpha) override;
  void _Scale(ISkinObj* target, int scale) override;
  SStringW src_;
  SAutoRefPtr<IBitmap> image_;
  int states_ = 1;
  SIZE size_{0, 0};
};

// A 9-patch icon list ("imgframe"): "margin" ("4" or "4,6,4,6", image
// pixels) is the border that keeps its size; the centre stretches.
class SSkinImgFrame : public SSkinImgList {
 public:
  SOUI_CLASS_NAME(SSkinImgFrame, SSkinImgList, L"imgframe")
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  const CRect& GetMargin() const { return margin_; }

 protected:
  void _DrawByIndex(IRenderTarget* rt, LPCRECT rc, int state, BYTE alpha) override;
  void _Scale(ISkinObj* target, int scale) override;
  CRect margin_;
};

// A solid colour per state ("colorrect").
class SSkinColorRect : public SSkinObjBase {
 public:
  SOUI_CLASS_NAME(SSkinColorRect, SSkinObjBase, L"colorrect")
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  BOOL IgnoreState() const override { return FALSE; }
  int GetStates() const override { return 4; }

 protected:
  void _DrawByIndex(IRenderTarget* rt, LPCRECT rc, int state, BYTE alpha) override;
  void _Scale(ISkinObj* target, int scale) override;
  COLORREF colors_[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
};

// Named skins, with copies per scale made on demand. UI thread only.
class SSkinPool {
 public:
  // Snaps a UI scale in percent to the nearest of the toolkit's scale steps
  // 100, 125, 150, 175, 200, 250 and 300 (the toolkit only has skins for these).
  // A scale halfway between two steps takes the smaller one, so the interface
  // never grows past what the screen was measured for; anything below 100 is
  // 100 and anything above 300 is 300.
  static int NormalizeScale(int scale);

  // The pool of the process.
  static SSkinPool& Instance();
  // Reads <skin> children: each element name is a skin class; "name" names it.
  int LoadSkins(pugi::xml_node skinList);
  // Adds a skin (the pool takes a reference).
  void AddSkin(const SStringW& name, ISkinObj* skin);
  // The skin at a scale (a scaled copy is made from the scale-100 skin when
  // needed); no reference added; null when there is none.
  ISkinObj* GetSkin(const SStringW& name, int scale = 100);
  void RemoveAll();

 private:
  std::map<SStringW, std::map<int, SAutoRefPtr<ISkinObj>>> skins_;
};

// Skin by name at a scale through the pool.
ISkinObj* GETSKIN(const SStringW& name, int scale = 100);

}  // namespace SOUI

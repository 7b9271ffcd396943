// Skin drawing an arc of a ring: a circle segment of a given stroke, centred
// in the painted area, from a start angle over a sweep angle.
#pragma once

#include "soui/SResProvider.h"
#include "soui/SSkinPool.h"

namespace SOUI {

class SSkinRingProgress : public SSkinObjBase {
 public:
  SOUI_CLASS_NAME(SSkinRingProgress, SSkinObjBase, L"ringProgress")

  // Pen of the arc ("stroke").
  class SStroke : public SObjectImpl<IObject> {
   public:
    SOUI_CLASS_NAME_EX(SStroke, IObject, L"stroke", IObject::GetClassType())
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
    SLayoutSize width;
    COLORREF color = CR_INVALID;
    int style = 0;  // pen style: solid 0, dash 1, dashDot 3, dashDotDot 4
  };

  // Preferred size of the skin ("size").
  class SShapeSize : public SObjectImpl<IObject> {
   public:
    SOUI_CLASS_NAME_EX(SShapeSize, IObject, L"size", IObject::GetClassType())
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
    SLayoutSize width;
    SLayoutSize height;
  };

  // Geometry of the arc ("ring").
  class SShapeRing : public SObjectImpl<IObject> {
   public:
    SOUI_CLASS_NAME_EX(SShapeRing, IObject, L"ring", IObject::GetClassType())
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
    float startAngle = 0.0f;
    float sweepAngle = 360.0f;
    SLayoutSize innerRadio;  // ring radius before half the stroke width is added
  };

  SIZE GetSkinSize() const override;
  BOOL IgnoreState() const override { return TRUE; }
  int GetStates() const override { return 1; }
  // Reads the children "solid", "size", "stroke", "ring" (first of each name);
  // false when there is no "ring".
  BOOL InitFromXml(pugi::xml_node node) override;
  // Changes the ring shared by this skin and its scaled copies; no repaint.
  void SetAngles(float start, float sweep);

  COLORREF GetSolidColor() const { return solidColor_; }
  SStroke* GetStroke() const { return stroke_; }
  SShapeSize* GetShapeSize() const { return size_; }
  SShapeRing* GetRing() const { return ring_; }

 protected:
  void _DrawByIndex(IRenderTarget* rt, LPCRECT rc, int state, BYTE alpha) override;
  void _Scale(ISkinObj* target, int scale) override;

  COLORREF solidColor_ = CR_INVALID;
  SAutoRefPtr<SShapeSize> size_;
  SAutoRefPtr<SStroke> stroke_;
  SAutoRefPtr<SShapeRing> ring_;
};

}  // namespace SOUI

// Vertically scrolling list of equally high items, each an item panel built
// from an XML template whose child controls take input and raise events.
#pragma once

#include "soui/SControls.h"

namespace SOUI {

// Raised just before an item is drawn, so the owner can fill its panel.
struct EventLBGetDispInfo : EventArgs {
  using EventArgs::EventArgs;
  SOUI_EVENT_ID(EventLBGetDispInfo, 10000301, L"on_listbox_get_display_info")
  int iItem = -1;
  SWindow* pItem = nullptr;
  bool bSel = false;
  bool bHover = false;
};

// UI thread only.
class SListBoxEx1 : public SScrollView, public IItemContainer {
 public:
  SOUI_CLASS_NAME(SListBoxEx1, SScrollView, L"listboxex1")
  SListBoxEx1();
  ~SListBoxEx1() override;

  // xml null: the list's template; otherwise the first element of the text. -1 on failure.
  int InsertItem(int index, const wchar_t* xml, LPARAM data = 0);
  int InsertItem(int index, pugi::xml_node xml, LPARAM data = 0);
  // Makes n items from the template (or the text's first element); false when
  // the list has items already or there is no template.
  BOOL SetItemCount(int n, const wchar_t* xml = nullptr);
  void DeleteItem(int index);
  void DeleteAllItems(BOOL redraw = TRUE);
  int GetCount() const { return static_cast<int>(items_.size()); }
  int GetCurSel() const { return selected_; }
  // Raises no event.
  BOOL SetCurSel(int index);
  LPARAM GetItemData(int index) const;
  void SetItemData(int index, LPARAM data);
  SWindow* GetItemPanel(int index) const;
  int GetItemHeight() const { return itemHeight_; }
  int GetHover() const { return hover_; }
  bool IsHotTrack() const { return hotTrack_; }
  ISkinObj* GetItemSkin() const { return itemSkin_; }
  COLORREF GetItemBkgndColor() const { return colorItemBkgnd_; }
  COLORREF GetItemSelBkgndColor() const { return colorItemSelBkgnd_; }
  COLORREF GetItemHotBkgndColor() const { return colorItemHotBkgnd_; }
  void EnsureVisible(int index);
  // Index under a point (host-client coordinates); the point becomes item-relative. -1 when none.
  int HitTest(CPoint& pt);
  CRect GetItemRect(int index) const;
  void RedrawItem(int index);
  virtual void DrawItem(IRenderTarget* rt, CRect& rc, int index);
  void NotifySelChange(int oldSel, int newSel);

  // The target of the latest RedrawItem (tests read what it drew).
  IRenderTarget* LastRedrawTarget() const { return lastRedraw_; }

  // IItemContainer
  void OnItemSetCapture(SItemPanel* panel, BOOL take) override;
  BOOL OnItemGetRect(SItemPanel* panel, CRect& rc) override;
  BOOL IsItemRedrawDelay() override { return itemRedrawDelay_; }
  void OnItemRequestRelayout(SItemPanel* panel) override;

  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  BOOL CreateChildren(pugi::xml_node node) override;
  BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  UINT OnGetDlgCode() override { return 0xFFFF; }
  BOOL OnSetCursor(const CPoint& pt) override;
  BOOL OnUpdateToolTip(CPoint pt, SStringW& tip) override;
  void OnPaint(IRenderTarget* rt) override;

 protected:
  void OnViewOriginChanged(CPoint oldOrigin, CPoint newOrigin) override;
  void UpdateViewSize();
  void MovePanels();
  void Renumber(int from);
  void OnMouseEvent(UINT msg, WPARAM wp, LPARAM lp);
  void OnMouseLeave();
  BOOL OnKeyEvent(UINT msg, WPARAM wp, LPARAM lp);
  void OnKeyDown(UINT key, WPARAM wp, LPARAM lp);
  void OnChar(WPARAM wp, LPARAM lp);
  SItemPanel* Panel(int index) const { return index >= 0 && index < GetCount() ? items_[index] : nullptr; }

  std::vector<SItemPanel*> items_;  // one reference each
  int itemHeight_ = 20;
  int selected_ = -1;
  int hover_ = -1;
  bool hotTrack_ = false;
  pugi::xml_document template_;
  SItemPanel* capture_ = nullptr;
  ISkinObj* itemSkin_ = nullptr;  // owned by the skin pool
  COLORREF colorItemBkgnd_ = CR_INVALID;
  COLORREF colorItemSelBkgnd_ = 0xFFD19139;
  COLORREF colorItemHotBkgnd_ = 0x80D19139;
  int itemRedrawDelay_ = 1;
  SAutoRefPtr<IRenderTarget> lastRedraw_;
};

}  // namespace SOUI

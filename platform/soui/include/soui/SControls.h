// Stock controls of the toolkit.
#pragma once

#include <memory>

#include "soui/SFactory.h"
#include "soui/SWindow.h"

namespace SOUI {

// Text label ("text").
class SStatic : public SWindow {
 public:
  SOUI_CLASS_NAME(SStatic, SWindow, L"text")
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  SIZE GetDesiredSize(int wid = -1, int hei = -1) override;
  int GetMaxWidth() const { return maxWidth_; }

 protected:
  int width_ = -1;
  int maxWidth_ = -1;
};

// Push button ("button"): a left click inside raises the command event.
class SButton : public SWindow {
 public:
  SOUI_CLASS_NAME(SButton, SWindow, L"button")
  SButton();
  BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  const SStringW& GetCursor() const { return cursor_; }

 protected:
  virtual void OnClick() { FireCommand(); }
  SStringW cursor_;
};

class SImageButton : public SButton {
 public:
  SOUI_CLASS_NAME(SImageButton, SButton, L"imgbtn")
};

// Check box ("check"): a click toggles the check state, then raises the command.
class SCheckBox : public SButton {
 public:
  SOUI_CLASS_NAME(SCheckBox, SButton, L"check")
 protected:
  void OnClick() override;
};

// Image ("img"): an icon of an icon-list skin, or a bitmap.
class SImageWnd : public SWindow {
 public:
  SOUI_CLASS_NAME(SImageWnd, SWindow, L"img")
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  BOOL SetIcon(int index);
  int GetIcon() const { return icon_; }
  void SetImage(IBitmap* bmp);
  IBitmap* GetImage() const { return image_; }
  SIZE GetDesiredSize(int wid = -1, int hei = -1) override;
  void OnPaint(IRenderTarget* rt) override;

 protected:
  int icon_ = 0;
  SAutoRefPtr<IBitmap> image_;
};

class SProgress : public SWindow {
 public:
  SOUI_CLASS_NAME(SProgress, SWindow, L"progress")
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  BOOL SetRange(int min, int max);
  void GetRange(int* min, int* max) const { if (min) *min = min_; if (max) *max = max_; }
  BOOL SetValue(int value);
  int GetValue() const { return value_; }
  // The background (colorBkgnd, else bkgndSkin) over the whole bar, then the
  // fill from the left, value/range of the width: posSkin, else colorText.
  void OnPaint(IRenderTarget* rt) override;

 protected:
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  SAutoRefPtr<ISkinObj> bkgndSkin_;
  SAutoRefPtr<ISkinObj> posSkin_;
};

// Slider ("sliderbar"): SetValue from code; a user move raises 17000.
class SSliderBar : public SProgress {
 public:
  SOUI_CLASS_NAME(SSliderBar, SProgress, L"sliderbar")
  SSliderBar();
  // A user move to a position: the value changes and 17000 is raised.
  void MoveThumbTo(int value);
};

// Single-line edit ("edit").
class SEdit : public SWindow {
 public:
  SOUI_CLASS_NAME(SEdit, SWindow, L"edit")
  SEdit();
  void SetWindowText(const SStringW& text) override;
};

// Caption bar ("caption"): dragging moves the host; a double click toggles
// maximised (the default step a subclass may replace).
class SCaption : public SWindow {
 public:
  SOUI_CLASS_NAME(SCaption, SWindow, L"caption")
  BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  int DefaultDblClickCount() const { return dblClicks_; }

 protected:
  int dblClicks_ = 0;
};

// ---------------------------------------------------------------- scrolling

// A window whose content (the view) can be larger than its client area.
class SScrollView : public SWindow {
 public:
  SOUI_CLASS_NAME(SScrollView, SWindow, L"scrollview")
  static constexpr int kScrollBarWidth = 16;

  void SetViewSize(CSize size);
  CSize GetViewSize() const { return viewSize_; }
  CPoint GetViewOrigin() const { return origin_; }
  // Clamped to the view; OnViewOriginChanged runs when it changed.
  void SetViewOrigin(CPoint pt);
  int GetSbWidth() const { return kScrollBarWidth; }
  // Vertical scroll position (the origin's y).
  int GetScrollPos(BOOL vertical) const { return vertical ? origin_.y : origin_.x; }
  // Thumb-position scroll.
  BOOL SetScrollPos(BOOL vertical, int pos, BOOL redraw = TRUE);
  // One page up (-1) or down (+1).
  void ScrollPage(int direction);
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;

 protected:
  virtual void OnViewOriginChanged(CPoint /*old*/, CPoint /*now*/) {}
  CSize viewSize_;
  CPoint origin_;
};

// ---------------------------------------------------------------- item panels

class SItemPanel;

// How item panels talk to the window that holds them.
struct IItemContainer {
  virtual ~IItemContainer() = default;
  virtual void OnItemSetCapture(SItemPanel* panel, BOOL take) = 0;
  virtual BOOL OnItemGetRect(SItemPanel* panel, CRect& rc) = 0;
  virtual BOOL IsItemRedrawDelay() = 0;
  virtual void OnItemRequestRelayout(SItemPanel* panel) = 0;
};

// A small window tree built from a template, drawn and fed input by its
// container. Its children's events reach the frame host as the panel event.
class SItemPanel : public SWindow, public ISwndContainer {
 public:
  SOUI_CLASS_NAME(SItemPanel, SWindow, L"itempanel")
  // A panel made from the element (its attributes and children), one reference.
  static SItemPanel* Create(SWindow* frameHost, pugi::xml_node xml, IItemContainer* container);

  void SetItemIndex(LPARAM index) { index_ = index; }
  LPARAM GetItemIndex() const { return index_; }
  void SetItemData(LPARAM data) { data_ = data; }
  LPARAM GetItemData() const { return data_; }
  void SetSkin(ISkinObj* skin) { skin_ = skin; }
  void SetColor(COLORREF bk, COLORREF selBk) { colorBk_ = bk; colorSelBk_ = selBk; }
  COLORREF GetBkColor() const { return colorBk_; }
  COLORREF GetSelBkColor() const { return colorSelBk_; }
  // Routes a message to the panel's child controls (points panel-relative);
  // true when a control handled it.
  BOOL DoFrameEvent(UINT msg, WPARAM wp, LPARAM lp);
  // Frame events received (tests read them).
  struct FrameEvent { UINT msg; WPARAM wp; LPARAM lp; };
  const std::vector<FrameEvent>& FrameEvents() const { return frameEvents_; }
  void ClearFrameEvents() { frameEvents_.clear(); }
  void Draw(IRenderTarget* rt, const CRect& rc);
  void ModifyItemState(DWORD add, DWORD remove) { ModifyState(add, remove); }
  BOOL OnUpdateToolTip(CPoint pt, SStringW& tip) override;
  // Drops the focus of the panel's child controls.
  void ClearFocus() { focus_ = nullptr; }
  SWindow* GetFrameHost() const { return frameHost_; }

  BOOL FireEvent(EventArgs& evt) override;
  void SetContainer(ISwndContainer*) override;

  // ISwndContainer for the panel's children.
  HWND GetHostHwnd() override;
  int GetScale() const override;
  BOOL OnFireEvent(EventArgs& evt) override;
  SWindow* OnSetSwndCapture(SWindow* wnd) override;
  BOOL OnReleaseSwndCapture() override;
  SWindow* GetCapture() override { return capture_; }
  SWindow* GetFocus() override { return focus_; }
  void OnSetSwndFocus(SWindow* wnd) override { focus_ = wnd; }
  BOOL RegisterTimelineHandler(ITimelineHandler* h) override;
  BOOL UnregisterTimelineHandler(ITimelineHandler* h) override;
  void OnSwndDestroyed(SWindow* wnd) override;

 protected:
  SWindow* frameHost_ = nullptr;
  IItemContainer* itemContainer_ = nullptr;
  LPARAM index_ = -1;
  LPARAM data_ = 0;
  COLORREF colorBk_ = CR_INVALID;
  COLORREF colorSelBk_ = CR_INVALID;
  SWindow* capture_ = nullptr;
  SWindow* focus_ = nullptr;
  SWindow* hover_ = nullptr;
  std::vector<FrameEvent> frameEvents_;
};

// ---------------------------------------------------------------- combo base

// The drop-down window of a combo box (simulated: a root window that is open
// between DropDown and CloseUp).
class SDropDownWnd : public SWindow {
 public:
  SOUI_CLASS_NAME(SDropDownWnd, SWindow, L"dropdown")
  bool IsOpen() const { return open_; }
  void SetOpen(bool open) { open_ = open; }
  SwndContainerImpl& Host() { return host_; }

 private:
  bool open_ = false;
  SwndContainerImpl host_;
};

// Combo box base: the drop-down, the optional edit part, the drop-down height
// ("dropHeight") and initial selection ("curSel") attributes, the combo
// selection event (19000).
class SComboBase : public SWindow {
 public:
  SOUI_CLASS_NAME(SComboBase, SWindow, L"combobase")
  SComboBase();
  ~SComboBase() override;

  virtual int GetCurSel() const = 0;
  virtual int GetCount() const = 0;
  virtual BOOL SetCurSel(int index) = 0;
  virtual SStringW GetLBText(int index, BOOL raw = FALSE) = 0;

  void DropDown();
  void CloseUp();
  bool IsDropDown() const { return dropDown_ != nullptr && dropDown_->IsOpen(); }
  SDropDownWnd* GetDropDownWnd() const { return dropDown_; }
  SEdit* GetEditPart() const { return edit_; }
  int GetInitialSel() const { return initSel_; }
  SLayoutSize GetDropHeight() const { return dropHeight_; }

  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  BOOL CreateChildren(pugi::xml_node node) override;
  BOOL FireEvent(EventArgs& evt) override;
  BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;

 protected:
  virtual BOOL CreateListBox(pugi::xml_node node) = 0;
  virtual int GetListBoxHeight() = 0;
  virtual void OnCreateDropDown(SDropDownWnd* dropDown);
  virtual void OnDestroyDropDown(SDropDownWnd* dropDown);
  // Raises the combo selection event.
  virtual void OnSelChanged();

  SDropDownWnd* dropDown_ = nullptr;
  SEdit* edit_ = nullptr;
  bool editable_ = false;
  int initSel_ = -1;
  SLayoutSize dropHeight_{200.0f, SLayoutSize::px};
};

// ---------------------------------------------------------------- real windows

class SRealWnd;

// Makes and destroys the native windows of "realwnd" elements.
struct IRealWndHandler : IObjRef {
  virtual HWND OnRealWndCreate(SRealWnd* wnd) = 0;
  virtual void OnRealWndDestroy(SRealWnd* wnd) = 0;
  virtual BOOL OnRealWndInit(SRealWnd* wnd) = 0;
  virtual BOOL OnRealWndSize(SRealWnd* wnd) = 0;
  virtual BOOL OnRealWndPosition(SRealWnd*, const CRect&) { return FALSE; }
};

// Element holding a native window made by the handler; the toolkit places the
// window over the element and follows its visibility.
class SRealWnd : public SWindow {
 public:
  SOUI_CLASS_NAME(SRealWnd, SWindow, L"realwnd")
  ~SRealWnd() override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  const SStringW& GetParamClass() const { return wndClass_; }
  const SStringW& GetParamTitle() const { return wndName_; }
  HWND GetRealHwnd() const { return realHwnd_; }
  void SetData(LPVOID data) { data_ = data; }
  LPVOID GetData() const { return data_; }
  BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  // Places the native window over the element.
  void ShowRealWindow();
  void OnRelayout(const CRect& rc) override;
  void OnParentVisibilityChanged() override { ShowRealWindow(); }

 protected:
  int OnCreate(void*) override;
  void OnDestroy() override;
  SStringW wndClass_;
  SStringW wndName_;
  HWND realHwnd_ = nullptr;
  LPVOID data_ = nullptr;
  bool handlerCalled_ = false;
};

// ---------------------------------------------------------------- others

class SGifPlayer : public SWindow {
 public:
  SOUI_CLASS_NAME(SGifPlayer, SWindow, L"gifplayer")
  void Start() { playing_ = true; }
  void Stop() { playing_ = false; }
  BOOL IsPlaying() const { return playing_; }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;

 protected:
  bool playing_ = false;
};

class SImageMaskWnd : public SImageWnd {
 public:
  SOUI_CLASS_NAME(SImageMaskWnd, SImageWnd, L"imageMask")
};

// Animated-image skins; only their frames' existence matters to the stand-in.
class SSkinGif : public SSkinImgList {
 public:
  SOUI_CLASS_NAME(SSkinGif, SSkinImgList, L"gif")
};

// ---------------------------------------------------------------- adapters

class SAdapterBase : public TObjRefImpl<IObjRef> {
 public:
  virtual int getCount() = 0;
  // item arrives empty the first time: build it from the template, then fill it.
  virtual void getView(int position, SWindow* item, pugi::xml_node xmlTemplate) = 0;
  void notifyDataSetChanged();
  void SetListener(std::function<void()> l) { listener_ = std::move(l); }

 private:
  std::function<void()> listener_;
};

// List view ("listview") and tile view ("tileview"): rows built from the
// item template by the adapter; all rows exist (no pooling in the stand-in).
class SListView : public SScrollView {
 public:
  SOUI_CLASS_NAME(SListView, SScrollView, L"listview")
  SListView();
  ~SListView() override;
  BOOL SetAdapter(SAdapterBase* adapter);
  SAdapterBase* GetAdapter() const { return adapter_; }
  BOOL CreateChildren(pugi::xml_node node) override;
  int GetItemCount() const { return static_cast<int>(rows_.size()); }
  SWindow* GetItem(int i) const;
  int GetSel() const { return sel_; }
  void SetSel(int sel, BOOL notify = FALSE);
  // Rebuilds the rows from the adapter.
  void Refresh();
  BOOL FireEvent(EventArgs& evt) override;
  // The background, then the rows in view.
  void OnPaint(IRenderTarget* rt) override;

 protected:
  virtual int ItemHeight() const { return itemHeight_; }
  pugi::xml_document template_;
  SAdapterBase* adapter_ = nullptr;
  std::vector<SItemPanel*> rows_;
  int sel_ = -1;
  int itemHeight_ = 30;
  struct Items : IItemContainer {
    SListView* owner;
    void OnItemSetCapture(SItemPanel*, BOOL) override {}
    BOOL OnItemGetRect(SItemPanel* p, CRect& rc) override { p->GetWindowRect(&rc); return TRUE; }
    BOOL IsItemRedrawDelay() override { return TRUE; }
    void OnItemRequestRelayout(SItemPanel*) override {}
  } items_;
};

class STileView : public SListView {
 public:
  SOUI_CLASS_NAME(STileView, SListView, L"tileview")
  STileView();
  BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  int GetScaleSet() const { return scaleSet_; }

 protected:
  int scaleSet_ = 100;
};

// Registers the stock classes above (and "window") in the registry.
class SObjectDefaultRegister {
 public:
  virtual ~SObjectDefaultRegister() = default;
  virtual void RegisterWindows(SObjectFactoryMgr& mgr) const;
  virtual void RegisterSkins(SObjectFactoryMgr& mgr) const;
};

}  // namespace SOUI

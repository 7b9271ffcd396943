// The window tree: windows with attributes, text, visibility, state,
// rectangles from "pos", events, messages and creation from XML.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "soui/SEvents.h"
#include "soui/SResProvider.h"
#include "soui/SSkinPool.h"

namespace SOUI {

class SWindow;

// Timeline: handlers get a frame call while registered.
struct ITimelineHandler {
  virtual ~ITimelineHandler() = default;
  virtual void OnNextFrame() = 0;
};

// What a window tree asks of the host that holds it.
class ISwndContainer {
 public:
  virtual ~ISwndContainer() = default;
  virtual HWND GetHostHwnd() = 0;
  virtual int GetScale() const = 0;
  // The host's event operation: events no window of the tree handled.
  virtual BOOL OnFireEvent(EventArgs& evt) = 0;
  virtual SWindow* OnSetSwndCapture(SWindow* wnd) = 0;  // returns the previous capture
  virtual BOOL OnReleaseSwndCapture() = 0;
  virtual SWindow* GetCapture() = 0;
  virtual SWindow* GetFocus() = 0;
  virtual void OnSetSwndFocus(SWindow* wnd) = 0;
  // Registering twice keeps one entry; unregistering an absent handler is harmless.
  virtual BOOL RegisterTimelineHandler(ITimelineHandler* handler) = 0;
  virtual BOOL UnregisterTimelineHandler(ITimelineHandler* handler) = 0;
  virtual void OnRedraw(SWindow*) {}
  // A window of the tree goes: forget it as capture, focus and hover.
  virtual void OnSwndDestroyed(SWindow*) {}
};

// Plain container for trees not inside a host window (tests, menus).
class SwndContainerImpl : public ISwndContainer {
 public:
  HWND GetHostHwnd() override { return hwnd_; }
  int GetScale() const override { return scale_; }
  BOOL OnFireEvent(EventArgs& evt) override;
  SWindow* OnSetSwndCapture(SWindow* wnd) override;
  BOOL OnReleaseSwndCapture() override;
  SWindow* GetCapture() override { return capture_; }
  SWindow* GetFocus() override { return focus_; }
  void OnSetSwndFocus(SWindow* wnd) override;
  BOOL RegisterTimelineHandler(ITimelineHandler* handler) override;
  BOOL UnregisterTimelineHandler(ITimelineHandler* handler) override;
  void OnSwndDestroyed(SWindow* wnd) override;
  // Calls every registered handler once (tests and hosts drive frames).
  void RunTimelineFrame();
  size_t TimelineHandlerCount() const { return timelines_.size(); }
  void SetHostHwnd(HWND h) { hwnd_ = h; }
  void SetScale(int s) { scale_ = s; }
  // Events that reached the host unhandled (the default host operation keeps them).
  std::function<BOOL(EventArgs&)> onEvent;

 protected:
  HWND hwnd_ = nullptr;
  int scale_ = 100;
  SWindow* capture_ = nullptr;
  SWindow* focus_ = nullptr;
  std::vector<ITimelineHandler*> timelines_;
};

// One coordinate of a "pos".
struct SPosItem {
  enum Type { Normal, Far, Size, PrevFar, PrevNear, Center };
  Type type = Normal;
  SLayoutSize value;
};

// Window state bits.
enum : DWORD {
  WndState_Normal = 0,
  WndState_Hover = 1u,
  WndState_PushDown = 2u,
  WndState_Check = 4u,
  WndState_Invisible = 8u,
  WndState_Disable = 16u,
};
// Window style bit: a click gives the window the focus.
constexpr DWORD SWS_FOCUS_ON_CLICK = 0x20;

class SWindow : public SObjectImpl<IObject> {
 public:
  static const wchar_t* GetClassName() { return L"window"; }
  static const wchar_t* BaseClassName() { return L"object"; }
  static int GetClassType() { return Window; }
  const wchar_t* GetObjectClass() const override { return L"window"; }
  bool IsClass(const wchar_t* name) const override { return std::wcscmp(name, L"window") == 0 || IObject::IsClass(name); }
  int GetObjectType() const override { return Window; }

  SWindow();
  ~SWindow() override;
  SWindow(const SWindow&) = delete;
  SWindow& operator=(const SWindow&) = delete;

  // ---- markup
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  // Attributes (the "class" style first), WM_CREATE, children, layout. False
  // when WM_CREATE fails (-1).
  BOOL InitFromXml(pugi::xml_node node) override;
  // Creates the children of an element. Override to read own markup children.
  virtual BOOL CreateChildren(pugi::xml_node node);
  // Creates windows from XML text (UTF-8 or wide); returns the first created
  // top-level element, null when nothing was created.
  SWindow* CreateChildren(const wchar_t* xml);
  SWindow* CreateChildren(const char* xml);
  // Last value given to an attribute (tests inspect attributes by name).
  SStringW GetAttribute(const SStringW& name) const;
  bool IsLoadedFromXml() const { return fromXml_; }
  bool IsCreated() const { return created_; }

  // ---- tree
  SWindow* GetParent() const { return parent_; }
  SWindow* GetRoot();
  // Takes a reference on the child; after = null appends, ICWND_FIRST puts it first.
  void InsertChild(SWindow* child, SWindow* after = nullptr);
  // Detaches without destroying; the caller gets the tree's reference.
  BOOL RemoveChild(SWindow* child);
  // Sends WM_DESTROY through the subtree, detaches and releases it. Safe
  // from inside the window's own handlers: the object lives until the
  // outermost dispatch on it returns.
  BOOL DestroyWindow();
  BOOL DestroyChild(SWindow* child);
  std::vector<SWindow*> Children() const { return children_; }
  int GetChildrenCount() const { return static_cast<int>(children_.size()); }
  SWindow* GetChild(int index) const;
  SWindow* GetPrevSibling() const;
  // Depth-first over the subtree, first match; not the window itself.
  SWindow* FindChildByName(const SStringW& name, int depth = -1);
  SWindow* FindChildByID(int id, int depth = -1);
  // By name or id and class; a miss is logged.
  template <class T>
  T* FindChildByName2(const SStringW& name, int depth = -1) {
    return Typed<T>(FindChildByName(name, depth), name);
  }
  template <class T>
  T* FindChildByID2(int id, int depth = -1) {
    return Typed<T>(FindChildByID(id, depth), std::to_wstring(id));
  }
  void BringWindowToTop();

  // ---- identity
  int GetID() const override { return id_; }
  void SetID(int id) { id_ = id; }
  SStringW GetName() const override { return name_; }
  void SetName(const SStringW& name) { name_ = name; }
  SWindow* GetOwner() const { return owner_ ? owner_ : parent_; }
  void SetOwner(SWindow* owner) { owner_ = owner; }
  ISwndContainer* GetContainer() const { return container_; }
  // Sets the container of this window and its subtree.
  virtual void SetContainer(ISwndContainer* container);
  ULONG_PTR GetUserData() const { return userData_; }
  void SetUserData(ULONG_PTR data) { userData_ = data; }

  // ---- text, state
  // "@string/" references are resolved.
  virtual void SetWindowText(const SStringW& text);
  virtual SStringW GetWindowText(BOOL raw = FALSE) const;
  void SetVisible(BOOL visible, BOOL redraw = FALSE);
  BOOL IsVisible(BOOL checkParent = FALSE) const;
  DWORD GetState() const { return state_; }
  DWORD ModifyState(DWORD add, DWORD remove, BOOL redraw = FALSE);
  void EnableWindow(BOOL enable, BOOL redraw = FALSE);
  BOOL IsDisabled(BOOL checkParent = FALSE) const;
  void SetCheck(BOOL check);
  BOOL IsChecked() const { return (state_ & WndState_Check) != 0; }
  DWORD GetWndStyle() const { return style_; }
  void ModifyWndStyle(DWORD add, DWORD remove) { style_ = (style_ | add) & ~remove; }
  BYTE GetAlpha() const { return alpha_; }
  void Invalidate();
  int InvalidateCount() const { return invalidates_; }
  ISkinObj* GetSkin() const { return skin_; }
  COLORREF GetBkgndColor() const { return colorBkgnd_; }
  COLORREF GetBorderColor() const { return colorBorder_; }
  const SFontSpec& GetFont() const { return font_; }
  // The style its text is drawn and measured in.
  STextStyle GetTextStyle() const;

  // ---- focus and capture
  void SetFocus();
  void KillFocus();
  BOOL IsFocused() const;
  BOOL IsFocusable() const { return focusable_; }
  SWindow* SetCapture();
  BOOL ReleaseCapture();
  BOOL IsCaptured() const;

  // ---- geometry (host-client coordinates)
  void GetWindowRect(LPRECT rc) const { *rc = rect_; }
  CRect GetWindowRect() const { return rect_; }
  virtual void GetClientRect(LPRECT rc) const;
  CRect GetClientRect() const { CRect r; GetClientRect(&r); return r; }
  // Sets the rectangle; the pos of the window no longer drives it until
  // the next layout of its parent.
  void Move(LPCRECT rc);
  void Move(int x, int y, int cx = -1, int cy = -1);
  int GetScale() const;
  // Content size (text: as the render factory measures it; skin: its size).
  virtual SIZE GetDesiredSize(int wid = -1, int hei = -1);
  BOOL IsLayoutContentSized() const { return posCount_ == 2; }
  // Lays the children out again inside the client area.
  void UpdateChildrenPosition();
  void RequestRelayout();
  virtual void OnRelayout(const CRect& rc);
  const CRect& GetPadding() const { return padding_; }
  const CRect& GetMargin() const { return margin_; }
  bool HasPos() const { return posCount_ != 0; }

  // ---- messages
  LRESULT SSendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0, BOOL* handled = nullptr);
  // Message map: true when handled; result in res.
  virtual BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res);
  virtual UINT OnGetDlgCode() { return 0; }
  virtual BOOL OnSetCursor(const CPoint&) { return FALSE; }
  virtual BOOL OnUpdateToolTip(CPoint, SStringW& tip) { tip = tip_; return !tip_.empty(); }
  // The window under a point (host-client coordinates), deepest first.
  virtual SWindow* SwndFromPoint(CPoint pt, bool includeMsgTransparent = false);
  bool IsMsgTransparent() const { return msgTransparent_; }

  // ---- painting
  virtual void OnPaint(IRenderTarget* rt);
  // Paints this window and its visible children.
  void PaintTree(IRenderTarget* rt);

  // ---- events
  SEventSet* GetEventSet() { return &eventSet_; }
  bool subscribeEvent(int id, EventHandler handler) { return eventSet_.subscribeEvent(id, std::move(handler)); }
  // Own subscribers; unhandled events go on to the owner and then the host.
  virtual BOOL FireEvent(EventArgs& evt);
  // Raises the command event (a click) with this window's id and name.
  BOOL FireCommand();

  // ---- toolkit timers: WM_TIMER with the id reaches ProcessSwndMessage.
  BOOL SetTimer(char id, UINT elapse);
  void KillTimer(char id);
  void KillAllTimers();
  bool HasTimer(char id) const;

  // Re-entrancy guard: the window stays alive while a dispatch runs on it.
  struct DispatchGuard {
    explicit DispatchGuard(SWindow* w) : w_(w) { w_->AddRef(); }
    ~DispatchGuard() { w_->Release(); }
    SWindow* w_;
  };

 protected:
  virtual int OnCreate(void*) { return 0; }
  virtual void OnDestroy() {}
  virtual void OnSize(UINT, CSize) {}
  virtual void OnTimer(char) {}
  virtual void OnShowWindow(BOOL, UINT) {}
  // An ancestor was shown or hidden.
  virtual void OnParentVisibilityChanged() {}
  static void NotifyVisibilityBelow(SWindow* w);
  void ApplyStyleClass(const SStringW& cls);
  bool ParsePos(const SStringW& text);
  CRect ComputeChildRect(SWindow* child, const CRect& parentClient, const CRect* prev);
  template <class T>
  T* Typed(SWindow* w, const SStringW& key);
  void DestroyTree();

  SWindow* parent_ = nullptr;
  std::vector<SWindow*> children_;  // each holds one reference
  SWindow* owner_ = nullptr;
  ISwndContainer* container_ = nullptr;
  int id_ = 0;
  SStringW name_;
  SStringW text_;     // resolved text
  SStringW rawText_;  // as given
  SStringW tip_;
  DWORD state_ = WndState_Normal;
  DWORD style_ = 0;
  bool focusable_ = false;
  bool msgTransparent_ = false;
  bool fromXml_ = false;
  bool created_ = false;
  bool destroyed_ = false;
  bool moved_ = false;  // placed by Move from code: layout leaves it
  BYTE alpha_ = 0xFF;
  ULONG_PTR userData_ = 0;
  SAutoRefPtr<ISkinObj> skin_;
  COLORREF colorBkgnd_ = CR_INVALID;
  COLORREF colorText_ = CR_INVALID;
  COLORREF colorBorder_ = CR_INVALID;
  SFontSpec font_;
  UINT align_ = kAlignLeft;
  CRect rect_;
  CRect padding_;
  CRect margin_;
  int posCount_ = 0;
  SPosItem pos_[4];
  SEventSet eventSet_;
  std::map<SStringW, SStringW> attrs_;
  int invalidates_ = 0;
  std::vector<char> timers_;
};

// Place-holder for InsertChild's "first" position.
#define ICWND_FIRST reinterpret_cast<SOUI::SWindow*>(static_cast<intptr_t>(-1))

void LogFindMiss(const SStringW& key, const wchar_t* cls);

template <class T>
T* SWindow::Typed(SWindow* w, const SStringW& key) {
  if (w && w->IsClass(T::GetClassName())) return static_cast<T*>(w);
  LogFindMiss(key, T::GetClassName());
  return nullptr;
}

}  // namespace SOUI

/*
 * Implements the stock controls of the window tree: text, buttons, images, progress bars,
 * scrolling views, combo boxes, hosts for native windows, and lists. A layout attribute arrives as
 * a name and a value in SetAttribute; a class takes the names it knows, parses them into fields
 * and ends with AfterAttribute, and passes other names to its base. Messages go through
 * ProcessSwndMessage in the same layered way. SItemPanel acts as a small container of its own,
 * routing input to its children and sending their events on to the window that hosts it. SListView
 * fills such panels from an adapter and draws them by scroll offset.
 */
#include "soui/SControls.h"

#include <algorithm>
#include <cstdio>

#include "GLog.h"
#include "soui/SApp.h"

namespace SOUI {

namespace {
// WM_MOUSEHOVER, WM_MOUSELEAVE and WM_SETCURSOR lie outside the WM_MOUSEFIRST to WM_MOUSELAST
// range, so they are named separately. DoFrameEvent would otherwise treat them as messages for the
// panel itself.
bool IsMouseMsg(UINT msg) {
  return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_MOUSEHOVER || msg == WM_MOUSELEAVE ||
         msg == WM_SETCURSOR;
}
// IME messages are not covered by WM_KEYFIRST to WM_KEYLAST, yet composed text must reach the
// focused child just as typed keys do.
bool IsKeyMsg(UINT msg) {
  return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_IME_STARTCOMPOSITION && msg <= WM_IME_COMPOSITION) ||
         msg == WM_IME_CHAR;
}
// The macros sign-extend each half, so a captured pointer left of or above the window gives small
// negative coordinates and not values near 65535.
CPoint PointOf(LPARAM lp) { return CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); }
}  // namespace

// ---------------------------------------------------------------- text

HRESULT SStatic::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (NameEquals(name, L"width")) {
    attrs_[name] = value;
    // Text without a number gives -1, which GetDesiredSize reads as "not set".
    width_ = ParseInt(value, -1);
    return AfterAttribute(name, value, loading, S_OK);
  }
  if (NameEquals(name, L"maxWidth")) {
    attrs_[name] = value;
    maxWidth_ = ParseInt(value, -1);
    return AfterAttribute(name, value, loading, S_OK);
  }
  return SWindow::SetAttribute(name, value, loading);
}

// A fixed width replaces the measured one, and the maximum is applied after it: width 200 with
// maxWidth 120 gives 120. The height stays as the base class measured it.
SIZE SStatic::GetDesiredSize(int wid, int hei) {
  SIZE sz = SWindow::GetDesiredSize(wid, hei);
  if (width_ >= 0) sz.cx = width_;
  if (maxWidth_ >= 0 && sz.cx > maxWidth_) sz.cx = maxWidth_;
  return sz;
}

// ---------------------------------------------------------------- buttons

SButton::SButton() {
  focusable_ = true;
  align_ = kAlignCenter;  // a button's caption sits in its middle
  eventSet_.addEvent(EventCmd::EventID, EventCmd::EventName());
}

HRESULT SButton::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (NameEquals(name, L"cursor")) {
    attrs_[name] = value;
    cursor_ = value;
    return AfterAttribute(name, value, loading, S_OK);
  }
  return SWindow::SetAttribute(name, value, loading);
}

// A click is a press and a release on the same button. The press marks the state and takes the
// capture, so the release arrives here even when the pointer has left the button.
BOOL SButton::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      // The press is swallowed without setting WndState_PushDown, so the release that follows
      // cannot click.
      if (IsDisabled(TRUE)) return TRUE;
      ModifyState(WndState_PushDown, 0, TRUE);
      SetCapture();
      return TRUE;
    case WM_LBUTTONUP: {
      // Read before the next line clears the flag; afterwards there would be no sign that the
      // press began here.
      bool pushed = (state_ & WndState_PushDown) != 0;
      ModifyState(0, WndState_PushDown, TRUE);
      if (IsCaptured()) ReleaseCapture();
      // Releasing outside the rectangle cancels the click, as does the button having been disabled
      // while it was held down.
      if (pushed && !IsDisabled(TRUE) && rect_.PtInRect(PointOf(lp))) {
        // The click handler may destroy this button, so the call runs under a guard.
        DispatchGuard guard(this);
        OnClick();
      }
      return TRUE;
    }
    case WM_MOUSEHOVER: ModifyState(WndState_Hover, 0, TRUE); return TRUE;
    case WM_MOUSELEAVE: ModifyState(0, WndState_Hover, TRUE); return TRUE;
    // Claimed only when a cursor attribute was given; otherwise the message is reported as not
    // handled.
    case WM_SETCURSOR: return !cursor_.empty();
    default: return SWindow::ProcessSwndMessage(msg, wp, lp, res);
  }
}

// The state flips before the command goes out, so a handler that asks IsChecked gets the new
// state.
void SCheckBox::OnClick() {
  SetCheck(!IsChecked());
  FireCommand();
}

// ---------------------------------------------------------------- image

HRESULT SImageWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (NameEquals(name, L"iconIndex")) {
    attrs_[name] = value;
    icon_ = ParseInt(value, 0);
    return AfterAttribute(name, value, loading, S_OK);
  }
  return SWindow::SetAttribute(name, value, loading);
}

// Only a negative index is refused. Any other is stored even when the result is FALSE, which means
// there is no skin or the skin has too few states: with 3 states, index 2 gives TRUE and index 3
// gives FALSE.
BOOL SImageWnd::SetIcon(int index) {
  if (index < 0) return FALSE;
  icon_ = index;
  Invalidate();
  return skin_ && index < skin_->GetStates();
}

void SImageWnd::SetImage(IBitmap* bmp) {
  image_ = bmp;
  Invalidate();
}

SIZE SImageWnd::GetDesiredSize(int wid, int hei) {
  // The order is the one OnPaint uses, bitmap before skin, so the measured size belongs to what is
  // drawn.
  if (image_) return image_->Size();
  if (skin_) return skin_->GetSkinSize();
  return SWindow::GetDesiredSize(wid, hei);
}

void SImageWnd::OnPaint(IRenderTarget* rt) {
  if (!rt) return;
  if (image_) rt->DrawBitmap(&rect_, image_, 0, 0, alpha_);
  else if (skin_) skin_->DrawByIndex(rt, &rect_, icon_, alpha_);
}

// ---------------------------------------------------------------- progress

HRESULT SProgress::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  // The three numbers share one path through a pointer to the field. Text that does not parse
  // leaves the field at its present value. Nothing is clamped here, because the range may not have
  // been read yet.
  int* field = NameEquals(name, L"min") ? &min_ : NameEquals(name, L"max") ? &max_ : NameEquals(name, L"value") ? &value_ : nullptr;
  if (field) {
    attrs_[name] = value;
    *field = ParseInt(value, *field);
    return AfterAttribute(name, value, loading, S_OK);
  }
  // An empty value clears the skin. A name that is not found is logged and leaves the pointer
  // null, and OnPaint then falls back to a colour or draws nothing for that layer.
  SAutoRefPtr<ISkinObj>* skin = NameEquals(name, L"bkgndSkin") ? &bkgndSkin_ : NameEquals(name, L"posSkin") ? &posSkin_ : nullptr;
  if (skin) {
    attrs_[name] = value;
    *skin = value.empty() ? nullptr : GETSKIN(value, GetScale());
    if (!value.empty() && !*skin) GLog::ErrorLogFmt("skin %s not found", ToUtf8(value).c_str());
    return AfterAttribute(name, value, loading, S_OK);
  }
  return SWindow::SetAttribute(name, value, loading);
}

// Paints the background over the whole rectangle and then the filled part from the left. For the
// background a colour wins over the skin; for the filled part the skin wins over the text colour.
void SProgress::OnPaint(IRenderTarget* rt) {
  if (!rt) return;
  if (colorBkgnd_ != CR_INVALID) rt->FillSolidRect(&rect_, colorBkgnd_);
  else if (bkgndSkin_) bkgndSkin_->DrawByIndex(rt, &rect_, 0, alpha_);
  // 64-bit: a wide bar times a large range does not overflow.
  const long long range = static_cast<long long>(max_) - min_;
  // The range is the divisor below, so zero must stop here. A positive range also means min_ is
  // below max_, which std::clamp needs.
  if (range <= 0 || rect_.IsRectEmpty()) return;
  // The attributes may give the value before the range: clamp it here.
  const long long value = std::clamp(value_, min_, max_);
  // A bar 200 wide with range 0 to 50 and value 20 fills 200 * 20 / 50 = 80. The division rounds
  // down, so the bar is completely full only at the maximum.
  const long long width = static_cast<long long>(rect_.Width()) * (value - min_) / range;
  if (width <= 0) return;
  const CRect fill(rect_.left, rect_.top, rect_.left + static_cast<int>(width), rect_.bottom);
  if (posSkin_) posSkin_->DrawByIndex(rt, &fill, 0, alpha_);
  else if (colorText_ != CR_INVALID) rt->FillSolidRect(&fill, colorText_);
}

// Equal limits are accepted, reversed ones change nothing. The value is pulled into the new range:
// 50 becomes 10 when the range becomes 0 to 10.
BOOL SProgress::SetRange(int min, int max) {
  if (min > max) return FALSE;
  min_ = min;
  max_ = max;
  value_ = std::clamp(value_, min_, max_);
  Invalidate();
  return TRUE;
}

// A value out of range is clamped and still reported as success. No event is fired from here.
BOOL SProgress::SetValue(int value) {
  value_ = std::clamp(value, min_, max_);
  Invalidate();
  return TRUE;
}

SSliderBar::SSliderBar() { eventSet_.addEvent(EventSliderPos::EventID, EventSliderPos::EventName()); }

// The event carries value_ as clamped by SetValue, not the requested position. Callers that want
// listeners told must come through here, as SetValue alone is silent.
void SSliderBar::MoveThumbTo(int value) {
  SetValue(value);
  EventSliderPos evt(this, value_);
  FireEvent(evt);
}

// The id must match the one SetWindowText fires: SEventSet refuses subscriptions to an id that was
// not added and ignores it when fired.
SEdit::SEdit() { eventSet_.addEvent(EVT_EXTERNAL_BEGIN - 1, L"on_edit_change"); }

// The text is stored before the event, so a handler reading the control finds the new text.
// Setting the same text again fires again.
void SEdit::SetWindowText(const SStringW& text) {
  SWindow::SetWindowText(text);
  EventById evt(this, EVT_EXTERNAL_BEGIN - 1, L"on_edit_change");
  FireEvent(evt);
}

// ---------------------------------------------------------------- caption

BOOL SCaption::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_LBUTTONDBLCLK) {
    ++dblClicks_;
    return TRUE;
  }
  // Swallowed here so that the base class does not react to presses and moves on the caption.
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_MOUSEMOVE) return TRUE;
  return SWindow::ProcessSwndMessage(msg, wp, lp, res);
}

// ---------------------------------------------------------------- scroll view

void SScrollView::SetViewSize(CSize size) {
  viewSize_ = size;
  SetViewOrigin(origin_);
}

// Scroll positions, pages, wheel steps and size changes all pass through here, which keeps the
// origin between zero and content size minus client size. With content 500 high and a client of
// 200 the limit is 300, so a request for 350 gives 300. Content smaller than the client pins the
// origin at zero.
void SScrollView::SetViewOrigin(CPoint pt) {
  CRect client = GetClientRect();
  int maxX = std::max<LONG>(0, viewSize_.cx - client.Width());
  int maxY = std::max<LONG>(0, viewSize_.cy - client.Height());
  CPoint now(std::clamp<LONG>(pt.x, 0, maxX), std::clamp<LONG>(pt.y, 0, maxY));
  // Scrolling on at either end clamps to the same point, and then there is neither a notification
  // nor a repaint.
  if (now == origin_) return;
  CPoint old = origin_;
  origin_ = now;
  // origin_ already holds the new point, so an override can lay out from it and still has the old
  // one for the distance moved.
  OnViewOriginChanged(old, now);
  Invalidate();
}

// The other axis keeps its position. The last argument has no effect, since SetViewOrigin repaints
// when something moved.
BOOL SScrollView::SetScrollPos(BOOL vertical, int pos, BOOL) {
  CPoint pt = origin_;
  if (vertical) pt.y = pos;
  else pt.x = pos;
  SetViewOrigin(pt);
  return TRUE;
}

// A direction of 1 moves down by one client height and -1 moves up; SetViewOrigin stops at the
// ends.
void SScrollView::ScrollPage(int direction) {
  CPoint pt = origin_;
  pt.y += direction * GetClientRect().Height();
  SetViewOrigin(pt);
}

HRESULT SScrollView::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (NameEquals(name, L"viewSize")) {
    attrs_[name] = value;
    int w = 0, h = 0;
    // Both numbers must parse, as in "300,800"; otherwise the former size stays.
    if (std::swscanf(value.c_str(), L"%d,%d", &w, &h) == 2) viewSize_ = CSize(w, h);
    return AfterAttribute(name, value, loading, S_OK);
  }
  return SWindow::SetAttribute(name, value, loading);
}

BOOL SScrollView::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_MOUSEWHEEL) {
    // The wheel delta is the signed high word, positive when turned away from the user, hence the
    // subtraction below. One notch is 120 and moves 20 pixels. The division comes first, so 240
    // moves 40 while a partial step of 60 moves nothing.
    int delta = static_cast<short>(HIWORD(wp));
    SetViewOrigin(CPoint(origin_.x, origin_.y - delta / 120 * 20));
    return TRUE;
  }
  return SWindow::ProcessSwndMessage(msg, wp, lp, res);
}

// ---------------------------------------------------------------- item panel

SItemPanel* SItemPanel::Create(SWindow* frameHost, pugi::xml_node xml, IItemContainer* container) {
  // The caller owns the returned panel and gives it up with Release, as SListView does for its
  // rows.
  auto* panel = new SItemPanel();
  panel->frameHost_ = frameHost;
  panel->itemContainer_ = container;
  // Host and containers are set before the XML is read, because scale and native window handle are
  // looked up through frameHost_.
  panel->SetContainer(panel);
  if (xml) panel->InitFromXml(xml);
  return panel;
}

// The argument is ignored: a panel stays the container of itself and its children, so their
// capture, focus and hover are tracked here and not in the host.
void SItemPanel::SetContainer(ISwndContainer*) {
  container_ = this;
  for (SWindow* c : children_) c->SetContainer(this);
}

// Entry point for messages from the host. Mouse messages go to the capturing child or the one
// under the point, key messages to the focused child, and the rest to the panel itself. Points
// must be in the panel's coordinates. The result tells whether the receiver handled the message.
BOOL SItemPanel::DoFrameEvent(UINT msg, WPARAM wp, LPARAM lp) {
  DispatchGuard guard(this);
  frameEvents_.push_back(FrameEvent{msg, wp, lp});
  if (IsMouseMsg(msg)) {
    CPoint pt = PointOf(lp);
    // A leave has no useful point, so it goes to the child last hovered. hover_ is cleared first,
    // so code run by that child already sees no hovered child.
    if (msg == WM_MOUSELEAVE) {
      SWindow* old = hover_;
      hover_ = nullptr;
      if (old) old->SSendMessage(WM_MOUSELEAVE);
      return old != nullptr;
    }
    // A capturing child gets the message wherever the pointer is, and hover does not change while
    // the capture lasts.
    SWindow* target = capture_;
    if (!target) {
      target = SwndFromPoint(pt);
      // A hit on the panel's own background counts as no child: the hovered child is left and the
      // message is reported as not handled.
      if (target == this) target = nullptr;
      if (msg == WM_MOUSEMOVE || msg == WM_MOUSEHOVER) {
        if (target != hover_) {
          if (hover_) hover_->SSendMessage(WM_MOUSELEAVE);
          hover_ = target;
          if (hover_) hover_->SSendMessage(WM_MOUSEHOVER, wp, lp);
        }
      }
    }
    if (!target) return FALSE;
    // Focus moves before the press is delivered, so the child already has it while handling the
    // press. A child that cannot take focus leaves the former one in place.
    if (msg == WM_LBUTTONDOWN && target->IsFocusable()) focus_ = target;
    BOOL handled = FALSE;
    target->SSendMessage(msg, wp, lp, &handled);
    return handled;
  }
  if (IsKeyMsg(msg)) {
    if (!focus_) return FALSE;
    BOOL handled = FALSE;
    focus_->SSendMessage(msg, wp, lp, &handled);
    return handled;
  }
  if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS) {
    if (focus_) focus_->SSendMessage(msg, wp, lp);
    return focus_ != nullptr;
  }
  BOOL handled = FALSE;
  SSendMessage(msg, wp, lp, &handled);
  return handled;
}

namespace {

// Draws into another target moved by an offset: a panel's children are laid
// out in the panel's own coordinates and drawn where its container puts it.
class SOffsetRenderTarget : public TObjRefImpl<IRenderTarget> {
 public:
  // The target is held as a plain pointer without a reference, so this object must not outlive it.
  // Draw keeps it on the stack for a single pass.
  SOffsetRenderTarget(IRenderTarget* target, int dx, int dy) : t_(target), dx_(dx), dy_(dy) {}
  HRESULT CreatePen(int style, COLORREF color, int width, IPen** pen) override {
    return t_->CreatePen(style, color, width, pen);
  }
  HRESULT SelectObject(IRenderObj* obj, IRenderObj** old) override { return t_->SelectObject(obj, old); }
  HRESULT DrawArc(LPCRECT rc, float start, float sweep, BOOL useCenter) override {
    CRect r = Moved(rc);
    return t_->DrawArc(&r, start, sweep, useCenter);
  }
  HRESULT FillSolidRect(LPCRECT rc, COLORREF color) override {
    CRect r = Moved(rc);
    return t_->FillSolidRect(&r, color);
  }
  HRESULT DrawBitmap(LPCRECT dest, IBitmap* bitmap, int xSrc, int ySrc, BYTE alpha) override {
    CRect r = Moved(dest);
    return t_->DrawBitmap(&r, bitmap, xSrc, ySrc, alpha);
  }
  HRESULT DrawSkinFrame(const SStringW& skin, IBitmap* image, int frame, int frames, LPCRECT dest,
                        BYTE alpha) override {
    CRect r = Moved(dest);
    return t_->DrawSkinFrame(skin, image, frame, frames, &r, alpha);
  }
  HRESULT DrawSkinFramePatched(const SStringW& skin, IBitmap* image, int frame, int frames, LPCRECT dest,
                               const CRect& margin, BYTE alpha) override {
    CRect r = Moved(dest);
    return t_->DrawSkinFramePatched(skin, image, frame, frames, &r, margin, alpha);
  }
  HRESULT DrawText(const SStringW& text, LPCRECT rc) override {
    CRect r = Moved(rc);
    return t_->DrawText(text, &r);
  }
  void SetTextStyle(const STextStyle& style) override { t_->SetTextStyle(style); }
  HRESULT PushClipRect(LPCRECT rc) override {
    CRect r = Moved(rc);
    return t_->PushClipRect(&r);
  }
  HRESULT PopClip() override { return t_->PopClip(); }
  // The target answers in its own coordinates, so the offset is taken off again: with dx 10, a
  // left edge of 30 is reported as 20.
  HRESULT GetClipBox(LPRECT rc) const override {
    HRESULT hr = t_->GetClipBox(rc);
    if (rc) {
      rc->left -= dx_;
      rc->right -= dx_;
      rc->top -= dy_;
      rc->bottom -= dy_;
    }
    return hr;
  }
  IPen* CurrentPen() const override { return t_->CurrentPen(); }
  void Annotate(const std::string& note) override { t_->Annotate(note); }

 private:
  // Shifts a copy, because callers pass their own layout rectangles, which must not move. The
  // pointer must not be null.
  CRect Moved(LPCRECT rc) const {
    CRect r(*rc);
    r.OffsetRect(dx_, dy_);
    return r;
  }
  IRenderTarget* t_;
  int dx_;
  int dy_;
};

}  // namespace

// Only the drawing is shifted; the children keep their layout. If the panel is laid out at top 0
// and drawn at top 60, a child at 5 appears at 65.
void SItemPanel::Draw(IRenderTarget* rt, const CRect& rc) {
  if (!rt) return;
  char buf[128];
  std::snprintf(buf, sizeof buf, "DrawPanel(%ld,%d,%d,%d,%d)", static_cast<long>(index_), rc.left, rc.top, rc.right,
                rc.bottom);
  rt->Annotate(buf);
  // The children, in the panel's coordinates, moved to where it is drawn.
  SOffsetRenderTarget moved(rt, rc.left - rect_.left, rc.top - rect_.top);
  DispatchGuard guard(this);
  // Loops over a copy, so a change to the child list during painting does not upset the iteration.
  auto kids = children_;
  for (SWindow* c : kids) c->PaintTree(&moved);
}

BOOL SItemPanel::OnUpdateToolTip(CPoint pt, SStringW& tip) {
  SWindow* w = SwndFromPoint(pt);
  // The hit test can return the panel itself; without the second check this would call itself
  // without end.
  if (w && w != this) return w->OnUpdateToolTip(pt, tip);
  return SWindow::OnUpdateToolTip(pt, tip);
}

// The panel's own subscribers come first. If none handles the event and it may bubble, it is
// wrapped in an EventOfPanel, which tells the host which panel it came from.
BOOL SItemPanel::FireEvent(EventArgs& evt) {
  DispatchGuard guard(this);
  // Muting stops the event altogether: it does not reach the host either.
  if (eventSet_.isMuted()) return FALSE;
  eventSet_.FireEvent(evt);
  if (evt.handled) return TRUE;
  if (!frameHost_ || !evt.bubbleUp) return FALSE;
  EventOfPanel wrap(frameHost_, this, &evt);
  BOOL r = frameHost_->FireEvent(wrap);
  // Adds the host's count to the original event, so the child that fired it can tell that it was
  // handled outside.
  evt.handled += wrap.handled;
  return r;
}

HWND SItemPanel::GetHostHwnd() {
  return frameHost_ && frameHost_->GetContainer() ? frameHost_->GetContainer()->GetHostHwnd() : nullptr;
}

int SItemPanel::GetScale() const { return frameHost_ ? frameHost_->GetScale() : 100; }

BOOL SItemPanel::OnFireEvent(EventArgs& evt) { return FireEvent(evt); }

SWindow* SItemPanel::OnSetSwndCapture(SWindow* wnd) {
  SWindow* old = capture_;
  capture_ = wnd;
  // The item container is told after capture_ has changed, here and on release, so it can follow
  // which panel holds the capture.
  if (itemContainer_) itemContainer_->OnItemSetCapture(this, TRUE);
  return old;
}

BOOL SItemPanel::OnReleaseSwndCapture() {
  capture_ = nullptr;
  if (itemContainer_) itemContainer_->OnItemSetCapture(this, FALSE);
  return TRUE;
}

// The panel passes timeline handlers on to the container of its host. Without a host or container
// the registration fails with FALSE.
BOOL SItemPanel::RegisterTimelineHandler(ITimelineHandler* h) {
  ISwndContainer* c = frameHost_ ? frameHost_->GetContainer() : nullptr;
  return c ? c->RegisterTimelineHandler(h) : FALSE;
}

BOOL SItemPanel::UnregisterTimelineHandler(ITimelineHandler* h) {
  ISwndContainer* c = frameHost_ ? frameHost_->GetContainer() : nullptr;
  return c ? c->UnregisterTimelineHandler(h) : FALSE;
}

// These are plain pointers, so a window that goes away must be dropped from them, or DoFrameEvent
// would send to a dead child.
void SItemPanel::OnSwndDestroyed(SWindow* wnd) {
  if (capture_ == wnd) capture_ = nullptr;
  if (focus_ == wnd) focus_ = nullptr;
  if (hover_ == wnd) hover_ = nullptr;
}

// ---------------------------------------------------------------- combo base

SComboBase::SComboBase() {
  focusable_ = true;
  eventSet_.addEvent(EventCBSelChange::EventID, EventCBSelChange::EventName());
}

SComboBase::~SComboBase() {
  if (dropDown_) dropDown_->Release();
}

HRESULT SComboBase::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  HRESULT hr;
  if (NameEquals(name, L"dropHeight")) {
    dropHeight_ = SResProviderMgr::GetLayoutSize(value);
    hr = S_OK;
  } else if (NameEquals(name, L"curSel")) {
    initSel_ = ParseInt(value, -1);
    hr = S_OK;
  } else if (NameEquals(name, L"dropDown")) {
    // The value reads inverted: "0" makes the combo editable, other numbers do not. Text that is
    // no number counts as 1, so not editable.
    editable_ = ParseInt(value, 1) == 0;
    hr = S_OK;
  } else {
    return SWindow::SetAttribute(name, value, loading);
  }
  attrs_[name] = value;
  return AfterAttribute(name, value, loading, hr);
}

BOOL SComboBase::CreateChildren(pugi::xml_node node) {
  if (editable_ && !edit_) {
    edit_ = new SEdit();
    InsertChild(edit_);
    // Gives up the creator's reference; the tree keeps the edit from here on.
    edit_->Release();
    // The edit is not built from XML, so its WM_CREATE is sent by hand.
    edit_->SSendMessage(WM_CREATE);
  }
  return CreateListBox(node);
}

// Does nothing while already open. CloseUp throws the window away, so a later drop builds a fresh
// one with the scale and host handle of that moment.
void SComboBase::DropDown() {
  if (IsDropDown()) return;
  if (!dropDown_) {
    dropDown_ = new SDropDownWnd();
    dropDown_->Host().SetScale(GetScale());
    dropDown_->Host().SetHostHwnd(container_ ? container_->GetHostHwnd() : nullptr);
    dropDown_->SetContainer(&dropDown_->Host());
  }
  // Opened and sized before the hook runs, so OnCreateDropDown fills a window that already has its
  // final rectangle.
  dropDown_->SetOpen(true);
  CRect rc(0, 0, rect_.Width(), GetListBoxHeight());
  dropDown_->Move(&rc);
  OnCreateDropDown(dropDown_);
}

void SComboBase::CloseUp() {
  if (!dropDown_) return;
  SDropDownWnd* dd = dropDown_;
  // Cleared first: a second CloseUp, caused by focus or destroy handling below, then returns at
  // once instead of releasing twice.
  dropDown_ = nullptr;
  SWindow::DispatchGuard guard(dd);
  // The hook runs while the window and its content still exist, which is the last chance to take
  // things out of it.
  OnDestroyDropDown(dd);
  dd->SetOpen(false);
  dd->DestroyWindow();
  dd->Release();
}

void SComboBase::OnCreateDropDown(SDropDownWnd*) {}
void SComboBase::OnDestroyDropDown(SDropDownWnd*) {}

void SComboBase::OnSelChanged() {
  EventCBSelChange evt(this, GetCurSel());
  FireEvent(evt);
}

BOOL SComboBase::FireEvent(EventArgs& evt) { return SWindow::FireEvent(evt); }

BOOL SComboBase::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_LBUTTONDOWN) {
    if (IsDropDown()) CloseUp();
    else DropDown();
    return TRUE;
  }
  // Escape and Enter are taken only while the list is open; otherwise they go on to the base
  // class.
  if (msg == WM_KEYDOWN && (wp == VK_ESCAPE || wp == VK_RETURN) && IsDropDown()) {
    CloseUp();
    return TRUE;
  }
  // The list must not outlive the combo. There is no return here, because the base class needs
  // WM_DESTROY too.
  if (msg == WM_DESTROY) CloseUp();
  return SWindow::ProcessSwndMessage(msg, wp, lp, res);
}

// ---------------------------------------------------------------- real window

SRealWnd::~SRealWnd() = default;

HRESULT SRealWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (NameEquals(name, L"wndclass")) {
    attrs_[name] = value;
    wndClass_ = value;
    return AfterAttribute(name, value, loading, S_OK);
  }
  if (NameEquals(name, L"wndname")) {
    attrs_[name] = value;
    wndName_ = value;
    return AfterAttribute(name, value, loading, S_OK);
  }
  return SWindow::SetAttribute(name, value, loading);
}

// The native window is made by the application's handler. Without an application or a handler the
// control stays empty, and creation still succeeds.
int SRealWnd::OnCreate(void*) {
  IRealWndHandler* h = SApplication::getSingletonPtr() ? SApplication::getSingletonPtr()->GetRealWndHandler() : nullptr;
  if (h) {
    handlerCalled_ = true;
    realHwnd_ = h->OnRealWndCreate(this);
    h->OnRealWndInit(this);
  }
  return 0;
}

void SRealWnd::OnDestroy() {
  IRealWndHandler* h = SApplication::getSingletonPtr() ? SApplication::getSingletonPtr()->GetRealWndHandler() : nullptr;
  // handlerCalled_ pairs this call with OnRealWndCreate, so a handler that was installed later is
  // not told to destroy something it did not create.
  if (h && handlerCalled_) h->OnRealWndDestroy(this);
  handlerCalled_ = false;
  realHwnd_ = nullptr;
}

BOOL SRealWnd::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  // The base class goes first, so size and visibility are up to date when the native window is
  // placed.
  BOOL r = SWindow::ProcessSwndMessage(msg, wp, lp, res);
  if (msg == WM_SIZE || msg == WM_SHOWWINDOW) ShowRealWindow();
  return r;
}

void SRealWnd::OnRelayout(const CRect& rc) {
  SWindow::OnRelayout(rc);
  ShowRealWindow();
}

// Brings the native window in line with the control. A handler that returns nonzero has placed it
// itself; otherwise it is put on rect_ and shown or hidden with the control.
void SRealWnd::ShowRealWindow() {
  if (!realHwnd_) return;
  IRealWndHandler* h = SApplication::getSingletonPtr() ? SApplication::getSingletonPtr()->GetRealWndHandler() : nullptr;
  if (h && h->OnRealWndSize(this)) return;
  PlaceNativeWindow(realHwnd_, container_ ? container_->GetHostHwnd() : nullptr, rect_, IsVisible(TRUE) != FALSE);
}

// ---------------------------------------------------------------- others

HRESULT SGifPlayer::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  return SWindow::SetAttribute(name, value, loading);
}

void SAdapterBase::notifyDataSetChanged() {
  if (listener_) listener_();
}

SListView::SListView() { items_.owner = this; }

SListView::~SListView() {
  for (SItemPanel* p : rows_) p->Release();
  if (adapter_) adapter_->Release();
}

BOOL SListView::CreateChildren(pugi::xml_node node) {
  if (pugi::xml_node t = node.child("template")) {
    template_.reset();
    // A copy of its own, so later rows do not depend on the layout document staying loaded.
    template_.append_copy(t);
    if (int h = ParseInt(FromUtf8(t.attribute("itemHeight").value()), 0); h > 0) itemHeight_ = h;
  }
  return TRUE;
}

BOOL SListView::SetAdapter(SAdapterBase* adapter) {
  // Taken before the old adapter is released, so setting the same adapter again does not free it.
  if (adapter) adapter->AddRef();
  if (adapter_) {
    // Stops the old adapter, which others may still hold, from refreshing this list.
    adapter_->SetListener(nullptr);
    adapter_->Release();
  }
  adapter_ = adapter;
  if (adapter_) adapter_->SetListener([this] { Refresh(); });
  Refresh();
  return TRUE;
}

SWindow* SListView::GetItem(int i) const { return i >= 0 && i < GetItemCount() ? rows_[i] : nullptr; }

// -1 clears the selection. Other indexes out of range and the current one are ignored, so no event
// is fired without a change.
void SListView::SetSel(int sel, BOOL notify) {
  if (sel < -1 || sel >= GetItemCount() || sel == sel_) return;
  int old = sel_;
  sel_ = sel;
  if (notify) {
    EventTCSelChanged evt(this);
    evt.nOldSel = old;
    evt.nNewSel = sel;
    FireEvent(evt);
  }
}

// Brings the rows in line with the adapter: surplus ones are dropped from the end, so the others
// keep their index, and then each is sized and filled by getView. This also runs when the adapter
// reports a change.
void SListView::Refresh() {
  pugi::xml_node tpl = template_.first_child();
  int n = adapter_ ? adapter_->getCount() : 0;
  // Rows already built are re-filled; missing ones are made empty and built by the adapter.
  while (static_cast<int>(rows_.size()) > n) {
    SItemPanel* p = rows_.back();
    rows_.pop_back();
    p->DestroyWindow();
    p->Release();
  }
  CRect client = GetClientRect();
  for (int i = 0; i < n; ++i) {
    if (i >= static_cast<int>(rows_.size())) {
      SItemPanel* p = SItemPanel::Create(this, pugi::xml_node(), &items_);
      rows_.push_back(p);
    }
    SItemPanel* p = rows_[i];
    p->SetItemIndex(i);
    // Rows are laid out at 0,0; OnPaint decides where each one appears, so scrolling needs no new
    // layout.
    CRect rc(0, 0, client.Width(), ItemHeight());
    p->Move(&rc);
    adapter_->getView(i, p, tpl);
  }
  // A selection beyond the new end is dropped without an event: going from 5 rows to 3 turns 4
  // into -1 but keeps 2.
  if (sel_ >= n) sel_ = -1;
  // Sets the content height, 300 for 10 rows of 30, and pulls the origin back when the list got
  // shorter.
  SetViewSize(CSize(client.Width(), n * ItemHeight()));
}

BOOL SListView::FireEvent(EventArgs& evt) { return SScrollView::FireEvent(evt); }

void SListView::OnPaint(IRenderTarget* rt) {
  if (!rt) return;
  SScrollView::OnPaint(rt);
  const CRect client = GetClientRect();
  const int h = ItemHeight();
  // The height is a divisor below.
  if (h <= 0) return;
  rt->PushClipRect(&client);
  // Starts at the first row that is at least partly visible. With origin 70 and height 30 that is
  // row 2, drawn at 60 - 70 = -10, which is why the clip is needed. The loop stops at the first
  // row below the client area.
  for (int i = std::max(0, static_cast<int>(origin_.y) / h); i < GetItemCount(); ++i) {
    CRect rc(0, 0, client.Width(), h);
    rc.OffsetRect(client.left, client.top + i * h - origin_.y);
    if (rc.top >= client.bottom) break;
    rows_[static_cast<size_t>(i)]->Draw(rt, rc);
  }
  rt->PopClip();
}

STileView::STileView() { eventSet_.addEvent(EventTCSelChanged::EventID, EventTCSelChanged::EventName()); }

BOOL STileView::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == 2024) {
    scaleSet_ = static_cast<int>(wp);
    return TRUE;
  }
  return SListView::ProcessSwndMessage(msg, wp, lp, res);
}

// These classes become available by name through the factory manager; CreateObject gives null for
// a name that nobody registered.
void SObjectDefaultRegister::RegisterWindows(SObjectFactoryMgr& mgr) const {
  mgr.Register<SWindow>();
  mgr.Register<SStatic>();
  mgr.Register<SButton>();
  mgr.Register<SImageButton>();
  mgr.Register<SCheckBox>();
  mgr.Register<SImageWnd>();
  mgr.Register<SProgress>();
  mgr.Register<SSliderBar>();
  mgr.Register<SEdit>();
  mgr.Register<SCaption>();
  mgr.Register<SScrollView>();
  mgr.Register<SRealWnd>();
  mgr.Register<SListView>();
  mgr.Register<STileView>();
}

void SObjectDefaultRegister::RegisterSkins(SObjectFactoryMgr& mgr) const {
  mgr.Register<SSkinImgList>();
  mgr.Register<SSkinImgFrame>();
  mgr.Register<SSkinColorRect>();
}

}  // namespace SOUI

#include "shell/SListBoxEx1.h"

#include <algorithm>

#include "GLog.h"
#include "soui/SApp.h"

namespace SOUI {

namespace {
LPARAM PointParam(const CPoint& pt) { return MAKELPARAM(pt.x, pt.y); }
}  // namespace

SListBoxEx1::SListBoxEx1() {
  style_ |= SWS_FOCUS_ON_CLICK;
  focusable_ = true;
  eventSet_.addEvent(EventOfPanel::EventID, EventOfPanel::EventName());
  eventSet_.addEvent(EventLBGetDispInfo::EventID, EventLBGetDispInfo::EventName());
  eventSet_.addEvent(EventLBSelChanging::EventID, EventLBSelChanging::EventName());
  eventSet_.addEvent(EventLBSelChanged::EventID, EventLBSelChanged::EventName());
}

SListBoxEx1::~SListBoxEx1() {
  for (SItemPanel* p : items_) p->Release();
}

HRESULT SListBoxEx1::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  HRESULT hr;
  if (NameEquals(name, L"itemHeight")) {
    // A zero or negative height would divide by zero in the hit test.
    itemHeight_ = std::max(1, ParseInt(value, itemHeight_));
    hr = S_HANDLED_NO_REPAINT;
  } else if (NameEquals(name, L"itemSkin")) {
    itemSkin_ = GETSKIN(value, GetScale());
    hr = S_OK;
  } else if (NameEquals(name, L"colorItemBkgnd") || NameEquals(name, L"colorItemSelBkgnd") ||
             NameEquals(name, L"colorItemHotBkgnd")) {
    if (value.empty()) {
      hr = E_FAIL;
    } else {
      COLORREF c = SResProviderMgr::GetColor(value);
      if (NameEquals(name, L"colorItemBkgnd")) colorItemBkgnd_ = c;
      else if (NameEquals(name, L"colorItemSelBkgnd")) colorItemSelBkgnd_ = c;
      else colorItemHotBkgnd_ = c;
      hr = S_HANDLED_NO_REPAINT;
    }
  } else if (NameEquals(name, L"itemRedrawDelay")) {
    itemRedrawDelay_ = ParseInt(value, itemRedrawDelay_);
    hr = S_OK;
  } else if (NameEquals(name, L"hotTrack")) {
    hotTrack_ = ParseInt(value, 0) != 0;
    hr = S_HANDLED_NO_REPAINT;
  } else {
    return SScrollView::SetAttribute(name, value, loading);
  }
  attrs_[name] = value;
  return AfterAttribute(name, value, loading, hr);
}

BOOL SListBoxEx1::CreateChildren(pugi::xml_node node) {
  if (pugi::xml_node t = node.child("template")) template_.append_copy(t);
  if (pugi::xml_node items = node.child("items")) {
    for (pugi::xml_node item = items.child("item"); item; item = item.next_sibling("item")) {
      InsertItem(-1, item, ParseInt(FromUtf8(item.attribute("itemdata").value()), 0));
    }
    SetCurSel(ParseInt(FromUtf8(items.attribute("cursel").value()), -1));
  }
  return TRUE;
}

int SListBoxEx1::InsertItem(int index, const wchar_t* xml, LPARAM data) {
  if (!xml) {
    pugi::xml_node t = template_.child("template");
    return t ? InsertItem(index, t, data) : -1;
  }
  pugi::xml_document doc;
  std::string text = ToUtf8(xml);
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) return -1;
  pugi::xml_node first = doc.first_child();
  while (first && first.type() != pugi::node_element) first = first.next_sibling();
  return first ? InsertItem(index, first, data) : -1;
}

int SListBoxEx1::InsertItem(int index, pugi::xml_node xml, LPARAM data) {
  SItemPanel* panel = SItemPanel::Create(this, xml, this);
  if (index < 0 || index >= GetCount()) index = GetCount();
  panel->SetItemData(data);
  CRect rc(0, 0, GetClientRect().Width(), itemHeight_);
  panel->Move(&rc);
  if (itemSkin_) panel->SetSkin(itemSkin_);
  panel->SetColor(colorItemBkgnd_, colorItemSelBkgnd_);
  items_.insert(items_.begin() + index, panel);
  if (selected_ >= index) ++selected_;
  if (hover_ >= index) ++hover_;
  Renumber(index);
  UpdateViewSize();
  return index;
}

BOOL SListBoxEx1::SetItemCount(int n, const wchar_t* xml) {
  if (!items_.empty() || n < 0) return FALSE;
  pugi::xml_document doc;
  pugi::xml_node tpl = template_.child("template");
  if (xml) {
    std::string text = ToUtf8(xml);
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) return FALSE;
    tpl = doc.first_child();
    while (tpl && tpl.type() != pugi::node_element) tpl = tpl.next_sibling();
  }
  if (!tpl) return FALSE;
  CRect rc(0, 0, GetClientRect().Width(), itemHeight_);
  for (int i = 0; i < n; ++i) {
    SItemPanel* panel = SItemPanel::Create(this, tpl, this);
    panel->Move(&rc);
    if (itemSkin_) panel->SetSkin(itemSkin_);
    items_.push_back(panel);
    panel->SetItemIndex(i);
  }
  UpdateViewSize();
  return TRUE;
}

void SListBoxEx1::DeleteItem(int index) {
  SItemPanel* panel = Panel(index);
  if (!panel) return;
  if (capture_ == panel) {
    capture_ = nullptr;
    ReleaseCapture();
  }
  items_.erase(items_.begin() + index);
  panel->DestroyWindow();
  panel->Release();
  if (selected_ == index) selected_ = -1;
  else if (selected_ > index) --selected_;
  if (hover_ == index) hover_ = -1;
  else if (hover_ > index) --hover_;
  Renumber(index);
  UpdateViewSize();
}

void SListBoxEx1::DeleteAllItems(BOOL redraw) {
  auto items = std::move(items_);
  items_.clear();
  for (SItemPanel* p : items) {
    p->DestroyWindow();
    p->Release();
  }
  selected_ = -1;
  hover_ = -1;
  capture_ = nullptr;
  ReleaseCapture();
  SetViewSize(CSize(0, 0));
  if (redraw) Invalidate();
}

BOOL SListBoxEx1::SetCurSel(int index) {
  if (index >= GetCount()) return FALSE;
  if (index < 0) index = -1;
  if (index == selected_) return FALSE;
  int old = selected_;
  selected_ = index;
  if (SItemPanel* p = Panel(old)) {
    p->ModifyItemState(0, WndState_Check);
    if (IsVisible(TRUE)) RedrawItem(old);
  }
  if (selected_ == -1) return TRUE;
  Panel(selected_)->ModifyItemState(WndState_Check, 0);
  if (IsVisible(TRUE)) RedrawItem(selected_);
  return TRUE;
}

LPARAM SListBoxEx1::GetItemData(int index) const {
  SItemPanel* p = Panel(index);
  return p ? p->GetItemData() : 0;
}

void SListBoxEx1::SetItemData(int index, LPARAM data) {
  if (SItemPanel* p = Panel(index)) p->SetItemData(data);
}

SWindow* SListBoxEx1::GetItemPanel(int index) const { return Panel(index); }

void SListBoxEx1::UpdateViewSize() {
  CRect client = GetClientRect();
  CSize size(client.Width(), GetCount() * itemHeight_);
  if (client.Height() < size.cy) size.cx -= GetSbWidth();
  SetViewSize(size);
}

void SListBoxEx1::MovePanels() {
  CRect rc(0, 0, GetClientRect().Width(), itemHeight_);
  for (SItemPanel* p : items_) p->Move(&rc);
}

void SListBoxEx1::Renumber(int from) {
  for (int i = std::max(0, from); i < GetCount(); ++i) items_[i]->SetItemIndex(i);
}

void SListBoxEx1::EnsureVisible(int index) {
  if (index < 0 || index >= GetCount()) return;
  CRect client = GetClientRect();
  int first = (origin_.y + itemHeight_ - 1) / itemHeight_;
  int visible = client.Height() / itemHeight_;
  if (first <= index && index <= first + visible - 1) return;
  int offset = index - first;
  if (index >= first) offset = offset - visible + 1;
  SetScrollPos(TRUE, GetScrollPos(TRUE) + offset * itemHeight_);
}

int SListBoxEx1::HitTest(CPoint& pt) {
  CRect client = GetClientRect();
  int y = pt.y + origin_.y - client.top;
  if (y < 0) return -1;  // above the first item
  int i = y / itemHeight_;
  if (i >= GetCount()) return -1;
  pt.x -= client.left;
  pt.y = y % itemHeight_;
  return i;
}

CRect SListBoxEx1::GetItemRect(int index) const {
  CRect client = GetClientRect();
  CRect rc;
  rc.left = client.left - origin_.x;
  rc.top = client.top - origin_.y + index * itemHeight_;
  rc.right = rc.left + client.Width();
  rc.bottom = rc.top + itemHeight_;
  return rc;
}

void SListBoxEx1::RedrawItem(int index) {
  if (!IsVisible(TRUE)) return;
  CRect rc = GetItemRect(index);
  CRect meet;
  if (!meet.IntersectRect(rc, GetClientRect())) return;
  // A target of the application's renderer, clipped to the item.
  IRenderTarget* made = nullptr;
  if (!CurrentRenderFactory()->CreateRenderTarget(&made, rc.right, rc.bottom) || !made) return;
  SAutoRefPtr<IRenderTarget> rt;
  rt.Attach(made);
  rt->PushClipRect(&rc);
  SSendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(rt.get()));
  DrawItem(rt, rc, index);
  rt->PopClip();
  lastRedraw_ = rt;
}

void SListBoxEx1::OnPaint(IRenderTarget* rt) {
  if (!rt) return;
  SWindow::OnPaint(rt);
  CRect client = GetClientRect();
  rt->PushClipRect(&client);
  CRect clip;
  rt->GetClipBox(&clip);
  int first = origin_.y / itemHeight_;
  int pageItems = (client.Height() + itemHeight_ - 1) / itemHeight_ + 1;
  for (int i = first; i < GetCount() && i < first + pageItems; ++i) {
    CRect rc(0, 0, client.Width(), itemHeight_);
    rc.OffsetRect(0, i * itemHeight_ - origin_.y);
    rc.OffsetRect(client.left, client.top);
    CRect meet;
    if (meet.IntersectRect(rc, clip)) DrawItem(rt, rc, i);
  }
  rt->PopClip();
}

void SListBoxEx1::DrawItem(IRenderTarget* rt, CRect& rc, int index) {
  SItemPanel* panel = Panel(index);
  if (!panel || !rt) return;
  DispatchGuard guard(panel);
  int state = 0;
  COLORREF bk = colorItemBkgnd_;
  if (index == selected_) {
    if (itemSkin_) state = 2;
    else if (colorItemSelBkgnd_ != CR_INVALID) bk = colorItemSelBkgnd_;
  } else if (index == hover_ && hotTrack_) {
    if (itemSkin_) state = 1;
    else if (colorItemHotBkgnd_ != CR_INVALID) bk = colorItemHotBkgnd_;
  }
  if (bk != CR_INVALID) rt->FillSolidRect(&rc, bk);
  if (itemSkin_) itemSkin_->DrawByIndex(rt, &rc, state);
  EventLBGetDispInfo evt(this);
  evt.iItem = index;
  evt.pItem = panel;
  evt.bSel = index == selected_;
  evt.bHover = index == hover_;
  FireEvent(evt);
  panel->Draw(rt, rc);
}

void SListBoxEx1::NotifySelChange(int oldSel, int newSel) {
  DispatchGuard guard(this);
  EventLBSelChanging changing(this);
  changing.nOldSel = oldSel;
  changing.nNewSel = newSel;
  FireEvent(changing);
  if (changing.bCancel) return;
  selected_ = newSel;
  if (SItemPanel* p = Panel(oldSel)) {
    p->ModifyItemState(0, WndState_Check);
    RedrawItem(oldSel);
  }
  if (SItemPanel* p = Panel(selected_)) {
    p->ModifyItemState(WndState_Check, 0);
    RedrawItem(selected_);
  }
  EventLBSelChanged changed(this);
  changed.nOldSel = oldSel;
  changed.nNewSel = newSel;
  FireEvent(changed);
}

void SListBoxEx1::OnItemSetCapture(SItemPanel* panel, BOOL take) {
  if (take) {
    SetCapture();
    capture_ = panel;
  } else if (panel == capture_) {
    ReleaseCapture();
    capture_ = nullptr;
  }
}

BOOL SListBoxEx1::OnItemGetRect(SItemPanel* panel, CRect& rc) {
  rc = GetItemRect(static_cast<int>(panel->GetItemIndex()));
  return TRUE;
}

void SListBoxEx1::OnItemRequestRelayout(SItemPanel* panel) {
  CRect rc = panel->GetWindowRect();
  panel->Move(&rc);
}

void SListBoxEx1::OnMouseEvent(UINT msg, WPARAM wp, LPARAM lp) {
  DispatchGuard guard(this);
  CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
  if (msg == WM_LBUTTONUP && hover_ != selected_) NotifySelChange(selected_, hover_);
  if (capture_) {
    CRect rc = GetItemRect(static_cast<int>(capture_->GetItemIndex()));
    CPoint rel(pt.x - rc.left, pt.y - rc.top);
    SItemPanel* p = capture_;
    DispatchGuard pg(p);
    p->DoFrameEvent(msg, wp, PointParam(rel));
    return;
  }
  if ((style_ & SWS_FOCUS_ON_CLICK) && (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN)) {
    SetFocus();
  }
  int h = HitTest(pt);
  if (h != hover_) {
    int old = hover_;
    hover_ = h;
    if (SItemPanel* p = Panel(old)) {
      DispatchGuard pg(p);
      RedrawItem(old);
      p->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
    }
    if (SItemPanel* p = Panel(hover_)) {
      DispatchGuard pg(p);
      RedrawItem(hover_);
      p->DoFrameEvent(WM_MOUSEHOVER, wp, PointParam(pt));
    }
  }
  if (msg == WM_LBUTTONDOWN && selected_ != -1 && selected_ != hover_) {
    if (SItemPanel* p = Panel(selected_)) p->ClearFocus();
  }
  if (SItemPanel* p = Panel(hover_)) {
    DispatchGuard pg(p);
    p->DoFrameEvent(msg, wp, PointParam(pt));
  }
}

void SListBoxEx1::OnMouseLeave() {
  if (hover_ == -1) return;
  int old = hover_;
  hover_ = -1;
  if (SItemPanel* p = Panel(old)) p->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
}

BOOL SListBoxEx1::OnKeyEvent(UINT msg, WPARAM wp, LPARAM lp) {
  SItemPanel* p = capture_ ? capture_ : Panel(selected_);
  if (!p) return FALSE;
  DispatchGuard pg(p);
  return p->DoFrameEvent(msg, wp, lp);
}

// The owner is the window that holds the list (a combo box); without one the
// list keeps Escape, Enter and characters to itself.
void SListBoxEx1::OnKeyDown(UINT key, WPARAM wp, LPARAM lp) {
  if (key == VK_ESCAPE && owner_) {
    owner_->SSendMessage(WM_KEYDOWN, wp, lp);
    return;
  }
  int now = -1;
  if (key == VK_DOWN && selected_ < GetCount() - 1) now = selected_ + 1;
  else if (key == VK_UP && selected_ > 0) now = selected_ - 1;
  else if (key == VK_RETURN && owner_) now = selected_;
  else if (key == VK_PRIOR) ScrollPage(-1);
  else if (key == VK_NEXT) ScrollPage(1);
  if (now != -1) {
    EnsureVisible(now);
    NotifySelChange(selected_, now);
  }
}

void SListBoxEx1::OnChar(WPARAM wp, LPARAM lp) {
  if (owner_) owner_->SSendMessage(WM_CHAR, wp, lp);
}

BOOL SListBoxEx1::OnSetCursor(const CPoint& pt) {
  SItemPanel* p = capture_;
  CRect rc;
  if (p) {
    rc = GetItemRect(static_cast<int>(p->GetItemIndex()));
  } else if ((p = Panel(hover_))) {
    rc = GetItemRect(hover_);
  }
  if (p && p->DoFrameEvent(WM_SETCURSOR, 0, MAKELPARAM(pt.x - rc.left, pt.y - rc.top))) return TRUE;
  return SScrollView::OnSetCursor(pt);
}

BOOL SListBoxEx1::OnUpdateToolTip(CPoint pt, SStringW& tip) {
  SItemPanel* p = Panel(hover_);
  if (!p) return SScrollView::OnUpdateToolTip(pt, tip);
  CRect rc = GetItemRect(hover_);
  return p->OnUpdateToolTip(CPoint(pt.x - rc.left, pt.y - rc.top), tip);
}

void SListBoxEx1::OnViewOriginChanged(CPoint, CPoint) {
  if (selected_ == -1 || !IsFocused()) return;
  if (SItemPanel* p = Panel(selected_)) {
    p->DoFrameEvent(WM_KILLFOCUS, 0, 0);
    p->DoFrameEvent(WM_SETFOCUS, 0, 0);
  }
}

BOOL SListBoxEx1::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_MOUSEWHEEL) return SScrollView::ProcessSwndMessage(msg, wp, lp, res);
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
    OnMouseEvent(msg, wp, lp);
    return TRUE;
  }
  if ((msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_IME_STARTCOMPOSITION && msg <= WM_IME_COMPOSITION) ||
      msg == WM_IME_CHAR) {
    if (OnKeyEvent(msg, wp, lp)) return TRUE;
    if (msg == WM_KEYDOWN) {
      OnKeyDown(static_cast<UINT>(wp), wp, lp);
      return TRUE;
    }
    if (msg == WM_CHAR) {
      OnChar(wp, lp);
      return TRUE;
    }
    return SScrollView::ProcessSwndMessage(msg, wp, lp, res);
  }
  switch (msg) {
    case WM_DESTROY:
      DeleteAllItems(FALSE);
      return SScrollView::ProcessSwndMessage(msg, wp, lp, res);
    case WM_PAINT: OnPaint(reinterpret_cast<IRenderTarget*>(wp)); return TRUE;
    case WM_MOUSELEAVE: OnMouseLeave(); return TRUE;
    case WM_SIZE:
    case WM_NCCALCSIZE:
      SScrollView::ProcessSwndMessage(msg, wp, lp, res);
      MovePanels();
      return TRUE;
    case WM_SETFOCUS:
      SScrollView::ProcessSwndMessage(msg, wp, lp, res);
      if (SItemPanel* p = Panel(selected_)) p->DoFrameEvent(WM_SETFOCUS, 0, 0);
      return TRUE;
    case WM_KILLFOCUS:
      SScrollView::ProcessSwndMessage(msg, wp, lp, res);
      if (SItemPanel* p = Panel(selected_)) {
        p->DoFrameEvent(WM_KILLFOCUS, 0, 0);
        RedrawItem(selected_);
      }
      return TRUE;
    case WM_SETCURSOR:
      res = OnSetCursor(CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
      return TRUE;
    default: return SScrollView::ProcessSwndMessage(msg, wp, lp, res);
  }
}

}  // namespace SOUI

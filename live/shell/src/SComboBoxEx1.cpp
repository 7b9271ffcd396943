#include "shell/SComboBoxEx1.h"

#include <algorithm>

#include "GLog.h"
#include "soui/SApp.h"

namespace SOUI {

SComboBoxEx1::SComboBoxEx1() {
  eventSet_.addEvent(EventOfComoboxExItem::EventID, EventOfComoboxExItem::EventName());
}

SComboBoxEx1::~SComboBoxEx1() {
  if (listBox_) listBox_->Release();
}

HRESULT SComboBoxEx1::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (NameEquals(name, L"id_text")) {
    textId_ = ParseInt(value, 0);
  } else if (NameEquals(name, L"id_icon")) {
    iconId_ = ParseInt(value, 0);
  } else {
    return SComboBase::SetAttribute(name, value, loading);
  }
  attrs_[name] = value;
  return AfterAttribute(name, value, loading, S_HANDLED_NO_REPAINT);
}

BOOL SComboBoxEx1::CreateListBox(pugi::xml_node node) {
  SApplication* app = SApplication::getSingletonPtr();
  SWindow* wnd = app ? app->CreateWindowByName(SListBoxEx1::GetClassName()) : nullptr;
  if (wnd && !wnd->IsClass(SListBoxEx1::GetClassName())) {
    wnd->Release();
    wnd = nullptr;
  }
  if (!wnd) {
    GLog::ErrorLog("comboboxex1: class listboxex1 is not registered; using the built-in list");
    wnd = new SListBoxEx1();
  }
  if (listBox_) listBox_->Release();
  listBox_ = static_cast<SListBoxEx1*>(wnd);
  listBox_->SetContainer(GetContainer());
  listBox_->InitFromXml(node.child("liststyle"));
  listBox_->SetAttribute(L"pos", L"0,0,-0,-0", TRUE);
  listBox_->SetAttribute(L"hotTrack", L"1", TRUE);
  listBox_->SetOwner(this);
  listBox_->SetID(kListBoxId);
  listBox_->SetVisible(FALSE);

  if (pugi::xml_node items = node.child("items")) {
    int count = static_cast<int>(std::distance(items.children("item").begin(), items.children("item").end()));
    if (listBox_->SetItemCount(count)) {
      int i = 0;
      for (pugi::xml_node item = items.child("item"); item; item = item.next_sibling("item"), ++i) {
        listBox_->SetItemData(i, ParseInt(FromUtf8(item.attribute("data").value()), 0));
        FillEntry(i, FromUtf8(item.attribute("text").value()), ParseInt(FromUtf8(item.attribute("icon").value()), 0));
      }
    }
  }
  if (initSel_ != -1) SetCurSel(initSel_);
  return TRUE;
}

void SComboBoxEx1::FillEntry(int index, const SStringW& text, int icon) {
  SWindow* panel = listBox_->GetItemPanel(index);
  if (!panel) return;
  if (textId_ != 0) {
    if (SWindow* t = panel->FindChildByID(textId_)) t->SetWindowText(text);
  }
  if (iconId_ != 0) {
    if (SImageWnd* img = panel->FindChildByID2<SImageWnd>(iconId_)) img->SetIcon(icon);
  }
}

int SComboBoxEx1::GetListBoxHeight() {
  int h = dropHeight_.toPixelSize(GetScale());
  if (!listBox_ || listBox_->GetCount() == 0) return h;
  const CRect& m = listBox_->GetMargin();
  return std::min(h, listBox_->GetCount() * listBox_->GetItemHeight() + m.top + m.bottom);
}

void SComboBoxEx1::OnCreateDropDown(SDropDownWnd* dropDown) {
  SComboBase::OnCreateDropDown(dropDown);
  if (!listBox_) return;
  dropDown->InsertChild(listBox_);
  dropDown->UpdateChildrenPosition();
  listBox_->SetVisible(TRUE, FALSE);
  listBox_->SetFocus();
  listBox_->EnsureVisible(GetCurSel());
}

void SComboBoxEx1::OnDestroyDropDown(SDropDownWnd* dropDown) {
  if (listBox_ && dropDown->RemoveChild(listBox_)) {
    listBox_->Release();  // the drop-down's reference; the combo box keeps its own
    listBox_->SetVisible(FALSE, FALSE);
    listBox_->SetContainer(GetContainer());
  }
  SComboBase::OnDestroyDropDown(dropDown);
}

int SComboBoxEx1::GetCurSel() const { return listBox_ ? listBox_->GetCurSel() : -1; }

int SComboBoxEx1::GetCount() const { return listBox_ ? listBox_->GetCount() : 0; }

BOOL SComboBoxEx1::SetCurSel(int index) {
  if (!listBox_ || !listBox_->SetCurSel(index)) return FALSE;
  OnSelChanged();
  return TRUE;
}

SStringW SComboBoxEx1::GetLBText(int index, BOOL) {
  if (textId_ == 0 || !listBox_ || index < 0 || index >= GetCount()) return SStringW();
  SWindow* t = listBox_->GetItemPanel(index)->FindChildByID(textId_);
  return t ? t->GetWindowText() : SStringW();
}

int SComboBoxEx1::InsertItem(int index, const SStringW& text, int icon, int data) {
  if (!listBox_) return -1;
  int i = listBox_->InsertItem(index, static_cast<const wchar_t*>(nullptr), data);
  if (i == -1) return -1;
  FillEntry(i, text, icon);
  return i;
}

int SComboBoxEx1::GetItemData(int index) const {
  return listBox_ ? static_cast<int>(listBox_->GetItemData(index)) : 0;
}

void SComboBoxEx1::OnSelChanged() {
  int i = listBox_ ? listBox_->GetCurSel() : -1;
  if (edit_ && !edit_->GetEventSet()->isMuted()) {
    edit_->GetEventSet()->setMutedState(true);
    edit_->SetWindowText(GetLBText(i));
    edit_->GetEventSet()->setMutedState(false);
  }
  Invalidate();
  SComboBase::OnSelChanged();
}

BOOL SComboBoxEx1::FireEvent(EventArgs& evt) {
  DispatchGuard guard(this);
  if (evt.idFrom == kListBoxId && IsDropDown() && evt.GetID() == EventLBSelChanged::EventID) {
    OnSelChanged();
    return TRUE;
  }
  if (evt.GetID() == EventOfPanel::EventID) {
    auto& panelEvt = static_cast<EventOfPanel&>(evt);
    if (panelEvt.pOrgEvt && panelEvt.pOrgEvt->GetID() == EventCmd::EventID) {
      EventOfComoboxExItem item(this, static_cast<EventCmd*>(panelEvt.pOrgEvt));
      SComboBase::FireEvent(item);
      if (!item.cancel) CloseUp();
      return TRUE;
    }
  }
  return SComboBase::FireEvent(evt);
}

BOOL SComboBoxEx1::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_DESTROY) {
    BOOL r = SComboBase::ProcessSwndMessage(msg, wp, lp, res);
    if (listBox_) {
      listBox_->DestroyWindow();
      listBox_->Release();
      listBox_ = nullptr;
    }
    return r;
  }
  return SComboBase::ProcessSwndMessage(msg, wp, lp, res);
}

}  // namespace SOUI

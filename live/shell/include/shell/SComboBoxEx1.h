// Combo box whose drop-down list is an item-panel list box: each entry is a
// small panel from a template (an icon and a text child, clickable controls).
#pragma once

#include "shell/SListBoxEx1.h"

namespace SOUI {

// A command raised by a control inside an entry; a subscriber sets cancel to
// keep the drop-down open.
struct EventOfComoboxExItem : EventArgs {
  EventOfComoboxExItem(SObject* s, EventCmd* org) : EventArgs(s), origin(org) {}
  SOUI_EVENT_ID(EventOfComoboxExItem, 10000400, L"on_event_of_comboxex_item")
  EventCmd* origin;
  bool cancel = false;
};

// UI thread only.
class SComboBoxEx1 : public SComboBase {
 public:
  SOUI_CLASS_NAME(SComboBoxEx1, SComboBase, L"comboboxex1")
  static constexpr int kListBoxId = -200;

  SComboBoxEx1();
  ~SComboBoxEx1() override;

  int GetCurSel() const override;
  int GetCount() const override;
  BOOL SetCurSel(int index) override;
  SStringW GetLBText(int index, BOOL raw = FALSE) override;
  // Appends for -1 or an index at or past the end; -1 when no entry can be made.
  int InsertItem(int index, const SStringW& text, int icon, int data);
  int GetItemData(int index) const;
  SListBoxEx1* GetListBox() const { return listBox_; }
  int GetTextId() const { return textId_; }
  int GetIconId() const { return iconId_; }

  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  BOOL FireEvent(EventArgs& evt) override;
  BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;

 protected:
  BOOL CreateListBox(pugi::xml_node node) override;
  int GetListBoxHeight() override;
  void OnCreateDropDown(SDropDownWnd* dropDown) override;
  void OnDestroyDropDown(SDropDownWnd* dropDown) override;
  void OnSelChanged() override;
  void FillEntry(int index, const SStringW& text, int icon);

  SListBoxEx1* listBox_ = nullptr;  // one reference
  int textId_ = 0;
  int iconId_ = 0;
};

}  // namespace SOUI

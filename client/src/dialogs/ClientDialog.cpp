/*
 * Runs a dialog whose closing buttons are a table of names and result codes. The init message goes
 * to OnInitDialog; a click is looked up in the table, then offered to OnCommand, and whatever is
 * left goes to the SOUI base.
 */
#include "client/ClientDialog.h"

#include "soui/SEvents.h"

namespace KorvelClient {

CClientDialog::CClientDialog(const wchar_t* layout, std::vector<EndButton> ends, bool hideOnEnd)
    : SOUI::SHostDialog(layout), m_ends(std::move(ends)), m_hideOnEnd(hideOnEnd) {}

bool CClientDialog::OnCommand(const SOUI::SStringW&) { return false; }

BOOL CClientDialog::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    res = OnInitDialog();
    return TRUE;
  }
  return SOUI::SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

BOOL CClientDialog::_HandleEvent(SOUI::EventArgs* evt) {
  if (evt->GetID() == SOUI::EVT_CMD) {
    // The table comes first, so OnCommand never sees a button listed there.
    for (const EndButton& end : m_ends) {
      if (evt->nameFrom != end.name) continue;
      if (m_hideOnEnd) ShowWindow(SW_HIDE);
      EndDialog(end.code);
      return TRUE;
    }
    if (OnCommand(evt->nameFrom)) return TRUE;
  }
  return SOUI::SHostDialog::_HandleEvent(evt);
}

SOUI::SWindow* CClientDialog::Child(const wchar_t* name) {
  // Null without a root or a child of that name; callers must check.
  return GetRoot() ? GetRoot()->FindChildByName(name) : nullptr;
}

void CClientDialog::SetChildText(const wchar_t* name, const std::wstring& text) {
  if (SOUI::SWindow* child = Child(name)) child->SetWindowText(text.c_str());
}

}  // namespace KorvelClient

#include "client/MessageDlg.h"

#include "soui/SEvents.h"

namespace KorvelClient {

CMessageDlg::CMessageDlg(const std::wstring& title, const std::wstring& text, const std::wstring& confirmText,
                         bool withCloseButton)
    : SOUI::SHostDialog(L"LAYOUT:XML_MAIN_MESSAGE"),
      m_buttons(withCloseButton ? (kConfirm | kClose) : kConfirm),
      m_title(title),
      m_text(text),
      m_confirmText(confirmText) {}

BOOL CMessageDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    OnInit();
    res = TRUE;
    return TRUE;
  }
  return SOUI::SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

void CMessageDlg::ShowButton(const wchar_t* name, int flag, const std::wstring& text) {
  SOUI::SWindow* button = GetRoot() ? GetRoot()->FindChildByName(name) : nullptr;
  if (button == nullptr) return;
  const bool shown = (m_buttons & flag) != 0;
  button->SetVisible(shown ? TRUE : FALSE, TRUE);
  if (shown && flag != kClose) button->SetWindowText(text.c_str());
}

void CMessageDlg::OnInit() {
  SOUI::SWindow* root = GetRoot();
  if (root == nullptr) return;
  if (SOUI::SWindow* title = root->FindChildByName(L"msgtitle")) title->SetWindowText(m_title.c_str());
  if (SOUI::SWindow* text = root->FindChildByName(L"msgtext")) text->SetWindowText(m_text.c_str());
  ShowButton(L"BTN_CLOSE", kClose, std::wstring());
  ShowButton(L"BTN_OK", kOk, m_okText);
  ShowButton(L"BTN_CANCLE", kCancel, m_cancelText);
  ShowButton(L"BTN_CONFIRM", kConfirm, m_confirmText);
  CenterWindow();
}

void CMessageDlg::Finish(INT_PTR code) {
  ShowWindow(SW_HIDE);
  EndDialog(code);
}

BOOL CMessageDlg::_HandleEvent(SOUI::EventArgs* evt) {
  if (evt->GetID() == SOUI::EVT_CMD) {
    if (evt->nameFrom == L"BTN_CLOSE" || evt->nameFrom == L"BTN_CANCLE") {
      Finish(2);
      return TRUE;
    }
    if (evt->nameFrom == L"BTN_OK" || evt->nameFrom == L"BTN_CONFIRM") {
      Finish(1);
      return TRUE;
    }
  }
  return SOUI::SHostDialog::_HandleEvent(evt);
}

}  // namespace KorvelClient

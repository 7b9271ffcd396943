/*
 * Shows a message from one layout that holds four buttons, with m_buttons as the bit set of those
 * to show. The constructor picks confirm and, if asked, close; OnInitDialog then fills the texts
 * and hides the others.
 */
#include "client/MessageDlg.h"

namespace KorvelClient {

CMessageDlg::CMessageDlg(const std::wstring& title, const std::wstring& text, const std::wstring& confirmText,
                         bool withCloseButton)
    : CClientDialog(L"LAYOUT:XML_MAIN_MESSAGE",
                    {{L"BTN_CLOSE", 2}, {L"BTN_CANCLE", 2}, {L"BTN_OK", 1}, {L"BTN_CONFIRM", 1}}, true),
      m_buttons(withCloseButton ? (kConfirm | kClose) : kConfirm),
      m_title(title),
      m_text(text),
      m_confirmText(confirmText) {}

void CMessageDlg::ShowButton(const wchar_t* name, int flag, const std::wstring& text) {
  SOUI::SWindow* button = Child(name);
  if (button == nullptr) return;
  const bool shown = (m_buttons & flag) != 0;
  button->SetVisible(shown ? TRUE : FALSE, TRUE);
  // The close button is left out, so the empty text passed for it does not replace what the layout
  // gives it.
  if (shown && flag != kClose) button->SetWindowText(text.c_str());
}

BOOL CMessageDlg::OnInitDialog() {
  SetChildText(L"msgtitle", m_title);
  SetChildText(L"msgtext", m_text);
  ShowButton(L"BTN_CLOSE", kClose, std::wstring());
  ShowButton(L"BTN_OK", kOk, m_okText);
  ShowButton(L"BTN_CANCLE", kCancel, m_cancelText);
  ShowButton(L"BTN_CONFIRM", kConfirm, m_confirmText);
  CenterWindow();
  return TRUE;
}

}  // namespace KorvelClient

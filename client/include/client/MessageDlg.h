// The main client's own message dialog: a title, a text and up to four
// buttons. Made on the caller's stack for one modal run; UI thread.
#pragma once

#include <string>

#include "client/ClientDialog.h"

namespace KorvelClient {

class CMessageDlg : public CClientDialog {
 public:
  enum Buttons { kClose = 1, kOk = 2, kCancel = 4, kConfirm = 8 };

  // The confirm button (and the close button when asked); the result is 1
  // for OK or confirm, 2 for close or cancel.
  CMessageDlg(const std::wstring& title, const std::wstring& text, const std::wstring& confirmText,
              bool withCloseButton);

  int GetButtons() const { return m_buttons; }
  BOOL OnInitDialog() override;

 private:
  void ShowButton(const wchar_t* name, int flag, const std::wstring& text);

  int m_buttons;
  std::wstring m_title;
  std::wstring m_text;
  std::wstring m_okText;
  std::wstring m_cancelText;
  std::wstring m_confirmText;
};

}  // namespace KorvelClient

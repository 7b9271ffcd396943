// Message boxes built from the application's template, run modally.
#pragma once

#include <functional>
#include <vector>

#include "soui/SHostWnd.h"

namespace SOUI {

struct MessageBoxCall {
  HWND owner;
  SStringW text;     // resolved
  SStringW caption;  // resolved
  UINT type;
};

// The template's box: "msgtitle", "msgtext", "button1st" (OK), "button2nd"
// (Cancel, shown for MB_OKCANCEL), "btn_close" (Cancel). UI thread only.
class SMessageBoxImpl : public SHostDialog {
 public:
  SMessageBoxImpl();
  int MessageBox(HWND owner, const SStringW& text, const SStringW& caption, UINT type);
  BOOL _HandleEvent(EventArgs* evt) override;
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;

 private:
  SStringW text_;
  SStringW caption_;
  UINT type_ = MB_OK;
};

// MB_OK or MB_OKCANCEL; IDOK or IDCANCEL. Texts may be "@string/" references.
// Refused (0, logged) off the UI thread.
int SMessageBox(HWND owner, const SStringW& text, const SStringW& caption, UINT type);

// Test hooks: every call is recorded; with a script the box is not shown and
// the script's answer is returned.
void SetMessageBoxScript(std::function<int(const MessageBoxCall&)> script);
const std::vector<MessageBoxCall>& MessageBoxCalls();
void ClearMessageBoxCalls();

}  // namespace SOUI

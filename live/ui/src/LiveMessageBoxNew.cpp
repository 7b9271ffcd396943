/*
 * Shows a message dialog in one of two forms, a choice between two buttons or a single
 * confirmation, and ends it with a result for the button pressed. The constructors only store
 * texts and flags; WM_INITDIALOG copies them into the controls, and SetConfirmMessage can replace
 * them later. Button events arrive in _HandleEvent, which closes the box through _End and, for a
 * confirmation with notify set, then runs the callback or the default notice.
 */
#include "ui/LiveMessageBoxNew.h"

#include "classroom/ClassRoomUILogic.h"
#include "shell/SControlCenter.h"
#include "soui/SEvents.h"

namespace {

// The program's own notice: UI command 59 to the UI logic, when it exists.
void AskTheLiveWindowToClose() {
  SControlCenter* centre = SControlCenter::GetInstance();
  if (CClassRoomUILogic* ui = centre ? centre->GetClassRoomUILogic() : nullptr) ui->OnCommand(59, 0);
}

}  // namespace

// Windows blocks messages sent from a process of lower integrity. This lets the left button's down
// and up messages through for this one window.
void AcceptPointerFromDesktop(HWND hwnd) {
  for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP}) ::ChangeWindowMessageFilterEx(hwnd, msg, MSGFLT_ALLOW, nullptr);
}

CLiveMessageBoxNew::CLiveMessageBoxNew() : SHostDialog(L"LAYOUT:XML_LIVE_MESSAGEBOX_NEW") {}

CLiveMessageBoxNew::CLiveMessageBoxNew(std::wstring title, std::wstring message, std::wstring okText,
                                       std::wstring cancelText, bool closeButton)
    : CLiveMessageBoxNew() {
  _StoreSelectMessage(std::move(title), std::move(message), std::move(okText), std::move(cancelText), closeButton);
}

CLiveMessageBoxNew::CLiveMessageBoxNew(std::wstring title, std::wstring message, std::wstring confirmText,
                                       bool confirmForm, bool notify, bool closeButton)
    : CLiveMessageBoxNew() {
  _StoreConfirmMessage(std::move(title), std::move(message), std::move(confirmText), confirmForm, notify,
                       closeButton);
}

// Updates the controls at once if the window has a root. Before that only the stored values
// change, and WM_INITDIALOG shows them.
void CLiveMessageBoxNew::SetConfirmMessage(std::wstring title, std::wstring message, std::wstring confirmText,
                                           bool confirmForm, bool notify, bool closeButton) {
  _StoreConfirmMessage(std::move(title), std::move(message), std::move(confirmText), confirmForm, notify,
                       closeButton);
  _UpdateControls();
}

// Clears the texts of the select form, so a box that is given a new message keeps nothing from the
// one before.
void CLiveMessageBoxNew::_StoreConfirmMessage(std::wstring title, std::wstring message, std::wstring confirmText,
                                              bool confirmForm, bool notify, bool closeButton) {
  m_title = std::move(title);
  m_message = std::move(message);
  m_okText.clear();
  m_cancelText.clear();
  m_confirmText = std::move(confirmText);
  m_confirmForm = confirmForm;
  m_notify = notify;
  m_closeButton = closeButton;
}

// Also resets notify and the confirm form, so a choice between two buttons ends without a notice.
void CLiveMessageBoxNew::_StoreSelectMessage(std::wstring title, std::wstring message, std::wstring okText,
                                             std::wstring cancelText, bool closeButton) {
  m_title = std::move(title);
  m_message = std::move(message);
  m_okText = std::move(okText);
  m_cancelText = std::move(cancelText);
  m_confirmText.clear();
  m_confirmForm = false;
  m_notify = false;
  m_closeButton = closeButton;
}

void CLiveMessageBoxNew::_UpdateControls() {
  SOUI::SWindow* root = GetRoot();
  if (root == nullptr) return;
  // Controls that the layout does not have are skipped. The button texts pass false for show, so
  // their visibility stays as it is and only the wording changes.
  auto text = [root](const wchar_t* name, const std::wstring& value, bool show) {
    if (SOUI::SWindow* w = root->FindChildByName(name)) {
      w->SetWindowText(value);
      if (show) w->SetVisible(TRUE, TRUE);
    }
  };
  text(L"text_title", m_title, true);
  text(L"text_msg", m_message, true);
  text(L"text_ok", m_okText, false);
  text(L"text_canncel", m_cancelText, false);
  text(L"text_confirm", m_confirmText, false);
  // The two forms get opposite values from one flag, so they are not both switched on here.
  if (SOUI::SWindow* w = root->FindChildByName(L"wnd_confirm")) w->SetVisible(m_confirmForm, TRUE);
  if (SOUI::SWindow* w = root->FindChildByName(L"wnd_select")) w->SetVisible(!m_confirmForm, TRUE);
  if (SOUI::SWindow* w = root->FindChildByName(L"btn_close")) w->SetVisible(m_closeButton, TRUE);
}

// The texts are set and the box is centred before the base class handles the message. The result
// is set to 1 after that call, because the base class writes to the same res.
BOOL CLiveMessageBoxNew::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    AcceptPointerFromDesktop(m_hWnd);
    _UpdateControls();
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    CenterWindow(owner);
    SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
    res = 1;
    return TRUE;
  }
  return SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

// Hidden first, so the box is already out of sight when the dialog ends and whatever follows runs.
void CLiveMessageBoxNew::_End(INT_PTR result) {
  ShowWindow(SW_HIDE);
  EndDialog(result);
}

// Takes only command events from the named buttons and leaves the rest to the base class. The
// names must match the layout exactly, including the spelling of btn_canncel. The close button
// gives the same result as cancel.
BOOL CLiveMessageBoxNew::_HandleEvent(SOUI::EventArgs* evt) {
  if (evt->GetID() != SOUI::EventCmd::EventID) return SHostDialog::_HandleEvent(evt);
  const SOUI::SStringW& name = evt->nameFrom;
  if (name == L"btn_ok") {
    _End(kResultOk);
  } else if (name == L"btn_canncel" || name == L"btn_close") {
    _End(kResultCancel);
  } else if (name == L"btn_confirm") {
    // The flag and the callback are copied to locals before _End, since this object may be gone
    // once the box closes. An empty m_onNotify falls back to the default notice. After the
    // callback no member may be used.
    const bool notify = m_notify;
    std::function<void()> onNotify = m_onNotify ? m_onNotify : AskTheLiveWindowToClose;
    _End(kResultConfirm);
    // The notice may close the live window and this box with it.
    if (notify) onNotify();
  } else {
    return SHostDialog::_HandleEvent(evt);
  }
  return TRUE;
}

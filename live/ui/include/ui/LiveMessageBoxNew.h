// The classroom's message box from "LAYOUT:XML_LIVE_MESSAGEBOX_NEW": a title
// and a message with one confirm button (confirm form) or OK and cancel
// (select form), and an optional close button. Run modally for a question,
// or made once and refilled for the prompts of the live window. A box filled
// with notify set asks, through its notify call, for the live window to
// close when its confirm button is pressed. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "soui/SHostWnd.h"

// Lets the left button's press and release reach the window from another
// process of the desktop, as a click on screen would (the demo's helper
// answers the box this way). They carry plain coordinates, nothing more.
void AcceptPointerFromDesktop(HWND hwnd);

class CLiveMessageBoxNew : public SOUI::SHostDialog {
 public:
  // Results given to EndDialog.
  static constexpr INT_PTR kResultOk = 1;
  static constexpr INT_PTR kResultCancel = 2;
  static constexpr INT_PTR kResultConfirm = 6;

  CLiveMessageBoxNew();
  // The select form.
  CLiveMessageBoxNew(std::wstring title, std::wstring message, std::wstring okText, std::wstring cancelText,
                     bool closeButton);
  // The confirm form.
  CLiveMessageBoxNew(std::wstring title, std::wstring message, std::wstring confirmText, bool confirmForm,
                     bool notify, bool closeButton);

  // For a box whose window exists: stores the confirm form and shows it.
  void SetConfirmMessage(std::wstring title, std::wstring message, std::wstring confirmText, bool confirmForm,
                         bool notify, bool closeButton);
  // Called by the confirm button of a box filled with notify set; without
  // one the button sends UI command 59 to the program's UI logic.
  void SetNotify(std::function<void()> notify) { m_onNotify = std::move(notify); }

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

  const std::wstring& GetTitle() const { return m_title; }
  const std::wstring& GetMessage() const { return m_message; }

 private:
  void _StoreConfirmMessage(std::wstring title, std::wstring message, std::wstring confirmText, bool confirmForm,
                            bool notify, bool closeButton);
  void _StoreSelectMessage(std::wstring title, std::wstring message, std::wstring okText, std::wstring cancelText,
                           bool closeButton);
  void _UpdateControls();
  void _End(INT_PTR result);

  std::wstring m_title;
  std::wstring m_message;
  std::wstring m_okText;
  std::wstring m_cancelText;
  bool m_confirmForm = false;
  std::wstring m_confirmText;
  bool m_notify = false;
  bool m_closeButton = true;
  std::function<void()> m_onNotify;
};

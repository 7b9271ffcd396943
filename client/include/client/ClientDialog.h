// The shape the main client's small dialogs share: WM_INITDIALOG runs
// OnInitDialog, and a click on a button of the table ends the modal run with
// that button's code (hiding the dialog first when asked). UI thread.
#pragma once

#include <vector>

#include "soui/SHostWnd.h"

namespace KorvelClient {

class CClientDialog : public SOUI::SHostDialog {
 public:
  struct EndButton {
    const wchar_t* name;
    INT_PTR code;
  };

  CClientDialog(const wchar_t* layout, std::vector<EndButton> ends, bool hideOnEnd);

  virtual BOOL OnInitDialog() { return TRUE; }
  // A command of a child the table does not name; true when handled.
  virtual bool OnCommand(const SOUI::SStringW& name);

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

 protected:
  // The named child of the tree, or null.
  SOUI::SWindow* Child(const wchar_t* name);
  // Sets the child's text when the layout has it.
  void SetChildText(const wchar_t* name, const std::wstring& text);

 private:
  const std::vector<EndButton> m_ends;
  const bool m_hideOnEnd;
};

}  // namespace KorvelClient

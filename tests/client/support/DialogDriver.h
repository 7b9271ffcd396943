// Dialogs of the main client over the resource library as it is authored,
// driven as a user would: mouse messages posted to the dialog's window at a
// child's centre, served by the dialog's own modal loop.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "soui/SApp.h"
#include "soui/SHostWnd.h"

namespace settings_test {

// The toolkit application with the resource files and the programs'
// real-window handler (pages for "cefWebPage"). One per test.
class DialogApp {
 public:
  DialogApp();
  ~DialogApp();

 private:
  std::unique_ptr<SOUI::SApplication> app_;
};

// A plain top-level window whose procedure does nothing, for a service that
// wants a main window to post to or to own its dialogs.
HWND MakePlainWindow(const wchar_t* title);

// The named child of a dialog's tree, or null.
SOUI::SWindow* Child(SOUI::SHostWnd& dialog, const wchar_t* name);
// Posts a move, a press and a release at the child's centre; false when the
// dialog has no such child.
bool PostClick(SOUI::SHostWnd& dialog, const wchar_t* name);
// Runs the dialog modally; inModal sees it initialised, right before its
// loop runs, and posts the clicks.
INT_PTR RunModal(SOUI::SHostDialog& dialog, const std::function<void(SOUI::SHostDialog&)>& inModal);
// A string of the table, resolved.
std::wstring Str(const wchar_t* id);

}  // namespace settings_test

/*
 * Shows a modal message box laid out from an XML template and keeps a record of the calls. The
 * free function resolves the strings, records the call, then gives it to the script if one is set
 * or else runs the dialog. The dialog fills in its controls on WM_INITDIALOG, and a button press
 * ends the modal run with the id that the caller receives.
 */
#include "soui/SMessageBox.h"

#include "GLog.h"

namespace SOUI {

namespace {
std::function<int(const MessageBoxCall&)>& Script() {
  static std::function<int(const MessageBoxCall&)> s;
  return s;
}
std::vector<MessageBoxCall>& Calls() {
  static std::vector<MessageBoxCall> c;
  return c;
}
// Used when no template was set.
const char kDefaultTemplate[] =
    "<SOUI width=\"360\" height=\"180\"><root>"
    "<text name=\"msgtitle\" pos=\"10,8,-10,@20\"/><text name=\"msgtext\" pos=\"20,40,-20,-60\"/>"
    "<button name=\"button1st\" pos=\"-230,-44,@100,@32\" text=\"OK\"/>"
    "<button name=\"button2nd\" pos=\"-120,-44,@100,@32\" text=\"Cancel\"/>"
    "<button name=\"button3rd\" pos=\"-120,-44,@100,@32\" visible=\"0\"/>"
    "</root></SOUI>";
}  // namespace

void SetMessageBoxScript(std::function<int(const MessageBoxCall&)> script) { Script() = std::move(script); }
const std::vector<MessageBoxCall>& MessageBoxCalls() { return Calls(); }
void ClearMessageBoxCalls() { Calls().clear(); }

SMessageBoxImpl::SMessageBoxImpl() : SHostDialog(nullptr) {
  SApplication* app = SApplication::getSingletonPtr();
  // The application's template wins; the built-in one serves when there is no application or its
  // template node is empty.
  pugi::xml_node tpl = app ? app->GetMsgTemplate() : pugi::xml_node();
  if (tpl) {
    SetLayoutXml(tpl);
  } else {
    pugi::xml_document doc;
    doc.load_string(kDefaultTemplate);
    SetLayoutXml(doc.child("SOUI"));
  }
}

BOOL SMessageBoxImpl::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    SWindow* root = GetRoot();
    if (SWindow* t = root->FindChildByName(L"msgtitle")) t->SetWindowText(caption_);
    if (SWindow* t = root->FindChildByName(L"msgtext")) t->SetWindowText(text_);
    SetWindowTextW(m_hWnd, caption_.c_str());
    // The low four bits of the type select the buttons and icon flags lie above them: MB_OKCANCEL
    // | MB_ICONERROR is 0x11, and 0x11 & 0xF is 1, MB_OKCANCEL. Every other button set gets the
    // single-button layout.
    bool okCancel = (type_ & 0xF) == MB_OKCANCEL;
    if (SWindow* b = root->FindChildByName(L"button2nd")) b->SetVisible(okCancel ? TRUE : FALSE);
    if (SWindow* b = root->FindChildByName(L"button3rd")) b->SetVisible(FALSE);
    if (!okCancel) {
      // A single button takes the place of the last one.
      SWindow* first = root->FindChildByName(L"button1st");
      SWindow* second = root->FindChildByName(L"button2nd");
      // In the built-in template this moves button1st from -230 to -120, the place of the hidden
      // button2nd.
      if (first && second && second->HasPos()) first->SetAttribute(L"pos", second->GetAttribute(L"pos"), FALSE);
    }
    res = TRUE;
    return TRUE;
  }
  return SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

// btn_close ends the dialog like button2nd, so even a box with a single button can return
// IDCANCEL. Events not handled here yield FALSE.
BOOL SMessageBoxImpl::_HandleEvent(EventArgs* evt) {
  if (evt->GetID() != EVT_CMD) return FALSE;
  if (evt->nameFrom == L"button1st") EndDialog(IDOK);
  else if (evt->nameFrom == L"button2nd" || evt->nameFrom == L"btn_close") EndDialog(IDCANCEL);
  else return FALSE;
  return TRUE;
}

int SMessageBoxImpl::MessageBox(HWND owner, const SStringW& text, const SStringW& caption, UINT type) {
  // These must be stored before DoModal, because the WM_INITDIALOG handler reads them while the
  // modal call is running.
  text_ = text;
  caption_ = caption;
  type_ = type;
  return static_cast<int>(DoModal(owner));
}

int SMessageBox(HWND owner, const SStringW& text, const SStringW& caption, UINT type) {
  SApplication* app = SApplication::getSingletonPtr();
  // A refused call returns 0, which is neither IDOK nor IDCANCEL, and is not recorded.
  if (!app || GetCurrentThreadId() != app->GetUiThreadId()) {
    GLog::ErrorLog("SMessageBox refused: called off the UI thread");
    return 0;
  }
  MessageBoxCall call{owner, SResProviderMgr::Strings().Resolve(text), SResProviderMgr::Strings().Resolve(caption), type};
  Calls().push_back(call);
  // The script gets the resolved strings, and its return value stands in for the button id. The
  // call is already in the list by then.
  if (Script()) return Script()(call);
  SMessageBoxImpl box;
  return box.MessageBox(owner, call.text, call.caption, type);
}

}  // namespace SOUI

/*
 * Fills three dialogs from their layouts and ends them with a result code. The about and settings
 * dialogs keep a reference to the login logic, which must outlive them, while the quit dialog
 * keeps copies of its texts. The settings dialog loads its boxes from the config at the start and
 * compares them with it again on OK; until then the boxes alone hold the user's choice.
 */
#include "client/SettingsDialogs.h"

#include "client/LoginLogic.h"
#include "soui/SResProvider.h"

namespace KorvelClient {

// ------------------------------------------------------------------ about

CAboutDlg::CAboutDlg(CLoginLogic& login)
    : CClientDialog(L"LAYOUT:XML_ABOUT", {{L"btn_doUpdate", 1}, {L"btn_close", 2}}, false), m_login(login) {}

std::wstring CAboutDlg::FormatOne(const std::wstring& format, const std::wstring& value) {
  // Never a printf format: the table's text is data.
  const std::wstring::size_type at = format.find(L"%s");
  if (at == std::wstring::npos) return format;
  // With "Ver %s beta" and "1.2", at is 4 and the parts are "Ver ", "1.2" and " beta". A marker at
  // the very end makes at + 2 equal to the length, for which substr gives an empty text.
  return format.substr(0, at) + value + format.substr(at + 2);
}

BOOL CAboutDlg::OnInitDialog() {
  if (Child(L"textVersion")) {
    // Resolved here because FormatOne has to search the text itself, not the name of the resource.
    const std::wstring format = SOUI::SResProviderMgr::Strings().Resolve(L"@string/about_ver_format");
    SetChildText(L"textVersion", FormatOne(format, m_login.GetFileVersion()));
  }
  const bool teacher = m_login.GetIdentity() == 1;
  SetChildText(L"textTitle", teacher ? L"@string/about_title_teacher" : L"@string/about_title");
  SetChildText(L"textDesc", teacher ? L"@string/about_des_teacher" : L"@string/about_des");
  const bool newer = m_login.HasNewVersion();
  // Button and tip are opposites: a newer version shows the button, otherwise the tip takes its
  // place.
  if (SOUI::SWindow* update = Child(L"btn_doUpdate")) update->SetVisible(newer ? TRUE : FALSE, TRUE);
  if (SOUI::SWindow* tip = Child(L"updateTip")) tip->SetVisible(newer ? FALSE : TRUE, TRUE);
  return TRUE;
}

// ------------------------------------------------------------------- quit

CQuitDlg::CQuitDlg(const std::wstring& message, const std::wstring& okText, const std::wstring& cancelText)
    : CClientDialog(L"LAYOUT:XML_TIP_LEAVECLASSROOM", {{L"BTN_OK", 1}, {L"BTN_CANCLE", 2}, {L"BTN_CLOSE", 2}}, true),
      m_message(message),
      m_okText(okText),
      m_cancelText(cancelText) {}

INT_PTR CQuitDlg::DoModal(HWND owner) {
  // Must be stored before the modal run starts, since OnInitDialog is called inside it and centres
  // on this owner.
  m_owner = owner;
  return CClientDialog::DoModal(owner);
}

BOOL CQuitDlg::OnInitDialog() {
  if (!m_message.empty()) SetChildText(L"msgtext", m_message);
  if (!m_okText.empty()) SetChildText(L"BTN_OK", m_okText);
  if (!m_cancelText.empty()) SetChildText(L"BTN_CANCLE", m_cancelText);
  CenterWindow(m_owner);
  return TRUE;
}

// --------------------------------------------------------------- settings

CSystemSettingDlg::CSystemSettingDlg(CLoginLogic& login)
    : CClientDialog(L"LAYOUT:XML_SYSTEMSETTING", {{L"btn_cancel", 2}, {L"btn_close", 2}}, false), m_login(login) {}

BOOL CSystemSettingDlg::OnInitDialog() {
  const std::shared_ptr<CConfigIni> config = m_login.GetConfig();
  m_hardAc = Child(L"chk_hardAc");
  m_webgl = Child(L"chk_webgl");
  m_clearCache = Child(L"chk_clearCache");
  m_mfVideoCapture = Child(L"chk_MFVideoCaptureSet");
  if (m_hardAc) m_hardAc->SetCheck(config->GetHardAccelerate() ? TRUE : FALSE);
  if (m_webgl) m_webgl->SetCheck(config->GetWebglCompatible() ? TRUE : FALSE);
  if (m_clearCache) m_clearCache->SetCheck(config->GetClearCacheNextStart() ? TRUE : FALSE);
  if (m_mfVideoCapture) m_mfVideoCapture->SetCheck(config->GetMFVideoCaptureEnable() ? TRUE : FALSE);
  return TRUE;
}

bool CSystemSettingDlg::OnCommand(const SOUI::SStringW& name) {
  // As btn_ok is not among the constructor's end buttons, its click arrives here, and OnBtnOk can
  // store the values before it ends the dialog.
  if (name != L"btn_ok") return false;
  OnBtnOk();
  return true;
}

void CSystemSettingDlg::OnBtnOk() {
  const std::shared_ptr<CConfigIni> config = m_login.GetConfig();
  // One box against its flag: a new value is stored and counts as a change.
  auto take = [](SOUI::SWindow* box, bool current, auto store) -> std::uint32_t {
    // A box the layout lacks counts as unchanged, and its flag keeps its value.
    if (box == nullptr) return 0;
    const bool ticked = box->IsChecked() != FALSE;
    if (ticked == current) return 0;
    store(ticked);
    return 1;
  };
  std::uint32_t changed = 0;
  changed |= take(m_hardAc, config->GetHardAccelerate(), [&](bool v) { config->SetHardAccelerate(v); });
  changed |= take(m_webgl, config->GetWebglCompatible(), [&](bool v) { config->SetWebglCompatible(v); });
  changed |= take(m_clearCache, config->GetClearCacheNextStart(), [&](bool v) { config->SetClearCacheNextStart(v); });
  changed |= take(m_mfVideoCapture, config->GetMFVideoCaptureEnable(),
                  [&](bool v) { config->SetMFVideoCaptureEnable(v); });
  // A flag, not a count: two changed boxes give 1 | 1 = 1.
  m_changed |= changed;
  m_login.SaveSettings();
  EndDialog(1);
}

}  // namespace KorvelClient

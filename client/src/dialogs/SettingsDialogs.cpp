#include "client/SettingsDialogs.h"

#include "GLog.h"
#include "client/LoginLogic.h"
#include "soui/SEvents.h"
#include "soui/SResProvider.h"

namespace KorvelClient {

namespace {

SOUI::SWindow* Child(SOUI::SHostWnd& host, const wchar_t* name) {
  return host.GetRoot() ? host.GetRoot()->FindChildByName(name) : nullptr;
}

void SetText(SOUI::SHostWnd& host, const wchar_t* name, const std::wstring& text) {
  if (SOUI::SWindow* child = Child(host, name)) child->SetWindowText(text.c_str());
}

bool IsCommandFrom(SOUI::EventArgs* evt, const wchar_t* name) {
  return evt->GetID() == SOUI::EVT_CMD && evt->nameFrom == name;
}

}  // namespace

// ------------------------------------------------------------------ about

CAboutDlg::CAboutDlg(CLoginLogic& login) : SOUI::SHostDialog(L"LAYOUT:XML_ABOUT"), m_login(login) {}

std::wstring CAboutDlg::FormatOne(const std::wstring& format, const std::wstring& value) {
  // Never a printf format: the table's text is data.
  const std::wstring::size_type at = format.find(L"%s");
  if (at == std::wstring::npos) return format;
  return format.substr(0, at) + value + format.substr(at + 2);
}

BOOL CAboutDlg::OnInitDialog() {
  if (Child(*this, L"textVersion")) {
    const std::wstring format = SOUI::SResProviderMgr::Strings().Resolve(L"@string/about_ver_format");
    SetText(*this, L"textVersion", FormatOne(format, m_login.GetFileVersion()));
  }
  const bool teacher = m_login.GetIdentity() == 1;
  SetText(*this, L"textTitle", teacher ? L"@string/about_title_teacher" : L"@string/about_title");
  SetText(*this, L"textDesc", teacher ? L"@string/about_des_teacher" : L"@string/about_des");
  const bool newer = m_login.HasNewVersion();
  if (SOUI::SWindow* update = Child(*this, L"btn_doUpdate")) update->SetVisible(newer ? TRUE : FALSE, TRUE);
  if (SOUI::SWindow* tip = Child(*this, L"updateTip")) tip->SetVisible(newer ? FALSE : TRUE, TRUE);
  return TRUE;
}

BOOL CAboutDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    res = OnInitDialog();
    return TRUE;
  }
  return SOUI::SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

BOOL CAboutDlg::_HandleEvent(SOUI::EventArgs* evt) {
  if (IsCommandFrom(evt, L"btn_doUpdate")) {
    EndDialog(1);
    return TRUE;
  }
  if (IsCommandFrom(evt, L"btn_close")) {
    EndDialog(2);
    return TRUE;
  }
  return SOUI::SHostDialog::_HandleEvent(evt);
}

// ------------------------------------------------------------------- quit

CQuitDlg::CQuitDlg(const std::wstring& message, const std::wstring& okText, const std::wstring& cancelText)
    : SOUI::SHostDialog(L"LAYOUT:XML_TIP_LEAVECLASSROOM"),
      m_message(message),
      m_okText(okText),
      m_cancelText(cancelText) {}

INT_PTR CQuitDlg::DoModal(HWND owner) {
  m_owner = owner;
  return SOUI::SHostDialog::DoModal(owner);
}

BOOL CQuitDlg::OnInitDialog() {
  if (!m_message.empty()) SetText(*this, L"msgtext", m_message);
  if (!m_okText.empty()) SetText(*this, L"BTN_OK", m_okText);
  if (!m_cancelText.empty()) SetText(*this, L"BTN_CANCLE", m_cancelText);
  CenterWindow(m_owner);
  return TRUE;
}

BOOL CQuitDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    res = OnInitDialog();
    return TRUE;
  }
  return SOUI::SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

BOOL CQuitDlg::_HandleEvent(SOUI::EventArgs* evt) {
  if (IsCommandFrom(evt, L"BTN_OK")) {
    ShowWindow(SW_HIDE);
    EndDialog(1);
    return TRUE;
  }
  if (IsCommandFrom(evt, L"BTN_CANCLE") || IsCommandFrom(evt, L"BTN_CLOSE")) {
    ShowWindow(SW_HIDE);
    EndDialog(2);
    return TRUE;
  }
  return SOUI::SHostDialog::_HandleEvent(evt);
}

// --------------------------------------------------------------- settings

CSystemSettingDlg::CSystemSettingDlg(CLoginLogic& login)
    : SOUI::SHostDialog(L"LAYOUT:XML_SYSTEMSETTING"), m_login(login) {}

BOOL CSystemSettingDlg::OnInitDialog() {
  const std::shared_ptr<CConfigIni> config = m_login.GetConfig();
  m_hardAc = Child(*this, L"chk_hardAc");
  m_webgl = Child(*this, L"chk_webgl");
  m_clearCache = Child(*this, L"chk_clearCache");
  m_mfVideoCapture = Child(*this, L"chk_MFVideoCaptureSet");
  if (m_hardAc) m_hardAc->SetCheck(config->GetHardAccelerate() ? TRUE : FALSE);
  if (m_webgl) m_webgl->SetCheck(config->GetWebglCompatible() ? TRUE : FALSE);
  if (m_clearCache) m_clearCache->SetCheck(config->GetClearCacheNextStart() ? TRUE : FALSE);
  if (m_mfVideoCapture) m_mfVideoCapture->SetCheck(config->GetMFVideoCaptureEnable() ? TRUE : FALSE);
  return TRUE;
}

void CSystemSettingDlg::OnBtnOk() {
  const std::shared_ptr<CConfigIni> config = m_login.GetConfig();
  // One box against its flag: a new value is stored and counts as a change.
  auto take = [](SOUI::SWindow* box, bool current, auto store) -> std::uint32_t {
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
  m_changed |= changed;
  m_login.SaveSettings();
  EndDialog(1);
}

BOOL CSystemSettingDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  if (msg == WM_INITDIALOG) {
    res = OnInitDialog();
    return TRUE;
  }
  return SOUI::SHostDialog::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

BOOL CSystemSettingDlg::_HandleEvent(SOUI::EventArgs* evt) {
  if (IsCommandFrom(evt, L"btn_ok")) {
    OnBtnOk();
    return TRUE;
  }
  if (IsCommandFrom(evt, L"btn_cancel") || IsCommandFrom(evt, L"btn_close")) {
    EndDialog(2);
    return TRUE;
  }
  return SOUI::SHostDialog::_HandleEvent(evt);
}

}  // namespace KorvelClient

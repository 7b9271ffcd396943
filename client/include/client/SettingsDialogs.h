// The about, quit and settings dialogs of the main client. Each is made on
// its caller's stack for one modal run; the result is 1 for the confirming
// button, 2 otherwise. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "client/ClientDialog.h"

namespace KorvelClient {

class CLoginLogic;

// The version, the role's title and description, and the update button
// when a newer version is known (result 1 asks for the update window).
class CAboutDlg : public CClientDialog {
 public:
  explicit CAboutDlg(CLoginLogic& login);

  BOOL OnInitDialog() override;

  // The string-table format with its one "%s" replaced by value.
  static std::wstring FormatOne(const std::wstring& format, const std::wstring& value);

 private:
  CLoginLogic& m_login;
};

// A two-button confirmation; an empty text keeps the layout's own.
class CQuitDlg : public CClientDialog {
 public:
  CQuitDlg(const std::wstring& message, const std::wstring& okText, const std::wstring& cancelText);

  INT_PTR DoModal(HWND owner = nullptr) override;
  BOOL OnInitDialog() override;

 private:
  std::wstring m_message;
  std::wstring m_okText;
  std::wstring m_cancelText;
  HWND m_owner = nullptr;
};

// Four start-up switches of the settings file; OK stores what changed and
// saves, and IsChanged tells the caller whether a restart is worth asking.
class CSystemSettingDlg : public CClientDialog {
 public:
  explicit CSystemSettingDlg(CLoginLogic& login);

  BOOL OnInitDialog() override;
  bool OnCommand(const SOUI::SStringW& name) override;
  void OnBtnOk();
  std::uint32_t IsChanged() const { return m_changed; }

 private:
  CLoginLogic& m_login;
  std::uint32_t m_changed = 0;
  SOUI::SWindow* m_hardAc = nullptr;
  SOUI::SWindow* m_webgl = nullptr;
  SOUI::SWindow* m_clearCache = nullptr;
  SOUI::SWindow* m_mfVideoCapture = nullptr;
};

}  // namespace KorvelClient

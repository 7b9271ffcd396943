// The about, quit and settings dialogs of the main client. Each is made on
// its caller's stack for one modal run; the result is 1 for the confirming
// button, 2 otherwise. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "soui/SHostWnd.h"

namespace KorvelClient {

class CLoginLogic;

// The version, the role's title and description, and the update button
// when a newer version is known (result 1 asks for the update window).
class CAboutDlg : public SOUI::SHostDialog {
 public:
  explicit CAboutDlg(CLoginLogic& login);

  BOOL OnInitDialog();
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

  // The string-table format with its one "%s" replaced by value.
  static std::wstring FormatOne(const std::wstring& format, const std::wstring& value);

 private:
  CLoginLogic& m_login;
};

// A two-button confirmation; an empty text keeps the layout's own.
class CQuitDlg : public SOUI::SHostDialog {
 public:
  CQuitDlg(const std::wstring& message, const std::wstring& okText, const std::wstring& cancelText);

  INT_PTR DoModal(HWND owner = nullptr) override;
  BOOL OnInitDialog();
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

 private:
  std::wstring m_message;
  std::wstring m_okText;
  std::wstring m_cancelText;
  HWND m_owner = nullptr;
};

// Four start-up switches of the settings file; OK stores what changed and
// saves, and IsChanged tells the caller whether a restart is worth asking.
class CSystemSettingDlg : public SOUI::SHostDialog {
 public:
  explicit CSystemSettingDlg(CLoginLogic& login);

  BOOL OnInitDialog();
  void OnBtnOk();
  std::uint32_t IsChanged() const { return m_changed; }
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

 private:
  CLoginLogic& m_login;
  std::uint32_t m_changed = 0;
  SOUI::SWindow* m_hardAc = nullptr;
  SOUI::SWindow* m_webgl = nullptr;
  SOUI::SWindow* m_clearCache = nullptr;
  SOUI::SWindow* m_mfVideoCapture = nullptr;
};

}  // namespace KorvelClient

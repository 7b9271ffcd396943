/*
 * Fills the service table with actions on the login logic, from saving settings to the two
 * settings dialogs. Each service looks the logic up when it is called, so the table can be filled
 * before the logic exists; until then a call does nothing or returns a fallback value.
 */
#include "client/SettingsServices.h"

#include "client/LoginLogic.h"
#include "client/SettingsDialogs.h"
#include "client/WebRequest.h"

namespace KorvelClient {

namespace {

CLoginLogic* Login() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetLoginLogic() : nullptr;
}

// Runs what with the login logic, when there is one.
template <class F>
void WithLogin(F&& what) {
  if (CLoginLogic* login = Login()) what(*login);
}

}  // namespace

void FillSettingsServices(MainDlgServices& services) {
  services.identity = [] {
    CLoginLogic* login = Login();
    return login ? login->GetIdentity() : 0;
  };
  services.queryNewVersion = [] { WithLogin([](CLoginLogic& l) { l.QueryNewVersionConfig(); }); };
  services.disableScreenSaver = [] { WithLogin([](CLoginLogic& l) { l.DisableScreenSaver(); }); };
  services.restoreScreenSaver = [] { WithLogin([](CLoginLogic& l) { l.RestoreScreenSaver(); }); };
  services.saveSettings = [] { WithLogin([](CLoginLogic& l) { l.SaveSettings(); }); };
  services.saveEyeCare = [](bool on) {
    WithLogin([on](CLoginLogic& l) {
      // The reload must come before the setters, as it would otherwise replace the new values with
      // the stored ones. The save then writes the stored settings plus these two changes.
      l.ReloadSettings();
      l.GetConfig()->SetEyeCareModeState(on);
      l.GetConfig()->SetEyeCareModeUsed(true);
      l.SaveSettings();
    });
  };
  services.queryLoginUserForUpload = [] { WithLogin([](CLoginLogic& l) { l.QueryLoginUserInfo(1); }); };
  services.loginUser = [](CLoginUserInfo& out) {
    CLoginLogic* login = Login();
    // On false, out is left untouched.
    if (login == nullptr || !login->GetLoginUserInfo()->IsValid()) return false;
    out.Set(login->GetLoginUserInfo()->Get());
    return true;
  };
  services.aboutDlg = [](HWND owner) -> int {
    CLoginLogic* login = Login();
    // Without login logic no dialog opens and the caller gets 2 as the result.
    if (login == nullptr) return 2;
    CAboutDlg dialog(*login);
    return static_cast<int>(dialog.DoModal(owner));
  };
  services.settingsDlg = [](HWND owner) -> std::pair<int, bool> {
    CLoginLogic* login = Login();
    if (login == nullptr) return {2, false};
    CSystemSettingDlg dialog(*login);
    const int result = static_cast<int>(dialog.DoModal(owner));
    // The flag is read while the dialog object still exists, and it is reported whatever the
    // result was.
    return {result, dialog.IsChanged() != 0};
  };
}

}  // namespace KorvelClient

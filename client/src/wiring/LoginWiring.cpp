/*
 * Supplies the functions with which the control centre makes, initialises and deletes its login
 * logic and web request, and fills gaps in a service table from the settings services. The makers
 * return raw pointers, which belong to the receiver until the matching delete function gets them.
 */
#include "client/LoginWiring.h"

#include "client/DataCenter.h"
#include "client/LoginLogic.h"
#include "client/LoginLogicHost.h"
#include "client/SettingsServices.h"
#include "client/UILogic.h"
#include "client/WebRequest.h"
#include "common/LogicTransfer.h"

namespace KorvelClient {

namespace {

CDataCenter* Data() { return SControlCenter::CurrentDataCenter(); }

}  // namespace

SControlCenter::ServiceMakers ControlCenterMakers() {
  SControlCenter::ServiceMakers makers;
  makers.newLoginLogic = [] { return new CLoginLogic(&CControlCenterLoginHost::Instance()); };
  makers.initLoginLogic = [](CLoginLogic* logic) {
    logic->Init();
    return true;
  };
  makers.deleteLoginLogic = [](CLoginLogic* logic) { delete logic; };
  makers.newWebRequest = [](CLogicUploader* uploader) {
    // The home page's cookies, as the cookie step put them in the run data.
    return new CWebRequest(uploader, [] { return Data() ? Data()->GetCookieText() : std::string(); });
  };
  makers.deleteWebRequest = [](CWebRequest* request) { delete request; };
  return makers;
}

// Fills a separate table first and moves over just the entries that s lacks, so a service set
// earlier wins. A service added to FillSettingsServices needs its own line here too, or it does
// not reach s.
void InstallLoginServices(MainDlgServices& s) {
  MainDlgServices login;
  FillSettingsServices(login);
  auto fill = [](auto& mine, auto& theirs) {
    if (!mine) mine = std::move(theirs);
  };
  fill(s.identity, login.identity);
  fill(s.queryNewVersion, login.queryNewVersion);
  fill(s.disableScreenSaver, login.disableScreenSaver);
  fill(s.restoreScreenSaver, login.restoreScreenSaver);
  fill(s.saveSettings, login.saveSettings);
  fill(s.saveEyeCare, login.saveEyeCare);
  fill(s.queryLoginUserForUpload, login.queryLoginUserForUpload);
  fill(s.loginUser, login.loginUser);
  fill(s.aboutDlg, login.aboutDlg);
  fill(s.settingsDlg, login.settingsDlg);
}

}  // namespace KorvelClient

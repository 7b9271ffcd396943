#include "client/LoginWiring.h"

#include "client/DataCenter.h"
#include "client/LoginLogic.h"
#include "client/UILogic.h"
#include "client/WebRequest.h"
#include "common/LogicTransfer.h"

namespace KorvelClient {

namespace {

CDataCenter* Data() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetDataCenter() : nullptr;
}

CLoginLogic* Logic() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetLoginLogic() : nullptr;
}

// The login logic's view of the control centre; no state of its own.
class ControlCenterLoginHost : public ILoginLogicHost {
 public:
  std::wstring GetFileVersion() override { return Data() ? Data()->GetFileVersion() : std::wstring(); }
  std::wstring GetMacAddress() override { return Data() ? Data()->GetRegMacAddr() : std::wstring(); }
  void SetMachineFacts(const MachineFacts& facts) override {
    CDataCenter* data = Data();
    if (data == nullptr) return;
    data->SetFileVersion(facts.fileVersion);
    data->SetRegMacAddr(facts.macAddress);
    data->SetOsBit(facts.osBits);
    data->SetOsName(facts.osName);
  }
  void SetEyeCare(int state, bool used) override {
    if (CDataCenter* data = Data()) {
      data->SetEyeCareState(state);
      data->SetEyeCareUsed(used ? 1 : 0);
    }
  }
  void SetUpdateInfo(const VersionUpdateInfo& info) override {
    if (CDataCenter* data = Data()) data->SetUpdateInfo(info);
  }
  VersionUpdateInfo GetUpdateInfo() override { return Data() ? Data()->GetUpdateInfo() : VersionUpdateInfo(); }
  void Notify(int event) override {
    SControlCenter* center = SControlCenter::GetInstance();
    if (center && center->GetUILogic()) center->GetUILogic()->Notify(event, 0, 0);
  }
  CWebRequest* GetWebRequest() override {
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetWebRequest() : nullptr;
  }
};

ControlCenterLoginHost g_host;

}  // namespace

SControlCenter::ServiceMakers ControlCenterMakers() {
  SControlCenter::ServiceMakers makers;
  makers.newLoginLogic = [] { return new CLoginLogic(&g_host); };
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

void InstallLoginServices(MainDlgServices& s) {
  if (!s.identity) s.identity = [] { return Logic() ? Logic()->GetIdentity() : 0; };
  if (!s.queryNewVersion) s.queryNewVersion = [] {
    if (Logic()) Logic()->QueryNewVersionConfig();
  };
  if (!s.disableScreenSaver) s.disableScreenSaver = [] {
    if (Logic()) Logic()->DisableScreenSaver();
  };
  if (!s.restoreScreenSaver) s.restoreScreenSaver = [] {
    if (Logic()) Logic()->RestoreScreenSaver();
  };
  if (!s.saveSettings) s.saveSettings = [] {
    if (Logic()) Logic()->SaveSettings();
  };
  if (!s.saveEyeCare) s.saveEyeCare = [](bool on) {
    CLoginLogic* logic = Logic();
    if (logic == nullptr) return;
    logic->ReloadSettings();
    if (std::shared_ptr<CConfigIni> config = logic->GetConfig()) {
      config->SetEyeCareModeState(on);
      config->SetEyeCareModeUsed(true);
    }
    logic->SaveSettings();
  };
  if (!s.queryLoginUserForUpload) s.queryLoginUserForUpload = [] {
    if (Logic()) Logic()->QueryLoginUserInfo(1);
  };
  if (!s.loginUser) s.loginUser = [](CLoginUserInfo& out) {
    CLoginLogic* logic = Logic();
    std::shared_ptr<CLoginUserInfo> held = logic ? logic->GetLoginUserInfo() : nullptr;
    if (!held || !held->IsValid()) return false;
    out.Set(held->Get());
    return true;
  };
}

}  // namespace KorvelClient

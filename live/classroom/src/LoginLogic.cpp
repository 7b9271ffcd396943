/*
 * Prepares the client for login and reports the login user's state to the UI. Start loads the
 * local settings first and then builds the user agent from them and the file version.
 * QueryLoginUserInfo sends the request, and _OnLoginUserInfo stores the result and raises a UI
 * command.
 */
#include "classroom/LoginLogic.h"

#include "GLog.h"
#include "browser/CefLoad.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomUILogic.h"
#include "classroom/DataCenter.h"
#include "classroom/UserModels.h"
#include "classroom/WebRequest.h"
#include "common/AppPaths.h"
#include "common/Convert.h"
#include "common/WinHelper.h"
#include "shell/SControlCenter.h"

namespace {

// Does nothing when the control centre or its UI logic is absent, so callers need no check.
void RaiseUICommand(std::int32_t command) {
  SControlCenter* center = SControlCenter::GetInstance();
  if (CClassRoomUILogic* ui = center ? center->GetClassRoomUILogic() : nullptr) ui->OnCommand(command, 0);
}

}  // namespace

CLoginLogic::CLoginLogic() : m_config(CConfigIni::GetInstance()) {}

CLoginLogic::~CLoginLogic() = default;

void CLoginLogic::SetIdentity(int identity) { m_identity.store(identity); }

void CLoginLogic::Start() {
  _ApplyLocalSettings();
  std::wstring fileVersion;
  if (SControlCenter* center = SControlCenter::GetInstance()) {
    if (CDataCenter* data = center->GetDataCenter()) fileVersion = data->GetFileVersion();
  }
  // Without a control centre or data centre the version passed here is empty.
  BuildUserAgent(GetIdentity(), GetOsName(), fileVersion);
}

void CLoginLogic::Save() { m_config->Save(); }

// The browser takes these switches when it starts, so this runs before it.
void CLoginLogic::_ApplyLocalSettings() {
  const std::wstring path =
      m_settingsPathForTesting.empty() ? std::wstring(CAppPaths::GetInstance().GetConfigPath()) : m_settingsPathForTesting;
  if (!m_config->Load(path))
    GLog::InfoLog("CLoginLogic::_ApplyLocalSettings -> no settings file read, the values held stay");
  SetHardwareAccelerate(m_config->GetHardAccelerate());
  SetWebglCompatible(m_config->GetWebglCompatible());
  SetMFVideoCaptureEnabled(m_config->GetMFVideoCaptureEnable());
  // The three switches above are set before the model is looked up, so they apply even when there
  // is no classroom model.
  SControlCenter* center = SControlCenter::GetInstance();
  CClassRoomModel* model = center ? center->GetClassRoomModel() : nullptr;
  if (model == nullptr) return;
  if (std::shared_ptr<CCameraModel> camera = model->GetCameraModel())
    camera->SetName(Utf8StringToWide(m_config->GetCameraId()));
  if (std::shared_ptr<CMicphoneModel> micphone = model->GetMicphoneModel()) {
    micphone->SetName(Utf8StringToWide(m_config->GetMicphoneId()));
    micphone->SetVolume(m_config->GetMicphoneVolume());
  }
}

void CLoginLogic::QueryLoginUserInfo(std::intptr_t flag) {
  SControlCenter* center = SControlCenter::GetInstance();
  CWebRequest* web = center ? center->GetWebRequest() : nullptr;
  if (web == nullptr) {
    GLog::ErrorLog("CLoginLogic::QueryLoginUserInfo -> no web API");
    return;
  }
  web->QueryLoginUserInfo(flag, &CWebRequest::OnLoginUserInfoReply);
}

void CLoginLogic::_OnLoginUserInfo(bool ok, std::intptr_t flag, const LoginUserInfo& info) {
  // A failure raises 102 and leaves the stored user as it was.
  if (!ok) {
    RaiseUICommand(102);
    return;
  }
  if (m_loginUserInfo) m_loginUserInfo->Set(info);
  // Comes after the record is stored, so the handler of 103 finds the new user. Other flag values
  // store it silently.
  if (flag == 1) RaiseUICommand(103);
}

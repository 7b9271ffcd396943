#include "classroom/LoginLogic.h"

#include "browser/CefLoad.h"
#include "classroom/DataCenter.h"
#include "common/AppPaths.h"
#include "common/WinHelper.h"
#include "shell/SControlCenter.h"

CLoginLogic::CLoginLogic() : m_config(CConfigIni::GetInstance()) {}

CLoginLogic::~CLoginLogic() = default;

void CLoginLogic::SetIdentity(int identity) { m_identity = identity; }

void CLoginLogic::Start() {
  // A missing or damaged file leaves the defaults; nothing to report.
  m_config->Load(CAppPaths::GetInstance().GetConfigPath());
  _ApplyLocalSettings();
  std::wstring fileVersion;
  if (SControlCenter* center = SControlCenter::GetInstance()) {
    if (CDataCenter* data = center->GetDataCenter()) fileVersion = data->GetFileVersion();
  }
  BuildUserAgent(m_identity, GetOsName(), fileVersion);
}

void CLoginLogic::Save() { m_config->Save(); }

// The browser takes these switches when it starts, so this runs before it.
void CLoginLogic::_ApplyLocalSettings() {
  SetWebglCompatible(m_config->GetWebglCompatible());
  SetHardwareAccelerate(m_config->GetHardAccelerate());
  SetMFVideoCaptureEnabled(m_config->GetMFVideoCaptureEnable());
}

void CLoginLogic::_OnLoginUserInfo(bool ok, std::intptr_t, const LoginUserInfo& info) {
  if (ok) m_loginUserInfo->Set(info);
}

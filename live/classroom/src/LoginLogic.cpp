#include "classroom/LoginLogic.h"

#include "common/AppPaths.h"

CLoginLogic::CLoginLogic() : m_config(CConfigIni::GetInstance()) {}

CLoginLogic::~CLoginLogic() = default;

void CLoginLogic::SetIdentity(int identity) { m_identity = identity; }

void CLoginLogic::Start() {
  // A missing or damaged file leaves the defaults; nothing to report.
  m_config->Load(CAppPaths::GetInstance().GetConfigPath());
  _ApplyLocalSettings();
}

void CLoginLogic::Save() { m_config->Save(); }

void CLoginLogic::_ApplyLocalSettings() {}

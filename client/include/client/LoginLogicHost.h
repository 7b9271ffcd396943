// The login logic's view of the running client: the control centre's run
// data, event relay and web API. Any thread, as the control centre's
// members are (each call finds the instance again; none is held).
#pragma once

#include "client/LoginLogic.h"

namespace KorvelClient {

class CControlCenterLoginHost : public ILoginLogicHost {
 public:
  static CControlCenterLoginHost& Instance();

  std::wstring GetFileVersion() override;
  std::wstring GetMacAddress() override;
  void SetMachineFacts(const MachineFacts& facts) override;
  void SetEyeCare(int state, bool used) override;
  void SetUpdateInfo(const VersionUpdateInfo& info) override;
  VersionUpdateInfo GetUpdateInfo() override;
  void Notify(int event) override;
  CWebRequest* GetWebRequest() override;
};

}  // namespace KorvelClient

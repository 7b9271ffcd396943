/*
 * Connects the login logic to the control center's data, relay and web request objects. Each call
 * looks its object up afresh and keeps no pointer, so a call made while that object is missing
 * gives an empty answer or does nothing.
 */
#include "client/LoginLogicHost.h"

#include "client/DataCenter.h"
#include "client/SControlCenter.h"
#include "client/UILogic.h"

namespace KorvelClient {

namespace {

CDataCenter* Data() { return SControlCenter::CurrentDataCenter(); }

}  // namespace

// One stateless object for the process, built on the first call.
CControlCenterLoginHost& CControlCenterLoginHost::Instance() {
  static CControlCenterLoginHost host;
  return host;
}

std::wstring CControlCenterLoginHost::GetFileVersion() {
  CDataCenter* data = Data();
  return data ? data->GetFileVersion() : std::wstring();
}

std::wstring CControlCenterLoginHost::GetMacAddress() {
  CDataCenter* data = Data();
  return data ? data->GetRegMacAddr() : std::wstring();
}

// The data center is looked up once, so the four facts go to the same one or nowhere.
void CControlCenterLoginHost::SetMachineFacts(const MachineFacts& facts) {
  CDataCenter* data = Data();
  if (data == nullptr) return;
  data->SetFileVersion(facts.fileVersion);
  data->SetRegMacAddr(facts.macAddress);
  data->SetOsBit(facts.osBits);
  data->SetOsName(facts.osName);
}

void CControlCenterLoginHost::SetEyeCare(int state, bool used) {
  CDataCenter* data = Data();
  if (data == nullptr) return;
  data->SetEyeCareState(state);
  data->SetEyeCareUsed(used ? 1 : 0);
}

void CControlCenterLoginHost::SetUpdateInfo(const VersionUpdateInfo& info) {
  if (CDataCenter* data = Data()) data->SetUpdateInfo(info);
}

VersionUpdateInfo CControlCenterLoginHost::GetUpdateInfo() {
  CDataCenter* data = Data();
  // Without a data center the caller gets a default-built offer, not an error.
  return data ? data->GetUpdateInfo() : VersionUpdateInfo();
}

// The event number is passed on with two zero arguments; without a relay it is dropped silently.
void CControlCenterLoginHost::Notify(int event) {
  SControlCenter* center = SControlCenter::GetInstance();
  CUILogic* relay = center ? center->GetUILogic() : nullptr;
  if (relay) relay->Notify(event, 0, 0);
}

CWebRequest* CControlCenterLoginHost::GetWebRequest() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetWebRequest() : nullptr;
}

}  // namespace KorvelClient

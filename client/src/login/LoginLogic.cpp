/*
 * Gathers machine facts, settings and server replies around login and hands them to the client
 * through ILoginLogicHost. Init starts a worker for the facts, loads the settings while it runs,
 * then waits a limited time and publishes the result on its own thread. The worker stores its
 * results in m_gathered under m_factsLock, and the event tells Init that they are complete. Web
 * queries answer later through callbacks, which store the data and report a numbered event to the
 * host. Exit joins the worker, which uses this object throughout its run.
 */
#include "client/LoginLogic.h"

#include "GLog.h"
#include "browser/CefLoad.h"
#include "client/WebRequest.h"
#include "common/AppPaths.h"
#include "common/FileUtil.h"
#include "common/MachineInfo.h"
#include "common/WinHelper.h"
#include "classroom/ReplyParsers.h"
#include "client/FileVersion.h"
#include "win32/fileversion.h"

namespace KorvelClient {

CLoginLogic::CLoginLogic(ILoginLogicHost* host, int identity)
    : m_host(host), m_identity(identity), m_config(CConfigIni::GetInstance()) {}

CLoginLogic::~CLoginLogic() {
  // The join must come before the event is closed, because the worker's last act is to signal that
  // event.
  Exit();
  if (m_machineInfoEvent) CloseHandle(m_machineInfoEvent);
}

void CLoginLogic::Init() {
  // A known MAC address means the facts are already published. The joinable test stops a second
  // Init from assigning over a running thread, which would terminate the program.
  if (m_host && m_host->GetMacAddress().empty() && !m_machineInfoThread.joinable()) {
    // Created before the thread that signals it. Manual reset keeps it signalled, so a later wait
    // also passes at once.
    m_machineInfoEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_machineInfoThread = std::thread([this] { _CollectMachineInfo(); });
  }
  LoadSettings();
  // Built once now, so a user agent exists even if the facts come late; _PublishMachineFacts
  // builds it again with the file version.
  _BuildUserAgent();
  // The facts go into the run data here, on the UI thread, before the
  // browser starts: no reader ever meets a half-written text.
  if (m_machineInfoEvent) {
    if (WaitForSingleObject(m_machineInfoEvent, kMachineInfoWaitMs) == WAIT_OBJECT_0) {
      _PublishMachineFacts();
    } else {
      GLog::ErrorLog("CLoginLogic::Init -> the machine information is late; the run data goes without it");
    }
  }
}

void CLoginLogic::Exit() {
  // Waits without a limit. Once joined the thread is no longer joinable, so the call from the
  // destructor does nothing more.
  if (m_machineInfoThread.joinable()) m_machineInfoThread.join();
}

std::wstring ReadExeFileVersion() {
  // Links the client's own resource into every program that asks.
  if (kClientFileVersionResource.dwSignature != VS_FFI_SIGNATURE) return L"0.0.0.1";
  wchar_t path[260] = {0};
  GetModuleFileNameW(nullptr, path, 260);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return L"0.0.0.1";
  std::string block(size, '\0');
  // This pointer leads into block and is valid just as long as block lives.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!GetFileVersionInfoW(path, 0, size, block.data()) ||
      !VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &fixedSize) || fixed == nullptr ||
      fixedSize < sizeof(VS_FIXEDFILEINFO)) {
    return L"0.0.0.1";
  }
  wchar_t text[64];
  std::swprintf(text, 64, L"%d.%d.%d.%d", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
  return text;
}

void CLoginLogic::GetExeFileVersion() {
  // The file is read before the lock is taken, so readers of the facts do not wait for the disk.
  const std::wstring version = m_factsSource ? m_factsSource().fileVersion : ReadExeFileVersion();
  std::lock_guard<std::mutex> lock(m_factsLock);
  m_gathered.fileVersion = version;
}

// Runs on the worker thread and must not touch the host or the window. The slow reads happen
// outside the lock.
void CLoginLogic::_CollectMachineInfo() {
  GetExeFileVersion();
  MachineFacts facts;
  if (m_factsSource) {
    facts = m_factsSource();
  } else {
    CMachineInfo machine;
    facts.macAddress = machine.GetMacAddress();
    facts.osBits = machine.GetOsBitsText();
    facts.osName = GetOsName();
  }
  {
    std::lock_guard<std::mutex> lock(m_factsLock);
    m_gathered.macAddress = facts.macAddress;
    m_gathered.osBits = facts.osBits;
    m_gathered.osName = facts.osName;
  }
  // Signalled last, after the version and the other three facts are stored, so whoever sees the
  // event finds the full set.
  SetEvent(m_machineInfoEvent);
}

// Returns a copy made under the lock; the caller can use it while the worker goes on.
MachineFacts CLoginLogic::GetGatheredFacts() const {
  std::lock_guard<std::mutex> lock(m_factsLock);
  return m_gathered;
}

void CLoginLogic::_PublishMachineFacts() {
  // The host gets the facts before the user agent is rebuilt, since _BuildUserAgent asks the host
  // for the file version.
  if (m_host) m_host->SetMachineFacts(GetGatheredFacts());
  _BuildUserAgent();
}

void CLoginLogic::_BuildUserAgent() {
  BuildUserAgent(m_identity, GetOsName(), m_host ? m_host->GetFileVersion() : std::wstring());
}

std::wstring CLoginLogic::_SettingsPath() const {
  return m_settingsPathForTesting.empty() ? std::wstring(CAppPaths::GetInstance().GetConfigPath())
                                          : m_settingsPathForTesting;
}

// A failed load does not stop the rest: whatever m_config holds is still passed to the browser
// switches and the host.
void CLoginLogic::LoadSettings() {
  if (!m_config->Load(_SettingsPath())) GLog::InfoLog("CLoginLogic::LoadSettings -> no settings file read, defaults kept");
  SetHardwareAccelerate(m_config->GetHardAccelerate());
  SetWebglCompatible(m_config->GetWebglCompatible());
  SetMFVideoCaptureEnabled(m_config->GetMFVideoCaptureEnable());
  if (m_host) m_host->SetEyeCare(m_config->GetEyeCareModeState() ? 1 : 0, m_config->GetEyeCareModeUsed());
}

// Refreshes m_config alone. Unlike LoadSettings it pushes nothing to the browser switches or the
// host.
void CLoginLogic::ReloadSettings() { m_config->Load(_SettingsPath()); }

void CLoginLogic::SaveSettings() {
  // The live program writes the devices into the same file while it runs.
  CConfigIni onDisk;
  // Starts from what is on disk and overwrites just the settings this client owns. Saving m_config
  // directly would put old device choices back over newer ones.
  onDisk.Load(_SettingsPath());
  onDisk.SetHardAccelerate(m_config->GetHardAccelerate());
  onDisk.SetWebglCompatible(m_config->GetWebglCompatible());
  onDisk.SetClearCacheNextStart(m_config->GetClearCacheNextStart());
  onDisk.SetMFVideoCaptureEnable(m_config->GetMFVideoCaptureEnable());
  onDisk.SetEyeCareModeState(m_config->GetEyeCareModeState());
  onDisk.SetEyeCareModeUsed(m_config->GetEyeCareModeUsed());
  onDisk.Save();
  // The device values go the other way, from the file into memory, so m_config agrees with what
  // was saved.
  m_config->SetCameraId(onDisk.GetCameraId());
  m_config->SetMicphoneId(onDisk.GetMicphoneId());
  m_config->SetMicphoneVolume(onDisk.GetMicphoneVolume());
  m_config->SetDeviceChecked(onDisk.GetDeviceChecked());
}

void CLoginLogic::DisableScreenSaver() {
  // A second call would read the already disabled state as the user's own, and RestoreScreenSaver
  // would then leave it off.
  if (m_screenSaverDisabled) return;
  BOOL active = TRUE;
  if (SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0)) m_savedScreenSaver = active;
  // Without SPIF_UPDATEINIFILE: for this session only, so a crash cannot leave it off for good.
  SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);
  // ES_CONTINUOUS holds until it is set again and belongs to the calling thread, so
  // RestoreScreenSaver has to run on the same thread.
  SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
  m_screenSaverDisabled = true;
}

void CLoginLogic::RestoreScreenSaver() {
  if (!m_screenSaverDisabled) return;
  SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, m_savedScreenSaver, nullptr, SPIF_SENDCHANGE);
  SetThreadExecutionState(ES_CONTINUOUS);
  m_screenSaverDisabled = false;
}

std::wstring CLoginLogic::GetFileVersion() const { return m_host ? m_host->GetFileVersion() : std::wstring(); }

bool CLoginLogic::HasNewVersion() { return m_host && m_host->GetUpdateInfo().hasUpdate == 1; }

std::wstring CLoginLogic::ApplicationName() const { return m_identity == 1 ? L"Korvel教学中心" : L"Korvel学习中心"; }

void CLoginLogic::QueryNewVersionConfig() {
  CWebRequest* web = m_host ? m_host->GetWebRequest() : nullptr;
  if (web == nullptr) {
    GLog::ErrorLog("CLoginLogic::QueryNewVersionConfig -> no web API");
    return;
  }
  const int versionCode = VersionStringToNumber(m_host->GetFileVersion());
  // The callback keeps a plain this, so this object must outlive a query that is under way.
  web->QueryNewVersionConfig(VersionConfigBody(versionCode, ApplicationName()),
                             [this](long, const std::string&, const std::string&, const std::string& reply, void*) {
                               _OnNewVersionConfigResult(reply);
                             });
}

void CLoginLogic::_OnNewVersionConfigResult(const std::string& reply) {
  VersionUpdateInfo offer;
  if (m_host && ReadVersionReply(reply, m_host->GetFileVersion(), offer) == VersionReplyResult::kStored)
    m_host->SetUpdateInfo(offer);
  // Event 1 goes out for a bad or refused reply too, so a listener gets its answer; the stored
  // offer stays as it was in that case.
  if (m_host) m_host->Notify(1);
}

void CLoginLogic::QueryLoginUserInfo(std::intptr_t purpose) {
  CWebRequest* web = m_host ? m_host->GetWebRequest() : nullptr;
  if (web == nullptr) {
    GLog::ErrorLog("CLoginLogic::QueryLoginUserInfo -> no web API");
    return;
  }
  // The purpose travels with the request as the user pointer and is turned back into a number in
  // the callback.
  web->QueryLoginUserInfo(purpose, [this](long, const std::string&, const std::string&, const std::string& reply,
                                          void* user) {
    LoginUserInfo info;
    const bool ok = webreply::ParseLoginUser(reply, info);
    _OnLoginUserInfoResult(ok, reinterpret_cast<std::intptr_t>(user), info);
  });
}

// A failure sends event 5 whatever the purpose. A success is stored for any purpose, but event 3
// follows only for purpose 1.
void CLoginLogic::_OnLoginUserInfoResult(bool ok, std::intptr_t purpose, const LoginUserInfo& info) {
  if (!ok) {
    if (m_host) m_host->Notify(5);
    return;
  }
  // Stored before the notice, so a handler of event 3 already finds the new user.
  m_loginUserInfo->Set(info);
  if (purpose == 1 && m_host) m_host->Notify(3);
}

}  // namespace KorvelClient

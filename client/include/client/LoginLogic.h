// The main client's login logic: the machine facts (gathered on a thread of
// its own), the user settings, the screen saver while the client runs, the
// version check and the login-user query. Made and used on the UI thread;
// reply handlers run on the request engine's worker, so the engines stop
// before the logic goes.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "client/VersionUpdateInfo.h"
#include "common/ConfigIni.h"
#include "common/LoginUserInfo.h"
#include "common/UpLoader.h"

namespace KorvelClient {

class CWebRequest;

// The machine facts the client reports (all empty until gathered).
struct MachineFacts {
  std::wstring fileVersion;
  std::wstring macAddress;
  std::wstring osBits;
  std::wstring osName;
};

// What the logic needs of the run data, the event relay and the web API.
// The machine facts and the eye-care state are set on the UI thread; the
// update offer and Notify are called on a request worker.
class ILoginLogicHost {
 public:
  virtual ~ILoginLogicHost() = default;
  virtual std::wstring GetFileVersion() = 0;
  virtual std::wstring GetMacAddress() = 0;
  virtual void SetMachineFacts(const MachineFacts& facts) = 0;
  virtual void SetEyeCare(int state, bool used) = 0;
  virtual void SetUpdateInfo(const VersionUpdateInfo& info) = 0;
  virtual VersionUpdateInfo GetUpdateInfo() = 0;
  // An event of the relay: 1 version checked, 3 login user for a log
  // upload, 5 login user failed.
  virtual void Notify(int event) = 0;
  virtual CWebRequest* GetWebRequest() = 0;
};

// How the version check's reply was read.
enum class VersionReplyResult {
  kNotRead,  // not JSON, too large, or without a "result" object
  kStored,   // an offer (or the absence of one) was stored
  kRefused,  // a statusCode other than 200
};

// Reads a version reply against the running file version. Refuses a text
// above kMaxVersionReplyBytes. Any thread.
inline constexpr std::size_t kMaxVersionReplyBytes = 64 * 1024;
VersionReplyResult ReadVersionReply(const std::string& reply, const std::wstring& fileVersion,
                                    VersionUpdateInfo& offer);

// The running executable's file version: its version resource's fixed file
// version as "%d.%d.%d.%d", "0.0.0.1" without one.
std::wstring ReadExeFileVersion();

class CLoginLogic {
 public:
  // identity: 0 student (the main client's own), 1 teacher.
  explicit CLoginLogic(ILoginLogicHost* host, int identity = 0);
  ~CLoginLogic();
  CLoginLogic(const CLoginLogic&) = delete;
  CLoginLogic& operator=(const CLoginLogic&) = delete;

  // Starts the machine-information thread (when the run data has no MAC
  // address yet), loads the settings and builds the user agent; before it
  // returns the machine facts are in the run data (waited for up to
  // kMachineInfoWaitMs), so the browser starts with them.
  void Init();
  // Joins the machine-information thread; the destructor does it too.
  void Exit();

  int GetIdentity() const { return m_identity; }

  // Loads config.dat and hands its switches to the browser start-up and its
  // eye-care flags to the run data.
  void LoadSettings();
  // Reads config.dat again into the settings object.
  void ReloadSettings();
  // Saves the client's own keys: the file is read again first and only the
  // browser, cache and eye-care keys are written over it, so the devices the
  // live program saved stay as it left them.
  void SaveSettings();
  std::shared_ptr<CConfigIni> GetConfig() const { return m_config; }

  // The screen saver is kept off (for the session, never written for good)
  // from Disable to Restore; Restore without a Disable changes nothing.
  void DisableScreenSaver();
  void RestoreScreenSaver();

  void GetExeFileVersion();
  // The run data's file version.
  std::wstring GetFileVersion() const;
  bool HasNewVersion();
  // The version check; its reply raises event 1 in every case.
  void QueryNewVersionConfig();
  // The application name the version check sends.
  std::wstring ApplicationName() const;

  // purpose 1: for a log upload.
  void QueryLoginUserInfo(std::intptr_t purpose);
  std::shared_ptr<CLoginUserInfo> GetLoginUserInfo() const { return m_loginUserInfo; }

  // Reply handlers (request worker).
  void _OnNewVersionConfigResult(const std::string& reply);
  void _OnLoginUserInfoResult(bool ok, std::intptr_t purpose, const LoginUserInfo& info);

  // The facts as the thread gathered them (guarded; empty before).
  MachineFacts GetGatheredFacts() const;

  static constexpr DWORD kMachineInfoWaitMs = 10000;

  // Tests: their own settings file; their own machine facts.
  void SetSettingsPathForTesting(const std::wstring& path) { m_settingsPathForTesting = path; }
  void SetFactsSourceForTesting(std::function<MachineFacts()> source) { m_factsSource = std::move(source); }

 private:
  void _CollectMachineInfo();
  void _PublishMachineFacts();
  void _BuildUserAgent();
  std::wstring _SettingsPath() const;

  ILoginLogicHost* const m_host;
  const int m_identity;
  HANDLE m_machineInfoEvent = nullptr;  // manual reset; set by the thread when done
  std::shared_ptr<CConfigIni> m_config;
  const std::shared_ptr<CLoginUserInfo> m_loginUserInfo = std::make_shared<CLoginUserInfo>();
  // UI thread: what Disable saved, and whether Restore has work.
  BOOL m_savedScreenSaver = TRUE;
  bool m_screenSaverDisabled = false;

  std::thread m_machineInfoThread;
  mutable std::mutex m_factsLock;  // guards m_gathered
  MachineFacts m_gathered;
  std::function<MachineFacts()> m_factsSource;
  std::wstring m_settingsPathForTesting;
};

}  // namespace KorvelClient

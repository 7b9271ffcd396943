// The live program's login logic: the user's role, the user settings it
// applies before the browser engine starts (and again when the devices
// dialog opens) and the login user a log upload is filed under. Owned by the
// control centre; used on the UI thread except the login-user reply, which
// comes on a request worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "classroom/ClassRoomRecords.h"
#include "common/ConfigIni.h"

class CLoginLogic {
 public:
  CLoginLogic();
  virtual ~CLoginLogic();
  CLoginLogic(const CLoginLogic&) = delete;
  CLoginLogic& operator=(const CLoginLogic&) = delete;

  // 1 teacher, 2 assistant, any other value student.
  void SetIdentity(int identity);
  int GetIdentity() const { return m_identity.load(); }

  // Once, after the command line was read and before the browser starts:
  // the settings applied, the browser's user agent built.
  void Start();
  void Save();

  std::shared_ptr<CConfigIni> GetConfig() const { return m_config; }

  // The login-user record, valid once a reply brought it; a copy of the
  // pointer, so it outlives the logic for whoever holds it. Its record is
  // read under its own lock.
  std::shared_ptr<CLoginUserInfo> GetLoginUserInfo() const { return m_loginUserInfo; }

  // UI thread. Loads config.dat beside the program, hands its browser
  // switches on and makes its camera and microphone the models' choice
  // (when the classroom model exists). A missing or damaged file leaves the
  // values held before.
  void _ApplyLocalSettings();

  // Asks the service who the login user is; flag 1: for a log upload.
  // Nothing without the web API.
  void QueryLoginUserInfo(std::intptr_t flag);
  // The reply (request worker): a failure raises UI command 102; a success
  // is kept and, for flag 1, raises 103.
  void _OnLoginUserInfo(bool ok, std::intptr_t flag, const LoginUserInfo& info);

  // Tests read their own settings file instead of config.dat (empty: it).
  void SetSettingsPathForTesting(const std::wstring& path) { m_settingsPathForTesting = path; }

 private:
  std::wstring m_settingsPathForTesting;
  std::atomic<int> m_identity{0};
  std::shared_ptr<CConfigIni> m_config;
  const std::shared_ptr<CLoginUserInfo> m_loginUserInfo = std::make_shared<CLoginUserInfo>();
};

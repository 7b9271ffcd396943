// The live program's login logic: the user's role and the user settings it
// applies before the browser engine starts. Owned by the control centre and
// used on the UI thread.
#pragma once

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
  int GetIdentity() const { return m_identity; }

  // Once, after the command line was read and before the browser starts.
  void Start();
  void Save();

  std::shared_ptr<CConfigIni> GetConfig() const { return m_config; }

  // The login-user record, valid once a reply brought it; a copy of the
  // pointer, so it outlives the logic for whoever holds it.
  std::shared_ptr<CLoginUserInfo> GetLoginUserInfo() const { return m_loginUserInfo; }
  // The login-user reply (web API worker): a successful one is kept; user 1
  // means it was asked for a log upload.
  void _OnLoginUserInfo(bool ok, std::intptr_t user, const LoginUserInfo& info);

 private:
  void _ApplyLocalSettings();

  int m_identity = 0;
  std::shared_ptr<CConfigIni> m_config;
  const std::shared_ptr<CLoginUserInfo> m_loginUserInfo = std::make_shared<CLoginUserInfo>();
};

// The live program's process-wide owner of its services. Created, stopped and
// destroyed on the UI thread; the instance pointer and the members do not
// change between the end of CreateInstance and the start of DestroyInstance,
// so every thread reads them through the accessors without a lock.
// GetInstance and the accessors are inline so that the services can reach
// each other through this header without linking the shell.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

class CLoginLogic;
class CWebRequest;
class CWebResponseDispatcher;
class CLogicDownloader;
class CLogicUploader;
class CDataCenter;
class CClassRoomModel;
class CClassRoomLogic;
class CClassRoomUILogic;
class CMessageHandler;
class CRewardDataManager;
class CFilesCacheManager;
class CRequestTaskManager;

class SControlCenter {
 public:
  // Creates the instance and reads the command line once; later calls return
  // the first instance unchanged.
  static SControlCenter* CreateInstance(const std::wstring& cmdLine);
  static SControlCenter* GetInstance() { return s_instance.load(std::memory_order_acquire); }
  static void DestroyInstance();

  // Where a "loginCookies" item of "stdin" reads the cookie from (tests
  // hand in a pipe); standard input when never set or set to null.
  static void SetLaunchInput(FILE* input);

  bool Init(const std::wstring& cmdLine);
  // Keeps waiting transfers from starting while the services go down.
  void Exit();
  // Stops both transfer engines (workers joined, the rest discarded) once the
  // web requests asked so far are answered, or kLastRequestsWaitMs passed;
  // the adapters stay until the instance goes. The live program calls it
  // before the notify centre goes, so no reply hands UI work to a missing
  // centre.
  void StopTransferEngines();
  static constexpr unsigned kLastRequestsWaitMs = 3000;

  CLoginLogic* GetLoginLogic() const { return m_loginLogic; }
  CWebRequest* GetWebRequest() const { return m_webRequest; }
  CWebResponseDispatcher* GetWebResponseDispatcher() const { return m_webResponseDispatcher; }
  CLogicDownloader* GetLogicDownloader() const { return m_logicDownloader; }
  CLogicUploader* GetLogicUploader() const { return m_logicUploader; }
  CDataCenter* GetDataCenter() const { return m_dataCenter; }
  CClassRoomModel* GetClassRoomModel() const { return m_classRoomModel; }
  CClassRoomLogic* GetClassRoomLogic() const { return m_classRoomLogic; }
  CClassRoomUILogic* GetClassRoomUILogic() const { return m_classRoomUILogic; }
  CMessageHandler* GetMessageHandler() const { return m_messageHandler; }
  CRewardDataManager* GetRewardDataManager() const { return m_rewardDataManager; }
  CFilesCacheManager* GetFilesCacheManager() const { return m_filesCacheManager; }
  CRequestTaskManager* GetRequestTaskManager() const { return m_requestTaskManager; }

  // The largest cookie line accepted on the launch input, and how long the
  // start-up waits for it (on the one clock).
  static constexpr size_t kMaxLaunchInputBytes = 64 * 1024;
  static constexpr unsigned kLaunchInputTimeLimitMs = 2000;

 private:
  SControlCenter();
  ~SControlCenter();
  SControlCenter(const SControlCenter&) = delete;
  SControlCenter& operator=(const SControlCenter&) = delete;

  bool _ParseCmdLine(const std::wstring& cmdLine);
  void _StopTransfers();
  void _SetRewardServices();

  static inline std::atomic<SControlCenter*> s_instance{nullptr};

  CLoginLogic* m_loginLogic = nullptr;
  CWebRequest* m_webRequest = nullptr;
  CWebResponseDispatcher* m_webResponseDispatcher = nullptr;
  CLogicDownloader* m_logicDownloader = nullptr;
  CLogicUploader* m_logicUploader = nullptr;
  CDataCenter* m_dataCenter = nullptr;
  CClassRoomModel* m_classRoomModel = nullptr;
  CClassRoomLogic* m_classRoomLogic = nullptr;
  CClassRoomUILogic* m_classRoomUILogic = nullptr;
  CMessageHandler* m_messageHandler = nullptr;
  CRewardDataManager* m_rewardDataManager = nullptr;
  CFilesCacheManager* m_filesCacheManager = nullptr;
  CRequestTaskManager* m_requestTaskManager = nullptr;
};

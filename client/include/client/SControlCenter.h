// The main client's process-wide owner of its services. Created, stopped and
// destroyed on the UI thread; the instance pointer and the members do not
// change between the end of CreateInstance and the start of DestroyInstance,
// so any thread reads them through the accessors without a lock.
#pragma once

#include <atomic>

class CLogicDownloader;
class CLogicUploader;

namespace KorvelClient {

class CLoginLogic;
class CWebRequest;
class CDataCenter;
class CUILogic;

class SControlCenter {
 public:
  // How the services that live in their own areas are made, started and
  // deleted. Set before CreateInstance (the program sets the real ones,
  // tests their own); a service without a maker stays null.
  struct ServiceMakers {
    CLoginLogic* (*newLoginLogic)() = nullptr;
    bool (*initLoginLogic)(CLoginLogic*) = nullptr;
    void (*deleteLoginLogic)(CLoginLogic*) = nullptr;
    CWebRequest* (*newWebRequest)(CLogicUploader* uploader) = nullptr;
    void (*deleteWebRequest)(CWebRequest*) = nullptr;
  };
  static void SetServiceMakers(const ServiceMakers& makers);

  // Makes the instance and runs Init the first time; later calls return the
  // same instance without running Init again.
  static SControlCenter* CreateInstance();
  // Null before CreateInstance and after DestroyInstance; never creates.
  static SControlCenter* GetInstance() { return s_instance.load(std::memory_order_acquire); }
  // The instance's run data, null without an instance.
  static CDataCenter* CurrentDataCenter() {
    SControlCenter* center = GetInstance();
    return center ? center->GetDataCenter() : nullptr;
  }
  // Stops both transfer engines while every service is still reachable,
  // then deletes the instance.
  static void DestroyInstance();

  // Creates each member still empty: run data, downloader, uploader, web
  // request (on that uploader), login logic, event relay; then starts the
  // login logic.
  bool Init();
  // Sets the exit flag and cancels the waiting downloads and requests.
  void Exit();
  bool IsExiting() const { return m_exit.load() != 0; }

  CLoginLogic* GetLoginLogic() const { return m_loginLogic; }
  CWebRequest* GetWebRequest() const { return m_webRequest; }
  CLogicDownloader* GetLogicDownloader() const { return m_logicDownloader; }
  CLogicUploader* GetLogicUploader() const { return m_logicUploader; }
  CDataCenter* GetDataCenter() const { return m_dataCenter; }
  CUILogic* GetUILogic() const { return m_uiLogic; }

 private:
  SControlCenter();
  ~SControlCenter();
  SControlCenter(const SControlCenter&) = delete;
  SControlCenter& operator=(const SControlCenter&) = delete;

  void _StopTransferEngines();

  static inline std::atomic<SControlCenter*> s_instance{nullptr};

  CLoginLogic* m_loginLogic = nullptr;
  CWebRequest* m_webRequest = nullptr;
  CLogicDownloader* m_logicDownloader = nullptr;
  CLogicUploader* m_logicUploader = nullptr;
  CDataCenter* m_dataCenter = nullptr;
  CUILogic* m_uiLogic = nullptr;
  std::atomic<int> m_exit{0};
  ServiceMakers m_makers;
};

}  // namespace KorvelClient

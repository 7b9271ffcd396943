#include "client/SControlCenter.h"

#include <mutex>

#include "client/DataCenter.h"
#include "client/UILogic.h"
#include "common/LogicTransfer.h"

namespace KorvelClient {

namespace {
std::mutex g_makersLock;
SControlCenter::ServiceMakers g_makers;
}  // namespace

void SControlCenter::SetServiceMakers(const ServiceMakers& makers) {
  std::lock_guard<std::mutex> lock(g_makersLock);
  g_makers = makers;
}

SControlCenter::SControlCenter() {
  std::lock_guard<std::mutex> lock(g_makersLock);
  m_makers = g_makers;
}

// Runs with the engines already stopped (DestroyInstance), so no reply
// callback can reach a service while it goes.
SControlCenter::~SControlCenter() {
  if (m_loginLogic && m_makers.deleteLoginLogic) m_makers.deleteLoginLogic(m_loginLogic);
  m_loginLogic = nullptr;
  delete m_logicDownloader;
  m_logicDownloader = nullptr;
  delete m_logicUploader;
  m_logicUploader = nullptr;
  if (m_webRequest && m_makers.deleteWebRequest) m_makers.deleteWebRequest(m_webRequest);
  m_webRequest = nullptr;
  delete m_dataCenter;
  m_dataCenter = nullptr;
  delete m_uiLogic;
  m_uiLogic = nullptr;
}

SControlCenter* SControlCenter::CreateInstance() {
  SControlCenter* instance = s_instance.load();
  if (instance != nullptr) return instance;
  instance = new SControlCenter();
  s_instance.store(instance, std::memory_order_release);
  instance->Init();
  return instance;
}

void SControlCenter::DestroyInstance() {
  SControlCenter* instance = s_instance.load();
  if (instance == nullptr) return;
  instance->_StopTransferEngines();
  s_instance.store(nullptr, std::memory_order_release);
  delete instance;
}

bool SControlCenter::Init() {
  if (!m_dataCenter) m_dataCenter = new CDataCenter();
  if (!m_logicDownloader) m_logicDownloader = new CLogicDownloader();
  if (!m_logicUploader) m_logicUploader = new CLogicUploader();
  // The web API is bound to its engine when it is made.
  if (!m_webRequest && m_makers.newWebRequest) m_webRequest = m_makers.newWebRequest(m_logicUploader);
  if (!m_loginLogic && m_makers.newLoginLogic) m_loginLogic = m_makers.newLoginLogic();
  if (!m_uiLogic) m_uiLogic = new CUILogic();
  if (m_loginLogic && m_makers.initLoginLogic) m_makers.initLoginLogic(m_loginLogic);
  return true;
}

void SControlCenter::Exit() {
  m_exit.store(1);
  if (m_logicDownloader) m_logicDownloader->CancelWaiting();
  if (m_logicUploader) m_logicUploader->CancelWaiting();
}

// Both engines stop (workers joined) before either goes: a worker of one may
// still be reporting to a service that reads the other.
void SControlCenter::_StopTransferEngines() {
  if (m_logicDownloader) m_logicDownloader->Stop();
  if (m_logicUploader) m_logicUploader->Stop();
}

}  // namespace KorvelClient

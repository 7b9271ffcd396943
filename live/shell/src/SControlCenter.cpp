#include "shell/SControlCenter.h"

#include <poll.h>
#include <unistd.h>


#include "GLog.h"
#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomRecords.h"
#include "classroom/ClassRoomUILogic.h"
#include "classroom/DataCenter.h"
#include "classroom/LoginLogic.h"
#include "classroom/UserModels.h"
#include "classroom/WebRequest.h"
#include "common/Convert.h"
#include "common/LogUpload.h"
#include "common/LogicTransfer.h"
#include "common/ParamMap.h"
#include "common/TestMode.h"
#include "common/WinHelper.h"
#include "rewards/FilesCacheManager.h"
#include "rtc/IRtcHandler.h"
#include "rtc/RtcHandlerMgr.h"
#include "rewards/RequestTaskManager.h"
#include "rewards/RewardDataManager.h"
#include "rewards/RewardServices.h"
#include "shell/ControlCenterCommandServices.h"
#include "shell/LiveVideoSizes.h"
#include "signalling/MessageHandler.h"

namespace {

std::atomic<FILE*> g_launchInput{nullptr};

constexpr unsigned kLogUploadExitWaitMs = 30000;

// The runtime's decimal conversion (the one the web API's replies use).
int DecimalToInt(const std::wstring& text) { return ParseDecimalInt32(WideStringToUtf8(text)); }

bool IsDecimalDigits(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

// The scrambled cookie text the main client writes into our input pipe: one
// line, ended by its first newline or by the end of the input. A terminal is
// never waited on, a writer that keeps the pipe open without ending the line
// holds the start-up for at most the time limit, and a text above the size
// limit is refused whole rather than cut into a wrong cookie.
std::string ReadLaunchCookieInput() {
  FILE* input = g_launchInput.load();
  if (input == nullptr) input = stdin;
  const int fd = fileno(input);
  if (fd < 0 || isatty(fd)) {
    GLog::ErrorLog("SControlCenter::_ParseCmdLine -> no cookie input");
    return std::string();
  }
  // Short slices, so that the time limit follows the one clock (tests move it).
  constexpr int kSliceMs = 50;
  const ULONGLONG deadline = GetTickCount64() + SControlCenter::kLaunchInputTimeLimitMs;
  std::string text;
  char buffer[4096];
  for (;;) {
    const size_t newline = text.find('\n');
    if (newline != std::string::npos) {
      text.resize(newline);
      break;
    }
    if (text.size() > SControlCenter::kMaxLaunchInputBytes) break;
    if (GetTickCount64() >= deadline) {
      GLog::ErrorLog("SControlCenter::_ParseCmdLine -> cookie input timed out");
      return std::string();
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, kSliceMs);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // the end of the input (or an error) ends the line
    text.append(buffer, size_t(n));
  }
  if (text.size() > SControlCenter::kMaxLaunchInputBytes) {
    GLog::ErrorLog("SControlCenter::_ParseCmdLine -> cookie input too long");
    return std::string();
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

SControlCenter::SControlCenter() = default;

// Part of the destruction that runs with the instance already unreachable:
// the transfer engines are gone by then (see DestroyInstance).
SControlCenter::~SControlCenter() {
  _StopTransfers();
  SetRewardServices({});
  // The command protocol's sender and purge threads read the model and the
  // data centre as they send: they end before any service goes.
  if (m_messageHandler) m_messageHandler->Uninitialize();
  delete m_loginLogic;
  m_loginLogic = nullptr;
  delete m_webRequest;
  m_webRequest = nullptr;
  delete m_webResponseDispatcher;
  m_webResponseDispatcher = nullptr;
  // The logic first: its heartbeat and sender threads, joined as it goes,
  // still read the model.
  delete m_classRoomLogic;
  m_classRoomLogic = nullptr;
  delete m_classRoomModel;
  m_classRoomModel = nullptr;
  delete m_classRoomUILogic;
  m_classRoomUILogic = nullptr;
  delete m_messageHandler;
  m_messageHandler = nullptr;
  delete m_rewardDataManager;
  m_rewardDataManager = nullptr;
  delete m_filesCacheManager;
  m_filesCacheManager = nullptr;
  delete m_requestTaskManager;
  m_requestTaskManager = nullptr;
  // Last: the signalling heartbeats read it as they send, and end only with
  // the logic above.
  delete m_dataCenter;
  m_dataCenter = nullptr;
}

SControlCenter* SControlCenter::CreateInstance(const std::wstring& cmdLine) {
  SControlCenter* instance = s_instance.load();
  if (instance != nullptr) return instance;
  instance = new SControlCenter();
  s_instance.store(instance, std::memory_order_release);
  instance->Init(cmdLine);
  return instance;
}

void SControlCenter::DestroyInstance() {
  SControlCenter* instance = s_instance.load();
  if (instance == nullptr) return;
  // A running log upload answers the teacher through the message handler
  // when it ends: it ends first (bounded, so a stalled one cannot hold the
  // shut-down).
  if (!CLogUploadManager::GetInstance().WaitIdle(kLogUploadExitWaitMs))
    GLog::ErrorLog("SControlCenter: a log upload still runs at shut-down; its answer is dropped");
  // The engines' workers may still be finishing a reply for any service:
  // stop them while every service and the instance are still reachable.
  instance->_StopTransfers();
  s_instance.store(nullptr, std::memory_order_release);
  delete instance;
}

void SControlCenter::SetLaunchInput(FILE* input) { g_launchInput.store(input); }

bool SControlCenter::Init(const std::wstring& cmdLine) {
  if (!m_dataCenter) m_dataCenter = new CDataCenter();
  if (!m_webRequest) m_webRequest = new CWebRequest();
  if (!m_webResponseDispatcher) m_webResponseDispatcher = new CWebResponseDispatcher();
  if (!m_logicDownloader) m_logicDownloader = new CLogicDownloader();
  if (!m_logicUploader) m_logicUploader = new CLogicUploader();
  if (!m_loginLogic) m_loginLogic = new CLoginLogic();
  if (!m_classRoomModel) m_classRoomModel = new CClassRoomModel();
  if (!m_classRoomLogic) m_classRoomLogic = new CClassRoomLogic();
  if (!m_classRoomUILogic) m_classRoomUILogic = new CClassRoomUILogic();
  SetClassRoomVideoSizes(MakeLiveWindowVideoSizes());
  if (!m_messageHandler) m_messageHandler = new CMessageHandler(MakeControlCenterCommandServices());
  if (!m_rewardDataManager) m_rewardDataManager = new CRewardDataManager();
  if (!m_filesCacheManager) m_filesCacheManager = new CFilesCacheManager();
  if (!m_requestTaskManager) m_requestTaskManager = new CRequestTaskManager();
  m_filesCacheManager->SetDownloader(m_logicDownloader);
  _SetRewardServices();
  if (_ParseCmdLine(cmdLine)) m_loginLogic->Start();
  return true;
}

// The reward windows and chains reach the classroom through these alone.
void SControlCenter::_SetRewardServices() {
  RewardServices services;
  services.data = m_rewardDataManager;
  services.cache = m_filesCacheManager;
  CClassRoomUILogic* uiLogic = m_classRoomUILogic;
  services.showThumbupAni = [uiLogic](sAnimationInfo* info) { uiLogic->ShowThumbupAni(info); };
  CClassRoomLogic* logic = m_classRoomLogic;
  services.playAudio = [logic](const std::wstring& path) {
    std::shared_ptr<CRtcHandlerMgr> mgr = logic->GetRtcHandlerMgr();
    std::shared_ptr<IRtcHandler> rtc = mgr ? mgr->GetRtcHandler() : nullptr;
    if (rtc) rtc->StartAudioMixing(path);
  };
  CClassRoomModel* model = m_classRoomModel;
  services.queryOwnStarCount = [logic, model]() {
    std::shared_ptr<CStudentModel> self = model->GetSelfStudent();
    if (self) logic->QueryStarCount({self->GetUid()}, true);
  };
  SetRewardServices(std::move(services));
}

void SControlCenter::Exit() {
  if (m_logicDownloader) m_logicDownloader->CancelWaiting();
  if (m_logicUploader) m_logicUploader->CancelWaiting();
}

// Both engines stop (no worker running, no report pending) before either
// adapter goes: a worker of one engine may read the other's pointer.
void SControlCenter::StopTransferEngines() {
  if (m_logicDownloader) m_logicDownloader->Stop();
  // The leave's attendance was asked just before the window closed: a slow
  // service still gets it, within a bound, rather than Stop discarding it.
  if (m_logicUploader && !m_logicUploader->WaitIdle(kLastRequestsWaitMs))
    GLog::ErrorLogFmt("SControlCenter: web requests still unanswered after %u ms are dropped", kLastRequestsWaitMs);
  if (m_logicUploader) m_logicUploader->Stop();
}

void SControlCenter::_StopTransfers() {
  StopTransferEngines();
  delete m_logicDownloader;
  m_logicDownloader = nullptr;
  delete m_logicUploader;
  m_logicUploader = nullptr;
}

// The command line and the cookie are never logged: other users' tools and
// the uploaded logs would carry them.
bool SControlCenter::_ParseCmdLine(const std::wstring& cmdLine) {
  GLog::InfoLog("SControlCenter::_ParseCmdLine");
  ParamMap params(cmdLine, L",");

  m_loginLogic->SetIdentity(DecimalToInt(params.Get(L"identity")));

  const std::wstring lessonId = params.Get(L"lessonID");
  if (IsDecimalDigits(lessonId)) {
    m_classRoomModel->SetLessonId(lessonId);
  } else {
    m_classRoomModel->SetLessonId(std::wstring());
    if (!lessonId.empty()) GLog::ErrorLog("SControlCenter::_ParseCmdLine -> lessonID is not a decimal number");
  }

  const std::wstring cookieItem = params.Get(L"loginCookies");
  const std::string scrambled = cookieItem == L"stdin" ? ReadLaunchCookieInput() : WideStringToUtf8(cookieItem);
  m_classRoomModel->SetCookie(UnscrambleHexString(scrambled));

  m_dataCenter->SetFileVersion(params.Get(L"fileVersion"));
  m_dataCenter->SetRegMacAddr(params.Get(L"regMacAddr"));
  m_dataCenter->SetOsBit(params.Get(L"osBit"));
  m_dataCenter->SetOsName(params.Get(L"osName"));
  m_dataCenter->SetLogFilePrefix(params.Get(L"logFilePrefix"));
  m_dataCenter->SetLsStartTime(params.Get(L"lsStartTime"));

  SetTestMode(params.Get(L"ismockenabled") == L"1");
  return true;
}

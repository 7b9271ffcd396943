// The classroom logic's own parts: construction, the handler managers, the
// UI it reports to, the hand-over to the UI thread and the window's close.
#include "classroom/ClassRoomLogic.h"

#include <algorithm>

#include "GLog.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomRtcEventHandler.h"
#include "classroom/ClassRoomRtmEventHandler.h"
#include "classroom/ClassRoomUILogic.h"
#include "rtc/RtcHandlerMgr.h"
#include "ClassRoomServices.h"
#include "signalling/MessageHandler.h"
#include "signalling/RtmHandlerMgr.h"
#include "soui/SNotifyCenter.h"
#include "soui/SResProvider.h"

namespace {

// The control centre's UI logic behind the logic's UI interface, looked up
// at every call (it lives as long as the control centre).
class ControlCenterUI : public IClassRoomUI {
 public:
  static CClassRoomUILogic* Target() {
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetClassRoomUILogic() : nullptr;
  }
  void OnCommand(std::int32_t command, std::intptr_t param) override {
    if (CClassRoomUILogic* ui = Target()) ui->OnCommand(command, param);
  }
  void ShowErrorPrompt(const std::wstring& promptId, const std::wstring& text) override {
    if (CClassRoomUILogic* ui = Target()) ui->ShowErrorPrompt(promptId, text);
  }
  void ShowRetryPrompt(const std::wstring& promptId, const std::wstring& text) override {
    if (CClassRoomUILogic* ui = Target()) ui->ShowRetryPrompt(promptId, text);
  }
  void CloseEnteringWnd(const std::wstring& text) override {
    if (CClassRoomUILogic* ui = Target()) ui->CloseEnteringWnd(text);
  }
  void ShowStarAni() override {
    if (CClassRoomUILogic* ui = Target()) ui->ShowStarAni();
  }
};

ControlCenterUI g_controlCenterUI;

}  // namespace

int EnterProgressPercent(int stage, int percent) {
  switch (stage) {
    case 0: return percent * 20 / 100;
    case 1: return 20 + percent * 20 / 100;
    case 2: return 40 + percent * 40 / 100;
    case 3: return 80 + percent * 20 / 100;
    case 4: return 100;
    default: return 0;
  }
}

CClassRoomLogic::CClassRoomLogic() {
  m_rtmEventHandler = std::make_shared<ClassRoomRtmEventHandler>();
  m_rtcEventHandler = std::make_shared<ClassRoomRtcEventHandler>();
}

// The live window's close uninitialises the managers first; a window left
// open (a test, a start that never showed the window) is closed here, so no
// record reaches a manager being destroyed.
CClassRoomLogic::~CClassRoomLogic() {
  if (m_rtmHandlerMgr) m_rtmHandlerMgr->Uninit();
  m_rtmHandlerMgr.reset();
  if (m_rtcHandlerMgr) m_rtcHandlerMgr->Uninit();
  m_rtcHandlerMgr.reset();
  m_rtmEventHandler.reset();
  m_rtcEventHandler.reset();
}

void CClassRoomLogic::SetHandlerMgrsForTesting(std::shared_ptr<CRtcHandlerMgr> rtc,
                                               std::shared_ptr<CRtmHandlerMgr> rtm) {
  m_rtcHandlerMgr = std::move(rtc);
  m_rtmHandlerMgr = std::move(rtm);
}

IClassRoomUI* CClassRoomLogic::GetUI() {
  if (IClassRoomUI* ui = m_testUI.load()) return ui;
  return ControlCenterUI::Target() ? &g_controlCenterUI : nullptr;
}

void CClassRoomLogic::RaiseUICommand(std::int32_t command, std::intptr_t param) {
  if (IClassRoomUI* ui = GetUI()) ui->OnCommand(command, param);
}

void CClassRoomLogic::ShowErrorPrompt(const wchar_t* promptId, const wchar_t* text) {
  IClassRoomUI* ui = GetUI();
  if (!ui) return;
  ui->ShowErrorPrompt(promptId, SOUI::SResProviderMgr::Strings().Resolve(text));
}

void CClassRoomLogic::ShowRetryPrompt(const wchar_t* promptId, const wchar_t* text) {
  IClassRoomUI* ui = GetUI();
  if (!ui) return;
  ui->ShowRetryPrompt(promptId, SOUI::SResProviderMgr::Strings().Resolve(text));
}

void CClassRoomLogic::ReportEnterProgress(int stage, int percent) {
  // The report is posted under the lock, so the posted values never fall.
  std::lock_guard<std::mutex> lock(m_progressLock);
  m_progressHigh = std::max(m_progressHigh, EnterProgressPercent(stage, percent));
  RaiseUICommand(104, m_progressHigh);
}

void CClassRoomLogic::_OnEntryQueryRetrying() {
  if (m_retryShown.exchange(true)) return;
  GLog::InfoLog("CClassRoomLogic: a query of the entry is asked again");
  ShowRetryPrompt(kPromptEnterClassroomRetrying, kTextEnterClassroomRetrying);
}

void CClassRoomLogic::_RunOnUI(std::function<void()> work) {
  SOUI::SNotifyCenter* centre = SOUI::SNotifyCenter::getSingletonPtr();
  if (centre && centre->RunOnUI(std::move(work))) return;
  GLog::ErrorLog("CClassRoomLogic: no UI thread to hand the work to, dropped");
}

bool CClassRoomLogic::CreateHandlerMgrs() {
  // Without both managers the class can never be joined: the user is told.
  auto failed = [this](const char* line) {
    GLog::ErrorLog(line);
    ShowErrorPrompt(kPromptEnterClassroomFailed, kTextEnterClassroomFailed);
    return false;
  };
  if (!m_rtmHandlerMgr) m_rtmHandlerMgr = std::make_shared<CRtmHandlerMgr>();
  if (!m_rtmHandlerMgr) return failed("Check CRtmHandlerMgr Failed");
  if (!m_rtmHandlerMgr->Init()) return failed("CClassRoomLogic: the signalling manager cannot start");
  if (!m_rtcHandlerMgr) m_rtcHandlerMgr = std::make_shared<CRtcHandlerMgr>();
  if (!m_rtcHandlerMgr) return failed("Check CRtcHandlerMgr Failed");
  if (!m_rtcHandlerMgr->Init()) return failed("CClassRoomLogic: the RTC manager cannot start");
  return true;
}

bool CClassRoomLogic::ReleaseHandlerMgrs() {
  if (m_rtmHandlerMgr) m_rtmHandlerMgr->Uninit();
  if (m_rtcHandlerMgr) m_rtcHandlerMgr->Uninit();
  return true;
}

void CClassRoomLogic::CloseClassRoom() {
  GLog::InfoLog("CClassRoomLogic::CloseClassRoom");
  if (CMessageHandler* messages = classroom::CenterMessages()) messages->SendNotifyUserLogoff();
  _LeaveRtc();
  _LogoutSignalling();
  ReleaseHandlerMgrs();
}

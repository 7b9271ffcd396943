#include "classroom/ClassRoomLogic.h"

#include "rtc/RtcHandlerMgr.h"

CClassRoomLogic::CClassRoomLogic() = default;

// Shut-down: the callback window goes before the manager, so no record
// reaches a manager being destroyed.
CClassRoomLogic::~CClassRoomLogic() { _LeaveRtc(); }

bool CClassRoomLogic::CreateHandlerMgrs() {
  if (!m_rtcHandlerMgr) m_rtcHandlerMgr = std::make_shared<CRtcHandlerMgr>();
  return m_rtcHandlerMgr->Init();
}

void CClassRoomLogic::ReleaseHandlerMgrs() {
  if (m_rtcHandlerMgr) m_rtcHandlerMgr->Uninit();
}

void CClassRoomLogic::_LeaveRtc() {
  if (!m_rtcHandlerMgr) return;
  if (m_rtcHandlerMgr->IsCreated()) m_rtcHandlerMgr->LeaveChannel();
  m_rtcHandlerMgr->Uninit();
  m_rtcHandlerMgr->SetCreated(false);
  m_rtcHandlerMgr.reset();
}

void CClassRoomLogic::_OnLiveModeReply(bool) {}
void CClassRoomLogic::_OnClassInfoQueried(bool) {}
void CClassRoomLogic::_OnWebCastInfoReply(bool) {}
void CClassRoomLogic::_OnThirdPartyLiveReply(bool) {}
void CClassRoomLogic::_OnStarCountReply(const std::vector<std::int32_t>&, bool, bool) {}

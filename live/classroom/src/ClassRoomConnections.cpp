// The class's two connections: the signalling log-in records and log-in, the
// RTC engine and the lesson's channel, leaving both, the reaction to a lost
// or restored connection, and who appears and leaves in the channel, with
// attendance and star counts. UI thread, except the reply callbacks, which
// hand their UI work over.
#include <utility>

#include "GLog.h"
#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomRtcEventHandler.h"
#include "classroom/ClassRoomRtmEventHandler.h"
#include "classroom/WebRequest.h"
#include "rtc/RtcHandlerMgr.h"
#include "ClassRoomServices.h"
#include "signalling/MessageHandler.h"
#include "signalling/RtmHandlerMgr.h"

namespace {

// How long the queued commands (device states, the log-off notice) may take
// to go out before the signalling channels are logged out.
constexpr unsigned kLogoutDrainMs = 1000;

}  // namespace

// ---- signalling ----

std::list<SignalLoginParams> CClassRoomLogic::BuildSignalLoginParams() {
  std::list<SignalLoginParams> list;
  CClassRoomModel* model = classroom::CenterModel();
  std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
  if (!self) return list;
  for (const SignInfo& sign : model->GetSignInfos()) {
    SignalLoginParams p;
    p.signalType = sign.signType;
    p.appId = sign.appId;
    p.roomId = sign.roomId;
    p.uid = self->GetSignId();
    p.signToken = sign.signToken;
    p.userId = model->GetUserId();
    p.courseId = model->GetLessonId();
    p.heartbeatIntervalMs = sign.signType == 1 ? 10000 : 0;
    p.url = sign.url;
    p.role = model->GetRole();
    list.push_back(std::move(p));
  }
  return list;
}

void CClassRoomLogic::StartSignalling() {
  if (!m_rtmHandlerMgr) return;
  if (!m_rtmHandlerMgr->IsLoggedIn()) {
    CClassRoomModel* model = classroom::CenterModel();
    const bool made = _LoginSignalling(model ? model->GetUid() : 0, BuildSignalLoginParams());
    m_rtmHandlerMgr->SetLoggedIn(made);
    if (!made) return;
  }
  m_rtmHandlerMgr->LoginAll();
}

bool CClassRoomLogic::_LoginSignalling(int uid, const std::list<SignalLoginParams>& params) {
  if (!m_rtmHandlerMgr) m_rtmHandlerMgr = std::make_shared<CRtmHandlerMgr>();
  if (!m_rtmHandlerMgr) {
    GLog::ErrorLog("Check CRtmHandlerMgr Failed");
    return false;
  }
  // Neither case can ever join; the user is told instead of a stalled entry.
  if (params.empty()) {
    GLog::ErrorLog("no signal info");
    ShowErrorPrompt(kPromptQueryClassInfoFailed, kTextQueryClassInfoFailed);
    return false;
  }
  if (uid == 0) {
    GLog::ErrorLog("invalid uid");
    ShowErrorPrompt(kPromptQueryClassInfoFailed, kTextQueryClassInfoFailed);
    return false;
  }
  const int code = m_rtmHandlerMgr->Create(uid, params);
  if (code != 0) {
    if (m_rtmEventHandler) m_rtmEventHandler->OnSignalFailed(code);
    return false;
  }
  m_rtmHandlerMgr->SetEventHandler(m_rtmEventHandler);
  if (CMessageHandler* messages = classroom::CenterMessages()) messages->Initialize();
  return true;
}

void CClassRoomLogic::_LogoutSignalling() {
  if (!m_rtmHandlerMgr || !m_rtmHandlerMgr->IsLoggedIn()) return;
  // The device states and the log-off notice queued just before must reach
  // the teacher; the sender is paced, so give it a bounded moment.
  if (CMessageHandler* messages = classroom::CenterMessages()) {
    if (!messages->DrainQueue(kLogoutDrainMs)) GLog::ErrorLog("CClassRoomLogic: queued commands not all sent");
  }
  m_rtmHandlerMgr->LogoutAll();
  _ReleaseRtm();
}

void CClassRoomLogic::_ReleaseRtm() {
  if (CMessageHandler* messages = classroom::CenterMessages()) messages->Uninitialize();
  if (m_rtmHandlerMgr) m_rtmHandlerMgr->Uninit();
  m_rtmHandlerMgr.reset();
}

// ---- RTC ----

bool CClassRoomLogic::StartRtc() {
  if (!_StartRtc()) return false;
  _JoinRtcChannel();
  return true;
}

bool CClassRoomLogic::_StartRtc() {
  if (!m_rtcHandlerMgr) return false;
  if (!m_rtcHandlerMgr->IsCreated()) {
    RtcEngineParams engine;
    RtcJoinParams join;
    if (CClassRoomModel* model = classroom::CenterModel()) {
      const RoomInfo room = model->GetRoomInfo();
      engine.rtcType = room.kind;
      engine.appId = room.appId;
      join.rtcType = room.kind;
      join.channel = room.roomId;
      join.token = room.camToken;
      if (std::shared_ptr<CStudentModel> self = model->GetSelfStudent()) join.uid = self->GetCamId();
    }
    if (!_CreateRtc(engine, join)) {
      if (m_rtcHandlerMgr) m_rtcHandlerMgr->SetCreated(false);
      return false;
    }
    m_rtcHandlerMgr->SetCreated(true);
  }
  return _InitDevices();
}

bool CClassRoomLogic::_CreateRtc(const RtcEngineParams& engine, const RtcJoinParams& join) {
  if (!m_rtcHandlerMgr) m_rtcHandlerMgr = std::make_shared<CRtcHandlerMgr>();
  if (!m_rtcHandlerMgr) {
    GLog::ErrorLog("Check CRtcHandlerMgr Failed");
    return false;
  }
  const int code = m_rtcHandlerMgr->CreateForChannel(engine, join);
  if (code != 0) {
    if (m_rtcEventHandler) m_rtcEventHandler->OnRtcCreateFailed(code);
    return false;
  }
  m_rtcHandlerMgr->SetEventHandler(m_rtcEventHandler);
  return true;
}

void CClassRoomLogic::_JoinRtcChannel() {
  if (!m_rtcHandlerMgr || !m_rtcHandlerMgr->IsCreated()) return;
  UseCamera(false);
  UseMicphone(false);
  // A signalling relogin repeats this step; a channel already joined is
  // neither joined again nor muted (that would take the granted microphone).
  CClassRoomModel* model = classroom::CenterModel();
  if (model && model->IsRtcConnected()) {
    GLog::InfoLog("CClassRoomLogic: already in the RTC channel, not joining again");
    return;
  }
  if (std::shared_ptr<IRtcHandler> handler = m_rtcHandlerMgr->GetRtcHandler()) {
    handler->SetDefaultMuteAllRemoteAudio(true);
    handler->SetDefaultMuteAllRemoteVideo(true);
    handler->EnableLocalAudio(true);
    handler->MuteLocalAudio(true);
  }
  SetVideoPushMode(4);
  // The engine refuses at once what it can never join (no or a too long
  // channel name, no engine, a join under way): that is a failed join.
  if (!m_rtcHandlerMgr->JoinChannel()) {
    GLog::ErrorLog("CClassRoomLogic: the RTC engine refused the channel join");
    if (model) model->ClearConnectFlag(1);
    OnRtcJoinResult(false, 0);
  }
}

void CClassRoomLogic::_LeaveRtc() {
  AddAttendanceTime(false);
  _LeaveRtcChannel();
  _ReleaseRtc();
}

void CClassRoomLogic::_LeaveRtcChannel() {
  if (m_rtcHandlerMgr && m_rtcHandlerMgr->IsCreated()) m_rtcHandlerMgr->LeaveChannel();
}

void CClassRoomLogic::_ReleaseRtc() {
  if (!m_rtcHandlerMgr) return;
  m_rtcHandlerMgr->Uninit();
  m_rtcHandlerMgr->SetCreated(false);
  m_rtcHandlerMgr.reset();
}

void CClassRoomLogic::LeaveClassRoom() {
  _LogoutSignalling();
  _LeaveRtc();
}

// ---- connections lost and back ----

void CClassRoomLogic::OnRtcConnectionLost(bool isRetrying, int reason) {
  m_rtcLost = true;
  if (isRetrying) return;
  ShowErrorPrompt(kPromptEnterClassroomFailed, reason == 2 ? kTextRtcInvalidToken : kTextNetErrorAndExit);
}

void CClassRoomLogic::OnRtmConnectionLost(bool isRetrying, int reason) {
  m_rtmLost = true;
  if (isRetrying) return;
  if (reason == 6) {
    LeaveClassRoom();
    ShowErrorPrompt(kPromptEnterClassroomFailed, kTextLoginOtherPlace);
    return;
  }
  ShowErrorPrompt(kPromptEnterClassroomFailed, kTextNetErrorAndExit);
}

void CClassRoomLogic::OnRtcReconnected() {
  if (!std::exchange(m_rtcLost, false)) {
    GLog::InfoLog("CClassRoomLogic: RTC connected without a loss before, nothing to re-enter");
    return;
  }
  _ReEnterIfJoined();
}

void CClassRoomLogic::OnRtmReconnected() {
  if (!std::exchange(m_rtmLost, false)) {
    GLog::InfoLog("CClassRoomLogic: signalling connected without a loss before, nothing to re-enter");
    return;
  }
  _ReEnterIfJoined();
}

void CClassRoomLogic::_OnRtcReconnected(bool ok, int) {
  if (!ok) return;
  m_rtcLost = false;
  _ReEnterIfJoined();
}

void CClassRoomLogic::_ReEnterIfJoined() {
  CClassRoomModel* model = classroom::CenterModel();
  if (model && model->IsRtcConnected()) _OnEnteredClassRoom();
}

// ---- presence ----

void CClassRoomLogic::OnTeacherJoined(const std::shared_ptr<CTeacherModel>& teacher) {
  if (teacher) RaiseUICommand(74, teacher->GetUid());
}

void CClassRoomLogic::OnStudentJoined(const std::shared_ptr<CStudentModel>& student) {
  if (!student) return;
  CClassRoomModel* model = classroom::CenterModel();
  std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
  if (self && self->GetUid() == student->GetUid()) return;
  RaiseUICommand(76, student->GetUid());
}

void CClassRoomLogic::OnTeacherVideoLeft(const std::shared_ptr<CTeacherModel>& teacher, bool highCamera) {
  if (!teacher) return;
  if (highCamera) {
    RaiseUICommand(26, teacher->GetUid());
    return;
  }
  CClassRoomModel* model = classroom::CenterModel();
  if (std::shared_ptr<CTeacherModel> current = model ? model->GetTeacher() : nullptr) current->SetTeaching(false);
  RaiseUICommand(75, teacher->GetUid());
}

void CClassRoomLogic::OnStudentLeft(const std::shared_ptr<CStudentModel>& student) {
  if (student) RaiseUICommand(77, student->GetUid());
}

bool CClassRoomLogic::QueryRtcUserInfo(int rtcUid) {
  GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): Query Info", rtcUid);
  classroom::AskAboutLesson([rtcUid](CWebRequest& web, const std::wstring& lessonId) {
    web.QueryLessonStudent(lessonId, true,
                           [rtcUid](long, const std::string&, const std::string&, const std::string& reply, void*) {
                             if (CClassRoomLogic* logic = classroom::CenterLogic()) {
                               logic->_OnRtcUserInfoReply(rtcUid, reply);
                             }
                           });
  });
  return true;
}

// Request worker: the reply is read here; the model's refresh and the
// student's UI command (which reaches the engine) run on the UI thread.
void CClassRoomLogic::_OnRtcUserInfoReply(int rtcUid, const std::string& reply) {
  GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): receive response", rtcUid);
  if (!CWebRequest::ParseLessonStudents(reply)) {
    GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): response error", rtcUid);
    return;
  }
  _RunOnUI([rtcUid] {
    if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->_OnRtcUserInfoParsed(rtcUid);
  });
}

void CClassRoomLogic::_OnRtcUserInfoParsed(int rtcUid) {
  CClassRoomModel* model = classroom::CenterModel();
  if (!model) return;
  if (model->IsAllQueried()) {
    GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): refresh live", rtcUid);
    model->RefreshClassInfo();
  } else {
    GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): query not completed", rtcUid);
  }
  std::shared_ptr<CStudentModel> student = model->FindStudentByCamUid(rtcUid);
  if (!student) {
    GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): not found", rtcUid);
    return;
  }
  GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): found (uid=%d)  isCameraOpned=%d", rtcUid, student->GetUid(),
                   student->IsCameraOn() ? 1 : 0);
  OnStudentJoined(student);
}

// ---- attendance and stars ----

void CClassRoomLogic::AddAttendanceTime(bool in) {
  // The service counts time between an "in" and its "out": one "out" per
  // "in", and none for an entry that never got in.
  if (in) {
    m_attendanceIn = true;
  } else if (!m_attendanceIn.exchange(false)) {
    GLog::InfoLog("CClassRoomLogic: no attendance out without an attendance in");
    return;
  }
  classroom::AskAboutLesson([in](CWebRequest& web, const std::wstring& lessonId) {
    web.AddStudentAttendanceTime(lessonId, in, &CWebRequest::OnAttendanceReply);
  });
}

void CClassRoomLogic::QueryStarCount(const std::vector<std::int32_t>& uids, bool play) {
  classroom::AskAboutLesson([&](CWebRequest& web, const std::wstring& lessonId) {
    web.QueryStudentStars(lessonId, uids, play, &CWebRequest::OnStudentStarsReply);
  });
}

void CClassRoomLogic::_OnStarCountReply(const std::vector<std::int32_t>& uids, bool play, bool ok) {
  IClassRoomUI* ui = GetUI();
  if (!ok || !ui) return;
  if (play) ui->ShowStarAni();
  for (std::int32_t uid : uids) RaiseUICommand(98, uid);
}

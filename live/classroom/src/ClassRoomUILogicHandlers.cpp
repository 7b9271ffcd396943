// The switch's handlers that read or change the models and the received
// streams before they tell the live window.
#include <windows.h>

#include <map>
#include <utility>

#include "ClassRoomServices.h"
#include "GLog.h"
#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomVideoSizes.h"
#include "classroom/ClassRoomUILogic.h"
#include "classroom/ScreenShare.h"
#include "classroom/LoginLogic.h"
#include "classroom/UserModels.h"
#include "common/Convert.h"
#include "rtc/IRtcHandler.h"
#include "rtc/RtcHandlerMgr.h"
#include "shell/SControlCenter.h"
#include "signalling/MessageHandler.h"
#include "soui/SResProvider.h"

namespace {

CClassRoomModel* Model() { return classroom::CenterModel(); }
CClassRoomLogic* Logic() { return classroom::CenterLogic(); }
CMessageHandler* Messages() { return classroom::CenterMessages(); }

CLoginLogic* Login() {
  SControlCenter* centre = SControlCenter::GetInstance();
  return centre ? centre->GetLoginLogic() : nullptr;
}

// The engine's handler, when the classroom logic holds one.
std::shared_ptr<IRtcHandler> Rtc() {
  // Looked up afresh by its callers, who must cope with null: the models and the window are still
  // updated when no engine handler is there.
  CClassRoomLogic* logic = Logic();
  if (logic == nullptr || !logic->HasRtcHandlerMgr()) return nullptr;
  std::shared_ptr<CRtcHandlerMgr> mgr = logic->GetRtcHandlerMgr();
  return mgr ? mgr->GetRtcHandler() : nullptr;
}

std::wstring Text(const wchar_t* id) { return SOUI::SResProviderMgr::Strings().Resolve(id); }

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// Tells the teacher (or a joining student) the own camera and microphone.
void SendOwnDeviceStates(CClassRoomModel& model, CMessageHandler& messages) {
  // Without an own student there is no uid to report under, so nothing is sent.
  std::shared_ptr<CStudentModel> self = model.GetSelfStudent();
  if (!self) return;
  messages.SendCameraState(self->GetUid(), self->IsCameraOn());
  messages.SendMicphoneState(self->GetUid(), self->IsMicphoneOn());
}

// A student's video comes only while its camera is on and it is on central;
// its audio while its microphone is on.
void ApplyStudentStreams(IRtcHandler& rtc, CStudentModel& student) {
  // Streams go by the camera's uid, not the student's own. With the camera on, the student off
  // central and the microphone on, video is muted because !(true && false) is true, while audio is
  // received.
  const auto camUid = static_cast<std::uint32_t>(student.GetCamId());
  rtc.MuteRemoteVideo(camUid, !(student.IsCameraOn() && student.IsOnCentral()));
  rtc.MuteRemoteAudio(camUid, !student.IsMicphoneOn());
}

// Received quality follows the shown size (the live window's, through the
// registered sizes): a student off the central area is small.
void ApplyStudentQuality(CClassRoomLogic& logic, CStudentModel& student) {
  // Stays false off central or when no sizes are registered, so mode 6 is the fallback and 7 needs
  // a size that counts as large.
  bool large = false;
  if (student.IsOnCentral()) {
    std::shared_ptr<IClassRoomVideoSizes> sizes = GetClassRoomVideoSizes();
    large = sizes && IsLargeVideo(sizes->GetStudentSize(student.GetUid()));
  }
  logic.SetVideoPullMode(large ? 7 : 6, student.GetCamId());
}

// The teacher's camera fills the courseware area while it is on central.
void ApplyTeacherCameraQuality(CTeacherModel& teacher) {
  CClassRoomLogic* logic = Logic();
  if (logic == nullptr) return;
  std::shared_ptr<IClassRoomVideoSizes> sizes = GetClassRoomVideoSizes();
  // Which area is measured depends on where the camera is shown. Without registered sizes the
  // result is false and mode 0 is asked for.
  const bool large =
      sizes && IsLargeVideo(teacher.IsOnCentral() ? sizes->GetCoursewareSize() : sizes->GetTeacherVideoSize());
  logic->SetVideoPullMode(large ? 1 : 0, teacher.GetCamId());
}

// Uses the teacher camera's modes 0 and 1, but for the high camera's uid and measured by its own
// area.
void ApplyHighCameraQuality(CTeacherModel& teacher) {
  CClassRoomLogic* logic = Logic();
  if (logic == nullptr) return;
  std::shared_ptr<IClassRoomVideoSizes> sizes = GetClassRoomVideoSizes();
  const bool large = sizes && IsLargeVideo(sizes->GetHighMeterSize());
  logic->SetVideoPullMode(large ? 1 : 0, teacher.GetHighCamId());
}

}  // namespace

void CClassRoomUILogic::_OnResetCentral() {
  CClassRoomModel* model = Model();
  // Without a teacher the layout is left as it is and the window is not told.
  if (model == nullptr || !model->GetTeacher()) return;
  model->ClearCentralStudents();
  model->SetLayoutMode(0);
  // Posted after the model is reset, so a window that reads the model on command 5 finds the new
  // state.
  PostToHost(5, 0);
  if (CMessageHandler* messages = Messages()) messages->OnLocalDeviceStateChanged();
}

void CClassRoomUILogic::_OnToggleLayout() {
  if (CClassRoomModel* model = Model()) {
    const int mode = model->GetLayoutMode();
    // 1 - mode swaps the two: 0 becomes 1 and 1 becomes 0. Any other mode is kept, though command
    // 6 is still posted.
    if (mode == 0 || mode == 1) model->SetLayoutMode(1 - mode);
  }
  PostToHost(6, 0);
  if (CMessageHandler* messages = Messages()) messages->OnLocalDeviceStateChanged();
}

void CClassRoomUILogic::_OnScreenShareRequest(const ScreenShareRequest& request) {
  // The request is only borrowed for this call; without an engine handler nothing is captured.
  if (std::shared_ptr<IRtcHandler> rtc = Rtc()) CaptureScreenFromRequest(*rtc, request);
}

// Serves commands 25 and 26 and answers both with 26. High meter and screen share use the same
// camera uid, so one check covers both.
void CClassRoomUILogic::_OnShowHighMeter() {
  CClassRoomModel* model = Model();
  std::shared_ptr<CTeacherModel> teacher = model ? model->GetTeacher() : nullptr;
  if (!teacher) return;
  // Either flag keeps the stream coming; it is muted only when both are off. Hiding the high meter
  // during a screen share thus does not stop the picture.
  const bool shown = teacher->IsHighMeterShown() || teacher->IsScreenShareShown();
  if (std::shared_ptr<IRtcHandler> rtc = Rtc()) {
    ApplyHighCameraQuality(*teacher);
    const std::int32_t highUid = teacher->GetHighCamId();
    rtc->MuteRemoteVideo(static_cast<std::uint32_t>(highUid), !shown);
    GLog::InfoLogFmt("-------_OnShowHighMeter() --------- highmetercamUid=%d, showhigmeter=%d", highUid,
                     shown ? 1 : 0);
  }
  PostToHost(26, 0);
}

void CClassRoomUILogic::_OnLiveModeKnown(std::int32_t hostCommand) {
  CClassRoomModel* model = Model();
  // Mode 0 counts as not yet known. The command is then dropped, not kept for later, so it must be
  // raised again once the mode is set.
  if (model != nullptr && model->GetLiveMode() != 0) PostToHost(hostCommand, 0);
}

void CClassRoomUILogic::_OnClassStarted() {
  if (CClassRoomLogic* logic = Logic()) logic->OnClassStarted();
  // The logic has handled the start before the window hears of it.
  PostToHost(56, 0);
  PostToHost(0, 0);
}

void CClassRoomUILogic::_OnClassEnded() {
  CClassRoomModel* model = Model();
  std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
  if (self) {
    // The permission is withdrawn before command 79, whose handler reads it and runs within this
    // call. While the saved devices settle, the handler only notes the request and reads the flag
    // afterwards. The microphone follows the same order with 78.
    self->SetCameraAllowed(false);
    OnCommand(79, 0);
    self->SetMicphoneAllowed(false);
    OnCommand(78, 0);
  }
  if (CClassRoomLogic* logic = Logic()) logic->OnClassEnded();
  PostToHost(0, 0);
  PostToHost(58, 0);
}

// Only a teacher's or an assistant's program tells the class's microphones
// what to do; the receivers ignore it from anyone else.
void CClassRoomUILogic::_OnAllMicphones(bool open) {
  CLoginLogic* login = Login();
  // Without a login the identity is 0 and no message goes out. The toast below is shown whatever
  // the identity.
  const int identity = login ? login->GetIdentity() : 0;
  CMessageHandler* messages = Messages();
  if (messages != nullptr && (identity == 1 || identity == 2)) messages->SendControlMicphone(0, open, true);
  ShowToast(Text(open ? L"@string/live_toast_all_micphone_openned" : L"@string/live_toast_all_micphone_closed"));
}

void CClassRoomUILogic::_OnToggleSort() {
  // Mode 2 becomes 1 and any other mode becomes 2, so the first toggle from an unset mode gives 2.
  if (CClassRoomModel* model = Model()) model->SetStudentSortMode(model->GetStudentSortMode() == 2 ? 1 : 2);
  OnCommand(94, 0);
}

void CClassRoomUILogic::_OnTeacherJoined(std::int32_t uid) {
  CClassRoomModel* model = Model();
  std::shared_ptr<CTeacherModel> teacher = model ? model->GetTeacher() : nullptr;
  // The model must know the teacher before command 74 is raised; a uid that is not the teacher's
  // changes nothing.
  if (!teacher || teacher->GetUid() != uid) return;
  ApplyTeacherCameraQuality(*teacher);
  if (CMessageHandler* messages = Messages()) {
    messages->SendNotifyUserLogin();
    SendOwnDeviceStates(*model, *messages);
  }
  // 83 and 84 set the teacher's video and audio from the model's current state and tell the
  // window, so a device that was already on needs no new change to be received.
  OnCommand(83, uid);
  OnCommand(84, uid);
  OnCommand(33, 0);
}

void CClassRoomUILogic::_OnTeacherLeft() {
  CClassRoomModel* model = Model();
  if (model != nullptr) {
    std::shared_ptr<IRtcHandler> rtc = Rtc();
    for (const auto& student : model->GetStudents()) {
      // The central flag is cleared even without an engine handler; only the muting depends on
      // one.
      student->SetOnCentral(false);
      if (rtc) {
        const auto camUid = static_cast<std::uint32_t>(student->GetCamId());
        rtc->MuteRemoteVideo(camUid, true);
        rtc->MuteRemoteAudio(camUid, true);
      }
    }
  }
  if (std::shared_ptr<IClassRoomVideoSizes> sizes = GetClassRoomVideoSizes()) sizes->ClearStudentRects();
  if (model != nullptr) model->SetLayoutMode(0);
  // Comes after the central flags are cleared: the refresh picks received quality from them, so
  // online students other than oneself drop to mode 6.
  OnCommand(96, 0);
  if (std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr) {
    OnCommand(19, self->GetUid());
    // Command 78 reads this flag: it switches the own microphone off, withdraws the agreed hand
    // and raises 92. Raised before the flag is cleared, it would apply the old permission.
    self->SetMicphoneAllowed(false);
    OnCommand(78, 0);
  }
  PostToHost(0, 0);
}

// Runs on the UI thread, where the switch moves it if needed. The student must already be in the
// model.
void CClassRoomUILogic::_OnStudentJoined(std::int32_t uid) {
  CClassRoomModel* model = Model();
  std::shared_ptr<CStudentModel> student = model ? model->FindStudentByUid(uid) : nullptr;
  if (!student) return;
  std::shared_ptr<CStudentModel> self = model->GetSelfStudent();
  // One's own join has no stream to receive and nobody new to tell.
  if (self && self->GetUid() == uid) return;
  if (std::shared_ptr<IRtcHandler> rtc = Rtc()) ApplyStudentStreams(*rtc, *student);
  if (CMessageHandler* messages = Messages()) SendOwnDeviceStates(*model, *messages);
  OnCommand(19, uid);
  OnCommand(17, uid);
  // 88 and 89 go through the state handlers, which also set the received quality that
  // ApplyStudentStreams leaves alone.
  OnCommand(88, uid);
  OnCommand(89, uid);
  OnCommand(33, 0);
}

// Applies the own microphone permission held in the model. While the devices dialog is open the
// call is ignored; while saved devices settle it is remembered as one flag, however often it
// comes. If permission is given and then withdrawn during the wait, the handler runs once and sees
// it withdrawn.
void CClassRoomUILogic::_OnOwnMicphonePermission() {
  CClassRoomModel* model = Model();
  if (model == nullptr || model->IsDevicesDialogOpen()) return;
  if (m_settleTimer != 0) {
    m_micphonePermissionPending = true;
    return;
  }
  std::shared_ptr<CStudentModel> self = model->GetSelfStudent();
  if (!self) return;
  const bool allowed = self->IsMicphoneAllowed();
  if (CClassRoomLogic* logic = Logic()) logic->SetLocalMicphone(allowed);
  if (!allowed) {
    // Losing the microphone also ends an agreed hand, and 92 lets the window show that.
    self->SetHandAgreed(false);
    OnCommand(92, self->GetUid());
  }
}

void CClassRoomUILogic::_OnOwnCameraPermission() {
  CClassRoomModel* model = Model();
  if (model == nullptr || model->IsDevicesDialogOpen()) return;
  // As for the microphone, one flag stands for all requests during the wait, and the permission is
  // read when they run.
  if (m_settleTimer != 0) {
    m_cameraPermissionPending = true;
    return;
  }
  std::shared_ptr<CStudentModel> self = model->GetSelfStudent();
  CClassRoomLogic* logic = Logic();
  if (self && logic) logic->SetLocalCamera(self->IsCameraAllowed());
}

// The devices dialog saved: the own camera and microphone go off (the
// preview, before class), the saved devices are applied, and they come back.
void CClassRoomUILogic::_OnDevicesSavedOff() {
  CClassRoomModel* model = Model();
  std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
  CClassRoomLogic* logic = Logic();
  if (!self || logic == nullptr) return;
  if (model->GetClassState() != 1) {
    // Only the device is switched, not its permission, so _OnDevicesSavedOn can read the same
    // flags to decide what comes back. Class state 1 uses the preview instead.
    if (self->IsCameraAllowed()) logic->SetLocalCamera(false);
    if (self->IsMicphoneAllowed()) logic->SetLocalMicphone(false);
  } else {
    logic->SetLocalCameraPreview(false);
  }
}

// The saved devices become the models' choice; the devices get a second to
// settle before they are used.
void CClassRoomUILogic::_OnDevicesSavedApply() {
  CLoginLogic* login = Login();
  std::shared_ptr<CConfigIni> settings = login ? login->GetConfig() : nullptr;
  CClassRoomModel* model = Model();
  if (!settings || model == nullptr) return;
  std::shared_ptr<CCameraModel> camera = model->GetCameraModel();
  std::shared_ptr<CMicphoneModel> micphone = model->GetMicphoneModel();
  // Both models are checked before either is written, so a save is not half applied. On an early
  // return no timer starts, and a following command 82 takes effect at once.
  if (!camera || !micphone) return;
  // The models' name takes the configured device id, widened from UTF-8.
  camera->SetName(Utf8StringToWide(settings->GetCameraId()));
  micphone->SetName(Utf8StringToWide(settings->GetMicphoneId()));
  micphone->SetVolume(settings->GetMicphoneVolume());
  _StartDevicesSettle();
}

namespace {
// The switches whose settle timer runs (UI thread).
std::map<UINT_PTR, CClassRoomUILogic*>& SettleTimers() {
  // A timer without a window passes its callback only an id, so this table leads from the id back
  // to the object.
  static std::map<UINT_PTR, CClassRoomUILogic*> timers;
  return timers;
}
}  // namespace

void CClassRoomUILogic::_StartDevicesSettle() {
  // A save during the wait starts it anew at full length. Requests already pending stay noted and
  // run after the last timer.
  if (m_settleTimer != 0) {
    KillTimer(nullptr, m_settleTimer);
    SettleTimers().erase(m_settleTimer);
  }
  // With no window given, the system chooses the id and the tick comes through this thread's
  // message loop, so the thread must pump messages.
  m_settleTimer = SetTimer(nullptr, 0, kDevicesSettleMs, &CClassRoomUILogic::_OnSettleTimer);
  // m_settleTimer is 0 here, so the handlers run now instead of noting themselves for a timer that
  // would not come.
  if (m_settleTimer == 0) {
    GLog::ErrorLog("CClassRoomUILogic: no timer for the devices to settle; they are used at once");
    _OnDevicesSettled();
    return;
  }
  SettleTimers()[m_settleTimer] = this;
}

void CClassRoomUILogic::_OnSettleTimer(HWND, UINT, UINT_PTR id, DWORD) {
  // A timer repeats until it is killed, and this wait is to end once.
  KillTimer(nullptr, id);
  auto it = SettleTimers().find(id);
  // KillTimer does not remove ticks already queued. A late one for a stopped or replaced timer
  // finds no entry and must not reach an object that may be gone.
  if (it == SettleTimers().end()) return;
  CClassRoomUILogic* self = it->second;
  SettleTimers().erase(it);
  if (self->m_settleTimer != id) return;
  // Cleared before the devices are used: the handlers called next take a nonzero id as still
  // settling and would only note themselves again.
  self->m_settleTimer = 0;
  self->_OnDevicesSettled();
}

// Zero means no timer runs, so a second call does nothing. The pending flags are left as they are.
void CClassRoomUILogic::_StopDevicesSettle() {
  if (m_settleTimer == 0) return;
  KillTimer(nullptr, m_settleTimer);
  SettleTimers().erase(m_settleTimer);
  m_settleTimer = 0;
}

// The saved devices are used, then what waited for them runs in the order
// the live window raised it: the devices back on, then the permissions.
void CClassRoomUILogic::_OnDevicesSettled() {
  if (CClassRoomLogic* logic = Logic()) {
    logic->UseCamera(true);
    logic->UseMicphone(true);
    logic->ApplyMicphoneVolume();
  }
  // The flag is cleared before its handler runs, so a request noted during the handler is not
  // wiped out afterwards.
  if (std::exchange(m_devicesOnPending, false)) _OnDevicesSavedOn();
  if (std::exchange(m_micphonePermissionPending, false)) _OnOwnMicphonePermission();
  if (std::exchange(m_cameraPermissionPending, false)) _OnOwnCameraPermission();
}

// The camera's window is told before the camera comes back on.
void CClassRoomUILogic::_OnDevicesSavedOn() {
  // The dialog may raise 82 right after 81; switching on now would start the devices before they
  // had settled.
  if (m_settleTimer != 0) {
    m_devicesOnPending = true;
    return;
  }
  CClassRoomModel* model = Model();
  std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
  if (!self) return;
  CClassRoomLogic* logic = Logic();
  if (model->GetClassState() != 1) {
    if (self->IsMicphoneAllowed() && logic) logic->SetLocalMicphone(true);
    if (self->IsCameraAllowed()) {
      // Sent, not posted, because the send returns after the window has handled 16. A post would
      // only queue it, and the camera could start first.
      SendToHost(16, 0);
      if (logic) logic->SetLocalCamera(true);
    }
  } else if (logic) {
    logic->SetLocalCameraPreview(true);
  }
}

// The uid is matched to the teacher first, then to the students, and an unknown uid is ignored.
// The window gets 83 or 88 by that match.
void CClassRoomUILogic::_OnCameraState(std::int32_t uid) {
  CClassRoomModel* model = Model();
  if (model == nullptr || Logic() == nullptr) return;
  std::shared_ptr<CTeacherModel> teacher = model->GetTeacher();
  if (teacher && teacher->GetUid() == uid) {
    GLog::InfoLogFmt("CameraState  Changed (teacher：%s): uid=%d, rtcuid=%d, %s",
                     WideStringToUtf8(teacher->GetName()).c_str(), uid, teacher->GetCamId(),
                     TrueFalse(teacher->IsCameraOn()));
    // The teacher's video also needs a started class. With the camera on before class, !(true &&
    // false) is true and it stays muted; being on central plays no part here.
    if (std::shared_ptr<IRtcHandler> rtc = Rtc())
      rtc->MuteRemoteVideo(static_cast<std::uint32_t>(teacher->GetCamId()),
                           !(teacher->IsCameraOn() && model->IsClassStarted()));
    PostToHost(83, uid);
    return;
  }
  std::shared_ptr<CStudentModel> student = model->FindStudentByUid(uid);
  if (!student) return;
  GLog::InfoLogFmt("CameraState  Changed (student：%s): uid=%d, rtcuid=%d, %s",
                   WideStringToUtf8(student->GetName()).c_str(), uid, student->GetCamId(),
                   TrueFalse(student->IsCameraOn()));
  std::shared_ptr<CStudentModel> self = model->GetSelfStudent();
  // The own camera has no received stream, so only the window is told.
  if (self != student) {
    if (std::shared_ptr<IRtcHandler> rtc = Rtc()) {
      ApplyStudentQuality(*Logic(), *student);
      rtc->MuteRemoteVideo(static_cast<std::uint32_t>(student->GetCamId()),
                           !(student->IsCameraOn() && student->IsOnCentral()));
    }
  }
  PostToHost(88, uid);
}

void CClassRoomUILogic::_OnMicphoneState(std::int32_t uid) {
  CClassRoomModel* model = Model();
  if (model == nullptr) return;
  std::shared_ptr<CTeacherModel> teacher = model->GetTeacher();
  if (teacher && teacher->GetUid() == uid) {
    GLog::InfoLogFmt("MicphoneState Changed (teacher：%s): uid=%d, rtcuid=%d, %s",
                     WideStringToUtf8(teacher->GetName()).c_str(), uid, teacher->GetCamId(),
                     TrueFalse(teacher->IsMicphoneOn()));
    // The teacher's sound waits for the class to start, as the video does.
    if (std::shared_ptr<IRtcHandler> rtc = Rtc())
      rtc->MuteRemoteAudio(static_cast<std::uint32_t>(teacher->GetCamId()),
                           !(teacher->IsMicphoneOn() && model->IsClassStarted()));
    PostToHost(84, uid);
    return;
  }
  std::shared_ptr<CStudentModel> student = model->FindStudentByUid(uid);
  if (!student) return;
  GLog::InfoLogFmt("MicphoneState Changed (student：%s): uid=%d, rtcuid=%d, %s",
                   WideStringToUtf8(student->GetName()).c_str(), uid, student->GetCamId(),
                   TrueFalse(student->IsMicphoneOn()));
  std::shared_ptr<CStudentModel> self = model->GetSelfStudent();
  // Other students are heard whenever their microphone is on, whether or not they are on central.
  if (self != student) {
    if (std::shared_ptr<IRtcHandler> rtc = Rtc())
      rtc->MuteRemoteAudio(static_cast<std::uint32_t>(student->GetCamId()), !student->IsMicphoneOn());
  }
  PostToHost(89, uid);
}

// Volume and network quality: the teacher is known by the teacher's uid,
// never by a camera uid.
void CClassRoomUILogic::_OnUserValue(std::int32_t teacherCommand, std::int32_t studentCommand, std::int32_t uid) {
  CClassRoomModel* model = Model();
  std::shared_ptr<CTeacherModel> teacher = model ? model->GetTeacher() : nullptr;
  // With a teacher of uid 7, the pair 85 and 90 gives 85 for uid 7 and 90 for uid 9. Without a
  // teacher in the model the student command is used.
  PostToHost(teacher && teacher->GetUid() == uid ? teacherCommand : studentCommand, uid);
}

void CClassRoomUILogic::_OnTeacherVideoMoved() {
  CClassRoomModel* model = Model();
  std::shared_ptr<CTeacherModel> teacher = model ? model->GetTeacher() : nullptr;
  if (!teacher) return;
  ApplyTeacherCameraQuality(*teacher);
  PostToHost(34, 0);
}

// Works out the stream quality again from who is on central and how large they are shown, then has
// the window follow with 34 and 35, which are posted even without a model.
void CClassRoomUILogic::_OnRefreshStage() {
  CClassRoomModel* model = Model();
  CClassRoomLogic* logic = Logic();
  if (model != nullptr && logic != nullptr) {
    std::shared_ptr<CStudentModel> self = model->GetSelfStudent();
    for (const auto& student : model->GetStudents()) {
      if (student == self) {
        // Oneself is sent, not received, so the push mode is set instead of a pull mode.
        logic->SetVideoPushMode(4);
      } else if (student->IsOnline()) {
        ApplyStudentQuality(*logic, *student);
      }
    }
  }
  PostToHost(34, 0);
  PostToHost(35, 0);
}

// The teacher asked for the logs: the upload needs the login user first.
void CClassRoomUILogic::_OnUploadLogRequest() {
  if (CLoginLogic* login = Login()) login->QueryLoginUserInfo(1);
}

void CClassRoomUILogic::RaiseHand() {
  CClassRoomModel* model = Model();
  std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
  std::shared_ptr<CTeacherModel> teacher = model ? model->GetTeacher() : nullptr;
  // With no teacher online the hand stays down and no message goes out.
  if (!self || !teacher || !teacher->IsOnline()) return;
  if (CMessageHandler* messages = Messages()) messages->SendNotifyRaiseHand(self->GetUid());
  // The time is in milliseconds since the system started, not a clock time. The model is changed
  // before 92 so that the window finds the hand raised.
  self->SetHand(true, GetTickCount64());
  OnCommand(92, self->GetUid());
}

void CClassRoomUILogic::OnTeacherHandsDown(bool agreed) {
  CClassRoomModel* model = Model();
  std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
  if (!self) return;
  const std::int32_t uid = self->GetUid();
  self->SetHand(false, GetTickCount64());
  self->SetHandAgreed(agreed);
  OnCommand(92, uid);
  if (agreed) {
    // Must come before command 78: with the permission still withdrawn, its handler would switch
    // the microphone off and clear the agreement just set.
    self->SetMicphoneAllowed(true);
    OnCommand(78, 0);
    OnCommand(65, uid);
    ShowToast(Text(L"@string/live_stu_teacher_agree_raisehands"));
  } else {
    // A refusal leaves the microphone permission as it was.
    OnCommand(66, uid);
  }
}

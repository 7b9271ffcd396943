// The own camera and microphone, the chosen devices, the stream quality and
// the class's rules for what is sent and received. UI thread. Every step is
// skipped, the model included, when the engine or what it needs is missing.
#include "GLog.h"
#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "common/Convert.h"
#include "rtc/RtcHandlerMgr.h"
#include "rtc/RtcUserModel.h"
#include "ClassRoomServices.h"
#include "signalling/MessageHandler.h"

namespace {

// Gives null when there is no manager, so the callers below need one check for both cases. They
// keep the returned shared_ptr in a local while they use the raw device managers and settings
// taken from it.
std::shared_ptr<IRtcHandler> HandlerOf(const std::shared_ptr<CRtcHandlerMgr>& mgr) {
  return mgr ? mgr->GetRtcHandler() : nullptr;
}

// The stored choice stays while the engine lists it; otherwise the engine's
// current device becomes the choice.
template <typename Manager>
void ReconcileDevice(Manager* manager, CDeviceModel& model, const char* logFormat) {
  const std::wstring stored = model.GetName();
  // An empty stored name counts as no choice. A stored name the engine no longer lists, such as
  // that of an unplugged device, is overwritten below with the engine's current one.
  if (model.HasName() && !stored.empty() && manager->HasDevice(stored)) return;
  const std::wstring current = manager->GetCurrentDevice();
  GLog::InfoLogFmt(logFormat, WideStringToUtf8(current).c_str());
  model.SetName(current);
}

// The own video on the engine: mirrored as the camera option says, muted or
// sent, captured or not.
void SwitchLocalVideo(IRtcHandler& handler, CClassRoomModel& model, bool mute, bool capture) {
  std::shared_ptr<CCameraModel> camera = model.GetCameraModel();
  // Without a camera model the picture is sent unmirrored.
  handler.SetLocalVideoMirror(camera ? camera->GetOption() : false);
  // Sending and capturing are switched apart: a preview runs with mute true and capture true, so
  // the picture is taken locally but does not leave the machine.
  handler.MuteLocalVideo(mute);
  handler.EnableLocalVideo(capture);
}

// Hands the stored choice to the engine, the opposite direction of ReconcileDevice, which may
// change the stored choice to suit the engine.
template <typename Manager>
void UseDevice(Manager* manager, CDeviceModel& model, bool onlyIfChanged, const char* logFormat) {
  // IsChanged marks a choice not yet handed over; with onlyIfChanged a device already applied is
  // not set a second time.
  if (onlyIfChanged && !model.IsChanged()) return;
  const std::wstring name = model.GetName();
  if (!name.empty()) {
    GLog::InfoLogFmt(logFormat, WideStringToUtf8(name).c_str());
    manager->SetCurrentDevice(name);
  }
  // Cleared even when the name is empty and nothing was set, so the next onlyIfChanged call
  // returns at once until the model is marked changed again.
  model.SetChanged(false);
}

}  // namespace

// Returns true on every path, so a missing engine, device manager or model does not count as a
// failure for the caller.
bool CClassRoomLogic::_InitDevices() {
  std::shared_ptr<IRtcHandler> handler = HandlerOf(m_rtcHandlerMgr);
  CClassRoomModel* model = classroom::CenterModel();
  IAudInputManager* mics = handler ? handler->GetAudInputManager() : nullptr;
  ICameraManager* cameras = handler ? handler->GetCameraManager() : nullptr;
  if (!mics || !cameras || !model) return true;
  // Both lists are refreshed before the choices are checked, because ReconcileDevice relies on
  // HasDevice and GetCurrentDevice.
  mics->Refresh();
  cameras->Refresh();
  if (auto mic = model->GetMicphoneModel()) ReconcileDevice(mics, *mic, "Select micphone= %s");
  if (auto camera = model->GetCameraModel()) ReconcileDevice(cameras, *camera, "Select camera= %s");
  return true;
}

void CClassRoomLogic::UseMicphone(bool onlyIfChanged) {
  std::shared_ptr<IRtcHandler> handler = HandlerOf(m_rtcHandlerMgr);
  IAudInputManager* mics = handler ? handler->GetAudInputManager() : nullptr;
  CClassRoomModel* model = classroom::CenterModel();
  std::shared_ptr<CMicphoneModel> mic = model ? model->GetMicphoneModel() : nullptr;
  if (mics && mic) UseDevice(mics, *mic, onlyIfChanged, "Use Micphone= %s");
}

void CClassRoomLogic::UseCamera(bool onlyIfChanged) {
  std::shared_ptr<IRtcHandler> handler = HandlerOf(m_rtcHandlerMgr);
  ICameraManager* cameras = handler ? handler->GetCameraManager() : nullptr;
  CClassRoomModel* model = classroom::CenterModel();
  std::shared_ptr<CCameraModel> camera = model ? model->GetCameraModel() : nullptr;
  if (cameras && camera) UseDevice(cameras, *camera, onlyIfChanged, "Use Camera= %s");
}

void CClassRoomLogic::ApplyMicphoneVolume() {
  std::shared_ptr<IRtcHandler> handler = HandlerOf(m_rtcHandlerMgr);
  IAudInputManager* mics = handler ? handler->GetAudInputManager() : nullptr;
  CClassRoomModel* model = classroom::CenterModel();
  std::shared_ptr<CMicphoneModel> mic = model ? model->GetMicphoneModel() : nullptr;
  if (!mics || !mic) return;
  const int volume = mic->GetVolume();
  GLog::InfoLogFmt("Set micphone volume= %d", volume);
  mics->SetVolume(volume);
}

void CClassRoomLogic::SetVideoPullMode(int mode, int rtcUid) {
  std::shared_ptr<IRtcHandler> handler = HandlerOf(m_rtcHandlerMgr);
  IRtcVideoPullSettings* pull = handler ? handler->GetVideoPullSettings() : nullptr;
  if (!pull) return;
  // The signed uid keeps its bits in the cast: -1 here reaches the engine as 4294967295, while the
  // log line shows the signed form.
  pull->Apply(mode, static_cast<std::uint32_t>(rtcUid));
  GLog::InfoLogFmt("Changed VideoPullMode = %d, uid=%d", mode, rtcUid);
}

void CClassRoomLogic::SetVideoPushMode(int mode) {
  std::shared_ptr<IRtcHandler> handler = HandlerOf(m_rtcHandlerMgr);
  IRtcVideoPushSettings* push = handler ? handler->GetVideoPushSettings() : nullptr;
  if (!push) return;
  push->Apply(mode);
  GLog::InfoLogFmt("Changed VideoPushMode = %d", mode);
}

// Switches the own microphone in four steps: the engine, the model, the message to the class, then
// the UI command. Nothing is sent or raised when the engine or the own student is missing.
void CClassRoomLogic::SetLocalMicphone(bool open) {
  std::shared_ptr<IRtcHandler> handler = HandlerOf(m_rtcHandlerMgr);
  CClassRoomModel* model = classroom::CenterModel();
  std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
  if (!handler || !self) return;
  // Outside class the own audio is never sent, whatever the state says.
  handler->MuteLocalAudio(model->IsClassStarted() ? !open : true);
  self->SetMicphoneState(open ? kDeviceStateOn : kDeviceStateOff);
  // The message reads the state back from the own student, so the model has to be updated first.
  if (CMessageHandler* messages = classroom::CenterMessages()) messages->SendMicphoneState(self->GetUid(), self->IsMicphoneOn());
  RaiseUICommand(89, self->GetUid());
}

// Works like SetLocalMicphone, but capture follows open even outside class: with open true before
// the start, the camera runs while its stream stays muted.
void CClassRoomLogic::SetLocalCamera(bool open) {
  std::shared_ptr<IRtcHandler> handler = HandlerOf(m_rtcHandlerMgr);
  CClassRoomModel* model = classroom::CenterModel();
  std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
  if (!handler || !self) return;
  SwitchLocalVideo(*handler, *model, model->IsClassStarted() ? !open : true, open);
  self->SetCameraState(open ? kDeviceStateOn : kDeviceStateOff);
  // Opening or closing the camera ends preview mode, as this call has now decided about capturing.
  self->SetCameraPreview(false);
  if (CMessageHandler* messages = classroom::CenterMessages()) messages->SendCameraState(self->GetUid(), self->IsCameraOn());
  RaiseUICommand(88, self->GetUid());
}

// Shows the own picture without sending it: the stream is muted whatever on says. The camera state
// stays as it was and no message goes to the class, so other members learn nothing of a preview.
void CClassRoomLogic::SetLocalCameraPreview(bool on) {
  std::shared_ptr<IRtcHandler> handler = HandlerOf(m_rtcHandlerMgr);
  CClassRoomModel* model = classroom::CenterModel();
  std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
  if (!handler || !self) return;
  SwitchLocalVideo(*handler, *model, true, on);
  self->SetCameraPreview(on);
  RaiseUICommand(88, self->GetUid());
}

// Brings the engine's two mute switches in line with the states already in the model. The model is
// not changed, capture is left alone, and no message or UI command follows.
void CClassRoomLogic::_ApplyOwnStreamRule() {
  std::shared_ptr<IRtcHandler> handler = HandlerOf(m_rtcHandlerMgr);
  CClassRoomModel* model = classroom::CenterModel();
  std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
  if (!handler || !self) return;
  handler->MuteLocalVideo(!self->IsCameraOn());
  handler->MuteLocalAudio(!self->IsMicphoneOn());
}

void CClassRoomLogic::OnClassStarted() {
  std::shared_ptr<IRtcHandler> handler = HandlerOf(m_rtcHandlerMgr);
  CClassRoomModel* model = classroom::CenterModel();
  if (!handler || !model) return;
  // The general mute that OnClassEnded sets is lifted first; the calls per user below then decide
  // who is really heard.
  handler->MuteAllRemoteAudio(false);
  std::shared_ptr<CStudentModel> self = model->GetSelfStudent();
  for (const std::shared_ptr<CStudentModel>& student : model->GetStudents()) {
    // Offline members are passed over, so their streams get no setting here.
    if (!student || !student->IsOnline()) continue;
    // The own student is in the list too. Its streams are governed by the local switches, as the
    // remote ones concern other members.
    if (self && student->GetUid() == self->GetUid()) {
      handler->MuteLocalVideo(!student->IsCameraOn());
      handler->MuteLocalAudio(!student->IsMicphoneOn());
      continue;
    }
    const auto camUid = static_cast<std::uint32_t>(student->GetCamId());
    // Video is received just for students on the central stage, audio without that condition. A
    // student off the stage with camera and microphone on is therefore heard but not seen.
    handler->MuteRemoteVideo(camUid, !(student->IsCameraOn() && student->IsOnCentral()));
    handler->MuteRemoteAudio(camUid, !student->IsMicphoneOn());
  }
  std::shared_ptr<CTeacherModel> teacher = model->GetTeacher();
  if (teacher && teacher->IsOnline()) {
    const auto camUid = static_cast<std::uint32_t>(teacher->GetCamId());
    // The teacher needs no place on the central stage: the camera state alone decides.
    handler->MuteRemoteVideo(camUid, !teacher->IsCameraOn());
    handler->MuteRemoteAudio(camUid, !teacher->IsMicphoneOn());
  }
}

// Winds the class down in a fixed order: silence the others, switch off the own devices, say
// goodbye, then leave both channels. The device switches and the log-off notice send messages, so
// they have to come before _LogoutSignalling.
void CClassRoomLogic::OnClassEnded() {
  if (std::shared_ptr<IRtcHandler> handler = HandlerOf(m_rtcHandlerMgr)) handler->MuteAllRemoteAudio(true);
  SetLocalCamera(false);
  SetLocalMicphone(false);
  if (CMessageHandler* messages = classroom::CenterMessages()) messages->SendNotifyUserLogoff();
  CClassRoomModel* model = classroom::CenterModel();
  if (std::shared_ptr<CTeacherModel> teacher = model ? model->GetTeacher() : nullptr) {
    // The teacher's camera record is put offline by hand, without waiting for an offline event
    // from the engine.
    if (std::shared_ptr<CRtcUserModel> user = teacher->GetCameraRtcUser()) user->SetOnline(false);
  }
  _LeaveRtc();
  _LogoutSignalling();
}

// The handlers of received classroom commands, on the UI thread. A handler
// skips the steps whose service is absent; a required parameter that is
// absent ends the handler without a log line.
#include <cjson/cJSON.h>

#include <cstring>

#include "CommandJson.h"
#include "GLog.h"
#include "signalling/MessageHandler.h"
#include "win32/clock.h"

using command_json::Item;
using command_json::Param;
using command_json::ReadDouble;
using command_json::ReadInt;
using command_json::ReadLong;

namespace {

using Handler = void (CMessageHandler::*)(const std::wstring&, cJSON*);

ICommandStudent* OwnStudent(ICommandModel* model) { return model ? model->GetOwnStudent() : nullptr; }

// False also when there is no model or no own student, so a command meant for one user is then
// ignored.
bool IsOwnUid(ICommandModel* model, int uid) {
  ICommandStudent* own = OwnStudent(model);
  return own && own->GetUid() == uid;
}

// All four coordinates, each read as a number.
bool ReadRect(const cJSON* object, FreeRect* rect) {
  const cJSON* left = Item(object, "left");
  const cJSON* top = Item(object, "top");
  const cJSON* right = Item(object, "right");
  const cJSON* bottom = Item(object, "bottom");
  // One missing side rejects the whole rectangle and leaves the caller's value as it was.
  if (!left || !top || !right || !bottom) return false;
  *rect = FreeRect(ReadDouble(left), ReadDouble(top), ReadDouble(right), ReadDouble(bottom));
  return true;
}

// The shared screen and the document camera exclude each other: switching
// one on switches the other off first.
void SwitchTeacherVideo(ICommandModel* model, const cJSON* action, bool screen) {
  // A command without an action changes neither switch.
  ICommandTeacher* teacher = model && action ? model->GetTeacher() : nullptr;
  if (!teacher) return;
  // Only 1 switches on; every other value switches off. Switching off clears just the switch asked
  // for and leaves the other alone.
  const bool on = ReadInt(action) == 1;
  if (screen) {
    if (on) teacher->SetHighMeterOn(false);
    teacher->SetSharingScreen(on);
  } else {
    if (on) teacher->SetSharingScreen(false);
    teacher->SetHighMeterOn(on);
  }
}

}  // namespace

// Exact, case-sensitive names, tried in this order.
void CMessageHandler::HandleCommand(const std::wstring& cmdType, cJSON* command) {
  // Binds a wire name to its member function. A new command needs a row here, an entry in
  // IsCommandName and, if restricted, a rule in _MaySend.
  struct Entry {
    const wchar_t* name;
    Handler handler;
  };
  static const Entry kTable[] = {
      {L"ShareScreen", &CMessageHandler::OnShareScreen},
      {L"ControlHignMeter", &CMessageHandler::OnControlHignMeter},
      {L"TeacherCamaraPos", &CMessageHandler::OnTeacherCamaraPos},
      {L"ControlCamera", &CMessageHandler::OnControlCamera},
      {L"ControlMicphone", &CMessageHandler::OnControlMicphone},
      {L"CameraState", &CMessageHandler::OnCameraState},
      {L"MicphoneState", &CMessageHandler::OnMicphoneState},
      {L"ControlStage", &CMessageHandler::OnControlStage},
      {L"ControlCourse", &CMessageHandler::OnControlCourse},
      {L"RewardToAll", &CMessageHandler::OnRewardToAll},
      {L"RewardToPersonal", &CMessageHandler::OnRewardToPersonal},
      {L"NotifyGetReward", &CMessageHandler::OnNotifyGetReward},
      {L"ShowStudents", &CMessageHandler::HandleStudentCameraPos},
      {L"NotifyUserLogin", &CMessageHandler::OnNotifyUserLogin},
      {L"NotifyUserLogoff", &CMessageHandler::OnNotifyUserLogoff},
      {L"NotifyRaiseHand", &CMessageHandler::OnNotifyRaiseHand},
      {L"NotifyHandsDown", &CMessageHandler::OnNotifyHandsDown},
      {L"ReportInfoRequest", &CMessageHandler::OnReportInfoRequest},
      {L"ReportInfoResponse", &CMessageHandler::OnReportInfoResponse},
      {L"UploadLogRequest", &CMessageHandler::OnUploadLogRequest},
  };
  // A name without a row, KrvHeartBeat among them, falls through without effect, although
  // OnRecvMessage has already recorded its msgID.
  for (const Entry& entry : kTable) {
    if (cmdType == entry.name) {
      (this->*entry.handler)(cmdType, command);
      return;
    }
  }
}

void CMessageHandler::HandleCameraState(int uid, int state) { _HandleDeviceState(uid, state, true); }

void CMessageHandler::HandleMicphoneState(int uid, int state) { _HandleDeviceState(uid, state, false); }

// Another student's or the teacher's camera or microphone; the own student's
// states are this client's own business.
void CMessageHandler::_HandleDeviceState(int uid, int state, bool camera) {
  ICommandModel* model = m_services->GetModel();
  if (!model) return;
  ICommandUiLogic* ui = m_services->GetUiLogic();
  // Students are looked up first; the teacher is tried only when no student has the uid, and a uid
  // that fits neither is ignored.
  if (ICommandStudent* student = model->FindStudentByUid(uid)) {
    if (IsOwnUid(model, uid)) return;
    camera ? student->SetCameraState(state) : student->SetMicphoneState(state);
    // The UI is told after the state is stored, so it can read the new value. Students use codes
    // 88 and 89, the teacher 83 and 84, camera first in each pair.
    if (ui) ui->OnCommand(camera ? 88 : 89, uid);
    return;
  }
  ICommandTeacher* teacher = model->GetTeacher();
  if (!teacher || teacher->GetUid() != uid) return;
  camera ? teacher->SetCameraState(state) : teacher->SetMicphoneState(state);
  if (ui) ui->OnCommand(camera ? 83 : 84, uid);
  // Both formats print the microphone first and the camera second, whichever of them changed.
  GLog::InfoLogFmt(camera ? "---------tacher HandleCameraState: ismicopned=%d, iscameraopend=%d"
                          : "---------tacher HandleMicphoneState: ismicopned=%d, iscameraopend=%d",
                   teacher->IsMicphoneOn() ? 1 : 0, teacher->IsCameraOn() ? 1 : 0);
}

void CMessageHandler::OnShareScreen(const std::wstring&, cJSON* command) {
  const cJSON* param = Param(command);
  if (!param) return;
  ICommandModel* model = m_services->GetModel();
  SwitchTeacherVideo(model, Item(param, "action"), true);
  // Placement and rectangle return to the full area whether sharing starts or stops, so a position
  // left by OnControlHignMeter does not carry over.
  if (model) model->SetHighMeterPlacement(0);
  if (ICommandVideoSlots* slots = m_services->GetVideoSlots()) slots->SetHighMeterRect(VideoFreeRect(FreeRect(0, 0, 1, 1)));
  // The UI is notified even when action is absent, since the placement and rectangle were set
  // anyway.
  if (ICommandUiLogic* ui = m_services->GetUiLogic()) ui->OnCommand(26, 0);
}

void CMessageHandler::OnControlHignMeter(const std::wstring&, cJSON* command) {
  const cJSON* param = Param(command);
  if (!param) return;
  ICommandModel* model = m_services->GetModel();
  SwitchTeacherVideo(model, Item(param, "action"), false);
  const cJSON* mode = Item(param, "mode");
  // Mode 1 gives placement 0 and any other mode gives 1; without a mode the placement stays.
  if (mode && model) model->SetHighMeterPlacement(ReadInt(mode) == 1 ? 0 : 1);
  const cJSON* posInfo = Item(param, "posInfo");
  const cJSON* pos = cJSON_IsObject(posInfo) ? Item(posInfo, "pos") : nullptr;
  FreeRect rect;
  // The position is optional. If posInfo, pos or one coordinate is missing, the last rectangle
  // stays in use.
  if (cJSON_IsObject(pos) && ReadRect(pos, &rect)) {
    if (ICommandVideoSlots* slots = m_services->GetVideoSlots()) slots->SetHighMeterRect(VideoFreeRect(rect));
  }
  if (ICommandUiLogic* ui = m_services->GetUiLogic()) ui->OnCommand(26, 0);
}

void CMessageHandler::OnTeacherCamaraPos(const std::wstring&, cJSON* command) {
  const cJSON* mode = Item(Param(command), "mode");
  if (!mode) return;
  ICommandModel* model = m_services->GetModel();
  ICommandTeacher* teacher = model ? model->GetTeacher() : nullptr;
  ICommandUiLogic* ui = m_services->GetUiLogic();
  // Both are needed: without a UI the teacher's flag is not changed either.
  if (!teacher || !ui) return;
  teacher->SetOnCentral(ReadInt(mode) == 1);
  ui->OnCommand(87, 0);
}

// Grants or withdraws the use of a camera or microphone. For the own student it sets the
// permission and tells the UI; for another student it sets the permission and mutes or unmutes
// that student's remote stream.
void CMessageHandler::_ControlDevice(cJSON* command, bool camera) {
  const cJSON* param = Param(command);
  const cJSON* action = Item(param, "action");
  if (!action) return;
  // Only action 1 allows; any other value forbids.
  const bool allow = ReadInt(action) == 1;
  const int uid = ReadInt(Item(param, "uid"));
  ICommandModel* model = m_services->GetModel();
  ICommandStudent* own = OwnStudent(model);
  // Without an own student the command is ignored even when it names someone else. Past this line
  // the model is not null, since the own student came from it.
  if (!own) return;
  // uid 0 is taken as addressed to the own student, so a client that receives it applies it to
  // itself. With own uid 7, the values 0 and 7 come here and 9 goes on below.
  if (uid == 0 || uid == own->GetUid()) {
    ICommandUiLogic* ui = m_services->GetUiLogic();
    // Tested before the permission is set, so the stored permission and what the UI shows cannot
    // part.
    if (!ui) return;
    if (camera) {
      own->SetCameraAllowed(allow);
      ui->OnCommand(79, 0);
    } else {
      own->SetMicphoneAllowed(allow);
      ui->OnCommand(78, 0);
    }
    return;
  }
  ICommandStudent* student = model->FindStudentByUid(uid);
  if (!student) return;
  if (camera) {
    student->SetCameraAllowed(allow);
  } else {
    student->SetMicphoneAllowed(allow);
  }
  // The permission is already stored by now; without an RTC service only the muting is skipped.
  ICommandRtc* rtc = m_services->GetRtc();
  if (!rtc) return;
  // The stream is open only if it is allowed and the class is running: allowed before the start
  // still gives mute = true.
  const bool mute = !allow || !model->IsClassStarted();
  if (camera) {
    // GetCamUid names the student's stream for video and for audio alike; it is not the uid the
    // command carries.
    rtc->MuteRemoteVideoStream(student->GetCamUid(), mute);
  } else {
    rtc->MuteRemoteAudioStream(student->GetCamUid(), mute);
  }
}

void CMessageHandler::OnControlCamera(const std::wstring&, cJSON* command) { _ControlDevice(command, true); }

void CMessageHandler::OnControlMicphone(const std::wstring&, cJSON* command) { _ControlDevice(command, false); }

// result 1 on, 0 off, anything else ignored.
void CMessageHandler::_OnDeviceState(cJSON* command, bool camera) {
  const cJSON* param = Param(command);
  const cJSON* uid = Item(param, "uid");
  const cJSON* result = Item(param, "result");
  if (!uid || !result) return;
  const int value = ReadInt(result);
  if (value != 0 && value != 1) return;
  // The wire values 0 and 1 are turned into the device constants here. ReportInfoResponse uses
  // another coding, 1 for off and 2 for on, so the two must not be mixed.
  _HandleDeviceState(ReadInt(uid), value == 1 ? kDeviceOn : kDeviceOff, camera);
}

void CMessageHandler::OnCameraState(const std::wstring&, cJSON* command) { _OnDeviceState(command, true); }

void CMessageHandler::OnMicphoneState(const std::wstring&, cJSON* command) { _OnDeviceState(command, false); }

void CMessageHandler::OnControlStage(const std::wstring&, cJSON*) {}

void CMessageHandler::OnControlCourse(const std::wstring&, cJSON* command) {
  const cJSON* action = Item(Param(command), "action");
  if (!action) return;
  const bool started = ReadInt(action) == 1;
  ICommandModel* model = m_services->GetModel();
  // The model learns the state even when there is no UI. _ControlDevice reads it back when it
  // decides on muting.
  if (model) model->SetClassStarted(started);
  ICommandUiLogic* ui = m_services->GetUiLogic();
  if (!ui) return;
  if (started) {
    if (ICommandTeacher* teacher = model ? model->GetTeacher() : nullptr) teacher->SetClassStartedFlag(true);
    // 56 announces the start and 58 the end; both go out after the model has been updated.
    ui->OnCommand(56, 0);
  } else {
    ui->OnCommand(58, 0);
  }
}

void CMessageHandler::OnRewardToAll(const std::wstring&, cJSON* command) {
  const cJSON* param = Param(command);
  const cJSON* mode = Item(param, "mode");
  if (!mode) return;
  ICommandUiLogic* ui = m_services->GetUiLogic();
  if (!ui) return;
  const cJSON* reward = Item(param, "reward");
  // A mode other than 0 carries an amount and does nothing without reward; mode 0 only plays the
  // animation and needs no amount.
  if (ReadInt(mode) != 0) {
    if (reward) ui->OnRewardToAll(ReadLong(reward));
  } else {
    ui->ShowRewardToAllAni();
  }
}

void CMessageHandler::OnRewardToPersonal(const std::wstring&, cJSON* command) {
  const cJSON* param = Param(command);
  const cJSON* uid = Item(param, "uid");
  const cJSON* reward = Item(param, "reward");
  if (!uid || !reward) return;
  ICommandModel* model = m_services->GetModel();
  ICommandStudent* own = OwnStudent(model);
  ICommandUiLogic* ui = m_services->GetUiLogic();
  if (!own || !ui) return;
  const int who = ReadInt(uid);
  // With own uid 7, a reward for 7 is reported as the own one, whatever showother says. A reward
  // for 9 is shown only if showother is 1.
  if (who == own->GetUid()) {
    ui->OnRewardToPersonal(who, ReadLong(reward));
  } else if (ReadInt(Item(param, "showother")) == 1) {
    ui->ShowOtherStuRewardAni(who, ReadLong(reward));
  }
}

void CMessageHandler::OnNotifyGetReward(const std::wstring&, cJSON*) {}

void CMessageHandler::HandleStudentCameraPos(const std::wstring&, cJSON* command) {
  GLog::InfoLog("---------------------------------------HandleStudentCameraPos-------------------------------");
  const cJSON* param = Param(command);
  const cJSON* posInfo = Item(param, "posInfo");
  const cJSON* posArray = cJSON_IsObject(posInfo) ? Item(posInfo, "posArray") : nullptr;
  // Without an array nothing changes. An empty array is valid and takes every student off the
  // stage.
  if (cJSON_IsArray(posArray)) {
    const int mode = ReadInt(Item(param, "mode"));
    ICommandVideoSlots* slots = m_services->GetVideoSlots();
    // Both maps are keyed by uid and filled together, so a uid found in rects has a slot entry
    // too. If a uid comes twice, its last rectangle counts.
    std::map<int, VideoFreeRect> rects;
    std::map<int, int> slotOf;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, posArray) {
      const cJSON* uidItem = Item(element, "uid");
      FreeRect rect;
      // A broken element is skipped on its own; its student is then treated as not listed, and the
      // others still apply.
      if (!cJSON_IsObject(element) || !uidItem || !ReadRect(element, &rect)) continue;
      const int uid = ReadInt(uidItem);
      rects[uid] = VideoFreeRect(rect);
      // -1 stands for no slot. The student still counts as on stage below, with video index -1.
      const int slot = slots ? slots->GetOrAssignSlot(uid) : -1;
      slotOf[uid] = slot;
      // No free slot: nothing to bring forward.
      if (slots && slot >= 0) slots->BringSlotToTop(slot);
    }
    ICommandModel* model = m_services->GetModel();
    if (model) {
      ICommandStudent* own = model->GetOwnStudent();
      ICommandRtc* rtc = m_services->GetRtc();
      // Walks all students, not just the listed ones, because the array describes the whole stage:
      // with 5 and 9 listed and students 5, 7 and 9 present, 7 is taken off.
      for (ICommandStudent* student : model->GetStudents()) {
        const int uid = student->GetUid();
        // The own student has no remote stream here, so muting and unbinding are kept to the
        // others.
        const bool other = student != own;
        if (rects.count(uid)) {
          student->SetOnCentral(true);
          student->SetVideoIndex(slotOf[uid]);
          if (rtc && other) {
            // Read after SetOnCentral above, so the new state decides. A listed student whose
            // camera is off stays muted.
            rtc->MuteRemoteVideoStream(student->GetCamUid(), !student->IsCameraOn() || !student->IsOnCentral());
          }
          GLog::InfoLogFmt("HandleStudentCameraPos()  -> stu: uid=%d, oncentral=%d, index=%d", uid,
                           student->IsOnCentral() ? 1 : 0, slotOf[uid]);
        } else {
          student->SetOnCentral(false);
          student->SetVideoIndex(-1);
          if (rtc && other) {
            rtc->MuteRemoteVideoStream(student->GetCamUid(), true);
            // The stream is muted in any case, but the view is unbound only once the RTC engine
            // exists.
            if (rtc->IsCreated()) rtc->UnbindRemoteVideo(student->GetCamUid());
          }
          GLog::InfoLogFmt("stu: uid=%d, oncentral=%d", uid, student->IsOnCentral() ? 1 : 0);
        }
      }
    }
    // Moves the map away, so this must come after the loop that looks uids up in it.
    if (slots) slots->SetStudentRects(std::move(rects));
    if (model) model->SetLayoutMode(mode == 1 ? 1 : 0);
    if (ICommandUiLogic* ui = m_services->GetUiLogic()) {
      // The UI is told last, when students, rectangles and layout mode all hold the new state.
      ui->OnCommand(96, 0);
      if (ICommandStudent* own = OwnStudent(model)) {
        ui->OnCommand(19, own->GetUid());
        ui->OnCommand(17, own->GetUid());
      }
    }
  }
  GLog::InfoLog("^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^HandleStudentCameraPos^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^");
}

void CMessageHandler::OnNotifyUserLogin(const std::wstring&, cJSON* command) {
  const cJSON* platformItem = Item(command, "platform");
  // The login notice names its user in the envelope's UID, not in cmdParam; _ReportedUid reads the
  // same field for the sender test.
  const cJSON* uidItem = Item(command, "UID");
  if (!platformItem || !uidItem) return;
  ICommandModel* model = m_services->GetModel();
  ICommandStudent* student = model ? model->FindStudentByUid(ReadInt(uidItem)) : nullptr;
  if (!student) return;
  const std::string platform = command_json::ReadString(platformItem);
  static const struct {
    const char* name;
    int kind;
  } kKinds[] = {{"mac", kPlatformMac},
                {"iPad", kPlatformIPad},
                {"iPhone", kPlatformIPhone},
                {"win", kPlatformWin},
                {"Android", kPlatformAndroid}};
  for (const auto& kind : kKinds) {
    // A case-sensitive substring test, as the text may carry a version: "win(10.0)" matches "win".
    // The first matching row wins, and a platform that matches none changes nothing.
    if (platform.find(kind.name) == std::string::npos) continue;
    student->SetPlatform(kind.kind);
    if (ICommandUiLogic* ui = m_services->GetUiLogic()) ui->OnCommand(95, student->GetUid());
    return;
  }
}

void CMessageHandler::OnNotifyUserLogoff(const std::wstring&, cJSON*) {}

void CMessageHandler::OnNotifyRaiseHand(const std::wstring&, cJSON* command) {
  const cJSON* uidItem = Item(Param(command), "uid");
  if (!uidItem) return;
  ICommandModel* model = m_services->GetModel();
  ICommandStudent* student = model ? model->FindStudentByUid(ReadInt(uidItem)) : nullptr;
  if (!student) return;
  // The tick is this client's clock at the time of receipt; the command's own fields give no time.
  student->SetHand(true, GetTickCount64());
  GLog::InfoLogFmt("RaiseHandState -> %s, %llu", student->IsHandRaised() ? "true" : "false",
                   static_cast<unsigned long long>(student->GetHandTick()));
  if (ICommandUiLogic* ui = m_services->GetUiLogic()) ui->OnCommand(92, student->GetUid());
}

void CMessageHandler::OnNotifyHandsDown(const std::wstring&, cJSON* command) {
  const cJSON* param = Param(command);
  const cJSON* action = Item(param, "action");
  const cJSON* uid = Item(param, "uid");
  if (!action || !uid) return;
  ICommandModel* model = m_services->GetModel();
  // Only the student whose hand is meant reacts; the other clients ignore the command.
  if (!IsOwnUid(model, ReadInt(uid))) return;
  if (ICommandUiLogic* ui = m_services->GetUiLogic()) ui->OnTeacherHandsDown(ReadInt(action) == 1);
}

// Answers without reading the request, so its parameters have no influence on the reply.
void CMessageHandler::OnReportInfoRequest(const std::wstring&, cJSON*) { SendReportInfoResponse(); }

void CMessageHandler::OnReportInfoResponse(const std::wstring&, cJSON* command) {
  const cJSON* param = Param(command);
  const cJSON* uidItem = Item(param, "uid");
  if (!uidItem) return;
  const int uid = ReadInt(uidItem);
  const int camera = ReadInt(Item(param, "cameraState"));
  // Here 1 means off and 2 on, and any other value leaves the device alone: cameraState 2 with
  // micState 1 turns the camera on and the microphone off.
  if (camera == 1) HandleCameraState(uid, kDeviceOff);
  if (camera == 2) HandleCameraState(uid, kDeviceOn);
  const int mic = ReadInt(Item(param, "micState"));
  // Handled apart from the camera, so a report may carry just one of the two. A report about the
  // own student ends in _HandleDeviceState.
  if (mic == 1) HandleMicphoneState(uid, kDeviceOff);
  if (mic == 2) HandleMicphoneState(uid, kDeviceOn);
}

void CMessageHandler::OnUploadLogRequest(const std::wstring&, cJSON* command) {
  const cJSON* param = Param(command);
  if (!param) return;
  const int uid = ReadInt(Item(param, "uid"));
  ICommandModel* model = m_services->GetModel();
  // uid 0 addresses whoever receives it; otherwise the uid must be the own one. With own uid 7,
  // the values 0 and 7 pass and 9 is ignored.
  if (uid != 0 && !IsOwnUid(model, uid)) return;
  if (ICommandUiLogic* ui = m_services->GetUiLogic()) ui->OnCommand(101, 0);
}

/*
 * Carries the RTC engine's events into the class model and on to the classroom logic or the UI. A
 * typical callback looks up the model and the logic afresh, finds the user behind the RTC uid,
 * stores the new state and then raises a UI command or calls the logic. The model is updated
 * first, so whoever reacts reads the new state. The lookups may give null, and the part that
 * depends on them is then skipped.
 */
#include "classroom/ClassRoomRtcEventHandler.h"

#include "GLog.h"
#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "rtc/RtcHandlerMgr.h"
#include "rtc/RtcUserModel.h"
#include "ClassRoomServices.h"

namespace {

void Raise(std::int32_t command, std::intptr_t param) {
  if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->RaiseUICommand(command, param);
}

// Who an RTC uid of a per-user event is: the teacher's camera first, then
// the own student (uid 0 is the local user), then another student.
struct RtcTarget {
  // At most one of the two is set. Both stay null for a uid that belongs to nobody known, and the
  // callers then drop the entry.
  std::shared_ptr<CTeacherModel> teacher;
  std::shared_ptr<CStudentModel> student;
};

// zeroIsSelf tells whether uid 0 means the local user, which holds for volume and network reports.
// The teacher's high camera is not looked for here.
RtcTarget FindTarget(CClassRoomModel& model, std::uint32_t uid, bool zeroIsSelf) {
  RtcTarget target;
  const auto camUid = static_cast<std::int32_t>(uid);
  std::shared_ptr<CTeacherModel> teacher = model.GetTeacher();
  std::shared_ptr<CStudentModel> self = model.GetSelfStudent();
  if (zeroIsSelf && uid == 0) {
    // May be null while no own student is known; the entry is then ignored.
    target.student = self;
    return target;
  }
  if (teacher && teacher->GetCamId() == camUid) {
    target.teacher = teacher;
    return target;
  }
  // The own student is compared through its own pointer before the search by camera uid.
  if (self && self->GetCamId() == camUid) {
    target.student = self;
    return target;
  }
  target.student = model.FindStudentByCamUid(camUid);
  return target;
}

}  // namespace

void ClassRoomRtcEventHandler::OnRtcCreateFailed(std::int32_t) {
  if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->ShowErrorPrompt(kPromptEnterClassroomFailed, kTextEnterClassroomFailed);
}

void ClassRoomRtcEventHandler::OnRtcChannelJoined() {
  GLog::InfoLog("RTC join:  Success");
  CClassRoomModel* model = classroom::CenterModel();
  if (!model) return;
  // GetRtcUser creates a missing record and never returns null, so its result needs no check.
  if (std::shared_ptr<CStudentModel> self = model->GetSelfStudent()) model->GetRtcUser(self->GetCamId())->SetOnline(true);
  // Set before the logic hears of the join, so the flag is already there when OnRtcJoinResult
  // runs.
  model->SetConnectFlag(1);
  if (CClassRoomLogic* logic = classroom::CenterLogic()) {
    logic->OnRtcJoinResult(true, 0);
    // Attendance is added on this first join; the rejoin callback below does not add it.
    logic->AddAttendanceTime(true);
  }
}

void ClassRoomRtcEventHandler::OnRtcChannelReJoined() {
  GLog::InfoLog("RTC rejoin:  Success");
  if (CClassRoomModel* model = classroom::CenterModel()) model->SetConnectFlag(1);
  if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->_OnRtcReconnected(true, 0);
}

void ClassRoomRtcEventHandler::OnRtcChannelJoinFailed(std::int32_t code, std::map<std::int32_t, RtcConnectionInfo>) {
  GLog::InfoLog("RTC join:  Failed");
  // The flag is taken back before the logic gets the failure with the engine's code.
  if (CClassRoomModel* model = classroom::CenterModel()) model->ClearConnectFlag(1);
  if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->OnRtcJoinResult(false, code);
}

void ClassRoomRtcEventHandler::OnRtcConnectionLost(std::int32_t reason, bool isRetrying) {
  // Mind the order: the logic takes the retry flag first and the reason second, the reverse of
  // this callback.
  if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->OnRtcConnectionLost(isRetrying, reason);
}

void ClassRoomRtcEventHandler::OnRtcConnectionConnected() {
  if (CClassRoomLogic* logic = classroom::CenterLogic()) logic->OnRtcReconnected();
}

void ClassRoomRtcEventHandler::OnRtcUserJoined(std::uint32_t uid) {
  CClassRoomModel* model = classroom::CenterModel();
  if (!model) return;
  const auto camUid = static_cast<std::int32_t>(uid);
  // Marked online before anyone is looked up, so the state is kept even for a uid the lesson does
  // not list yet. A student added later with this camera uid receives the same record while it is
  // still in the map.
  model->GetRtcUser(camUid)->SetOnline(true);
  GLog::InfoLogFmt("--OnRtcUserJoined() rtcUid=%d", camUid);
  CClassRoomLogic* logic = classroom::CenterLogic();
  if (!logic) return;
  std::shared_ptr<CTeacherModel> teacher = model->GetTeacher();
  if (teacher && teacher->GetCamId() == camUid) {
    logic->OnTeacherJoined(teacher);
    return;
  }
  if (std::shared_ptr<CStudentModel> student = model->FindStudentByCamUid(camUid)) {
    logic->OnStudentJoined(student);
    return;
  }
  GLog::InfoLogFmt("------ unknown Rtcuser entered -> (rtcuid=%d)", camUid);
  logic->QueryRtcUserInfo(camUid);
}

// Undoes a join in three steps: the engine's streams, the RTC record, then the logic. Without an
// engine handler the model is still updated.
void ClassRoomRtcEventHandler::OnRtcUserOffline(std::uint32_t uid) {
  const auto camUid = static_cast<std::int32_t>(uid);
  GLog::InfoLogFmt("--OnRtcUserOffline() rtcUid=%d", camUid);
  CClassRoomLogic* logic = classroom::CenterLogic();
  std::shared_ptr<CRtcHandlerMgr> mgr = logic ? logic->GetRtcHandlerMgr() : nullptr;
  // The engine stops drawing and playing the user before the models say so.
  if (std::shared_ptr<IRtcHandler> handler = mgr ? mgr->GetRtcHandler() : nullptr) {
    GLog::InfoLogFmt("--MuteRemoteVideo: rtcUid=%d", camUid);
    GLog::InfoLogFmt("--MuteRemoteMicphone: rtcUid=%d", camUid);
    // The engine takes the unsigned uid as it came; the models compare the signed form of the same
    // bits.
    handler->MuteRemoteVideo(uid, true);
    handler->MuteRemoteAudio(uid, true);
  }
  CClassRoomModel* model = classroom::CenterModel();
  if (!model) return;
  model->GetRtcUser(camUid)->SetOnline(false);
  if (!logic) return;
  // The teacher may have two cameras with separate uids, and the flag passed on tells which one
  // left: true for the high one. Both branches return, so a teacher's uid is not searched among
  // the students.
  if (std::shared_ptr<CTeacherModel> teacher = model->GetTeacher()) {
    if (teacher->GetCamId() == camUid) {
      logic->OnTeacherVideoLeft(teacher, false);
      return;
    }
    if (teacher->GetHighCamId() == camUid) {
      logic->OnTeacherVideoLeft(teacher, true);
      return;
    }
  }
  // For an unknown uid it ends with the record set offline; the logic is not called.
  if (std::shared_ptr<CStudentModel> student = model->FindStudentByCamUid(camUid)) logic->OnStudentLeft(student);
}

// One report covers several speakers, and each gets its own command: 85 for the teacher, 90 for a
// student.
void ClassRoomRtcEventHandler::OnRtcUserAudioVolume(std::int32_t, std::list<RtcAudioVolumeInfo> speakers) {
  CClassRoomModel* model = classroom::CenterModel();
  if (!model) return;
  for (const RtcAudioVolumeInfo& entry : speakers) {
    // Here uid 0 is the local user, so the own level reaches the own student.
    const RtcTarget target = FindTarget(*model, entry.uid, true);
    if (target.teacher) {
      target.teacher->SetVolume(entry.level);
      // The command carries the user's uid from the class records, not the camera uid the engine
      // reported.
      Raise(85, target.teacher->GetUid());
    } else if (target.student) {
      target.student->SetVolume(entry.level);
      Raise(90, target.student->GetUid());
    }
  }
}

// Handled like the volume report, uid 0 included, with commands 86 and 91.
void ClassRoomRtcEventHandler::OnRtcUserNetworkQuality(std::list<RtcNetworkQualityInfo> items) {
  CClassRoomModel* model = classroom::CenterModel();
  if (!model) return;
  for (const RtcNetworkQualityInfo& entry : items) {
    const RtcTarget target = FindTarget(*model, entry.uid, true);
    if (target.teacher) {
      target.teacher->SetNetworkQuality(entry.level);
      Raise(86, target.teacher->GetUid());
    } else if (target.student) {
      target.student->SetNetworkQuality(entry.level);
      Raise(91, target.student->GetUid());
    }
  }
}

// Follows a member's microphone as the engine reports it. The state is stored in the model and
// shown by the UI; no message is sent to the class and the engine's settings stay as they are.
void ClassRoomRtcEventHandler::OnRtcUserMuteAudio(std::uint32_t uid, bool muted) {
  CClassRoomModel* model = classroom::CenterModel();
  if (!model) return;
  const int state = muted ? kDeviceStateOff : kDeviceStateOn;
  // Unlike in the reports above, uid 0 has no special meaning here and is compared like any other
  // camera uid.
  const RtcTarget target = FindTarget(*model, uid, false);
  if (target.teacher) {
    target.teacher->SetMicphoneState(state);
    Raise(84, target.teacher->GetUid());
  } else if (target.student) {
    target.student->SetMicphoneState(state);
    // The same command that SetLocalMicphone raises, so the UI refreshes a student's microphone in
    // one way for own and remote changes.
    Raise(89, target.student->GetUid());
  }
}

// The camera counterpart of OnRtcUserMuteAudio, with command 83 for the teacher and 88 for a
// student.
void ClassRoomRtcEventHandler::OnRtcUserMuteVideo(std::uint32_t uid, bool muted) {
  CClassRoomModel* model = classroom::CenterModel();
  if (!model) return;
  const int state = muted ? kDeviceStateOff : kDeviceStateOn;
  const RtcTarget target = FindTarget(*model, uid, false);
  if (target.teacher) {
    target.teacher->SetCameraState(state);
    Raise(83, target.teacher->GetUid());
  } else if (target.student) {
    target.student->SetCameraState(state);
    Raise(88, target.student->GetUid());
  }
}

void ClassRoomRtcEventHandler::OnFirstLocalVideoFrame(std::int32_t width, std::int32_t height, std::int32_t elapsed) {
  GLog::InfoLogFmt(" --- OnFirstLocalVideoFrame() : size=%d x %d, elapsed=%d", width, height, elapsed);
}

void ClassRoomRtcEventHandler::OnFirstRemoteVideoFrame(std::uint32_t uid, std::int32_t width, std::int32_t height,
                                                       std::int32_t elapsed) {
  GLog::InfoLogFmt(" --- OnFirstRemoteVideoFrame() rtcuid=%d : size=%d x %d, elapsed=%d", static_cast<int>(uid),
                   width, height, elapsed);
}

void ClassRoomRtcEventHandler::OnVideoDeviceStateChanged(RtcVideoDeviceStateChanged state) {
  GLog::InfoLogFmt(" --- OnVideoDeviceStateChanged() devId=%s,  devType=%d, devState=%d", state.deviceId.c_str(),
                   state.type, state.state);
  // The change is just announced through the model; this callback neither refreshes the device
  // lists nor touches the stored choice.
  if (CClassRoomModel* model = classroom::CenterModel()) model->NotifyDeviceListChanged();
}

// Logged for diagnosis alone: the own camera state in the model does not follow this event.
void ClassRoomRtcEventHandler::OnLocalVideoStateChanged(std::int32_t state, std::int32_t error) {
  GLog::InfoLogFmt(" --- OnLocalVideoStateChanged() streamState=%d, streamError=%d", state, error);
}

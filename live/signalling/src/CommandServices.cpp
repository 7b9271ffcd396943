// The command handler's services in the live program: the control centre's
// classroom model with its users, its UI logic and the classroom's RTC
// handler. The video slot registry belongs to the live window's layer and is
// not reached from here yet, so the placement commands skip it.
#include "signalling/CommandServices.h"

#include <map>

#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomUILogic.h"
#include "classroom/DataCenter.h"
#include "common/Convert.h"
#include "rtc/RtcHandlerMgr.h"
#include "shell/SControlCenter.h"
#include "signalling/RtmHandlerMgr.h"

namespace {

// One student model as the handler sees it; holds the model alive. UI thread.
class StudentAdapter : public ICommandStudent {
 public:
  explicit StudentAdapter(std::shared_ptr<CStudentModel> student) : m_student(std::move(student)) {}
  int GetUid() const override { return m_student->GetUid(); }
  int GetCamUid() const override { return m_student->GetCamId(); }
  void SetCameraAllowed(bool allowed) override { m_student->SetCameraAllowed(allowed); }
  void SetMicphoneAllowed(bool allowed) override { m_student->SetMicphoneAllowed(allowed); }
  void SetCameraState(int state) override { m_student->SetCameraState(state); }
  void SetMicphoneState(int state) override { m_student->SetMicphoneState(state); }
  bool IsCameraOn() const override { return m_student->IsCameraOn(); }
  bool IsMicphoneOn() const override { return m_student->IsMicphoneOn(); }
  void SetOnCentral(bool onCentral) override { m_student->SetOnCentral(onCentral); }
  bool IsOnCentral() const override { return m_student->IsOnCentral(); }
  void SetVideoIndex(int index) override { m_student->SetVideoIndex(index); }
  void SetPlatform(int kind) override { m_student->SetPlatform(kind); }
  // The raised flag and its tick are set together in one call; the two getters below each read one
  // half of the same hand record.
  void SetHand(bool raised, std::uint64_t tick) override { m_student->SetHand(raised, tick); }
  bool IsHandRaised() const override { return m_student->GetHand().raised; }
  std::uint64_t GetHandTick() const override { return m_student->GetHand().tick; }

 private:
  const std::shared_ptr<CStudentModel> m_student;
};

// The teacher's counterpart of StudentAdapter, forwarding to a model it co-owns. Some names change
// on the way: SetHighMeterOn reaches SetHighMeterShown, SetSharingScreen reaches
// SetScreenShareShown and SetClassStartedFlag reaches SetTeaching.
class TeacherAdapter : public ICommandTeacher {
 public:
  explicit TeacherAdapter(std::shared_ptr<CTeacherModel> teacher) : m_teacher(std::move(teacher)) {}
  int GetUid() const override { return m_teacher->GetUid(); }
  // The messaging transport reports the teacher by its signalling id.
  std::string GetSignAccount() const override { return std::to_string(m_teacher->GetSignId()); }
  void SetCameraState(int state) override { m_teacher->SetCameraState(state); }
  void SetMicphoneState(int state) override { m_teacher->SetMicphoneState(state); }
  bool IsCameraOn() const override { return m_teacher->IsCameraOn(); }
  bool IsMicphoneOn() const override { return m_teacher->IsMicphoneOn(); }
  void SetHighMeterOn(bool on) override { m_teacher->SetHighMeterShown(on); }
  void SetSharingScreen(bool on) override { m_teacher->SetScreenShareShown(on); }
  void SetOnCentral(bool onCentral) override { m_teacher->SetOnCentral(onCentral); }
  // Addresses the teacher model only; the classroom's own started flag is set separately through
  // ControlCenterModel::SetClassStarted.
  void SetClassStartedFlag(bool started) override { m_teacher->SetTeaching(started); }

 private:
  const std::shared_ptr<CTeacherModel> m_teacher;
};

// The model's users behind adapters made on first sight of each user model
// (the entry rebuilds the models; an adapter lives as long as this object).
// UI thread, except GetLessonId (under the model's lock).
class ControlCenterModel : public ICommandModel {
 public:
  explicit ControlCenterModel(CClassRoomModel* model) : m_model(model) {}
  std::wstring GetLessonId() const override { return m_model->GetLessonId(); }
  // Builds a new vector on each call, in the order of the model's list. The pointers in it belong
  // to m_students, so callers must not delete them, and they end with this object.
  std::vector<ICommandStudent*> GetStudents() override {
    std::vector<ICommandStudent*> out;
    for (const std::shared_ptr<CStudentModel>& student : m_model->GetStudents()) out.push_back(Adapt(student));
    return out;
  }
  // A null result of the model's lookup passes through Adapt as null, so callers have to test the
  // pointer.
  ICommandStudent* FindStudentByUid(int uid) override { return Adapt(m_model->FindStudentByUid(uid)); }
  ICommandStudent* GetOwnStudent() override { return Adapt(m_model->GetSelfStudent()); }
  ICommandTeacher* GetTeacher() override {
    std::shared_ptr<CTeacherModel> teacher = m_model->GetTeacher();
    if (!teacher) return nullptr;
    // For an address not seen before, operator[] inserts an empty unique_ptr, which the next line
    // detects and fills. Later calls for the same teacher model return the same adapter.
    auto& adapter = m_teachers[teacher.get()];
    if (!adapter) adapter = std::make_unique<TeacherAdapter>(teacher);
    return adapter.get();
  }
  void SetHighMeterPlacement(int placement) override { m_model->SetIntOption(placement); }
  void SetClassStarted(bool started) override { m_model->SetClassStarted(started); }
  bool IsClassStarted() const override { return m_model->IsClassStarted(); }
  void SetLayoutMode(int mode) override { m_model->SetLayoutMode(mode); }

 private:
  // Gives one adapter per model object, so repeated lookups of a student return the same pointer.
  // A rebuilt model with the same uid is another object and gets a new adapter, while the old
  // adapter goes on addressing the old model.
  ICommandStudent* Adapt(const std::shared_ptr<CStudentModel>& student) {
    if (!student) return nullptr;
    auto& adapter = m_students[student.get()];
    if (!adapter) adapter = std::make_unique<StudentAdapter>(student);
    return adapter.get();
  }

  // Not owned. ControlCenterServices::GetModel replaces this whole object when the control centre
  // returns a different model.
  CClassRoomModel* m_model;
  // Keyed by the model's address. The adapter's shared_ptr keeps that model alive, so the address
  // cannot be reused for another student while its entry exists. Dropping that ownership would let
  // a lookup return the adapter of a dead model.
  std::map<const CStudentModel*, std::unique_ptr<StudentAdapter>> m_students;
  std::map<const CTeacherModel*, std::unique_ptr<TeacherAdapter>> m_teachers;
};

// The control centre's UI logic, looked up per call.
class ControlCenterUiLogic : public ICommandUiLogic {
 public:
  // Static, so that GetUiLogic can use the same lookup to decide whether it has anything to hand
  // out.
  static CClassRoomUILogic* Target() {
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetClassRoomUILogic() : nullptr;
  }
  void OnCommand(int command, int param) override {
    // The target is looked up again here, so a pointer kept from GetUiLogic does nothing once the
    // UI logic is gone. The methods below follow the same pattern.
    if (CClassRoomUILogic* ui = Target()) ui->OnCommand(command, param);
  }
  void OnRewardToAll(long reward) override {
    // Only 32 bits are passed on, so the reward has to lie within the int32 range.
    if (CClassRoomUILogic* ui = Target()) ui->OnRewardToAll(static_cast<std::int32_t>(reward));
  }
  void ShowRewardToAllAni() override {
    if (CClassRoomUILogic* ui = Target()) ui->ShowRewardToAllAni();
  }
  void OnRewardToPersonal(int uid, long reward) override {
    if (CClassRoomUILogic* ui = Target()) ui->OnRewardToPersonal(uid, static_cast<std::int32_t>(reward));
  }
  void ShowOtherStuRewardAni(int uid, long reward) override {
    if (CClassRoomUILogic* ui = Target()) ui->ShowOtherStuRewardAni(uid, static_cast<std::int32_t>(reward));
  }
  void OnTeacherHandsDown(bool agreed) override {
    if (CClassRoomUILogic* ui = Target()) ui->OnTeacherHandsDown(agreed);
  }
};

// The classroom's RTC handler, looked up per call (GetRtc hands this out only
// while one exists).
class ControlCenterRtc : public ICommandRtc {
 public:
  // Walks from the control centre through the classroom logic to the manager; a missing link at
  // any step gives null. The returned shared_ptr keeps the manager alive while the caller uses it.
  static std::shared_ptr<CRtcHandlerMgr> Manager() {
    SControlCenter* center = SControlCenter::GetInstance();
    CClassRoomLogic* logic = center ? center->GetClassRoomLogic() : nullptr;
    return logic ? logic->GetRtcHandlerMgr() : nullptr;
  }
  static std::shared_ptr<IRtcHandler> Handler() {
    std::shared_ptr<CRtcHandlerMgr> mgr = Manager();
    return mgr ? mgr->GetRtcHandler() : nullptr;
  }
  // Asks the manager, not the handler. GetRtc only tests that a handler exists, so creation has to
  // be asked for separately.
  bool IsCreated() const override {
    std::shared_ptr<CRtcHandlerMgr> mgr = Manager();
    return mgr && mgr->IsCreated();
  }
  void MuteRemoteAudioStream(int camUid, bool mute) override {
    // The handler takes unsigned uids; the cast keeps the bit pattern, so a camUid of -1 would
    // become 4294967295.
    if (auto handler = Handler()) handler->MuteRemoteAudio(static_cast<std::uint32_t>(camUid), mute);
  }
  void MuteRemoteVideoStream(int camUid, bool mute) override {
    if (auto handler = Handler()) handler->MuteRemoteVideo(static_cast<std::uint32_t>(camUid), mute);
  }
  void UnbindRemoteVideo(int camUid) override {
    // Unbinding is done by a bind call whose canvas names the uid and render mode only. The other
    // canvas fields keep their defaults; no render target is set here.
    RtcVideoCanvas canvas;
    canvas.renderMode = 1;
    canvas.uid = static_cast<std::uint32_t>(camUid);
    if (auto handler = Handler()) handler->BindRemoteVideoRender(canvas);
  }
};

// The adapters, made on first use on the UI thread.
class ControlCenterServices : public ICommandServices {
 public:
  // Read afresh on each call. The model and the data centre are tested independently, so the
  // result can be partly filled: without a model the version is still set, while the other fields
  // keep the defaults of CommandIdentity.
  CommandIdentity GetIdentity() override {
    CommandIdentity id;
    SControlCenter* center = SControlCenter::GetInstance();
    if (!center) return id;
    if (CClassRoomModel* model = center->GetClassRoomModel()) {
      id.lessonId = WideStringToUtf8(model->GetLessonId());
      id.uid = model->GetUid();
      id.role = model->GetRole();
      id.userId = static_cast<std::uint32_t>(model->GetUserId());
    }
    if (CDataCenter* data = center->GetDataCenter()) id.clientVersion = WideStringToUtf8(data->GetFileVersion());
    return id;
  }
  ICommandModel* GetModel() override {
    SControlCenter* center = SControlCenter::GetInstance();
    CClassRoomModel* model = center ? center->GetClassRoomModel() : nullptr;
    if (!model) return nullptr;
    // The adapters are reused as long as the control centre returns the same model address. A
    // different address destroys them all, so pointers obtained from an earlier GetModel,
    // GetStudents or GetTeacher must not be kept across a model change.
    if (!m_model || m_modelOf != model) {
      m_model = std::make_unique<ControlCenterModel>(model);
      m_modelOf = model;
    }
    return m_model.get();
  }
  // The object handed out holds no state; null tells the caller that there is no UI logic at this
  // moment.
  ICommandUiLogic* GetUiLogic() override { return ControlCenterUiLogic::Target() ? &m_uiLogic : nullptr; }
  ICommandVideoSlots* GetVideoSlots() override { return nullptr; }
  ICommandRtc* GetRtc() override { return ControlCenterRtc::Handler() ? &m_rtc : nullptr; }
  // True means the text was passed to the manager, not that it was delivered. False means no
  // manager could be reached and nothing was sent.
  bool SendChannelMsg(const std::string& text) override {
    SControlCenter* center = SControlCenter::GetInstance();
    CClassRoomLogic* logic = center ? center->GetClassRoomLogic() : nullptr;
    std::shared_ptr<CRtmHandlerMgr> mgr = logic ? logic->GetRtmHandlerMgr() : nullptr;
    if (!mgr) return false;
    mgr->SendChannelMsg(text);
    return true;
  }

 private:
  std::unique_ptr<ControlCenterModel> m_model;
  // The model that m_model was made for, kept to be compared with the control centre's current
  // one.
  CClassRoomModel* m_modelOf = nullptr;
  ControlCenterUiLogic m_uiLogic;
  ControlCenterRtc m_rtc;
};

}  // namespace

// Nothing is looked up at this point, so the services can be made before the control centre
// exists. Each call returns an independent object with its own adapters, hence different pointers
// for the same student.
std::shared_ptr<ICommandServices> MakeControlCenterCommandServices() { return std::make_shared<ControlCenterServices>(); }

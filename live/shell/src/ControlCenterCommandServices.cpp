// The command handler's services in the live program: adapters over the
// control centre's classroom model, UI logic and classroom logic, and the
// live window's slot registry.
//
// The model's user objects are rebuilt when the class information is read
// again, so no adapter holds one: a student adapter keeps its uid (or stands
// for the own student) and looks the model object up on every call; a
// missing one makes setters do nothing and getters answer "off".
#include "shell/ControlCenterCommandServices.h"

#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomUILogic.h"
#include "classroom/DataCenter.h"
#include "classroom/UserModels.h"
#include "common/Convert.h"
#include "rtc/IRtcHandler.h"
#include "rtc/RtcHandlerMgr.h"
#include "shell/SControlCenter.h"
#include "signalling/RtmHandlerMgr.h"
#include "ui/VideoSlotRegistry.h"
#include "ui/VideoWndHelpers.h"

namespace {

// The pointer may be null before the control centre is made and after it is destroyed, so callers
// check it on every use and do not keep it.
SControlCenter* Center() { return SControlCenter::GetInstance(); }

// UI thread, like the handlers that call it.
class ControlCenterStudent : public ICommandStudent {
 public:
  // own: the model's own student whatever its uid; else the student of uid.
  ControlCenterStudent(CClassRoomModel* model, int uid, bool own) : m_model(model), m_uid(uid), m_own(own) {}

  int GetUid() const override {
    // The shared pointer keeps the model's student alive for the length of the call, even if the
    // model drops it meanwhile. With no student found, the uid given at construction is the
    // answer, which is 0 for the own student's adapter.
    std::shared_ptr<CStudentModel> s = Find();
    return s ? s->GetUid() : m_uid;
  }
  // A missing student gives 0 here, so a caller cannot tell it from a stored camera id of 0.
  int GetCamUid() const override { return With([](CStudentModel& s) { return s.GetCamId(); }, 0); }
  // The messaging transport's account is the decimal signalling id.
  std::string GetSignAccount() const override {
    // The id is printed as an unsigned number, so one whose 32 bits are all set gives "4294967295"
    // and not "-1". An empty account means the student is missing.
    return With([](CStudentModel& s) { return std::to_string(static_cast<std::uint32_t>(s.GetSignId())); },
                std::string());
  }
  // Every setter passes a lambda to Do, which runs it before returning. Capturing the parameters
  // by reference is therefore fine, but it would not be if Do ever queued the call.
  void SetCameraAllowed(bool allowed) override { Do([&](CStudentModel& s) { s.SetCameraAllowed(allowed); }); }
  void SetMicphoneAllowed(bool allowed) override { Do([&](CStudentModel& s) { s.SetMicphoneAllowed(allowed); }); }
  void SetCameraState(int state) override { Do([&](CStudentModel& s) { s.SetCameraState(state); }); }
  void SetMicphoneState(int state) override { Do([&](CStudentModel& s) { s.SetMicphoneState(state); }); }
  bool IsCameraOn() const override { return With([](CStudentModel& s) { return s.IsCameraOn(); }, false); }
  bool IsMicphoneOn() const override { return With([](CStudentModel& s) { return s.IsMicphoneOn(); }, false); }
  void SetOnCentral(bool onCentral) override { Do([&](CStudentModel& s) { s.SetOnCentral(onCentral); }); }
  bool IsOnCentral() const override { return With([](CStudentModel& s) { return s.IsOnCentral(); }, false); }
  void SetVideoIndex(int index) override { Do([&](CStudentModel& s) { s.SetVideoIndex(index); }); }
  void SetPlatform(int kind) override { Do([&](CStudentModel& s) { s.SetPlatform(kind); }); }
  // The flag and its tick go to the model in one call, and IsHandRaised and GetHandTick read them
  // back from the same hand record.
  void SetHand(bool raised, std::uint64_t tick) override { Do([&](CStudentModel& s) { s.SetHand(raised, tick); }); }
  bool IsHandRaised() const override { return With([](CStudentModel& s) { return s.GetHand().raised; }, false); }
  std::uint64_t GetHandTick() const override {
    // The fallback's type fixes the return type of With. A plain 0 would make it int and cut the
    // tick to 32 bits: 5000000000 would come back as 705032704.
    return With([](CStudentModel& s) { return s.GetHand().tick; }, std::uint64_t{0});
  }

  // Lets the model adapter answer null for the own student while the model has none, although this
  // adapter object itself stays in place.
  bool Exists() const { return Find() != nullptr; }

 private:
  std::shared_ptr<CStudentModel> Find() const {
    // The own student is asked for directly and m_uid is ignored, so the adapter still finds it
    // when its uid changes or is not known yet.
    return m_own ? m_model->GetSelfStudent() : m_model->FindStudentByUid(m_uid);
  }
  template <typename F>
  void Do(F f) {
    // The local shared pointer holds the student until f returns. A missing student drops the
    // change without any report to the caller.
    if (std::shared_ptr<CStudentModel> s = Find()) f(*s);
  }
  template <typename F, typename T>
  T With(F f, T otherwise) const {
    // Same lookup as in Do, but with a result: f's value converted to T, or the fallback when the
    // student is missing. The fallback is the only sign of absence.
    std::shared_ptr<CStudentModel> s = Find();
    return s ? f(*s) : otherwise;
  }

  // Not owned. The model must outlive this adapter, which is why GetModel builds new adapters when
  // the control centre's model is another one.
  CClassRoomModel* m_model;
  int m_uid;
  bool m_own;
};

// UI thread, except GetSignAccount (the teacher model's lock).
class ControlCenterTeacher : public ICommandTeacher {
 public:
  explicit ControlCenterTeacher(CClassRoomModel* model) : m_model(model) {}

  int GetUid() const override { return With([](CTeacherModel& t) { return t.GetUid(); }, 0); }
  // The messaging transport's account is the decimal signalling id.
  std::string GetSignAccount() const override {
    // Same unsigned decimal form as for students, so both kinds of account can be compared as
    // text. It is empty while the model has no teacher.
    return With([](CTeacherModel& t) { return std::to_string(static_cast<std::uint32_t>(t.GetSignId())); },
                std::string());
  }
  void SetCameraState(int state) override { Do([&](CTeacherModel& t) { t.SetCameraState(state); }); }
  void SetMicphoneState(int state) override { Do([&](CTeacherModel& t) { t.SetMicphoneState(state); }); }
  bool IsCameraOn() const override { return With([](CTeacherModel& t) { return t.IsCameraOn(); }, false); }
  bool IsMicphoneOn() const override { return With([](CTeacherModel& t) { return t.IsMicphoneOn(); }, false); }
  void SetHighMeterOn(bool on) override { Do([&](CTeacherModel& t) { t.SetHighMeterShown(on); }); }
  void SetSharingScreen(bool on) override { Do([&](CTeacherModel& t) { t.SetScreenShareShown(on); }); }
  void SetOnCentral(bool onCentral) override { Do([&](CTeacherModel& t) { t.SetOnCentral(onCentral); }); }
  void SetClassStartedFlag(bool started) override { Do([&](CTeacherModel& t) { t.SetTeaching(started); }); }

 private:
  template <typename F>
  void Do(F f) {
    // The teacher is fetched anew for each call, so a replaced teacher object is picked up at once
    // and no old one is kept alive between calls.
    if (std::shared_ptr<CTeacherModel> t = m_model->GetTeacher()) f(*t);
  }
  template <typename F, typename T>
  T With(F f, T otherwise) const {
    std::shared_ptr<CTeacherModel> t = m_model->GetTeacher();
    return t ? f(*t) : otherwise;
  }

  CClassRoomModel* m_model;
};

// UI thread, except GetLessonId (under the model's lock). The student
// adapters are kept per uid for the adapter's life, so a pointer handed out
// stays valid however often the model rebuilds its students.
class ControlCenterModel : public ICommandModel {
 public:
  // The own adapter gets uid 0 only as a filler, since its own flag makes the lookup skip the uid.
  // Both fixed adapters are built even while the model has neither person yet.
  explicit ControlCenterModel(CClassRoomModel* model) : m_model(model), m_own(model, 0, true), m_teacher(model) {}
  std::wstring GetLessonId() const override { return m_model->GetLessonId(); }
  std::vector<ICommandStudent*> GetStudents() override {
    std::vector<ICommandStudent*> out;
    for (const std::shared_ptr<CStudentModel>& s : m_model->GetStudents()) {
      // Null entries are skipped and the model's order is kept. Two entries with one uid would
      // yield the same adapter pointer twice.
      if (s) out.push_back(AdapterOf(s->GetUid()));
    }
    return out;
  }
  ICommandStudent* FindStudentByUid(int uid) override {
    // The model is asked first, so an unknown uid makes no adapter. An adapter made earlier for a
    // student who has left stays in the map but is not returned until the model knows that uid
    // again.
    return m_model->FindStudentByUid(uid) ? AdapterOf(uid) : nullptr;
  }
  // If the own student is also found by uid, that route returns a different adapter object.
  // Compare uids, not pointers, to recognise the own student.
  ICommandStudent* GetOwnStudent() override { return m_own.Exists() ? &m_own : nullptr; }
  ICommandTeacher* GetTeacher() override { return m_model->GetTeacher() ? &m_teacher : nullptr; }
  // The placement is stored in the model's integer option.
  void SetHighMeterPlacement(int placement) override { m_model->SetIntOption(placement); }
  void SetClassStarted(bool started) override { m_model->SetClassStarted(started); }
  bool IsClassStarted() const override { return m_model->IsClassStarted(); }
  void SetLayoutMode(int mode) override { m_model->SetLayoutMode(mode); }

 private:
  ICommandStudent* AdapterOf(int uid) {
    // Indexing the map inserts an empty entry for a new uid, and the next line fills it through
    // the reference. Later insertions move neither the map's nodes nor the adapters on the heap,
    // so earlier pointers stay valid.
    std::unique_ptr<ControlCenterStudent>& slot = m_students[uid];
    if (!slot) slot = std::make_unique<ControlCenterStudent>(m_model, uid, false);
    return slot.get();
  }

  CClassRoomModel* m_model;
  ControlCenterStudent m_own;
  ControlCenterTeacher m_teacher;
  std::map<int, std::unique_ptr<ControlCenterStudent>> m_students;
};

// UI thread; the UI logic is looked up per call.
class ControlCenterUiLogic : public ICommandUiLogic {
 public:
  void OnCommand(int command, int param) override {
    // Without a UI logic the command is dropped silently. The other methods of this class do the
    // same.
    if (CClassRoomUILogic* ui = Ui()) ui->OnCommand(command, param);
  }
  void OnRewardToAll(long reward) override {
    // Rewards have to fit in 32 bits: long is wider on some platforms, and the UI logic is given
    // only a 32-bit value.
    if (CClassRoomUILogic* ui = Ui()) ui->OnRewardToAll(static_cast<std::int32_t>(reward));
  }
  void ShowRewardToAllAni() override {
    if (CClassRoomUILogic* ui = Ui()) ui->ShowRewardToAllAni();
  }
  void OnRewardToPersonal(int uid, long reward) override {
    if (CClassRoomUILogic* ui = Ui()) ui->OnRewardToPersonal(uid, static_cast<std::int32_t>(reward));
  }
  void ShowOtherStuRewardAni(int uid, long reward) override {
    if (CClassRoomUILogic* ui = Ui()) ui->ShowOtherStuRewardAni(uid, static_cast<std::int32_t>(reward));
  }
  void OnTeacherHandsDown(bool agreed) override {
    if (CClassRoomUILogic* ui = Ui()) ui->OnTeacherHandsDown(agreed);
  }

 private:
  static CClassRoomUILogic* Ui() {
    SControlCenter* center = Center();
    return center ? center->GetClassRoomUILogic() : nullptr;
  }
};

// UI thread (the RTC manager's own thread). The manager is looked up per
// call, so a released one is not kept alive here.
class ControlCenterRtc : public ICommandRtc {
 public:
  bool IsCreated() const override {
    std::shared_ptr<CRtcHandlerMgr> mgr = Mgr();
    // Both conditions count: a manager may exist whose engine has not been created yet.
    return mgr && mgr->IsCreated();
  }
  void MuteRemoteAudioStream(int camUid, bool mute) override {
    // The cast keeps the bits of the camera id, as the engine's interface takes unsigned ids.
    // Without a handler the request is lost and is not repeated once one appears.
    if (std::shared_ptr<IRtcHandler> h = Handler()) h->MuteRemoteAudio(static_cast<std::uint32_t>(camUid), mute);
  }
  void MuteRemoteVideoStream(int camUid, bool mute) override {
    if (std::shared_ptr<IRtcHandler> h = Handler()) h->MuteRemoteVideo(static_cast<std::uint32_t>(camUid), mute);
  }
  void UnbindRemoteVideo(int camUid) override {
    std::shared_ptr<IRtcHandler> h = Handler();
    if (!h) return;
    // Only the render mode and the uid are set, and the other fields keep their initial values.
    // The uid says whose video the call concerns, and the final false asks for unbinding.
    RtcVideoCanvas canvas;
    canvas.renderMode = 1;
    canvas.uid = static_cast<std::uint32_t>(camUid);
    video_wnd::BindVideo(h, canvas, false);
  }

  // Walks from the control centre to the classroom logic to the manager and gives null at the
  // first missing link. Public, like Handler, because ControlCenterServices uses Handler to decide
  // whether RTC can be offered.
  static std::shared_ptr<CRtcHandlerMgr> Mgr() {
    SControlCenter* center = Center();
    CClassRoomLogic* logic = center ? center->GetClassRoomLogic() : nullptr;
    return logic ? logic->GetRtcHandlerMgr() : nullptr;
  }
  static std::shared_ptr<IRtcHandler> Handler() {
    std::shared_ptr<CRtcHandlerMgr> mgr = Mgr();
    return mgr ? mgr->GetRtcHandler() : nullptr;
  }
};

// The live window's slot registry (process-wide, never goes away). No state
// of its own.
class RegistryCommandSlots : public ICommandVideoSlots {
 public:
  void SetHighMeterRect(const VideoFreeRect& rect) override { CVideoSlotRegistry::GetInstance().SetHighMeterRect(rect); }
  int GetOrAssignSlot(int uid) override {
    return CVideoSlotRegistry::GetInstance().GetOrAssignSlot(static_cast<std::uint32_t>(uid));
  }
  void BringSlotToTop(int slot) override { CVideoSlotRegistry::GetInstance().BringSlotToTop(slot); }
  void SetStudentRects(std::map<int, VideoFreeRect> rects) override {
    std::map<std::uint32_t, VideoFreeRect> byUid;
    // Keys change from signed to unsigned, so uid -1 becomes 4294967295 and sorts last. The
    // conversion is one to one, hence no two students collide, and the rectangles can be moved out
    // because the map was passed by value.
    for (auto& [uid, rect] : rects) byUid[static_cast<std::uint32_t>(uid)] = std::move(rect);
    CVideoSlotRegistry::GetInstance().SetStudentRects(std::move(byUid));
  }
};

// Adapters made on first use on the UI thread; GetIdentity (any thread)
// touches none of them.
class ControlCenterServices : public ICommandServices {
 public:
  CommandIdentity GetIdentity() override {
    CommandIdentity id;
    SControlCenter* center = Center();
    // With no control centre the identity goes back with its initial values. Below, the model's
    // part and the version are filled independently, so either may be missing alone.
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
    SControlCenter* center = Center();
    CClassRoomModel* model = center ? center->GetClassRoomModel() : nullptr;
    if (!model) return nullptr;
    // The adapters are kept as long as the model is the same object. Another model replaces them
    // all, which ends every student and teacher pointer handed out before, so callers should not
    // hold these across such a change.
    if (!m_model || m_modelOf != model) {
      m_model = std::make_unique<ControlCenterModel>(model);
      m_modelOf = model;
    }
    return m_model.get();
  }
  ICommandUiLogic* GetUiLogic() override {
    SControlCenter* center = Center();
    return center && center->GetClassRoomUILogic() ? &m_ui : nullptr;
  }
  ICommandVideoSlots* GetVideoSlots() override { return &m_slots; }
  ICommandRtc* GetRtc() override {
    // Asks for the handler and not just the manager, so a non-null answer means that the mute
    // calls had a target at this moment. Each call still looks it up again.
    return ControlCenterRtc::Handler() ? &m_rtc : nullptr;
  }
  bool SendChannelMsg(const std::string& text) override {
    CClassRoomLogic* logic = Logic();
    std::shared_ptr<CRtmHandlerMgr> mgr = logic ? logic->GetRtmHandlerMgr() : nullptr;
    if (!mgr) return false;
    mgr->SendChannelMsg(text);
    // True means only that the text was handed to the messaging manager, not that it was
    // delivered.
    return true;
  }

 private:
  static CClassRoomLogic* Logic() {
    SControlCenter* center = Center();
    return center ? center->GetClassRoomLogic() : nullptr;
  }

  std::unique_ptr<ControlCenterModel> m_model;
  // The model that m_model was built for, kept only to notice a change.
  CClassRoomModel* m_modelOf = nullptr;
  ControlCenterUiLogic m_ui;
  ControlCenterRtc m_rtc;
  RegistryCommandSlots m_slots;
};

}  // namespace

// Each call makes a separate set of services with its own adapters. Pointers taken from it are
// valid only while the returned object lives.
std::shared_ptr<ICommandServices> MakeControlCenterCommandServices() { return std::make_shared<ControlCenterServices>(); }

/*
 * Connects the live window to the control centre's classroom logic, UI logic, model and login.
 * Most methods forward one call to one of these, and a missing part turns the call into a no-op or
 * a neutral result such as 0, false or an empty string. The methods that do more guard a one-time
 * action, hand over a record's ownership, or gather values from several parts. No pointer to a
 * service is kept between calls, so this object may outlive them.
 */
#include "ui/LiveHostServices.h"

#include "GLog.h"
#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomUILogic.h"
#include "classroom/LoginLogic.h"
#include "common/LogUpload.h"
#include "shell/SControlCenter.h"
#include "signalling/MessageHandler.h"
#include "ui/LiveDevicesDlg.h"

namespace {

// Each call looks the services up again: the control centre may be gone
// (tests, shut-down) and then every step is skipped.
class CControlCenterHostServices : public ILiveHostServices {
 public:
  // Both logics are needed; one alone counts as none.
  bool HasLogic() override { return Logic() != nullptr && UILogic() != nullptr; }
  bool HasModel() override { return Model() != nullptr; }
  void SetHost(ILiveUIHost* host) override {
    if (CClassRoomUILogic* ui = UILogic()) ui->SetHost(host);
  }
  void QueryLiveMode() override {
    if (CClassRoomLogic* logic = Logic()) logic->QueryLiveMode();
  }
  void CreateHandlerMgrs() override {
    if (CClassRoomLogic* logic = Logic()) logic->CreateHandlerMgrs();
  }
  void QueryClassroomInfo() override {
    if (CClassRoomLogic* logic = Logic()) logic->QueryClassroomInfo();
  }
  void QueryWebCastInfo() override {
    if (CClassRoomLogic* logic = Logic()) logic->QueryWebCastInfo();
  }
  void QueryThirdPartyLiveUrl() override {
    if (CClassRoomLogic* logic = Logic()) logic->QueryThirdPartyLiveUrl();
  }
  // The parameter may be a heap record that belongs to the receiver. With no UI logic to receive
  // it, it is freed here, so the caller must not touch it after the call in either case.
  void UILogicCommand(std::int32_t command, std::intptr_t param) override {
    if (CClassRoomUILogic* ui = UILogic()) {
      ui->OnCommand(command, param);
    } else {
      FreeUICommandRecord(command, param);
    }
  }

  std::int32_t GetLiveMode() override {
    CClassRoomModel* model = Model();
    return model ? model->GetLiveMode() : 0;
  }
  std::string GetLiveUrl() override {
    CClassRoomModel* model = Model();
    // The string is returned by value, so it stays valid if the model goes away.
    return model ? model->GetLessonInfo().liveUrl : std::string();
  }
  std::wstring GetLessonName() override {
    CClassRoomModel* model = Model();
    return model ? model->GetLessonInfo().lessonName : std::wstring();
  }

  int GetClassState() override {
    CClassRoomModel* model = Model();
    return model ? model->GetClassState() : 0;
  }

  void ShowAttendanceRewardOnce() override {
    CClassRoomModel* model = Model();
    CClassRoomUILogic* ui = UILogic();
    // With either part missing the flag is not set, so a later call can still show the reward.
    if (model == nullptr || ui == nullptr) return;
    if (!model->GetLessonInfo().rewardMessage || model->IsAttendanceRewardShown()) return;
    // Marked before the animation is started, so a further call stops at the check above.
    model->SetAttendanceRewardShown(true);
    ui->ShowAttendentRewardAni();
  }

  // The classroom logic's close runs the log-off notice, the RTC leave, the
  // signalling log-out and the managers' release in that order; the window
  // unregisters after it, as it is destroyed right away.
  void LeaveClassroom() override {
    if (CClassRoomLogic* logic = Logic()) logic->CloseClassRoom();
    SetHost(nullptr);
  }

  // On false the view is untouched, so the caller must not read it. A missing teacher is no
  // failure: the two teacher flags are then false and the rest is still filled in.
  bool GetSelfView(LiveSelfView& view) override {
    CClassRoomModel* model = Model();
    std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr;
    if (!self) return false;
    view.hand = self->GetHand();
    view.handAgreed = self->IsHandAgreed();
    view.micphoneOn = self->IsMicphoneOn();
    view.starCount = self->GetStarCount();
    std::shared_ptr<CTeacherModel> teacher = model->GetTeacher();
    view.teacherOnline = teacher && teacher->IsOnline();
    view.teacherTeaching = teacher && teacher->IsTeaching();
    view.classStarted = model->IsClassStarted();
    return true;
  }
  void LowerOwnHandLocally(std::uint64_t tick) override {
    CClassRoomModel* model = Model();
    // Changes only the local student model, with the caller's tick; nothing is sent from here.
    if (std::shared_ptr<CStudentModel> self = model ? model->GetSelfStudent() : nullptr) self->SetHand(false, tick);
  }
  void RaiseHand() override {
    if (CClassRoomUILogic* ui = UILogic()) ui->RaiseHand();
  }
  bool HasCourseWare() override {
    CClassRoomModel* model = Model();
    return model && model->HasCourseWare();
  }
  void ShowToast(const std::wstring& text) override {
    if (CClassRoomUILogic* ui = UILogic()) ui->ShowToast(text);
  }
  void ShowRewardToAllAni() override {
    if (CClassRoomUILogic* ui = UILogic()) ui->ShowRewardToAllAni();
  }
  void SetDevicesDialogOpen(bool open) override {
    if (CClassRoomModel* model = Model()) model->SetDevicesDialogOpen(open);
  }

  bool GetLogUploadParams(LogUploadParams& params) override {
    CLoginLogic* login = Center() ? Center()->GetLoginLogic() : nullptr;
    CClassRoomModel* model = Model();
    std::shared_ptr<CLoginUserInfo> user = login ? login->GetLoginUserInfo() : nullptr;
    // Needs a valid logged-in user and the model, which supplies the cookie. On these early exits
    // the parameters stay unfilled.
    if (!user || !model || !user->IsValid()) return false;
    return BuildLogUploadParams(*user, model->GetCookie(), params);
  }
  // False means that no upload was started and that the callback will not be called, so the caller
  // has to answer for itself. On true the result arrives later through the callback: true on
  // success, false on failure, with the error number dropped.
  bool StartLogUpload(const LogUploadParams& params, LogUploadDone done) override {
    CLogUploadManager& manager = CLogUploadManager::GetInstance();
    // The manager drops a request while one runs; that one's end answers.
    if (manager.IsBusy()) return false;
    manager.Start(params, {}, [done] { done(true); }, [done](int) { done(false); });
    return true;
  }
  // The returned function captures nothing, so it can be kept and called after this object is
  // gone. If the message handler no longer exists the answer is dropped.
  std::function<void(bool ok)> UploadLogResponder() override {
    // Looked up at the answer: the shut-down waits for a running upload
    // before the message handler goes.
    return [](bool ok) {
      SControlCenter* centre = SControlCenter::GetInstance();
      if (CMessageHandler* messages = centre ? centre->GetMessageHandler() : nullptr)
        messages->SendUploadLogResponse(ok);
    };
  }

 private:
  // The getters below go through the control centre each time, and a missing centre gives null
  // like a missing part.
  static SControlCenter* Center() { return SControlCenter::GetInstance(); }
  static CClassRoomLogic* Logic() { return Center() ? Center()->GetClassRoomLogic() : nullptr; }
  static CClassRoomUILogic* UILogic() { return Center() ? Center()->GetClassRoomUILogic() : nullptr; }
  static CClassRoomModel* Model() { return Center() ? Center()->GetClassRoomModel() : nullptr; }
};

}  // namespace

std::unique_ptr<ILiveHostServices> MakeControlCenterHostServices() {
  return std::make_unique<CControlCenterHostServices>();
}

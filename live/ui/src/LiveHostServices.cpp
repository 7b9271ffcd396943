#include "ui/LiveHostServices.h"

#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomUILogic.h"
#include "shell/SControlCenter.h"

namespace {

// Each call looks the services up again: the control centre may be gone
// (tests, shut-down) and then every step is skipped.
class CControlCenterHostServices : public ILiveHostServices {
 public:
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
    if (model == nullptr || ui == nullptr) return;
    if (!model->GetLessonInfo().rewardMessage || model->IsAttendanceRewardShown()) return;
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

 private:
  static SControlCenter* Center() { return SControlCenter::GetInstance(); }
  static CClassRoomLogic* Logic() { return Center() ? Center()->GetClassRoomLogic() : nullptr; }
  static CClassRoomUILogic* UILogic() { return Center() ? Center()->GetClassRoomUILogic() : nullptr; }
  static CClassRoomModel* Model() { return Center() ? Center()->GetClassRoomModel() : nullptr; }
};

}  // namespace

std::unique_ptr<ILiveHostServices> MakeControlCenterHostServices() {
  return std::make_unique<CControlCenterHostServices>();
}

/*
 * Gives the live layer its view of the classroom: the state questions are answered from the model
 * and the login, commands go to the UI logic, and the screen-share picker runs as a modal dialog.
 * The control centre is asked anew at each call, and a missing part gives false or null.
 */
#include "ui/LiveLayerServices.h"

#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomUILogic.h"
#include "classroom/LoginLogic.h"
#include "classroom/UserModels.h"
#include "shell/SControlCenter.h"
#include "ui/CaptureSelectDlg.h"

namespace {

class CControlCenterLayerServices : public ILiveLayerServices {
 public:
  bool IsClassStarted() override {
    CClassRoomModel* model = Model();
    return model && model->IsClassStarted();
  }
  bool IsDevicesDialogOpen() override {
    CClassRoomModel* model = Model();
    return model && model->IsDevicesDialogOpen();
  }
  bool IsTeacherSharingScreen() override {
    CClassRoomModel* model = Model();
    std::shared_ptr<CTeacherModel> teacher = model ? model->GetTeacher() : nullptr;
    return teacher && teacher->IsScreenShareShown();
  }
  bool IsTeacherOrAssistant() override {
    CLoginLogic* login = Center() ? Center()->GetLoginLogic() : nullptr;
    // A missing login gives identity 0, which is neither 1 nor 2, so the teacher's controls stay
    // closed to it.
    const int identity = login ? login->GetIdentity() : 0;
    return identity == 1 || identity == 2;
  }
  void UILogicCommand(std::int32_t command, std::intptr_t param) override {
    if (CClassRoomUILogic* ui = UILogic()) {
      ui->OnCommand(command, param);
    } else if (command == 25) {
      delete reinterpret_cast<ScreenShareRequest*>(param);
    }
  }
  HWND GetPopupOwner() override {
    CClassRoomUILogic* ui = UILogic();
    return ui ? ui->GetHostWnd() : nullptr;
  }
  bool PickScreenShareSource(HWND owner, ScreenShareChoice& choice) override {
    // Blocks until the picker closes. A cancelled picker, or one with no result, returns false and
    // leaves the choice untouched.
    CCaptureSelectDlg picker;
    if (picker.DoModal(owner) != CCaptureSelectDlg::kResultOk) return false;
    std::shared_ptr<CaptureSelectedInfo> selected = picker.GetResult();
    if (!selected) return false;
    // The area keeps the picker's inclusive right and bottom.
    choice.kind = selected->kind;
    choice.wnd = selected->hwnd;
    choice.rect = RECT{selected->left, selected->top, selected->right, selected->bottom};
    return true;
  }

 private:
  static SControlCenter* Center() { return SControlCenter::GetInstance(); }
  static CClassRoomUILogic* UILogic() { return Center() ? Center()->GetClassRoomUILogic() : nullptr; }
  static CClassRoomModel* Model() { return Center() ? Center()->GetClassRoomModel() : nullptr; }
};

}  // namespace

std::unique_ptr<ILiveLayerServices> MakeControlCenterLayerServices() {
  return std::make_unique<CControlCenterLayerServices>();
}

// What the live window asks of the classroom: the lesson's queries, the
// window's registration with the UI logic, the lesson record and the leave
// steps. The default form reaches the control centre's services; tests hand
// the window a recording one. Called on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "classroom/UICommand.h"
#include "classroom/UserModels.h"
#include "common/LoginUserInfo.h"
#include "soui/SHostWnd.h"

// What the title bar shows of the own student, the teacher and the class,
// read from the models at one moment.
struct LiveSelfView {
  HandState hand;
  bool handAgreed = false;
  bool micphoneOn = false;
  int starCount = 0;
  bool teacherOnline = false;  // false also without a teacher
  bool teacherTeaching = false;
  bool classStarted = false;
};

// The end of one log upload, true when the service took it. Called on the
// upload's own thread, possibly after the live window has gone.
using LogUploadDone = std::function<void(bool ok)>;

class ILiveHostServices {
 public:
  virtual ~ILiveHostServices() = default;

  // Whether the classroom logic and the UI logic exist (and the model, for
  // the lesson's own steps).
  virtual bool HasLogic() = 0;
  virtual bool HasModel() = 0;

  virtual void SetHost(ILiveUIHost* host) = 0;
  virtual void QueryLiveMode() = 0;
  virtual void CreateHandlerMgrs() = 0;
  virtual void QueryClassroomInfo() = 0;
  virtual void QueryWebCastInfo() = 0;
  virtual void QueryThirdPartyLiveUrl() = 0;
  // CClassRoomUILogic::OnCommand, called directly.
  virtual void UILogicCommand(std::int32_t command, std::intptr_t param) = 0;

  virtual std::int32_t GetLiveMode() = 0;
  // The lesson's page address (UTF-8) and title.
  virtual std::string GetLiveUrl() = 0;
  virtual std::wstring GetLessonName() = 0;
  // 1 before class, 2 in class, 3 class over.
  virtual int GetClassState() = 0;

  // The attendance reward animation, at most once per run and only when the
  // lesson asks for it.
  virtual void ShowAttendanceRewardOnce() = 0;

  // The classroom's leave steps of a closing window, in their fixed order:
  // log-off notice, RTC leave, signalling log-out, the host unregistered,
  // the managers released.
  virtual void LeaveClassroom() = 0;

  // The title bar's buttons. The defaults do nothing, for services that
  // have no classroom behind them.
  // False without a model or an own student.
  virtual bool GetSelfView(LiveSelfView& view) {
    (void)view;
    return false;
  }
  // The own hand falls here only: nothing goes to the teacher.
  virtual void LowerOwnHandLocally(std::uint64_t tick) { (void)tick; }
  // CClassRoomUILogic::RaiseHand.
  virtual void RaiseHand() {}
  virtual bool HasCourseWare() { return false; }
  virtual void ShowToast(const std::wstring& text) { (void)text; }
  virtual void ShowRewardToAllAni() {}
  // The devices dialog, made for the window's screen rectangle; null when
  // there is none to show. The model is told while it is open.
  virtual std::shared_ptr<SOUI::SHostDialog> MakeDevicesDialog(const RECT& parentRect) {
    (void)parentRect;
    return nullptr;
  }
  virtual void SetDevicesDialogOpen(bool open) { (void)open; }

  // The log upload the teacher asked for. False (params untouched) unless
  // the login user's record is valid.
  virtual bool GetLogUploadParams(LogUploadParams& params) {
    (void)params;
    return false;
  }
  // Starts the upload; false when it could not start (one already runs).
  virtual bool StartLogUpload(const LogUploadParams& params, LogUploadDone done) {
    (void)params;
    (void)done;
    return false;
  }
  // Tells the teacher how the upload ended. Any thread; safe after the
  // window and these services have gone.
  virtual std::function<void(bool ok)> UploadLogResponder() {
    return [](bool) {};
  }
};

// The services of the running program (SControlCenter).
std::unique_ptr<ILiveHostServices> MakeControlCenterHostServices();

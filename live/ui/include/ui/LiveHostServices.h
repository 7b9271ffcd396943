// What the live window asks of the classroom: the lesson's queries, the
// window's registration with the UI logic, the lesson record and the leave
// steps. The default form reaches the control centre's services; tests hand
// the window a recording one. Called on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "classroom/UICommand.h"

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
};

// The services of the running program (SControlCenter).
std::unique_ptr<ILiveHostServices> MakeControlCenterHostServices();

// What the control layer asks of the classroom: the class and dialog state
// its buttons depend on, the own role, the UI logic's commands and the
// screen-share picker. The default form reaches the control centre's
// services (each call looks them up again, so a missing one is skipped);
// tests hand the layer a recording one. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "win32/types.h"

// A source the screen-share picker chose: kind 0 a monitor (its rectangle,
// right and bottom inclusive), 1 a window (its handle).
struct ScreenShareChoice {
  int kind = 0;
  HWND wnd = nullptr;
  RECT rect{};
};

class ILiveLayerServices {
 public:
  virtual ~ILiveLayerServices() = default;
  virtual bool IsClassStarted() = 0;
  virtual bool IsDevicesDialogOpen() = 0;
  // A teacher exists and shares the screen.
  virtual bool IsTeacherSharingScreen() = 0;
  // The own identity is teacher (1) or assistant (2).
  virtual bool IsTeacherOrAssistant() = 0;
  // CClassRoomUILogic::OnCommand; a record the parameter carries belongs to
  // the receiver (freed here when there is none).
  virtual void UILogicCommand(std::int32_t command, std::intptr_t param) = 0;
  // The owner of the classroom's pop-ups (CClassRoomUILogic::GetHostWnd).
  virtual HWND GetPopupOwner() = 0;
  // Runs the screen-share source picker modally; true with the choice when
  // it ended with OK and a source was selected.
  virtual bool PickScreenShareSource(HWND owner, ScreenShareChoice& choice) = 0;
};

std::unique_ptr<ILiveLayerServices> MakeControlCenterLayerServices();

// The numbered UI command switch of the classroom: every event source reports
// what happened as a UI command; the switch updates the models and hands what
// must change on screen to the live window as host commands.
// Owned by the control centre, made and destroyed on the UI thread. Most
// commands come on the UI thread; 41, 45, 76, 98, 102, 103, 104 and the
// prompts also come from request workers. The host's window handle is atomic,
// so SetHost, PostToHost and SendToHost work from any thread; the host object
// itself is used on the UI thread only (GetHostWnd). No lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "classroom/ICommandHandler.h"
#include "classroom/UICommand.h"

class CClassRoomUILogic : public ICommandHandler {
 public:
  // How long the saved devices settle before they are used (command 81).
  static constexpr UINT kDevicesSettleMs = 1000;

  CClassRoomUILogic();
  ~CClassRoomUILogic() override;
  CClassRoomUILogic(const CClassRoomUILogic&) = delete;
  CClassRoomUILogic& operator=(const CClassRoomUILogic&) = delete;

  // The switch; numbers it does not know do nothing. Always 0. A record that
  // the parameter of command 54 carries is passed on or freed.
  int OnCommand(std::int32_t command, std::intptr_t param) override;

  // Any thread. Takes the host's window handle now; null clears it. The host
  // must outlive its registration (the live window clears it as it closes).
  void SetHost(ILiveUIHost* host);
  // Any thread. Posts a heap UICmdParams {command, param} to the host window
  // as kUICommandPostMsg. False when no host is set or the window is gone;
  // then the record `param` carries is freed (FreeUICommandRecord).
  bool PostToHost(std::int32_t command, std::intptr_t param);
  // Any thread; returns once the host has handled it (kUICommandSendMsg).
  // False, with the record freed, when there is no host or the window went
  // before it handled the command.
  bool SendToHost(std::int32_t command, std::intptr_t param);
  // UI thread. The owner of the classroom's pop-ups: the host's top layer, or
  // the host window; null without a host.
  HWND GetHostWnd() const;

  // The own hand (the live window's hand button) and the teacher's answer.
  void RaiseHand();
  void OnTeacherHandsDown(bool agreed);

  // Animations, toasts and prompts. Any thread unless noted; each builds its
  // heap record and hands it to the host, which frees it.
  // Takes the record over (null: nothing).
  void ShowThumbupAni(sAnimationInfo* info);
  void ShowStarAni();
  void ShowOtherStuRewardAni(std::int32_t uid, std::int32_t rewardId);
  void ShowAttendentRewardAni();
  void ShowRewardToAllAni();
  void OnRewardToPersonal(std::int32_t uid, std::int32_t rewardId);
  void OnRewardToAll(std::int32_t rewardId);
  void ShowToast(const std::wstring& text);
  // Sent: the box is up when these return. The title is the string table's
  // prompt title.
  void ShowRetryPrompt(const std::wstring& promptId, const std::wstring& message);
  void ShowErrorPrompt(const std::wstring& promptId, const std::wstring& message);
  // Sent: takes down the retry prompt box.
  void CloseEnteringWnd(const std::wstring& text);

 private:
  void _ShowPrompt(std::int32_t hostCommand, std::int32_t kind, const std::wstring& promptId,
                   const std::wstring& message);
  bool _IsUIThread() const;

  // Handlers that decide something; each posts its host commands itself.
  void _OnResetCentral();
  void _OnToggleLayout();
  void _OnShowHighMeter();
  // Starts or stops the own screen share the request asks for.
  void _OnScreenShareRequest(const ScreenShareRequest& request);
  void _OnLiveModeKnown(std::int32_t hostCommand);
  void _OnClassStarted();
  void _OnClassEnded();
  void _OnAllMicphones(bool open);
  void _OnToggleSort();
  void _OnTeacherJoined(std::int32_t uid);
  void _OnTeacherLeft();
  void _OnStudentJoined(std::int32_t uid);
  void _OnOwnMicphonePermission();
  void _OnOwnCameraPermission();
  void _OnDevicesSavedOff();
  void _OnDevicesSavedApply();
  void _OnDevicesSavedOn();
  void _OnCameraState(std::int32_t uid);
  void _OnMicphoneState(std::int32_t uid);
  void _OnUserValue(std::int32_t teacherCommand, std::int32_t studentCommand, std::int32_t uid);
  void _OnTeacherVideoMoved();
  void _OnRefreshStage();
  void _OnUploadLogRequest();
  // The devices' second to settle after command 81: a thread timer of the UI
  // thread, so the loop (and the browser with it) keeps running; 82 and the
  // permission commands that come meanwhile run once it is over, in order.
  void _StartDevicesSettle();
  void _StopDevicesSettle();
  void _OnDevicesSettled();
  static void _OnSettleTimer(HWND hwnd, UINT msg, UINT_PTR id, DWORD tick);

  std::atomic<ILiveUIHost*> m_host{nullptr};  // dereferenced on the UI thread only
  std::atomic<HWND> m_hostHwnd{nullptr};
  const DWORD m_uiThreadId;  // the thread that made the switch
  // Work handed to the UI thread holds a weak copy: it does nothing once the
  // switch is gone. Made and reset on the UI thread.
  std::shared_ptr<int> m_alive;
  // UI thread: the settle's timer (0: none) and what waits for its end.
  UINT_PTR m_settleTimer = 0;
  bool m_devicesOnPending = false;
  bool m_micphonePermissionPending = false;
  bool m_cameraPermissionPending = false;
};

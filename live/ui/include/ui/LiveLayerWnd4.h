// The control layer: the topmost native layer over the classroom area. It
// holds the overlays drawn above every video, the left buttons, the
// sharing-screen and start-class panels, the toast container and the two
// animation windows; it turns its buttons into UI-logic commands, hands the
// live window's commands on, lays its children out from the layout metrics
// and plays reward animations one after another on two queues of its own
// (one per animation window, so the two windows run side by side).
// UI thread only; the child pointers are the layer tree's and live as long
// as the layer's native window.
#pragma once

#include <cstdint>
#include <memory>

#include "classroom/ICommandHandler.h"
#include "classroom/UICommand.h"
#include "common/AutoLock.h"
#include "rewards/AnimationWnds.h"
#include "rewards/UpdateTask.h"
#include "soui/SHostWnd.h"
#include "ui/LiveLayerServices.h"
#include "ui/LiveLayerWnds.h"
#include "ui/LiveMessageBoxNew.h"

class CLiveLayerWnd4 : public SOUI::SHostWnd, public virtual ICommandHandler {
 public:
  CLiveLayerWnd4();
  explicit CLiveLayerWnd4(std::unique_ptr<ILiveLayerServices> services);
  ~CLiveLayerWnd4() override;

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;
  int OnCommand(std::int32_t command, std::intptr_t param) override;

  const CLayerContainers& Containers() const { return m_containers; }
  CPlayAnimationWnd* GetAnimationWnd() const { return m_animationWnd; }
  CPlayTipAnimationWnd* GetTipAnimationWnd() const { return m_tipAnimationWnd; }
  SOUI::SWindow* GetToastContainer() const { return m_toastContainer; }
  SOUI::SWindow* GetSharingScreenContainer() const { return m_sharingScreenContainer; }
  SOUI::SWindow* GetStartClassContainer() const { return m_startClassContainer; }
  std::shared_ptr<CUpdateTaskExecutor> GetAnimationQueue() const { return m_animationQueue; }
  std::shared_ptr<CUpdateTaskExecutor> GetTipAnimationQueue() const { return m_tipAnimationQueue; }
  CLiveMessageBoxNew* GetRetryPromptBox() const { return m_retryPromptBox.get(); }
  CLiveMessageBoxNew* GetErrorPromptBox() const { return m_errorPromptBox.get(); }
  bool IsPickerOpen() const { return m_pickerOpen; }

 protected:
  void OnNativeDestroy() override;

 private:
  void _FindChildren();
  void _Relayout();
  void _ShowPanels();
  void _QueueAnimation(std::int32_t command, std::intptr_t param);
  void _ShowPromptBox(std::intptr_t param, bool error);
  void _HideRetryPromptBox();
  bool _OnButton(const SOUI::SStringW& name);
  // The modal question of the stop-share and end-class buttons; true on OK.
  // alive is false afterwards when the layer went during the question.
  bool _Ask(const wchar_t* message, const wchar_t* ok, const wchar_t* cancel, bool& alive);
  void _OnShareScreen();
  void _WatchForPictures();
  void _OnPictureTimer();

  std::unique_ptr<ILiveLayerServices> m_services;
  CLayerContainers m_containers;
  SOUI::SWindow* m_teacherBkg = nullptr;
  SOUI::SWindow* m_studentBkg = nullptr;
  SOUI::SWindow* m_centralBkg = nullptr;
  SOUI::SWindow* m_sharingScreenContainer = nullptr;
  SOUI::SWindow* m_startClassContainer = nullptr;
  SOUI::SWindow* m_toastContainer = nullptr;
  SOUI::SWindow* m_teacherTools = nullptr;
  CPlayAnimationWnd* m_animationWnd = nullptr;
  std::shared_ptr<CUpdateTaskExecutor> m_animationQueue;  // made on the first animation
  CPlayTipAnimationWnd* m_tipAnimationWnd = nullptr;
  std::shared_ptr<CUpdateTaskExecutor> m_tipAnimationQueue;  // made on the first tip
  bool m_pickerOpen = false;
  std::unique_ptr<CLiveMessageBoxNew> m_retryPromptBox;  // made on the first 52
  std::unique_ptr<CLiveMessageBoxNew> m_errorPromptBox;  // made on the first 54
  KRV::CAutoCriticalSection m_lock;  // held while a prompt box is built and filled
  // A modal question or the picker may outlive the layer: their callers hold
  // a weak copy and touch nothing once it is gone.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  // Pictures of what plays (only with a pictures folder): frames of the
  // first animation and the first toast.
  int m_animationPictures = 0;
  int m_lastPictureFrame = -1;
  bool m_toastPictureSaved = false;
  bool m_pictureTimer = false;
};

// The live window: a host window from "LAYOUT:XML_LIVE_HOSTWND". It starts
// the lesson's queries, takes numbered host commands by post and by send,
// builds the classroom's five layers (live mode 3) or the lesson's page (the
// other modes), follows size and move, and hands commands on to its class
// timer, recording indicator and layers. Created, run and destroyed on the UI
// thread by the entry point; destroying its native window ends the loop.
// PostUICommand may be called from any thread; everything else is UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "browser/CefWnd.h"
#include "classroom/ICommandHandler.h"
#include "classroom/UICommand.h"
#include "common/AutoLock.h"
#include "soui/SControls.h"
#include "soui/SHostWnd.h"
#include "ui/LiveHostServices.h"

class CLiveMessageBoxNew;

class CRtcLiveHostWnd : public SOUI::SHostWnd, public virtual ICommandHandler, public ILiveUIHost {
 public:
  using UICmdParams = ::UICmdParams;

  // The layer windows in the order commands reach them.
  static constexpr int kLayerCount = 5;

  CRtcLiveHostWnd();
  // With the classroom services a test hands in.
  explicit CRtcLiveHostWnd(std::unique_ptr<ILiveHostServices> services);
  ~CRtcLiveHostWnd() override;

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

  // Any thread. Queues the command as a heap record (kUICommandPostMsg);
  // false when the window is gone, and then the record and the heap record
  // its parameter carries are freed here.
  virtual bool PostUICommand(std::int32_t command, std::intptr_t param);
  // Any thread but one the UI thread waits for. Returns once the UI thread
  // has handled the command (0); a window already gone, or gone while the
  // send waited, frees the records here.
  virtual LRESULT SendUICommand(std::int32_t command, std::intptr_t param);

  // UI thread. The host command table; always 0.
  int OnCommand(std::int32_t command, std::intptr_t param) override;

  HWND GetHostHwnd() const override { return m_hWnd; }
  // Layer 4's handle while it exists, else the window's own.
  HWND GetTopLayerHwnd() const override;

  // What the window holds now (null when absent or after WM_DESTROY).
  Korvel::CefWnd* GetClassPage() const { return m_classPage; }
  ICommandHandler* GetLayer(int index) const { return index >= 0 && index < kLayerCount ? m_layers[index] : nullptr; }
  SOUI::SHostWnd* GetLayerWindow(int index) const {
    return index >= 1 && index < kLayerCount ? m_layerWnds[index] : nullptr;
  }
  SOUI::SRealWnd* GetLayerHolder(int index) const {
    return index >= 1 && index < kLayerCount ? m_layerHolders[index] : nullptr;
  }
  bool IsInitialised() const { return m_initialised; }
  CLiveMessageBoxNew* GetPromptBox(bool fatal) const;
  bool IsFatal() const { return m_fatal; }
  bool IsHandsTimerRunning() const { return m_handsTimerRunning; }
  // The raise-hand wait and how often its timer may fire.
  static constexpr std::uint64_t kHandWaitMs = 30000;
  static constexpr UINT kHandsTimerMs = 1000;

 private:
  LRESULT OnInitDialog();
  void OnSize(UINT type);
  void OnMove();
  void OnTimer(UINT_PTR id);
  void OnUICommandMessage(WPARAM wp);
  void OnShowEnteringDialog();
  void OnNativeDestroy() override;

  void _ForwardCommand(std::int32_t command, std::intptr_t param);
  void _FitWorkArea();
  void _QueryLiveMode();
  void _StartLessonQueries();
  void _BuildClassRoom();
  void _CreateLayer0();
  void _CreateNativeLayer(int index);
  void _UpdateLayout();
  void _PlaceNativeLayers();
  void _CreateWebPage();
  void _LoadLessonPage();
  void _ShowClassTitle();
  void _ShowPromptBox(std::intptr_t param, bool fatal);
  void _HidePromptBox();
  void _OnClassStarted();
  void _OnClassOver();
  void _CloseLiveWindow();
  bool _IsIdle() const { return !m_busy && !m_fatal; }
  void OnBtnClose();
  void OnBtnCloseNew();
  void OnBtnMinimize();
  void OnBtnMaximize();
  void OnBtnRestore();
  void OnBtnSetting();
  void OnBtnRefresh();
  void OnBtnRefreshNew();
  void OnBtnHands();
  // The title bar's timers (1002 to 1004); false for any other id.
  bool _OnControlsTimer(UINT_PTR id);
  void _RefreshHandsState();
  void _ShowHandsCountdown(std::uint64_t remainingMs, std::uint64_t totalMs);
  void _ShowTeacherAgreed();
  void _ShowStarCount();
  void _PlayStarAnimation();
  void _StopStarAnimation();
  void _UploadLogs();
  void _ReloadWebPage();
  // The leave question in the select form; true when it was answered OK.
  bool _AskLeave(const wchar_t* message, const wchar_t* ok, const wchar_t* cancel);
  void _PostToMainClient(UINT msg, WPARAM wp);
  void _SavePicture(const std::string& stage, HWND over = nullptr);
  // The prompt box just shown, drawn over the window.
  void _SavePromptPicture(const std::wstring& promptId, HWND box);
  void _SaveInClassPicture();
  SOUI::SWindow* _Find(const wchar_t* name);
  ICommandHandler* _FindHandler(const wchar_t* name, const wchar_t* cls);

  // UI thread, all of them. The children are the toolkit's and the native
  // layers the real-window handler's: every pointer here is non-owning and
  // cleared when the native window goes, so nothing reaches a deleted layer.
  std::unique_ptr<ILiveHostServices> m_services;
  // Read by the posting threads: the native window as created. A post to it
  // after the window has gone fails, so it is never cleared.
  std::atomic<HWND> m_commandTarget{nullptr};
  bool m_initialised = false;
  ICommandHandler* m_classTimer = nullptr;
  ICommandHandler* m_videoRecorder = nullptr;
  ICommandHandler* m_enteringProgress = nullptr;
  ICommandHandler* m_layers[kLayerCount] = {};
  SOUI::SHostWnd* m_layerWnds[kLayerCount] = {};
  SOUI::SRealWnd* m_layerHolders[kLayerCount] = {};
  SOUI::SWindow* m_background = nullptr;
  SOUI::SWindow* m_selfClient = nullptr;
  SOUI::SWindow* m_webClient = nullptr;
  SOUI::SWindow* m_classLoading = nullptr;
  SOUI::SWindow* m_toolbarOld = nullptr;
  SOUI::SWindow* m_toolbarNew = nullptr;
  Korvel::CefWnd* m_classPage = nullptr;
  // Made once, refilled for every later prompt of their kind.
  std::unique_ptr<CLiveMessageBoxNew> m_promptBox;
  std::unique_ptr<CLiveMessageBoxNew> m_fatalPromptBox;
  KRV::CAutoCriticalSection m_boxLock;  // held while a prompt box is made and filled
  bool m_busy = false;   // a leave question is open
  bool m_fatal = false;  // a fatal prompt has been shown
  bool m_closed = false;
  // Pictures of the stages (only with a pictures folder).
  bool m_shownOnce = false;
  bool m_classroomBuilt = false;
  bool m_classStartedSeen = false;
  bool m_inClassPictureSaved = false;
  bool m_afterPictureSaved = false;
  bool m_classOverSeen = false;  // the next fatal prompt is the class-over one
  int m_promptPictures = 0;
  // The title bar's state.
  bool m_handsTimerRunning = false;  // timer 1002 is set
  bool m_starAnimating = false;      // timer 1004 is set
  // The devices dialog while it runs modally (its run is on the stack).
  std::shared_ptr<SOUI::SHostDialog> m_devicesDialog;
  CLiveMessageBoxNew* m_leaveBox = nullptr;  // the leave question while it runs
};

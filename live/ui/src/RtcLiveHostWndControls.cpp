// The live window's title bar: settings, refresh, the raised hand and its
// countdown, the star count and animation, the teacher's yes, and the log
// upload the teacher asks for.
#include <cstdio>

#include "GLog.h"
#include "soui/SApp.h"
#include "soui/SControls.h"
#include "ui/RingProgress.h"
#include "ui/RtcLiveHostWnd.h"

namespace {

constexpr UINT_PTR kHandsTimer = 1002;
constexpr UINT_PTR kTeacherAgreedTimer = 1003;
constexpr UINT kTeacherAgreedMs = 3000;
constexpr UINT_PTR kStarAnimationTimer = 1004;
constexpr UINT kStarAnimationMs = 1000;
constexpr INT_PTR kDevicesSaved = 1;
constexpr INT_PTR kDevicesCancelled = 2;

void SetVisible(SOUI::SWindow* w, bool visible) {
  if (w) w->SetVisible(visible ? TRUE : FALSE, TRUE);
}

}  // namespace

// ---------------------------------------------------------------- buttons

void CRtcLiveHostWnd::OnBtnSetting() {
  // A second press while the dialog runs closes it as cancelled.
  if (m_devicesDialog) {
    m_devicesDialog->EndDialog(kDevicesCancelled);
    return;
  }
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  std::shared_ptr<SOUI::SHostDialog> dialog = m_services->MakeDevicesDialog(rc);
  if (!dialog) return;
  m_devicesDialog = dialog;
  m_services->SetDevicesDialogOpen(true);
  const INT_PTR result = dialog->DoModal(GetTopLayerHwnd());
  // A window closed meanwhile has left the class: nothing is applied.
  if (result == kDevicesSaved && !m_closed) {
    m_services->UILogicCommand(80, 0);
    m_services->UILogicCommand(81, 0);
    m_services->UILogicCommand(82, 0);
  }
  m_services->SetDevicesDialogOpen(false);
  m_devicesDialog.reset();
}

void CRtcLiveHostWnd::OnBtnRefresh() {
  if (auto* ani = dynamic_cast<SOUI::SGifPlayer*>(_Find(L"aniRefresh"))) {
    if (ani->IsPlaying()) return;
    ani->Start();
  }
  if (m_services->HasModel() && m_services->GetLiveMode() == 3) {
    m_services->ShowRewardToAllAni();
  } else {
    _ReloadWebPage();
  }
}

void CRtcLiveHostWnd::_ReloadWebPage() {
  if (m_webClient && m_classPage) m_classPage->Reload();
}

void CRtcLiveHostWnd::OnBtnRefreshNew() {
  if (!m_services->HasModel()) return;
  if (m_services->HasCourseWare()) {
    m_services->UILogicCommand(31, 0);
  } else {
    m_services->ShowToast(SOUI::SResProviderMgr::Strings().Resolve(L"@string/live_error_msg_nocourseware_toRefresh"));
  }
}

void CRtcLiveHostWnd::OnBtnHands() {
  LiveSelfView self;
  if (!m_services->GetSelfView(self)) return;
  // An open microphone or a granted hand needs no hand.
  if (self.handAgreed || self.micphoneOn) return;
  m_services->RaiseHand();
}

// ---------------------------------------------------------------- the hand

// The elapsed time is computed first: a refresh that comes after the wait
// is over (before the timer's own step) lowers the hand instead of showing
// a count that wrapped. The timer is set only when it is not running, so
// refreshes for other students' hands never postpone its step.
void CRtcLiveHostWnd::_RefreshHandsState() {
  LiveSelfView self;
  if (!m_services->GetSelfView(self)) {
    if (m_handsTimerRunning) KillTimer(kHandsTimer);
    m_handsTimerRunning = false;
    return;
  }
  if (SOUI::SWindow* waiting = _Find(L"img_hands_waiting")) {
    bool raised = self.hand.raised;
    if (raised) {
      const std::uint64_t now = ::GetTickCount64();
      const std::uint64_t elapsed = now > self.hand.tick ? now - self.hand.tick : 0;
      if (elapsed >= kHandWaitMs) {
        // Only here: the teacher is not told when the hand falls this way.
        m_services->LowerOwnHandLocally(self.hand.tick);
        raised = false;
      } else {
        if (!m_handsTimerRunning) m_handsTimerRunning = SetTimer(kHandsTimer, kHandsTimerMs) != 0;
        _ShowHandsCountdown(kHandWaitMs - elapsed, kHandWaitMs);
      }
    }
    if (!raised && m_handsTimerRunning) {
      KillTimer(kHandsTimer);
      m_handsTimerRunning = false;
    }
    SetVisible(waiting, raised);
    for (const wchar_t* name : {L"wnd_hands_waiting", L"text_hands_waiting", L"wnd_hands_waiting_timer"})
      SetVisible(_Find(name), raised);
  }
  if (SOUI::SWindow* disabled = _Find(L"img_hands_disabled")) {
    SetVisible(disabled, self.handAgreed || self.micphoneOn || !self.teacherOnline || !self.classStarted ||
                             !self.teacherTeaching);
  }
}

void CRtcLiveHostWnd::_ShowHandsCountdown(std::uint64_t remainingMs, std::uint64_t totalMs) {
  if (SOUI::SWindow* text = _Find(L"text_hands_waiting")) {
    wchar_t seconds[16];
    std::swprintf(seconds, 16, L"%d", static_cast<int>(remainingMs / 1000));
    text->SetWindowText(seconds);
  }
  if (auto* ring = dynamic_cast<CRingProgress*>(_Find(L"wnd_hands_waiting_timer"))) {
    const CRingProgress::Angles angles =
        CRingProgress::CountdownAngles(static_cast<long long>(totalMs), static_cast<long long>(remainingMs));
    ring->SetAngles(angles.start, angles.sweep);
  }
}

void CRtcLiveHostWnd::_ShowTeacherAgreed() {
  SOUI::SWindow* text = _Find(L"text_tea_agreee_raisehands");
  if (text == nullptr) return;
  SetVisible(text, true);
  SetTimer(kTeacherAgreedTimer, kTeacherAgreedMs);
}

// ---------------------------------------------------------------- stars

void CRtcLiveHostWnd::_ShowStarCount() {
  LiveSelfView self;
  SOUI::SWindow* text = _Find(L"text_star_num");
  if (text == nullptr || !m_services->GetSelfView(self)) return;
  wchar_t count[16];
  std::swprintf(count, 16, L"%d", self.starCount);
  text->SetWindowText(count);
}

// A second star within the animation's second is not played again.
void CRtcLiveHostWnd::_PlayStarAnimation() {
  if (m_starAnimating) return;
  m_starAnimating = true;
  SetTimer(kStarAnimationTimer, kStarAnimationMs);
  if (auto* ani = dynamic_cast<SOUI::SGifPlayer*>(_Find(L"apngani_star_ani"))) {
    SetVisible(ani, true);
    ani->Start();
  }
}

void CRtcLiveHostWnd::_StopStarAnimation() {
  KillTimer(kStarAnimationTimer);
  m_starAnimating = false;
  if (auto* ani = dynamic_cast<SOUI::SGifPlayer*>(_Find(L"apngani_star_ani"))) {
    ani->Stop();
    SetVisible(ani, false);
  }
}

// ---------------------------------------------------------------- timers

bool CRtcLiveHostWnd::_OnControlsTimer(UINT_PTR id) {
  switch (id) {
    case kHandsTimer:
      _RefreshHandsState();
      return true;
    case kTeacherAgreedTimer:
      KillTimer(kTeacherAgreedTimer);
      SetVisible(_Find(L"text_tea_agreee_raisehands"), false);
      return true;
    case kStarAnimationTimer:
      _StopStarAnimation();
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- log upload

// Host command 103 comes only after the teacher's own request (the command
// layer checks who sent it). The answer goes to the teacher from the
// upload's thread; it holds nothing of this window.
void CRtcLiveHostWnd::_UploadLogs() {
  LogUploadParams params;
  if (!m_services->GetLogUploadParams(params)) {
    GLog::InfoLog("UploadLog: no valid login user; nothing is sent");
    return;
  }
  std::function<void(bool)> respond = m_services->UploadLogResponder();
  const bool started = m_services->StartLogUpload(params, [respond](bool ok) {
    GLog::InfoLog(ok ? "UploadLog: OK" : "UploadLog: NG");
    respond(ok);
  });
  if (!started) GLog::InfoLog("UploadLog: an upload already runs; its answer stands for this request too");
}

/*
 * Plays an animated PNG in a window, frame by frame. InitApng loads the file, and StartPlayAni
 * starts a 10 ms multimedia timer that counts m_remaining down on its own thread. At zero the tick
 * only posts an event; OnNextFrame then advances the frame on the UI thread and sets the next
 * delay. The timer thread thus touches nothing but the atomic countdown and the event centre,
 * while skin, frame and loop count belong to the UI thread.
 */
#include "rewards/ApngAniPlayer.h"

#include <algorithm>

#include "GLog.h"
#include "soui/SApp.h"
#include "soui/SNotifyCenter.h"

namespace {
constexpr int kTickMs = 10;
constexpr int kFallbackDelayMs = 90;
}  // namespace

CApngAniPlayer::~CApngAniPlayer() {
  // The timer goes first, because its callback holds a raw pointer to this object.
  _KillTimer();
  m_skin = nullptr;
  m_completion.reset();
}

bool CApngAniPlayer::InitApng(const std::wstring& path) {
  ReleaseApng();
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  SOUI::ISkinObj* made = app ? app->CreateSkinByName(L"apng") : nullptr;
  auto* skin = dynamic_cast<SOUI::SSkinAPNG*>(made);
  if (!skin) {
    // An object of another class is still a reference this code was given, so it is released
    // before leaving.
    if (made) made->Release();
    GLog::ErrorLog("CApngAniPlayer::InitApng: no apng skin class");
    return false;
  }
  SOUI::SAutoRefPtr<SOUI::SSkinAPNG> holder;
  // Attach takes over the reference from creation without adding one, so the skin is freed on a
  // failed load too.
  holder.Attach(skin);
  if (!skin->LoadFromFile(path)) return false;
  skin->SetAttribute(L"filterLevel", L"high", FALSE);
  // The member is set only after a successful load. A failed one leaves the player empty, and
  // StartPlayAni does nothing.
  m_skin = holder;
  m_loaded = 1;
  m_frame = 0;
  // A content-sized window takes its size from the image, so the parent has to lay out again once
  // that size is known.
  if (IsLayoutContentSized() && GetParent()) GetParent()->RequestRelayout();
  _ResetFrameDelay();
  return true;
}

void CApngAniPlayer::ReleaseApng() {
  m_skin = nullptr;
  m_loaded = 0;
  Invalidate();
}

void CApngAniPlayer::_ResetFrameDelay() {
  const int d = m_skin ? m_skin->GetFrameDelay(m_frame) : -1;
  if (d > 0) {
    // The skin's delay counts in 10 ms units and m_remaining in milliseconds: a delay of 5 gives
    // 50, which is used up after five ticks. Without a usable delay the fallback of 90 ms keeps
    // the frames moving.
    m_remaining = d * 10;
  } else if (m_skin && m_skin->GetStates() == 1) {
    m_remaining = m_singleFrameDelay > 0 ? m_singleFrameDelay : kFallbackDelayMs;
  } else {
    m_remaining = kFallbackDelayMs;
  }
  Invalidate();
}

void CApngAniPlayer::StartPlayAni() {
  // A running timer makes a second start harmless: the animation goes on and does not jump back to
  // frame 0.
  if (!m_loaded || m_timer.load() != 0) return;
  m_frame = 0;
  m_played = 0;
  _ResetFrameDelay();
  TIMECAPS caps{};
  UINT resolution = 1;
  if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
    // The wanted 1 ms is brought into the device's range. m_period is kept only when the raise
    // succeeded, since each timeBeginPeriod needs one timeEndPeriod with the same value.
    resolution = std::min(std::max(caps.wPeriodMin, 1u), caps.wPeriodMax);
    if (timeBeginPeriod(resolution) == TIMERR_NOERROR) m_period = resolution;
  }
  // With TIME_KILL_SYNCHRONOUS, timeKillEvent returns only after a running callback has ended, so
  // no tick can reach the player once the timer is killed.
  m_timer = timeSetEvent(kTickMs, resolution, &CApngAniPlayer::OnTimerTick, reinterpret_cast<DWORD_PTR>(this),
                         TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
  if (m_timer.load() == 0) {
    GLog::ErrorLog("CApngAniPlayer::StartPlayAni: no multimedia timer");
    if (m_period) timeEndPeriod(m_period);
    m_period = 0;
  }
}

void CApngAniPlayer::_KillTimer() {
  // The exchange leaves 0 behind, which makes a repeated call do nothing and lets OnNextFrame
  // recognise events that arrive after the stop.
  const UINT id = m_timer.exchange(0);
  if (id) timeKillEvent(id);
  // Lower what this player raised, so a stopped animation keeps no fast clock.
  if (m_period) {
    timeEndPeriod(m_period);
    m_period = 0;
  }
}

void CApngAniPlayer::StopPlayAni(bool release) {
  _KillTimer();
  if (release) ReleaseApng();
}

void CApngAniPlayer::OnTimerTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* self = reinterpret_cast<CApngAniPlayer*>(user);
  // fetch_sub returns the old value, so the tick is taken off again for the test: 10 - 10 = 0 is
  // due. Until the UI thread resets the delay, each further tick posts one more event.
  if (self->m_remaining.fetch_sub(kTickMs) - kTickMs > 0) return;
  SOUI::SNotifyCenter* centre = SOUI::SNotifyCenter::getSingletonPtr();
  if (centre) centre->FireEventAsync(new EventUpdateNextFrame(self, self));
}

void CApngAniPlayer::OnNextFrame() {
  // Events still queued after a stop, or posted before the last reset, are dropped.
  if (m_timer.load() == 0 || m_remaining.load() > 0 || !m_skin) return;
  const int n = m_skin->GetStates();
  // With three frames and one loop the frames run 0, 1, 2; the third event ends the loop, m_played
  // becomes 1 and playing stops. A loop count of 0 or less is not counted and repeats until
  // stopped.
  if (m_frame + 1 >= n) {
    if (m_loops > 0) {
      ++m_played;
      if (CheckAniCompleted()) {
        // The last frame stays on screen once the animation is over.
        StopPlayAni(false);
        return;
      }
    }
    m_frame = 0;
  } else {
    ++m_frame;
  }
  _ResetFrameDelay();
}

bool CApngAniPlayer::CheckAniCompleted() {
  const bool completed = m_played == m_loops;
  if (completed) {
    // The listener is held weakly and may be gone by now; the animation then ends without a
    // report.
    if (auto cb = m_completion.lock()) cb->OnApngAniCompleted();
  }
  return completed;
}

SIZE CApngAniPlayer::GetDesiredSize(int, int) { return m_skin ? m_skin->GetSkinSize() : SIZE{0, 0}; }

int CApngAniPlayer::OnCreate(void* p) {
  SOUI::SNotifyCenter* centre = SOUI::SNotifyCenter::getSingletonPtr();
  if (centre) {
    centre->addEvent(EventUpdateNextFrame::EventID, EventUpdateNextFrame::EventName());
    centre->subscribeEvent(
        EventUpdateNextFrame::EventID,
        [this](SOUI::EventArgs* e) {
          auto* evt = static_cast<EventUpdateNextFrame*>(e);
          // Every player subscribes to the same event id, so each one takes only the events that
          // carry its own address.
          if (evt->player != this) return false;
          OnNextFrame();
          return true;
        },
        &m_cookie);
  }
  return SOUI::SWindow::OnCreate(p);
}

void CApngAniPlayer::OnDestroy() {
  StopPlayAni(false);
  ReleaseApng();
  // Only this player's subscription goes: the event stays for the other
  // players (the animation and the tip window each have one).
  SOUI::SNotifyCenter* centre = SOUI::SNotifyCenter::getSingletonPtr();
  if (centre && m_cookie >= 0) centre->unsubscribeEvent(EventUpdateNextFrame::EventID, m_cookie);
  m_cookie = -1;
  SOUI::SWindow::OnDestroy();
}

void CApngAniPlayer::OnShowWindow(BOOL shown, UINT status) {
  SOUI::SWindow::OnShowWindow(shown, status);
  if (shown) {
    // Showing starts again at frame 0. An image with one frame needs no timer to be seen, so it is
    // only painted.
    if (m_skin && m_skin->GetStates() > 1) StartPlayAni();
  } else {
    // The skin is kept while hidden, so the next showing needs no new load.
    StopPlayAni(false);
  }
}

void CApngAniPlayer::OnPaint(SOUI::IRenderTarget* rt) {
  SOUI::SWindow::OnPaint(rt);
  if (!rt || !m_skin) return;
  SOUI::CRect rc = GetWindowRect();
  m_skin->DrawByIndex(rt, &rc, m_frame);
}

// The animated-PNG player control ("apngAniPlayer"): steps through the frames
// of an "apng" skin with each frame's own delay, for a number of loops, then
// reports completion. A 10 ms multimedia timer counts the delay down on its
// own thread and posts a frame event; the frame changes on the UI thread.
// Everything but m_remaining and the timer id is the UI thread's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "soui/SApng.h"
#include "soui/SEvents.h"
#include "soui/SWindow.h"
#include "win32/mmtimer.h"

class IApngAniCompleted {
 public:
  virtual ~IApngAniCompleted() = default;
  virtual void OnApngAniCompleted() = 0;
};

class CApngAniPlayer;

// Posted by the timer thread to the notify centre; the player is only
// compared with the receiving player, never followed by anyone else.
struct EventUpdateNextFrame : SOUI::EventArgs {
  EventUpdateNextFrame(SOUI::SObject* sender, CApngAniPlayer* p) : SOUI::EventArgs(sender), player(p) {}
  SOUI_EVENT_ID(EventUpdateNextFrame, 10010002, L"on_event_update_next_frame")
  CApngAniPlayer* player;
};

class CApngAniPlayer : public SOUI::SWindow, public SOUI::ITimelineHandler {
 public:
  SOUI_CLASS_NAME(CApngAniPlayer, SOUI::SWindow, L"apngAniPlayer")

  CApngAniPlayer() = default;
  ~CApngAniPlayer() override;

  // Loads the file into a new "apng" skin of the application; false (and the
  // player left empty) when there is no such skin class or the file is bad.
  bool InitApng(const std::wstring& path);
  void ReleaseApng();
  // Starts from frame 0; nothing when empty or already playing.
  void StartPlayAni();
  void StopPlayAni(bool release);
  // Full loops to play before completion; -1 plays until stopped.
  void SetLoopCount(int loops) { m_loops = loops; }
  void SetCompletedCallBack(std::weak_ptr<IApngAniCompleted> cb) { m_completion = std::move(cb); }
  // Milliseconds a one-frame image is shown per step.
  void SetSingleFrameDelay(int ms) { m_singleFrameDelay = ms; }

  // The frame step, on the UI thread.
  void OnNextFrame() override;
  // The multimedia timer's callback; user is the player.
  static void OnTimerTick(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

  int CurrentFrame() const { return m_frame; }
  bool IsLoaded() const { return m_loaded != 0; }
  bool IsPlaying() const { return m_timer.load() != 0; }
  int RemainingMs() const { return m_remaining.load(); }
  SOUI::SSkinAPNG* Skin() const { return m_skin; }

  SIZE GetDesiredSize(int wid = -1, int hei = -1) override;

 protected:
  int OnCreate(void*) override;
  void OnDestroy() override;
  void OnShowWindow(BOOL shown, UINT status) override;
  void OnPaint(SOUI::IRenderTarget* rt) override;

 private:
  bool CheckAniCompleted();
  void _ResetFrameDelay();
  void _KillTimer();

  SOUI::SAutoRefPtr<SOUI::SSkinAPNG> m_skin;
  std::int32_t m_frame = 0;
  std::atomic<std::int32_t> m_remaining{0};  // shared with the timer thread
  std::uint8_t m_loaded = 0;
  std::int32_t m_loops = -1;
  std::int32_t m_played = 0;
  std::weak_ptr<IApngAniCompleted> m_completion;
  std::atomic<UINT> m_timer{0};
  std::int32_t m_singleFrameDelay = 3000;
  UINT m_period = 0;      // the timer resolution this player raised, 0 for none
  int m_cookie = -1;      // its subscription to the frame event
};

// The central area over the courseware ("centralVideoContainer"): one of
// four class-state pictures (waiting for the teacher, the first seconds after
// entering, the class notes with a countdown to the lesson's start, class
// over) and the document-camera marker. Reads the classroom and teacher
// models; keeps its before-class period, whether the countdown runs and the
// tick the classroom was entered at. UI thread only: commands from the
// layers, frames from the host's timeline.
#pragma once

#include <cstdint>

#include "classroom/ICommandHandler.h"
#include "soui/SControls.h"
#include "soui/SWindow.h"

class CCentralVideoContainerWnd : public SOUI::SWindow,
                                  public SOUI::ITimelineHandler,
                                  public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CCentralVideoContainerWnd, SOUI::SWindow, L"centralVideoContainer")
  // Pictures: 0 none, 1 waiting, 2 before class, 3 class notes, 4 class over.
  enum Picture { kNone = 0, kWaiting = 1, kBeforeClass = 2, kNotes = 3, kClassOver = 4 };

  int OnCommand(std::int32_t command, std::intptr_t param) override;
  void OnNextFrame() override;

  int GetPicture() const { return m_picture; }
  bool IsBeforeClass() const { return m_beforeClass; }
  bool IsCountdownRunning() const { return m_countdown; }
  SOUI::SRealWnd* GetRealWnd() const { return m_realWnd; }

 protected:
  int OnCreate(void* param) override;
  void OnDestroy() override;

 private:
  void _SelectImage();
  // The five seconds of the welcome have passed since the start and it is still up.
  bool _WelcomeOver() const;
  void _UpdateMarker();
  void _UpdateCountdown();

  SOUI::SWindow* m_imageContainer = nullptr;
  SOUI::SWindow* m_imgWait = nullptr;
  SOUI::SWindow* m_imgBefore = nullptr;
  SOUI::SWindow* m_imgNotes = nullptr;
  SOUI::SWindow* m_imgAfter = nullptr;
  SOUI::SWindow* m_notesTimer = nullptr;
  SOUI::SWindow* m_minutes = nullptr;
  SOUI::SWindow* m_seconds = nullptr;
  SOUI::SWindow* m_notesMsg = nullptr;
  SOUI::SRealWnd* m_realWnd = nullptr;
  SOUI::SWindow* m_sharingScreen = nullptr;
  bool m_beforeClass = true;
  bool m_countdown = false;
  std::uint64_t m_startTick = 0;
  int m_picture = kNone;
};

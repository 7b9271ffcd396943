// The recording indicator of the title area ("videoRecorderWnd"): a text and
// an icon for the classroom's recording state. Nothing in the classroom
// records, so it shows its idle form; command 60 takes the model's flag, and
// while recording the icon pulses on the host's timeline. UI thread only.
#pragma once

#include <cstdint>

#include "classroom/ICommandHandler.h"
#include "soui/SControls.h"
#include "soui/SWindow.h"

// One step of the recording icon's pulse: falling by 30 to 0 from above 254,
// rising by 80 to 255 from 0.
int NextRecordingAlpha(int alpha, bool& rising);

class CVideoRecorderWnd : public SOUI::SWindow,
                          public SOUI::ITimelineHandler,
                          public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CVideoRecorderWnd, SOUI::SWindow, L"videoRecorderWnd")

  // 33 shows the state; 60 takes the model's recording flag first.
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  void OnNextFrame() override;
  void Update();

  bool IsRecording() const { return m_recording; }
  int GetIconAlpha() const { return m_alpha; }

 protected:
  int OnCreate(void* param) override;
  void OnDestroy() override;

 private:
  SOUI::SWindow* m_text = nullptr;
  SOUI::SImageWnd* m_icon = nullptr;
  bool m_recording = false;
  std::uint32_t m_lastStep = 0;  // GetTickCount of the last alpha step
  int m_alpha = 255;
  bool m_rising = false;
};

// The class timer of the title area ("classTimerWnd"): the lesson name and,
// while the class runs, the class time in the style of its state (running,
// near the end, over time), refreshed at most twice a second from the host's
// timeline. The clock is the classroom model's class timer, which counts from
// the class start. UI thread only: commands from the live window, frames
// from the host's timeline.
#pragma once

#include <cstdint>

#include "classroom/ICommandHandler.h"
#include "soui/SWindow.h"

class CClassTimerWnd : public SOUI::SWindow, public SOUI::ITimelineHandler, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CClassTimerWnd, SOUI::SWindow, L"classTimerWnd")
  static constexpr std::uint32_t kRefreshMs = 500;

  // 33 refreshes; 56 and 58 start or stop the clock by the model's class flag.
  int OnCommand(std::int32_t command, std::intptr_t param) override;
  void OnNextFrame() override;

  bool IsRunning() const { return m_running; }

 protected:
  int OnCreate(void* param) override;
  void OnDestroy() override;

 private:
  void _ShowClassName();
  void _ShowClassTime();

  SOUI::SWindow* m_className = nullptr;
  SOUI::SWindow* m_classTime = nullptr;
  bool m_running = false;
  std::uint32_t m_lastRefresh = 0;  // GetTickCount of the last timeline refresh
};

// The class timer ("classTimerWnd") in its least form: it keeps the class
// state that host commands 56 (class started) and 58 (class over) give it
// and shows nothing yet. UI thread only.
#pragma once

#include <cstdint>

#include "classroom/ICommandHandler.h"
#include "soui/SWindow.h"

class CClassTimerWnd : public SOUI::SWindow, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CClassTimerWnd, SOUI::SWindow, L"classTimerWnd")
  int OnCommand(std::int32_t command, std::intptr_t param) override {
    (void)param;
    if (command == 56) m_state = 2;
    if (command == 58) m_state = 3;
    return 0;
  }
  // 1 before class, 2 in class, 3 class over.
  int GetState() const { return m_state; }

 private:
  int m_state = 1;
};

// The recording indicator ("videoRecorderWnd") in its least form: it takes
// the host commands handed on to it and shows nothing yet. UI thread only.
#pragma once

#include <cstdint>

#include "classroom/ICommandHandler.h"
#include "soui/SWindow.h"

class CVideoRecorderWnd : public SOUI::SWindow, public virtual ICommandHandler {
 public:
  SOUI_CLASS_NAME(CVideoRecorderWnd, SOUI::SWindow, L"videoRecorderWnd")
  int OnCommand(std::int32_t, std::intptr_t) override { return 0; }
};

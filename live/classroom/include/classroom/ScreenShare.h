// The screen-share request of UI command 25 turned into the engine's screen
// capture. The request's area comes from the picker: right and bottom
// inclusive. UI thread.
#pragma once

#include "classroom/UICommand.h"

class IRtcHandler;

// active 0 stops sharing; kind 1 shares the area of a screen, kind 2 a window.
bool CaptureScreenFromRequest(IRtcHandler& rtc, const ScreenShareRequest& request);

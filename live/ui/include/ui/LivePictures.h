// Pictures of the live window at its stages, for the demo and its tests:
// written only when KORVEL_PICTURES_DIR names a folder. UI thread.
#pragma once

#include <string>

#include "win32/types.h"

// The folder from KORVEL_PICTURES_DIR; empty when it is not set.
std::string LivePicturesDir();

// Saves "<dir>/<stage>.png" of the window and its children, with over (a
// prompt box no window owns) drawn on top when given; logs the file or why
// it was not written. Nothing without the folder.
void SaveLiveWindowPicture(HWND hwnd, const std::string& stage, HWND over = nullptr);

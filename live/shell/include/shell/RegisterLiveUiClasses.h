// Registers the live program's own window and skin classes, and the toolkit
// extension classes its layouts use, before any layout is loaded.
#pragma once

#include "soui/SApp.h"

// The answer of the last registration call.
BOOL RegisterLiveUiClasses(SOUI::SApplication* app);

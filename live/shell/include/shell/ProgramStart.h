// Start-up steps both programs take the same way.
#pragma once

#include <string>

namespace SOUI {
class SApplication;
}

namespace program_start {

// Loads CrashReport.dll from folder (with its trailing separator) and calls
// its Initialize; a missing library or export is passed over without a word.
void StartCrashReporter(const std::wstring& folder);
// Per-monitor DPI awareness, else the older system-wide call; each logged.
void SetDpiAwareness();
// The message-box template and the edit menu from the resource library; a
// failure leaves the toolkit's default for that resource.
void LoadMessageBoxAndMenu(SOUI::SApplication* app);

}  // namespace program_start

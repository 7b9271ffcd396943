// Input typed or clicked into a windowed page's own child window, as the
// engine's input records.
#pragma once

#include "cef/CefBrowser.h"

namespace cef_engine {

// A key message (WM_KEYDOWN ... WM_SYSCHAR, dead keys excluded) as a key
// event; false for any other message.
bool KeyEventFromMessage(UINT msg, WPARAM wParam, LPARAM lParam, CefKeyEvent& event);

}  // namespace cef_engine

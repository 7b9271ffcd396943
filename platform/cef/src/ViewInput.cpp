#include "ViewInput.h"

#include "win32/message.h"

namespace cef_engine {

bool KeyEventFromMessage(UINT msg, WPARAM wParam, LPARAM lParam, CefKeyEvent& e) {
  if (msg < WM_KEYDOWN || msg > WM_SYSCHAR || msg == WM_SYSDEADCHAR || msg == WM_DEADCHAR) return false;
  e = CefKeyEvent();
  e.type = (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) ? KEYEVENT_RAWKEYDOWN
           : (msg == WM_KEYUP || msg == WM_SYSKEYUP)   ? KEYEVENT_KEYUP
                                                       : KEYEVENT_CHAR;
  e.windows_key_code = static_cast<int>(wParam);
  e.native_key_code = static_cast<int>(lParam);
  e.is_system_key = msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || msg == WM_SYSCHAR;
  if (e.type == KEYEVENT_CHAR) e.character = static_cast<char16_t>(wParam);
  return true;
}

}  // namespace cef_engine

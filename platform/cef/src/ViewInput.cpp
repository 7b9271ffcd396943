/*
 * Turns window key messages into engine key events, and makes and destroys the child window that
 * receives a page's input, tying it to its owner through a window property.
 */
#include "ViewInput.h"

#include "win32/message.h"

namespace cef_engine {

bool KeyEventFromMessage(UINT msg, WPARAM wParam, LPARAM lParam, CefKeyEvent& e) {
  if (msg < WM_KEYDOWN || msg > WM_SYSCHAR || msg == WM_SYSDEADCHAR || msg == WM_DEADCHAR) return false;
  // Reset only once the message is accepted, so a false return leaves the caller's event
  // untouched.
  e = CefKeyEvent();
  e.type = (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) ? KEYEVENT_RAWKEYDOWN
           : (msg == WM_KEYUP || msg == WM_SYSKEYUP)   ? KEYEVENT_KEYUP
                                                       : KEYEVENT_CHAR;
  e.windows_key_code = static_cast<int>(wParam);
  e.native_key_code = static_cast<int>(lParam);
  e.is_system_key = msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || msg == WM_SYSCHAR;
  // For character messages wParam is a UTF-16 unit, not a virtual key: 0x61 is "a".
  if (e.type == KEYEVENT_CHAR) e.character = static_cast<char16_t>(wParam);
  return true;
}

HWND CreatePageView(const CefWindowInfo& info, const wchar_t* className, WNDPROC proc, const wchar_t* prop,
                    void* owner) {
  if (info.windowless_rendering_enabled || !info.parent_window || !IsWindow(info.parent_window)) return nullptr;
  WNDCLASSW cls{};
  cls.lpfnWndProc = proc;
  cls.lpszClassName = className;
  // Every view after the first finds its class registered already, which is fine; the class then
  // keeps the proc it was first given.
  if (!RegisterClassW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  HWND view = CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, info.x, info.y, info.width,
                              info.height, info.parent_window, nullptr, nullptr, nullptr);
  if (view) SetPropW(view, prop, static_cast<HANDLE>(owner));
  return view;
}

void DestroyPageView(HWND view, const wchar_t* prop) {
  if (!view || !IsWindow(view)) return;
  // Removed first, so messages sent during destruction no longer find the owner.
  RemovePropW(view, prop);
  DestroyWindow(view);
}

}  // namespace cef_engine

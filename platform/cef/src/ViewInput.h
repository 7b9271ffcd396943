// Input typed or clicked into a windowed page's own child window, as the
// engine's input records.
#pragma once

#include "cef/CefBrowser.h"
#include "win32/window.h"

namespace cef_engine {

// A key message (WM_KEYDOWN ... WM_SYSCHAR, dead keys excluded) as a key
// event; false for any other message.
bool KeyEventFromMessage(UINT msg, WPARAM wParam, LPARAM lParam, CefKeyEvent& event);

// A windowed page's child window in info's parent, at info's place, of
// className (registered with proc), with owner kept under prop. Null for an
// off-screen page or one without a live parent.
HWND CreatePageView(const CefWindowInfo& info, const wchar_t* className, WNDPROC proc, const wchar_t* prop,
                    void* owner);
// Destroys view unless its parent took it along already.
void DestroyPageView(HWND view, const wchar_t* prop);

}  // namespace cef_engine

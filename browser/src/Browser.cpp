/*
 * Runs one Chromium page on behalf of a page window, either as a native child window or drawn
 * off-screen into a bitmap. Window messages go in through the Send methods, which turn them into
 * engine events; engine callbacks come back out as page messages or direct calls on the window
 * that Window() returns. CreateBrowser must succeed before input, loads or scripts have an effect,
 * and until then those calls return quietly or log once. CloseBrowser forgets both windows first,
 * so the callbacks check for a missing window before they use it.
 */
#include "browser/Browser.h"

#include <cstring>

#include "GLog.h"
#include "Platform.h"
#include "browser/BridgeOrigin.h"
#include "cef/CefApp.h"
#include "soui/SApp.h"

namespace Korvel {
namespace {

// GetKeyState reports a held key in the high bit and a lock key's on state in the low bit, both as
// of the message being handled, so they match the input event being translated.
bool Down(int key) { return (GetKeyState(key) & 0x8000) != 0; }
bool Toggled(int key) { return (GetKeyState(key) & 1) != 0; }

// Shift, Control and the buttons come from the message's own wParam. Mouse messages carry no flag
// for Alt or the lock keys, so those are read from the key state.
uint32_t MouseModifiers(WPARAM wParam) {
  uint32_t m = 0;
  if (wParam & MK_SHIFT) m |= EVENTFLAG_SHIFT_DOWN;
  if (wParam & MK_CONTROL) m |= EVENTFLAG_CONTROL_DOWN;
  if (Down(VK_MENU)) m |= EVENTFLAG_ALT_DOWN;
  if (wParam & MK_LBUTTON) m |= EVENTFLAG_LEFT_MOUSE_BUTTON;
  if (wParam & MK_MBUTTON) m |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  if (wParam & MK_RBUTTON) m |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
  if (Toggled(VK_NUMLOCK)) m |= EVENTFLAG_NUM_LOCK_ON;
  if (Toggled(VK_CAPITAL)) m |= EVENTFLAG_CAPS_LOCK_ON;
  return m;
}

// Builds the engine's flags for a key message. Mouse-style flags are not in wParam here, since it
// holds the key code, so the modifiers come from the key state.
uint32_t KeyboardModifiers(WPARAM wParam, LPARAM lParam, bool character) {
  uint32_t m = 0;
  if (Down(VK_SHIFT)) m |= EVENTFLAG_SHIFT_DOWN;
  if (Down(VK_CONTROL)) m |= EVENTFLAG_CONTROL_DOWN;
  if (Down(VK_MENU)) m |= EVENTFLAG_ALT_DOWN;
  if (Toggled(VK_NUMLOCK)) m |= EVENTFLAG_NUM_LOCK_ON;
  if (Toggled(VK_CAPITAL)) m |= EVENTFLAG_CAPS_LOCK_ON;
  // A character message carries a character, not a key: 'a' has the code of
  // the number-pad 1, so key positions come only from key messages.
  if (character) return m;
  // Bit 24 of lParam marks an extended key. It tells apart keys that share one code: Enter on the
  // number pad is extended, while the arrows, Home, Insert and the like are extended only in their
  // own cluster. Home without the bit is therefore number-pad 7 with Num Lock off.
  const bool extended = (static_cast<uint64_t>(lParam) >> 24) & 1;
  switch (wParam) {
    case VK_RETURN:
      if (extended) m |= EVENTFLAG_IS_KEY_PAD;
      break;
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
      if (!extended) m |= EVENTFLAG_IS_KEY_PAD;
      break;
    case VK_NUMLOCK:
    case VK_CLEAR:
    case VK_DIVIDE:
    case VK_MULTIPLY:
    case VK_SUBTRACT:
    case VK_ADD:
    case VK_DECIMAL:
      m |= EVENTFLAG_IS_KEY_PAD;
      break;
    // The message names only Shift, not which one, so the side is taken from the left and right
    // key states. With both held, both flags are set. Control and Alt work the same way.
    case VK_SHIFT:
      if (Down(VK_LSHIFT)) m |= EVENTFLAG_IS_LEFT;
      if (Down(VK_RSHIFT)) m |= EVENTFLAG_IS_RIGHT;
      break;
    case VK_CONTROL:
      if (Down(VK_LCONTROL)) m |= EVENTFLAG_IS_LEFT;
      if (Down(VK_RCONTROL)) m |= EVENTFLAG_IS_RIGHT;
      break;
    case VK_MENU:
      if (Down(VK_LMENU)) m |= EVENTFLAG_IS_LEFT;
      if (Down(VK_RMENU)) m |= EVENTFLAG_IS_RIGHT;
      break;
    case VK_LWIN:
      m |= EVENTFLAG_IS_LEFT;
      break;
    case VK_RWIN:
      m |= EVENTFLAG_IS_RIGHT;
      break;
    default:
      if (wParam >= VK_NUMPAD0 && wParam <= VK_NUMPAD9) m |= EVENTFLAG_IS_KEY_PAD;
      break;
  }
  return m;
}

// Only the last element of a name the page or server suggested, so a
// download never leaves the folder it is given.
std::wstring SafeFileName(const std::wstring& suggested) {
  // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  // "a/b\c.txt" gives "c.txt", and a name that ends in a separator gives an empty one.
  std::wstring name = suggested.substr(suggested.find_last_of(L"/\\") + 1);
  if (name == L"." || name == L"..") name.clear();
  return name;
}

}  // namespace

// Makes the engine side and waits for it. A hosted page starts at the size of the host's client
// area; without a host window it gets no parent and an empty rectangle. Returns false if the
// engine made no browser, and may be called again after a page has ended.
bool Browser::CreateBrowser() {
  CefWindowInfo info;
  if (m_offScreen) {
    info.SetAsWindowless(nullptr);
  } else {
    RECT rc{0, 0, 0, 0};
    HWND parent = nullptr;
    if (m_hostWnd) {
      RECT client = m_hostWnd->GetPageClientRect();
      rc.right = client.right - client.left;
      rc.bottom = client.bottom - client.top;
      parent = m_hostWnd->GetPageHwnd();
    }
    info.SetAsChild(parent, rc);
  }
  CefBrowserSettings settings;
  settings.windowless_frame_rate = 60;
  // Cleared before the engine call, because OnAfterCreated can run inside it and keeps the browser
  // only while m_closed is false.
  m_closed = false;
  // Each new page may log its loss once more; see LiveMainFrame.
  m_goneLogged = false;
  m_browser = CefBrowserHost::CreateBrowserSync(info, this, CefString(), settings, nullptr,
                                                CefRequestContext::GetGlobalContext());
  return m_browser != nullptr;
}

void Browser::CloseBrowser() {
  // Callbacks may still come until the engine finishes the close; with both
  // windows forgotten none reaches a destroyed window.
  m_hostWnd = nullptr;
  m_osrWnd = nullptr;
  // Set before the engine is asked to close, so OnBeforeClose takes this as a wanted close and
  // does not report the page as gone.
  m_closed = true;
  // The forced close skips the page's unload prompt, which could otherwise hold up or cancel the
  // close.
  if (m_browser) m_browser->GetHost()->CloseBrowser(true);
  m_browser = nullptr;
}

// Gives the main frame, or null when there is no browser or the frame is no longer valid. The loss
// is logged once until CreateBrowser runs again, so repeated calls on an ended page do not flood
// the log. The argument only names the caller in that line.
CefRefPtr<CefFrame> Browser::LiveMainFrame(const char* call) {
  CefRefPtr<CefFrame> frame = m_browser ? m_browser->GetMainFrame() : nullptr;
  if (frame && frame->IsValid()) return frame;
  if (!m_goneLogged) {
    m_goneLogged = true;
    GLog::ErrorLogFmt("Browser::%s: the page has no engine side; nothing is done", call);
  }
  return nullptr;
}

void Browser::LoadUrl(const wchar_t* url) {
  if (!url) return;
  if (CefRefPtr<CefFrame> frame = LiveMainFrame("LoadUrl")) frame->LoadURL(CefString(url));
}

void Browser::ExecuteJavaScript(const wchar_t* code, const wchar_t* scriptUrl, int startLine) {
  if (!code) return;
  if (CefRefPtr<CefFrame> frame = LiveMainFrame("ExecuteJavaScript"))
    frame->ExecuteJavaScript(CefString(code), CefString(scriptUrl ? scriptUrl : L""), startLine);
}

// Off-screen there is no child to move: WasResized makes the engine ask GetViewRect for the new
// size and then paint at it. If the bitmap already has that size, nothing is asked. A hosted page
// has its child window moved to fill the host from its top left corner.
void Browser::OnHostResize(int width, int height) {
  if (!m_browser) return;
  if (m_offScreen) {
    if (!m_osrWnd) return;
    if (m_viewBitmap && m_viewBitmap->Width() == width && m_viewBitmap->Height() == height) return;
    m_browser->GetHost()->WasResized();
    return;
  }
  if (!m_hostWnd) return;
  if (HWND child = m_browser->GetHost()->GetWindowHandle()) MoveWindow(child, 0, 0, width, height, TRUE);
}

// Turns a message position into a page position by subtracting the corner of the page's rectangle:
// x 130 with a left edge of 100 gives 30. The macros keep the sign, so a captured drag beyond the
// left or top edge gives negative values. Returns false when there is no window to measure
// against.
bool Browser::PagePoint(LPARAM lParam, CefMouseEvent& event) {
  PageWindow* w = Window();
  if (!w) return false;
  RECT rc = w->GetPageClientRect();
  event.x = GET_X_LPARAM(lParam) - rc.left;
  event.y = GET_Y_LPARAM(lParam) - rc.top;
  return true;
}

// Maps the nine left, right and middle button messages to a button, a direction and a click count.
// A double-click message is sent as a press with count 2; the release after it goes out with count
// 1. Other messages are dropped.
void Browser::SendMouseClickEvent(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_browser) return;
  CefMouseEvent event;
  if (!PagePoint(lParam, event)) return;
  event.modifiers = MouseModifiers(wParam);
  cef_mouse_button_type_t button = MBT_LEFT;
  bool up = false;
  int clicks = 1;
  switch (message) {
    case WM_LBUTTONDOWN: button = MBT_LEFT; break;
    case WM_LBUTTONUP: button = MBT_LEFT, up = true; break;
    case WM_LBUTTONDBLCLK: button = MBT_LEFT, clicks = 2; break;
    case WM_RBUTTONDOWN: button = MBT_RIGHT; break;
    case WM_RBUTTONUP: button = MBT_RIGHT, up = true; break;
    case WM_RBUTTONDBLCLK: button = MBT_RIGHT, clicks = 2; break;
    case WM_MBUTTONDOWN: button = MBT_MIDDLE; break;
    case WM_MBUTTONUP: button = MBT_MIDDLE, up = true; break;
    case WM_MBUTTONDBLCLK: button = MBT_MIDDLE, clicks = 2; break;
    default: return;
  }
  m_browser->GetHost()->SendMouseClickEvent(event, button, up, clicks);
}

void Browser::SendMouseMoveEvent(UINT, WPARAM wParam, LPARAM lParam) {
  if (!m_browser) return;
  CefMouseEvent event;
  if (!PagePoint(lParam, event)) return;
  PageWindow* w = Window();
  RECT rc = w->GetPageClientRect();
  int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  // The right and bottom edges lie outside: with a left edge of 0 and a width of 800, x 799 is
  // inside and 800 is not.
  bool inside = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
  // Outside the page without capture, the move is sent as a leave, so hover effects end. While the
  // window holds the capture a drag goes on as normal moves. OnCursorChange reads the same flag.
  m_pointerOutside = !inside && !w->PageHasCapture();
  event.modifiers = MouseModifiers(wParam);
  m_browser->GetHost()->SendMouseMoveEvent(event, m_pointerOutside);
}

void Browser::SendMouseWheelEvent(UINT, WPARAM wParam, LPARAM lParam) {
  if (!m_browser) return;
  CefMouseEvent event;
  if (!PagePoint(lParam, event)) return;
  // The high word is signed: 0xFF88 must become -120, not 65416, or the page would scroll the
  // wrong way.
  int delta = static_cast<short>(HIWORD(wParam));
  bool shift = (LOWORD(wParam) & MK_SHIFT) != 0;
  // Shift turns the wheel into horizontal scrolling: the same delta goes to x instead of y.
  m_browser->GetHost()->SendMouseWheelEvent(event, shift ? delta : 0, shift ? 0 : delta);
}

void Browser::SendKeyEvent(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_browser) return;
  CefKeyEvent event;
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
    event.type = KEYEVENT_RAWKEYDOWN;
  } else if (message == WM_KEYUP || message == WM_SYSKEYUP) {
    event.type = KEYEVENT_KEYUP;
  } else {
    // What is neither a press nor a release is sent as a character. The character is then in
    // wParam and goes into both the character and the key code, so 'a' gives 0x61 in each.
    event.type = KEYEVENT_CHAR;
    event.character = static_cast<char16_t>(wParam);
  }
  event.windows_key_code = static_cast<int>(wParam);
  event.native_key_code = static_cast<int>(lParam);
  event.is_system_key = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR;
  event.modifiers = KeyboardModifiers(wParam, lParam, event.type == KEYEVENT_CHAR);
  m_browser->GetHost()->SendKeyEvent(event);
}

void Browser::SendFocusEvent(bool setFocus) {
  if (m_browser) m_browser->GetHost()->SendFocusEvent(setFocus);
}

// Passes a page's call on to the message handler, but only for the five names listed, from an
// origin that passes the check, and while a handler and a window are set. Each refusal returns
// false, which tells the engine the message was not handled.
bool Browser::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) {
  if (!message) return false;
  std::string name = message->GetName().ToString();
  bool windowName = name == "exitClassroom" || name == "openPages" || name == "enterClassroom" || name == "exitApp";
  bool notifyError = name == "NotifyError";
  if (!windowName && !notifyError) return false;
  // The origin the engine gave the sending script's context, never the
  // frame's address, which may lag behind its document.
  std::string origin = message->GetSourceOrigin().ToString();
  if (!frame || !BridgeOrigin::IsTrusted(origin)) {
    GLog::ErrorLogFmt("Browser: %s dropped from %s", name.c_str(), BridgeOrigin::OriginOf(origin).c_str());
    return false;
  }
  // Delivery goes through the handler the page window set, so nothing is
  // delivered once it was cleared.
  if (!m_messageHandler || !Window()) return false;
  // An off-screen page does not deliver NotifyError, although the other four names still go
  // through.
  if (notifyError && m_offScreen) return false;
  return m_messageHandler->OnProcessMessage(browser, sourceProcess, message);
}

bool Browser::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& targetUrl, const CefString&,
                            cef_window_open_disposition_t disposition, bool, const CefPopupFeatures&, CefWindowInfo&,
                            CefRefPtr<CefClient>&, CefBrowserSettings&, CefRefPtr<CefDictionaryValue>&, bool*) {
  // The range covers new foreground and background tabs, popups and new windows. These open in the
  // user's default browser, and true stops the engine from making its own window. Other
  // dispositions are left to the engine.
  if (disposition < WOD_NEW_FOREGROUND_TAB || disposition > WOD_NEW_WINDOW) return false;
  detail::OpenInDefaultBrowser(targetUrl.ToWString());
  return true;
}

void Browser::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  // A browser that appears after CloseBrowser is not kept, or a closed page would come back to
  // life.
  if (!m_closed) m_browser = browser;
}

// Handles an end that nobody here asked for. A wanted close, or the close of another browser that
// shares this client, such as a popup, is ignored. The reference is dropped before PageGone, so
// the window already finds no browser when it is told and can make a new one.
void Browser::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  if (m_closed || !m_browser || !browser || !m_browser->IsSame(browser)) return;
  GLog::ErrorLog("Browser::OnBeforeClose: the page's engine side is gone");
  m_browser = nullptr;
  if (PageWindow* w = Window()) w->PageGone();
}

void Browser::GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) {
  PageWindow* w = Window();
  if (!w) {
    rect = CefRect();
    return;
  }
  RECT rc = w->GetPageClientRect();
  // The view starts at 0,0 wherever the page sits in its host, which matches the positions
  // PagePoint computes.
  rect = CefRect(0, 0, rc.right - rc.left, rc.bottom - rc.top);
}

// Copies the engine's picture into the bitmap the window draws from, because the buffer is valid
// only during this call. Popup layers are skipped. The bitmap is made on the first paint and set
// up again when the size changes, and OnHostResize compares against that size.
void Browser::OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t type, const RectList&, const void* buffer,
                      int width, int height) {
  if (type != PET_VIEW || width <= 0 || height <= 0 || !buffer) return;
  if (!m_viewBitmap) {
    SOUI::IBitmap* bitmap = nullptr;
    SOUI::CurrentRenderFactory()->CreateBitmap(&bitmap);
    if (!bitmap) return;
    m_viewBitmap.Attach(bitmap);
  }
  if (m_viewBitmap->Width() != width || m_viewBitmap->Height() != height) {
    if (FAILED(m_viewBitmap->Init(width, height))) return;
  }
  if (m_offScreen && m_osrWnd) {
    void* bits = m_viewBitmap->LockPixelBits();
    // Four bytes per pixel: 800 by 600 copies 1,920,000 bytes. The cast comes first so the product
    // is computed in size_t and not in int.
    std::memcpy(bits, buffer, static_cast<size_t>(width) * height * 4);
    m_viewBitmap->UnlockPixelBits(bits);
    m_osrWnd->InvalidatePage();
  }
}

void Browser::OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle cursor) {
  // While the pointer is outside, the cursor belongs to whatever lies under it, so the page must
  // not change it.
  if (!m_pointerOutside) SetCursor(cursor);
}

bool Browser::OnSetFocus(CefRefPtr<CefBrowser>, cef_focus_source_t) {
  if (PageWindow* w = Window()) w->FocusPage();
  // True keeps the engine from taking the focus itself; the page window has been asked to handle
  // it.
  return true;
}

void Browser::OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) {
  PageWindow* w = Window();
  if (!w) return;
  std::wstring text = title.ToWString();
  // The pointer refers to a local string, so this must be a send that returns after handling. A
  // posted message would read freed memory.
  w->SendPageMessage(kMsgTitleChange, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Browser::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString& suggestedName,
                               CefRefPtr<CefBeforeDownloadCallback> callback) {
  std::wstring path;
  wchar_t folder[MAX_PATH] = {0};
  std::wstring name = SafeFileName(suggestedName.ToWString());
  // With no usable name or no documents folder the path stays empty, and the engine then falls
  // back to its own default. The save dialog is shown in both cases.
  if (!name.empty() && SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PERSONAL, TRUE)) {
    path = std::wstring(folder);
    if (!path.empty() && path.back() != L'/') path += L"/";
    path += name;
  }
  callback->Continue(CefString(path), true);
}

void Browser::OnRenderProcessTerminated(CefRefPtr<CefBrowser>, cef_termination_status_t status) {
  GLog::InfoLogFmt("Browser::OnRenderProcessTerminated, status:%d", static_cast<int>(status));
}

void Browser::OnProtocolExecution(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                  bool& allowOsExecution) {
  // Pages never start other programs through their URL schemes.
  allowOsExecution = false;
  std::string url = request ? request->GetURL().ToString() : std::string();
  // Only the scheme is logged, since the rest of the address may carry private data: "tel:123"
  // logs "tel".
  GLog::InfoLogFmt("Browser::OnProtocolExecution refused: %s", url.substr(0, url.find(':')).c_str());
}

// The off-screen window gets the status at once. The hosted window gets it posted, so the engine's
// callback has returned before the window's listeners run.
void Browser::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int httpStatusCode) {
  if (m_offScreen) {
    if (m_osrWnd) m_osrWnd->SendPageMessage(kMsgLoadEnd, 0, httpStatusCode);
  } else if (m_hostWnd) {
    m_hostWnd->PostPageMessage(kMsgLoadEnd, 0, httpStatusCode);
  }
}

void Browser::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t errorCode, const CefString&,
                          const CefString&) {
  if (PageWindow* w = Window()) w->SendPageMessage(kMsgLoadError, 0, errorCode);
}

// F12 opens the developer tools unless they are already open. The result is false on each path, so
// the key still reaches the page.
bool Browser::OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, const CefEventHandle*, bool*) {
  // A character event of '{' has the same code as F12: only the key press counts.
  if (event.type != KEYEVENT_RAWKEYDOWN || event.windows_key_code != VK_F12) return false;
  if (!CefCurrentlyOn(TID_UI) || !m_browser) return false;
  CefRefPtr<CefBrowserHost> host = m_browser->GetHost();
  if (!host || host->HasDevTools()) return false;
  CefWindowInfo info;
  info.SetAsPopup(nullptr, CefString("Korvel"));
  host->ShowDevTools(info, nullptr, CefBrowserSettings(), CefPoint());
  return false;
}

bool Browser::OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString&, bool isReload,
                                   CefRefPtr<CefJSDialogCallback> callback) {
  // A reload is confirmed at once without asking the user; leaving the page keeps the engine's own
  // dialog.
  if (!isReload) return false;
  callback->Continue(true, CefString());
  return true;
}

}  // namespace Korvel

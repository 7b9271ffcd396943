/*
 * Shows a browser page inside a windowless SOUI control. The engine paints into a bitmap held by
 * the Browser, the control is invalidated, and WM_PAINT draws that bitmap; input takes the
 * opposite path from the control's messages to the engine. The browser lives from WM_CREATE to
 * WM_DESTROY, and the destructor closes it too. Page results are fired as events from the control
 * itself.
 */
#include "browser/OsrCefWnd.h"

#include <cwctype>

namespace Korvel {
namespace {
// The length check comes first, so the loop never reads past either string.
bool SameNoCase(const std::wstring& a, const wchar_t* b) {
  size_t n = std::wcslen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}
}  // namespace

// The mode and the window are set here because CreateBrowser, called in WM_CREATE, chooses by the
// mode, and size queries need the window.
OsrCefWnd::OsrCefWnd() {
  GetEventSet()->addEvent(EventWebViewNotify::EventID, EventWebViewNotify::EventName());
  GetEventSet()->addEvent(EventTitleChange::EventID, EventTitleChange::EventName());
  GetEventSet()->addEvent(EventUpdateNotify::EventID, EventUpdateNotify::EventName());
  m_browser = new Browser();
  m_browser->SetOffScreen(true);
  m_browser->SetOsrWnd(this);
}

// Released without WM_DESTROY: the browser must still forget this window.
OsrCefWnd::~OsrCefWnd() {
  m_browser->ClearMessageHandler();
  m_browser->CloseBrowser();
}

// Handles "url" itself and leaves other attributes to the base class. Before creation the address
// is only stored for WM_CREATE to load.
HRESULT OsrCefWnd::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) {
  if (!SameNoCase(name, L"url")) return SWindow::SetAttribute(name, value, loading);
  m_url = value;
  if (!loading && IsCreated()) m_browser->LoadUrl(m_url.c_str());
  return S_OK;
}

BOOL OsrCefWnd::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  res = 0;
  switch (msg) {
    case WM_CREATE:
      if (!m_browser->CreateBrowser()) {
        // The result -1 reports that creation failed because there is no page.
        res = -1;
        return TRUE;
      }
      if (!m_url.empty()) m_browser->LoadUrl(m_url.c_str());
      m_browser->SetMessageHandler(this);
      return TRUE;
    case WM_DESTROY:
      // The page is closed before the base class tears the control down, so callbacks no longer
      // reach it.
      m_browser->CloseBrowser();
      m_browser->ClearMessageHandler();
      return SWindow::ProcessSwndMessage(msg, wp, lp, res);
    case WM_SIZE:
      // The base class goes first so that the control has its new rectangle when the engine asks
      // GetViewRect for the size.
      SWindow::ProcessSwndMessage(msg, wp, lp, res);
      m_browser->OnHostResize(LOWORD(lp), HIWORD(lp));
      return TRUE;
    case WM_PAINT:
      // For this control wParam carries the render target, not a device context. Nothing is drawn
      // without one, or before the engine's first paint has made the bitmap.
      if (auto* rt = reinterpret_cast<SOUI::IRenderTarget*>(wp)) {
        if (SOUI::IBitmap* view = m_browser->GetViewBitmap()) {
          RECT rc = GetClientRect();
          rt->DrawBitmap(&rc, view, 0, 0, 0xFF);
        }
      }
      return TRUE;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      m_browser->SendFocusEvent(msg == WM_SETFOCUS);
      return TRUE;
    case WM_MOUSEMOVE:
      m_browser->SendMouseMoveEvent(msg, wp, lp);
      return TRUE;
    case WM_MOUSEWHEEL:
      m_browser->SendMouseWheelEvent(msg, wp, lp);
      return TRUE;
    case WM_IME_STARTCOMPOSITION:
      return TRUE;
    case WM_USER + 102:
    // Consumed without an event: a finished load is not reported to this control's listeners.
    case WM_USER + 104:
      return TRUE;
    case WM_USER + 103: {
      EventTitleChange evt(this);
      if (lp) evt.title = reinterpret_cast<const wchar_t*>(lp);
      FireEvent(evt);
      return TRUE;
    }
    case WM_USER + 105: {
      // Not in this window's own event set: only its owners hear it.
      EventWebLoadErr evt(this);
      evt.hwnd = nullptr;
      evt.code = static_cast<int>(lp);
      res = FireEvent(evt) ? 1 : 0;
      return TRUE;
    }
    default:
      break;
  }
  if (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) {
    // Capture keeps a left-button drag going outside the control; SendMouseMoveEvent then does not
    // treat the pointer as gone.
    if (msg == WM_LBUTTONDOWN) SetCapture();
    if (msg == WM_LBUTTONUP) ReleaseCapture();
    m_browser->SendMouseClickEvent(msg, wp, lp);
    return TRUE;
  }
  if (msg >= WM_KEYDOWN && msg <= WM_UNICHAR) {
    m_browser->SendKeyEvent(msg, wp, lp);
    return TRUE;
  }
  return SWindow::ProcessSwndMessage(msg, wp, lp, res);
}

bool OsrCefWnd::OnProcessMessage(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
  EventWebViewNotify evt(this);
  evt.name = message->GetName().ToWString();
  evt.argument = message->GetArgumentList()->GetString(0).ToWString();
  // The control has no native window of its own, so listeners get a null handle and must use the
  // sender.
  evt.hwnd = nullptr;
  FireEvent(evt);
  return evt.handled > 0;
}

void OsrCefWnd::OnUpdateNotify(const std::wstring& name, int v1, int v2, int v3, int v4, double bytes, int v5, int v6,
                               bool flag) {
  EventUpdateNotify evt(this);
  evt.Set(name, v1, v2, v3, v4, bytes, v5, v6, flag);
  evt.hwnd = nullptr;
  evt.window = this;
  FireEvent(evt);
}

void OsrCefWnd::OnPlayerEnd(int value) {
  EventPlayerEnd evt(this);
  evt.value = value;
  FireEvent(evt);
}

// Gives the handle of the native window that hosts the control, or null while it is in no
// container.
HWND OsrCefWnd::GetPageHwnd() { return GetContainer() ? GetContainer()->GetHostHwnd() : nullptr; }

LRESULT OsrCefWnd::SendPageMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return SSendMessage(message, wParam, lParam);
}

// Delivered at once, unlike the posted message of CefWnd, so the handler runs inside the caller's
// call.
void OsrCefWnd::PostPageMessage(UINT message, WPARAM wParam, LPARAM lParam) { SSendMessage(message, wParam, lParam); }

// The corner need not be 0,0, as the control can sit anywhere in its host; PagePoint subtracts it
// from mouse positions.
RECT OsrCefWnd::GetPageClientRect() {
  RECT rc;
  GetClientRect(&rc);
  return rc;
}

}  // namespace Korvel

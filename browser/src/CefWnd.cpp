/*
 * Hosts a browser page in a native window and reports what happens in it as events. Input and size
 * messages go down to the Browser, while page results come back as WM_USER messages or direct
 * calls and are raised with the root window as sender. The browser is made in WM_CREATE and closed
 * in WM_DESTROY; if the page ends in between, the next load makes a new one. A page state and a
 * loading overlay follow each load, and a short timer delays the error display.
 */
#include "browser/CefWnd.h"

#include <cwctype>

#include "GLog.h"

namespace Korvel {
namespace {
// Compares without regard to case. The lengths must match first, which also keeps the index inside
// both strings.
bool SameNoCase(const std::wstring& a, const wchar_t* b) {
  size_t n = std::wcslen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}
}  // namespace

CefWnd::CefWnd() : SHostWnd(nullptr) {
  m_events.addEvent(EventWebViewNotify::EventID, EventWebViewNotify::EventName());
  m_events.addEvent(EventUpdateNotify::EventID, EventUpdateNotify::EventName());
  m_events.addEvent(EVT_DWN_CANCLE, L"on_dwn_cancle");
  m_events.addEvent(EVT_TRAN_URL, L"on_tran_url");
  m_events.addEvent(EventTitleChange::EventID, EventTitleChange::EventName());
  m_events.addEvent(EventPlayerEnd::EventID, EventPlayerEnd::EventName());
  m_events.addEvent(EventWebLoadEnd::EventID, EventWebLoadEnd::EventName());
  m_events.addEvent(EventWebLoadErr::EventID, EventWebLoadErr::EventName());
  m_browser = new Browser();
  m_browser->SetHostWnd(this);
}

CefWnd::~CefWnd() {
  // Deleted while its native window lives: destroy it while this is still a
  // CefWnd, so its own teardown runs; then the browser forgets this window
  // whatever happened before, so no late callback reaches freed memory.
  if (::IsWindow(m_hWnd)) DestroyWindow();
  // After a normal WM_DESTROY this is a repeat: CloseBrowser then finds no browser and only clears
  // its window pointers again.
  m_browser->ClearMessageHandler();
  m_browser->CloseBrowser();
}

// Takes only "url", in any case. While the layout is loading or before the window exists, the
// address is just stored, and WM_CREATE loads it later.
HRESULT CefWnd::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) {
  if (!SameNoCase(name, L"url")) return SOUI::E_ATTR_NOT_HANDLED;
  m_url = value;
  if (!loading && m_created) m_browser->LoadUrl(m_url.c_str());
  return S_OK;
}

void CefWnd::PageGone() {
  GLog::ErrorLog("CefWnd::PageGone: the page ended; the next load makes a new one");
  m_pageState = kNothing;
  if (m_overlay) m_overlay->SetState(0);
}

// Makes sure a page exists before a load. It succeeds at once if there is one, and fails outside
// the span between WM_CREATE and WM_DESTROY. A page made here replaces one that ended, so it needs
// the handler and the current size set again, as no WM_SIZE need follow.
bool CefWnd::EnsureBrowser() {
  if (m_browser->GetBrowser()) return true;
  if (!m_created || !m_browser->CreateBrowser()) return false;
  m_browser->SetMessageHandler(this);
  RECT rc = GetPageClientRect();
  m_browser->OnHostResize(rc.right - rc.left, rc.bottom - rc.top);
  return true;
}

void CefWnd::LoadUrl(const SOUI::SStringW& url) {
  // An empty address keeps the last one, which is how Reload brings back a page that ended.
  if (!url.empty()) m_url = url;
  if (EnsureBrowser()) m_browser->LoadUrl(m_url.c_str());
  if (m_showLoading && !m_overlay && GetRoot()) {
    SOUI::SWindow* made = GetRoot()->CreateChildren(L"<include src=\"LAYOUT:PAGE_WEBLOADING_WND\" />");
    // The layout decides what is created, so the class is checked before the cast. The overlay is
    // made once and reused by later loads.
    if (made && made->IsClass(SWebLoadingWnd::GetClassName())) {
      m_overlay = static_cast<SWebLoadingWnd*>(made);
      if (SOUI::SWindow* reload = m_overlay->FindChildByName(L"btn_reload")) {
        reload->subscribeEvent(SOUI::EVT_CMD, [](SOUI::EventArgs*) { return true; });
      }
    }
  }
  if (m_overlay && m_showLoading) m_overlay->SetState(1);
  m_pageState = kLoading;
}

void CefWnd::Reload() {
  CefRefPtr<CefBrowser> browser = m_browser->GetBrowser();
  if (!browser) {
    // A page that ended loads its address again in a new one.
    if (m_created && !m_url.empty()) LoadUrl(SOUI::SStringW());
    return;
  }
  browser->Reload();
  if (m_overlay && m_showLoading) m_overlay->SetState(1);
  m_pageState = kLoading;
}

// The page's address is passed as the script's source, so script errors name it. Without a live
// page the Browser drops the call.
void CefWnd::ExecuteJavaScript(const SOUI::SStringW& script) {
  if (script.empty()) return;
  m_browser->ExecuteJavaScript(script.c_str(), m_url.c_str(), 0);
}

void CefWnd::SetBrowserFocus() { m_browser->SendFocusEvent(true); }
void CefWnd::KillBrowserFocus() { m_browser->SendFocusEvent(false); }

// Returns whether a listener handled the event; callers turn that into a message result.
bool CefWnd::Raise(SOUI::EventArgs& evt) {
  evt.sender = GetRoot();
  m_events.FireEvent(evt);
  return evt.handled > 0;
}

LRESULT CefWnd::OnLoadEnd(int status) {
  // Only 200 counts as loaded; 404 or 0, for instance, is a failure.
  m_pageState = status == 200 ? kLoaded : kFailed;
  if (m_pageState == kLoaded) {
    if (m_overlay) m_overlay->SetState(0);
  } else {
    // The error display waits 100 ms. A load started within that time sets kLoading, and the timer
    // then leaves the overlay alone.
    SetTimer(kErrorTimer, 100);
  }
  EventWebLoadEnd evt(GetRoot());
  evt.success = m_pageState == kLoaded;
  evt.hwnd = m_hWnd;
  evt.status = status;
  return Raise(evt) ? 1 : 0;
}

BOOL CefWnd::ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  res = 0;
  switch (msg) {
    case WM_CREATE:
      if (GetRoot()) GetRoot()->SetAttribute(L"colorBkgnd", L"#ffffffff", FALSE);
      if (!m_browser->CreateBrowser()) {
        // A result of -1 from WM_CREATE makes the window's creation fail, so no window is left
        // without a page.
        res = -1;
        return TRUE;
      }
      if (!m_url.empty()) m_browser->LoadUrl(m_url.c_str());
      m_browser->SetMessageHandler(this);
      // Set last, so SetAttribute and EnsureBrowser act only once the first page exists.
      m_created = true;
      return FALSE;
    case WM_DESTROY:
      m_browser->CloseBrowser();
      m_browser->ClearMessageHandler();
      // From here on EnsureBrowser refuses, so a late load cannot make a page for a window that is
      // going away.
      m_created = false;
      return FALSE;
    case WM_SIZE:
      m_browser->OnHostResize(LOWORD(lp), HIWORD(lp));
      return FALSE;
    case WM_TIMER:
      if (wp == kErrorTimer) {
        // A load that succeeded in the meantime keeps the overlay hidden.
        if (m_overlay && m_showLoading && m_pageState == kFailed) m_overlay->SetState(2);
        // Window timers repeat until killed; this one must fire once per failure.
        KillTimer(kErrorTimer);
      }
      return FALSE;
    case WM_SETFOCUS:
      SetBrowserFocus();
      return TRUE;
    case WM_KILLFOCUS:
      KillBrowserFocus();
      return TRUE;
    case WM_SETCURSOR:
      // The engine's window sets its own cursor.
      res = TRUE;
      return TRUE;
    case WM_MOUSEMOVE:
      m_browser->SendMouseMoveEvent(msg, wp, lp);
      return TRUE;
    case WM_MOUSEWHEEL:
      m_browser->SendMouseWheelEvent(msg, wp, lp);
      return TRUE;
    // Kept from the default handling, which would bring up the system's own composition window.
    case WM_IME_STARTCOMPOSITION:
      return TRUE;
    case WM_USER + 101:
      res = 1;
      return TRUE;
    case WM_USER + 102:
      return TRUE;
    case WM_USER + 103: {
      EventTitleChange evt(GetRoot());
      // The text belongs to the sender and lasts only for this call, so the event must be raised
      // before returning.
      if (lp) evt.title = reinterpret_cast<const wchar_t*>(lp);
      Raise(evt);
      return TRUE;
    }
    case WM_USER + 104:
      res = OnLoadEnd(static_cast<int>(lp));
      return TRUE;
    case WM_USER + 105: {
      GLog::ErrorLogFmt("CefWnd::OnWebLoadErr: errorCode=%d", static_cast<int>(lp));
      EventWebLoadErr evt(GetRoot());
      evt.hwnd = m_hWnd;
      evt.code = static_cast<int>(lp);
      res = Raise(evt) ? 1 : 0;
      return TRUE;
    }
    default:
      break;
  }
  if (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) {
    // With the capture a left-button drag keeps sending moves beyond the window's edge until the
    // button is released.
    if (msg == WM_LBUTTONDOWN) ::SetCapture(m_hWnd);
    if (msg == WM_LBUTTONUP) ::ReleaseCapture();
    m_browser->SendMouseClickEvent(msg, wp, lp);
    return TRUE;
  }
  // The range spans presses, releases and characters with their system variants; SendKeyEvent
  // sorts them by message.
  if (msg >= WM_KEYDOWN && msg <= WM_UNICHAR) {
    m_browser->SendKeyEvent(msg, wp, lp);
    return TRUE;
  }
  return SHostWnd::ProcessWindowMessage(m_hWnd, msg, wp, lp, res);
}

// Passes on the call's name and its first argument as text. The result goes back through the
// Browser to the engine as handled or not.
bool CefWnd::OnProcessMessage(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
  EventWebViewNotify evt(GetRoot());
  evt.name = message->GetName().ToWString();
  evt.argument = message->GetArgumentList()->GetString(0).ToWString();
  evt.hwnd = m_hWnd;
  return Raise(evt);
}

void CefWnd::OnUpdateNotify(const std::wstring& name, int v1, int v2, int v3, int v4, double bytes, int v5, int v6,
                            bool flag) {
  EventUpdateNotify evt(GetRoot());
  evt.Set(name, v1, v2, v3, v4, bytes, v5, v6, flag);
  evt.hwnd = m_hWnd;
  evt.window = this;
  Raise(evt);
}

void CefWnd::OnPlayerEnd(int value) {
  EventPlayerEnd evt(GetRoot());
  evt.value = value;
  Raise(evt);
}

LRESULT CefWnd::SendPageMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_hWnd ? ::SendMessageW(m_hWnd, message, wParam, lParam) : 0;
}

// Returns before the message is handled, so lParam must not point to data of the caller.
void CefWnd::PostPageMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_hWnd) ::PostMessageW(m_hWnd, message, wParam, lParam);
}

// A client rectangle starts at 0,0, so PagePoint's subtraction changes nothing for this window.
// Without a window it is empty.
RECT CefWnd::GetPageClientRect() {
  RECT rc{0, 0, 0, 0};
  if (m_hWnd) ::GetClientRect(m_hWnd, &rc);
  return rc;
}

}  // namespace Korvel

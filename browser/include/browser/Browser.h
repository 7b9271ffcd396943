// The engine client of one page: creates and closes its browser, turns the
// engine's callbacks into messages and calls on its page window, and carries
// the off-screen input path.
#pragma once

#include <cstdint>
#include <vector>

#include "browser/PageWindow.h"
#include "cef/CefClient.h"
#include "soui/SRender.h"

namespace Korvel {

// Page window messages (wParam is 0).
constexpr UINT kMsgTitleChange = WM_USER + 103;  // lParam: const wchar_t* title, valid during the call
constexpr UINT kMsgLoadEnd = WM_USER + 104;      // lParam: HTTP status
constexpr UINT kMsgLoadError = WM_USER + 105;    // lParam: network error code

// UI thread only; every callback comes from the engine's message-loop step.
class Browser : public CefClient,
                public CefLifeSpanHandler,
                public CefRenderHandler,
                public CefFocusHandler,
                public CefDisplayHandler,
                public CefContextMenuHandler,
                public CefDownloadHandler,
                public CefRequestHandler,
                public CefLoadHandler,
                public CefKeyboardHandler,
                public CefJSDialogHandler,
                public CefResourceRequestHandler {
 public:
  Browser() = default;

  void SetHostWnd(PageWindow* window) { m_hostWnd = window; }
  void SetOsrWnd(PageWindow* window) { m_osrWnd = window; }
  void SetOffScreen(bool offScreen) { m_offScreen = offScreen; }
  void SetMessageHandler(MessageHandler* handler) { m_messageHandler = handler; }
  void ClearMessageHandler() { m_messageHandler = nullptr; }

  bool CreateBrowser();
  // Forgets both page windows, force-closes the engine browser and drops it.
  void CloseBrowser();
  CefRefPtr<CefBrowser> GetBrowser() const { return m_browser; }
  void LoadUrl(const wchar_t* url);
  void ExecuteJavaScript(const wchar_t* code, const wchar_t* scriptUrl, int startLine);
  void OnHostResize(int width, int height);
  void SendKeyEvent(UINT message, WPARAM wParam, LPARAM lParam);
  void SendMouseClickEvent(UINT message, WPARAM wParam, LPARAM lParam);
  void SendMouseMoveEvent(UINT message, WPARAM wParam, LPARAM lParam);
  void SendMouseWheelEvent(UINT message, WPARAM wParam, LPARAM lParam);
  void SendFocusEvent(bool setFocus);
  // The last painted view of an off-screen page (32-bit BGRA), or null.
  SOUI::IBitmap* GetViewBitmap() const { return m_viewBitmap.get(); }
  bool IsPointerOutside() const { return m_pointerOutside; }

  // Handlers.
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefFocusHandler> GetFocusHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId sourceProcess,
                                CefRefPtr<CefProcessMessage> message) override;

  bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& targetUrl, const CefString&,
                     cef_window_open_disposition_t disposition, bool, const CefPopupFeatures&, CefWindowInfo&,
                     CefRefPtr<CefClient>&, CefBrowserSettings&, CefRefPtr<CefDictionaryValue>&, bool*) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  bool DoClose(CefRefPtr<CefBrowser>) override { return false; }
  // Without a close of ours the engine side ended (its process died): the
  // page window hears that its page is gone.
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  void GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override;
  void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t type, const RectList&, const void* buffer, int width,
               int height) override;
  void OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle cursor) override;

  bool OnSetFocus(CefRefPtr<CefBrowser>, cef_focus_source_t) override;
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override;
  void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString& suggestedName,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;

  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                 CefRefPtr<CefRequest>, bool, bool, const CefString&,
                                                                 bool&) override {
    return this;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, cef_termination_status_t status) override;
  void OnProtocolExecution(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                           bool& allowOsExecution) override;

  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int httpStatusCode) override;
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t errorCode, const CefString&,
                   const CefString&) override;

  bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, const CefEventHandle*, bool*) override;

  bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString&, bool isReload,
                            CefRefPtr<CefJSDialogCallback> callback) override;

 private:
  PageWindow* Window() const { return m_offScreen ? m_osrWnd : m_hostWnd; }
  bool PagePoint(LPARAM lParam, CefMouseEvent& event);
  // The main frame to call, or null (logged once per page) when the page's
  // engine side is gone.
  CefRefPtr<CefFrame> LiveMainFrame(const char* call);

  CefRefPtr<CefBrowser> m_browser;
  PageWindow* m_hostWnd = nullptr;
  PageWindow* m_osrWnd = nullptr;
  bool m_pointerOutside = true;
  MessageHandler* m_messageHandler = nullptr;
  bool m_offScreen = false;
  SOUI::SAutoRefPtr<SOUI::IBitmap> m_viewBitmap;
  bool m_closed = false;
  bool m_goneLogged = false;
};

}  // namespace Korvel

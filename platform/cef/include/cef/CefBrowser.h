// Browsers, their hosts and frames, and the records that create them and
// carry input. Every operation here is called on the UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "cef/CefBase.h"
#include "cef/CefValues.h"

class CefBrowser;
class CefBrowserHost;
class CefClient;
class CefV8Context;

struct CefWindowInfo {
  CefWindowHandle parent_window = nullptr;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  CefString window_name;
  bool windowless_rendering_enabled = false;
  bool popup = false;

  void SetAsChild(CefWindowHandle parent, RECT rect) {
    parent_window = parent;
    x = rect.left, y = rect.top, width = rect.right - rect.left, height = rect.bottom - rect.top;
    windowless_rendering_enabled = false;
    popup = false;
  }
  void SetAsPopup(CefWindowHandle parent, const CefString& title) {
    parent_window = parent;
    window_name = title;
    windowless_rendering_enabled = false;
    popup = true;
  }
  void SetAsWindowless(CefWindowHandle parent) {
    parent_window = parent;
    windowless_rendering_enabled = true;
    popup = false;
  }
};

struct CefBrowserSettings {
  size_t size = sizeof(CefBrowserSettings);
  int windowless_frame_rate = 30;
};

struct CefPopupFeatures {
  int x = 0, xSet = 0, y = 0, ySet = 0, width = 0, widthSet = 0, height = 0, heightSet = 0;
};

struct CefMouseEvent {
  int x = 0;
  int y = 0;
  uint32_t modifiers = 0;
};

struct CefKeyEvent {
  cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
  uint32_t modifiers = 0;
  int windows_key_code = 0;
  int native_key_code = 0;
  int is_system_key = 0;
  char16_t character = 0;
  char16_t unmodified_character = 0;
  int focus_on_editable_field = 0;
};

// The native message behind a key event, when there is one.
struct CefEventHandle {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// The request context a browser loads in; this engine has one, the global one.
class CefRequestContext : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefRequestContext> GetGlobalContext();
};

class CefFrame : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual bool IsMain() = 0;
  virtual bool IsFocused() = 0;
  virtual CefString GetName() = 0;
  virtual int64_t GetIdentifier() = 0;
  virtual CefRefPtr<CefFrame> GetParent() = 0;
  virtual CefString GetURL() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Renderer side: the frame's current script context.
  virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
  virtual void LoadURL(const CefString& url) = 0;
  virtual void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine) = 0;
  // From the renderer side to PID_BROWSER, or from the browser side to
  // PID_RENDERER; delivered asynchronously and in order.
  virtual void SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message) = 0;
};

class CefBrowser : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual bool CanGoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual bool IsLoading() = 0;
  virtual void Reload() = 0;
  virtual void ReloadIgnoreCache() = 0;
  virtual void StopLoad() = 0;
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  virtual bool HasDocument() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFrame(int64_t identifier) = 0;
  virtual size_t GetFrameCount() = 0;
  virtual void GetFrameIdentifiers(std::vector<int64_t>& identifiers) = 0;
};

class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  // Creates a browser on the UI thread; null on failure (not started, not on
  // the UI thread, no client, or windowless while the engine's windowless
  // rendering is off).
  static CefRefPtr<CefBrowser> CreateBrowserSync(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                 const CefString& url, const CefBrowserSettings& settings,
                                                 CefRefPtr<CefDictionaryValue> extraInfo,
                                                 CefRefPtr<CefRequestContext> requestContext);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Force: no before-unload prompt. The close completes at a later
  // message-loop step with the life-span handler's OnBeforeClose; callbacks
  // queued before it still arrive.
  virtual void CloseBrowser(bool forceClose) = 0;
  virtual bool TryCloseBrowser() = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual CefWindowHandle GetWindowHandle() = 0;
  virtual CefWindowHandle GetOpenerWindowHandle() = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
  virtual bool IsWindowRenderingDisabled() = 0;
  virtual void WasResized() = 0;
  virtual void WasHidden(bool hidden) = 0;
  virtual void Invalidate(cef_paint_element_type_t type) = 0;
  virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
  virtual void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouseUp,
                                   int clickCount) = 0;
  virtual void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) = 0;
  virtual void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) = 0;
  virtual void SendFocusEvent(bool setFocus) = 0;
  virtual void SendCaptureLostEvent() = 0;
  virtual void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                            const CefBrowserSettings& settings, const CefPoint& inspectElementAt) = 0;
  virtual void CloseDevTools() = 0;
  virtual bool HasDevTools() = 0;
};

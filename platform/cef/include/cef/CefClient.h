// The client of a browser and the handlers it provides. Browser-side
// callbacks run only inside CefDoMessageLoopWork, on the UI thread. Every
// default does what the engine does when no handler is given.
#pragma once

#include <map>
#include <vector>

#include "cef/CefBrowser.h"

class CefRequest : public virtual CefBaseRefCounted {
 public:
  using HeaderMap = std::multimap<CefString, CefString>;
  static CefRefPtr<CefRequest> Create();
  CefString GetURL() const { return url_; }
  void SetURL(const CefString& url) { url_ = url; }
  CefString GetMethod() const { return method_; }
  void SetMethod(const CefString& method) { method_ = method; }
  void GetHeaderMap(HeaderMap& headers) const { headers = headers_; }
  void SetHeaderMap(const HeaderMap& headers) { headers_ = headers; }

 private:
  CefString url_;
  CefString method_ = CefString("GET");
  HeaderMap headers_;
};

class CefRequestCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(bool allow) = 0;
  virtual void Cancel() = 0;
};

class CefDownloadItem : public virtual CefBaseRefCounted {
 public:
  CefDownloadItem(const CefString& url, const CefString& suggestedName, const CefString& mimeType, int64_t totalBytes)
      : url_(url), name_(suggestedName), mime_(mimeType), total_(totalBytes) {}
  bool IsValid() const { return true; }
  CefString GetURL() const { return url_; }
  CefString GetSuggestedFileName() const { return name_; }
  CefString GetMimeType() const { return mime_; }
  int64_t GetTotalBytes() const { return total_; }

 private:
  CefString url_, name_, mime_;
  int64_t total_;
};

class CefBeforeDownloadCallback : public virtual CefBaseRefCounted {
 public:
  // An empty path means the engine's own default folder.
  virtual void Continue(const CefString& downloadPath, bool showDialog) = 0;
};

class CefJSDialogCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(bool success, const CefString& userInput) = 0;
};

class CefContextMenuParams : public virtual CefBaseRefCounted {};
class CefMenuModel : public virtual CefBaseRefCounted {};

class CefLifeSpanHandler : public virtual CefBaseRefCounted {
 public:
  // Return true to cancel the pop-up.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& /*targetUrl*/,
                             const CefString& /*targetFrameName*/, cef_window_open_disposition_t /*disposition*/,
                             bool /*userGesture*/, const CefPopupFeatures&, CefWindowInfo&, CefRefPtr<CefClient>&,
                             CefBrowserSettings&, CefRefPtr<CefDictionaryValue>&, bool* /*noJavascriptAccess*/) {
    return false;
  }
  virtual void OnAfterCreated(CefRefPtr<CefBrowser>) {}
  virtual bool DoClose(CefRefPtr<CefBrowser>) { return false; }
  virtual void OnBeforeClose(CefRefPtr<CefBrowser>) {}
};

class CefRenderHandler : public virtual CefBaseRefCounted {
 public:
  using RectList = std::vector<CefRect>;
  virtual void GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) = 0;
  virtual void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t /*type*/, const RectList& /*dirtyRects*/,
                       const void* /*buffer*/, int /*width*/, int /*height*/) = 0;
  virtual void OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle) {}
};

class CefFocusHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnTakeFocus(CefRefPtr<CefBrowser>, bool /*next*/) {}
  // Return true to cancel the engine's own focus change.
  virtual bool OnSetFocus(CefRefPtr<CefBrowser>, cef_focus_source_t) { return false; }
  virtual void OnGotFocus(CefRefPtr<CefBrowser>) {}
};

class CefDisplayHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& /*url*/) {}
  virtual void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& /*title*/) {}
};

class CefContextMenuHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                                   CefRefPtr<CefMenuModel>) {}
};

class CefDownloadHandler : public virtual CefBaseRefCounted {
 public:
  // Without a call of callback->Continue the download is cancelled.
  virtual void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString& /*suggestedName*/,
                                CefRefPtr<CefBeforeDownloadCallback>) = 0;
};

class CefResourceRequestHandler : public virtual CefBaseRefCounted {
 public:
  virtual cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                                                  CefRefPtr<CefRequestCallback>) {
    return RV_CONTINUE;
  }
  // A URL whose scheme this engine does not load; set allowOsExecution to hand
  // it to the operating system.
  virtual void OnProtocolExecution(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                                   bool& /*allowOsExecution*/) {}
};

class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
      CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>, bool /*isNavigation*/, bool /*isDownload*/,
      const CefString& /*requestInitiator*/, bool& /*disableDefaultHandling*/) {
    return nullptr;
  }
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, cef_termination_status_t) {}
};

class CefLoadHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool /*isLoading*/, bool /*canGoBack*/,
                                    bool /*canGoForward*/) {}
  virtual void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_transition_type_t) {}
  virtual void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int /*httpStatusCode*/) {}
  virtual void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t /*errorCode*/,
                           const CefString& /*errorText*/, const CefString& /*failedUrl*/) {}
};

class CefKeyboardHandler : public virtual CefBaseRefCounted {
 public:
  // Return true when the handler consumed the event.
  virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent&, const CefEventHandle* /*osEvent*/,
                             bool* /*isKeyboardShortcut*/) {
    return false;
  }
  virtual bool OnKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent&, const CefEventHandle*) { return false; }
};

class CefJSDialogHandler : public virtual CefBaseRefCounted {
 public:
  // Return true when the handler runs the dialog (and calls the callback);
  // false leaves it to the engine's own dialog.
  virtual bool OnJSDialog(CefRefPtr<CefBrowser>, const CefString& /*originUrl*/, cef_jsdialog_type_t,
                          const CefString& /*messageText*/, const CefString& /*defaultPromptText*/,
                          CefRefPtr<CefJSDialogCallback>, bool& /*suppressMessage*/) {
    return false;
  }
  virtual bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString& /*messageText*/, bool /*isReload*/,
                                    CefRefPtr<CefJSDialogCallback>) {
    return false;
  }
};

class CefClient : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
  virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
  virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
  virtual CefRefPtr<CefFocusHandler> GetFocusHandler() { return nullptr; }
  virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() { return nullptr; }
  virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
  virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderHandler> GetRenderHandler() { return nullptr; }
  virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
  // A message from the renderer side of one of this client's frames.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId /*sourceProcess*/,
                                        CefRefPtr<CefProcessMessage>) {
    return false;
  }
};

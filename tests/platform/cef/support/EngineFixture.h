// A started engine with a recording client and an application whose renderer
// side puts one native function, "ping", on every frame's window object.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cef/CefApp.h"
#include "cef/CefCookie.h"
#include "cef/CefTesting.h"

// Sends a process message "ping" with the string arguments to the browser.
class PingHandler : public CefV8Handler {
 public:
  // The receiver and the exception string are left unnamed because they are not used: ping acts
  // the same whatever object it is called on and raises no script exception.
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override;
};

// One object is both the application and its render process handler, so a test reads what happened
// on either side from the same three lists.
class TestApp : public CefApp, public CefRenderProcessHandler {
 public:
  void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> line) override;
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context>) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override;

  // One entry for each command line processed; an empty string stands for the browser process.
  std::vector<std::string> processTypes;
  std::vector<std::string> contexts;  // "created <url>" / "released <url>"
  // Only names are kept; the arguments of these messages are dropped.
  std::vector<std::string> rendererMessages;
};

// Records every callback as one line of text.
class RecordingClient : public CefClient,
                        public CefLifeSpanHandler,
                        public CefDisplayHandler,
                        public CefLoadHandler,
                        public CefKeyboardHandler,
                        public CefRequestHandler,
                        public CefResourceRequestHandler,
                        public CefDownloadHandler,
                        public CefJSDialogHandler,
                        public CefRenderHandler {
 public:
  // These getters all return this same object, so callbacks of different handlers end up in one
  // log in the order they arrive. A handler interface added to the class receives nothing until a
  // getter returns it.
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override;
  bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url, const CefString&,
                     cef_window_open_disposition_t disposition, bool, const CefPopupFeatures&, CefWindowInfo&,
                     CefRefPtr<CefClient>&, CefBrowserSettings&, CefRefPtr<CefDictionaryValue>&, bool*) override;
  // The line is the bare word, so Lines("created") finds it, and its place in the log shows what
  // came before and after.
  void OnAfterCreated(CefRefPtr<CefBrowser>) override { log.push_back("created"); }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { log.push_back("closed"); }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override { log.push_back("title " + title.ToString()); }
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_transition_type_t) override;
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override;
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_errorcode_t code, const CefString& text,
                   const CefString& url) override;
  bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& e, const CefEventHandle*, bool*) override;
  // Answers for every request with this object, which is how OnProtocolExecution gets called,
  // since that callback belongs to the resource request handler. The last parameter, which could
  // turn off default handling, is left as it came.
  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                 CefRefPtr<CefRequest>, bool, bool, const CefString&,
                                                                 bool&) override {
    return this;
  }
  void OnProtocolExecution(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                           bool& allow) override;
  void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString& name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;
  bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString& message, bool isReload,
                            CefRefPtr<CefJSDialogCallback> callback) override;
  // The size is read from the fields at each call, so a test can change them while a browser is
  // open; the engine sees the new size when it next asks.
  void GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override { rect = CefRect(0, 0, viewWidth, viewHeight); }
  void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t type, const RectList&, const void* buffer, int width,
               int height) override;

  // Grows in callback order and is not cleared here, so a test that looks at a second step must
  // allow for lines from the first.
  std::vector<std::string> log;
  // With true a popup is logged but no browser opens for it.
  bool cancelPopups = true;
  bool consumeKeys = false;
  // Copied into the allow result of OnProtocolExecution; false keeps the URL from being passed to
  // the system's handler.
  bool allowProtocols = false;
  // Empty means the download callback is not run, unless continueWithEmptyPath is set.
  std::string downloadPath;
  bool continueWithEmptyPath = false;  // answer with "": the engine's own folder
  // Read only while handleBeforeUnload is true: true lets the page go, false keeps it open.
  bool leaveOnBeforeUnload = true;
  // False still logs the question but leaves the answer to the engine.
  bool handleBeforeUnload = true;
  int viewWidth = 4;  // what GetViewRect reports
  int viewHeight = 2;
};

// GoogleTest builds a new fixture object for each test, so the log, the lists and the flags start
// fresh every time.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A browser made by the fixture's client; windowless when asked.
  CefRefPtr<CefBrowser> MakeBrowser(const std::string& url = "", bool windowless = false);
  // Lines of the log that start with prefix.
  std::vector<std::string> Lines(const std::string& prefix) const;

  // Created in SetUp and null before it, as is client_.
  CefRefPtr<TestApp> app_;
  CefRefPtr<RecordingClient> client_;
  // A derived fixture can fill in more settings before it calls EngineTest::SetUp, which sets only
  // the sandbox and windowless fields and then starts the engine.
  CefSettings settings_;
};

// A file URL for a page written to a temporary folder.
std::string WritePage(const std::string& name, const std::string& html);

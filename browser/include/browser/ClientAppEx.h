// The application object handed to the engine in every process: browser
// switches in the browser process, the page bridge in renderer processes.
#pragma once

#include "cef/CefApp.h"

// The page bridge: five functions on every page's window object. A call with
// exactly one argument from a frame of the service becomes a process message
// to the browser process. Renderer thread only.
class CCEFV8HandlerEx : public CefV8Handler {
 public:
  static constexpr int kNameCount = 5;
  CCEFV8HandlerEx();
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;
  const CefString& Name(int index) const { return names_[index]; }

 private:
  CefString names_[kNameCount];
};

// One per process, owned by the engine through its reference count. The
// browser-process part runs on the UI thread inside engine start-up.
class ClientAppEx : public CefApp, public CefRenderProcessHandler {
 public:
  ClientAppEx();

  void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) override;
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  void OnWebKitInitialized() override {}
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) override {}
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                CefRefPtr<CefProcessMessage>) override {
    return false;
  }

 private:
  CefRefPtr<CCEFV8HandlerEx> m_v8Handler;
};

// The backend behind the engine's process calls. The in-process engine loads
// pages itself; another backend (a browser driven over its debugging
// protocol) can stand behind the same calls.
#pragma once

#include <memory>

#include "cef/CefApp.h"
#include "cef/CefCookie.h"

namespace cef_engine {

class Engine {
 public:
  virtual ~Engine() = default;
  // On the UI thread, after the command line was processed.
  virtual bool Start(const CefSettings& settings, CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> commandLine) = 0;
  virtual void DoWork() = 0;
  virtual void Stop() = 0;
  virtual CefRefPtr<CefBrowser> CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                              const CefString& url, const CefBrowserSettings& settings) = 0;
  virtual CefRefPtr<CefCookieManager> CookieManager() = 0;
};

std::unique_ptr<Engine> MakeInProcessEngine();

// The running engine, or null.
Engine* Current();
bool OnUiThread();

}  // namespace cef_engine

// The backend behind the engine's process calls. The in-process engine loads
// pages itself; another backend (a browser driven over a pipe) can stand
// behind the same calls.
//
// The contract every backend keeps:
// - Browser-side callbacks run only inside DoWork, on the UI thread, and
//   DoWork never blocks. The UI loop calls it from its idle step
//   (CefDoMessageLoopWork), which runs only when the loop comes round.
// - Whenever the backend queues anything for DoWork, from any thread (a load
//   finished on a worker, a message read from a pipe, a task queued by a
//   callback on the UI thread itself), it calls LoopWaker::Wake after the
//   item is queued. A loop blocked waiting for messages then comes round and
//   runs its idle step; no work waits for an unrelated message.
#pragma once

#include <memory>

#include "cef/CefApp.h"
#include "cef/CefCookie.h"

namespace cef_engine {

// Makes the UI thread's message loop come round. Owned by the process layer;
// it outlives the engine's Stop.
class LoopWaker {
 public:
  virtual ~LoopWaker() = default;
  // Any thread, cheap, never blocks. Calls made before the loop came round
  // coalesce into one wake-up.
  virtual void Wake() = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // On the UI thread, after the command line was processed. waker stays valid
  // until Stop has returned.
  virtual bool Start(const CefSettings& settings, CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> commandLine,
                     LoopWaker& waker) = 0;
  // UI thread: runs what was queued (see above).
  virtual void DoWork() = 0;
  // UI thread: no worker of the engine runs and no Wake call comes afterwards.
  virtual void Stop() = 0;
  virtual CefRefPtr<CefBrowser> CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                              const CefString& url, const CefBrowserSettings& settings) = 0;
  virtual CefRefPtr<CefCookieManager> CookieManager() = 0;
};

std::unique_ptr<Engine> MakeInProcessEngine();
// Drives a Chromium child over its debugging pipe.
std::unique_ptr<Engine> MakeChromiumEngine();
// The engine KORVEL_BROWSER_ENGINE names ("chromium", "in-process", or
// "auto", the default: Chromium when installed, else in-process); the choice
// is logged.
std::unique_ptr<Engine> MakeChosenEngine();

// The running engine, or null.
Engine* Current();
bool OnUiThread();

}  // namespace cef_engine

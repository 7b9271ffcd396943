// Process calls: roles, start-up, the message-loop step and shut-down.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "win32/message.h"
#include "win32/window.h"

#include "Engine.h"
#include "GLog.h"
#include "cef/CefTesting.h"

namespace cef_engine {
namespace {

// Wakes the UI loop with a message to a hidden message-only window of the UI
// thread; the window does nothing with it, the loop's idle step after it runs
// the engine's work. Made and destroyed on the UI thread; Wake from any thread.
class HiddenWindowWaker : public LoopWaker {
 public:
  static constexpr UINT kWakeMessage = WM_APP + 0x101;

  bool Create() {
    // The class is registered at the first Create, and the result is kept for the process: later
    // calls skip registration, and a failed one makes each later Create fail too. A class that
    // already exists counts as registered.
    static const bool registered = [] {
      WNDCLASSW cls{};
      cls.lpfnWndProc = &Proc;
      cls.lpszClassName = kClass;
      return RegisterClassW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return false;
    hwnd_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!hwnd_) return false;
    // Proc is static, so this property is its only way back to the object. Messages sent while the
    // window is being created arrive before it is set, which is why Proc checks for null.
    SetPropW(hwnd_, kProp, static_cast<HANDLE>(this));
    return true;
  }
  ~HiddenWindowWaker() override {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }

  void Wake() override {
    // Calls made while a message is still waiting are folded into it: three calls before Proc runs
    // post one message, so a busy engine cannot flood the queue.
    if (pending_.exchange(true)) return;
    // A window that is gone wakes nobody; the next call tries again.
    if (!PostMessageW(hwnd_, kWakeMessage, 0, 0)) pending_ = false;
  }

 private:
  static constexpr const wchar_t* kClass = L"KorvelEngineWake";
  static constexpr const wchar_t* kProp = L"KorvelEngineWaker";

  // Cleared before the idle step runs the work, so work queued from here on
  // posts again.
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kWakeMessage) {
      if (auto* self = static_cast<HiddenWindowWaker*>(GetPropW(hwnd, kProp))) self->pending_ = false;
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  HWND hwnd_ = nullptr;
  std::atomic<bool> pending_{false};
};

// UI thread state (the thread that called CefInitialize).
std::unique_ptr<HiddenWindowWaker> g_waker;  // outlives g_engine
// Non-null from just before Start until the end of shut-down, and the test for "initialized"
// throughout. It holds a reference to the waker, so it must be reset first.
std::unique_ptr<Engine> g_engine;
std::thread::id g_uiThread;
cef_testing::StartRecord g_start;
std::vector<std::string> g_argsOverride;
bool g_shutdownThrows = false;
bool g_failNextCreate = false;

// The first source that has anything wins: the test override, then argc and argv, then the
// kernel's copy of the command line. A null entry in argv becomes an empty text, so later
// arguments keep their positions.
std::vector<std::string> ProcessArguments(const CefMainArgs& args) {
  if (!g_argsOverride.empty()) return g_argsOverride;
  std::vector<std::string> out;
  if (args.argc > 0 && args.argv) {
    for (int i = 0; i < args.argc; ++i) out.emplace_back(args.argv[i] ? args.argv[i] : "");
    return out;
  }
  // The kernel ends each argument with a NUL, so splitting there keeps spaces and empty arguments
  // intact.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) out.push_back(arg);
  return out;
}

// The pointers in argv borrow from args, which has to stay unchanged until InitFromArgv returns.
CefRefPtr<CefCommandLine> CommandLineFrom(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  return line;
}

}  // namespace

Engine* Current() { return g_engine.get(); }
// False before a start and after shut-down, even on the thread that made the call, because there
// is no engine then.
bool OnUiThread() { return g_engine && std::this_thread::get_id() == g_uiThread; }

bool TakeFailNextCreate() { return std::exchange(g_failNextCreate, false); }

}  // namespace cef_engine

using namespace cef_engine;

// Returns -1 for the main process, which then goes on to CefInitialize, and 0 for a sub-process,
// whose caller should exit with it. The first "--type=" argument decides: "--type=renderer" gives
// "renderer". A bare "--type=" gives an empty type but is still a sub-process, hence the separate
// flag.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void*) {
  ++g_start.executeProcessCalls;
  std::vector<std::string> list = ProcessArguments(args);
  std::string type;
  bool sub = false;
  for (const auto& a : list) {
    if (!sub && a.rfind("--type=", 0) == 0) {
      sub = true;
      type = a.substr(7);
    }
  }
  if (!sub) return -1;
  // A sub-process: it sees its command line like every process, then its
  // (here empty) work is done.
  CefRefPtr<CefCommandLine> line = CommandLineFrom(list);
  if (application) application->OnBeforeCommandLineProcessing(CefString(type), line);
  g_start.subProcessType = type;
  // Read after the application's callback, so switches it added are recorded as well.
  g_start.subProcessSwitches = line->GetOrderedSwitches();
  return 0;
}

// A failed start resets what it made, leaving no engine, so a later call may try again. A call
// while an engine exists is counted but changes nothing else.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application, void*) {
  ++g_start.initializeCalls;
  if (g_engine) return false;
  CefRefPtr<CefCommandLine> line = CommandLineFrom(ProcessArguments(args));
  if (application) application->OnBeforeCommandLineProcessing(CefString(), line);
  // Set before the engine exists, so that OnUiThread already holds for calls made from within
  // Start.
  g_uiThread = std::this_thread::get_id();
  g_start.settings = settings;
  g_waker = std::make_unique<HiddenWindowWaker>();
  if (!g_waker->Create()) {
    g_waker.reset();
    return false;
  }
  g_engine = MakeChosenEngine();
  if (!g_engine->Start(settings, application, line, *g_waker)) {
    // Engine before waker, as in CefShutdown: the engine was handed a reference to it.
    g_engine.reset();
    g_waker.reset();
    return false;
  }
  g_start.initialized = true;
  g_start.settings = settings;
  g_start.switches = line->GetOrderedSwitches();
  return true;
}

void CefDoMessageLoopWork() {
  if (OnUiThread()) g_engine->DoWork();
}

// Stop runs while g_engine is still set, so Current and OnUiThread keep working for whatever it
// calls. Without an engine this only clears the leftovers and is harmless to repeat.
void CefShutdown() {
  ++g_start.shutdownCalls;
  if (g_engine) {
    g_engine->Stop();
    g_engine.reset();
  }
  g_waker.reset();
  g_start.initialized = false;
  // Thrown last, when everything is already torn down, and the flag is cleared first, so the next
  // shut-down does not throw again.
  if (std::exchange(g_shutdownThrows, false)) throw std::runtime_error("engine shut-down failed");
}

bool CefCurrentlyOn(CefThreadId threadId) { return threadId == TID_UI && OnUiThread(); }

CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                        const CefString& url, const CefBrowserSettings& settings,
                                                        CefRefPtr<CefDictionaryValue>, CefRefPtr<CefRequestContext>) {
  // These checks come before the planned failure is taken, so a call from the wrong thread or
  // without a client does not use it up.
  if (!OnUiThread() || !client) return nullptr;
  if (TakeFailNextCreate()) return nullptr;
  // Off-screen pages have to be enabled in the settings given to CefInitialize; asking for one
  // here is not enough.
  if (windowInfo.windowless_rendering_enabled && !g_start.settings.windowless_rendering_enabled) return nullptr;
  return g_engine->CreateBrowser(windowInfo, client, url, settings);
}

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(CefRefPtr<CefCompletionCallback> callback) {
  if (!g_engine) return nullptr;
  CefRefPtr<CefCookieManager> manager = g_engine->CookieManager();
  // An engine may have no cookie manager of its own yet.
  if (manager && callback) manager->FlushStore(callback);
  return manager;
}

CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() {
  // Made at the first call and held until the process ends, independent of the engine, so callers
  // get the same context before a start and after a shut-down.
  static CefRefPtr<CefRequestContext> global = new CefRequestContext();
  return global;
}

namespace cef_testing {

// An empty list ends the override, and the real arguments are used again.
void SetProcessArguments(const std::vector<std::string>& args) { g_argsOverride = args; }
const StartRecord& Start() { return g_start; }
void ResetStart() {
  // Kept while an engine runs, because CreateBrowserSync reads the start settings from this
  // record.
  if (!g_engine) g_start = StartRecord();
}
void SetShutdownThrows(bool throws) { g_shutdownThrows = throws; }
void FailNextCreateBrowser() { g_failNextCreate = true; }

}  // namespace cef_testing

CefRefPtr<CefRequest> CefRequest::Create() { return new CefRequest(); }

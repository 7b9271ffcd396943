// Test hooks of the in-process engine: what it recorded, and events fired on
// demand. Fired events are queued and delivered at the next
// CefDoMessageLoopWork, like the engine's own. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cef/CefApp.h"
#include "cef/CefCookie.h"

namespace cef_testing {

// Arguments the next CefExecuteProcess/CefInitialize read as this process's
// own (empty list: the real ones again).
void SetProcessArguments(const std::vector<std::string>& args);

struct StartRecord {
  bool initialized = false;
  int executeProcessCalls = 0;
  int initializeCalls = 0;
  int shutdownCalls = 0;
  CefSettings settings;
  // Switches after OnBeforeCommandLineProcessing, in order.
  CefCommandLine::SwitchList switches;
  // Process type and switches of the last sub-process start.
  std::string subProcessType;
  CefCommandLine::SwitchList subProcessSwitches;
};
const StartRecord& Start();
// Forget everything recorded (the engine must be stopped).
void ResetStart();
// The next CefShutdown throws std::runtime_error after stopping the engine.
void SetShutdownThrows(bool throws);
// The next CefBrowserHost::CreateBrowserSync fails.
void FailNextCreateBrowser();

struct InputRecord {
  enum Kind { kClick, kMove, kWheel, kKey, kFocus } kind = kClick;
  CefMouseEvent mouse;
  cef_mouse_button_type_t button = MBT_LEFT;
  bool mouseUp = false;
  int clickCount = 0;
  bool mouseLeave = false;
  int deltaX = 0, deltaY = 0;
  CefKeyEvent key;
  bool focus = false;
};

struct ScriptRecord {
  std::string code;
  std::string url;
  int line = 0;
  bool mainFrame = true;
};

struct DevToolsRecord {
  CefWindowInfo windowInfo;
  bool hasClient = false;
  CefPoint inspect;
};

struct DownloadRecord {
  std::string url;
  std::string suggestedName;
  bool continued = false;
  std::string path;
  bool showDialog = false;
};

struct BrowserRecord {
  CefWindowInfo windowInfo;
  CefBrowserSettings settings;
  std::string initialUrl;
  std::vector<std::string> loadedUrls;  // LoadURL calls, in order
  int reloads = 0;
  std::vector<ScriptRecord> scripts;
  std::vector<InputRecord> input;
  int resizes = 0;  // WasResized calls
  int closeCalls = 0;
  bool forceClose = false;
  bool closed = false;  // the close completed
  std::vector<DevToolsRecord> devTools;
  std::vector<DownloadRecord> downloads;
  std::vector<std::string> externalProtocols;  // URLs handed to the system
  int beforeUnloadDialogsShown = 0;            // the engine's own dialog
  int jsDialogsShown = 0;                      // the engine's own dialog
  std::vector<std::string> pageKeys;           // key events the page received ("type:code")
};

// Browsers that exist now, oldest first (pop-ups and closed-but-not-finished
// ones included).
std::vector<CefRefPtr<CefBrowser>> Browsers();
BrowserRecord& Record(CefRefPtr<CefBrowser> browser);

// Any engine: runs the UI thread's loop (its messages, then an engine step)
// until done() holds; false when it still does not after seconds.
bool RunLoopUntil(const std::function<bool()>& done, int seconds = 60);

// True while loads are in flight or callbacks are queued.
bool HasPendingWork();
// Runs message-loop steps until no load is in flight and nothing is queued.
void PumpUntilIdle();
// In-process engine steps and the thread's window messages, in turn, until
// both are quiet (at most 50 rounds).
void PumpUntilQuiet();

// Serves html with this status for url from now on (loads, reloads and
// iframes of url skip the network) and loads it into the frame: new script
// context, title, sub-frames from the html's iframes, load start and end.
void CommitPage(CefRefPtr<CefFrame> frame, const std::string& url, const std::string& html, int status = 200);
// Adds a sub-frame below parent showing url with an empty document; its
// script context and load end come at the next message-loop step.
CefRefPtr<CefFrame> AddSubFrame(CefRefPtr<CefFrame> parent, const std::string& url);

// Page script: call window.<name>(args...) in the frame's current context.
struct ScriptCall {
  bool called = false;  // a function of that name existed and ran
  CefRefPtr<CefV8Value> retval;
  std::string exception;
};
ScriptCall CallFunction(CefRefPtr<CefFrame> frame, const std::string& name, const CefV8ValueList& args);
// Page script: window.<name> = value (null value: delete window.<name>).
void SetGlobal(CefRefPtr<CefFrame> frame, const std::string& name, CefRefPtr<CefV8Value> value);

// Events fired on demand.
void FireTitleChange(CefRefPtr<CefBrowser> browser, const std::string& title);
void FireLoadEnd(CefRefPtr<CefFrame> frame, int status);
void FireLoadError(CefRefPtr<CefFrame> frame, cef_errorcode_t code);
// A page asks for a new window (window.open or a link with a target).
void FirePopup(CefRefPtr<CefFrame> frame, const std::string& url, cef_window_open_disposition_t disposition);
// A key reaching the browser's own native window.
void FireKey(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event);
void FireRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status);
void FirePaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type, const std::vector<uint8_t>& bgra,
               int width, int height);
void FireCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor);
void FireSetFocus(CefRefPtr<CefBrowser> browser, cef_focus_source_t source);
void FireDownload(CefRefPtr<CefBrowser> browser, const std::string& url, const std::string& suggestedName);
void FireJSDialog(CefRefPtr<CefBrowser> browser, cef_jsdialog_type_t type, const std::string& message);
void FireContextMenu(CefRefPtr<CefBrowser> browser);
// The page's before-unload handler: with a message, reloads and navigations
// away ask the JS-dialog handler first (empty: no handler).
void SetBeforeUnload(CefRefPtr<CefBrowser> browser, const std::string& message);
// What the engine's own before-unload dialog answers (default: stay).
void SetDefaultBeforeUnloadAnswer(bool leave);

}  // namespace cef_testing

/*
 * Runs a fresh engine for each EngineTest and turns what it does into lines of text that tests
 * compare. SetUp starts the engine with a TestApp and must succeed before MakeBrowser, which ties
 * each browser to the fixture's one RecordingClient. A page's call to ping goes from PingHandler
 * to the browser side as a process message and comes back as a line in the client's log. The
 * client's flags decide how its callbacks answer the engine, so a test sets them before the event
 * it wants to steer. TearDown shuts the engine down so that the next test can start its own.
 */
#include "support/EngineFixture.h"

#include <filesystem>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace {
// Most tests here drive the in-process engine's hooks; the Chromium tests
// choose their engine themselves and put this choice back.
[[maybe_unused]] const bool kInProcessEngine = setenv("KORVEL_BROWSER_ENGINE", "in-process", 1) == 0;
}  // namespace

// The message takes the name the function was called by, and each argument keeps its index as a
// string. A call ping('a', 'b') sends the message "ping" with [a] [b] and returns 2 to the script.
// Returning true tells V8 that the call was handled.
bool PingHandler::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                          CefRefPtr<CefV8Value>& retval, CefString&) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  for (size_t i = 0; i < arguments.size(); ++i) message->GetArgumentList()->SetString(i, arguments[i]->GetStringValue());
  // A current context exists only while V8 is calling in, so the frame has to be looked up here
  // and not later.
  CefV8Context::GetCurrentContext()->GetFrame()->SendProcessMessage(PID_BROWSER, message);
  retval = CefV8Value::CreateInt(static_cast<int>(arguments.size()));
  return true;
}

// CEF passes an empty process type for the browser process, so only that one gets the extra
// switch, while each call is recorded.
void TestApp::OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> line) {
  processTypes.push_back(processType.ToString());
  if (processType.empty()) line->AppendSwitchWithValue("--browser-side", "1");
}

// A navigation gives the frame a new context with a new global object, so the function has to be
// set again each time.
void TestApp::OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
  contexts.push_back("created " + frame->GetURL().ToString());
  context->GetGlobal()->SetValue("ping", CefV8Value::CreateFunction("ping", new PingHandler()),
                                 V8_PROPERTY_ATTRIBUTE_NONE);
}

void TestApp::OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context>) {
  contexts.push_back("released " + frame->GetURL().ToString());
}

bool TestApp::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                       CefRefPtr<CefProcessMessage> message) {
  rendererMessages.push_back(message->GetName().ToString());
  return true;
}

bool RecordingClient::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefProcessId source,
                                               CefRefPtr<CefProcessMessage> message) {
  std::string line = "message " + message->GetName().ToString() + (source == PID_RENDERER ? " from renderer" : "");
  for (size_t i = 0; i < message->GetArgumentList()->GetSize(); ++i)
    line += " [" + message->GetArgumentList()->GetString(i).ToString() + "]";
  line += " @" + frame->GetURL().ToString();
  log.push_back(line);
  return true;
}

// The line is written whether or not the popup is allowed; returning true makes CEF cancel it. The
// disposition appears as its enum number.
bool RecordingClient::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url,
                                    const CefString&, cef_window_open_disposition_t disposition, bool,
                                    const CefPopupFeatures&, CefWindowInfo&, CefRefPtr<CefClient>&,
                                    CefBrowserSettings&, CefRefPtr<CefDictionaryValue>&, bool*) {
  log.push_back("popup " + url.ToString() + " " + std::to_string(disposition));
  return cancelPopups;
}

void RecordingClient::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_transition_type_t) {
  log.push_back(std::string("start ") + (frame->IsMain() ? "main " : "sub ") + frame->GetURL().ToString());
}

// A main frame that loaded with status 200 gives "end main 200 <url>", so Lines("end main") leaves
// out subframes.
void RecordingClient::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) {
  log.push_back(std::string("end ") + (frame->IsMain() ? "main " : "sub ") + std::to_string(status) + " " +
                frame->GetURL().ToString());
}

void RecordingClient::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_errorcode_t code,
                                  const CefString& text, const CefString& url) {
  log.push_back(std::string("error ") + (frame->IsMain() ? "main " : "sub ") + std::to_string(code) + " " +
                text.ToString() + " " + url.ToString());
}

// Returning true consumes the key before the page sees it.
bool RecordingClient::OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& e, const CefEventHandle*, bool*) {
  log.push_back("key " + std::to_string(e.type) + " " + std::to_string(e.windows_key_code));
  return consumeKeys;
}

void RecordingClient::OnProtocolExecution(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                          bool& allow) {
  log.push_back("protocol " + request->GetURL().ToString());
  allow = allowProtocols;
}

// The download goes ahead only if the callback is run. That takes a path or continueWithEmptyPath;
// the false argument means no save dialog is shown.
void RecordingClient::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString& name,
                                       CefRefPtr<CefBeforeDownloadCallback> callback) {
  log.push_back("download " + name.ToString());
  if (!downloadPath.empty() || continueWithEmptyPath) callback->Continue(downloadPath, false);
}

// Returning false leaves the question to the engine's default handling. Returning true takes it
// over, which is why the callback is answered first.
bool RecordingClient::OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString& message, bool isReload,
                                           CefRefPtr<CefJSDialogCallback> callback) {
  log.push_back("beforeunload " + message.ToString() + (isReload ? " reload" : " leave"));
  if (!handleBeforeUnload) return false;
  callback->Continue(leaveOnBeforeUnload, CefString());
  return true;
}

// Only the first pixel is logged, as its four raw bytes in buffer order, which CEF defines as
// BGRA. The buffer must hold at least one pixel.
void RecordingClient::OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t type, const RectList&,
                              const void* buffer, int width, int height) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  log.push_back("paint " + std::to_string(type) + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
                std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
                std::to_string(p[3]));
}

void EngineTest::SetUp() {
  cef_testing::SetProcessArguments({"prog"});
  app_ = new TestApp();
  client_ = new RecordingClient();
  settings_.no_sandbox = 1;
  settings_.windowless_rendering_enabled = 1;
  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings_, app_.get(), nullptr));
}

void EngineTest::TearDown() {
  CefShutdown();
  cef_testing::ResetStart();
  cef_testing::SetProcessArguments({});
}

// A windowless browser takes its size from the client's GetViewRect, not from here, while a
// windowed one is 100 by 50.
CefRefPtr<CefBrowser> EngineTest::MakeBrowser(const std::string& url, bool windowless) {
  CefWindowInfo info;
  if (windowless) {
    info.SetAsWindowless(nullptr);
  } else {
    info.SetAsChild(nullptr, RECT{0, 0, 100, 50});
  }
  return CefBrowserHost::CreateBrowserSync(info, client_.get(), url, CefBrowserSettings(), nullptr, nullptr);
}

std::vector<std::string> EngineTest::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& l : client_->log) {
    // rfind with start position 0 can match only at the beginning, so this is a prefix test that
    // doesn't search the whole line. An empty prefix returns the whole log.
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

std::string WritePage(const std::string& name, const std::string& html) {
  // The folder is made once, on the first call, and shared by all later pages of this process. The
  // pid in its name keeps test programs running at the same time apart.
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("korvel_cef_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    // atexit takes a plain function, so the lambda can capture nothing and builds the path again.
    // The error_code keeps a failed removal from throwing during exit.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("korvel_cef_" + std::to_string(::getpid())),
                                  ec);
    });
    return d;
  }();
  // The temporary stream closes at the end of this statement, so the page is flushed before its
  // URL is returned. A page of the same name is overwritten.
  std::ofstream(dir / name) << html;
  return "file://" + (dir / name).string();
}

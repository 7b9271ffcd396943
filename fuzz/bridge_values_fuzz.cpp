// What pages hand the page bridge: the address of the calling frame, the
// function name and its one argument of any type. The input is the frame's
// URL, a 0x01 byte, a byte choosing the function and one the argument's
// type, then the argument's text. A call reaches the program exactly when the
// function is one of the bridge's and the frame is a service page, carrying
// the argument's text.
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "browser/BridgeOrigin.h"
#include "browser/ClientAppEx.h"
#include "cef/CefApp.h"
#include "cef/CefTesting.h"
#include "support/FuzzSupport.h"

namespace {

const char kHome[] = "https://web.korvel.example/home";

class Sink : public CefClient {
 public:
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    names.push_back(message->GetName().ToString());
    arguments.push_back(message->GetArgumentList()->GetString(0).ToString());
    return true;
  }
  std::vector<std::string> names, arguments;
};

struct Engine {
  Engine() {
    Korvel::BridgeOrigin::SetHostsForTesting({"web.korvel.example", "ops.korvel.example:8443"});
    // The input reaches the bridge through the in-process engine's hooks.
    setenv("KORVEL_BROWSER_ENGINE", "in-process", 1);
    cef_testing::SetProcessArguments({"Korvel"});
    CefSettings settings;
    settings.no_sandbox = 1;
    if (!CefInitialize(CefMainArgs(), settings, new ClientAppEx(), nullptr)) fuzz::Fail("engine start");
    sink = new Sink();
    CefWindowInfo info;
    info.SetAsChild(nullptr, RECT{0, 0, 10, 10});
    browser = CefBrowserHost::CreateBrowserSync(info, sink.get(), "", CefBrowserSettings(), nullptr, nullptr);
    if (!browser) fuzz::Fail("browser");
    Reload();
  }
  // A fresh main document, which drops the frames added so far.
  void Reload() {
    cef_testing::CommitPage(browser->GetMainFrame(), kHome, "<title>home</title>");
    cef_testing::PumpUntilIdle();
    frames = 0;
  }
  CefRefPtr<Sink> sink;
  CefRefPtr<CefBrowser> browser;
  int frames = 0;
};

bool Ambiguous(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  return url.find('\\') != std::string::npos || url.find('@', start) < url.find_first_of("/?#", start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine* engine = new Engine();  // lives as long as the process
  fuzz::Reader in(data, size);
  const std::string url = in.Until('\x01');
  const uint8_t which = in.Byte();
  const uint8_t type = in.Byte();
  const std::string text = in.Rest();

  const bool trusted = Korvel::BridgeOrigin::IsTrusted(url);
  const std::string origin = Korvel::BridgeOrigin::OriginOf(url);
  if (trusted) {
    std::string scheme = url.substr(0, 6);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_CHECK(scheme == "https:");
    FUZZ_CHECK(!Ambiguous(url));
  }
  // The origin written to the log never carries the query or the fragment.
  FUZZ_CHECK(origin.find('?') == std::string::npos && origin.find('#') == std::string::npos);

  static const char* kNames[] = {"openPages", "enterClassroom", "exitApp", "exitClassroom", "NotifyError", "openpages"};
  const std::string name = kNames[which % 6];
  CefRefPtr<CefV8Value> value;
  switch (type % 6) {
    case 0: value = CefV8Value::CreateString(CefString(text)); break;
    case 1: value = CefV8Value::CreateInt(static_cast<int>(text.size())); break;
    case 2: value = CefV8Value::CreateBool(!text.empty()); break;
    case 3: value = CefV8Value::CreateNull(); break;
    case 4: value = CefV8Value::CreateUndefined(); break;
    default: value = CefV8Value::CreateDouble(static_cast<double>(text.size()) / 3.0); break;
  }

  if (++engine->frames > 200) engine->Reload();
  CefRefPtr<CefFrame> frame = cef_testing::AddSubFrame(engine->browser->GetMainFrame(), url);
  FUZZ_CHECK(frame != nullptr);
  CefDoMessageLoopWork();
  engine->sink->names.clear();
  engine->sink->arguments.clear();
  cef_testing::ScriptCall call = cef_testing::CallFunction(frame, name, {value});
  CefDoMessageLoopWork();
  const bool bridged = which % 6 < 5;
  FUZZ_CHECK(call.called == bridged);
  FUZZ_CHECK(call.exception.empty() || !bridged);
  const bool delivered = bridged && trusted;
  FUZZ_CHECK(engine->sink->names.size() == (delivered ? 1u : 0u));
  if (delivered) {
    FUZZ_CHECK(engine->sink->names[0] == name);
    const std::string expect = type % 6 == 0 ? CefString(text).ToString() : std::string();
    FUZZ_CHECK(engine->sink->arguments[0] == expect);
  }
  return 0;
}

/*
 * Checks which script calls of the bridge functions arrive at the browser side, and in what form.
 * BridgeTest starts CEF for each test, opens a browser with a Sink as its client and commits a
 * page on a service host; Call then runs a function in a frame, and the resulting message shows up
 * in the sink's got list. BridgeOriginTest needs no browser and puts URLs straight to
 * BridgeOrigin::IsTrusted. The service hosts are static state, so both fixtures set them first and
 * clear them at the end.
 */
#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "browser/BridgeOrigin.h"
#include "browser/CefLoad.h"
#include "browser/ClientAppEx.h"
#include "cef/CefTesting.h"

namespace {

// Flattens each message into one line, so a single comparison covers name, argument count,
// arguments, sender and frame: exitApp called with x gives "exitApp(1,x)" followed by the frame's
// URL. A "!" before the URL marks a message that did not come from the renderer process.
class Sink : public CefClient {
 public:
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    auto args = message->GetArgumentList();
    std::string line = message->GetName().ToString() + "(" + std::to_string(args->GetSize());
    for (size_t i = 0; i < args->GetSize(); ++i) line += "," + args->GetString(i).ToString();
    line += ")" + std::string(source == PID_RENDERER ? "" : "!") + frame->GetURL().ToString();
    got.push_back(line);
    return true;
  }
  std::vector<std::string> got;
};

class BridgeTest : public ::testing::Test {
 protected:
  // The hosts and the process arguments are in place before CEF starts, and the browser begins on
  // a trusted page, so a test that calls from the main frame expects delivery.
  void SetUp() override {
    Korvel::BridgeOrigin::SetHostsForTesting({"web.service.test", "ops.service.test:8443"});
    cef_testing::SetProcessArguments({"Korvel"});
    ASSERT_TRUE(Korvel::CefLoad::Initialize());
    sink_ = new Sink();
    CefWindowInfo info;
    info.SetAsChild(nullptr, RECT{0, 0, 10, 10});
    browser_ = CefBrowserHost::CreateBrowserSync(info, sink_.get(), "", CefBrowserSettings(), nullptr, nullptr);
    ASSERT_TRUE(browser_);
    Load(browser_->GetMainFrame(), "https://web.service.test/home");
  }
  void TearDown() override {
    // CEF wants references to its browsers released before it shuts down.
    browser_ = nullptr;
    Korvel::CefLoad::ShutDown();
    cef_testing::SetProcessArguments({});
    Korvel::BridgeOrigin::SetHostsForTesting({});
  }
  void Load(CefRefPtr<CefFrame> frame, const std::string& url) {
    cef_testing::CommitPage(frame, url, "<title>page</title>");
    cef_testing::PumpUntilIdle();
  }
  // The turn of the message loop delivers what the call sent, so tests can look at got right
  // afterwards.
  cef_testing::ScriptCall Call(CefRefPtr<CefFrame> frame, const std::string& name, const CefV8ValueList& args) {
    auto call = cef_testing::CallFunction(frame, name, args);
    CefDoMessageLoopWork();
    return call;
  }
  static CefRefPtr<CefV8Value> Str(const std::string& s) { return CefV8Value::CreateString(s); }

  CefRefPtr<Sink> sink_;
  CefRefPtr<CefBrowser> browser_;
};

}  // namespace

TEST_F(BridgeTest, FiveFunctionsWithOneArgumentSendOneMessage) {
  const char* names[] = {"openPages", "enterClassroom", "exitApp", "exitClassroom", "NotifyError"};
  for (const char* name : names) {
    // Only a call with exactly one argument sends a message. With none or two the script still
    // gets undefined and no exception, so the page cannot tell that nothing was sent.
    for (size_t count : {0u, 1u, 2u}) {
      sink_->got.clear();
      CefV8ValueList args;
      for (size_t i = 0; i < count; ++i) args.push_back(Str("{\"lessonId\":\"123\"}"));
      auto call = Call(browser_->GetMainFrame(), name, args);
      EXPECT_TRUE(call.called) << name;
      EXPECT_TRUE(call.exception.empty()) << name << count;
      EXPECT_TRUE(call.retval && call.retval->IsUndefined());
      std::vector<std::string> expect;
      if (count == 1) expect.push_back(std::string(name) + "(1,{\"lessonId\":\"123\"})https://web.service.test/home");
      EXPECT_EQ(sink_->got, expect) << name << " with " << count;
    }
  }
  // Not one of the five.
  CefRefPtr<CCEFV8HandlerEx> handler = new CCEFV8HandlerEx();
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  // Names are matched by letter case: "openpages" is not "openPages", and false means the handler
  // did not take the call.
  EXPECT_FALSE(handler->Execute("openpages", nullptr, {Str("x")}, retval, exception));
}

// The number 7 is not converted to text. The message still carries one argument, an empty one,
// hence "(1,)".
TEST_F(BridgeTest, NonStringArgumentSendsEmptyText) {
  Call(browser_->GetMainFrame(), "exitApp", {CefV8Value::CreateInt(7)});
  EXPECT_EQ(sink_->got, std::vector<std::string>{"exitApp(1,)https://web.service.test/home"});
}

TEST_F(BridgeTest, OnlyServiceFramesReachTheProgram) {
  // A frame must match scheme, host and port together. ops.service.test is listed with port 8443,
  // so the same host on the default port is refused, and a host that merely starts with a service
  // host's name is refused too.
  struct Case {
    std::string url;
    bool delivered;
  } cases[] = {
      {"https://web.service.test/sub", true},
      {"https://ops.service.test:8443/x", true},
      {"https://ops.service.test/x", false},
      {"http://web.service.test/sub", false},
      {"https://evil.test/?token=secret", false},
      {"https://web.service.test.evil.test/", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) {
    sink_->got.clear();
    CefRefPtr<CefFrame> sub = cef_testing::AddSubFrame(browser_->GetMainFrame(), c.url);
    CefDoMessageLoopWork();
    // Opened after the frame has loaded, so the single line expected below can only come from the
    // call.
    glog_testing::LogCapture capture;
    auto call = Call(sub, "enterClassroom", {Str("{\"lessonId\":\"9\"}")});
    EXPECT_TRUE(call.called && call.exception.empty()) << c.url;
    EXPECT_EQ(sink_->got.size(), c.delivered ? 1u : 0u) << c.url;
    if (!c.delivered) {
      ASSERT_EQ(capture.Lines().size(), 1u) << c.url;
      EXPECT_NE(capture.Lines()[0].find("enterClassroom dropped"), std::string::npos);
      // The log line may name the function, but neither the call's argument nor the query of the
      // frame's URL ("token=secret") may appear in it.
      EXPECT_EQ(capture.Lines()[0].find("lessonId"), std::string::npos);
      EXPECT_EQ(capture.Lines()[0].find("secret"), std::string::npos);
    }
  }
}

// The name becomes part of the test's name, so it must be unique and consist of letters, digits or
// underscores.
struct OriginCase {
  const char* name;
  std::string url;
  bool trusted;
};
// Lets a failing case print its URL instead of the raw bytes of the struct.
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.url; }

class BridgeOriginTest : public ::testing::TestWithParam<OriginCase> {
 protected:
  void SetUp() override { Korvel::BridgeOrigin::SetHostsForTesting({"web.korvel.example", "ops.korvel.example:8443"}); }
  void TearDown() override { Korvel::BridgeOrigin::SetHostsForTesting({}); }
};

// A browser and the URL parser must agree on the host, or a page of another
// host passes for a service page.
TEST_P(BridgeOriginTest, OnlyUrlsWhoseHostIsPlainlyAServiceHostAreTrusted) {
  EXPECT_EQ(Korvel::BridgeOrigin::IsTrusted(GetParam().url), GetParam().trusted) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, BridgeOriginTest,
    ::testing::ValuesIn(std::vector<OriginCase>{
        {"ServiceHost", "https://web.korvel.example/page?x=1#top", true},
        {"ServiceHostWithItsPort", "https://ops.korvel.example:8443/", true},
        {"AtInAPathIsFine", "https://web.korvel.example/u/@me", true},
        {"BackslashBeforeUserInfo", "https://evil.test\\@web.korvel.example/", false},
        {"BackslashAsPathSeparator", "https://web.korvel.example\\evil", false},
        {"BackslashInThePath", "https://web.korvel.example/a\\b", false},
        {"UserInfo", "https://user@web.korvel.example/", false},
        {"UserAndPassword", "https://user:pw@web.korvel.example/", false},
        {"EmptyUserInfo", "https://@web.korvel.example/", false},
        {"ServiceHostAsUserOfAnother", "https://web.korvel.example@evil.test/", false},
        {"PlainHttp", "http://web.korvel.example/", false},
    }),
    [](const ::testing::TestParamInfo<OriginCase>& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, EveryFrameAndEveryReloadGetsTheFunctions) {
  CefRefPtr<CefFrame> main = browser_->GetMainFrame();
  CefRefPtr<CefV8Context> context = main->GetV8Context();
  ASSERT_TRUE(context);
  std::vector<CefString> keys;
  context->GetGlobal()->GetKeys(keys);
  std::vector<std::string> names;
  for (const auto& k : keys) {
    names.push_back(k.ToString());
    // No attribute means the page may overwrite or delete the function, which the second half of
    // this test relies on.
    EXPECT_EQ(context->GetGlobal()->GetAttribute(k), V8_PROPERTY_ATTRIBUTE_NONE);
  }
  // Compares the complete list of global keys in order, so an extra global or a different order of
  // installation fails here as well.
  EXPECT_EQ(names, (std::vector<std::string>{"openPages", "enterClassroom", "exitApp", "exitClassroom", "NotifyError"}));

  // A page that replaces exitApp no longer reaches the program through it...
  cef_testing::SetGlobal(main, "exitApp", CefV8Value::CreateInt(0));
  // The global is now a number, so there is nothing to call and no message is sent.
  EXPECT_FALSE(Call(main, "exitApp", {Str("x")}).called);
  EXPECT_TRUE(sink_->got.empty());
  // ...until a reload installs it again.
  browser_->Reload();
  // The reload has to finish first, since the functions come back with the new page's context.
  cef_testing::PumpUntilIdle();
  EXPECT_TRUE(Call(main, "exitApp", {Str("x")}).called);
  EXPECT_EQ(sink_->got, std::vector<std::string>{"exitApp(1,x)https://web.service.test/home"});
}

// The bridge over a real browser: a service page's own script reaches the
// page window through the renderer handler and the browser client, both of
// which check the calling frame's address; the same script from another
// origin reaches nobody.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "GLogTesting.h"
#include "browser/BridgeOrigin.h"
#include "browser/Browser.h"
#include "browser/ClientAppEx.h"
#include "cef/CefTesting.h"
#include "platform/cef/src/ChromiumEngine.h"
#include "service/LocalService.h"
#include "support/FakePage.h"

namespace {

// The real client, noting which frame each bridge message came from.
class FrameNotingBrowser : public Korvel::Browser {
 public:
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    frames.push_back(message->GetName().ToString() + " @" + (frame ? frame->GetURL().ToString() : ""));
    return Korvel::Browser::OnProcessMessageReceived(browser, frame, source, message);
  }
  std::vector<std::string> frames;
};

class BridgeOriginChromium : public ::testing::Test {
 protected:
  void SetUp() override {
    if (cef_engine::ChromiumProgram().empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    dir_ = std::filesystem::temp_directory_path() / ("korvel_bridge_origin_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "files");
    service::LocalServiceOptions options;
    options.filesDir = (dir_ / "files").string();
    svc_ = std::make_unique<service::LocalService>(options);
    ASSERT_TRUE(svc_->ok()) << svc_->error();
    // The service host is the one the programs are set up with; the same
    // service under its address is another origin.
    Korvel::BridgeOrigin::SetHostsForTesting({svc_->HttpsHost("localhost")});
    setenv("KORVEL_BROWSER_ENGINE", "chromium", 1);
    cef_testing::SetProcessArguments({"Korvel"});
    CefSettings settings;
    settings.no_sandbox = 1;
    settings.cache_path = (dir_ / "cache").string();
    settings.ca_file = svc_->caFile();
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, new ClientAppEx(), nullptr));
    started_ = true;
    browser_ = new FrameNotingBrowser();
    browser_->SetHostWnd(&page_);
    browser_->SetMessageHandler(&sink_);
    ASSERT_TRUE(browser_->CreateBrowser());
  }
  void TearDown() override {
    if (browser_) browser_->CloseBrowser();
    if (started_) CefShutdown();
    cef_testing::SetProcessArguments({});
    setenv("KORVEL_BROWSER_ENGINE", "in-process", 1);
    Korvel::BridgeOrigin::SetHostsForTesting({});
    svc_.reset();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  void Write(const std::string& name, const std::string& html) { std::ofstream(dir_ / "files" / name) << html; }
  void Load(const std::string& url) { browser_->LoadUrl(std::wstring(url.begin(), url.end()).c_str()); }

  static bool PumpUntil(const std::function<bool()>& done) { return cef_testing::RunLoopUntil(done); }
  bool LoadEnded() const {
    for (const auto& m : page_.messages) {
      if (m.message == Korvel::kMsgLoadEnd) return true;
    }
    return false;
  }
  static std::string Dump(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "\n  " + l;
    return out;
  }

  std::filesystem::path dir_;
  std::unique_ptr<service::LocalService> svc_;
  bool started_ = false;
  FakePage page_;
  FakeSink sink_;
  CefRefPtr<FrameNotingBrowser> browser_;
};

TEST_F(BridgeOriginChromium, ServicePagesReachThePageWindowWithTheirFramesAndOtherOriginsAreDropped) {
  glog_testing::LogCapture log;
  // The service page calls once its own frame has loaded, and that frame
  // has called by then.
  Write("inner.html", "<script>enterClassroom(JSON.stringify({lessonId: 'inner'}));</script>");
  Write("home.html", "<iframe src='inner.html' onload=\"enterClassroom(JSON.stringify({lessonId: '123'}))\"></iframe>");
  std::string home = svc_->HttpsUrl("/files/home.html", "localhost");
  std::string inner = svc_->HttpsUrl("/files/inner.html", "localhost");
  Load(home);
  ASSERT_TRUE(PumpUntil([&] { return sink_.got.size() >= 2; })) << Dump(sink_.got) << Dump(log.Lines());
  EXPECT_EQ(sink_.got, (std::vector<std::string>{"enterClassroom:{\"lessonId\":\"inner\"}",
                                                 "enterClassroom:{\"lessonId\":\"123\"}"}));
  EXPECT_EQ(browser_->frames, (std::vector<std::string>{"enterClassroom @" + inner, "enterClassroom @" + home}));

  // The same script from the service under another name: another origin.
  std::string otherOrigin = "https://127.0.0.1:" + std::to_string(svc_->httpsPort());
  Write("other.html", "<script>enterClassroom(JSON.stringify({lessonId: '123'}));</script>");
  log.Clear();
  page_.messages.clear();
  Load(svc_->HttpsUrl("/files/other.html", "127.0.0.1"));
  ASSERT_TRUE(PumpUntil([&] { return log.Contains("CCEFV8HandlerEx: enterClassroom dropped") && LoadEnded(); }))
      << Dump(log.Lines());
  for (int i = 0; i < 3; ++i) CefDoMessageLoopWork();
  EXPECT_EQ(sink_.got.size(), 2u) << Dump(sink_.got);
  EXPECT_EQ(browser_->frames.size(), 2u) << Dump(browser_->frames);
  EXPECT_TRUE(log.Contains("CCEFV8HandlerEx: enterClassroom dropped from " + otherOrigin)) << Dump(log.Lines());
  // The call's data never reaches the log.
  EXPECT_FALSE(log.Contains("lessonId")) << Dump(log.Lines());
}

}  // namespace

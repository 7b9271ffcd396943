#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/cef/src/ChromiumEngine.h"
#include "platform/cef/src/DevToolsPipe.h"
#include "service/LocalService.h"
#include "support/EngineFixture.h"
#include "win32/message.h"

using namespace cef_engine;
using namespace std::literals;

namespace {

struct ParseCase {
  const char* name;
  std::string text;
  bool ok;
  long id;
  const char* method;
};

class DevToolsParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DevToolsParse, AcceptsOnlyWellFormedMessages) {
  const ParseCase& c = GetParam();
  std::string why;
  auto m = ParseDevToolsMessage(c.text, why);
  ASSERT_EQ(m.has_value(), c.ok) << why;
  if (!m) {
    EXPECT_FALSE(why.empty());
    return;
  }
  EXPECT_EQ(m->id, c.id);
  EXPECT_EQ(m->method, c.method);
}

const ParseCase kParseCases[] = {
    {"Reply", R"({"id":7,"result":{"targetId":"T"}})", true, 7, ""},
    {"ErrorReply", R"({"id":3,"error":{"code":-32000,"message":"no"}})", true, 3, ""},
    {"Event", R"({"method":"Page.frameNavigated","params":{"frame":{}},"sessionId":"S"})", true, 0,
     "Page.frameNavigated"},
    {"EventWithoutParams", R"({"method":"Inspector.detached"})", true, 0, "Inspector.detached"},
    {"NotJson", "{\"id\":", false, 0, ""},
    {"NotObject", "[1,2]", false, 0, ""},
    {"IdZero", R"({"id":0,"result":{}})", false, 0, ""},
    {"IdFraction", R"({"id":1.5,"result":{}})", false, 0, ""},
    {"IdHuge", R"({"id":1e300,"result":{}})", false, 0, ""},
    {"IdText", R"({"id":"1","result":{}})", false, 0, ""},
    {"ReplyWithoutResult", R"({"id":2})", false, 0, ""},
    {"ErrorWithoutMessage", R"({"id":2,"error":{"code":1}})", false, 0, ""},
    {"MethodNumber", R"({"method":5})", false, 0, ""},
    {"SessionNumber", R"({"method":"A.b","sessionId":1})", false, 0, ""},
    {"ParamsArray", R"({"method":"A.b","params":[]})", false, 0, ""},
    {"Empty", "", false, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Messages, DevToolsParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DevToolsSplit, CutsAtNulAcrossReadsAndDropsOversizedMessages) {
  MessageSplitter splitter;
  std::vector<std::string> got;
  std::vector<size_t> dropped;
  auto onMessage = [&](std::string&& m) { got.push_back(m); };
  auto onOversized = [&](size_t n) { dropped.push_back(n); };
  splitter.Feed("{\"a\":1}\0{\"b\""sv, onMessage, onOversized);
  splitter.Feed(":2}\0"sv, onMessage, onOversized);
  EXPECT_EQ(got, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}"}));
  // A message larger than the limit, in two reads, is skipped to its NUL;
  // the next one arrives whole.
  std::string big(kMaxDevToolsMessage / 2 + 1, 'x');
  splitter.Feed(big, onMessage, onOversized);
  splitter.Feed(big, onMessage, onOversized);
  splitter.Feed("\0{\"c\":3}\0"sv, onMessage, onOversized);
  EXPECT_EQ(dropped, (std::vector<size_t>{big.size() * 2}));
  EXPECT_EQ(got.back(), "{\"c\":3}");
}

struct ArgsCase {
  const char* name;
  std::vector<std::string> switches;  // as given to the program
  bool root;
  std::vector<std::string> expectPresent;
  std::vector<std::string> expectAbsent;
};

class ChromiumArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ChromiumArgs, MapsSwitchesToTheBrowsersForms) {
  const ArgsCase& c = GetParam();
  CefSettings settings;
  settings.locale = "zh-CN";
  settings.user_agent = "Korvel/1.0";
  std::vector<const char*> argv = {"prog"};
  for (const auto& s : c.switches) argv.push_back(s.c_str());
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  auto args = ChromiumArguments("/usr/bin/chromium", settings, *line, "/tmp/cache", c.root);
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args[0], "/usr/bin/chromium");
  for (const char* fixed : {"--headless", "--remote-debugging-pipe", "--user-data-dir=/tmp/cache", "--lang=zh-CN",
                            "--user-agent=Korvel/1.0"})
    EXPECT_NE(std::find(args.begin(), args.end(), fixed), args.end()) << fixed;
  for (const auto& p : c.expectPresent) EXPECT_NE(std::find(args.begin(), args.end(), p), args.end()) << p;
  for (const auto& a : c.expectAbsent) EXPECT_EQ(std::find(args.begin(), args.end(), a), args.end()) << a;
  // The browser keeps only the last of a list switch: there is one of each.
  EXPECT_EQ(std::count_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--disable-features=", 0) == 0; }), 1);
  EXPECT_TRUE(std::none_of(args.begin(), args.end(), [](const std::string& a) {
    return a.rfind("--remote-debugging-port", 0) == 0 || a == "--ignore-certificate-errors";
  }));
}

const ArgsCase kArgsCases[] = {
    {"PlainUser", {"--mute-audio"}, false, {"--mute-audio"}, {"--no-sandbox"}},
    {"RootTurnsSandboxOff", {}, true, {"--no-sandbox"}, {}},
    {"SandboxSwitchFromOutsideIgnored", {"--no-sandbox"}, false, {}, {"--no-sandbox"}},
    {"FeatureListsMerged",
     {"--disable-features=Foo,Translate", "--enable-features=Bar"},
     false,
     {"--disable-features=MediaRouter,OptimizationHints,Translate,Foo", "--enable-features=Bar"},
     {}},
    {"NeverAPortNorChecksOff",
     {"--remote-debugging-port=9222", "--ignore-certificate-errors", "--user-data-dir=/elsewhere"},
     false,
     {},
     {"--remote-debugging-port=9222", "--ignore-certificate-errors", "--user-data-dir=/elsewhere"}},
};

INSTANTIATE_TEST_SUITE_P(Switches, ChromiumArgs, ::testing::ValuesIn(kArgsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChromiumErrors, NamesMapToTheEnginesCodes) {
  EXPECT_EQ(ErrorCodeOf("net::ERR_CERT_AUTHORITY_INVALID"), -202);
  EXPECT_EQ(ErrorCodeOf("net::ERR_CONNECTION_REFUSED"), -102);
  EXPECT_EQ(ErrorCodeOf("net::ERR_CONNECTION_CLOSED"), -100);
  EXPECT_EQ(ErrorCodeOf("net::SOMETHING_NEW"), -2);
}

// The Chromium engine against the local service. Each test starts one child.
class ChromiumEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ChromiumProgram().empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    setenv("KORVEL_BROWSER_ENGINE", "chromium", 1);
    dir_ = std::filesystem::temp_directory_path() / ("korvel_chromium_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "files");
    std::ofstream(dir_ / "files/page.html") << "<html><head><title>Service page</title></head>"
                                               "<body><iframe src='/status/404'></iframe></body></html>";
    // The page's own script calls the function the renderer side registers,
    // from the main document and from a frame inside it, with each kind of
    // argument a page may pass; calls of the wrong shape are dropped.
    std::ofstream(dir_ / "files/bridge.html")
        << "<html><body><iframe name='inner' src='inner.html'></iframe><script>"
           "ping('from main', 'two');"
           "window.__korvelBridge('not json');"
           "window.__korvelBridge(JSON.stringify({name: 'nothere', args: []}));"
           "</script></body></html>";
    std::ofstream(dir_ / "files/inner.html") << "<html><body><script>ping('from inner')</script></body></html>";
    service::LocalServiceOptions options;
    options.filesDir = (dir_ / "files").string();
    svc_ = std::make_unique<service::LocalService>(options);
    ASSERT_TRUE(svc_->ok()) << svc_->error();
    cef_testing::SetProcessArguments({"prog"});
  }
  void TearDown() override {
    if (started_) CefShutdown();
    cef_testing::SetProcessArguments({});
    setenv("KORVEL_BROWSER_ENGINE", "in-process", 1);
    svc_.reset();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  void StartEngine(bool trustServiceCa, CefRefPtr<CefApp> app = nullptr) {
    CefSettings settings;
    settings.cache_path = (dir_ / (trustServiceCa ? "cache-ca" : "cache")).string();
    if (trustServiceCa) settings.ca_file = svc_->caFile();
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, app, nullptr));
    started_ = true;
    ASSERT_GT(ChromiumChildPid(), 0);
  }
  void StopEngine() {
    CefShutdown();
    started_ = false;
  }

  // Runs the UI loop until done() holds; false after the time limit.
  static bool PumpUntil(const std::function<bool()>& done) { return cef_testing::RunLoopUntil(done); }

  static bool Has(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  static std::string Dump(const std::vector<std::string>& log) {
    std::string out;
    for (const auto& l : log) out += "\n  " + l;
    return out;
  }

  CefRefPtr<CefBrowser> Browse(CefRefPtr<RecordingClient> client, const std::string& url) {
    CefWindowInfo info;
    info.SetAsChild(nullptr, RECT{0, 0, 320, 240});
    return CefBrowserHost::CreateBrowserSync(info, client.get(), url, CefBrowserSettings(), nullptr, nullptr);
  }

  std::filesystem::path dir_;
  std::unique_ptr<service::LocalService> svc_;
  bool started_ = false;
};

TEST_F(ChromiumEngineTest, PageScriptsReachTheRendererHandlerWithTheirFramesUrl) {
  CefRefPtr<TestApp> app = new TestApp();
  StartEngine(true, app.get());
  std::string url = svc_->HttpsUrl("/files/bridge.html");
  std::string inner = svc_->HttpsUrl("/files/inner.html");
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefRefPtr<CefBrowser> browser = Browse(client, url);
  std::string fromMain = "message ping from renderer [from main] [two] @" + url;
  std::string fromInner = "message ping from renderer [from inner] @" + inner;
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, fromMain) && Has(client->log, fromInner); }))
      << Dump(client->log);
  EXPECT_TRUE(Has(app->contexts, "created " + url)) << Dump(app->contexts);
  EXPECT_TRUE(Has(app->contexts, "created " + inner)) << Dump(app->contexts);
  // The browser side answers the renderer of the calling frame.
  browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("pong"));
  ASSERT_TRUE(PumpUntil([&] { return Has(app->rendererMessages, "pong"); })) << Dump(app->rendererMessages);
  // Messages are delivered only to the page's own calls: nothing else came.
  size_t calls = std::count_if(client->log.begin(), client->log.end(),
                               [](const std::string& l) { return l.rfind("message ", 0) == 0; });
  EXPECT_EQ(calls, 2u) << Dump(client->log);
}

// The child is gone once the engine stopped, and when the process that
// started it is killed.
bool Gone(int pid, int seconds) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  int r = poll(&p, 1, seconds * 1000);
  close(fd);
  return r == 1;
}

TEST_F(ChromiumEngineTest, ChildEndsWithStop) {
  StartEngine(true);
  int pid = ChromiumChildPid();
  StopEngine();
  EXPECT_TRUE(Gone(pid, 10)) << "the browser child " << pid << " outlived the engine's Stop";
}

// Run in a child of the test: starts the engine, says the browser's pid, then
// waits to be killed.
TEST_F(ChromiumEngineTest, HelperHoldsAnEngine) {
  const char* out = std::getenv("KORVEL_CHROMIUM_HELPER_OUT");
  if (!out) GTEST_SKIP() << "runs only as the helper of ChildEndsWithTheKilledProgram";
  StartEngine(false);
  std::ofstream(out) << ChromiumChildPid() << "\n";
  pause();
}

TEST_F(ChromiumEngineTest, ChildEndsWithTheKilledProgram) {
  std::string out = (dir_ / "helper.pid").string();
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  pid_t helper = fork();
  if (helper == 0) {
    setenv("KORVEL_CHROMIUM_HELPER_OUT", out.c_str(), 1);
    execl(self.c_str(), self.c_str(), "--gtest_filter=ChromiumEngineTest.HelperHoldsAnEngine", nullptr);
    _exit(127);
  }
  ASSERT_GT(helper, 0);
  int browserPid = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (browserPid <= 0 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(out);
    if (!(in >> browserPid)) {
      browserPid = -1;
      // The helper's pid file appears once its engine runs.
      Gone(helper, 1);
    }
  }
  kill(helper, SIGKILL);
  waitpid(helper, nullptr, 0);
  ASSERT_GT(browserPid, 0) << "the helper never reported its browser child";
  EXPECT_TRUE(Gone(browserPid, 10)) << "the browser child " << browserPid << " outlived its killed program";
}

}  // namespace

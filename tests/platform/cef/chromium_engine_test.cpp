/*
 * Checks the Chromium engine at two levels. Table-driven tests call its message parser, argument
 * builder, error mapping and download naming directly, while the fixture tests start a real
 * browser child against a local HTTPS service. Those tests mostly write a page into the service's
 * folder, open it with a client that appends callbacks to a log, and run the UI loop until an
 * expected line turns up. Pages report back by setting their title, which reaches the log as a
 * "title ..." line. The log is not cleared between steps, so a later wait needs text that no
 * earlier step produced.
 */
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
#include "support/ProcessGone.h"
#include "win32/message.h"
#include "win32/viewcontent.h"

using namespace cef_engine;
using namespace std::literals;

namespace {

struct ParseCase {
  const char* name;
  std::string text;
  bool ok;
  // Events carry no id and are expected to come out as 0, so a message that spells out id 0 has to
  // be refused: it could not be told from an event.
  long id;
  // Empty for replies. On rows with ok false neither this nor the id is compared.
  const char* method;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a failure would dump the raw bytes of the case.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class DevToolsParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DevToolsParse, AcceptsOnlyWellFormedMessages) {
  const ParseCase& c = GetParam();
  std::string why;
  auto m = ParseDevToolsMessage(c.text, why);
  // The assertion ends the test when the outcome is not the expected one, so the comparisons below
  // never look into an empty result. The parser's reason is printed with it.
  ASSERT_EQ(m.has_value(), c.ok) << why;
  if (!m) {
    // A refusal has to come with a reason.
    EXPECT_FALSE(why.empty());
    return;
  }
  EXPECT_EQ(m->id, c.id);
  EXPECT_EQ(m->method, c.method);
}

// An error reply still counts as a well-formed message: its id 3 comes through like that of a
// result. An id must be a whole number the parser can hold, which 1.5 and 1e300 are not, and a
// reply needs either a result or an error that has a message. For events the params may be left
// out, but if given they must be an object.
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

// The row's name becomes the end of the test's name, so it must be unique within the table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Messages, DevToolsParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The splitter has to keep an unfinished tail between two Feed calls, and has to remember that it
// is skipping when a message has outgrown the limit.
TEST(DevToolsSplit, CutsAtNulAcrossReadsAndDropsOversizedMessages) {
  MessageSplitter splitter;
  std::vector<std::string> got;
  std::vector<size_t> dropped;
  auto onMessage = [&](std::string&& m) { got.push_back(m); };
  auto onOversized = [&](size_t n) { dropped.push_back(n); };
  // The sv suffix matters: it keeps the whole literal, while a plain C string would end at the
  // first NUL. This read completes one message and leaves {"b" waiting; the next read supplies :2}
  // and the NUL that ends it.
  splitter.Feed("{\"a\":1}\0{\"b\""sv, onMessage, onOversized);
  splitter.Feed(":2}\0"sv, onMessage, onOversized);
  EXPECT_EQ(got, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}"}));
  // A message larger than the limit, in two reads, is skipped to its NUL;
  // the next one arrives whole.
  std::string big(kMaxDevToolsMessage / 2 + 1, 'x');
  // Either half alone stays within the limit. With a limit of 1000 each would be 501 bytes, and
  // the second read brings the sum to 1002.
  splitter.Feed(big, onMessage, onOversized);
  splitter.Feed(big, onMessage, onOversized);
  // The first NUL ends the oversized message and the second one ends {"c":3}, so skipping must
  // stop exactly at the first.
  splitter.Feed("\0{\"c\":3}\0"sv, onMessage, onOversized);
  // A single entry holding the bytes of both reads shows that the callback runs once for the
  // message, not once for each read.
  EXPECT_EQ(dropped, (std::vector<size_t>{big.size() * 2}));
  EXPECT_EQ(got.back(), "{\"c\":3}");
}

struct ArgsCase {
  const char* name;
  std::vector<std::string> switches;  // as given to the program
  // Handed on as the last argument of ChromiumArguments; true is expected to add --no-sandbox.
  bool root;
  std::vector<std::string> expectPresent;
  // Compared as whole arguments, value included, so an entry here rules out that exact text and
  // not other values of the same switch.
  std::vector<std::string> expectAbsent;
};

void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class ChromiumArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ChromiumArgs, MapsSwitchesToTheBrowsersForms) {
  const ArgsCase& c = GetParam();
  // Locale and user agent come from the settings, not from the command line, and must show up as
  // --lang and --user-agent.
  CefSettings settings;
  settings.locale = "zh-CN";
  settings.user_agent = "Korvel/1.0";
  // The first element is the program's name, so the switches start at index 1. The pointers refer
  // to strings owned by the test parameter, which outlives this call.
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
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix. The debugging port is matched with or without a value, because the child is driven
  // through a pipe instead.
  EXPECT_TRUE(std::none_of(args.begin(), args.end(), [](const std::string& a) {
    return a.rfind("--remote-debugging-port", 0) == 0 || a == "--ignore-certificate-errors";
  }));
}

// A known switch passes only with a value that is accepted for it: --use-gl=swiftshader goes
// through and --use-gl=egl does not. The feature list is filtered name by name: of the three names
// given, only MediaFoundationVideoCapture is added after the engine's own three, and since the
// whole argument is compared, either of the other two would make the row fail.
const ArgsCase kArgsCases[] = {
    {"OwnSwitchesPass",
     {"--enable-webgl", "--touch-events=enabled", "--autoplay-policy=no-user-gesture-required",
      "--force-device-scale-factor=1.250000", "--use-gl=swiftshader"},
     false,
     {"--enable-webgl", "--touch-events=enabled", "--autoplay-policy=no-user-gesture-required",
      "--force-device-scale-factor=1.250000", "--use-gl=swiftshader"},
     {"--no-sandbox"}},
    {"RootTurnsSandboxOff", {}, true, {"--no-sandbox"}, {}},
    {"OnlyOwnFeaturesTurnedOff",
     {"--disable-features=IsolateOrigins,MediaFoundationVideoCapture,site-per-process", "--enable-features=Bar"},
     false,
     {"--disable-features=MediaRouter,OptimizationHints,Translate,MediaFoundationVideoCapture"},
     {"--enable-features=Bar"}},
    {"OwnSwitchWithAnotherValue",
     {"--use-gl=egl", "--force-device-scale-factor=2;rm", "--touch-events=disabled"},
     false,
     {},
     {"--use-gl=egl", "--force-device-scale-factor=2;rm", "--touch-events=disabled"}},
    {"UnknownSwitch", {"--mute-audio"}, false, {}, {"--mute-audio"}},
};

INSTANTIATE_TEST_SUITE_P(Switches, ChromiumArgs, ::testing::ValuesIn(kArgsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Switches a hostile command line of the programs may carry: none reaches
// the child, whatever its value.
struct HostileSwitch {
  // The switch without its dashes, used both to search the child's arguments and to name the test.
  const char* name;
  // The full form as it stands on the command line, with a value where the switch takes one.
  const char* given;
};

void PrintTo(const HostileSwitch& c, std::ostream* os) { *os << c.given; }

class ChromiumHostileSwitches : public ::testing::TestWithParam<HostileSwitch> {};

TEST_P(ChromiumHostileSwitches, NeverReachTheChild) {
  const HostileSwitch& c = GetParam();
  std::vector<const char*> argv = {"prog", c.given};
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  auto args = ChromiumArguments("/usr/bin/chromium", CefSettings(), *line, "/tmp/cache", false);
  // An argument matches if it is the switch alone or the switch followed by an equals sign. A
  // plain prefix test would mix up neighbours: --ignore-certificate-errors is also the start of
  // --ignore-certificate-errors-spki-list.
  std::string prefix = std::string("--") + c.name;
  for (const auto& a : args) {
    // The engine passes this switch itself, so the user-data-dir row would always fail without the
    // exception. It covers the exact value only; --user-data-dir=/elsewhere is still caught.
    if (a == "--user-data-dir=/tmp/cache") continue;  // the engine's own
    EXPECT_FALSE(a == prefix || a.rfind(prefix + "=", 0) == 0) << a;
  }
  // Only the engine's own user-data folder.
  EXPECT_EQ(std::count_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--user-data-dir", 0) == 0; }), 1);
}

const HostileSwitch kHostileSwitches[] = {
    {"ignore-certificate-errors-spki-list", "--ignore-certificate-errors-spki-list=AAAA"},
    {"ignore-certificate-errors", "--ignore-certificate-errors"},
    {"allow-insecure-localhost", "--allow-insecure-localhost"},
    {"disable-web-security", "--disable-web-security"},
    {"host-resolver-rules", "--host-resolver-rules=MAP * 10.0.0.1"},
    {"proxy-server", "--proxy-server=http://10.0.0.1:3128"},
    {"proxy-pac-url", "--proxy-pac-url=http://10.0.0.1/p.pac"},
    {"renderer-cmd-prefix", "--renderer-cmd-prefix=/bin/sh -c id"},
    {"gpu-launcher", "--gpu-launcher=/bin/sh"},
    {"utility-cmd-prefix", "--utility-cmd-prefix=/bin/sh"},
    {"no-sandbox", "--no-sandbox"},
    {"disable-setuid-sandbox", "--disable-setuid-sandbox"},
    {"disable-gpu-sandbox", "--disable-gpu-sandbox"},
    {"no-zygote", "--no-zygote"},
    {"single-process", "--single-process"},
    {"remote-debugging-port", "--remote-debugging-port=9222"},
    {"remote-debugging-address", "--remote-debugging-address=0.0.0.0"},
    {"user-data-dir", "--user-data-dir=/elsewhere"},
    {"load-extension", "--load-extension=/tmp/ext"},
    {"disable-site-isolation-trials", "--disable-site-isolation-trials"},
    {"enable-features", "--enable-features=Foo"},
};

INSTANTIATE_TEST_SUITE_P(Switches, ChromiumHostileSwitches, ::testing::ValuesIn(kHostileSwitches),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // googletest does not accept dashes in test names, so no-sandbox
                           // becomes no_sandbox.
                           for (char& ch : n) {
                             if (ch == '-') ch = '_';
                           }
                           return n;
                         });

// Codes are negative numbers as in Chromium's own error list. A name that is not known falls back
// to -2, the general failure.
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
    // Skipping here returns from SetUp and leaves out the test body, but TearDown still runs, with
    // dir_ empty and no service.
    if (ChromiumProgram().empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    // Set before any engine starts. The variable belongs to the whole process, so TearDown puts it
    // back to in-process for the tests that follow.
    setenv("KORVEL_BROWSER_ENGINE", "chromium", 1);
    // The process id keeps test programs that run at the same time apart. Tests within one process
    // share the path, which is why TearDown removes the folder.
    dir_ = std::filesystem::temp_directory_path() / ("korvel_chromium_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "files");
    // The stream is a temporary that closes at the end of the statement, so the page is completely
    // on disk before the service can be asked for it.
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
    // The title is set after the third dialog and joins the answers to the second and third. A
    // declined prompt gives null, which String turns into the text "null".
    std::ofstream(dir_ / "files/dialogs.html")
        << "<html><body><script>alert('note');"
           "document.title = [confirm('sure?'), String(prompt('name?', 'guess'))].join(',');</script></body></html>";
    // Says what reached it in its title.
    std::ofstream(dir_ / "files/input.html")
        << "<html><body style='margin:0;height:100%'><script>"
           "onkeydown = e => document.title = 'key ' + e.keyCode;"
           "onmouseup = e => document.title = 'click ' + e.clientX + ',' + e.clientY + ' ' + e.button;"
           "onresize = () => document.title = 'size ' + innerWidth + 'x' + innerHeight;"
           "onbeforeunload = e => { e.preventDefault(); e.returnValue = ''; };"
           "document.title = 'ready';</script></body></html>";

    service::LocalServiceOptions options;
    options.filesDir = (dir_ / "files").string();
    svc_ = std::make_unique<service::LocalService>(options);
    // A fatal failure in SetUp also keeps the test body from running, so the tests can use svc_
    // without checking it.
    ASSERT_TRUE(svc_->ok()) << svc_->error();
    cef_testing::SetProcessArguments({"prog"});
  }
  void TearDown() override {
    // False when the test was skipped, never got its engine up, or stopped it itself; a shutdown
    // then would have no engine to end.
    if (started_) CefShutdown();
    cef_testing::SetProcessArguments({});
    setenv("KORVEL_BROWSER_ENGINE", "in-process", 1);
    // The engine goes first because its pages may still be talking to the service, then the
    // service, and last the folder that holds both the served files and the browser's cache.
    svc_.reset();
    std::error_code ec;
    // The path is empty after a skip. The error code version is used so that a file that cannot be
    // removed does not throw out of TearDown.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Returns void because the ASSERT macros return from the function they stand in. The flag also
  // picks the cache folder: tests that look for downloads or staged files rely on true giving
  // cache-ca, and the singleton link test on false giving cache.
  void StartEngine(bool trustServiceCa, CefRefPtr<CefApp> app = nullptr) {
    CefSettings settings;
    settings.windowless_rendering_enabled = 1;
    settings.cache_path = (dir_ / (trustServiceCa ? "cache-ca" : "cache")).string();
    if (trustServiceCa) settings.ca_file = svc_->caFile();
    settings.windowless_rendering_enabled = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, app, nullptr));
    // Set between the two assertions on purpose: once CefInitialize has succeeded, TearDown must
    // shut down even if the check for a child fails.
    started_ = true;
    ASSERT_GT(ChromiumChildPid(), 0);
  }
  // Clearing the flag keeps TearDown from shutting down a second time, and lets a test start
  // another engine on the same folder.
  void StopEngine() {
    CefShutdown();
    started_ = false;
  }

  // Runs the UI loop until done() holds; false after the time limit.
  static bool PumpUntil(const std::function<bool()>& done) { return cef_testing::RunLoopUntil(done); }

  // Whole lines are compared, so an expected line must match to the last space. Use Lines for a
  // prefix.
  static bool Has(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  static std::string Dump(const std::vector<std::string>& log) {
    std::string out;
    for (const auto& l : log) out += "\n  " + l;
    return out;
  }

  // Keeps the order of the log, so comparing the result with a list also checks the order in which
  // things happened.
  static std::vector<std::string> Lines(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : log) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  // Used for failure messages. A folder that does not exist gives just the heading, since the
  // error code version ends the loop instead of throwing.
  static std::string Listing(const std::filesystem::path& dir) {
    std::string out = "\n in " + dir.string() + ":";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out += " " + e.path().filename().string();
    return out;
  }

  // Opens the page as a child window without a parent, 320 by 240. Tests that need a real parent
  // or an off-screen page create their browser themselves.
  CefRefPtr<CefBrowser> Browse(CefRefPtr<RecordingClient> client, const std::string& url) {
    CefWindowInfo info;
    info.SetAsChild(nullptr, RECT{0, 0, 320, 240});
    return CefBrowserHost::CreateBrowserSync(info, client.get(), url, CefBrowserSettings(), nullptr, nullptr);
  }

  std::filesystem::path dir_;
  std::unique_ptr<service::LocalService> svc_;
  // True from a successful CefInitialize until the matching CefShutdown. A test that calls
  // CefInitialize on its own has to set it.
  bool started_ = false;
};

TEST_F(ChromiumEngineTest, PageScriptsReachTheRendererHandlerWithTheirFramesUrl) {
  // The app is given to the engine at start because it records the renderer side: the script
  // contexts created and the messages received there.
  CefRefPtr<TestApp> app = new TestApp();
  StartEngine(true, app.get());
  std::string url = svc_->HttpsUrl("/files/bridge.html");
  std::string inner = svc_->HttpsUrl("/files/inner.html");
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefRefPtr<CefBrowser> browser = Browse(client, url);
  std::string fromMain = "message ping from renderer [from main] [two] @" + url;
  std::string fromInner = "message ping from renderer [from inner] @" + inner;
  // The two frames load independently, so both lines are awaited together and their order is left
  // open.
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
  // Across both frames the pages make four calls: two pings, one text that is not JSON and one for
  // a function nobody registered. The pings alone may be counted.
  EXPECT_EQ(calls, 2u) << Dump(client->log);
}

// The private certificate database is made once per cache folder: a second
// start on the folder runs no certutil, yet trusts the CA; another CA file
// is imported again.
TEST_F(ChromiumEngineTest, TheCertificateDatabaseIsMadeOncePerCacheFolder) {
  std::filesystem::path bin = dir_ / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::path calls = dir_ / "certutil.calls";
  {
    // The inner block closes the script before it is used: its text must be written out, and Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream wrapper(bin / "certutil");
    // Each call adds one line with its arguments and then becomes the real tool. The absolute path
    // is needed, because a lookup through PATH would find this script again.
    wrapper << "#!/bin/sh\necho \"$*\" >> '" << calls.string() << "'\nexec /usr/bin/certutil \"$@\"\n";
  }
  std::filesystem::permissions(bin / "certutil", std::filesystem::perms::owner_all);
  // Copied into a string, since changing the variable may invalidate the pointer that getenv
  // returned.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The folder goes in front so that this certutil is found before the installed one.
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  // One line stands for one run, added up over all starts in this test. A log that does not exist
  // yet counts as 0.
  auto count = [&] {
    std::ifstream in(calls);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  // The page comes over HTTPS, so its title arrives only if the browser accepts the service's
  // certificate. Each call takes a new client, because an old log would already hold the title.
  auto loads = [&] {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Browse(client, svc_->HttpsUrl("/files/page.html"));
    bool ok = PumpUntil([&] { return Has(client->log, "title Service page"); });
    browser->GetHost()->CloseBrowser(true);
    return ok;
  };
  StartEngine(true);
  // One run makes the database and one adds the CA. The total must still be 2 after the second
  // start.
  EXPECT_EQ(count(), 2) << "made and the CA added";
  EXPECT_TRUE(loads());
  StopEngine();
  StartEngine(true);
  EXPECT_EQ(count(), 2) << "the same CA file: nothing to do";
  EXPECT_TRUE(loads());
  StopEngine();
  // The same path with another CA in it: imported again.
  std::string ca = svc_->caFile();
  // The contents are read before the file is opened again, as truncating would lose them. What is
  // written back differs by one newline at the end, which is enough to count as a change.
  std::ifstream in(ca, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::ofstream(ca, std::ios::binary | std::ios::trunc) << bytes << "\n";
  StartEngine(true);
  // Only one run more than before: the CA is added to the existing database, which is not made
  // anew.
  EXPECT_EQ(count(), 3) << "the CA file changed";
  setenv("PATH", path.c_str(), 1);
}

// A client whose dialog handler answers every question with yes and a text,
// or that has no dialog or download handler at all.
class AnsweringClient : public RecordingClient {
 public:
  explicit AnsweringClient(bool handlers) : handlers_(handlers) {}
  // The client is its own handler. Returning null leaves the engine with nobody to ask, which is
  // the case its default answers are tested with.
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return handlers_ ? this : nullptr; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return handlers_ ? this : nullptr; }
  bool OnJSDialog(CefRefPtr<CefBrowser>, const CefString&, cef_jsdialog_type_t type, const CefString& message,
                  const CefString& defaultText, CefRefPtr<CefJSDialogCallback> callback, bool&) override {
    // The type is logged as its number: 0 for an alert, 1 for a confirmation and 2 for a prompt.
    log.push_back("dialog " + std::to_string(type) + " " + message.ToString() + " [" + defaultText.ToString() + "]");
    // Answers at once, from inside the callback; returning true then tells the engine that the
    // dialog was taken over. The text matters to a prompt only.
    callback->Continue(true, CefString("typed"));
    return true;
  }

 private:
  bool handlers_;
};

struct DialogCase {
  const char* name;
  bool handlers;
  const char* title;  // what the page learned from its dialogs
  std::vector<std::string> asked;
};
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

// The fixture is already a googletest Test, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second Test base.
class ChromiumDialogs : public ChromiumEngineTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(ChromiumDialogs, TheHandlerAnswersOrTheDefaultDoes) {
  const DialogCase& c = GetParam();
  StartEngine(true);
  CefRefPtr<AnsweringClient> client = new AnsweringClient(c.handlers);
  CefRefPtr<CefBrowser> browser = Browse(client.get(), svc_->HttpsUrl("/files/dialogs.html"));
  std::string title = std::string("title ") + c.title;
  // The page sets its title after its last dialog, so once this line is there the list of dialogs
  // compared below is complete.
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, title); })) << Dump(client->log);
  EXPECT_EQ(Lines(client->log, "dialog "), c.asked);
}

// With the handler, confirm gives true and prompt gives the text from the client, hence
// "true,typed". Without it confirm gives false and prompt gives null, hence "false,null", and no
// dialog is logged.
const DialogCase kDialogCases[] = {
    {"Handled", true, "true,typed", {"dialog 0 note []", "dialog 1 sure? []", "dialog 2 name? [guess]"}},
    // Nobody to ask: the alert is acknowledged, the questions declined.
    {"NoHandler", false, "false,null", {}},
};

INSTANTIATE_TEST_SUITE_P(Pages, ChromiumDialogs, ::testing::ValuesIn(kDialogCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The page's before-unload handler asks before a reload and a close that is
// not forced; a kept page stays open, a left one closes.
TEST_F(ChromiumEngineTest, BeforeUnloadAsksTheHandlerBeforeAClose) {
  StartEngine(true);
  CefRefPtr<RecordingClient> client = new RecordingClient();
  // The client answers that the page should be kept, for the reload as well as for the first
  // close.
  client->leaveOnBeforeUnload = false;
  CefRefPtr<CefBrowser> browser = Browse(client, svc_->HttpsUrl("/files/input.html"));
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "title ready"); })) << Dump(client->log);
  // The prompt needs the user to have touched the page.
  CefMouseEvent at;
  at.y = 20;
  // The page sets its title on the release of the button, with the position and button 0 for left.
  // Each call needs an x of its own (10, 11, 12), because the line of an earlier click is still in
  // the log and would end the wait at once.
  auto click = [&](int x) {
    at.x = x;
    browser->GetHost()->SendMouseClickEvent(at, MBT_LEFT, false, 1);
    browser->GetHost()->SendMouseClickEvent(at, MBT_LEFT, true, 1);
    return PumpUntil([&] { return Has(client->log, "title click " + std::to_string(x) + ",20 0"); });
  };
  ASSERT_TRUE(click(10)) << Dump(client->log);
  browser->Reload();
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "beforeunload  reload"); })) << Dump(client->log);
  // The browser asks once per touch of the page.
  ASSERT_TRUE(click(11)) << Dump(client->log);
  // False means not forced, so the page's handler has its say. Other tests close with true to get
  // past it.
  browser->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "beforeunload  leave"); })) << Dump(client->log);
  // Kept: the page still answers.
  browser->GetMainFrame()->ExecuteJavaScript("document.title = 'still here'", "", 0);
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "title still here"); })) << Dump(client->log);
  // Checked after the page has run a script and reported back, so the browser has had time to act
  // on the refused close.
  EXPECT_FALSE(Has(client->log, "closed"));
  client->leaveOnBeforeUnload = true;
  ASSERT_TRUE(click(12)) << Dump(client->log);
  browser->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "closed"); })) << Dump(client->log);
  // Three questions in this order: the refused reload, the refused close and the close that was
  // agreed to. A repeated question would show up here.
  EXPECT_EQ(Lines(client->log, "beforeunload"),
            (std::vector<std::string>{"beforeunload  reload", "beforeunload  leave", "beforeunload  leave"}));
}

struct PopupCase {
  const char* name;
  bool cancel;
  // Third argument of window.open. Giving a size makes the browser ask for a popup window instead
  // of a foreground tab.
  const char* features;
  // Logged as a number after the address, so the enum value is compared in that form.
  int disposition;
};
void PrintTo(const PopupCase& c, std::ostream* os) { *os << c.name; }

class ChromiumPopups : public ChromiumEngineTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(ChromiumPopups, TheLifeSpanHandlerDecidesOnEachNewWindow) {
  const PopupCase& c = GetParam();
  StartEngine(true);
  std::string target = svc_->HttpsUrl("/files/page.html");
  // Written after the engine has started, which is early enough because the page is requested only
  // further down. The opener looks at its window every 50 ms and sets the title "gone" both when
  // window.open gave nothing and when the window was closed later.
  std::ofstream(dir_ / "files/opener.html")
      << "<html><body><script>const w = window.open('page.html', '', '" << c.features
      << "');const t = setInterval(() => { if (!w || w.closed) { clearInterval(t); document.title = 'gone'; } }, 50);"
         "</script></body></html>";
  CefRefPtr<RecordingClient> client = new RecordingClient();
  client->cancelPopups = c.cancel;
  CefRefPtr<CefBrowser> browser = Browse(client, svc_->HttpsUrl("/files/opener.html"));
  // The page opens a relative name, but the handler is given the full address.
  std::string asked = "popup " + target + " " + std::to_string(c.disposition);
  if (c.cancel) {
    // Refused: the window the page opened is closed again.
    ASSERT_TRUE(PumpUntil([&] { return Has(client->log, asked) && Has(client->log, "title gone"); }))
        << Dump(client->log);
    // Just the opener itself: a refused window must never be announced to the client as a browser.
    EXPECT_EQ(std::count(client->log.begin(), client->log.end(), "created"), 1) << Dump(client->log);
  } else {
    // Allowed: a browser of the same client shows the page.
    ASSERT_TRUE(PumpUntil([&] { return Has(client->log, asked) && Has(client->log, "title Service page"); }))
        << Dump(client->log);
    // The opener and the new window, both reported to the same client.
    EXPECT_EQ(std::count(client->log.begin(), client->log.end(), "created"), 2) << Dump(client->log);
  }
}

const PopupCase kPopupCases[] = {
    {"RefusedTab", true, "", WOD_NEW_FOREGROUND_TAB},
    {"RefusedSizedWindow", true, "width=300,height=200", WOD_NEW_POPUP},
    {"Allowed", false, "", WOD_NEW_FOREGROUND_TAB},
};

INSTANTIATE_TEST_SUITE_P(Pages, ChromiumPopups, ::testing::ValuesIn(kPopupCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DownloadCase {
  const char* name;
  bool handler;
  bool continued;  // the handler names a path
};
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class ChromiumDownloads : public ChromiumEngineTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(ChromiumDownloads, GoWhereTheHandlerSaysOrNowhere) {
  const DownloadCase& c = GetParam();
  StartEngine(true);
  std::ofstream(dir_ / "files/data.bin", std::ios::binary) << "downloaded bytes";
  CefRefPtr<AnsweringClient> client = new AnsweringClient(c.handler);
  std::filesystem::path to = dir_ / "saved.bin";
  // Left unset in the other cases, so the handler is asked but names no place for the file.
  if (c.continued) client->downloadPath = to.string();
  CefRefPtr<CefBrowser> browser = Browse(client.get(), svc_->HttpsUrl("/files/page.html"));
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "title Service page"); })) << Dump(client->log);
  browser->GetMainFrame()->LoadURL(svc_->HttpsUrl("/files/data.bin"));
  // Lies in cache-ca because the engine was started with the service's CA file.
  std::filesystem::path staging = dir_ / "cache-ca/download-staging";
  // On an error, such as a folder that does not exist, is_empty gives false. The wait therefore
  // goes on until the folder is there and has nothing in it.
  auto stagingEmpty = [&] {
    std::error_code ec;
    return std::filesystem::is_empty(staging, ec);
  };
  if (c.continued) {
    // Waits for both, so that the saved file is there and no staged copy is left before the
    // contents are compared.
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(to) && stagingEmpty(); }))
        << Dump(client->log) << Listing(staging);
    std::ifstream in(to);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(body, "downloaded bytes");
  } else {
    // Refused or never answered: the download is cancelled and nothing stays.
    std::string seen = c.handler ? "download data.bin" : "error main";
    ASSERT_TRUE(PumpUntil([&] {
      return std::any_of(client->log.begin(), client->log.end(), [&](const std::string& l) { return l.rfind(seen, 0) == 0; });
    })) << Dump(client->log);
    // Shows that the cancelled download left the page running: the script still works and its
    // title comes through.
    browser->GetMainFrame()->ExecuteJavaScript("document.title = 'after'", "", 0);
    ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "title after") && stagingEmpty(); }))
        << Dump(client->log) << Listing(staging);
    EXPECT_FALSE(std::filesystem::exists(to));
  }
  // Checked in both directions: the handler is asked if there is one, and no such line appears if
  // there is none.
  EXPECT_EQ(c.handler, Has(client->log, "download data.bin")) << Dump(client->log);
}

const DownloadCase kDownloadCases[] = {
    {"Saved", true, true},
    {"LeftUnanswered", true, false},
    {"NoHandler", false, false},
};

INSTANTIATE_TEST_SUITE_P(Files, ChromiumDownloads, ::testing::ValuesIn(kDownloadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Downloads a page starts with a name of its choosing; each is stored next
// to what is already there, never over it.
TEST_F(ChromiumEngineTest, DownloadsNeverReplaceAFileAndLongNamesAreCut) {
  StartEngine(true);
  std::ofstream(dir_ / "files/data.bin", std::ios::binary) << "new bytes";
  std::ofstream(dir_ / "files/get.html")
      << "<html><body><script>function get(name) { const a = document.createElement('a');"
         "a.href = 'data.bin'; a.download = name; document.body.appendChild(a); a.click(); }"
         "document.title = 'ready';</script></body></html>";
  CefRefPtr<AnsweringClient> client = new AnsweringClient(true);
  // The handler agrees without naming a path, so the engine chooses the place itself: the
  // downloads folder inside its cache folder.
  client->continueWithEmptyPath = true;
  CefRefPtr<CefBrowser> browser = Browse(client.get(), svc_->HttpsUrl("/files/get.html"));
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "title ready"); })) << Dump(client->log);
  std::filesystem::path downloads = dir_ / "cache-ca/downloads";
  // Made by the test so that report.txt is already there when the first download of that name
  // arrives.
  std::filesystem::create_directories(downloads);
  std::ofstream(downloads / "report.txt") << "kept";
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  auto get = [&](const std::string& name) {
    // The name is turned into a quoted script literal, so that its characters cannot break the
    // call.
    browser->GetMainFrame()->ExecuteJavaScript("get(" + chromium::JsonString(name) + ")", "", 0);
  };
  // The folder's own file stays; two downloads of one name go beside it.
  get("report.txt");
  // The second request waits for the first file, which makes the numbers predictable: (1) is taken
  // before (2) is chosen.
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(downloads / "report (1).txt"); }))
      << Dump(client->log) << Listing(downloads);
  get("report.txt");
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(downloads / "report (2).txt"); }))
      << Dump(client->log) << Listing(downloads);
  EXPECT_EQ(read(downloads / "report.txt"), "kept");
  EXPECT_EQ(read(downloads / "report (1).txt"), "new bytes");
  // A name of 300 bytes of three-byte characters: cut to whole characters.
  std::string longName;
  while (longName.size() < 300) longName += "\xe6\x96\x87";
  get(longName + ".pdf");
  // The name grows to 100 characters of three bytes. Of 255 bytes the extension takes 4 and leaves
  // 251, which holds 83 whole characters or 249 bytes; the result is 253 bytes long.
  std::string cut = longName.substr(0, 249) + ".pdf";  // 83 characters and the extension
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(downloads / cut); }))
      << Dump(client->log) << Listing(downloads);
  EXPECT_EQ(read(downloads / cut), "new bytes");
  // Nothing stays staged, and nothing staged was ever in the downloads folder.
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "cache-ca/download-staging", ec)) << Listing(dir_ / "cache-ca/download-staging");
  // The file that was there before, its two numbered neighbours and the shortened name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), std::filesystem::directory_iterator()), 4)
      << Listing(downloads);
}

struct NameCase {
  const char* name;
  std::string suggested;
  // Zero leaves the name as it is; any other number in the table goes in front of the extension as
  // " (n)".
  int n;
  std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DownloadNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadNames, AreOneElementOfAtMost255BytesOnACharacterBoundary) {
  const NameCase& c = GetParam();
  // The order matters: the suggestion is first reduced to a single path element, then numbered.
  // Shortening has to allow for the number, or a long name would pass the limit again.
  std::string got = NumberedName(DownloadFileName(c.suggested), c.n);
  EXPECT_EQ(got, c.expected);
  // The limit is in bytes, not characters, as Linux file systems commonly count it.
  EXPECT_LE(got.size(), 255u);
}

std::string Repeat(const std::string& s, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

// The extension and number are kept and the stem gives way. With .txt there is room for 251 bytes,
// and with " (12)" as well for 246. Two-byte characters fit 125 times (250 bytes), and four-byte
// ones without extension 63 times (252 bytes), since a 64th would make 256. Either kind of slash
// ends a path element, a name with nothing usable left becomes "download", and control characters
// turn into underscores.
const NameCase kNameCases[] = {
    {"Plain", "report.pdf", 0, "report.pdf"},
    {"Numbered", "report.pdf", 1, "report (1).pdf"},
    {"NoExtension", "README", 2, "README (2)"},
    {"PathElementsDropped", "../../etc/passwd", 0, "passwd"},
    {"BackslashPath", "..\\..\\win.ini", 0, "win.ini"},
    {"DotsOnly", "..", 0, "download"},
    {"Empty", "", 0, "download"},
    {"ControlCharacters", std::string("a\nb\x01.txt"), 0, "a_b_.txt"},
    {"LongAscii", Repeat("a", 300) + ".txt", 0, Repeat("a", 251) + ".txt"},
    {"LongAsciiNumbered", Repeat("a", 300) + ".txt", 12, Repeat("a", 246) + " (12).txt"},
    // Two-byte characters: 251 bytes would split one.
    {"LongTwoByte", Repeat("\xc3\xa9", 200) + ".txt", 0, Repeat("\xc3\xa9", 125) + ".txt"},
    {"LongFourByteNoExtension", Repeat("\xf0\x9f\x98\x80", 80), 0, Repeat("\xf0\x9f\x98\x80", 63)},
    // A long "extension" is part of the name.
    {"LongTail", "x." + Repeat("b", 300), 0, ("x." + Repeat("b", 300)).substr(0, 255)},
};

INSTANTIATE_TEST_SUITE_P(Downloads, DownloadNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys and clicks given to the page's child window reach the page (keys
// through the keyboard handler first), and the page takes the window's size.
TEST_F(ChromiumEngineTest, TheChildWindowPassesInputAndItsSizeToThePage) {
  StartEngine(true);
  // A plain parent window owned by the test; the engine is expected to create a window of its own
  // inside it.
  WNDCLASSW cls{};
  cls.lpfnWndProc = &DefWindowProcW;
  cls.lpszClassName = L"ChromiumTestParent";
  RegisterClassW(&cls);
  HWND parent = CreateWindowExW(0, L"ChromiumTestParent", L"p", 0, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent);
  CefWindowInfo info;
  info.SetAsChild(parent, RECT{0, 0, 320, 240});
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefRefPtr<CefBrowser> browser = CefBrowserHost::CreateBrowserSync(info, client.get(), svc_->HttpsUrl("/files/input.html"),
                                                                    CefBrowserSettings(), nullptr, nullptr);
  ASSERT_TRUE(browser);
  HWND view = browser->GetHost()->GetWindowHandle();
  ASSERT_TRUE(view);
  ASSERT_NE(view, parent);
  // The handle must be the page's own window, placed directly under the parent, because the input
  // below is sent to it.
  EXPECT_EQ(GetParent(view), parent);
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "title ready"); })) << Dump(client->log);

  // The code of 'A' is 65, which is also the page's keyCode. The handler's own line is checked
  // next to the title, to show that the key passed through it.
  SendMessageW(view, WM_KEYDOWN, 'A', 0);
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "title key 65"); })) << Dump(client->log);
  EXPECT_TRUE(Has(client->log, "key 0 65")) << Dump(client->log);
  // The coordinates are packed into one parameter, x in the low half and y in the high half. The
  // page reports the right button as 2.
  SendMessageW(view, WM_RBUTTONDOWN, 0, MAKELPARAM(30, 40));
  SendMessageW(view, WM_RBUTTONUP, 0, MAKELPARAM(30, 40));
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "title click 30,40 2"); })) << Dump(client->log);
  MoveWindow(view, 0, 0, 400, 300, TRUE);
  // On a busy machine the page's first size can land after this one; the
  // window is then sized once more, as a user's next drag would.
  if (!cef_testing::RunLoopUntil([&] { return Has(client->log, "title size 400x300"); }, 20)) {
    // The window already is 400 wide, and setting the same size again would change nothing. The
    // detour over 401 makes a real change of size.
    MoveWindow(view, 0, 0, 401, 300, TRUE);
    MoveWindow(view, 0, 0, 400, 300, TRUE);
  }
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "title size 400x300"); })) << Dump(client->log);
  // A key the client keeps never reaches the page.
  client->consumeKeys = true;
  SendMessageW(view, WM_KEYDOWN, 'B', 0);
  // This click serves as a marker. It is sent after the key, so when it has arrived the key would
  // have arrived too, and its absence (66 is 'B') can be checked without waiting for a fixed time.
  SendMessageW(view, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 6));
  SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "title click 5,6 0"); })) << Dump(client->log);
  EXPECT_FALSE(Has(client->log, "title key 66")) << Dump(client->log);

  // Forced, because this page has a before-unload handler that would otherwise ask first.
  browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "closed"); })) << Dump(client->log);
  // The page's window goes with its browser, while the parent is left for the test to destroy.
  EXPECT_FALSE(IsWindow(view));
  DestroyWindow(parent);
}

// An off-screen page is as large as its render handler's view.
TEST_F(ChromiumEngineTest, AnOffScreenPageTakesItsViewsSize) {
  StartEngine(true);
  CefWindowInfo info;
  info.SetAsWindowless(nullptr);
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefRefPtr<CefBrowser> browser = CefBrowserHost::CreateBrowserSync(info, client.get(), svc_->HttpsUrl("/files/input.html"),
                                                                    CefBrowserSettings(), nullptr, nullptr);
  ASSERT_TRUE(browser);
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "title ready"); })) << Dump(client->log);
  // Asks for the size directly instead of relying on a resize event. The 4 by 2 is what the client
  // reports as its view when a test sets nothing else.
  browser->GetMainFrame()->ExecuteJavaScript("document.title = 'view ' + innerWidth + 'x' + innerHeight", "", 0);
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "title view 4x2"); })) << Dump(client->log);
}

TEST_F(ChromiumEngineTest, OffScreenPagesPaintTheirOwnPixels) {
  StartEngine(true);
  // The page's script paints the lower half blue; the picture shows both.
  std::ofstream(dir_ / "files/colours.html")
      << "<html><body style='margin:0;background:#f00'><div id='d' style='position:fixed;top:10px;left:0;"
         "width:40px;height:10px'></div><script>document.getElementById('d').style.background='#00f';</script>"
         "</body></html>";
  std::string url = svc_->HttpsUrl("/files/colours.html");
  std::vector<uint8_t> last;
  // Keeps the most recent picture. The base class still gets the call so that its record stays
  // complete, and the pixels are copied because the buffer is the engine's and is lent for the
  // duration of the call.
  struct Painter : RecordingClient {
    std::vector<uint8_t>* out;
    void OnPaint(CefRefPtr<CefBrowser> b, cef_paint_element_type_t type, const RectList& r, const void* buffer,
                 int width, int height) override {
      RecordingClient::OnPaint(b, type, r, buffer, width, height);
      const auto* p = static_cast<const uint8_t*>(buffer);
      // Four bytes a pixel. The cast comes first so that the product is computed as size_t and not
      // as int.
      out->assign(p, p + static_cast<size_t>(width) * height * 4);
    }
  };
  CefRefPtr<Painter> painter = new Painter();
  painter->out = &last;
  painter->viewWidth = 40;
  painter->viewHeight = 20;
  CefWindowInfo info;
  info.SetAsWindowless(nullptr);
  CefRefPtr<CefBrowser> browser =
      CefBrowserHost::CreateBrowserSync(info, painter.get(), url, CefBrowserSettings(), nullptr, nullptr);
  ASSERT_TRUE(browser);
  auto pixel = [&](int x, int y) {
    // Rows follow each other without gaps, 40 pixels to a row: pixel (5, 15) starts at byte (15 *
    // 40 + 5) * 4 = 2420.
    size_t at = (static_cast<size_t>(y) * 40 + x) * 4;
    return std::vector<int>{last[at], last[at + 1], last[at + 2], last[at + 3]};
  };
  // The bytes come as blue, green, red and alpha, so red has its 255 in third place.
  const std::vector<int> red = {0, 0, 255, 255}, blue = {255, 0, 0, 255};
  // The size is tested first, because nothing has been painted at the start and pixel would read
  // outside the vector. Waiting for both colours lets a picture from before the script ran go by.
  ASSERT_TRUE(PumpUntil([&] { return last.size() == 40u * 20 * 4 && pixel(0, 0) == red && pixel(5, 15) == blue; }))
      << Dump(painter->log);
  // Corners of the two halves: the blue strip covers rows 10 to 19, so row 9 is the last red one.
  EXPECT_EQ(pixel(39, 19), blue);
  EXPECT_EQ(pixel(39, 9), red);
}

// A windowed page is cast at its child window's size: pictures of windows
// ask the window for what the page shows, and only the page's own window
// answers.
TEST_F(ChromiumEngineTest, AWindowedPagesViewHoldsThePagesPixels) {
  StartEngine(true);
  std::ofstream(dir_ / "files/windowed.html")
      << "<html><body style='margin:0;background:#0f0'><div style='position:fixed;top:0;left:0;"
         "width:30px;height:20px;background:#00f'></div></body></html>";
  WNDCLASSW cls{};
  cls.lpfnWndProc = &DefWindowProcW;
  cls.lpszClassName = L"ChromiumTestPictureParent";
  RegisterClassW(&cls);
  HWND parent =
      CreateWindowExW(0, L"ChromiumTestPictureParent", L"p", 0, 0, 0, 80, 60, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent);
  CefWindowInfo info;
  info.SetAsChild(parent, RECT{0, 0, 80, 60});
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefRefPtr<CefBrowser> browser = CefBrowserHost::CreateBrowserSync(
      info, client.get(), svc_->HttpsUrl("/files/windowed.html"), CefBrowserSettings(), nullptr, nullptr);
  ASSERT_TRUE(browser);
  HWND view = browser->GetHost()->GetWindowHandle();
  // Filled anew by each PageViewPixels call below. The pixel helper reads its width from here, so
  // it must follow a successful call.
  win32::ViewPixels page;
  auto pixel = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * page.width + x) * 4;
    return std::vector<int>{page.bgra[at], page.bgra[at + 1], page.bgra[at + 2]};
  };
  const std::vector<int> green = {0, 255, 0}, blue = {255, 0, 0};
  // The order of the conditions matters: first a picture, then the expected size, and only then
  // the pixels, since an early picture may be smaller. The blue box covers 30 by 20 from the
  // corner, so (5, 5) lies in it and (70, 50) does not.
  ASSERT_TRUE(PumpUntil([&] {
    return win32::PageViewPixels(view, page) && page.width == 80 && page.height == 60 && pixel(5, 5) == blue &&
           pixel(70, 50) == green;
  })) << Dump(client->log) << " last picture " << page.width << "x" << page.height
          << (page.bgra.empty() ? std::string() : " corner " + ::testing::PrintToString(pixel(5, 5)));
  EXPECT_FALSE(win32::PageViewPixels(parent, page)) << "not a page's window";
  browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return Has(client->log, "closed"); })) << Dump(client->log);
  EXPECT_FALSE(win32::PageViewPixels(view, page)) << "gone with its page";
  DestroyWindow(parent);
}

// A singleton link left in the cache folder that names anything but the
// browser's own folder right in the temp folder removes nothing but itself.
TEST_F(ChromiumEngineTest, ASingletonLinkToAnotherFolderRemovesNothing) {
  namespace fs = std::filesystem;
  const fs::path nested = dir_ / "org.chromium.Chromium.nested";
  // The two targets each miss one condition. The nested folder begins with the browser's name but
  // does not lie right in the temp folder; this one lies there but has another name.
  const fs::path unnamed = fs::temp_directory_path() / ("korvel-not-the-browsers-" + std::to_string(::getpid()));
  for (const fs::path& target : {nested, unnamed}) {
    SCOPED_TRACE(target.string());
    fs::create_directories(target);
    std::ofstream(target / "kept") << "x";
    fs::create_directories(dir_ / "cache");
    // Placed in the cache folder that StartEngine(false) uses. Creating a link fails if the name
    // is taken, so the second round also depends on the engine having removed the link of the
    // first.
    fs::create_symlink(target / "SingletonSocket", dir_ / "cache/SingletonSocket");
    StartEngine(false);
    StopEngine();
    EXPECT_TRUE(fs::exists(target / "kept"));
    fs::remove_all(target);
  }
}

// The child is gone once the engine stopped, and when the process that
// started it is killed.

TEST_F(ChromiumEngineTest, ChildEndsWithStop) {
  StartEngine(true);
  // Read while the engine is running, as the process id is needed after the stop.
  int pid = ChromiumChildPid();
  StopEngine();
  EXPECT_TRUE(ProcessGone(pid, 10)) << "the browser child " << pid << " outlived the engine's Stop";
}

// How the program that holds the engine ends: killed, or its own direct end.
class ChromiumChildEndTest : public ChromiumEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ChromiumChildEndTest, ChildEndsWithItsProgram) {
  const bool directEnd = GetParam();
  std::string out = (dir_ / "helper.pid").string();
  std::string cache = (dir_ / "holder-cache").string();
  // The engine is held by a separate program, so that its sudden end can be tried without ending
  // the test program.
  pid_t helper = fork();
  if (helper == 0) {
    // The first null pointer ends the argument list. Without the direct end that is the place of
    // "--exit", and the second one is then not looked at.
    execl(KORVEL_ENGINE_HOLDER, KORVEL_ENGINE_HOLDER, out.c_str(), cache.c_str(), directEnd ? "--exit" : nullptr,
          nullptr);
    // Reached only if the program could not be started. _exit is used so that the copied process
    // does not run the test program's exit handlers or write out its buffers.
    _exit(127);
  }
  ASSERT_GT(helper, 0);
  int browserPid = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (browserPid <= 0 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(out);
    // A file that is missing or still empty fails the read. The pid goes back to -1 and the loop
    // tries again, up to the limit of 60 seconds.
    if (!(in >> browserPid)) {
      browserPid = -1;
      // The helper's pid file appears once its engine runs.
      ProcessGone(helper, 1);
    }
  }
  if (!directEnd) kill(helper, SIGKILL);
  // Makes sure that the program has really ended before its child is looked for, and collects its
  // exit status so that it does not remain as a zombie.
  waitpid(helper, nullptr, 0);
  // Checked only after the helper has been ended and collected, so a failure here leaves no helper
  // running.
  ASSERT_GT(browserPid, 0) << "the helper never reported its browser child";
  EXPECT_TRUE(ProcessGone(browserPid, 10)) << "the browser child " << browserPid << " outlived its program's "
                                    << (directEnd ? "direct end" : "kill");

  // A child that did not close itself leaves its singleton folder in the
  // temp folder; the next engine on the cache folder removes it.
  std::error_code ec;
  // The link names a socket inside the singleton folder, so the parent of its target is the folder
  // to look for. Reading the link works even if the target is gone.
  const std::filesystem::path left = std::filesystem::read_symlink(cache + "/SingletonSocket", ec).parent_path();
  // A child its program left at once may end before it makes one.
  if (ec && directEnd) return;
  ASSERT_FALSE(ec) << "the killed child left no singleton link in " << cache;
  EXPECT_TRUE(std::filesystem::exists(left)) << left;
  // The browser's temp folder is TMPDIR's or /tmp, whatever TEMP says (the
  // end-to-end tests give their programs a TEMP of their own).
  const std::string ownTemp = (dir_ / "own-temp").string();
  std::filesystem::create_directories(ownTemp);
  const char* oldTemp = std::getenv("TEMP");
  // Kept as a copy because setenv may invalidate the pointer. The pointer is afterwards used only
  // to tell a variable that was unset from one that was empty.
  const std::string savedTemp = oldTemp ? oldTemp : "";
  setenv("TEMP", ownTemp.c_str(), 1);
  CefSettings settings;
  settings.cache_path = cache;
  // The result is stored, not asserted at once, so that TEMP is restored even when the start
  // fails.
  const bool initialised = CefInitialize(CefMainArgs(), settings, nullptr, nullptr);
  if (oldTemp) setenv("TEMP", savedTemp.c_str(), 1);
  else unsetenv("TEMP");
  ASSERT_TRUE(initialised);
  // The engine was started without StartEngine, because it needs the helper's cache folder, so the
  // flag is set by hand for TearDown.
  started_ = true;
  EXPECT_FALSE(std::filesystem::exists(left)) << left << " outlived the next start";
  StopEngine();
  // Holds in both possible cases: if the link is gone, reading it gives an empty path, which does
  // not exist; if it is still there, the folder it names must be gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::read_symlink(cache + "/SingletonSocket", ec).parent_path()))
      << "a closed engine's child left its singleton folder";
}

// False runs as "Killed" and true as "DirectProcessEnd".
INSTANTIATE_TEST_SUITE_P(Ends, ChromiumChildEndTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "DirectProcessEnd" : "Killed";
                         });

}  // namespace

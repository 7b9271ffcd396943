/*
 * Runs the same tests on the in-process engine and on Chromium, with pages from a local HTTPS
 * service. SetUp picks the row's engine through the environment and starts the service, but the
 * engine itself starts only when a test calls StartEngine, so pages can be written first. Browsers
 * report to a RecordingClient, and tests pump the message loop until its log shows what they wait
 * for. CallFromPage hides the difference between an engine that runs scripts and one that does
 * not.
 */
#include "support/SharedEngine.h"

#include <cjson/cJSON.h>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/cef/src/ChromiumEngine.h"

const EngineRow kEngineRows[2] = {{"InProcess", "in-process", false}, {"Chromium", "chromium", true}};

// Port 0 lets the system pick a free port, and getsockname reads which one. The socket never
// listens and is closed before the return, so a connection to the port is refused. A result of 0
// means that no port was obtained.
int ClosedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) close(fd);
  return port;
}


void SharedEngineTest::SetUp() {
  // A skip returns from SetUp at once but TearDown still runs, with no service and an empty dir_.
  if (GetParam().chromium && cef_engine::ChromiumProgram().empty())
    GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  setenv("KORVEL_BROWSER_ENGINE", GetParam().choice, 1);
  // The pid and the row name keep parallel runs and the two rows apart, as in
  // "korvel_shared_engine_4711_Chromium".
  dir_ = std::filesystem::temp_directory_path() /
         ("korvel_shared_engine_" + std::to_string(::getpid()) + "_" + GetParam().name);
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_ / "files");
  service::LocalServiceOptions options;
  options.filesDir = (dir_ / "files").string();
  svc_ = std::make_unique<service::LocalService>(options);
  ASSERT_TRUE(svc_->ok()) << svc_->error();
  cef_testing::SetProcessArguments({"prog"});
  app_ = new TestApp();
  client_ = new RecordingClient();
}

void SharedEngineTest::TearDown() {
  // Shut down only what StartEngine started. The engine goes before the service it loads from, and
  // the folder goes last because both use it.
  if (started_) CefShutdown();
  started_ = false;
  cef_testing::ResetStart();
  cef_testing::SetProcessArguments({});
  // The binary's other tests drive the in-process engine.
  setenv("KORVEL_BROWSER_ENGINE", "in-process", 1);
  svc_.reset();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

// A failed assertion here returns only from this function, so the calling test goes on unless it
// checks for the failure itself.
void SharedEngineTest::StartEngine(bool trustServiceCa) {
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.windowless_rendering_enabled = 1;
  // Separate cache folders keep a start without the test CA from reusing what a start with it
  // stored.
  settings.cache_path = (dir_ / (trustServiceCa ? "cache-ca" : "cache")).string();
  if (trustServiceCa) settings.ca_file = svc_->caFile();
  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, app_.get(), nullptr));
  // Set only after a successful start, so that TearDown does not shut down an engine that failed
  // to start.
  started_ = true;
  if (GetParam().chromium) {
    ASSERT_GT(cef_engine::ChromiumChildPid(), 0) << "the Chromium engine did not start";
  }
}

std::string SharedEngineTest::Page(const std::string& name, const std::string& html) {
  std::ofstream(dir_ / "files" / name) << html;
  return Url("/files/" + name);
}

CefRefPtr<CefBrowser> SharedEngineTest::Browse(const std::string& url, bool windowless) {
  CefWindowInfo info;
  if (windowless) {
    info.SetAsWindowless(nullptr);
  } else {
    info.SetAsChild(nullptr, RECT{0, 0, 320, 240});
  }
  return CefBrowserHost::CreateBrowserSync(info, client_.get(), url, CefBrowserSettings(), nullptr, nullptr);
}

bool SharedEngineTest::PumpUntil(const std::function<bool()>& done, int seconds) {
  return cef_testing::RunLoopUntil(done, seconds);
}

// The second check catches a condition that held only for a moment, such as a count of exactly one
// load that becomes two once queued work has run.
bool SharedEngineTest::Settled(const std::function<bool()>& done) {
  if (!PumpUntil(done)) return false;
  for (int i = 0; i < 3; ++i) CefDoMessageLoopWork();
  return done();
}

std::vector<std::string> SharedEngineTest::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& l : client_->log) {
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

// Finds the first match. With two lines in the log, an absent line gives 2, so At(a) < At(b) also
// holds when b is missing; check that b was logged as well.
size_t SharedEngineTest::At(const std::string& line) const {
  return static_cast<size_t>(std::find(client_->log.begin(), client_->log.end(), line) - client_->log.begin());
}

// For "ping" with {"'a'", "7"} the script path runs ping('a',7); and the hook path passes the
// string a and the integer 7. ExecuteJavaScript does not wait for the script, so callers pump for
// the effect.
void SharedEngineTest::CallFromPage(CefRefPtr<CefFrame> frame, const std::string& name,
                                    const std::vector<std::string>& args) {
  if (RunsPageScripts()) {
    std::string call = name + "(";
    for (size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i];
    frame->ExecuteJavaScript(call + ");", frame->GetURL(), 0);
    return;
  }
  CefV8ValueList values;
  for (const auto& a : args) {
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    // Text between quotes is taken as it is, without script escapes, and anything unquoted must be
    // an integer or stoi throws.
    bool text = a.size() >= 2 && a.front() == '\'' && a.back() == '\'';
    values.push_back(text ? CefV8Value::CreateString(a.substr(1, a.size() - 2)) : CefV8Value::CreateInt(std::stoi(a)));
  }
  ASSERT_TRUE(cef_testing::CallFunction(frame, name, values).called) << name << " is not on the page";
}

bool SharedEngineTest::Has(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

std::string SharedEngineTest::Dump(const std::vector<std::string>& log) {
  std::string out;
  for (const auto& l : log) out += "\n  " + l;
  return out;
}

// Asks the service directly with curl, outside the engine, and blocks for up to 10 seconds. A
// result of -1 means no answer could be read, as opposed to 0 active requests.
long SharedEngineTest::ActiveRequests(const std::string& key) const {
  std::string body;
  CURL* curl = curl_easy_init();
  if (!curl) return -1;
  std::string url = Url("/stats?key=" + key);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, svc_->caFile().c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  // curl_easy_setopt is variadic, so the plus sign is needed to turn the lambda into a plain
  // function pointer. curl may deliver the body in pieces, hence the append, and treats any other
  // returned size as an error.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return -1;
  cJSON* json = cJSON_Parse(body.c_str());
  // A body that is not JSON gives null, which these cJSON calls accept, so it ends as -1.
  const cJSON* active = cJSON_GetObjectItemCaseSensitive(json, "active");
  long out = cJSON_IsNumber(active) ? static_cast<long>(active->valuedouble) : -1;
  cJSON_Delete(json);
  return out;
}

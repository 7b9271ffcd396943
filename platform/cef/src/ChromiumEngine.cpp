// The engine over a browser child: every browser is a headless page target
// of the child, attached with its own protocol session; the child's events
// are read on the pipe's thread and handled here, in order, in DoWork.
// This file holds the child and the engine; ChromiumBrowser.cpp a page's
// events, ChromiumFrame.cpp its frames and the bridge.
#include "ChromiumEngine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Fetch.h"
#include "GLog.h"

extern char** environ;

namespace cef_engine {
namespace {

// How long Stop lets the child close itself and write its stores before it
// is killed. The wait is on the UI thread, after the
// windows are gone; a child closes in 0.3 to 0.5 s on a busy machine, so
// one that needs longer than this is stuck, and waiting on would only hold
// the program's end.
constexpr int kStopGraceMs = 1500;
// A child that ends this often within a minute is not started again.
constexpr size_t kMaxDeathsPerMinute = 3;

// A child that was killed, or died, leaves its singleton folder (a socket
// and a cookie) in the temp folder, named by a link in its data folder.
// Called only while no child runs on that folder.
void RemoveLeftSingleton(const std::string& userData) {
  if (userData.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path link = fs::path(userData) / "SingletonSocket";
  const fs::path target = fs::read_symlink(link, ec);
  if (ec) return;
  const fs::path folder = target.parent_path();
  // The browser's temp folder is TMPDIR or /tmp; ours may be TEMP's.
  const char* tmpdir = std::getenv("TMPDIR");
  const fs::path temp = tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
  // Only a folder of the browser's own naming, right in the temp folder.
  if (fs::weakly_canonical(folder.parent_path(), ec) == fs::weakly_canonical(temp, ec) && !ec &&
      folder.filename().string().rfind("org.chromium.Chromium.", 0) == 0 && !fs::is_symlink(folder, ec))
    fs::remove_all(folder, ec);
  fs::remove(link, ec);
}

std::string Join(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out.push_back(sep);
    out += p;
  }
  return out;
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) out.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// The switches the programs append for the browser process, and the values
// they give them. Nothing else of a command line reaches the child: a switch
// given to the program could turn certificate checks, the sandbox or the
// same-origin rules off, or route the child's traffic elsewhere.
struct OwnSwitch {
  const char* name;
  const char* value;  // nullptr: none; "#": a decimal number
};
constexpr OwnSwitch kOwnSwitches[] = {
    {"disable-accelerated-video-decode", nullptr},
    {"enable-webgl", nullptr},
    {"enable-media-stream", nullptr},
    {"enable-speech-input", nullptr},
    {"enable-touch-drag-drop", nullptr},
    {"enable-usermedia-screen-capture", nullptr},
    {"enable-experimental-web-platform-features", nullptr},
    {"enable-quic", nullptr},
    {"ignore-gpu-blacklist", nullptr},
    {"disable-pinch", nullptr},
    {"touch-events", "enabled"},
    {"autoplay-policy", "no-user-gesture-required"},
    {"force-device-scale-factor", "#"},
    {"use-gl", "swiftshader"},
};
constexpr const char* kOwnDisabledFeatures[] = {"MediaFoundationVideoCapture"};

bool IsOwnSwitch(const std::string& name, const std::string& value) {
  for (const OwnSwitch& s : kOwnSwitches) {
    if (name != s.name) continue;
    if (!s.value) return value.empty();
    if (std::string_view(s.value) == "#")
      return !value.empty() && value.size() <= 16 && value.find_first_not_of("0123456789.") == std::string::npos;
    return value == s.value;
  }
  return false;
}

// Runs a tool to its end; false when it could not run or failed.
bool RunTool(const std::vector<std::string>& argv) {
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A private certificate database in home that trusts caFile, for the child
// alone; the machine's trust settings stay as they are. Made once per cache
// folder: the CA it trusts is kept beside it, and certutil runs again only
// when the CA file says something else.
bool TrustCa(const std::string& home, const std::string& caFile) {
  std::error_code ec;
  std::string db = home + "/.pki/nssdb";
  std::string trusted = db + "/korvel-trusted-ca.pem";
  std::string ca = ReadAll(caFile);
  if (ca.empty()) return false;
  if (std::filesystem::exists(db + "/cert9.db", ec) && ReadAll(trusted) == ca) return true;
  std::filesystem::create_directories(db, ec);
  std::filesystem::permissions(home, std::filesystem::perms::owner_all, ec);
  std::string where = "sql:" + db;
  if (!std::filesystem::exists(db + "/cert9.db", ec) &&
      !RunTool({"certutil", "-d", where, "-N", "--empty-password"})) {
    return false;
  }
  if (!RunTool({"certutil", "-d", where, "-A", "-t", "C,,", "-n", "korvel-test-ca", "-i", caFile})) return false;
  // Written last: a database left half made is made again next time.
  std::string part = trusted + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << ca;
    if (!out) return true;
  }
  std::filesystem::rename(part, trusted, ec);
  return true;
}

}  // namespace

namespace chromium {

ChromiumEngine* g_chromium = nullptr;

std::string Str(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

const cJSON* Obj(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsObject(item) ? item : nullptr;
}

int Int(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  if (!cJSON_IsNumber(item) || !(item->valuedouble >= -1e9 && item->valuedouble <= 1e9)) return 0;
  return static_cast<int>(item->valuedouble);
}

std::string JsonString(const std::string& text) {
  cJSON* s = cJSON_CreateString(text.c_str());
  char* printed = s ? cJSON_PrintUnformatted(s) : nullptr;
  std::string out = printed ? printed : "\"\"";
  cJSON_free(printed);
  cJSON_Delete(s);
  return out;
}

bool ChromiumEngine::Start(const CefSettings& settings, CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> commandLine,
                           LoopWaker& waker) {
  if (app) renderer_ = app->GetRenderProcessHandler();
  std::string program = ChromiumProgram();
  if (program.empty()) {
    GLog::ErrorLog("browser engine: Chromium is not installed");
    return false;
  }
  settings_ = settings;
  waker_ = &waker;
  std::error_code ec;
  std::string userData = settings.cache_path.ToString();
  if (!userData.empty()) {
    // The child keeps one browser per data folder and hands a second start
    // to the first, whose pages this program would never see: a second
    // program on the folder keeps this run's data in a folder of its own.
    std::filesystem::create_directories(userData, ec);
    profileLock_ = open((userData + "/korvel-engine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (profileLock_ >= 0 && flock(profileLock_, LOCK_EX | LOCK_NB) != 0) {
      close(profileLock_);
      profileLock_ = -1;
      GLog::InfoLog("browser engine: another program uses the cache folder; this run keeps its data apart");
      userData.clear();
    }
  }
  if (userData.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "korvel-engine-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      GLog::ErrorLogFmt("browser engine: no folder for the browser's data: %s", std::strerror(errno));
      return false;
    }
    userData = tempDir_ = pattern;
  }
  RemoveLeftSingleton(userData);  // of a run that was killed
  std::filesystem::create_directories(userData, ec);
  std::string home = userData + "/home";
  std::filesystem::create_directories(home, ec);
  if (!settings.ca_file.empty() && !TrustCa(home, settings.ca_file.ToString()))
    GLog::ErrorLog("browser engine: could not trust the configured CA file (certutil failed); its pages will fail");
  bool root = geteuid() == 0;
  if (root) {
    static bool logged = false;
    if (!std::exchange(logged, true))
      GLog::InfoLog("browser engine: running as root, so the browser's sandbox is off (--no-sandbox)");
  }
  args_ = ChromiumArguments(program, settings, *commandLine, userData, root);
  env_ = {"HOME=" + home};
  userData_ = userData;
  if (!StartChild()) return false;
  g_chromium = this;
  cookies_ = MakeCookieManager();
  return true;
}

bool ChromiumEngine::StartChild() {
  std::string error;
  if (!pipe_.Start(args_, env_, *waker_, error)) {
    GLog::ErrorLogFmt("browser engine: could not start %s: %s", args_[0].c_str(), error.c_str());
    return false;
  }
  GLog::InfoLogFmt("browser engine: Chromium %s started (pid %d)", args_[0].c_str(), static_cast<int>(pipe_.Pid()));
  cJSON* p = cJSON_CreateObject();
  cJSON_AddBoolToObject(p, "discover", true);
  Send("Target.setDiscoverTargets", p, "");
  SetUpDownloads(userData_);
  return true;
}

void ChromiumEngine::ChildEnded(bool inStep) {
  int status = pipe_.Stop("", 0);
  RemoveLeftSingleton(userData_);
  if (status >= 0 && WIFSIGNALED(status))
    GLog::ErrorLogFmt("browser engine: the Chromium child ended by signal %d", WTERMSIG(status));
  else
    GLog::ErrorLogFmt("browser engine: the Chromium child ended (exit status %d)", status >= 0 ? WEXITSTATUS(status) : -1);
  auto now = std::chrono::steady_clock::now();
  deaths_.push_back(now);
  pending_.clear();
  downloads_.clear();
  // Each page learns through its close that its engine side is gone.
  std::vector<CefRefPtr<ChromiumBrowser>> open = browsers_;
  for (auto& b : open) b->engineGone_ = true;
  auto close = [open] {
    for (auto& b : open) b->Closed();
  };
  if (inStep) close();
  else Post(close);
}

bool ChromiumEngine::Restart() {
  auto now = std::chrono::steady_clock::now();
  while (!deaths_.empty() && now - deaths_.front() > std::chrono::minutes(1)) deaths_.pop_front();
  if (deaths_.size() >= kMaxDeathsPerMinute) {
    if (!std::exchange(downLogged_, true))
      GLog::ErrorLogFmt("browser engine: Chromium ended %zu times within a minute; it stays down, no page is made",
                        deaths_.size());
    return false;
  }
  return StartChild();
}

void ChromiumEngine::Send(const std::string& method, cJSON* params, const std::string& sessionId, ReplyFn onReply) {
  cJSON* m = cJSON_CreateObject();
  long id = nextId_++;
  cJSON_AddNumberToObject(m, "id", static_cast<double>(id));
  cJSON_AddStringToObject(m, "method", method.c_str());
  if (params) cJSON_AddItemToObject(m, "params", params);
  if (!sessionId.empty()) cJSON_AddStringToObject(m, "sessionId", sessionId.c_str());
  char* text = cJSON_PrintUnformatted(m);
  cJSON_Delete(m);
  bool sent = text && pipe_.Send(text);
  cJSON_free(text);
  if (sent && onReply) pending_[id] = std::move(onReply);
}

void ChromiumEngine::Dispatch(DevToolsMessage& m) {
  if (m.id > 0) {
    auto it = pending_.find(m.id);
    if (it == pending_.end()) {
      if (m.isError) GLog::ErrorLogFmt("browser engine: a command failed: %s", m.errorText.c_str());
      return;
    }
    ReplyFn fn = std::move(it->second);
    pending_.erase(it);
    fn(m);
    return;
  }
  if (!m.sessionId.empty()) {
    for (auto& b : browsers_) {
      if (b->sessionId_ == m.sessionId) {
        CefRefPtr<ChromiumBrowser> keep = b;
        keep->OnEvent(m);
        return;
      }
    }
    return;
  }
  if (m.method == "Target.targetCreated") {
    TargetCreated(Obj(m.params, "targetInfo"));
    return;
  }
  if (m.method == "Browser.downloadWillBegin") {
    DownloadWillBegin(m.params);
    return;
  }
  if (m.method == "Browser.downloadProgress") {
    DownloadProgress(m.params);
    return;
  }
  if (m.method == "Target.targetCrashed") {
    if (ChromiumBrowser* b = ByTarget(Str(m.params, "targetId"))) {
      CefRefPtr<ChromiumBrowser> keep(b);
      keep->RendererEnded(Str(m.params, "status"));
    }
    return;
  }
  std::string targetId;
  if (m.method == "Target.targetInfoChanged") targetId = Str(Obj(m.params, "targetInfo"), "targetId");
  else if (m.method == "Target.targetDestroyed" || m.method == "Target.detachedFromTarget") targetId = Str(m.params, "targetId");
  if (targetId.empty()) return;
  for (auto& b : browsers_) {
    if (b->targetId_ != targetId) continue;
    CefRefPtr<ChromiumBrowser> keep = b;
    if (m.method == "Target.targetInfoChanged") keep->OnTargetInfo(Obj(m.params, "targetInfo"));
    else keep->Closed();
    return;
  }
}

void ChromiumEngine::DoWork() {
  std::deque<std::function<void()>> tasks = std::exchange(tasks_, {});
  for (auto& t : tasks) t();
  for (DevToolsMessage& m : pipe_.Take()) Dispatch(m);
  if (pipe_.Pid() > 0 && pipe_.Closed()) ChildEnded(true);
}

void ChromiumEngine::Forget(ChromiumBrowser* b) {
  for (auto it = browsers_.begin(); it != browsers_.end(); ++it) {
    if (it->get() == b) {
      browsers_.erase(it);
      return;
    }
  }
}

void ChromiumEngine::Stop() {
  std::string close = "{\"id\":" + std::to_string(nextId_++) + ",\"method\":\"Browser.close\"}";
  pipe_.Stop(close, kStopGraceMs);
  pipe_.Take();
  RemoveLeftSingleton(userData_);
  pending_.clear();
  tasks_.clear();
  for (auto& b : browsers_) {
    b->closed_ = true;
    b->DropState();
  }
  downloads_.clear();
  cookies_ = nullptr;
  browsers_.clear();
  g_chromium = nullptr;
  if (!tempDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
    tempDir_.clear();
  }
  if (profileLock_ >= 0) ::close(profileLock_);
  profileLock_ = -1;
  GLog::InfoLog("browser engine: Chromium stopped");
}

CefRefPtr<CefBrowser> ChromiumEngine::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                    const CefString& url, const CefBrowserSettings&) {
  if (pipe_.Pid() > 0 && pipe_.Closed()) ChildEnded(false);
  if (pipe_.Pid() <= 0 && !Restart()) return nullptr;
  CefRefPtr<ChromiumBrowser> b = AddBrowser(windowInfo, client);
  cJSON* p = cJSON_CreateObject();
  cJSON_AddStringToObject(p, "url", "about:blank");
  if (windowInfo.width > 0 && windowInfo.height > 0) {
    // The child sizes only new windows; each page gets its own.
    cJSON_AddBoolToObject(p, "newWindow", true);
    cJSON_AddNumberToObject(p, "width", windowInfo.width);
    cJSON_AddNumberToObject(p, "height", windowInfo.height);
  }
  Send("Target.createTarget", p, "", [this, b](const DevToolsMessage& reply) {
    std::string target = reply.result ? Str(reply.result, "targetId") : "";
    if (reply.isError || target.empty()) {
      GLog::ErrorLogFmt("browser engine: no page for a browser: %s", reply.errorText.c_str());
      b->Closed();
      return;
    }
    Adopt(b, target);
  });
  b->CreateView();
  std::string first = url.ToString();
  if (!first.empty()) b->Navigate(first);
  return b;
}

CefRefPtr<ChromiumBrowser> ChromiumEngine::AddBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client) {
  CefRefPtr<ChromiumBrowser> b = new ChromiumBrowser(nextBrowserId_++, windowInfo, client, NextFrameId());
  browsers_.push_back(b);
  Post([b] {
    if (b->closed_) return;
    if (auto h = b->LifeSpan()) h->OnAfterCreated(b.get());
  });
  return b;
}

void ChromiumEngine::Adopt(CefRefPtr<ChromiumBrowser> b, const std::string& targetId) {
  b->targetId_ = targetId;
  b->main_->devId_ = targetId;
  b->frames_[targetId] = b->main_;
  cJSON* a = cJSON_CreateObject();
  cJSON_AddStringToObject(a, "targetId", targetId.c_str());
  cJSON_AddBoolToObject(a, "flatten", true);
  Send("Target.attachToTarget", a, "", [b](const DevToolsMessage& r) {
    std::string session = r.result ? Str(r.result, "sessionId") : "";
    if (session.empty() || b->closed_) return;
    b->Attached(session);
  });
}

ChromiumBrowser* ChromiumEngine::ByTarget(const std::string& targetId) {
  if (targetId.empty()) return nullptr;
  for (auto& b : browsers_) {
    if (b->targetId_ == targetId) return b.get();
  }
  return nullptr;
}

ChromiumBrowser* ChromiumEngine::ByFrame(const std::string& frameId) {
  if (frameId.empty()) return nullptr;
  for (auto& b : browsers_) {
    if (b->frames_.count(frameId)) return b.get();
  }
  return nullptr;
}

// A page opened by one of ours (window.open, a link to a new window) waits
// for its opener's answer.
void ChromiumEngine::TargetCreated(const cJSON* info) {
  if (Str(info, "type") != "page") return;
  std::string target = Str(info, "targetId");
  if (ChromiumBrowser* opener = ByTarget(Str(info, "openerId")); opener && !ByTarget(target)) {
    CefRefPtr<ChromiumBrowser> keep(opener);
    keep->OpenedTarget(target);
  }
}

}  // namespace chromium

using chromium::g_chromium;

std::string ChromiumProgram() {
  if (const char* v = std::getenv("KORVEL_CHROMIUM"); v && *v) return access(v, X_OK) == 0 ? v : "";
  return access("/usr/bin/chromium", X_OK) == 0 ? "/usr/bin/chromium" : "";
}

std::vector<std::string> ChromiumArguments(const std::string& program, const CefSettings& settings,
                                           const CefCommandLine& commandLine, const std::string& userDataDir,
                                           bool runAsRoot) {
  // Background services stay off: the child talks to loopback pages only.
  std::vector<std::string> disabled = {"MediaRouter", "OptimizationHints", "Translate"};
  std::vector<std::string> out = {program,
                                  "--headless",
                                  "--remote-debugging-pipe",
                                  "--user-data-dir=" + userDataDir,
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  // Whether a page may open a window is the client's to decide.
                                  "--disable-popup-blocking"};
  if (runAsRoot) out.push_back("--no-sandbox");
  if (!settings.locale.empty()) {
    out.push_back("--lang=" + settings.locale.ToString());
  }
  if (!settings.user_agent.empty()) {
    out.push_back("--user-agent=" + settings.user_agent.ToString());
  }
  auto merge = [](std::vector<std::string>& into, const std::string& list) {
    for (const auto& item : SplitList(list)) {
      if (std::find(into.begin(), into.end(), item) == into.end()) into.push_back(item);
    }
  };
  std::vector<std::string> refused;
  for (const auto& [nameText, valueText] : commandLine.GetOrderedSwitches()) {
    std::string name = nameText.ToString(), value = valueText.ToString();
    if (name == "disable-features") {
      // The list also carries what the program's own command line held:
      // only the features the programs turn off themselves pass.
      std::vector<std::string> ours;
      for (const auto& item : SplitList(value)) {
        if (std::find(std::begin(kOwnDisabledFeatures), std::end(kOwnDisabledFeatures), item) !=
            std::end(kOwnDisabledFeatures))
          ours.push_back(item);
        else
          refused.push_back(name + "=" + item);
      }
      merge(disabled, Join(ours, ','));
    } else if (IsOwnSwitch(name, value)) {
      out.push_back(value.empty() ? "--" + name : "--" + name + "=" + value);
    } else {
      refused.push_back(name);
    }
  }
  if (!refused.empty()) {
    // Names only: a value may be anything the program was started with.
    std::string names;
    for (const auto& r : refused) names += (names.empty() ? "" : " ") + r.substr(0, 64);
    if (names.size() > 512) names.resize(512);
    GLog::InfoLogFmt("browser engine: not passed to Chromium: %s", names.c_str());
  }
  out.push_back("--disable-features=" + Join(disabled, ','));
  return out;
}

int ErrorCodeOf(const std::string& name) {
  static const int kNamed[] = {-2,   -3,   -6,   -7,   -8,   -101, -102, -105, -107,
                               -200, -201, -202, -300, -301, -302, -310, -320, -324};
  for (int code : kNamed) {
    if (ErrorName(code) == name) return code;
  }
  static const std::pair<const char*, int> kMore[] = {
      {"net::ERR_INVALID_ARGUMENT", -4},   {"net::ERR_ACCESS_DENIED", -10},
      {"net::ERR_CONNECTION_CLOSED", -100}, {"net::ERR_CONNECTION_FAILED", -104},
      {"net::ERR_ADDRESS_UNREACHABLE", -109}, {"net::ERR_BLOCKED_BY_RESPONSE", -27},
  };
  for (const auto& [text, code] : kMore) {
    if (name == text) return code;
  }
  return -2;
}

int ChromiumChildPid() { return g_chromium ? g_chromium->Pid() : -1; }

std::unique_ptr<Engine> MakeChromiumEngine() { return std::make_unique<chromium::ChromiumEngine>(); }

}  // namespace cef_engine

// A page through the Chromium engine side by side with a bare headless
// Chromium taking a screenshot of the same local HTTPS page: each run starts
// its browser, loads the page, has its picture and ends. The engine runs on
// the one cache folder it keeps between runs, as the programs do; the bare
// browser on one data folder of its own, trusting the same CA. Prints each
// pair, the median ratio of the times (goal 1.0 or less) and the machine's
// load.
// Usage: korvel_bench_page [--pairs P]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/paired_runs.h"
#include "cef/CefApp.h"
#include "cef/CefTesting.h"
#include "platform/cef/src/ChromiumEngine.h"
#include "service/LocalService.h"

// Times whole browser lives: main writes one HTML page, serves it with LocalService and hands
// RunEngine and RunBare to bench::RunPairs as yes-or-no jobs. RunEngine goes through the Cef calls
// in this process, with PictureClient noting when the loaded page is painted; RunBare spawns the
// installed browser and checks for its picture file. Prepare must come before the first RunBare,
// since it makes the home whose database holds the service's CA. One untimed run of each side then
// fills the folders that the timed runs reuse.
extern char** environ;

namespace {

// Shared by the engine's view and the bare browser's --window-size, so both sides draw the same
// area.
constexpr int kWidth = 800, kHeight = 600;

// Paints are counted once the page has loaded.
class PictureClient : public CefClient, public CefLoadHandler, public CefRenderHandler {
 public:
  // CEF's default getters return null, and then the load and paint callbacks below would not
  // arrive.
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
    // Loads in subframes are ignored. A main frame answered with 404, say, leaves this false, so
    // the paint of an error page does not count as the picture.
    if (frame->IsMain()) loaded = status == 200;
  }
  void GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override { rect = CefRect(0, 0, kWidth, kHeight); }
  void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t type, const RectList&, const void*, int width,
               int height) override {
    // Popup paints and frames of another size don't count; the run is done at the first full view
    // after the load.
    if (loaded && type == PET_VIEW && width == kWidth && height == kHeight) painted = true;
  }
  bool loaded = false;
  bool painted = false;
};

bool RunEngine(const std::string& url, const std::string& cache, const std::string& ca) {
  CefSettings settings;
  settings.windowless_rendering_enabled = 1;
  settings.cache_path = cache;
  settings.ca_file = ca;
  // Each run initializes and shuts down once, so the time covers the engine's whole start and end.
  if (!CefInitialize(CefMainArgs(), settings, nullptr, nullptr)) return false;
  // A new client for each run, so both flags start false and an earlier run's paint can't end this
  // wait.
  CefRefPtr<PictureClient> client = new PictureClient();
  CefWindowInfo info;
  info.SetAsWindowless(nullptr);
  CefRefPtr<CefBrowser> browser =
      CefBrowserHost::CreateBrowserSync(info, client.get(), url, CefBrowserSettings(), nullptr, nullptr);
  // When no browser was created the wait is skipped, but control still reaches CefShutdown, which
  // must match the CefInitialize above.
  bool ok = browser && cef_testing::RunLoopUntil([&] { return client->painted; }, 60);
  if (browser) browser->GetHost()->CloseBrowser(true);
  // CEF wants browser references released before CefShutdown, so this one is dropped first.
  browser = nullptr;
  CefShutdown();
  return ok;
}

// True when the browser exits with 0 and has left a picture. The program must be a path, as
// posix_spawn doesn't search PATH.
bool RunBare(const std::string& program, const std::string& url, const std::string& home, const std::string& data,
             const std::string& picture) {
  std::vector<std::string> args = {program,
                                   "--headless",
                                   "--screenshot=" + picture,
                                   "--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight),
                                   "--user-data-dir=" + data,
                                   "--no-first-run",
                                   "--no-default-browser-check"};
  // Chromium refuses to start as root with its sandbox on.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back(url);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete before this loop and
  // unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // Drops the inherited HOME so that the one added below is the single entry; the browser finds
    // the certificate database through it. The "=" in the comparison keeps names such as HOMEPAGE.
    if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
  }
  env.push_back("HOME=" + home);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Without this, the picture of an earlier run would satisfy the exists check below even if this
  // run wrote none.
  std::filesystem::remove(picture);
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // A signal can interrupt waitpid, and status is filled in once it returns the child's pid.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(picture);
}

// Creates the NSS database with an empty password, then adds the CA to it as an issuer trusted for
// TLS servers ("C,,"). The order matters, as the second command needs the database. False when
// either command fails, as when certutil is not installed.
bool Prepare(const std::string& home, const std::string& ca) {
  std::filesystem::create_directories(home + "/.pki/nssdb");
  std::string db = "sql:" + home + "/.pki/nssdb";
  std::string make = "certutil -d '" + db + "' -N --empty-password >/dev/null 2>&1";
  std::string add = "certutil -d '" + db + "' -A -t C,, -n bench-ca -i '" + ca + "' >/dev/null 2>&1";
  return std::system(make.c_str()) == 0 && std::system(add.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 6;
  for (int i = 1; i + 1 < argc; i += 2) {
    // "--pairs 0" or a word gives 1, since RunPairs needs at least one ratio to take a median
    // from.
    if (std::strcmp(argv[i], "--pairs") == 0) pairs = std::max(1, std::atoi(argv[i + 1]));
  }
  std::string program = cef_engine::ChromiumProgram();
  if (program.empty()) {
    std::printf("chromium is not installed: nothing to measure\n");
    return 0;
  }
  setenv("KORVEL_BROWSER_ENGINE", "chromium", 1);
  cef_testing::SetProcessArguments({"korvel_bench_page"});
  const auto dir = std::filesystem::temp_directory_path() / ("korvel-bench-page-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "files");
  // The temporary stream closes at the end of this statement, so the page is fully on disk before
  // the service starts.
  std::ofstream(dir / "files/page.html")
      << "<html><head><title>Lesson</title></head><body style='font:16px sans-serif'><h1>Today's lesson</h1>"
         "<p>A service page with some text, a table and a picture drawn by a script.</p><table border=1>"
         "<tr><td>one</td><td>two</td></tr><tr><td>three</td><td>four</td></tr></table><canvas id=c width=200 "
         "height=100></canvas><script>const g = document.getElementById('c').getContext('2d');"
         "g.fillStyle = '#3991d1'; g.fillRect(10, 10, 180, 80);</script></body></html>";
  // Declared outside the block so that the service is gone before its folder is removed below.
  int status = 0;
  {
    service::LocalServiceOptions options;
    options.filesDir = (dir / "files").string();
    service::LocalService svc(options);
    if (!svc.ok()) {
      std::fprintf(stderr, "the local service did not start: %s\n", svc.error().c_str());
      return 1;
    }
    const std::string url = svc.HttpsUrl("/files/page.html");
    const std::string cache = (dir / "engine-cache").string();
    const std::string bareHome = (dir / "bare-home").string(), bareData = (dir / "bare-data").string();
    const std::string picture = (dir / "bare.png").string();
    if (!Prepare(bareHome, svc.caFile())) {
      std::fprintf(stderr, "certutil failed for the bare browser's home\n");
      return 1;
    }
    // Each side's first run makes what it keeps (the engine's certificate
    // database, both browsers' data folders); the pairs measure later starts.
    if (!RunEngine(url, cache, svc.caFile()) || !RunBare(program, url, bareHome, bareData, picture)) {
      std::fprintf(stderr, "a first run failed\n");
      return 1;
    }
    std::printf("A local HTTPS page loaded and pictured, browser start to end, %d pairs\n", pairs);
    const double ratio = bench::RunPairs(
        pairs, "engine", [&] { return bench::SecondsOf([&] { return RunEngine(url, cache, svc.caFile()); }); },
        "bare chromium --headless --screenshot",
        [&] { return bench::SecondsOf([&] { return RunBare(program, url, bareHome, bareData, picture); }); });
    std::ifstream load("/proc/loadavg");
    std::string avg;
    std::getline(load, avg);
    // Negative means a run failed. A ratio above the goal is printed but doesn't change the exit
    // code.
    if (ratio < 0) {
      status = 1;
    } else {
      std::printf("  median ratio engine/bare: %.3f (goal 1.00 or less); load average %s; %ld processors\n", ratio,
                  avg.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    }
  }
  std::error_code ec;
  // With an error code, a folder that can't be removed doesn't throw and the measured status
  // stands.
  std::filesystem::remove_all(dir, ec);
  return status;
}

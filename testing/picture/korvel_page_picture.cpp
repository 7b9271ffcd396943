// korvel_page_picture --out FILE.png [--url URL --ca CA_FILE] [--size WxH]
//
// Loads a page off-screen in the Chromium engine and writes the pixels it
// painted, once loaded, to a PNG. Without --url it starts the local service
// and shows a page of its own, whose colours its script sets, so the picture
// also shows that the page's scripts ran. Exit code 0 with the picture
// written, 1 on failure, 2 on a bad command line.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "cef/CefApp.h"
#include "cef/CefPicture.h"
#include "service/LocalService.h"
#include "cef/CefTesting.h"

namespace {

// Limits each wait on its own (load, paint, close), so a slow run can last longer than this in
// total.
constexpr int kWaitSeconds = 60;

// Until the script runs, the band says "scripts off" and the whole page is #ccc. The script
// replaces the text and both colours, so a picture taken without it is easy to tell apart.
const char kPage[] =
    "<!doctype html><html><head><title>Korvel page picture</title><style>"
    "html,body{height:100%}body{margin:0;font:32px sans-serif;background:#ccc}"
    "#band{height:50%;display:flex;align-items:center;justify-content:center;color:#fff}"
    "</style></head><body><div id='band'>scripts off</div><script>"
    "const band = document.getElementById('band');"
    "band.style.background = '#1f6f8b'; band.textContent = 'Korvel: this page ran its script';"
    "document.body.style.background = '#f4b400';"
    "</script></body></html>";

// Holds the last picture the page painted and how its main frame ended.
class PictureClient : public CefClient, public CefRenderHandler, public CefLoadHandler {
 public:
  PictureClient(int width, int height) : width_(width), height_(height) {}
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  // The engine lays the page out in this rectangle, so this is where --size takes effect.
  void GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override { rect = CefRect(0, 0, width_, height_); }
  void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t type, const RectList&, const void* buffer, int width,
               int height) override {
    // Popup widgets such as an open select list are painted as a separate element with their own
    // size; letting them through would replace the page's picture.
    if (type != PET_VIEW || !buffer || width <= 0 || height <= 0) return;
    const auto* p = static_cast<const uint8_t*>(buffer);
    last.width = width;
    last.height = height;
    // Copies the pixels because main reads them after this call has returned. At four bytes a
    // pixel, 800 x 450 is 1,440,000 bytes; the cast makes the product a size_t.
    last.bgra.assign(p, p + static_cast<size_t>(width) * height * 4);
    // Lets main tell a new paint from those that came before the page was loaded.
    ++paints;
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
    // Frames inside the page also report here, and one of them must not end the wait for the main
    // frame. The status is the HTTP code, so an error page such as a 404 counts as loaded too.
    if (frame->IsMain()) ended = status;
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_errorcode_t code, const CefString& text,
                   const CefString&) override {
    if (!frame->IsMain()) return;
    // main checks this after its wait, and a non-zero code wins over ended if both are set.
    failed = code;
    failure = text.ToString();
  }

  cef_picture::Pixels last;
  int paints = 0;
  int ended = 0;
  int failed = 0;
  std::string failure;

 private:
  int width_, height_;
};

// Runs the message loop until done returns true, and returns false when the time is up. The
// conditions main passes watch fields that the client's callbacks change while the loop runs.
bool PumpUntil(const std::function<bool()>& done) { return cef_testing::RunLoopUntil(done, kWaitSeconds); }

constexpr char kUsage[] =
    "usage: korvel_page_picture --out FILE.png [--url URL --ca CA_FILE] [--size WxH] [-h|--help]\n"
    "Loads a page off-screen in the Chromium engine, runs its script and writes its pixels to a PNG.\n"
    "  --out FILE.png   where the picture goes\n"
    "  --url URL        the page (default: a page of its own on a local service it starts)\n"
    "  --ca CA_FILE     the CA that vouches for URL's host\n"
    "  --size WxH       the page's size in pixels (default 800x450)\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "korvel_page_picture: %s\n", why.c_str());
  return 1;
}

}  // namespace

// Parses the options, prepares a work folder and, without --url, a local service, then starts the
// engine, waits for the load and for a fresh paint, and writes the PNG. Once the engine is up,
// errors are kept in why and not returned at once, so that the browser is closed and the engine
// shut down on every path.
int main(int argc, char** argv) {
  std::string out, url, ca;
  int width = 800, height = 450;
  static const option kOptions[] = {{"out", required_argument, nullptr, 'o'},
                                     {"url", required_argument, nullptr, 'u'},
                                     {"ca", required_argument, nullptr, 'c'},
                                     {"size", required_argument, nullptr, 's'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'o': out = optarg; break;
      case 'u': url = optarg; break;
      case 'c': ca = optarg; break;
      case 's':
        // Both numbers have to be there and lie between 1 and kMaxSide.
        if (std::sscanf(optarg, "%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
            width > cef_picture::kMaxSide || height > cef_picture::kMaxSide)
          return Usage();
        break;
      case 'h': std::fputs(kUsage, stdout); return 0;
      default: return Usage();
    }
  }
  if (optind < argc) return Usage();
  if (out.empty()) return Usage();

  namespace fs = std::filesystem;
  std::error_code ec;
  // The process id keeps the folders of runs at the same time apart.
  fs::path work = fs::temp_directory_path() / ("korvel_page_picture_" + std::to_string(::getpid()));
  fs::create_directories(work / "files", ec);
  // Removes the work folder on every return from here on. It is declared before svc and so
  // destroyed after it: the service is gone before the files it serves are deleted.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(dir, e);
    }
  } cleanup{work};

  // Stays null with --url. Otherwise it has to live until the end of main, since the page is
  // fetched from it.
  std::unique_ptr<service::LocalService> svc;
  if (url.empty()) {
    // The temporary stream closes at the end of this statement, so the page is fully on disk
    // before the service starts.
    std::ofstream(work / "files" / "picture.html") << kPage;
    service::LocalServiceOptions options;
    options.filesDir = (work / "files").string();
    svc = std::make_unique<service::LocalService>(options);
    if (!svc->ok()) return Fail("the local service did not start: " + svc->error());
    url = svc->HttpsUrl("/files/picture.html");
    // Replaces a --ca given without --url, because the page then comes from the service and its
    // certificate is signed by this CA.
    ca = svc->caFile();
  }

  // The picture is the Chromium engine's: the other engine paints no pages.
  // Only the program name goes to its command line.
  setenv("KORVEL_BROWSER_ENGINE", "chromium", 1);
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.windowless_rendering_enabled = 1;
  // The profile lies in the work folder, so nothing cached or stored carries over to the next run.
  settings.cache_path = (work / "cache").string();
  if (!ca.empty()) settings.ca_file = ca;
  if (!CefInitialize(CefMainArgs(1, argv), settings, nullptr, nullptr))
    return Fail("the Chromium engine did not start (is chromium installed? scripts/setup installs it)");

  CefRefPtr<PictureClient> client = new PictureClient(width, height);
  CefWindowInfo info;
  info.SetAsWindowless(nullptr);
  CefRefPtr<CefBrowser> browser =
      CefBrowserHost::CreateBrowserSync(info, client.get(), url, CefBrowserSettings(), nullptr, nullptr);
  int result = 1;
  std::string why;
  if (!browser) {
    why = "no browser";
  } else if (!PumpUntil([&] { return client->ended || client->failed; }) || client->failed) {
    why = client->failed ? "the page failed: " + client->failure : "the page did not load in time";
  } else {
    // The page as it stands once loaded.
    int before = client->paints;
    // Asks for a new paint after the load. The count was read just before, so a picture from while
    // the page was still loading does not satisfy the wait below.
    browser->GetHost()->Invalidate(PET_VIEW);
    if (!PumpUntil([&] { return client->paints > before; })) {
      why = "the page did not paint in time";
    } else if (!cef_picture::WritePng(out, client->last.bgra.data(), client->last.width, client->last.height, &why)) {
      // WritePng has put its reason in why, and the path is added in front of it.
      why = "cannot write " + out + ": " + why;
    } else {
      std::printf("korvel_page_picture: %s, %d x %d pixels, of %s\n", out.c_str(), client->last.width,
                  client->last.height, url.c_str());
      result = 0;
    }
  }
  if (browser) {
    // Closing finishes in the message loop, so the loop runs on until the browser has no main
    // frame. A timeout here does not change the result.
    browser->GetHost()->CloseBrowser(true);
    PumpUntil([&] { return !browser->GetMainFrame(); });
  }
  // References to the browser have to be released before CefShutdown.
  browser = nullptr;
  CefShutdown();
  return result ? Fail(why) : 0;
}

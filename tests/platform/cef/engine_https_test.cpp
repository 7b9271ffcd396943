/*
 * Loads one page over HTTPS from a local service twice in the same process, first with the
 * service's CA file handed to the engine and then without it, and compares the whole client log
 * after each load. Each round starts the engine, opens a browser, pumps the loop until idle and
 * shuts down, so the second round takes its own settings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "service/LocalService.h"
#include "support/EngineFixture.h"

namespace {

std::string ServeFolder() {
  // The process id keeps test processes running side by side out of one another's folder.
  auto dir = std::filesystem::temp_directory_path() / ("korvel_cef_https_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "page.html") << "<html><head><title>Service page</title></head>"
                                      "<body><iframe src='/status/404'></iframe></body></html>";
  return dir.string();
}

CefRefPtr<CefBrowser> Browse(CefRefPtr<RecordingClient> client, const std::string& url) {
  CefWindowInfo info;
  info.SetAsChild(nullptr, RECT{0, 0, 10, 10});
  CefRefPtr<CefBrowser> b = CefBrowserHost::CreateBrowserSync(info, client.get(), url, CefBrowserSettings(), nullptr, nullptr);
  // The caller reads the log right after this returns, so the load has to run its course here.
  cef_testing::PumpUntilIdle();
  return b;
}

}  // namespace

TEST(EngineHttps, LoadsServicePagesWithFullChecks) {
  service::LocalServiceOptions options;
  options.filesDir = ServeFolder();
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  std::string url = svc.HttpsUrl("/files/page.html");
  cef_testing::SetProcessArguments({"prog"});

  struct Case {
    bool trustServiceCa;
    std::vector<std::string> expect;
  } cases[] = {
      {true,
       {"created", "start main " + url, "title Service page", "start sub " + svc.HttpsUrl("/status/404"),
        "end sub 404 " + svc.HttpsUrl("/status/404"), "end main 200 " + url}},
      // The system store does not know the test CA: the load is refused.
      {false, {"created", "error main -202 net::ERR_CERT_AUTHORITY_INVALID " + url}},
  };
  for (const auto& c : cases) {
    CefSettings settings;
    if (c.trustServiceCa) settings.ca_file = svc.caFile();
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Browse(client, url);
    EXPECT_EQ(client->log, c.expect);
    // CEF wants browser references released before CefShutdown.
    browser = nullptr;
    CefShutdown();
  }
  cef_testing::SetProcessArguments({});
  std::filesystem::remove_all(options.filesDir);
}

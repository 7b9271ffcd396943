/*
 * Drives the engine through page loads, cookies, downloads and foreign schemes, and compares the
 * lines that the client and app record with exact expected lists. Pages come from files on disk or
 * from a local HTTP service whose replies are shaped by the query string. Events arrive while the
 * message loop is pumped, so the tests start a load, pump until idle and then read the log. The
 * cookie store test starts and stops the engine itself, because it checks what survives a restart.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "service/LocalService.h"
#include "support/EngineFixture.h"

namespace {

// The local service over plain HTTP on 127.0.0.1, as these pages are served.
struct Served {
  service::LocalService svc;
  explicit Served(const service::LocalServiceOptions& options = {}) : svc(options) {}
  std::string Url(const std::string& path) const { return svc.HttpUrl(path, "127.0.0.1"); }
  // A reply with the given header lines (and body).
  std::string Headers(const std::vector<std::string>& lines, const std::string& body = "") const {
    std::string query;
    // Two lines give "set1=...&set2=...", numbered from 1. Encoding keeps an '&' or '=' inside a
    // header line from being read as part of the query.
    for (size_t i = 0; i < lines.size(); ++i) query += (i ? "&set" : "set") + std::to_string(i + 1) + "=" + service::UrlEncode(lines[i]);
    return Url("/headers?" + query + (body.empty() ? "" : "&body=" + service::UrlEncode(body)));
  }
};

}  // namespace

TEST_F(EngineTest, FilePageGivesTitleContextsAndLoadEndsForEveryFrame) {
  std::string child = WritePage("child.html", "<title>child</title>");
  std::string page = WritePage("main.html",
                               "<html><head><title>  Hello &amp;\n world </title></head>"
                               "<body><iframe name='c' src='child.html'></iframe>"
                               "<!-- <iframe src='commented.html'></iframe> -->"
                               "<iframe src='missing.html'></iframe></body></html>");
  CefRefPtr<CefBrowser> browser = MakeBrowser(page);
  ASSERT_TRUE(browser);
  cef_testing::PumpUntilIdle();
  std::string missing = page.substr(0, page.rfind('/')) + "/missing.html";
  // The commented-out iframe leaves no line, and the title arrives with its entity decoded and its
  // white space trimmed and joined. A failed child does not fail the page: the main frame still
  // ends with 200, after both children.
  EXPECT_EQ(client_->log, (std::vector<std::string>{
                              "created",
                              "start main " + page,
                              "title Hello & world",
                              "start sub " + child,
                              "end sub 200 " + child,
                              "error sub -6 net::ERR_FILE_NOT_FOUND " + missing,
                              "end main 200 " + page,
                          }));
  // The frame that failed to load gets no context, though it still counts among the three frames
  // below.
  EXPECT_EQ(app_->contexts, (std::vector<std::string>{"created " + page, "created " + child}));
  EXPECT_EQ(browser->GetFrameCount(), 3u);
}

// The cases a browser child does not commit or answers in its own way; the
// rest of the statuses are in the shared engine tests.
TEST_F(EngineTest, NoContentAndRedirectsToFilesEndAsTheyShould) {
  Served server;
  ASSERT_TRUE(server.svc.ok()) << server.svc.error();
  const std::string empty = server.Url("/status/204?body=");
  const std::string toFile = server.Url("/redirect?to=" + service::UrlEncode("file:///etc/hostname") + "&code=302");
  struct Case {
    std::string url;
    std::string expect;
  } cases[] = {
      {empty, "end main 204 " + empty},
      {toFile, "error main -301 net::ERR_DISALLOWED_URL_SCHEME " + toFile},
  };
  CefRefPtr<CefBrowser> browser = MakeBrowser();
  for (const auto& c : cases) {
    client_->log.clear();
    browser->GetMainFrame()->LoadURL(c.url);
    cef_testing::PumpUntilIdle();
    // "e" picks up both "end" and "error" lines, so a load that reported both would fail here.
    EXPECT_EQ(Lines("e"), std::vector<std::string>{c.expect}) << c.url;
  }
}

TEST_F(EngineTest, CookiesFromPagesAreVisitedPerUrl) {
  service::LocalServiceOptions options;
  const std::filesystem::path record =
      std::filesystem::temp_directory_path() / ("korvel_cef_record_" + std::to_string(::getpid()) + ".jsonl");
  options.recordFile = record.string();
  Served server(options);
  ASSERT_TRUE(server.svc.ok()) << server.svc.error();
  CefRefPtr<CefBrowser> browser = MakeBrowser(server.Headers(
      {"Set-Cookie: a=1; Path=/", "Set-Cookie: b=2; Path=/; HttpOnly", "Set-Cookie: c=3; Path=/other"},
      "<title>in</title>"));
  cef_testing::PumpUntilIdle();

  struct Visitor : CefCookieVisitor {
    std::vector<std::string>* out;
    int* released;
    Visitor(std::vector<std::string>* o, int* r) : out(o), released(r) {}
    // Counts the release, which shows that the manager lets go of the visitor once the visit is
    // over.
    ~Visitor() override { ++*released; }
    bool Visit(const CefCookie& c, int count, int total, bool&) override {
      out->push_back(c.name.ToString() + "=" + c.value.ToString() + " " + std::to_string(count) + "/" +
                     std::to_string(total));
      return true;
    }
  };
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  ASSERT_TRUE(manager);
  // Cookies with the longer path come first, so "c" precedes "a" and "b" under /other. The total
  // counts just the cookies that this visit may see: without HttpOnly ones "b" drops out and "a"
  // becomes 0/1.
  struct Case {
    std::string url;
    bool httpOnly;
    std::vector<std::string> expect;
  } cases[] = {
      {server.Url("/x"), true, {"a=1 0/2", "b=2 1/2"}},
      {server.Url("/x"), false, {"a=1 0/1"}},
      {server.Url("/other/page"), true, {"c=3 0/3", "a=1 1/3", "b=2 2/3"}},
      {"http://localhost.invalid/", true, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    int released = 0;
    ASSERT_TRUE(manager->VisitUrlCookies(c.url, c.httpOnly, new Visitor(&seen, &released)));
    EXPECT_TRUE(seen.empty());  // the visit runs at the next step
    CefDoMessageLoopWork();
    EXPECT_EQ(seen, c.expect) << c.url;
    EXPECT_EQ(released, 1);
  }
  // Later requests carry cookies (the service records that one came).
  browser->GetMainFrame()->LoadURL(server.Url("/empty?again=1"));
  cef_testing::PumpUntilIdle();
  // Opens the record afresh for each look and returns the first line for /empty, or an empty
  // string if the file or the line is not there yet.
  auto recorded = [&] {
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
      if (line.find("\"path\":\"/empty\"") != std::string::npos) return line;
    }
    return std::string();
  };
  std::string line;
  // The record may lag behind the page load, so it is read about every 20 ms for up to 60 seconds.
  // The read comes first in the condition, so the last one still counts when time runs out.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       (line = recorded()).empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(line.find("\"cookie\":true"), std::string::npos) << line;
  std::filesystem::remove(record);
}

TEST_F(EngineTest, DownloadsGoThroughTheDownloadHandler) {
  Served server;
  ASSERT_TRUE(server.svc.ok()) << server.svc.error();
  const std::string file = server.Headers(
      {"Content-Type: application/octet-stream", "Content-Disposition: attachment; filename=\"report.pdf\""}, "PAYLOAD");
  std::string target =
      (std::filesystem::temp_directory_path() / ("korvel_cef_download_" + std::to_string(::getpid()))).string();
  client_->downloadPath = target;
  CefRefPtr<CefBrowser> browser = MakeBrowser(file);
  cef_testing::PumpUntilIdle();
  // The name comes from Content-Disposition, not from the address, whose path is /headers.
  EXPECT_EQ(Lines("download"), std::vector<std::string>{"download report.pdf"});
  // The response turned into a download, so for the frame the navigation ends as aborted.
  EXPECT_EQ(Lines("error"), std::vector<std::string>{"error main -3 net::ERR_ABORTED " + file});
  std::ifstream in(target);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(body, "PAYLOAD");
  std::filesystem::remove(target);
}

TEST_F(EngineTest, OtherSchemesAskTheResourceHandler) {
  CefRefPtr<CefBrowser> browser = MakeBrowser();
  browser->GetMainFrame()->LoadURL("korvel-app://open");
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(Lines("protocol"), std::vector<std::string>{"protocol korvel-app://open"});
  // With the client's default answer the address is not handed on and the load fails as an unknown
  // scheme.
  EXPECT_EQ(Lines("error"),
            std::vector<std::string>{"error main -302 net::ERR_UNKNOWN_URL_SCHEME korvel-app://open"});
  EXPECT_TRUE(cef_testing::Record(browser).externalProtocols.empty());

  client_->allowProtocols = true;
  client_->log.clear();
  browser->GetMainFrame()->LoadURL("mailto:a@b.c");
  cef_testing::PumpUntilIdle();
  EXPECT_TRUE(Lines("error").empty());
  EXPECT_EQ(cef_testing::Record(browser).externalProtocols, std::vector<std::string>{"mailto:a@b.c"});
}

TEST(EngineCookieStore, LastingCookiesOutliveTheEngineInItsCacheFolder) {
  namespace fs = std::filesystem;
  Served server;
  ASSERT_TRUE(server.svc.ok()) << server.svc.error();
  // "session" has no Max-Age and ends with the engine, while "token" may last an hour.
  const std::string login =
      server.Headers({"Set-Cookie: session=s; Path=/", "Set-Cookie: token=t; Path=/; Max-Age=3600; HttpOnly"});
  fs::path cache = fs::temp_directory_path() / ("korvel_cef_store_" + std::to_string(::getpid()));
  fs::remove_all(cache);
  CefSettings settings;
  settings.cache_path = cache.string();
  cef_testing::SetProcessArguments({"prog"});
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefWindowInfo info;
  info.SetAsChild(nullptr, RECT{0, 0, 1, 1});

  // Call this just while the engine runs. The visitor writes into the local list, so the visit has
  // to finish in the pump before the list is returned.
  auto names = [&] {
    std::vector<std::string> out;
    struct V : CefCookieVisitor {
      std::vector<std::string>* out;
      explicit V(std::vector<std::string>* o) : out(o) {}
      bool Visit(const CefCookie& c, int, int, bool&) override {
        out->push_back(c.name.ToString() + (c.httponly ? "(httponly)" : ""));
        return true;
      }
    };
    CefCookieManager::GetGlobalManager(nullptr)->VisitUrlCookies(server.Url("/"), true, new V(&out));
    cef_testing::PumpUntilIdle();
    return out;
  };

  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));
  CefBrowserHost::CreateBrowserSync(info, client.get(), login, CefBrowserSettings(), nullptr, nullptr);
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(names(), (std::vector<std::string>{"session", "token(httponly)"}));
  CefShutdown();
  // Masking with perms::all leaves the nine permission bits, which must be read and write for the
  // owner and nothing for others.
  EXPECT_EQ(fs::status(cache / "Cookies").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));
  EXPECT_EQ(names(), std::vector<std::string>{"token(httponly)"});
  CefShutdown();

  fs::remove_all(cache);  // a cleared cache logs the user out
  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));
  EXPECT_TRUE(names().empty());
  CefShutdown();
  fs::remove_all(cache);
  cef_testing::SetProcessArguments({});
}

TEST_F(EngineTest, ATitleFullOfAmpersandsIsReadInOnePass) {
  // Each '&' once looked for its ';' through the whole rest of the page.
  const std::string amps(2 << 20, '&');
  // "&lt;" and "&#x4e2d;" are decoded, while the last "&amp" has no ';' and stays as written.
  std::string page = WritePage("amps.html", "<title>" + amps + "&lt;&#x4e2d;&amp</title><iframe src='&amp;'>");
  MakeBrowser(page);
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(Lines("title"), std::vector<std::string>{"title " + amps + "<\u4e2d&amp"});
}

TEST_F(EngineTest, TextAroundACommentNeverJoinsIntoAFrame) {
  WritePage("joined.html", "<title>joined</title>");
  // If the comment were cut out before tags are read, "<ifram" and "e src=" would meet and form a
  // real iframe. The file it names exists, so such a frame would show as a second "end" line and a
  // second frame.
  std::string page = WritePage("around.html", "<title>t</title><ifram<!-- x -->e src='joined.html'></iframe>");
  CefRefPtr<CefBrowser> browser = MakeBrowser(page);
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(Lines("end"), std::vector<std::string>{"end main 200 " + page});
  EXPECT_EQ(browser->GetFrameCount(), 1u);
}

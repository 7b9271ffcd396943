// What both engines do alike, each against the local service over HTTPS.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/SharedEngine.h"

namespace {

// The tests below run once per row of kEngineRows. Their place after this line does not matter,
// since GoogleTest joins tests and rows when the program starts.
INSTANTIATE_TEST_SUITE_P(Engines, SharedEngineTest, ::testing::ValuesIn(kEngineRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SharedEngineTest, LoadsServicePagesWithEveryFramesEventInOrder) {
  StartEngine();
  std::string sub = Url("/status/404");
  std::string url = Page("page.html",
                         "<html><head><title>Service page</title></head>"
                         "<body><iframe src='/status/404'></iframe></body></html>");
  CefRefPtr<CefBrowser> browser = Browse(url);
  ASSERT_TRUE(browser);
  // Both lines are awaited because the title may come before or after the end of the load.
  ASSERT_TRUE(Settled([&] { return Logged("end main 200 " + url) && Logged("title Service page"); }))
      << Dump(client_->log);
  EXPECT_EQ(client_->log.front(), "created");
  // Order is checked in pairs and not as one list, which leaves the place of the title open. The
  // child has to start and end between the start and the end of the main frame.
  EXPECT_LT(At("start main " + url), At("start sub " + sub)) << Dump(client_->log);
  EXPECT_LT(At("start sub " + sub), At("end sub 404 " + sub)) << Dump(client_->log);
  EXPECT_LT(At("end sub 404 " + sub), At("end main 200 " + url)) << Dump(client_->log);
  EXPECT_EQ(Lines("title"), std::vector<std::string>{"title Service page"});
  EXPECT_TRUE(Lines("error").empty()) << Dump(client_->log);
  EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), url);
  EXPECT_EQ(browser->GetFrameCount(), 2u);

  // Held beyond the close so that it can be asked afterwards: a frame of a closed browser must
  // report itself invalid.
  CefRefPtr<CefFrame> main = browser->GetMainFrame();
  browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return Logged("closed"); })) << Dump(client_->log);
  EXPECT_FALSE(main->IsValid());
}

TEST_P(SharedEngineTest, UntrustedHostFailsWithTheCertificateCode) {
  // With false the service's certificate is not accepted, and the load must fail with no start,
  // title or end line.
  StartEngine(false);
  std::string url = Page("page.html", "<title>never shown</title>");
  CefRefPtr<CefBrowser> browser = Browse(url);
  ASSERT_TRUE(Settled([&] { return client_->log.size() >= 2; })) << Dump(client_->log);
  EXPECT_EQ(client_->log, (std::vector<std::string>{"created", "error main -202 net::ERR_CERT_AUTHORITY_INVALID " + url}));
}

TEST_P(SharedEngineTest, StatusesReachLoadEndAndFailuresGiveNegativeCodes) {
  StartEngine();
  std::string ok = Page("ok.html", "<title>ok</title>");
  int closed = ClosedLoopbackPort();
  // The redirect case ends with the address it led to, not the one asked for. An HTTP error status
  // is still a completed load; a refused connection is an error with a negative code.
  struct Case {
    std::string url;
    std::string expect;  // the one end or error line; a prefix for the refused port
  } cases[] = {
      {ok, "end main 200 " + ok},
      {Url("/status/404?body=gone"), "end main 404 " + Url("/status/404?body=gone")},
      {Url("/status/500?body=broken"), "end main 500 " + Url("/status/500?body=broken")},
      {Url("/redirect?to=" + service::UrlEncode(ok)), "end main 200 " + ok},
      {"http://127.0.0.1:" + std::to_string(closed) + "/", "error main -102 net::ERR_CONNECTION_REFUSED "},
  };
  CefRefPtr<CefBrowser> browser = Browse("");
  // The browser opens with no address. Its "created" line must be in before the first clear, or it
  // could land among the lines of a case.
  ASSERT_TRUE(PumpUntil([&] { return Logged("created"); }));
  for (const auto& c : cases) {
    client_->log.clear();
    browser->GetMainFrame()->LoadURL(c.url);
    auto finished = [&] { return !Lines("end").empty() || !Lines("error").empty(); };
    ASSERT_TRUE(Settled(finished)) << c.url << Dump(client_->log);
    std::vector<std::string> ends = Lines("e");
    ASSERT_EQ(ends.size(), 1u) << c.url << Dump(client_->log);
    EXPECT_EQ(ends[0].rfind(c.expect, 0), 0u) << ends[0];
  }
}

TEST_P(SharedEngineTest, ANewLoadAbortsThePendingOne) {
  StartEngine();
  Page("a.html", "<title>a</title>");
  // The reply is held back for 30 seconds, long enough for the next load to overtake it; the key
  // lets the service's running request be counted.
  std::string slow = Url("/files/a.html?delay_ms=30000&key=slow");
  std::string b = Page("b.html", "<title>b</title>");
  CefRefPtr<CefBrowser> browser = Browse("");
  ASSERT_TRUE(PumpUntil([&] { return Logged("created"); }));
  browser->GetMainFrame()->LoadURL(slow);
  // The request has to be on its way first. Otherwise the second load could replace it before
  // there is anything to abort.
  ASSERT_TRUE(PumpUntil([&] { return ActiveRequests("slow") == 1; })) << "the slow page was never asked for";
  browser->GetMainFrame()->LoadURL(b);
  ASSERT_TRUE(Settled([&] { return Logged("end main 200 " + b) && Logged("title b") && !Lines("error").empty(); }))
      << Dump(client_->log);
  EXPECT_EQ(Lines("error"), std::vector<std::string>{"error main -3 net::ERR_ABORTED " + slow});
  EXPECT_EQ(Lines("end"), std::vector<std::string>{"end main 200 " + b});
  EXPECT_EQ(Lines("title"), std::vector<std::string>{"title b"});
}

TEST_P(SharedEngineTest, FramesAreKnownByIdentityAndEveryDocumentGetsAFreshContext) {
  StartEngine();
  std::string left = Page("left.html", "<title>left</title>");
  std::string right = Page("right.html", "<title>right</title>");
  std::string url = Page("frames.html",
                         "<title>frames</title><iframe name='l' src='left.html'></iframe>"
                         "<iframe name='r' src='right.html'></iframe>");
  CefRefPtr<CefBrowser> browser = Browse(url);
  ASSERT_TRUE(Settled([&] { return Logged("end main 200 " + url) && browser->GetFrameCount() == 3; }))
      << Dump(client_->log);
  CefRefPtr<CefFrame> main = browser->GetMainFrame();
  EXPECT_TRUE(main->IsMain());
  std::vector<int64_t> ids;
  browser->GetFrameIdentifiers(ids);
  ASSERT_EQ(ids.size(), 3u);
  std::vector<std::string> subs;
  // Looks each frame up by its identifier and checks that it answers with the same one. Both
  // iframes are direct children, so their parent is the main frame.
  for (int64_t id : ids) {
    CefRefPtr<CefFrame> f = browser->GetFrame(id);
    ASSERT_TRUE(f) << id;
    EXPECT_EQ(f->GetIdentifier(), id);
    if (f->IsMain()) continue;
    subs.push_back(f->GetURL().ToString());
    ASSERT_TRUE(f->GetParent());
    EXPECT_EQ(f->GetParent()->GetIdentifier(), main->GetIdentifier());
  }
  // The test does not rely on the order of the identifiers, so the addresses are sorted first.
  std::sort(subs.begin(), subs.end());
  EXPECT_EQ(subs, (std::vector<std::string>{left, right}));
  for (const auto& u : {url, left, right}) EXPECT_TRUE(Has(app_->contexts, "created " + u)) << Dump(app_->contexts);

  // A reload makes every document and its context again.
  app_->contexts.clear();
  client_->log.clear();
  browser->Reload();
  ASSERT_TRUE(Settled([&] { return Logged("end main 200 " + url) && app_->contexts.size() >= 3; }))
      << Dump(client_->log) << Dump(app_->contexts);
  for (const auto& u : {url, left, right}) EXPECT_TRUE(Has(app_->contexts, "created " + u)) << Dump(app_->contexts);
  EXPECT_EQ(browser->GetFrameCount(), 3u);
}

TEST_P(SharedEngineTest, ProcessMessagesArriveLaterInOrderBothWays) {
  StartEngine();
  std::string inner = Page("inner.html", "<title>inner</title>");
  std::string url = Page("calls.html", "<title>calls</title><iframe src='inner.html'></iframe>");
  CefRefPtr<CefBrowser> browser = Browse(url);
  // A call from a page needs that page's context, so both contexts are awaited as well as the end
  // of the load.
  ASSERT_TRUE(Settled([&] { return Logged("end main 200 " + url) && app_->contexts.size() >= 2; }))
      << Dump(client_->log);
  CefRefPtr<CefFrame> sub;
  std::vector<int64_t> ids;
  browser->GetFrameIdentifiers(ids);
  for (int64_t id : ids) {
    if (!browser->GetFrame(id)->IsMain()) sub = browser->GetFrame(id);
  }
  ASSERT_TRUE(sub);
  client_->log.clear();
  // The arguments are script source: "'1'" passes the text 1, while "5" passes a number.
  CallFromPage(browser->GetMainFrame(), "ping", {"'1'"});
  CallFromPage(sub, "ping", {"'2'", "'two'"});
  // A value that is not a text passes as the empty text.
  CallFromPage(browser->GetMainFrame(), "ping", {"'3'", "5"});
  // Delivered at a later loop step, never inside the call.
  EXPECT_TRUE(Lines("message").empty()) << Dump(client_->log);
  ASSERT_TRUE(Settled([&] { return Lines("message").size() >= 3; })) << Dump(client_->log);
  EXPECT_EQ(Lines("message"), (std::vector<std::string>{"message ping from renderer [1] @" + url,
                                                        "message ping from renderer [2] [two] @" + inner,
                                                        "message ping from renderer [3] [] @" + url}));

  browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("hello"));
  sub->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("there"));
  // Sending just queues the message; the app sees nothing until the loop is pumped, and then in
  // the order sent.
  EXPECT_TRUE(app_->rendererMessages.empty());
  ASSERT_TRUE(Settled([&] { return app_->rendererMessages.size() >= 2; })) << Dump(app_->rendererMessages);
  EXPECT_EQ(app_->rendererMessages, (std::vector<std::string>{"hello", "there"}));
}

// Records the cookies one visit saw, and its end; removes the one named.
class CookieList : public CefCookieVisitor {
 public:
  explicit CookieList(std::string remove) : remove_(std::move(remove)) {}
  // A visit has no end callback, and with no cookies Visit is not called at all. The release of
  // the visitor is therefore the sign that the visit is over.
  ~CookieList() override { *ended_ = true; }
  bool Visit(const CefCookie& c, int count, int total, bool& deleteCookie) override {
    seen_->push_back(c.name.ToString() + "=" + c.value.ToString() + (c.httponly ? " httponly" : "") + " of " +
                     std::to_string(total));
    EXPECT_EQ(count, next_++);
    deleteCookie = !remove_.empty() && c.name.ToString() == remove_;
    return true;
  }
  // Shared so that the results can be read after the visitor itself is gone.
  std::shared_ptr<std::vector<std::string>> seen_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<bool> ended_ = std::make_shared<bool>(false);

 private:
  std::string remove_;
  int next_ = 0;
};

TEST_P(SharedEngineTest, CookiesAreSetVisitedAndDeletedInTheEnginesStore) {
  StartEngine();
  std::string url = Url("/files/any.html");
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  ASSERT_TRUE(manager);
  class SetDone : public CefSetCookieCallback {
   public:
    explicit SetDone(int& done) : done_(done) {}
    // Adds 1 for a success and 100 for a refusal. Two successes give 2; a single refusal already
    // gives at least 100, which ends the wait and then fails the check for 2.
    void OnComplete(bool ok) override { done_ += ok ? 1 : 100; }
    int& done_;
  };
  int set = 0;
  CefCookie plain;
  plain.name = "plain";
  plain.value = "1";
  CefCookie secret;
  secret.name = "secret";
  secret.value = "2";
  secret.httponly = true;
  ASSERT_TRUE(manager->SetCookie(url, plain, new SetDone(set)));
  ASSERT_TRUE(manager->SetCookie(url, secret, new SetDone(set)));
  ASSERT_TRUE(PumpUntil([&] { return set >= 2; }));
  ASSERT_EQ(set, 2) << "a cookie was refused";

  // The manager holds the visitor only while the visit runs.
  auto visit = [&](bool httpOnly, const std::string& remove = "") {
    CefRefPtr<CookieList> list = new CookieList(remove);
    auto seen = list->seen_;
    auto ended = list->ended_;
    EXPECT_TRUE(manager->VisitUrlCookies(url, httpOnly, list.get()));
    // Gives up the test's own reference. While it is held the destructor cannot run, and the wait
    // on ended would fail.
    list = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return *ended; })) << "the visit never ended";
    std::sort(seen->begin(), seen->end());
    return *seen;
  };
  // The total is still 2 for both, as "plain" is removed during this visit.
  EXPECT_EQ(visit(true, "plain"), (std::vector<std::string>{"plain=1 of 2", "secret=2 httponly of 2"}));
  // The visitor removed "plain"; a visit without HttpOnly cookies sees nothing.
  EXPECT_EQ(visit(false), std::vector<std::string>{});
  EXPECT_EQ(visit(true), (std::vector<std::string>{"secret=2 httponly of 1"}));
  // Another host's cookies are not this page's.
  EXPECT_EQ(std::vector<std::string>{}, [&] {
    CefRefPtr<CookieList> list = new CookieList("");
    auto seen = list->seen_;
    auto ended = list->ended_;
    EXPECT_TRUE(manager->VisitUrlCookies("https://elsewhere.invalid/", true, list.get()));
    list = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return *ended; }));
    return *seen;
  }());
  // An address that is neither HTTP nor HTTPS is refused by the return value, not by an empty
  // visit.
  EXPECT_FALSE(manager->VisitUrlCookies("ftp://localhost/", true, new CookieList("")));

  class DeleteDone : public CefDeleteCookiesCallback {
   public:
    explicit DeleteDone(int& n) : n_(n) {}
    void OnComplete(int n) override { n_ = n; }
    int& n_;
  };
  // -1 means no answer yet, since 0 would be a valid count of deleted cookies.
  int deleted = -1;
  // The empty name deletes all cookies of the address, HttpOnly ones included: "secret" is the one
  // left.
  ASSERT_TRUE(manager->DeleteCookies(url, "", new DeleteDone(deleted)));
  ASSERT_TRUE(PumpUntil([&] { return deleted >= 0; }));
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(visit(true), std::vector<std::string>{});
}

}  // namespace

namespace {

TEST_P(SharedEngineTest, OffScreenPagesPaintAtTheViewsSizeAndFollowIt) {
  StartEngine();
  std::string url = Page("plain.html", "<title>plain</title><body style='margin:0;background:#fff'></body>");
  // Set before the browser exists, because the first paint takes its size from the client.
  client_->viewWidth = 40;
  client_->viewHeight = 20;
  CefRefPtr<CefBrowser> browser = Browse(url, true);
  ASSERT_TRUE(Settled([&] { return Logged("end main 200 " + url) && Logged("paint 0 40x20 255,255,255,255"); }))
      << Dump(client_->log);
  client_->viewWidth = 60;
  client_->viewHeight = 30;
  // A new size in the client goes unnoticed until the browser is told to ask for it again.
  browser->GetHost()->WasResized();
  ASSERT_TRUE(Settled([&] { return Logged("paint 0 60x30 255,255,255,255"); })) << Dump(client_->log);
  // Asked for, a picture of the page as it stands comes at the view's size.
  client_->log.clear();
  browser->GetHost()->Invalidate(PET_VIEW);
  ASSERT_TRUE(Settled([&] { return !Lines("paint").empty(); })) << Dump(client_->log);
  // The log was cleared after the resize, so a paint in the old 40x20 size would fail here.
  for (const auto& line : Lines("paint")) EXPECT_EQ(line, "paint 0 60x30 255,255,255,255");
}

}  // namespace

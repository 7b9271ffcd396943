// The bridge over a real browser: a service page's own script reaches the
// page window through the renderer handler and the browser client, both of
// which check the origin the engine reports for the calling script's
// context; the same script from another origin reaches nobody, whatever
// address its frame last had.
#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "cef/CefTesting.h"
#include "support/ChromiumPage.h"

namespace {

using BridgeOriginChromium = ChromiumPageTest;

TEST_F(BridgeOriginChromium, ServicePagesReachThePageWindowWithTheirFramesAndOtherOriginsAreDropped) {
  glog_testing::LogCapture log;
  // The service page calls once its own frame has loaded, and that frame
  // has called by then.
  Write("inner.html", "<script>enterClassroom(JSON.stringify({lessonId: 'inner'}));</script>");
  Write("home.html", "<iframe src='inner.html' onload=\"enterClassroom(JSON.stringify({lessonId: '123'}))\"></iframe>");
  std::string home = Trusted("/files/home.html");
  std::string inner = Trusted("/files/inner.html");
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

// A page of another origin of the same site (the same host, another port,
// so the frame shares its process) frames a service page, starts a slow load
// in that frame once the service page has taken it, then turns the frame
// into an about:blank of its own, which cancels the slow load, and calls
// from it. The frame's last address is the service page's; the calling
// script's origin is the other one's.
TEST_F(BridgeOriginChromium, AnAboutBlankFrameOfAnotherOriginIsNotCreditedToTheServicePageItReplaced) {
  glog_testing::LogCapture log;
  service::LocalServiceOptions options;
  options.filesDir = (dir_ / "files").string();
  service::LocalService other(options);
  ASSERT_TRUE(other.ok()) << other.error();
  Write("trusted.html", "<title>trusted</title>");
  std::string trusted = Trusted("/files/trusted.html");
  std::string slow = Trusted("/status/200?delay_ms=30000&key=slow");
  Write("evil.html",
        "<iframe id='f' src='" + trusted +
            "'></iframe><script>const f = document.getElementById('f');"
            "const wait = setInterval(() => { try { f.contentWindow.document.body; return; } catch (e) {}"
            "clearInterval(wait); f.src = '" + slow + "';"
            "setTimeout(() => { f.src = 'about:blank';"
            "setTimeout(() => { for (let i = 0; i < 3; ++i) {"
            "try { f.contentWindow.enterClassroom('forged ' + i); } catch (e) {}"
            "try { f.contentWindow.__korvelBridge(JSON.stringify({name: 'enterClassroom', args: ['raw']})); }"
            " catch (e) {} }"
            "document.title = 'called'; }, 200); }, 300); }, 20);</script>");
  Load(other.HttpsUrl("/files/evil.html", "localhost"));
  ASSERT_TRUE(PumpUntil([&] { return Titled(L"called"); })) << Dump(log.Lines());
  // Give every call the time to travel: a call that is let through comes at
  // the latest with a script run after it.
  browser_->ExecuteJavaScript(L"document.title = 'after'", L"", 0);
  ASSERT_TRUE(PumpUntil([&] { return Titled(L"after"); })) << Dump(log.Lines());
  for (int i = 0; i < 3; ++i) CefDoMessageLoopWork();
  EXPECT_TRUE(sink_.got.empty()) << Dump(sink_.got);
  EXPECT_TRUE(browser_->frames.empty()) << Dump(browser_->frames);
  EXPECT_FALSE(log.Contains("forged")) << Dump(log.Lines());
  // Each call was judged as its own script's origin, whatever the frame's
  // address said.
  std::string from = "CCEFV8HandlerEx: enterClassroom dropped from https://localhost:" + std::to_string(other.httpsPort());
  int judged = 0;
  for (const auto& l : log.Lines()) judged += l == from;
  EXPECT_EQ(judged, 6) << Dump(log.Lines());
}

// A service page in a sandboxed frame runs with an opaque origin: its calls
// reach no handler at all, though the frame's address is the service's.
TEST_F(BridgeOriginChromium, AContextOfOpaqueOriginReachesNoHandler) {
  glog_testing::LogCapture log;
  Write("boxed.html",
        "<script>try { enterClassroom('boxed'); } catch (e) {}"
        "try { __korvelBridge(JSON.stringify({name: 'enterClassroom', args: ['raw']})); } catch (e) {}"
        "parent.postMessage('done', '*');</script>");
  Write("box.html",
        "<script>onmessage = (e) => document.title = 'boxed ' + e.data;</script>"
        "<iframe sandbox='allow-scripts' src='boxed.html'></iframe>");
  Load(Trusted("/files/box.html"));
  ASSERT_TRUE(PumpUntil([&] { return Titled(L"boxed done"); })) << Dump(log.Lines());
  browser_->ExecuteJavaScript(L"document.title = 'after'", L"", 0);
  ASSERT_TRUE(PumpUntil([&] { return Titled(L"after"); }));
  for (int i = 0; i < 3; ++i) CefDoMessageLoopWork();
  EXPECT_TRUE(sink_.got.empty()) << Dump(sink_.got);
  EXPECT_TRUE(browser_->frames.empty()) << Dump(browser_->frames);
  EXPECT_FALSE(log.Contains("CCEFV8HandlerEx")) << "the renderer handler was reached" << Dump(log.Lines());
}

// A service page that puts its own function in the bridge's place, and one
// that calls the binding under the stubs directly with a name of its
// choosing: the first reaches nobody, the second only as its own origin may.
TEST_F(BridgeOriginChromium, APageThatRedefinesTheBridgeFunctionReachesNothingThroughIt) {
  glog_testing::LogCapture log;
  Write("redefined.html",
        "<script>window.enterClassroom = function (x) { document.title = 'own ' + x; };"
        "enterClassroom('mine');</script>");
  Load(Trusted("/files/redefined.html"));
  ASSERT_TRUE(PumpUntil([&] { return Titled(L"own mine"); }));
  for (int i = 0; i < 3; ++i) CefDoMessageLoopWork();
  EXPECT_TRUE(sink_.got.empty()) << Dump(sink_.got);

  // Another site calls the binding itself, naming the service's function.
  log.Clear();
  Write("direct.html",
        "<script>window.__korvelBridge(JSON.stringify({name: 'exitApp', args: ['x']}));"
        "document.title = 'sent';</script>");
  Load(svc_->HttpsUrl("/files/direct.html", "127.0.0.1"));
  ASSERT_TRUE(PumpUntil([&] { return log.Contains("CCEFV8HandlerEx: exitApp dropped from https://127.0.0.1"); }))
      << Dump(log.Lines());
  for (int i = 0; i < 3; ++i) CefDoMessageLoopWork();
  EXPECT_TRUE(sink_.got.empty()) << Dump(sink_.got);
}

}  // namespace

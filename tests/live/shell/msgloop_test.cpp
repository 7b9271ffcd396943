/*
 * Covers the message loop that gives the browser engine a step each time the toolkit goes idle,
 * and the factory that supplies such loops to the application. Most tests replace the engine step
 * with a recorder, so the order of engine and toolkit work can be read from one list. The last
 * test runs the real engine: a page's load end destroys the host window, which must end the loop,
 * while a watchdog thread closes the host if that takes too long.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cef/CefApp.h"
#include "cef/CefTesting.h"
#include "shell/SMsgLoopCef.h"
#include "soui/SApp.h"
#include "soui/SHostWnd.h"
#include "shared/WaitLimit.h"

namespace {

class MsgLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Korvel::SetEngineMessageLoopWork([this] { calls_.push_back("engine"); });
  }
  // The installed step captures this fixture, so it is replaced here, before calls_ goes; a loop
  // running later would otherwise append to a destroyed vector.
  void TearDown() override { Korvel::SetEngineMessageLoopWork(nullptr); }
  std::vector<std::string> calls_;
};

TEST_F(MsgLoopTest, EachIdleCallRunsOneEngineStepBeforeTheToolkitsIdleWork) {
  // Both answers are tried, so a loop that returned a constant, or let the engine step decide,
  // would fail one of the passes.
  for (BOOL toolkitAnswer : {TRUE, FALSE}) {
    calls_.clear();
    Korvel::SMsgLoopCef loop;
    loop.AddIdleHandler([&] {
      calls_.push_back("toolkit");
      return toolkitAnswer;
    });
    EXPECT_EQ(loop.OnIdle(0), toolkitAnswer);
    EXPECT_EQ(loop.OnIdle(1), toolkitAnswer);
    EXPECT_EQ(calls_, (std::vector<std::string>{"engine", "toolkit", "engine", "toolkit"}));
  }
}

TEST_F(MsgLoopTest, WithNoIdleHandlersTheAnswerIsTheToolkitsFalse) {
  Korvel::SMsgLoopCef loop;
  EXPECT_FALSE(loop.OnIdle(5));
  EXPECT_EQ(calls_, std::vector<std::string>{"engine"});
}

TEST_F(MsgLoopTest, FactoryMakesEngineLoopsAndTheLastReleaseDeletesIt) {
  struct Probe : Korvel::SMsgLoopFactory {
    explicit Probe(bool* d) : deleted(d) {}
    ~Probe() override { *deleted = true; }
    bool* deleted;
  };
  bool deleted = false;
  auto* f = new Probe(&deleted);
  // The constructor's reference counts as one, so the count runs 1, 2 after AddRef, 1, then 0, and
  // the destructor runs at 0.
  EXPECT_EQ(f->RefCount(), 1);
  SOUI::SMessageLoop* loop = nullptr;
  ASSERT_EQ(f->CreateMsgLoop(&loop), S_OK);
  EXPECT_NE(dynamic_cast<Korvel::SMsgLoopCef*>(loop), nullptr);
  f->DestroyMsgLoop(loop);
  f->DestroyMsgLoop(nullptr);
  EXPECT_EQ(f->CreateMsgLoop(nullptr), E_FAIL);
  EXPECT_EQ(f->AddRef(), 2);
  EXPECT_EQ(f->Release(), 1);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(f->Release(), 0);
  EXPECT_TRUE(deleted);
}

TEST_F(MsgLoopTest, TheApplicationKeepsItsOwnReferenceUntilItIsDeleted) {
  // Declared before app, so the flag still exists if it is app's destructor that ends up deleting
  // the probe.
  bool deleted = false;
  struct Probe : Korvel::SMsgLoopFactory {
    explicit Probe(bool* d) : deleted(d) {}
    ~Probe() override { *deleted = true; }
    bool* deleted;
  };
  auto app = std::make_unique<SOUI::SApplication>(nullptr, nullptr);
  auto* f = new Probe(&deleted);
  app->SetMsgLoopFactory(f);
  f->Release();  // the entry point drops its reference at once
  EXPECT_FALSE(deleted);
  EXPECT_EQ(app->GetMsgLoopFactory(), f);
  app.reset();
  EXPECT_TRUE(deleted);
}

// Ends the main loop by destroying the host when the main frame's load ends.
class EndOnLoadClient : public CefClient, public CefLoadHandler {
 public:
  explicit EndOnLoadClient(HWND host) : host_(host) {}
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
    // Subframes report load ends too; one of them could otherwise destroy the host before the page
    // itself is done.
    if (!frame->IsMain()) return;
    ended.push_back(status);
    ::DestroyWindow(host_);
  }
  std::vector<int> ended;

 private:
  HWND host_;
};

// Fails the test if it is not released in time; then it closes the host so
// the loop, and the test, still end.
class Watchdog {
 public:
  explicit Watchdog(HWND host) {
    // Started in the constructor body, when the mutex, the condition and both flags the thread
    // uses are already initialised.
    thread_ = std::thread([this, host] {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate is tested before waiting, so a release that comes first is not lost. The
      // result is false only if the limit passes with released_ still unset.
      if (!cv_.wait_for(lock, std::chrono::milliseconds(korvel_test::HangLimitMs()), [this] { return released_; })) {
        // A window can be destroyed only by the thread that created it, so this thread posts a
        // close message instead.
        fired_ = true;
        ::PostMessageW(host, WM_CLOSE, 0, 0);
      }
    });
  }
  // True when it had to close the host.
  bool Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
    // After the join the thread can no longer write fired_, so it is read without the lock.
    thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  bool fired_ = false;
  std::thread thread_;
};

TEST(EngineUnderTheRealLoop, APageLoadedOnAWorkerEndsTheLoopWithNoOtherMessage) {
  const auto dir = std::filesystem::temp_directory_path() / ("korvel_msgloop_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto page = dir / "page.html";
  // The temporary stream closes at the end of this statement, so the page is fully written before
  // the browser opens it.
  std::ofstream(page) << "<title>quick</title>";

  cef_testing::SetProcessArguments({"prog"});
  CefSettings settings;
  settings.no_sandbox = 1;
  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));
  {
    // The block ends before CefShutdown, so the host, the client reference and the application are
    // gone by the time the engine stops.
    SOUI::SApplication app(nullptr, nullptr);
    auto* factory = new Korvel::SMsgLoopFactory();
    app.SetMsgLoopFactory(factory);
    factory->Release();
    pugi::xml_document layout;
    layout.load_string("<SOUI width=\"100\" height=\"80\"><root/></SOUI>");
    SOUI::SHostWnd host;
    host.SetLayoutXml(layout.child("SOUI"));
    ASSERT_TRUE(host.Create(nullptr));
    CefRefPtr<EndOnLoadClient> client = new EndOnLoadClient(host.GetHwnd());
    CefWindowInfo info;
    info.SetAsChild(host.GetHwnd(), RECT{0, 0, 100, 80});
    ASSERT_TRUE(CefBrowserHost::CreateBrowserSync(info, client.get(), "file://" + page.string(),
                                                  CefBrowserSettings(), nullptr, nullptr));
    // Nothing may leave the scope between here and Release: destroying a std::thread that was not
    // joined terminates the process.
    Watchdog watchdog(host.GetHwnd());
    app.Run(host.GetHwnd());
    EXPECT_FALSE(watchdog.Release()) << "the load end never reached the loop: the engine did not wake it";
    EXPECT_EQ(client->ended, std::vector<int>{200});
  }
  CefShutdown();
  cef_testing::ResetStart();
  cef_testing::SetProcessArguments({});
  std::filesystem::remove_all(dir);
}

}  // namespace

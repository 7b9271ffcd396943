// The download engine, against the local service for outcomes and through a
// blocking seam for order, overlap and the stop.
#include <algorithm>
#include <future>

#include "common/DownLoader.h"
#include "engine_support.h"
#include "transfer_fixture.h"
#include "shared/WaitLimit.h"

namespace {

using engine_test::DownloadSink;
using engine_test::Gate;
using Statuses = std::vector<int>;

// Widens byte by byte, which is right for ASCII only; DownloadSink::Narrow undoes it.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Runs the engine with its default transfer against a local service. The engine is declared after
// the sink and so destroyed first, because its destructor may still report discarded downloads
// there.
class DownloaderServiceTest : public transfer_test::ServiceTest {
 protected:
  void SetUp() override {
    transfer_test::ServiceTest::SetUp();
    ASSERT_TRUE(engine_.Start());
  }
  // Returns 1 when the task was queued and 0 when it was refused. The wide strings are temporaries
  // that end with this call, so the engine must hold copies of its own.
  int Add(const std::string& url, const std::filesystem::path& path, const char* header = nullptr,
          signed char retries = 0, short priority = 8, std::intptr_t user = 0) {
    return engine_.AddTask(Wide(url).c_str(), L"sid=1", path.wstring().c_str(), header, &sink_, nullptr, user,
                           priority, retries);
  }
  DownloadSink sink_;
  QXNET::CDownLoader engine_;
};

TEST_F(DownloaderServiceTest, OutcomesAreReportedAfterTheStart) {
  const std::string ok = Url("/gen/1000"), missing = Url("/status/404?key=m"), current = Url("/gen/700"),
                    changed = Url("/gen/800");
  const std::string unwritable = Url("/gen/10?key=u");
  ASSERT_EQ(Add(ok, dir_ / "ok.bin", nullptr, 0, 8, 42), 1);
  ASSERT_EQ(Add(missing, dir_ / "missing.bin", nullptr, 3, 7), 1);
  // This task and the next send the same header with different dates: the later date brings status
  // 9, unchanged, and the earlier one a full body.
  ASSERT_EQ(Add(current, dir_ / "current.bin", "If-Modified-Since: Wed, 01 Jan 2025 00:00:00 GMT"), 1);
  ASSERT_EQ(Add(changed, dir_ / "changed.bin", "If-Modified-Since: Mon, 30 Dec 2024 00:00:00 GMT"), 1);
  // The parent folders do not exist, so both attempts fail before a request goes out.
  ASSERT_EQ(Add(unwritable, dir_ / "no" / "such" / "dir.bin", nullptr, 1), 1);
  ASSERT_TRUE(sink_.WaitFinals(5));

  // Status 1 marks the start of an attempt; 3, 4 and 9 end the download.
  EXPECT_EQ(sink_.Statuses(ok), (Statuses{1, 3}));
  EXPECT_EQ(transfer_test::ReadFile(dir_ / "ok.bin"), transfer_test::Generated(1000));
  EXPECT_EQ(sink_.Statuses(missing), (Statuses{1, 1, 1, 1, 4})) << "retries 3: four attempts";
  EXPECT_EQ(Stat("m"), 4);
  EXPECT_EQ(sink_.Statuses(current), (Statuses{1, 9}));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "current.bin"), 0u);
  EXPECT_EQ(sink_.Statuses(changed), (Statuses{1, 3}));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "changed.bin"), 800u);
  EXPECT_EQ(sink_.Statuses(unwritable), (Statuses{1, 1, 4}));
  EXPECT_EQ(Stat("u"), 0) << "no request without a file";
  for (const auto& n : sink_.Notes()) {
    EXPECT_EQ(n.progress, 0);
    EXPECT_EQ(n.user, n.key == ok ? 42 : 0);
  }
}

// A download whose reply never comes holds the stop only until its transfer
// sees the stop flag; the stop reports it discarded.
TEST_F(DownloaderServiceTest, TheStopAbortsARunningDownload) {
  const std::string held = Url("/gen/10?key=held&delay_ms=600000");
  ASSERT_EQ(Add(held, dir_ / "held.bin"), 1);
  // The stop must meet a transfer already waiting for its reply, which the service delays by ten
  // minutes; a stop before the start would test the queue instead.
  ASSERT_TRUE(WaitForActive("held", 1)) << "the download did not start";
  auto stopped = std::async(std::launch::async, [this] { engine_.Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::milliseconds(korvel_test::HangLimitMs())), std::future_status::ready) << "the stop waited for the reply";
  EXPECT_EQ(sink_.Statuses(held), (Statuses{1}));
  EXPECT_EQ(sink_.Discarded(), std::vector<std::string>{held});
}

TEST_F(DownloaderServiceTest, ASinkMayQueueTheSameUrlFromItsFinalNotification) {
  const std::string url = Url("/gen/500?key=again");
  std::promise<int> requeued;
  std::future<int> requeuedResult = requeued.get_future();
  std::atomic<bool> fired{false};
  sink_.SetHook([&](const engine_test::Note& n) {
    // Both runs end with status 3, so without the flag the second would queue a third and set the
    // promise twice, which throws. The status is tested first so that a start does not use up the
    // flag.
    if (n.status != 3 || fired.exchange(true)) return;
    // From another thread, waiting for it: the engine holds no lock here.
    requeued.set_value(std::async(std::launch::async, [&] { return Add(url, dir_ / "again.bin"); }).get());
  });
  ASSERT_EQ(Add(url, dir_ / "again.bin"), 1);
  ASSERT_TRUE(sink_.WaitFinals(2));
  ASSERT_EQ(requeuedResult.wait_for(std::chrono::milliseconds(korvel_test::HangLimitMs())), std::future_status::ready);
  EXPECT_EQ(requeuedResult.get(), 1);
  // The second run may start on the other priority-8 worker before the first
  // report is recorded: compare the statuses without their order.
  Statuses statuses = sink_.Statuses(url);
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (Statuses{1, 1, 3, 3}));
  EXPECT_EQ(Stat("again"), 2);
}

// Puts a gate in place of the network, so the test decides when a transfer ends. The gate is
// declared before the engine, whose transfer points back to it, and therefore outlives it.
class DownloaderSeamTest : public ::testing::Test {
 protected:
  DownloaderSeamTest() : engine_(gate_.Downloads()) {}
  void SetUp() override { ASSERT_TRUE(engine_.Start()); }
  // A gated transfer does not look at the stop flag, so with a key still held the engine's
  // destructor would wait forever for it.
  void TearDown() override { gate_.Open(); }
  int Add(const std::string& url, short priority = 8) {
    return engine_.AddTask(Wide(url).c_str(), L"", L"/tmp/unused", &sink_, nullptr, 0, priority, 0);
  }
  Gate gate_;
  DownloadSink sink_;
  QXNET::CDownLoader engine_;
};

TEST_F(DownloaderSeamTest, Priority8RunsTwoAtATimeOthersOneAtATime) {
  for (const char* k : {"a8", "b8", "x7"}) gate_.Hold(k);
  ASSERT_EQ(Add("a8"), 1);
  ASSERT_EQ(Add("b8"), 1);
  ASSERT_TRUE(gate_.WaitStarted("a8"));
  ASSERT_TRUE(gate_.WaitStarted("b8"));  // both at once
  ASSERT_EQ(Add("x7", 7), 1);
  ASSERT_TRUE(gate_.WaitStarted("x7")) << "worker 2 serves while 0 and 1 are busy";
  gate_.Release("a8");
  gate_.Release("b8");
  ASSERT_TRUE(sink_.WaitFinals(2));
  // Workers 0 and 1 are idle now; y7 still waits for worker 2.
  ASSERT_EQ(Add("y7", 7), 1);
  // Queued after y7 and finished before it starts, c8 proves that an idle priority-8 worker passed
  // y7 over. Without c8, a count of 0 might just mean that no worker had looked yet.
  ASSERT_EQ(Add("c8"), 1);
  ASSERT_TRUE(gate_.WaitEnded("c8"));
  EXPECT_EQ(gate_.Started("y7"), 0);
  gate_.Release("x7");
  ASSERT_TRUE(gate_.WaitStarted("y7"));
  ASSERT_TRUE(sink_.WaitFinals(5));

  std::set<std::thread::id> p8, p7;
  for (const char* k : {"a8", "b8", "c8"}) p8.merge(gate_.Threads(k));
  for (const char* k : {"x7", "y7"}) p7.merge(gate_.Threads(k));
  EXPECT_EQ(p8.size(), 2u);
  EXPECT_EQ(p7.size(), 1u);
  for (auto id : p7) EXPECT_EQ(p8.count(id), 0u);
}

TEST_F(DownloaderSeamTest, DuplicateUrlsAreDroppedWithoutRegardToCase) {
  // Held, the first download stays unfinished, so the second URL meets it as a duplicate; once
  // finished, the same URL would be accepted again.
  gate_.Hold("https://files.korvel.example/icon.png");
  ASSERT_EQ(Add("https://files.korvel.example/icon.png"), 1);
  EXPECT_EQ(Add("HTTPS://FILES.korvel.example/ICON.png"), 0);
  EXPECT_EQ(Add(""), 0);
  EXPECT_EQ(engine_.AddTask(nullptr, L"", nullptr, &sink_, nullptr, 0, 8, 0), 0);
  gate_.Open();
  ASSERT_TRUE(sink_.WaitFinals(1));
  EXPECT_EQ(sink_.Notes().size(), 2u);
}

TEST_F(DownloaderSeamTest, ResetWorkerLeavesTheRunningDownloadAlone) {
  gate_.Hold("https://files.korvel.example/a.mp3");
  ASSERT_EQ(Add("https://files.korvel.example/a.mp3"), 1);
  ASSERT_TRUE(gate_.WaitStarted("https://files.korvel.example/a.mp3"));
  EXPECT_EQ(engine_.ResetWorker(L"https://FILES.korvel.example/a.mp3"), 0);
  EXPECT_EQ(engine_.ResetWorker(L"https://files.korvel.example/other"), 0);
  gate_.Open();
  ASSERT_TRUE(sink_.WaitFinals(1));
  EXPECT_EQ(sink_.Statuses("https://files.korvel.example/a.mp3"), (Statuses{1, 3}));
}

// All tasks have priority 7 and so share one worker, which the held download blocks. Stopping
// discards what waits in the queue; the running download is discarded too if it ends with an
// error, here 22, but not if it ends with 0. Neither outcome brings a final status.
TEST(DownloaderStop, ReportsExactlyTheUnfinishedDownloads) {
  struct Case {
    int runningCode;
    Statuses running;
    std::vector<std::string> discarded;
  } cases[] = {{0, {1}, {"waiting"}}, {22, {1}, {"running", "waiting"}}};
  for (const Case& c : cases) {
    Gate gate;
    DownloadSink sink;
    auto* engine = new QXNET::CDownLoader(gate.Downloads());
    ASSERT_TRUE(engine->Start());
    auto add = [&](const char* url, short priority) {
      return engine->AddTask(Wide(url).c_str(), L"", L"", &sink, nullptr, 0, priority, -1);
    };
    gate.Hold("running");
    gate.SetOutcome("running", Gate::Outcome{true, "", c.runningCode, 200});
    ASSERT_EQ(add("running", 7), 1);
    ASSERT_TRUE(gate.WaitStarted("running"));
    ASSERT_EQ(add("cancelled", 7), 1);
    // Removes the task queued so far without any report, not even a discard; the running one is
    // not touched, and the task added next stays.
    engine->CancelWaiting();
    ASSERT_EQ(add("waiting", 7), 1);

    // Deletion runs on its own thread because it blocks until the running transfer returns. Calls
    // on the engine are valid only up to gate.Open(), after which the object may be gone.
    std::thread stopper([engine] { delete engine; });
    while (!engine->Stopping()) std::this_thread::yield();  // alive until the gate opens
    EXPECT_EQ(add("late", 7), 0) << "a stopping engine takes no more tasks";
    gate.Open();
    stopper.join();
    EXPECT_EQ(sink.Statuses("late"), Statuses{});
    EXPECT_EQ(sink.Statuses("running"), c.running) << c.runningCode;
    EXPECT_EQ(sink.Statuses("cancelled"), Statuses{});
    EXPECT_EQ(sink.Statuses("waiting"), Statuses{});
    EXPECT_EQ(sink.Discarded(), c.discarded);
  }
}

}  // namespace

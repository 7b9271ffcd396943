// The request engine, against the local service where the outcome is what
// matters and through a blocking seam where order and overlap are.
#include <future>

#include "GLogTesting.h"
#include "common/UpLoader.h"
#include "engine_support.h"
#include "transfer_fixture.h"
#include "shared/WaitLimit.h"

namespace {

using engine_test::Gate;
using engine_test::UploadSink;
using Statuses = std::vector<int>;

constexpr const char* kForm = "Content-Type: application/x-www-form-urlencoded;";

// Runs the engine over real HTTPS requests to the local service. The base sets up the hosts and
// the CA first, so the engine starts with them in place.
class UploaderServiceTest : public transfer_test::ServiceTest {
 protected:
  void SetUp() override {
    transfer_test::ServiceTest::SetUp();
    ASSERT_TRUE(engine_.Start());
  }
  // Queues a plain request that refuses duplicates and, unless told otherwise, runs at priority 8
  // without repeats. Upload returns 1 when it has taken the request.
  int Get(const std::string& path, short priority = 8, signed char retries = 0, std::intptr_t user = 0) {
    return engine_.Upload(service_.HttpsHost().c_str(), &sink_, 80, path.c_str(), "sid=5", nullptr, nullptr, 0,
                          nullptr, nullptr, priority, retries, user, false, false);
  }
  // Declared before the engine so that it is destroyed after it: an engine that stops in its
  // destructor still has a sink to report to.
  UploadSink sink_;
  QXNET::CUpLoader engine_;
};

TEST_F(UploaderServiceTest, ASuccessIsReported123WithTheZeroTerminatedReply) {
  int holder = 0;
  ASSERT_EQ(engine_.Upload(service_.HttpsHost().c_str(), &sink_, 80, "/echo?q=1", "sid=5", kForm, "a=1&b=2", 7,
                           nullptr, &holder, 8, 0, 77, false, true),
            1);
  ASSERT_TRUE(sink_.WaitFinals(1));
  auto notes = sink_.Notes();
  ASSERT_EQ(notes.size(), 3u);
  // Status 1 marks the start of an attempt, 2 delivers the reply, and 3 ends the request as a
  // success.
  EXPECT_EQ(sink_.Statuses("/echo?q=1"), (Statuses{1, 2, 3}));
  EXPECT_EQ(notes[0].user, 77);
  EXPECT_EQ(notes[1].user, 0) << "status 2 carries no user value";
  EXPECT_EQ(notes[2].user, 77);
  for (const auto& n : notes) EXPECT_EQ(n.holder, &holder);
  // The reply can be read as a C string, because a zero follows the data.
  EXPECT_TRUE(notes[1].zeroAfterData);
  auto json = transfer_test::ParseJson(notes[1].data);
  ASSERT_TRUE(json) << notes[1].data;
  EXPECT_EQ(transfer_test::JsonString(json.get(), "scheme"), "https") << "a bare host goes over https";
  EXPECT_EQ(transfer_test::JsonString(json.get(), "method"), "POST");
  EXPECT_EQ(transfer_test::JsonString(json.get(), "body"), "a=1&b=2");
  const cJSON* headers = cJSON_GetObjectItem(json.get(), "headers");
  EXPECT_EQ(transfer_test::JsonString(headers, "cookie"), "sid=5");
}

TEST_F(UploaderServiceTest, FailuresRepeatAsAllowedAndAreLogged) {
  // Must exist before the requests are queued, since the failure is logged from a worker.
  glog_testing::LogCapture log;
  struct Case {
    std::string path;
    signed char retries;
    Statuses expected;
    long hits;
  } cases[] = {
      {"/empty?key=e1", 1, {1, 1, 4}, 2},        // an empty reply is a failure
      {"/empty?key=e0", 0, {1, 4}, 1},           // no repeat
      {"/status/500?key=s5", 2, {1, 2, 3}, 1},   // an HTTP error with a body is a reply
  };
  // Each attempt reports its own status 1, so one allowed repeat gives 1, 1 and then 4 for the
  // final failure. The 500 reply has a body and ends as 1, 2, 3, so its two repeats go unused.
  for (const Case& c : cases) ASSERT_EQ(Get(c.path, 8, c.retries), 1);
  ASSERT_TRUE(sink_.WaitFinals(3));
  for (const Case& c : cases) {
    EXPECT_EQ(sink_.Statuses(c.path), c.expected) << c.path;
    // The service's own count shows how often a request was really sent. For "/empty?key=e1" the
    // part after "key=" is "e1".
    EXPECT_EQ(Stat(c.path.substr(c.path.find("key=") + 4)), c.hits) << c.path;
  }
  // These requests have priority 8, which runs on worker 0, hence the thread number in the
  // message.
  EXPECT_TRUE(log.Contains("thread:0 [Failed:/empty?key=e1]"));
}

TEST_F(UploaderServiceTest, AnUnreachableHostFailsWithoutRepeat) {
  const std::string host = "https://127.0.0.1:1";
  ASSERT_EQ(engine_.Upload(host.c_str(), &sink_, 80, "/x", "", nullptr, nullptr, 0, nullptr, nullptr, 7, 0, 0, false,
                           false),
            1);
  ASSERT_TRUE(sink_.WaitFinals(1));
  EXPECT_EQ(sink_.Statuses("/x"), (Statuses{1, 4}));
}

// A request whose reply never comes holds the stop only until its transfer
// sees the stop flag; the stop reports it discarded.
TEST_F(UploaderServiceTest, TheStopAbortsARunningRequest) {
  const std::string held = "/echo?key=held&delay_ms=600000";
  ASSERT_EQ(Get(held, 8), 1);
  // Makes sure the service already holds the request; otherwise the stop might find it still
  // waiting and test another path.
  ASSERT_TRUE(WaitForActive("held", 1)) << "the request did not start";
  // Runs on its own thread so that the wait for it can be bounded. The service would hold the
  // reply for 600000 ms, ten minutes, so an early return must come from the abort.
  auto stopped = std::async(std::launch::async, [this] { engine_.Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::milliseconds(korvel_test::HangLimitMs())), std::future_status::ready) << "the stop waited for the reply";
  EXPECT_EQ(sink_.Statuses(held), (Statuses{1}));
  EXPECT_EQ(sink_.Discarded(), std::vector<std::string>{held});
}

TEST_F(UploaderServiceTest, Priority8RequestsNeverOverlapOthersRunTwoAtATime) {
  // The number n makes each path different, or the later ones would be dropped as duplicates. The
  // shared key lets the service count them together.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Get("/echo?key=p8&delay_ms=100&n=" + std::to_string(i), 8), 1);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Get("/echo?key=p7&delay_ms=500&n=" + std::to_string(i), 7), 1);
  ASSERT_TRUE(sink_.WaitFinals(5));
  EXPECT_EQ(Stat("p8", "maxActive"), 1);
  // Exactly 2 means that the pair really overlapped; the 500 ms delay leaves time for both to be
  // under way.
  EXPECT_EQ(Stat("p7", "maxActive"), 2);
}

// Replaces the network with a gate that holds chosen requests and decides their outcome, so order
// and overlap are set by the test and not by timing. The engine is declared last and goes first,
// while the gate and the sink it uses still exist.
class UploaderSeamTest : public ::testing::Test {
 protected:
  UploaderSeamTest() : engine_(gate_.Requests()) {}
  void SetUp() override { ASSERT_TRUE(engine_.Start()); }
  // Runs before the members are destroyed. A request still held at the gate would otherwise keep
  // the engine's destructor waiting for its worker.
  void TearDown() override { gate_.Open(); }
  int Queue(const std::string& path, short priority = 8, bool allowDuplicates = false, signed char retries = 0,
            const char* host = "web.korvel.example") {
    return engine_.Upload(host, &sink_, 80, path.c_str(), "", nullptr, nullptr, 0, nullptr, nullptr, priority,
                          retries, 0, allowDuplicates, false);
  }
  Gate gate_;
  UploadSink sink_;
  QXNET::CUpLoader engine_;
};

TEST_F(UploaderSeamTest, Priority8RunsOnOneWorkerInQueueOrderOthersOnTwoOthers) {
  // The hold comes before the queueing, or the request could run through before it is in place.
  gate_.Hold("/a8");
  ASSERT_EQ(Queue("/a8"), 1);
  ASSERT_TRUE(gate_.WaitStarted("/a8"));
  gate_.Hold("/b8");
  gate_.Hold("/x7");
  gate_.Hold("/y7");
  // Queued ahead of the two priority 7 requests, so that the other workers have to pass it over to
  // reach theirs.
  ASSERT_EQ(Queue("/b8"), 1);
  ASSERT_EQ(Queue("/x7", 7), 1);
  ASSERT_EQ(Queue("/y7", 7), 1);
  // Both other workers passed /b8 to take /x7 and /y7: it waits for worker 0.
  ASSERT_TRUE(gate_.WaitStarted("/x7"));
  ASSERT_TRUE(gate_.WaitStarted("/y7"));
  EXPECT_EQ(gate_.Started("/b8"), 0);
  ASSERT_EQ(Queue("/z7", 7), 1);
  gate_.Release("/a8");
  ASSERT_TRUE(gate_.WaitStarted("/b8"));
  // Worker 0 passed /z7, queued before /b8 ran.
  gate_.Hold("/c8");
  ASSERT_EQ(Queue("/c8"), 1);
  gate_.Release("/b8");
  ASSERT_TRUE(gate_.WaitStarted("/c8"));
  // /z7 was queued before /c8 but still waits: worker 0 doesn't take priority 7, and the other two
  // are held at /x7 and /y7.
  EXPECT_EQ(gate_.Started("/z7"), 0);
  gate_.Open();
  ASSERT_TRUE(sink_.WaitFinals(6));

  std::set<std::thread::id> p8, p7;
  // The sets keep each thread once, so one entry for three requests means that a single worker ran
  // them all. /x7 and /y7 were held at the same time, which needs two threads.
  for (const char* k : {"/a8", "/b8", "/c8"}) p8.merge(gate_.Threads(k));
  for (const char* k : {"/x7", "/y7", "/z7"}) p7.merge(gate_.Threads(k));
  EXPECT_EQ(p8.size(), 1u);
  EXPECT_EQ(p7.size(), 2u);
  for (auto id : p8) EXPECT_EQ(p7.count(id), 0u);
}

TEST_F(UploaderSeamTest, NegativeRetriesRepeatUntilSuccess) {
  Gate::Outcome fail{false, "", 0, 0}, ok{true, "done", 0, 200};
  gate_.SetOutcomes("/r", {fail, fail, fail, ok});
  // With -1 there is no limit: three failures and one success give four times status 1, then 2 and
  // 3, with no 4 in between.
  ASSERT_EQ(Queue("/r", 8, false, -1), 1);
  ASSERT_TRUE(sink_.WaitFinals(1));
  EXPECT_EQ(sink_.Statuses("/r"), (Statuses{1, 1, 1, 1, 2, 3}));
}

TEST_F(UploaderSeamTest, DuplicatesAreDroppedWhileListedUnlessAllowed) {
  gate_.Hold("/dup");
  ASSERT_EQ(Queue("/dup"), 1);
  ASSERT_TRUE(gate_.WaitStarted("/dup"));
  // The first request is still held at the gate and so still listed. Host and path are both
  // compared, and a dropped request returns 0.
  EXPECT_EQ(Queue("/dup"), 0);
  EXPECT_EQ(Queue("/DUP"), 0) << "compared without regard to case";
  EXPECT_EQ(Queue("/dup", 8, false, 0, "WEB.korvel.example"), 0);
  EXPECT_EQ(Queue("/dup", 8, true), 1) << "allowed duplicate";
  EXPECT_EQ(Queue("/dup", 8, false, 0, "other.korvel.example"), 1) << "another host";
  EXPECT_EQ(Queue("/dup", 8, false, 0, ""), 0) << "empty host";
  gate_.Open();
  ASSERT_TRUE(sink_.WaitFinals(3));
  // Three were accepted: the first, the allowed duplicate and the one for another host. All have
  // priority 8, so one worker runs them in turn and their statuses don't mix.
  EXPECT_EQ(sink_.Statuses("/dup"), (Statuses{1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST_F(UploaderSeamTest, ACancelledRequestIsNeverReportedButStaysListedUntilTheNextWalk) {
  // Every worker busy: no walk of the list can happen meanwhile.
  for (const char* k : {"/busy", "/side1", "/side2"}) gate_.Hold(k);
  // Takes the priority 8 worker, while the two priority 7 requests take the others.
  ASSERT_EQ(Queue("/busy"), 1);
  ASSERT_EQ(Queue("/side1", 7), 1);
  ASSERT_EQ(Queue("/side2", 7), 1);
  for (const char* k : {"/busy", "/side1", "/side2"}) ASSERT_TRUE(gate_.WaitStarted(k));
  ASSERT_EQ(Queue("/waiting"), 1);
  // Returns 0 although one request was waiting, so the result is not a count of what was
  // cancelled.
  EXPECT_EQ(engine_.CancelWaiting(), 0);
  EXPECT_EQ(Queue("/waiting"), 0) << "finished but not yet removed";
  gate_.Release("/busy");
  ASSERT_TRUE(sink_.WaitFinals(1));
  // The worker's next walk removes it; then it may be queued again.
  gate_.Hold("/probe");
  ASSERT_EQ(Queue("/probe"), 1);
  // Once /probe has started, the worker has walked the list again and removed the cancelled entry,
  // so the same request is accepted.
  ASSERT_TRUE(gate_.WaitStarted("/probe"));
  EXPECT_EQ(Queue("/waiting"), 1);
  gate_.Open();
  // Five finals: /busy, the two side requests, /probe and the second /waiting. The cancelled one
  // adds none.
  ASSERT_TRUE(sink_.WaitFinals(5));
  EXPECT_EQ(sink_.Statuses("/waiting"), (Statuses{1, 2, 3}));
  EXPECT_EQ(gate_.Started("/waiting"), 1);
}

TEST_F(UploaderSeamTest, ASinkMayQueueTheSameRequestFromItsFinalNotification) {
  std::promise<int> requeued;
  std::future<int> requeuedResult = requeued.get_future();
  std::atomic<bool> fired{false};
  sink_.SetHook([&](const engine_test::Note& n) {
    // Acts on the first success only. The requeued request ends with status 3 as well, and setting
    // the promise twice would throw.
    if (n.status != 3 || fired.exchange(true)) return;
    // From another thread, waiting for it: this deadlocks if the engine held
    // its list lock while reporting.
    requeued.set_value(std::async(std::launch::async, [&] { return Queue("/again"); }).get());
  });
  ASSERT_EQ(Queue("/again"), 1);
  ASSERT_TRUE(sink_.WaitFinals(2));
  ASSERT_EQ(requeuedResult.wait_for(std::chrono::milliseconds(korvel_test::HangLimitMs())), std::future_status::ready);
  EXPECT_EQ(requeuedResult.get(), 1);
  EXPECT_EQ(sink_.Statuses("/again"), (Statuses{1, 2, 3, 1, 2, 3}));
}

// What the stop reports: a waiting request and a running one that fails are
// discarded; a running one that succeeds had its status 2 and nothing more;
// cancelled ones get nothing.
TEST(UploaderStop, ReportsExactlyTheUnfinishedRequests) {
  struct Case {
    bool runningSucceeds;
    Statuses running;
    std::vector<std::string> discarded;
  } cases[] = {{true, {1, 2}, {"/waiting"}}, {false, {1}, {"/running", "/waiting"}}};
  for (const Case& c : cases) {
    Gate gate;
    UploadSink sink;
    // On the heap, so that another thread can delete it while this one still calls it.
    auto engine = std::make_unique<QXNET::CUpLoader>(gate.Requests());
    ASSERT_TRUE(engine->Start());
    // Repeats are unlimited here, so a failing request would go on for ever if the stop didn't end
    // that.
    auto queue = [&](const char* path) {
      return engine->Upload("web.korvel.example", &sink, 80, path, "", nullptr, nullptr, 0, nullptr, nullptr, 8, -1,
                            0, false, false);
    };
    gate.Hold("/running");
    gate.SetOutcome("/running", Gate::Outcome{c.runningSucceeds, "r", 0, 200});
    ASSERT_EQ(queue("/running"), 1);
    ASSERT_TRUE(gate.WaitStarted("/running"));
    ASSERT_EQ(queue("/cancelled"), 1);
    // Comes before /waiting is queued, so that only /cancelled is affected.
    engine->CancelWaiting();
    ASSERT_EQ(queue("/waiting"), 1);

    QXNET::CUpLoader* raw = engine.release();
    // The destructor can't finish while /running is held at the gate. That keeps raw usable for
    // the calls below, but only until the gate opens.
    std::thread stopper([raw] { delete raw; });
    while (!raw->Stopping()) std::this_thread::yield();  // alive until the gate opens
    EXPECT_EQ(raw->Upload("web.korvel.example", &sink, 80, "/late", "", nullptr, nullptr, 0, nullptr, nullptr, 8, -1,
                          0, false, false),
              0)
        << "a stopping engine takes no more requests";
    gate.Open();
    stopper.join();
    EXPECT_EQ(sink.Statuses("/late"), Statuses{});
    EXPECT_EQ(sink.Statuses("/running"), c.running) << c.runningSucceeds;
    EXPECT_EQ(sink.Statuses("/cancelled"), Statuses{});
    EXPECT_EQ(sink.Statuses("/waiting"), Statuses{});
    EXPECT_EQ(sink.Discarded(), c.discarded);
    EXPECT_EQ(gate.Started("/running"), 1) << "no repeat after the stop";
  }
}

}  // namespace

namespace {

// A program's end waits for what it asked last: a request held by a slow
// service is answered before the stop, within the wait's bound; a service
// that never answers holds the end only that long.
TEST(UploaderStop, WaitIdleLetsTheLastRequestsFinishWithinItsBound) {
  Gate gate;
  UploadSink sink;
  QXNET::CUpLoader engine(gate.Requests());
  EXPECT_TRUE(engine.WaitIdle(0)) << "an engine never started has nothing to wait for";
  ASSERT_TRUE(engine.Start());
  // With nothing queued it succeeds even with a bound of 0, so no time is lost on an idle engine.
  EXPECT_TRUE(engine.WaitIdle(0));
  gate.Hold("/attendance");
  gate.SetOutcome("/attendance", Gate::Outcome{true, "ok", 0, 200});
  ASSERT_EQ(engine.Upload("web.korvel.example", &sink, 80, "/attendance", "", nullptr, nullptr, 0, nullptr, nullptr, 8,
                          1, 0, false, false),
            1);
  ASSERT_TRUE(gate.WaitStarted("/attendance"));
  // The bound of 50 ms runs out while the gate still holds the request; the engine keeps it, as
  // the later success shows.
  EXPECT_FALSE(engine.WaitIdle(50)) << "held by the service";
  std::thread service([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.Open();
  });
  // The gate opens after about 100 ms, and the wait ends when the request does. 60000 ms is only
  // the upper limit.
  EXPECT_TRUE(engine.WaitIdle(60000));
  service.join();
  engine.Stop();
  // The request ended before the stop, so it has its full 1, 2, 3 and nothing is left to discard.
  EXPECT_EQ(sink.Statuses("/attendance"), (Statuses{1, 2, 3}));
  EXPECT_EQ(sink.Discarded(), std::vector<std::string>{});
}

}  // namespace

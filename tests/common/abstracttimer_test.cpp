#include "common/AbstractTimer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "GLogTesting.h"

namespace {

const char kStarted[] = "AbstractTimer::TimerLoopThread: timer started!";
const char kCompleted[] = "AbstractTimer::TimerLoopThread: timer completed!";

// Counts its runs and remembers the clock when each ran.
class CountingTimer : public CAbstractTimer {
 public:
  ~CountingTimer() override { StopAndWait(); }
  void OnTimer() override {
    firedAt.push_back(GetTickCount64());
    ++runs;
  }
  std::atomic<int> runs{0};
  std::vector<ULONGLONG> firedAt;  // written by the timer thread, read after a join
};

// Real-time bound for the test's own waits on the timer thread; never part
// of what is checked.
template <class Predicate>
bool Eventually(Predicate done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

class AbstractTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { win32::UseManualClock(10000); }
  void TearDown() override { win32::UseRealClock(); }
  glog_testing::LogCapture log_;
};

TEST_F(AbstractTimerTest, StopBeforeTheDeadlineSkipsTheAction) {
  CountingTimer timer;
  timer.SetDuration(1000);
  timer.Start();
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  win32::AdvanceClock(100);
  timer.Stop();  // returns without further time passing
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(timer.runs, 0);
  const int started = log_.Find(kStarted);
  ASSERT_GE(started, 0);
  EXPECT_GT(log_.Find(kCompleted, started), started);

  win32::AdvanceClock(5000);
  EXPECT_EQ(timer.runs, 0);
}

TEST_F(AbstractTimerTest, FiresOnceBetweenDurationAndOnePollLater) {
  CountingTimer timer;
  timer.SetDuration(450);
  const ULONGLONG start = GetTickCount64();
  timer.Start();
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  win32::AdvanceClock(449);
  EXPECT_EQ(timer.runs, 0);
  win32::AdvanceClock(201);
  ASSERT_TRUE(Eventually([&] { return !timer.IsRunning(); }));
  timer.Stop();  // joins
  ASSERT_EQ(timer.runs, 1);
  EXPECT_GE(timer.firedAt[0], start + 450);
  EXPECT_LE(timer.firedAt[0], start + 650);
  EXPECT_TRUE(log_.Contains(kCompleted));
}

TEST_F(AbstractTimerTest, ZeroOrNegativeDurationFiresAtOnce) {
  for (std::int64_t duration : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{-500}}) {
    CountingTimer timer;
    if (duration != -1) timer.SetDuration(duration);  // -1 is the initial value
    EXPECT_EQ(timer.GetDuration(), duration);
    timer.Start();
    ASSERT_TRUE(Eventually([&] { return timer.runs == 1; })) << duration;
    timer.Stop();
    EXPECT_EQ(timer.firedAt[0], GetTickCount64()) << "no time had to pass";
  }
}

// SetDuration and a second Start while running change nothing; after the
// run, a new duration and a new start take effect (the old thread is joined).
TEST_F(AbstractTimerTest, RunningTimerIgnoresChangesAndRestartsAfterItsRun) {
  CountingTimer timer;
  timer.SetDuration(1000);
  timer.Start();
  timer.SetDuration(50);
  EXPECT_EQ(timer.GetDuration(), 1000);
  timer.Start();
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  win32::AdvanceClock(1000);
  ASSERT_TRUE(Eventually([&] { return !timer.IsRunning(); }));
  EXPECT_EQ(timer.runs, 1);
  EXPECT_EQ(log_.Lines().size(), 2u) << "one thread only";

  timer.SetDuration(50);
  EXPECT_EQ(timer.GetDuration(), 50);
  timer.Start();
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  win32::AdvanceClock(200);  // one poll
  ASSERT_TRUE(Eventually([&] { return !timer.IsRunning(); }));
  timer.Stop();
  EXPECT_EQ(timer.runs, 2);

  timer.Start();  // after a stop, too
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  win32::AdvanceClock(200);
  ASSERT_TRUE(Eventually([&] { return timer.runs == 3; }));
}

// An action longer than Stop's wait: Stop gives up after 5000 ms, but the
// object (its derived part included) is not destroyed until the action has
// returned.
TEST_F(AbstractTimerTest, DestructionWaitsForARunningAction) {
  struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> returned{false};
  } gate;
  class SlowTimer : public CAbstractTimer {
   public:
    explicit SlowTimer(Gate& gate) : gate_(gate) {}
    ~SlowTimer() override { StopAndWait(); }
    void OnTimer() override {
      gate_.entered.set_value();
      gate_.release.get_future().wait();
      gate_.returned = true;
    }

   private:
    Gate& gate_;
  };

  auto* timer = new SlowTimer(gate);
  timer->SetDuration(0);
  timer->Start();
  gate.entered.get_future().wait();

  std::thread stopper([&] { timer->Stop(); });
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));  // Stop's 5000 ms wait
  win32::AdvanceClock(5000);
  stopper.join();
  EXPECT_TRUE(timer->IsRunning());
  EXPECT_FALSE(gate.returned);

  std::atomic<bool> destroyed{false};
  std::thread deleter([&] {
    delete timer;
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(destroyed);
  gate.release.set_value();
  deleter.join();
  EXPECT_TRUE(gate.returned);
  EXPECT_TRUE(destroyed);
}

}  // namespace

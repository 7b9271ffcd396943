/*
 * Checks multimedia timers on a manual clock, where time moves only when a test advances it. Each
 * timer gets the address of a Calls record, in which the callback notes the time before it signals
 * the test. A test first waits until the timer is waiting on the clock, then advances it, then
 * waits for the signal.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Calls seen by the callback; guarded by its mutex.
struct Calls {
  std::mutex mutex;
  std::vector<DWORD> at;
  // Auto-reset: one wait uses up one signal, and signals that come before a wait merge into one.
  // The number of calls must therefore be read from the list.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The callback uses this handle, so a timer must be killed before its record goes away.
  ~Calls() { CloseHandle(event); }
};

void CALLBACK Tick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* calls = reinterpret_cast<Calls*>(user);
  {
    std::lock_guard<std::mutex> lock(calls->mutex);
    calls->at.push_back(GetTickCount());
  }
  // Signalled after the lock is released, so the entry is in the list and the woken test can take
  // the mutex at once.
  SetEvent(calls->event);
}

class MultimediaTimers : public ::testing::Test {
 protected:
  void SetUp() override { win32::UseManualClock(50000); }
  void TearDown() override { win32::UseRealClock(); }
};

TEST_F(MultimediaTimers, PeriodicCallsOncePerPeriodOnManualTime) {
  Calls calls;
  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  ASSERT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  const UINT id = timeSetEvent(10, caps.wPeriodMin, Tick, reinterpret_cast<DWORD_PTR>(&calls), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 3; ++i) {
    // Without this, the clock could move before the timer has begun its wait, and the call would
    // fall due later than expected.
    ASSERT_TRUE(win32::WaitForTimedWaiters(1));
    win32::AdvanceClock(10);
    ASSERT_EQ(WaitForSingleObject(calls.event, INFINITE), WAIT_OBJECT_0);
  }
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  win32::AdvanceClock(30);  // a jump: every period passed is called, in order
  // Three calls may leave fewer than three signals, so the loop counts entries after each wake-up
  // until all six are there.
  while (true) {
    WaitForSingleObject(calls.event, INFINITE);
    std::lock_guard<std::mutex> lock(calls.mutex);
    if (calls.at.size() >= 6) break;
  }
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  std::lock_guard<std::mutex> lock(calls.mutex);
  // The callback notes the current time, not the time it was due: the jump from 50030 to 50060
  // covers three periods, and all three calls read 50060.
  EXPECT_EQ(calls.at, (std::vector<DWORD>{50010, 50020, 50030, 50060, 50060, 50060}));
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  EXPECT_EQ(win32::OpenTimerPeriods(), 0);
}

TEST_F(MultimediaTimers, KilledTimerNeverCallsAgainAndOneShotCallsOnce) {
  Calls calls;
  const UINT id = timeSetEvent(10, 1, Tick, reinterpret_cast<DWORD_PTR>(&calls), TIME_PERIODIC);
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  // Ten periods pass, but the timer was killed before its first one.
  win32::AdvanceClock(100);
  {
    std::lock_guard<std::mutex> lock(calls.mutex);
    EXPECT_TRUE(calls.at.empty());
  }
  const UINT once = timeSetEvent(20, 1, Tick, reinterpret_cast<DWORD_PTR>(&calls), TIME_ONESHOT);
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  // The clock goes from 50100 to 50200, past the due time of 50120. A periodic timer would have
  // called five times.
  win32::AdvanceClock(100);
  WaitForSingleObject(calls.event, INFINITE);
  timeKillEvent(once);  // over or ending: either way it never calls again
  win32::AdvanceClock(100);
  {
    std::lock_guard<std::mutex> lock(calls.mutex);
    EXPECT_EQ(calls.at.size(), 1u);
  }
  EXPECT_EQ(timeKillEvent(once), MMSYSERR_INVALPARAM);
  // A zero delay is refused with id 0, as is a null callback below.
  EXPECT_EQ(timeSetEvent(0, 1, Tick, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(10, 1, nullptr, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);  // never begun
}

}  // namespace

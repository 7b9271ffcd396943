/*
 * Runs Win32 time, event, thread, mutex and critical section calls and checks what they return,
 * with real threads on the other side. Tests on the manual clock let a thread block, wait until it
 * counts as a timed waiter, and then move time or signal. Elsewhere waits mostly pass a zero
 * timeout, so they answer at once with the object's present state. Results cross threads through
 * atomics, and each helper thread is joined before its final value is checked.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Time starts at 5000 for each test. The real clock comes back even after a failed ASSERT, so
// later tests do not run on stopped time.
class ManualClock : public ::testing::Test {
 protected:
  void SetUp() override { win32::UseManualClock(5000); }
  void TearDown() override { win32::UseRealClock(); }
};

TEST_F(ManualClock, TickCountFollowsManualTime) {
  EXPECT_EQ(GetTickCount(), 5000u);
  win32::AdvanceClock(250);
  EXPECT_EQ(GetTickCount(), 5250u);
  EXPECT_EQ(GetTickCount64(), 5250u);
}

TEST_F(ManualClock, SleepEndsOnlyWhenManualTimePassesDeadline) {
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(1000);
    woke = true;
  });
  // The sleeper must be blocked before time moves, so that its deadline is 5000 + 1000 = 6000. If
  // it started after the first advance, its deadline would be 6999 and the join would hang.
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  win32::AdvanceClock(999);
  // A real pause, which gives a thread woken too early at 5999 the chance to set the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke);
  win32::AdvanceClock(1);
  sleeper.join();
  EXPECT_TRUE(woke);
}

TEST_F(ManualClock, WaitTimesOutOnManualTimeAndReturnsSignalWhenSet) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> result{0xdead};
  std::thread waiter([&] { result = WaitForSingleObject(event, 2000); });
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  win32::AdvanceClock(2000);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);

  // Manual time is now 7000 and is not moved again, so this wait can end through SetEvent but not
  // by its timeout.
  std::thread waiter2([&] { result = WaitForSingleObject(event, 2000); });
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  SetEvent(event);
  waiter2.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(event);
}

TEST(Events, AutoResetReleasesOneWaiterManualResetStaysSet) {
  HANDLE autoEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  // The event starts set; the first wait uses up the signal and the second finds none.
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);

  HANDLE manualEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetEvent(manualEvent);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
  ResetEvent(manualEvent);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_TIMEOUT);
  CloseHandle(autoEvent);
  CloseHandle(manualEvent);
}

TEST(Events, WaitForMultipleReportsIndexOfSignalledObject) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE both[] = {a, b};
  // Waiting for any object returns WAIT_OBJECT_0 plus the array index, here 1 for b. Waiting for
  // all fails while a is unset.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(a);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  CloseHandle(a);
  CloseHandle(b);
}

TEST(Handles, ClosedOrUnknownHandlesFail) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_TRUE(CloseHandle(e));
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(e));
}

DWORD ReturnParam(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p)); }

TEST(Threads, WaitOnThreadIsJoinAndExitCodeIsKept) {
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, ReturnParam, reinterpret_cast<LPVOID>(42), 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(t);
}

TEST(Mutexes, OwnerMayReenterOthersWait) {
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // re-entry
  std::atomic<DWORD> other{0};
  std::thread t([&] { other = WaitForSingleObject(m, 0); });
  t.join();
  EXPECT_EQ(other.load(), WAIT_TIMEOUT);
  // Two releases match the initial ownership and the re-entry; a third has nothing left to
  // release.
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  std::thread t2([&] {
    other = WaitForSingleObject(m, 0);
    ReleaseMutex(m);
  });
  t2.join();
  EXPECT_EQ(other.load(), WAIT_OBJECT_0);
  CloseHandle(m);
}

TEST(CriticalSections, ReentrantAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  std::atomic<bool> entered{false};
  std::thread t([&] {
    EnterCriticalSection(&cs);
    entered = true;
    LeaveCriticalSection(&cs);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);
  // The section was entered twice, so the first leave still keeps the other thread out.
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(entered);
  LeaveCriticalSection(&cs);
  t.join();
  EXPECT_TRUE(entered);
  DeleteCriticalSection(&cs);
}

}  // namespace

/*
 * Tests window and thread timers against a manual clock, so due times are reached by AdvanceClock
 * instead of by sleeping. A test sets timers, advances the clock, then pumps the queue and looks
 * at what the recording window procedure or a timer procedure received. Advancing alone delivers
 * nothing on the test thread; the pump does. Timer procedures are plain callbacks without a
 * context argument, so they report through globals that the tests reset or create before use.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "ui_thread.h"

using wintest::MakeWindow;
using wintest::Recorder;

namespace {

const wchar_t* kClass = L"KorvelTestTimerWindow";

class Timers : public ::testing::Test {
 protected:
  // The clock is switched to manual before the window exists, so its timers are all measured in
  // manual time. The final Take drops the creation messages, leaving the recorder empty for the
  // test.
  void SetUp() override {
    wintest::RegisterRecordingClass(kClass);
    win32::UseManualClock(100000);
    hwnd_ = MakeWindow(kClass);
    Recorder::Get().Take();
  }
  // A test may have destroyed the window itself, hence the check. The real clock is put back so
  // the manual one does not carry over into later tests.
  void TearDown() override {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    win32::UseRealClock();
  }
  // Ids of the WM_TIMER messages delivered by a pump at the current time.
  std::vector<WPARAM> Fired() {
    // Pumping and then taking empties the recorder, so each call reports only what arrived since
    // the last one. Messages other than WM_TIMER are discarded here; a test that needs them must
    // pump and take by itself.
    wintest::Pump();
    std::vector<WPARAM> ids;
    for (auto& r : Recorder::Get().Take())
      if (r.msg == WM_TIMER) ids.push_back(r.wParam);
    return ids;
  }
  HWND hwnd_ = nullptr;
};

TEST_F(Timers, FireInDueOrderOncePerPeriod) {
  // The slower timer is set first, so the order expected below must come from due times and not
  // from the order of the SetTimer calls.
  SetTimer(hwnd_, 1002, 1000, nullptr);
  SetTimer(hwnd_, 1005, 50, nullptr);
  EXPECT_TRUE(Fired().empty());
  win32::AdvanceClock(50);
  EXPECT_EQ(Fired(), (std::vector<WPARAM>{1005}));
  win32::AdvanceClock(3000);  // long gap: one message per timer, not a backlog
  // At 3050 ms after the start, timer 1005 has been due since 100 and 1002 since 1000, so 1005
  // comes first, and its many missed periods collapse into one message.
  EXPECT_EQ(Fired(), (std::vector<WPARAM>{1005, 1002}));
  win32::AdvanceClock(50);
  EXPECT_EQ(Fired(), (std::vector<WPARAM>{1005}));
}

TEST_F(Timers, RearmingRestartsThePeriodAndKillRemovesPending) {
  SetTimer(hwnd_, 7, 1000, nullptr);
  win32::AdvanceClock(900);
  SetTimer(hwnd_, 7, 1000, nullptr);  // restart
  // The first arming would have been due at 1000 ms. Setting the same id again at 900 moves that
  // to 1900, so nothing fires at 1800 and the next 100 ms make it due.
  win32::AdvanceClock(900);
  EXPECT_TRUE(Fired().empty());
  win32::AdvanceClock(100);
  // Due now, but killed before the pump: nothing is delivered.
  EXPECT_TRUE(KillTimer(hwnd_, 7));
  EXPECT_TRUE(Fired().empty());
  // The timer is already gone, so a second kill reports failure.
  EXPECT_FALSE(KillTimer(hwnd_, 7));
}

TEST_F(Timers, PostedMessagesGoFirstAndTimersDieWithTheWindow) {
  SetTimer(hwnd_, 1, 100, nullptr);
  win32::AdvanceClock(100);
  // The timer is already due when this message is posted, yet the posted message is expected
  // first.
  PostMessageW(hwnd_, WM_USER + 1, 0, 0);
  wintest::Pump();
  std::vector<UINT> order;
  for (auto& r : Recorder::Get().Take()) order.push_back(r.msg);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_TIMER}));

  DestroyWindow(hwnd_);
  // Time passes the next due point, so a timer that outlived its window would show up in the peek
  // below.
  win32::AdvanceClock(1000);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(SetTimer(hwnd_, 1, 100, nullptr), 0u);  // dead window
}

std::vector<UINT_PTR> g_procCalls;
void CALLBACK OnTimer(HWND, UINT msg, UINT_PTR id, DWORD) {
  if (msg == WM_TIMER) g_procCalls.push_back(id);
}

TEST_F(Timers, TimerProceduresAndThreadTimers) {
  g_procCalls.clear();
  SetTimer(hwnd_, 3, 200, OnTimer);
  // Without a window the timer belongs to the calling thread and the system picks the id. The
  // returned value is needed both to recognise the call and to kill the timer.
  UINT_PTR threadTimer = SetTimer(nullptr, 0, 300, OnTimer);
  ASSERT_NE(threadTimer, 0u);
  win32::AdvanceClock(300);
  wintest::Pump();
  // Both are due at 300 ms, and the one due at 200 is called first.
  EXPECT_EQ(g_procCalls, (std::vector<UINT_PTR>{3, threadTimer}));
  EXPECT_TRUE(Recorder::Get().Of(WM_TIMER).empty());  // the procedure took them
  KillTimer(hwnd_, 3);
  KillTimer(nullptr, threadTimer);
}

// Written on the UI thread and read on the test thread. The thread id is stored before the event
// is set, so it is ready once the wait on the event returns.
HANDLE g_fired = nullptr;
std::atomic<DWORD> g_firedOn{0};
void CALLBACK SignalTimer(HWND, UINT, UINT_PTR, DWORD) {
  g_firedOn = GetCurrentThreadId();
  SetEvent(g_fired);
}

TEST_F(Timers, WaitingLoopWakesWhenManualTimeReachesTimer) {
  g_fired = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  wintest::UiThread ui;
  // The window and its timer are made on the UI thread because only the thread that owns a window
  // may set its timer.
  HWND hwnd = ui.Run([] {
    HWND h = MakeWindow(kClass);
    SetTimer(h, 9, 15000, SignalTimer);
    return h;
  });
  // Advancing only once the loop is blocked makes this a test of waking a waiting thread, not of
  // finding a timer already due.
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));  // the loop waits for its timer
  // A zero timeout only polls: the timer must not have fired before the clock moves.
  EXPECT_EQ(WaitForSingleObject(g_fired, 0), WAIT_TIMEOUT);
  win32::AdvanceClock(15000);
  EXPECT_EQ(WaitForSingleObject(g_fired, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(g_firedOn.load(), ui.Id());
  // A window has to be destroyed by the thread that created it, so this also goes through Run.
  ui.Run([&] { return DestroyWindow(hwnd); });
  CloseHandle(g_fired);
}

TEST_F(Timers, OnlyTheOwnerThreadSetsAWindowsTimer) {
  std::thread other([&] {
    EXPECT_EQ(SetTimer(hwnd_, 1, 100, nullptr), 0u);
    // The last error is kept per thread, so it is read inside the same thread as the failed call.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  });
  other.join();
}

std::atomic<int> g_setProcCalls{0}, g_otherProcCalls{0};
void CALLBACK SetProc(HWND, UINT, UINT_PTR, DWORD) { ++g_setProcCalls; }
void CALLBACK OtherProc(HWND, UINT, UINT_PTR, DWORD) { ++g_otherProcCalls; }

// Anyone can post a WM_TIMER: its lParam is called only when it is the
// procedure of a timer this thread set for that window and id.
TEST_F(Timers, PostedTimerMessageCallsOnlyAProcedureThisThreadSet) {
  g_setProcCalls = g_otherProcCalls = 0;
  PostMessageW(hwnd_, WM_TIMER, 7, reinterpret_cast<LPARAM>(&OtherProc));
  // No timer exists yet, so the posted message is neither given to the procedure in its lParam nor
  // recorded by the window procedure.
  EXPECT_TRUE(Fired().empty());
  EXPECT_EQ(g_otherProcCalls.load(), 0);

  ASSERT_TRUE(SetTimer(hwnd_, 7, 100, &SetProc));
  PostMessageW(hwnd_, WM_TIMER, 7, reinterpret_cast<LPARAM>(&OtherProc));  // right timer, wrong procedure
  PostMessageW(hwnd_, WM_TIMER, 8, reinterpret_cast<LPARAM>(&SetProc));    // right procedure, no such timer
  // The clock has not moved, so timer 7 is not due and any call counted here would come from the
  // posted messages.
  Fired();
  EXPECT_EQ(g_otherProcCalls.load(), 0);
  EXPECT_EQ(g_setProcCalls.load(), 0);
  win32::AdvanceClock(100);
  Fired();
  EXPECT_EQ(g_setProcCalls.load(), 1);

  // The same procedure set by another thread is not this thread's timer.
  std::thread other([] {
    SetTimer(nullptr, 0, 100, &OtherProc);
    wintest::Pump();
  });
  other.join();
  // Set after the other thread has ended; the two posts below carry this timer's id and differ
  // only in the procedure.
  const UINT_PTR mine = SetTimer(nullptr, 0, 100, &SetProc);
  PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, mine, reinterpret_cast<LPARAM>(&OtherProc));
  PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, mine, reinterpret_cast<LPARAM>(&SetProc));
  Fired();
  EXPECT_EQ(g_otherProcCalls.load(), 0);
  // One call came from the real expiry above and one from the posted message that matches this
  // timer. The clock stood still in between, so no expiry adds to the count.
  EXPECT_EQ(g_setProcCalls.load(), 2);
  KillTimer(nullptr, mine);
}

}  // namespace

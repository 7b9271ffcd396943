#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "ui_thread.h"

using wintest::MakeWindow;
using wintest::Recorder;

namespace {

const wchar_t* kClass = L"KorvelTestTimerWindow";

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::RegisterRecordingClass(kClass);
    win32::UseManualClock(100000);
    hwnd_ = MakeWindow(kClass);
    Recorder::Get().Take();
  }
  void TearDown() override {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    win32::UseRealClock();
  }
  // Ids of the WM_TIMER messages delivered by a pump at the current time.
  std::vector<WPARAM> Fired() {
    wintest::Pump();
    std::vector<WPARAM> ids;
    for (auto& r : Recorder::Get().Take())
      if (r.msg == WM_TIMER) ids.push_back(r.wParam);
    return ids;
  }
  HWND hwnd_ = nullptr;
};

TEST_F(Timers, FireInDueOrderOncePerPeriod) {
  SetTimer(hwnd_, 1002, 1000, nullptr);
  SetTimer(hwnd_, 1005, 50, nullptr);
  EXPECT_TRUE(Fired().empty());
  win32::AdvanceClock(50);
  EXPECT_EQ(Fired(), (std::vector<WPARAM>{1005}));
  win32::AdvanceClock(3000);  // long gap: one message per timer, not a backlog
  EXPECT_EQ(Fired(), (std::vector<WPARAM>{1005, 1002}));
  win32::AdvanceClock(50);
  EXPECT_EQ(Fired(), (std::vector<WPARAM>{1005}));
}

TEST_F(Timers, RearmingRestartsThePeriodAndKillRemovesPending) {
  SetTimer(hwnd_, 7, 1000, nullptr);
  win32::AdvanceClock(900);
  SetTimer(hwnd_, 7, 1000, nullptr);  // restart
  win32::AdvanceClock(900);
  EXPECT_TRUE(Fired().empty());
  win32::AdvanceClock(100);
  // Due now, but killed before the pump: nothing is delivered.
  EXPECT_TRUE(KillTimer(hwnd_, 7));
  EXPECT_TRUE(Fired().empty());
  EXPECT_FALSE(KillTimer(hwnd_, 7));
}

TEST_F(Timers, PostedMessagesGoFirstAndTimersDieWithTheWindow) {
  SetTimer(hwnd_, 1, 100, nullptr);
  win32::AdvanceClock(100);
  PostMessageW(hwnd_, WM_USER + 1, 0, 0);
  wintest::Pump();
  std::vector<UINT> order;
  for (auto& r : Recorder::Get().Take()) order.push_back(r.msg);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_TIMER}));

  DestroyWindow(hwnd_);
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
  UINT_PTR threadTimer = SetTimer(nullptr, 0, 300, OnTimer);
  ASSERT_NE(threadTimer, 0u);
  win32::AdvanceClock(300);
  wintest::Pump();
  EXPECT_EQ(g_procCalls, (std::vector<UINT_PTR>{3, threadTimer}));
  EXPECT_TRUE(Recorder::Get().Of(WM_TIMER).empty());  // the procedure took them
  KillTimer(hwnd_, 3);
  KillTimer(nullptr, threadTimer);
}

HANDLE g_fired = nullptr;
std::atomic<DWORD> g_firedOn{0};
void CALLBACK SignalTimer(HWND, UINT, UINT_PTR, DWORD) {
  g_firedOn = GetCurrentThreadId();
  SetEvent(g_fired);
}

TEST_F(Timers, WaitingLoopWakesWhenManualTimeReachesTimer) {
  g_fired = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  wintest::UiThread ui;
  HWND hwnd = ui.Run([] {
    HWND h = MakeWindow(kClass);
    SetTimer(h, 9, 15000, SignalTimer);
    return h;
  });
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));  // the loop waits for its timer
  EXPECT_EQ(WaitForSingleObject(g_fired, 0), WAIT_TIMEOUT);
  win32::AdvanceClock(15000);
  EXPECT_EQ(WaitForSingleObject(g_fired, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(g_firedOn.load(), ui.Id());
  ui.Run([&] { return DestroyWindow(hwnd); });
  CloseHandle(g_fired);
}

TEST_F(Timers, OnlyTheOwnerThreadSetsAWindowsTimer) {
  std::thread other([&] {
    EXPECT_EQ(SetTimer(hwnd_, 1, 100, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  });
  other.join();
}

}  // namespace

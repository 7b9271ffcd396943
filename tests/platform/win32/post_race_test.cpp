// Posts that race the owner's gathering of its queue: every one arrives
// without a later post to carry it, in many short rounds so the window between
// the owner taking its posts and marking the queue empty is hit.
#include <gtest/gtest.h>
#include <windows.h>

#include "shared/WaitLimit.h"
#include "win32/message.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr UINT kWork = WM_APP + 1;
constexpr UINT kDeadline = WM_APP + 2;

TEST(PostRace, EveryPostOfARoundArrivesWithNoLaterPostToCarryIt) {
  constexpr int kRounds = 200, kPosters = 4, kEach = 500;
  const DWORD owner = GetCurrentThreadId();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue exists
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
      posters.emplace_back([owner] {
        for (int i = 0; i < kEach; ++i) PostThreadMessageW(owner, kWork, 0, 0);
      });
    // A post the owner takes only when something was lost: it ends the wait
    // (a hang limit, never a speed check).
    std::atomic<bool> done{false};
    std::thread deadline([&] {
      for (int waited = 0; waited < 60000 && !done.load(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!done.load()) PostThreadMessageW(owner, kDeadline, 0, 0);
    });
    int got = 0;
    bool late = false;
    while (got < kPosters * kEach && GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == kDeadline) {
        late = true;
        break;
      }
      if (msg.message == kWork) ++got;
    }
    done = true;
    for (auto& t : posters) t.join();
    deadline.join();
    ASSERT_FALSE(late) << "round " << round << ": " << got << " of " << kPosters * kEach
                       << " posts arrived; the rest waited for a later post";
  }
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Owners that end while posts to their windows are still coming: a poster
// that wakes an owner as it ends must not touch what the owner's thread
// left behind (the address sanitizer run sees it), and posts to the window
// of an ended thread fail.
TEST(PostRace, OwnersEndWhilePostersWakeThem) {
  constexpr int kRounds = 50, kPosters = 3, kTaken = 40;
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = DefWindowProcW;
  cls.lpszClassName = L"KorvelPostRaceWindow";
  RegisterClassExW(&cls);
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<HWND> hwnd{nullptr};
    std::thread owner([&] {
      hwnd = CreateWindowExW(0, L"KorvelPostRaceWindow", L"", WS_POPUP, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                             nullptr, nullptr);
      MSG msg;
      for (int got = 0; got < kTaken && GetMessageW(&msg, nullptr, 0, 0) > 0;)
        if (msg.message == kWork) ++got;
      // Ends here, with its window and its queue.
    });
    while (!hwnd.load()) std::this_thread::yield();
    std::vector<std::thread> posters;
    std::atomic<int> refused{0};
    for (int p = 0; p < kPosters; ++p)
      posters.emplace_back([&] {
        // The owner takes kTaken and ends, after which posts fail. An owner
        // kept off the processor on a busy machine may end long after the
        // usual few thousand posts: then posts slow down rather than pile up,
        // and the hang limit without the end is a hang.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
        for (int i = 0; std::chrono::steady_clock::now() < limit; ++i) {
          if (!PostMessageW(hwnd.load(), kWork, 0, 0)) {
            ++refused;
            return;
          }
          if (i >= 100000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          else if (i % 64 == 0) std::this_thread::yield();  // lets the owner fall asleep now and then
        }
      });
    owner.join();
    for (auto& t : posters) t.join();
    ASSERT_EQ(refused.load(), kPosters) << "round " << round << ": posts to an ended thread's window went on succeeding";
    EXPECT_FALSE(IsWindow(hwnd.load()));
  }
}

// A window that dies on its thread while other threads keep posting to it:
// every post that was taken is either dispatched or handed to the window's
// drop hook, and none is left behind for a window that is gone.
TEST(PostRace, EveryPostToAWindowThatDiesIsDispatchedOrDropped) {
  constexpr int kRounds = 100, kPosters = 3, kDispatched = 200;
  static std::atomic<int> dispatched{0};
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == kWork) {
      ++dispatched;
      return 0;
    }
    return DefWindowProcW(h, m, w, l);
  };
  cls.lpszClassName = L"KorvelPostDeathWindow";
  RegisterClassExW(&cls);
  for (int round = 0; round < kRounds; ++round) {
    dispatched = 0;
    std::atomic<int> dropped{0}, accepted{0}, strays{0};
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<bool> postersDone{false};
    std::thread owner([&] {
      HWND h = CreateWindowExW(0, L"KorvelPostDeathWindow", L"", WS_POPUP, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                               nullptr, nullptr);
      win32::SetDroppedMessageHook(h, [&](const MSG& m) {
        if (m.message == kWork) ++dropped;
      });
      hwnd = h;
      MSG msg;
      while (dispatched.load() < kDispatched && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(h);
      // What is still queued once the posters stopped was posted to nothing.
      while (!postersDone.load()) std::this_thread::yield();
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == kWork) ++strays;
    });
    while (!hwnd.load()) std::this_thread::yield();
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
      posters.emplace_back([&] {
        for (int i = 0; i < 1000000 && PostMessageW(hwnd.load(), kWork, 0, 0); ++i) ++accepted;
      });
    for (auto& t : posters) t.join();
    postersDone = true;
    owner.join();
    ASSERT_EQ(strays.load(), 0) << "round " << round << ": posts outlived their window";
    ASSERT_EQ(dispatched.load() + dropped.load(), accepted.load())
        << "round " << round << ": " << dispatched.load() << " dispatched and " << dropped.load() << " dropped of "
        << accepted.load() << " taken";
  }
}

}  // namespace

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "ui_thread.h"

using wintest::MakeWindow;
using wintest::Recorder;
using wintest::UiThread;

namespace {

const wchar_t* kClass = L"KorvelTestMsgWindow";

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::RegisterRecordingClass(kClass);
    Recorder::Get().Take();
  }
  void TearDown() override {
    win32::UseRealClock();
  }
};

TEST_F(Messages, PostsFromManyThreadsArriveInOrderPerPoster) {
  UiThread ui;
  HWND hwnd = ui.Run([] { return MakeWindow(kClass); });
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([=] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 1 + t, i, 0));
    });
  for (auto& p : posters) p.join();
  ui.Run([] { return 0; });  // everything before this has been dispatched
  std::map<UINT, WPARAM> next;
  int total = 0;
  for (auto& r : Recorder::Get().Take()) {
    if (r.msg <= WM_USER || r.msg > WM_USER + kThreads) continue;
    EXPECT_EQ(r.threadId, ui.Id());
    EXPECT_EQ(r.wParam, next[r.msg]++);
    ++total;
  }
  EXPECT_EQ(total, kThreads * kEach);
  ui.Run([&] { return DestroyWindow(hwnd); });
}

// What a reading thread's window took from each poster: each poster's
// numbers must come 0, 1, 2, ... with none missing.
struct Taken {
  std::vector<WPARAM> next;
  bool inOrder = true;
  long total = 0;
};
Taken* g_taken = nullptr;

LRESULT CALLBACK TakingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg < WM_USER || msg >= WM_USER + 64) return DefWindowProcW(hwnd, msg, w, l);
  WPARAM& next = g_taken->next[msg - WM_USER];
  g_taken->inOrder = g_taken->inOrder && w == next;
  next = w + 1;
  ++g_taken->total;
  return 0;
}

// Posters race a thread that reads while they post, so the reader keeps
// falling asleep with posts on their way: none may be lost or reordered
// (a lost wake-up hangs here until the suite's limit).
TEST_F(Messages, PostsRacingAReaderAllArriveInOrder) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = TakingProc;
  cls.lpszClassName = L"KorvelTestTakingWindow";
  RegisterClassExW(&cls);
  HWND hwnd = MakeWindow(L"KorvelTestTakingWindow");
  ASSERT_NE(hwnd, nullptr);
  constexpr int kThreads = 4, kEach = 20000, kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    Taken taken;
    taken.next.assign(kThreads, 0);
    g_taken = &taken;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
      posters.emplace_back([=] {
        for (int i = 0; i < kEach; ++i) {
          if (!PostMessageW(hwnd, WM_USER + t, static_cast<WPARAM>(i), 0)) return;
          if (i % 1000 == 0) std::this_thread::yield();  // lets the reader drain and sleep
        }
      });
    MSG msg;
    while (taken.total < kThreads * kEach && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    for (auto& p : posters) p.join();
    EXPECT_TRUE(taken.inOrder) << "round " << round;
    EXPECT_EQ(taken.total, kThreads * kEach) << "round " << round;
    g_taken = nullptr;
  }
  DestroyWindow(hwnd);
}

TEST_F(Messages, PostToDeadWindowFailsAndQueuedPostsAreDroppedAtDestroy) {
  HWND hwnd = MakeWindow(kClass);
  std::vector<MSG> dropped;
  ASSERT_TRUE(win32::SetDroppedMessageHook(hwnd, [&](const MSG& m) { dropped.push_back(m); }));
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 1, 11, 0));
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 2, 22, 0));
  HWND other = MakeWindow(kClass);
  ASSERT_TRUE(PostMessageW(other, WM_USER + 3, 33, 0));
  DestroyWindow(hwnd);
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].wParam, 11u);
  EXPECT_EQ(dropped[1].wParam, 22u);

  SetLastError(0);
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
  EXPECT_FALSE(win32::SetDroppedMessageHook(hwnd, [](const MSG&) {}));

  Recorder::Get().Take();
  wintest::Pump();
  auto got = Recorder::Get().Take();
  ASSERT_EQ(got.size(), 1u);  // only the other window's post survived
  EXPECT_EQ(got[0].wParam, 33u);
  DestroyWindow(other);
}

// Two callback windows use the same message number for records of different
// types: each window's dropped posts reach only its own hook, also when the
// windows die with their thread.
TEST_F(Messages, EachWindowFreesItsOwnDroppedPosts) {
  std::vector<WPARAM> first, second;
  std::mutex mutex;
  auto hookInto = [&](std::vector<WPARAM>& into) {
    return [&mutex, &into](const MSG& m) {
      std::lock_guard<std::mutex> lock(mutex);
      into.push_back(m.wParam);
    };
  };
  HWND a = MakeWindow(kClass);
  HWND b = MakeWindow(kClass);
  ASSERT_TRUE(win32::SetDroppedMessageHook(a, hookInto(first)));
  ASSERT_TRUE(win32::SetDroppedMessageHook(b, hookInto(second)));
  ASSERT_TRUE(PostMessageW(a, WM_USER + 1, 1, 0));
  ASSERT_TRUE(PostMessageW(b, WM_USER + 1, 2, 0));
  DestroyWindow(a);
  EXPECT_EQ(first, std::vector<WPARAM>{1});
  EXPECT_TRUE(second.empty());
  DestroyWindow(b);
  EXPECT_EQ(second, std::vector<WPARAM>{2});

  first.clear();
  second.clear();
  HWND c = nullptr, d = nullptr;
  // A thread that ends with posts still queued for its windows.
  std::thread owner([&] {
    c = MakeWindow(kClass);
    d = MakeWindow(kClass);
    ASSERT_TRUE(win32::SetDroppedMessageHook(c, hookInto(first)));
    ASSERT_TRUE(win32::SetDroppedMessageHook(d, hookInto(second)));
    PostMessageW(c, WM_USER + 1, 3, 0);
    PostMessageW(d, WM_USER + 1, 4, 0);
  });
  owner.join();
  EXPECT_FALSE(IsWindow(c));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(first, std::vector<WPARAM>{3});
  EXPECT_EQ(second, std::vector<WPARAM>{4});
}

// A backlog far longer than the queue's storage grows in one piece: it is
// held in several runs, and its order survives a filtered read from its
// middle and the death of one of its windows, whether the owner has gathered
// the posts yet or not.
TEST_F(Messages, ALongBacklogKeepsItsOrderThroughFiltersAndADeath) {
  HWND a = MakeWindow(kClass);
  HWND b = MakeWindow(kClass);
  std::vector<WPARAM> dropped;
  ASSERT_TRUE(win32::SetDroppedMessageHook(a, [&](const MSG& m) { dropped.push_back(m.wParam); }));
  constexpr WPARAM kEach = 3000;
  auto postFrom = [&](WPARAM first) {
    std::thread poster([&] {
      for (WPARAM i = first; i < first + kEach; ++i) {
        ASSERT_TRUE(PostMessageW(i % 2 ? b : a, WM_USER + 1, i, 0));
        if (i == first + kEach - 100) {
          ASSERT_TRUE(PostMessageW(b, WM_USER + 7, i, 0));
        }
      }
    });
    poster.join();
  };
  postFrom(0);
  MSG m;
  // Gathers the whole backlog, then takes the one marked post near its end.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 7, WM_USER + 7, PM_REMOVE));
  EXPECT_EQ(m.wParam, kEach - 100);
  postFrom(kEach);  // not gathered yet when a dies
  DestroyWindow(a);
  ASSERT_EQ(dropped.size(), static_cast<size_t>(kEach));
  for (size_t i = 0; i < dropped.size(); ++i) ASSERT_EQ(dropped[i], 2 * i) << i;

  Recorder::Get().Take();
  wintest::Pump();
  std::vector<WPARAM> got;
  for (auto& r : Recorder::Get().Take())
    if (r.msg == WM_USER + 1 || r.msg == WM_USER + 7) got.push_back(r.msg == WM_USER + 7 ? ~WPARAM{0} : r.wParam);
  // b's posts only, in order, and the second marked one where it was posted.
  std::vector<WPARAM> expected;
  for (WPARAM i = 1; i < 2 * kEach; i += 2) {
    expected.push_back(i);
    if (i == 2 * kEach - 101) expected.push_back(~WPARAM{0});
  }
  EXPECT_EQ(got, expected);
  DestroyWindow(b);
}

TEST_F(Messages, SendIsDirectOnOwnerAndWaitsAcrossThreads) {
  HWND mine = MakeWindow(kClass);
  EXPECT_EQ(SendMessageW(mine, WM_USER + 5, 41, 0), 42);
  EXPECT_EQ(Recorder::Get().Take().back().threadId, GetCurrentThreadId());

  UiThread ui;
  HWND theirs = ui.Run([] { return MakeWindow(kClass); });
  EXPECT_EQ(SendMessageW(theirs, WM_USER + 5, 99, 0), 100);
  auto got = Recorder::Get().Of(WM_USER + 5);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().threadId, ui.Id());
  ui.Run([&] { return DestroyWindow(theirs); });
  EXPECT_EQ(SendMessageW(theirs, WM_USER + 5, 1, 0), 0);  // dead window
  DestroyWindow(mine);
}

// The second thread's window, while handling a send from the first thread,
// sends back to a window of the first thread: the first thread must serve it
// while it waits.
HWND g_backTarget = nullptr;
LRESULT CALLBACK SendBackProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER + 10) return SendMessageW(g_backTarget, WM_USER + 11, w * 10, 0) + 1;
  return DefWindowProcW(hwnd, msg, w, l);
}

TEST_F(Messages, SendWhileTargetIsItselfSendingBack) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = SendBackProc;
  cls.lpszClassName = L"KorvelTestSendBack";
  RegisterClassExW(&cls);
  g_backTarget = MakeWindow(kClass);
  UiThread ui;
  HWND theirs = ui.Run([] { return MakeWindow(L"KorvelTestSendBack"); });
  // Ours returns wParam+1 = 31, theirs adds one more.
  EXPECT_EQ(SendMessageW(theirs, WM_USER + 10, 3, 0), 32);
  auto back = Recorder::Get().Of(WM_USER + 11);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].threadId, GetCurrentThreadId());
  ui.Run([&] { return DestroyWindow(theirs); });
  DestroyWindow(g_backTarget);
}

TEST_F(Messages, SentMessagesAreServedBeforePostedOnes) {
  HWND hwnd = MakeWindow(kClass);
  PostMessageW(hwnd, WM_USER + 1, 0, 0);
  std::thread sender([&] { SendMessageW(hwnd, WM_USER + 2, 0, 0); });
  // Wait until the send is queued, then pump once.
  while (!(GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE)) std::this_thread::yield();
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&msg);
  sender.join();
  std::vector<UINT> order;
  for (auto& r : Recorder::Get().Take())
    if (r.msg > WM_USER) order.push_back(r.msg);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 2, WM_USER + 1}));
  DestroyWindow(hwnd);
}

TEST_F(Messages, SendToWindowDestroyedWhileWaitingReturnsZero) {
  UiThread ui;
  HANDLE inHandler = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND theirs = ui.Run([] { return MakeWindow(kClass); });
  // The owner is busy in a task; once the send is queued it destroys the
  // window from that same task, before serving the send.
  std::thread busy([&] {
    ui.Run([&] {
      SetEvent(inHandler);
      while (!(GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE)) std::this_thread::yield();
      return DestroyWindow(theirs);
    });
  });
  WaitForSingleObject(inHandler, INFINITE);
  LRESULT result = SendMessageW(theirs, WM_USER + 5, 7, 0);
  busy.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(Recorder::Get().Of(WM_USER + 5).empty());
  CloseHandle(inHandler);
}

TEST_F(Messages, SendTimeoutGivesUpOnManualTimeAndAtOnceWhenHung) {
  win32::UseManualClock(10000);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND hwnd = nullptr;
  std::atomic<bool> made{false};
  // An owner thread that creates its window and then blocks outside any loop.
  std::thread owner([&] {
    hwnd = MakeWindow(kClass);
    made = true;
    WaitForSingleObject(release, INFINITE);
    wintest::Pump();
    DestroyWindow(hwnd);
  });
  while (!made) std::this_thread::yield();

  // Not hung yet: waits, and gives up when manual time passes 5000 ms.
  std::atomic<LRESULT> ret{-1};
  DWORD_PTR result = 123;
  std::thread sender([&] {
    ret = SendMessageTimeoutW(hwnd, WM_USER + 1, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
  });
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  win32::AdvanceClock(5000);
  sender.join();
  EXPECT_EQ(ret.load(), 0);
  EXPECT_EQ(result, 0u);

  // Now the owner has not looked at its queue for 5000 ms: hung, no wait.
  EXPECT_EQ(SendMessageTimeoutW(hwnd, WM_USER + 1, 0, 0, SMTO_ABORTIFHUNG, 5000, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(win32::TimedWaiters(), 0);
  SetEvent(release);
  owner.join();
  CloseHandle(release);
}

TEST_F(Messages, SendTimeoutReturnsResultFromLiveThread) {
  UiThread ui;
  HWND hwnd = ui.Run([] { return MakeWindow(kClass); });
  DWORD_PTR result = 0;
  EXPECT_NE(SendMessageTimeoutW(hwnd, WM_USER + 1, 5, 0, SMTO_ABORTIFHUNG, 5000, &result), 0);
  EXPECT_EQ(result, 6u);
  ui.Run([&] { return DestroyWindow(hwnd); });
  EXPECT_EQ(SendMessageTimeoutW(hwnd, WM_USER + 1, 5, 0, SMTO_ABORTIFHUNG, 5000, &result), 0);
}

TEST_F(Messages, QuitComesAfterPostedMessagesAndFiltersSelect) {
  HWND a = MakeWindow(kClass);
  HWND b = MakeWindow(kClass);
  PostMessageW(a, WM_USER + 1, 0, 0);
  PostMessageW(b, WM_USER + 2, 0, 0);
  PostMessageW(a, WM_USER + 3, 0, 0);
  PostQuitMessage(7);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 2);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 3);
  std::vector<UINT> got;
  while (GetMessageW(&msg, nullptr, 0, 0)) got.push_back(msg.message);
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(Messages, IdleRunsOnlyWithEmptyQueue) {
  HWND hwnd = MakeWindow(kClass);
  for (int i = 0; i < 3; ++i) PostMessageW(hwnd, WM_USER + 1, i, 0);
  // A loop in the toolkit's shape: idle work while the queue is empty.
  std::vector<std::string> trace;
  MSG msg;
  int idleCalls = 0;
  for (int round = 0; round < 5; ++round) {
    while (win32::IsQueueIdle() && idleCalls < 2) {
      trace.push_back("idle");
      ++idleCalls;
    }
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
    DispatchMessageW(&msg);
    trace.push_back("msg");
  }
  EXPECT_EQ(trace, (std::vector<std::string>{"msg", "msg", "msg", "idle", "idle"}));
  DestroyWindow(hwnd);
}

TEST_F(Messages, MsgWaitWatchesObjectsQueueAndTime) {
  win32::UseManualClock(1000);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  PostMessageW(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  wintest::Pump();
  SetEvent(event);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);

  std::atomic<DWORD> r{0};
  std::thread waiter([&] { r = MsgWaitForMultipleObjects(1, &event, FALSE, 3000, QS_ALLINPUT); });
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  win32::AdvanceClock(3000);
  waiter.join();
  EXPECT_EQ(r.load(), WAIT_TIMEOUT);

  CloseHandle(event);
}

TEST_F(Messages, TranslateAddsCharacters) {
  HWND hwnd = MakeWindow(kClass);
  MSG key{hwnd, WM_KEYDOWN, 'A', 0, 0, {}};
  EXPECT_TRUE(TranslateMessage(&key));
  win32::SetKeyState(VK_SHIFT, static_cast<short>(0x8000));
  EXPECT_TRUE(TranslateMessage(&key));
  win32::SetKeyState(VK_SHIFT, 0);
  MSG arrow{hwnd, WM_KEYDOWN, VK_LEFT, 0, 0, {}};
  EXPECT_TRUE(TranslateMessage(&arrow));
  wintest::Pump();
  auto chars = Recorder::Get().Of(WM_CHAR);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>('a'));
  EXPECT_EQ(chars[1].wParam, static_cast<WPARAM>('A'));
  DestroyWindow(hwnd);
}

}  // namespace

#include <gtest/gtest.h>
#include <windows.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>

#include "child_process.h"
#include "win32/detail/desktop.h"
#include "ui_thread.h"
#include "shared/WaitLimit.h"

namespace {

HWND ParseReady(const std::string& line) {
  unsigned long long value = 0;
  if (std::sscanf(line.c_str(), "ready %llx", &value) != 1) return nullptr;
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

// Waits (bounded) until the other process has acted on a request.
template <class F>
bool Eventually(F done) {
  // Polled in 1 ms steps up to the hang limit (counted by steps, not time).
  for (int i = 0; i < korvel_test::HangLimitMs(); ++i) {
    if (done()) return true;
    usleep(1000);
  }
  return false;
}

TEST(Desktop, RuntimeFolderIsPrivate) {
  ASSERT_FALSE(wintest::TestRuntimeDir().empty());
  EXPECT_EQ(win32::detail::RuntimeDir(), wintest::TestRuntimeDir());
  wintest::RegisterRecordingClass(L"KorvelDesktopProbe");
  HWND hwnd = wintest::MakeWindow(L"KorvelDesktopProbe", L"probe");
  struct stat st {};
  ASSERT_EQ(stat(wintest::TestRuntimeDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string table = wintest::TestRuntimeDir() + "/" + std::to_string(getpid()) + ".win";
  ASSERT_EQ(stat(table.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  DestroyWindow(hwnd);
}

// A link planted where a process's lock file goes is never followed: the
// lock file is made new (the link replaced), and the link's target is not
// created; the process's windows are still found from here.
TEST(Desktop, ALinkPlantedAsTheLockFileIsNotFollowed) {
  const std::string target = wintest::TestRuntimeDir() + "/planted-target-" + std::to_string(getpid());
  unlink(target.c_str());
  wintest::Child child({"window", "KorvelDesktopLock", "lock", "plant-lock=" + target});
  HWND hwnd = ParseReady(child.ReadLine());
  ASSERT_NE(hwnd, nullptr);
  struct stat st {};
  EXPECT_NE(lstat(target.c_str(), &st), 0) << "the lock was opened through the planted link";
  const std::string lock = wintest::TestRuntimeDir() + "/" + std::to_string(child.Pid()) + ".lock";
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FindWindowW(L"KorvelDesktopLock", L"lock"), hwnd);
  unlink(target.c_str());
}

TEST(Desktop, PrivateDesktopsDoNotMeet) {
  wintest::Child child({"window", "KorvelDesktopPrivate", "private", "until-eof"},
                       {"KORVEL_RUNTIME_DIR=", "KORVEL_USER_DIR=", "KORVEL_PRIVATE_DESKTOP=1"});
  HWND hwnd = ParseReady(child.ReadLine());
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(FindWindowW(L"KorvelDesktopPrivate", L"private"), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(child.CloseInputAndWait(), 0);  // an ordinary end removes its folders
}

TEST(Desktop, FindAndPostToAnotherProcessWindow) {
  wintest::Child child({"window", "SOUIHOST", "Korvel客户端"});
  HWND announced = ParseReady(child.ReadLine());
  ASSERT_NE(announced, nullptr);

  HWND found = FindWindowW(L"SOUIHOST", L"Korvel客户端");
  EXPECT_EQ(found, announced);
  EXPECT_EQ(FindWindowW(L"SOUIHOST", L"Korvel直播教室"), nullptr);
  EXPECT_TRUE(IsWindow(found));
  EXPECT_TRUE(IsWindowVisible(found));
  DWORD pid = 0;
  GetWindowThreadProcessId(found, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(child.Pid()));
  wchar_t text[260];
  EXPECT_EQ(GetWindowTextW(found, text, 260), 9);
  EXPECT_STREQ(text, L"Korvel客户端");
  GetClassNameW(found, text, 256);
  EXPECT_STREQ(text, L"SOUIHOST");
  RECT r;
  ASSERT_TRUE(GetWindowRect(found, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 220);

  bool listed = false;
  std::pair<HWND, bool*> probe{found, &listed};
  EnumWindows(
      [](HWND h, LPARAM l) {
        auto* p = reinterpret_cast<std::pair<HWND, bool*>*>(l);
        if (h == p->first) *p->second = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&probe));
  EXPECT_TRUE(listed);

  // Plain numbers arrive as sent, in order.
  ASSERT_TRUE(PostMessageW(found, WM_USER + 13, 5, -7));
  ASSERT_TRUE(PostMessageW(found, WM_USER + 19, reinterpret_cast<WPARAM>(found), 0));
  EXPECT_EQ(child.ReadLine(), "got 1037 5 -7");
  EXPECT_EQ(child.ReadLine(), "got 1043 " + std::to_string(reinterpret_cast<std::uintptr_t>(found)) + " 0");
  PostMessageW(found, WM_USER + 99, 0, 0);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_FALSE(IsWindow(found));
  EXPECT_FALSE(PostMessageW(found, WM_USER + 13, 0, 0));
}

// A stream of posts to another process arrives in the order sent, although
// two of its threads read its socket (its UI thread while it waits, another
// while it does not).
TEST(Desktop, PostsToAnotherProcessKeepTheirOrder) {
  wintest::Child child({"window", "KorvelDesktopStream", "stream"});
  HWND hwnd = ParseReady(child.ReadLine());
  ASSERT_NE(hwnd, nullptr);
  constexpr int kPosts = 3000;
  for (int i = 0; i < kPosts; ++i) {
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 13, static_cast<WPARAM>(i), 0));
    if (i % 50 == 0) std::this_thread::yield();  // lets the reader fall asleep now and then
  }
  for (int i = 0; i < kPosts; ++i) ASSERT_EQ(child.ReadLine(), "got 1037 " + std::to_string(i) + " 0");
  PostMessageW(hwnd, WM_USER + 99, 0, 0);
  EXPECT_EQ(child.Wait(), 0);
}

// What a peer's datagrams can make us keep: malformed ones nothing, a flood
// to a window whose thread does not read at most the bound, and once the
// thread has read, posts are taken again.
TEST(Desktop, APeersFloodIsBoundedAndMalformedDatagramsAreIgnored) {
  wintest::RegisterRecordingClass(L"KorvelDesktopFlood");
  HWND hwnd = wintest::MakeWindow(L"KorvelDesktopFlood", L"flooded");
  ASSERT_TRUE(ChangeWindowMessageFilterEx(hwnd, WM_USER + 13, MSGFLT_ALLOW, nullptr));
  win32::detail::DesktopDatagram d{};
  d.msg = WM_USER + 13;
  d.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&d);
  std::vector<unsigned char> longer(bytes, bytes + sizeof d);
  longer.push_back(0);
  win32::detail::DesktopReceive(bytes, sizeof d - 1);
  win32::detail::DesktopReceive(longer.data(), longer.size());
  win32::detail::DesktopReceive(nullptr, sizeof d);
  wintest::Recorder::Get().Take();
  wintest::Pump();
  EXPECT_TRUE(wintest::Recorder::Get().Of(WM_USER + 13).empty());

  const size_t flood = win32::detail::kForeignPostBacklog + 500;
  for (size_t i = 0; i < flood; ++i) {
    d.wParam = i;
    win32::detail::DesktopReceive(&d, sizeof d);
  }
  wintest::Pump();
  auto got = wintest::Recorder::Get().Of(WM_USER + 13);
  ASSERT_EQ(got.size(), win32::detail::kForeignPostBacklog);
  EXPECT_EQ(got.back().wParam, win32::detail::kForeignPostBacklog - 1);  // the first ones, in order
  wintest::Recorder::Get().Take();
  d.wParam = 7;
  win32::detail::DesktopReceive(&d, sizeof d);
  wintest::Pump();
  got = wintest::Recorder::Get().Of(WM_USER + 13);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].wParam, 7u);
  DestroyWindow(hwnd);
}

TEST(Desktop, AnotherProcessPostsToOurWindow) {
  wintest::RegisterRecordingClass(L"KorvelDesktopTarget");
  HWND hwnd = wintest::MakeWindow(L"KorvelDesktopTarget", L"Korvel直播教室");
  ASSERT_TRUE(ChangeWindowMessageFilterEx(hwnd, WM_USER + 13, MSGFLT_ALLOW, nullptr));
  wintest::Recorder::Get().Take();
  wintest::Child child({"post", "KorvelDesktopTarget", "Korvel直播教室", "1037", "42", "-3"});
  EXPECT_EQ(child.ReadLine(), "posted 1");
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, hwnd, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 13);
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_EQ(msg.lParam, -3);
  EXPECT_EQ(child.Wait(), 0);

  wintest::Child miss({"post", "KorvelDesktopTarget", "nobody", "1037", "1", "1"});
  EXPECT_EQ(miss.ReadLine(), "not found");
  DestroyWindow(hwnd);
}

std::string Hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return text;
}

// Pumps the calling thread (bounded in real time) until done() holds.
template <class F>
bool PumpUntil(F done) {
  for (int i = 0; i < 3000 && !done(); ++i) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    wintest::Pump();
  }
  return done();
}

// A hostile process aims posted timer messages at it; it must never run.
std::atomic<int> g_probeCalls{0};
void CALLBACK Probe(HWND, UINT, UINT_PTR, DWORD) { ++g_probeCalls; }

const wchar_t kPlanted[] = L"planted";

struct CrossCase {
  const char* name;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool arrives;
};

// What another process may put in our queue: the numbers the window opted in
// to and parameter-free system messages; never a pointer, whatever it wrote.
TEST(Desktop, OtherProcessesReachOnlyTheNumbersAWindowTakes) {
  wintest::RegisterRecordingClass(L"KorvelDesktopFilter");
  HWND hwnd = wintest::MakeWindow(L"KorvelDesktopFilter", L"filtered");
  constexpr UINT kMarker = WM_USER + 1;
  for (UINT m : {WM_USER + 13, WM_USER + 19, kMarker}) {
    CHANGEFILTERSTRUCT status{sizeof status, 99};
    EXPECT_TRUE(ChangeWindowMessageFilterEx(hwnd, m, MSGFLT_ALLOW, &status)) << m;
    EXPECT_EQ(status.ExtStatus, MSGFLTINFO_NONE);
  }
  for (UINT m : {WM_SETTEXT, WM_TIMER, WM_COPYDATA, WM_CREATE}) {
    SetLastError(0);
    EXPECT_FALSE(ChangeWindowMessageFilterEx(hwnd, m, MSGFLT_ALLOW, nullptr)) << m;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  const CrossCase cases[] = {
      {"opted-in number", WM_USER + 13, 5, -7, true},
      {"opted-in window handle", WM_USER + 19, 0x12345678, 0, true},
      {"number not taken", WM_USER + 14, 1, 2, false},
      {"parameter-free system message", WM_NULL, 0, 0, true},
      {"close with parameters", WM_CLOSE, 1, 0, false},
      {"text pointer", WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kPlanted), false},
      {"timer procedure", WM_TIMER, 7, reinterpret_cast<LPARAM>(&Probe), false},
      {"copied data", WM_COPYDATA, 0, 0x1000, false},
  };
  std::vector<std::string> args{"rawpost"};
  for (const auto& c : cases) {
    for (std::string a : {Hex(hwnd), std::to_string(c.msg), std::to_string(c.wParam), std::to_string(c.lParam)})
      args.push_back(a);
  }
  for (std::string a : {Hex(hwnd), std::to_string(kMarker), std::string("0"), std::string("0")}) args.push_back(a);
  wintest::Recorder::Get().Take();
  g_probeCalls = 0;
  wintest::Child child(args);
  EXPECT_EQ(child.ReadLine(), "sent " + std::to_string(std::size(cases) + 1));
  // One sender's datagrams arrive in order: the marker comes last.
  ASSERT_TRUE(PumpUntil([] { return !wintest::Recorder::Get().Of(kMarker).empty(); })) << "marker never arrived";
  for (const auto& c : cases) {
    bool seen = false;
    for (auto& r : wintest::Recorder::Get().Of(c.msg))
      seen = seen || (r.hwnd == hwnd && r.wParam == c.wParam && r.lParam == c.lParam);
    EXPECT_EQ(seen, c.arrives) << c.name;
  }
  EXPECT_EQ(g_probeCalls.load(), 0);
  wchar_t title[64];
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"filtered");
  EXPECT_EQ(child.Wait(), 0);

  // A plain close passes without opting in.
  wintest::Child closer({"post", "KorvelDesktopFilter", "filtered", std::to_string(WM_CLOSE), "0", "0"});
  EXPECT_EQ(closer.ReadLine(), "posted 1");
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); })) << "WM_CLOSE from another process did not arrive";
}

TEST(Desktop, PointerMessagesAreNotPostedToAnotherProcess) {
  wintest::Child child({"window", "KorvelDesktopPointers", "pointers"});
  HWND hwnd = ParseReady(child.ReadLine());
  ASSERT_NE(hwnd, nullptr);
  for (UINT m : {WM_SETTEXT, WM_TIMER, WM_COPYDATA}) {
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(hwnd, m, 0, reinterpret_cast<LPARAM>(kPlanted))) << m;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
  }
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 2, 3, 4));
  EXPECT_EQ(child.ReadLine(), "got 1026 3 4");
  PostMessageW(hwnd, WM_USER + 99, 0, 0);
  EXPECT_EQ(child.Wait(), 0);
}

// A sender keeps what it knows of a peer only while the peer's table stays
// as it was: a window the peer destroyed takes no post, its new one does.
// A peer destroys a window and makes another; posts go to the new one only,
// as soon as the peer says so.
void ExpectPostsFollowThePeersWindows() {
  wintest::Child child({"window", "KorvelDesktopChanging", "changing"});
  HWND first = ParseReady(child.ReadLine());
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(PostMessageW(first, WM_USER + 13, 1, 0));
  EXPECT_EQ(child.ReadLine(), "got 1037 1 0");
  ASSERT_TRUE(PostMessageW(first, WM_USER + 98, 0, 0));
  HWND second = ParseReady(child.ReadLine());
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_FALSE(PostMessageW(first, WM_USER + 13, 2, 0));
  ASSERT_TRUE(PostMessageW(second, WM_USER + 13, 3, 0));
  EXPECT_EQ(child.ReadLine(), "got 1037 3 0");
  PostMessageW(second, WM_USER + 99, 0, 0);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_FALSE(PostMessageW(second, WM_USER + 13, 4, 0));
}

TEST(Desktop, PostsFollowThePeersWindowsAsTheyChange) { ExpectPostsFollowThePeersWindows(); }

// With a top-level window of its own, this process watches the runtime folder
// instead of looking at the peer's file per post: the same holds.
TEST(Desktop, PostsFollowThePeersWindowsWhenThisProcessHasWindows) {
  wintest::RegisterRecordingClass(L"KorvelDesktopWatcher");
  HWND own = wintest::MakeWindow(L"KorvelDesktopWatcher", L"watcher");
  ASSERT_NE(own, nullptr);
  ExpectPostsFollowThePeersWindows();
  DestroyWindow(own);
}

TEST(Desktop, KilledProcessLeavesNoWindowBehind) {
  wintest::Child child({"window", "KorvelDesktopVictim", "victim"});
  HWND hwnd = ParseReady(child.ReadLine());
  ASSERT_NE(hwnd, nullptr);
  ASSERT_EQ(FindWindowW(L"KorvelDesktopVictim", L"victim"), hwnd);
  child.Kill();
  EXPECT_EQ(FindWindowW(L"KorvelDesktopVictim", L"victim"), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER + 1, 0, 0));
}

// A peer killed after a post leaves its table behind; the next post finds
// its socket gone, fails, and the peer's window with it.
TEST(Desktop, APostToAPeerKilledSinceTheLastOneFails) {
  wintest::Child child({"window", "KorvelDesktopKilled", "killed"});
  HWND hwnd = ParseReady(child.ReadLine());
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 13, 1, 0));
  EXPECT_EQ(child.ReadLine(), "got 1037 1 0");
  child.Kill();
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER + 13, 2, 0));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER + 13, 3, 0));
}

TEST(Desktop, RestoreAndForegroundReachTheOwnerProcess) {
  wintest::Child child({"window", "KorvelDesktopRestore", "restore", "minimized"});
  HWND hwnd = ParseReady(child.ReadLine());
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsIconic(hwnd));
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_TRUE(Eventually([&] { return !IsIconic(hwnd); }));
  EXPECT_TRUE(SetForegroundWindow(hwnd));
  PostMessageW(hwnd, WM_USER + 99, 0, 0);
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace

namespace {

TEST(Desktop, InventedForeignWindowsAreListedFoundAndPosted) {
  win32::WindowInfo info;
  info.className = L"OtherAppWindow";
  info.title = L"Shared document";
  info.visible = true;
  info.iconic = true;
  info.exStyle = WS_EX_APPWINDOW;
  info.rect = {100, 100, 900, 700};
  HWND fake = win32::AddForeignWindow(info);
  EXPECT_EQ(FindWindowW(L"otherappwindow", L"Shared document"), fake);
  EXPECT_TRUE(IsWindow(fake));
  EXPECT_TRUE(IsIconic(fake));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(fake, GWL_EXSTYLE)), static_cast<DWORD>(WS_EX_APPWINDOW));
  DWORD pid = 0;
  GetWindowThreadProcessId(fake, &pid);
  EXPECT_NE(pid, static_cast<DWORD>(getpid()));
  ShowWindow(fake, SW_RESTORE);
  EXPECT_FALSE(IsIconic(fake));
  EXPECT_TRUE(PostMessageW(fake, WM_USER + 13, 1, 2));
  auto posts = win32::ForeignWindowPosts(fake);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].message, WM_USER + 13);
  win32::RemoveForeignWindow(fake);
  EXPECT_FALSE(IsWindow(fake));
  EXPECT_FALSE(PostMessageW(fake, WM_USER + 13, 1, 2));
}

}  // namespace

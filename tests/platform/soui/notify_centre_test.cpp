/*
 * Checks that a second process can neither look up a notify centre's message window nor fire its
 * events. One child process searches for the window by class; another writes two messages for it,
 * then one for a marker window of this process. The test pumps messages until the marker arrives
 * and then expects the subscriber not to have run.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/child_process.h"
#include "soui/SNotifyCenter.h"
#include "win32/detail/desktop.h"

using namespace SOUI;

namespace {

constexpr UINT kMarker = WM_USER + 1;
bool g_marker = false;
LRESULT CALLBACK MarkerProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == kMarker) g_marker = true;
  return DefWindowProcW(hwnd, msg, w, l);
}

std::string Hex(HWND h) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
  return text;
}

// The centre's window takes heap records in its parameters, so another
// process must neither find it nor get a message into it.
TEST(NotifyCentre, AnotherProcessCannotFindOrReachItsWindow) {
  SNotifyCenter centre;
  centre.addEvent(10010002, L"on_event_update_next_frame");
  int fired = 0;
  centre.subscribeEvent(10010002, [&](EventArgs*) { return ++fired, true; });
  HWND own = FindWindowExW(HWND_MESSAGE, nullptr, L"SOUINOTIFYCENTER", nullptr);
  ASSERT_NE(own, nullptr);
  // The centre's window is message-only, so the search under HWND_MESSAGE finds it while this one,
  // over top-level windows, must not.
  EXPECT_EQ(FindWindowW(L"SOUINOTIFYCENTER", nullptr), nullptr);

  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = MarkerProc;
  cls.lpszClassName = L"KorvelCentreMarker";
  RegisterClassExW(&cls);
  HWND marker = CreateWindowExW(0, L"KorvelCentreMarker", L"marker", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_TRUE(ChangeWindowMessageFilterEx(marker, kMarker, MSGFLT_ALLOW, nullptr));
  const std::vector<std::string> env{"KORVEL_RUNTIME_DIR=" + win32::detail::RuntimeDir()};

  // 2305 is WM_USER + 0x501, the same message that the second child writes first.
  wintest::Child finder({"post", "SOUINOTIFYCENTER", "", "2305", "1", "0"}, env);
  EXPECT_EQ(finder.ReadLine(), "not found");
  // Written straight to our socket: a forged event pointer, a forged work
  // pointer, then the marker.
  wintest::Child forger({"rawpost", Hex(own), std::to_string(WM_USER + 0x501), "1094795585", "0", Hex(own),
                         std::to_string(WM_USER + 0x502), "1094795585", "0", Hex(marker), std::to_string(kMarker),
                         "0", "0"},
                        env);
  EXPECT_EQ(forger.ReadLine(), "sent 3");
  MSG msg;
  // The marker is sent last, so the count of events is read only once it has come through; a zero
  // before that would prove nothing. The loop ends after 3000 waits of at most 10 ms, about 30
  // seconds.
  for (int i = 0; i < 3000 && !g_marker; ++i) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  EXPECT_TRUE(g_marker) << "marker never arrived";
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(forger.Wait(), 0);
  DestroyWindow(marker);
}

}  // namespace

// Datagrams from another process, aimed at a window of this one: whatever
// arrives, the window sees only numbers it opted in to or a parameter-free
// system message, never a pointer-carrying message.
#include <unistd.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/FuzzSupport.h"
#include "win32/detail/desktop.h"

namespace {

constexpr UINT kTaken = WM_USER + 13;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_CLOSE) return 0;  // a close here would end the target's window
  return DefWindowProcW(hwnd, msg, w, l);
}

// What another process put in the queue.
void CheckPosted(const MSG& m) {
  if (m.message >= WM_USER) FUZZ_CHECK(m.message == kTaken);
  if (m.message == WM_NULL || m.message == WM_CLOSE) FUZZ_CHECK(m.wParam == 0 && m.lParam == 0);
  FUZZ_CHECK(!win32::detail::CarriesPointer(m.message));
  FUZZ_CHECK(m.message == kTaken || m.message == WM_NULL || m.message == WM_CLOSE);
}

HWND Target() {
  static HWND hwnd = [] {
    // A desktop of its own: nothing of the target reaches the user's.
    setenv("KORVEL_RUNTIME_DIR", (fuzz::ScratchFolder() + "/desktop").c_str(), 1);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = Proc;
    cls.lpszClassName = L"KorvelFuzzDatagram";
    RegisterClassExW(&cls);
    HWND h = CreateWindowExW(0, L"KorvelFuzzDatagram", L"target", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    ChangeWindowMessageFilterEx(h, kTaken, MSGFLT_ALLOW, nullptr);
    return h;
  }();
  return hwnd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HWND target = Target();
  FUZZ_CHECK(IsWindow(target));
  std::uint8_t bytes[sizeof(win32::detail::DesktopDatagram) + 1] = {};
  const size_t n = std::min(size, sizeof bytes);
  std::memcpy(bytes, data, n);
  // An input of a datagram's size whose handle field is zero is aimed at the
  // target window, so mutations reach the window and not only the checks.
  win32::detail::DesktopDatagram d{};
  if (n == sizeof d) {
    std::memcpy(&d, bytes, sizeof d);
    if (d.hwnd == 0) d.hwnd = reinterpret_cast<std::uintptr_t>(target);
    std::memcpy(bytes, &d, sizeof d);
  }
  win32::detail::DesktopReceive(bytes, n);
  MSG msg;
  for (int i = 0; i < 16 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    CheckPosted(msg);
    DispatchMessageW(&msg);
  }
  // A request may have hidden or moved it; it stays a window of this process.
  FUZZ_CHECK(IsWindow(target));
  return 0;
}

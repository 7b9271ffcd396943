// Helper of scripts/demo: plays the parts of the desktop and of the main
// client that a shell script cannot.
//   scramble TEXT                  the launch-cookie scramble of TEXT
//   drag-full-windows              the desktop setting, 1 or 0
//   close-live-window --after N    waits for the live window, then N seconds, then closes it
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/WinHelper.h"

namespace {

constexpr wchar_t kLiveWindowClass[] = L"SOUIHOST";
constexpr wchar_t kLiveWindowTitle[] = L"Korvel直播教室";

int Usage() {
  std::fprintf(stderr, "usage: korvel_e2e_tool scramble TEXT | drag-full-windows | close-live-window [--after N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "scramble" && argc == 3) {
    std::printf("%s\n", ScrambleHexString(argv[2]).c_str());
    return 0;
  }
  if (command == "drag-full-windows" && argc == 2) {
    BOOL on = FALSE;
    if (!SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &on, 0)) return 1;
    std::printf("%d\n", on ? 1 : 0);
    return 0;
  }
  if (command == "close-live-window") {
    int after = 0;
    if (argc == 4 && std::string(argv[2]) == "--after") after = std::atoi(argv[3]);
    else if (argc != 2) return Usage();
    // The demo's own pacing; nothing here is a test.
    HWND wnd = nullptr;
    for (int i = 0; i < 600 && wnd == nullptr; ++i) {
      wnd = FindWindowW(kLiveWindowClass, kLiveWindowTitle);
      if (wnd == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (wnd == nullptr) {
      std::fprintf(stderr, "korvel_e2e_tool: the live window did not appear\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(after));
    return PostMessageW(wnd, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  return Usage();
}

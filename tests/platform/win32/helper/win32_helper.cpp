// A second process for the stand-in's tests. Modes:
//   window <class> <title> [minimized|until-eof]
//                                       make a window, print "ready <hwnd>",
//                                       print "got <msg> <wParam> <lParam>" for
//                                       every WM_USER+n post; WM_USER+98 makes
//                                       a new window in its place and prints
//                                       its "ready <hwnd>"; WM_USER+99 ends,
//                                       and with until-eof the end of input.
//   post <class> <title> <msg> <w> <l>  FindWindowW, PostMessageW, print the result
//   rawpost <hwnd> <msg> <w> <l> ...    as a hostile program would: write each
//                                       message (hex hwnd, decimal numbers) to
//                                       its owner's socket with no check, in
//                                       order; print "sent <count>"
//   args <file> ...                     write the words of GetCommandLineW, one a line
//   exit <code>                         ExitProcess(code)
//   mutex <name>                        CreateMutexW(name, TRUE), print "mutex <error>", wait
//   wait                                wait until killed
//   drag [0|1]                          set full-window dragging; print "drag <value>"
//   regget <value name>                 print HKCU\Software\Korvel's string value
//   folder user|runtime [as-nobody]     print the user data or runtime folder (as
//                                       the user nobody when root), then wait for
//                                       the end of input
#include <windows.h>

#include "win32/detail/desktop.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "win32/detail/desktop.h"

namespace {

std::wstring Wide(const char* s) {
  std::wstring out;
  wchar_t buffer[512];
  const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, buffer, 512);
  if (n > 0) out.assign(buffer, static_cast<size_t>(n - 1));
  return out;
}

HWND MakeWindow(const std::wstring& cls, const std::wstring& title);

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER + 98) {
    wchar_t cls[256], title[256];
    GetClassNameW(hwnd, cls, 256);
    GetWindowTextW(hwnd, title, 256);
    DestroyWindow(hwnd);
    HWND next = MakeWindow(cls, title);
    std::printf("ready %llx\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(next)));
    std::fflush(stdout);
    return 0;
  }
  if (msg == WM_USER + 99) {
    PostQuitMessage(0);
    return 0;
  }
  if (msg > WM_USER && msg < WM_USER + 99) {
    std::printf("got %u %llu %lld\n", msg, static_cast<unsigned long long>(w), static_cast<long long>(l));
    std::fflush(stdout);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

HWND MakeWindow(const std::wstring& cls, const std::wstring& title) {
  HWND hwnd = CreateWindowExW(0, cls.c_str(), title.c_str(), WS_POPUP | WS_VISIBLE, 10, 20, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
  for (UINT m = WM_USER + 1; m <= WM_USER + 99; ++m) ChangeWindowMessageFilterEx(hwnd, m, MSGFLT_ALLOW, nullptr);
  return hwnd;
}

int RunWindow(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::wstring cls = Wide(argv[2]), title = Wide(argv[3]);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = cls.c_str();
  RegisterClassExW(&wc);
  // "plant-lock=<path>": a link to path planted where this process's lock
  // file goes, before the desktop makes it.
  if (argc > 4 && std::strncmp(argv[4], "plant-lock=", 11) == 0) {
    const std::string lock = win32::detail::RuntimeDir() + "/" + std::to_string(getpid()) + ".lock";
    if (symlink(argv[4] + 11, lock.c_str()) != 0) return 4;
  }
  HWND hwnd = MakeWindow(cls, title);
  if (argc > 4 && std::strcmp(argv[4], "minimized") == 0) ShowWindow(hwnd, SW_MINIMIZE);
  if (argc > 4 && std::strcmp(argv[4], "until-eof") == 0) {
    const DWORD ui = GetCurrentThreadId();
    std::thread([ui] {
      char c;
      while (read(0, &c, 1) > 0) {
      }
      PostThreadMessageW(ui, WM_QUIT, 0, 0);
    }).detach();
  }
  std::printf("ready %llx\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(hwnd)));
  std::fflush(stdout);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  return 0;
}

int RunPost(int argc, char** argv) {
  if (argc < 7) return 2;
  HWND hwnd = FindWindowW(Wide(argv[2]).c_str(), Wide(argv[3]).c_str());
  if (!hwnd) {
    std::printf("not found\n");
    std::fflush(stdout);
    return 1;
  }
  const BOOL ok = PostMessageW(hwnd, static_cast<UINT>(std::strtoul(argv[4], nullptr, 10)),
                               static_cast<WPARAM>(std::strtoull(argv[5], nullptr, 10)),
                               static_cast<LPARAM>(std::strtoll(argv[6], nullptr, 10)));
  std::printf("posted %d\n", ok ? 1 : 0);
  std::fflush(stdout);
  return ok ? 0 : 1;
}

int RunRawPost(int argc, char** argv) {
  if (argc < 6 || (argc - 2) % 4 != 0) return 2;
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  int sent = 0;
  for (int i = 2; fd >= 0 && i + 3 < argc; i += 4) {
    win32::detail::DesktopDatagram d{};
    d.hwnd = std::strtoull(argv[i], nullptr, 16);
    d.msg = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    d.wParam = std::strtoull(argv[i + 2], nullptr, 10);
    d.lParam = std::strtoll(argv[i + 3], nullptr, 10);
    const std::string path = win32::detail::DesktopSocketPath(
        win32::detail::HandleProcess(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(d.hwnd))));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) continue;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (sendto(fd, &d, sizeof d, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == sizeof d) ++sent;
  }
  if (fd >= 0) close(fd);
  std::printf("sent %d\n", sent);
  std::fflush(stdout);
  return 0;
}

int RunArgs(int argc, char** argv) {
  if (argc < 3) return 2;
  int n = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &n);
  FILE* out = std::fopen(argv[2], "w");
  if (!out || !words) return 3;
  for (int i = 3; i < n; ++i) {
    char buffer[1024];
    WideCharToMultiByte(CP_UTF8, 0, words[i], -1, buffer, sizeof buffer, nullptr, nullptr);
    std::fprintf(out, "[%s]\n", buffer);
  }
  std::fclose(out);
  LocalFree(words);
  return 0;
}

int RunMutex(int argc, char** argv) {
  if (argc < 3) return 2;
  HANDLE m = CreateMutexW(nullptr, TRUE, Wide(argv[2]).c_str());
  std::printf("mutex %u\n", static_cast<unsigned>(GetLastError()));
  std::fflush(stdout);
  for (;;) pause();
  (void)m;
}

int RunDrag(int argc, char** argv) {
  if (argc > 2) SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, std::atoi(argv[2]), nullptr, SPIF_UPDATEINIFILE);
  BOOL value = -1;
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &value, 0);
  std::printf("drag %d\n", value);
  std::fflush(stdout);
  return 0;
}

// Changes full-window dragging for the session only and then crashes.
int RunDragSessionCrash(int argc, char** argv) {
  if (argc < 3) return 2;
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, std::atoi(argv[2]), nullptr, 0);
  std::printf("changed\n");
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 3);
  return 0;
}

int RunRegGet(int argc, char** argv) {
  if (argc < 3) return 2;
  HKEY key = nullptr;
  wchar_t data[256] = {};
  DWORD size = sizeof data, type = 0;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Korvel", 0, KEY_READ, &key) != ERROR_SUCCESS ||
      RegQueryValueExW(key, Wide(argv[2]).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
          ERROR_SUCCESS) {
    std::printf("missing\n");
  } else {
    char text[512];
    WideCharToMultiByte(CP_UTF8, 0, data, -1, text, sizeof text, nullptr, nullptr);
    std::printf("value %s\n", text);
  }
  std::fflush(stdout);
  if (key) RegCloseKey(key);
  return 0;
}

int RunFolder(int argc, char** argv) {
  if (argc < 3) return 2;
  if (argc > 3 && std::strcmp(argv[3], "as-nobody") == 0 && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
    return 3;
  const std::string which = argv[2];
  const std::string folder = which == "user" ? win32::detail::UserDataDir() : win32::detail::RuntimeDir();
  std::printf("folder %s\n", folder.c_str());
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}

// Copies its standard input, up to its end, into the file.
int RunStdinCopy(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) return 4;
    text.append(buffer, static_cast<size_t>(n));
  }
  FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 3;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "window") return RunWindow(argc, argv);
  if (mode == "post") return RunPost(argc, argv);
  if (mode == "rawpost") return RunRawPost(argc, argv);
  if (mode == "args") return RunArgs(argc, argv);
  if (mode == "stdin-copy") return RunStdinCopy(argc, argv);
  if (mode == "exit" && argc > 2) ExitProcess(static_cast<UINT>(std::atoi(argv[2])));
  if (mode == "mutex") return RunMutex(argc, argv);
  if (mode == "drag") return RunDrag(argc, argv);
  if (mode == "drag-session-crash") return RunDragSessionCrash(argc, argv);
  if (mode == "regget") return RunRegGet(argc, argv);
  if (mode == "folder") return RunFolder(argc, argv);
  if (mode == "wait")
    for (;;) pause();
  return 2;
}

// Message benchmark of the Windows stand-in:
//  1. throughput: four threads post one million messages (by default) to one
//     UI thread, which gets and dispatches them;
//  2. latency: one message at a time from another thread of the same process,
//     then from another process (this program started again as a peer); the
//     difference is what crossing processes adds.
// Usage: korvel_bench_messages [--messages N] [--samples N]
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr UINT kWork = WM_USER + 1;
constexpr UINT kStamp = WM_USER + 2;
constexpr UINT kDone = WM_USER + 3;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Filled by the UI thread's window procedure only.
std::uint64_t g_received = 0;
std::vector<double> g_latencyUs;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case kWork:
      ++g_received;
      return 0;
    case kStamp:
      g_latencyUs.push_back(static_cast<double>(NowNs() - l) / 1000.0);
      return 0;
    case kDone:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, w, l);
  }
}

HWND MakeWindow(const wchar_t* title) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = Proc;
  cls.lpszClassName = L"KorvelBenchWindow";
  RegisterClassExW(&cls);
  return CreateWindowExW(0, L"KorvelBenchWindow", title, WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr,
                         nullptr);
}

void Loop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

struct Stats {
  double median = 0, p99 = 0, mean = 0;
};

Stats Summarise(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  for (double x : v) s.mean += x;
  s.mean /= static_cast<double>(v.size());
  return s;
}

// Posts samples stamped messages, one at a time, then the end message.
void PostStamped(HWND hwnd, int samples) {
  for (int i = 0; i < samples; ++i) {
    PostMessageW(hwnd, kStamp, static_cast<WPARAM>(i), static_cast<LPARAM>(NowNs()));
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // let each arrive alone
  }
  PostMessageW(hwnd, kDone, 0, 0);
}

int Peer(const char* title) {
  const std::wstring wide(title, title + std::strlen(title));
  HWND hwnd = MakeWindow(wide.c_str());
  for (UINT m : {kStamp, kDone}) ChangeWindowMessageFilterEx(hwnd, m, MSGFLT_ALLOW, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  Loop();
  const Stats s = Summarise(g_latencyUs);
  std::printf("%zu %.2f %.2f %.2f\n", g_latencyUs.size(), s.median, s.p99, s.mean);
  std::fflush(stdout);
  DestroyWindow(hwnd);
  return 0;
}

std::string ReadLine(FILE* f) {
  char buffer[256];
  if (!std::fgets(buffer, sizeof buffer, f)) return std::string();
  std::string line = buffer;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  long messages = 1000000;
  int samples = 2000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--messages") == 0) messages = std::atol(argv[++i]);
    else if (std::strcmp(argv[i], "--samples") == 0) samples = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--peer") == 0) return Peer(argv[++i]);
  }
  // A desktop of its own, so the benchmark never meets other programs' windows.
  if (!std::getenv("KORVEL_RUNTIME_DIR")) {
    static char dir[] = "/tmp/korvel-bench-XXXXXX";
    if (mkdtemp(dir)) {
      setenv("KORVEL_RUNTIME_DIR", dir, 1);
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      });
    }
  }

  // 1. Throughput.
  HWND hwnd = MakeWindow(L"bench");
  constexpr int kThreads = 4;
  std::atomic<bool> go{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      const long mine = messages / kThreads + (t < messages % kThreads ? 1 : 0);
      for (long i = 0; i < mine; ++i) PostMessageW(hwnd, kWork, static_cast<WPARAM>(i), t);
    });
  }
  const auto start = std::chrono::steady_clock::now();
  go = true;
  MSG msg;
  while (g_received < static_cast<std::uint64_t>(messages) && GetMessageW(&msg, nullptr, 0, 0) > 0)
    DispatchMessageW(&msg);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (auto& p : posters) p.join();
  std::printf("throughput: %ld messages from %d threads to one UI thread in %.3f s: %.0f messages/s\n", messages,
              kThreads, seconds, static_cast<double>(messages) / seconds);

  // 2. Latency in the process.
  std::thread local([&] { PostStamped(hwnd, samples); });
  Loop();
  local.join();
  const Stats in = Summarise(g_latencyUs);
  std::printf("in-process post latency (%d samples): median %.1f us, p99 %.1f us, mean %.1f us\n", samples,
              in.median, in.p99, in.mean);
  DestroyWindow(hwnd);

  // 3. Latency to another process.
  int out[2];
  if (pipe(out) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe", flag = "--peer", title = "bench-peer";
  char* childArgs[] = {self.data(), flag.data(), title.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, childArgs, environ) != 0) return 1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  FILE* peer = fdopen(out[0], "r");
  if (ReadLine(peer) != "ready") return 1;
  HWND remote = FindWindowW(L"KorvelBenchWindow", L"bench-peer");
  if (!remote) {
    std::printf("peer window not found\n");
    return 1;
  }
  PostStamped(remote, samples);
  size_t count = 0;
  Stats cross;
  if (std::sscanf(ReadLine(peer).c_str(), "%zu %lf %lf %lf", &count, &cross.median, &cross.p99, &cross.mean) != 4)
    return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("cross-process post latency (%zu samples): median %.1f us, p99 %.1f us, mean %.1f us\n", count,
              cross.median, cross.p99, cross.mean);
  std::printf("added by crossing processes: median %.1f us, mean %.1f us\n", cross.median - in.median,
              cross.mean - in.mean);
  return 0;
}

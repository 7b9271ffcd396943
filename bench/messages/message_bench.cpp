// Message benchmark of the Windows stand-in, each figure beside a plain
// counterpart measured in the same run:
//  1. throughput (Google Benchmark, repetitions interleaved, ratio of the
//     medians): four threads post messages to one UI thread, which gets and
//     dispatches them, against a plain locked queue with a condition; both
//     again with six idle threads waiting elsewhere (as the live program's
//     engine workers do);
//  2. latency: one message at a time from another thread of the same process;
//  3. another process: a post to its window against a bare Unix datagram to
//     a plain socket of the same process, per call and end to end (one
//     thread there receives both, so where the kernel puts it counts alike);
//  4. idle: wake-ups per second of a process whose threads all wait (a UI
//     loop with a 1 s timer, six workers in timed waits, an opened process
//     and a held named mutex).
// Usage: korvel_bench_messages [--messages N] [--samples N] [--idle-ms N]
//                              [--repetitions N] [Google Benchmark flags]
#include <dirent.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/ratios.h"
#include "win32/detail/desktop.h"

extern char** environ;

namespace {

constexpr UINT kWork = WM_USER + 1;
constexpr UINT kStamp = WM_USER + 2;
constexpr UINT kDone = WM_USER + 3;
constexpr int kPosters = 4;
constexpr int kIdleWaiters = 6;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Written by the UI thread's window procedure only; read by the posters as
// they end.
std::atomic<std::uint64_t> g_received{0};
std::vector<double> g_latencyUs;
// In the peer: the plain socket each stamped post is followed by, and the
// bare datagrams' latencies.
int g_bareFd = -1;
std::vector<double> g_bareUs;

// The bare datagram that follows a stamped post, read where the post was.
void ReceiveBare() {
  win32::detail::DesktopDatagram d{};
  if (recv(g_bareFd, &d, sizeof d, 0) == static_cast<ssize_t>(sizeof d) && d.msg == kStamp)
    g_bareUs.push_back(static_cast<double>(NowNs() - d.lParam) / 1000.0);
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case kWork:
      g_received.store(g_received.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      return 0;
    case kStamp:
      g_latencyUs.push_back(static_cast<double>(NowNs() - l) / 1000.0);
      if (g_bareFd >= 0) ReceiveBare();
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

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How far the reader had got when the last poster ended, per run: a queue
// whose posters keep its reader from the lock is quick to post to and slow
// to deliver, which the time alone does not show.
struct Backlogs {
  std::atomic<int> postersLeft{0};
  std::vector<double> takenShare;  // of the messages, when the last poster ended
  // Called by each poster as it ends, with what the reader has taken so far.
  void PosterEnded(std::uint64_t taken, long messages) {
    if (postersLeft.fetch_sub(1) == 1) takenShare.push_back(static_cast<double>(taken) / static_cast<double>(messages));
  }
};
Backlogs g_plainBacklogs, g_standInBacklogs;

// Threads that wait elsewhere the whole time, as idle engine workers do.
class IdleWaiters {
 public:
  // plain: on conditions of their own; else in the stand-in's timed waits.
  IdleWaiters(int n, bool plain) {
    for (int i = 0; i < n; ++i) {
      if (plain) {
        threads_.emplace_back([this] {
          std::unique_lock<std::mutex> lock(plainMutex_);
          while (!stop_) plainCond_.wait_for(lock, std::chrono::milliseconds(5000));
        });
      } else {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        events_.push_back(event);
        threads_.emplace_back([this, event] {
          while (!stop_) WaitForSingleObject(event, 5000);
        });
      }
    }
  }
  ~IdleWaiters() {
    {
      std::lock_guard<std::mutex> lock(plainMutex_);
      stop_ = true;
    }
    plainCond_.notify_all();
    for (HANDLE e : events_) SetEvent(e);
    for (auto& t : threads_) t.join();
    for (HANDLE e : events_) CloseHandle(e);
  }

 private:
  std::atomic<bool> stop_{false};
  // Both kinds wait in 5 s slices, so neither wakes during a measurement.
  std::mutex plainMutex_;
  std::condition_variable plainCond_;
  std::vector<HANDLE> events_;
  std::vector<std::thread> threads_;
};

// Four posters into a plain locked queue drained by one consumer.
double PlainQueueRate(long messages) {
  struct Item {
    UINT msg;
    WPARAM w;
    LPARAM l;
  };
  std::mutex m;
  std::condition_variable cv;
  std::deque<Item> q;
  std::atomic<bool> go{false};
  std::atomic<long> got{0};
  g_plainBacklogs.postersLeft = kPosters;
  std::vector<std::thread> posters;
  for (int t = 0; t < kPosters; ++t) {
    posters.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      const long mine = messages / kPosters + (t < messages % kPosters ? 1 : 0);
      for (long i = 0; i < mine; ++i) {
        std::lock_guard<std::mutex> lock(m);
        q.push_back({kWork, static_cast<WPARAM>(i), t});
        cv.notify_one();
      }
      g_plainBacklogs.PosterEnded(static_cast<std::uint64_t>(got.load(std::memory_order_relaxed)), messages);
    });
  }
  const auto start = std::chrono::steady_clock::now();
  go = true;
  volatile std::uint64_t sink = 0;
  while (got.load(std::memory_order_relaxed) < messages) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return !q.empty(); });
      item = q.front();
      q.pop_front();
    }
    sink = sink + item.w;
    got.store(got.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  const double s = Seconds(start);
  for (auto& p : posters) p.join();
  return static_cast<double>(messages) / s;
}

// Four posters into the stand-in's queue of one window.
double StandInRate(HWND hwnd, long messages) {
  g_received = 0;
  g_standInBacklogs.postersLeft = kPosters;
  std::atomic<bool> go{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < kPosters; ++t) {
    posters.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      const long mine = messages / kPosters + (t < messages % kPosters ? 1 : 0);
      for (long i = 0; i < mine; ++i) PostMessageW(hwnd, kWork, static_cast<WPARAM>(i), t);
      g_standInBacklogs.PosterEnded(g_received.load(std::memory_order_relaxed), messages);
    });
  }
  const auto start = std::chrono::steady_clock::now();
  go = true;
  MSG msg;
  while (g_received < static_cast<std::uint64_t>(messages) && GetMessageW(&msg, nullptr, 0, 0) > 0)
    DispatchMessageW(&msg);
  const double s = Seconds(start);
  for (auto& p : posters) p.join();
  return static_cast<double>(messages) / s;
}

long g_messages = 1000000;
HWND g_window = nullptr;

// One run of each, timed from the start signal to the last message taken.
void PlainQueueBench(benchmark::State& state) {
  IdleWaiters waiters(static_cast<int>(state.range(0)), true);
  for (auto _ : state) state.SetIterationTime(static_cast<double>(g_messages) / PlainQueueRate(g_messages));
  state.SetItemsProcessed(state.iterations() * g_messages);
}

void StandInBench(benchmark::State& state) {
  IdleWaiters waiters(static_cast<int>(state.range(0)), false);
  for (auto _ : state) state.SetIterationTime(static_cast<double>(g_messages) / StandInRate(g_window, g_messages));
  state.SetItemsProcessed(state.iterations() * g_messages);
}

// Posts samples stamped messages, one at a time, then the end message.
void PostStamped(HWND hwnd, int samples) {
  for (int i = 0; i < samples; ++i) {
    PostMessageW(hwnd, kStamp, static_cast<WPARAM>(i), static_cast<LPARAM>(NowNs()));
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // let each arrive alone
  }
  PostMessageW(hwnd, kDone, 0, 0);
}

std::string BareSocketPath() { return win32::detail::RuntimeDir() + "/bench-bare.sock"; }

// The peer: a window for posts and a plain socket for bare datagrams, each
// stamp's latency taken where it is received.
int Peer(const char* title) {
  const std::wstring wide(title, title + std::strlen(title));
  HWND hwnd = MakeWindow(wide.c_str());
  for (UINT m : {kWork, kStamp, kDone}) ChangeWindowMessageFilterEx(hwnd, m, MSGFLT_ALLOW, nullptr);
  const int bare = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = BareSocketPath();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  unlink(path.c_str());
  if (bind(bare, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
  // A lost datagram costs a stall, never a hang.
  timeval limit{5, 0};
  setsockopt(bare, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  g_bareFd = bare;
  std::printf("ready\n");
  std::fflush(stdout);
  Loop();
  const Stats s = Summarise(g_latencyUs), b = Summarise(g_bareUs);
  std::printf("%zu %.2f %.2f %.2f %zu %.2f %.2f %.2f\n", g_latencyUs.size(), s.median, s.p99, s.mean, g_bareUs.size(),
              b.median, b.p99, b.mean);
  std::fflush(stdout);
  close(bare);
  unlink(path.c_str());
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

// Bare datagrams of a post's size to the peer's plain socket.
class BareSender {
 public:
  BareSender() : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    addr_.sun_family = AF_UNIX;
    const std::string path = BareSocketPath();
    std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
  }
  ~BareSender() { close(fd_); }
  bool Send(UINT msg, std::int64_t value) {
    win32::detail::DesktopDatagram d{};
    d.msg = msg;
    d.lParam = value;
    return sendto(fd_, &d, sizeof d, 0, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_) ==
           static_cast<ssize_t>(sizeof d);
  }

 private:
  int fd_;
  sockaddr_un addr_{};
};

// Voluntary and involuntary context switches of every thread of this process.
long ContextSwitches() {
  long total = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        status >> value;
        total += value;
      }
    }
  }
  closedir(d);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--peer") == 0) return Peer(argv[i + 1]);
  const int repetitions = bench::TakeRepetitions(&argc, argv);
  long messages = 1000000;
  int samples = 2000;
  int idleMs = 3000;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--messages") == 0 && i + 1 < argc) messages = std::max(1L, std::atol(argv[++i]));
    else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) samples = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--idle-ms") == 0 && i + 1 < argc) idleMs = std::max(1, std::atoi(argv[++i]));
    else argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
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

  // 1. Throughput, side by side.
  HWND hwnd = MakeWindow(L"bench");
  g_window = hwnd;
  g_messages = messages;
  std::printf("throughput: %ld messages from %d posting threads per run\n", messages, kPosters);
  for (int idle : {0, kIdleWaiters}) {
    const std::string suffix = "_" + std::to_string(idle) + "_idle";
    benchmark::RegisterBenchmark(("posts_stand_in" + suffix).c_str(), StandInBench)
        ->Arg(idle)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("plain_queue" + suffix).c_str(), PlainQueueBench)
        ->Arg(idle)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  const char* goal = "time ratio; goal 1.43 or less (0.7 of the plain queue's speed)";
  if (const int rc = bench::RunWithRatios(argc, argv,
                                          {{"posts_stand_in_0_idle", "plain_queue_0_idle", goal},
                                           {"posts_stand_in_6_idle", "plain_queue_6_idle", goal}});
      rc != 0)
    return rc;
  if (!g_plainBacklogs.takenShare.empty() && !g_standInBacklogs.takenShare.empty())
    std::printf("taken by the reader when the last poster ended (median of the runs): stand-in %.0f%%, plain queue "
                "%.0f%%\n",
                100 * Summarise(g_standInBacklogs.takenShare).median, 100 * Summarise(g_plainBacklogs.takenShare).median);

  // 2. Latency in the process.
  g_latencyUs.clear();
  std::thread local([&] { PostStamped(hwnd, samples); });
  Loop();
  local.join();
  const Stats in = Summarise(g_latencyUs);
  std::printf("in-process post latency (%d samples): median %.1f us, p99 %.1f us, mean %.1f us\n", samples,
              in.median, in.p99, in.mean);
  DestroyWindow(hwnd);

  // 3. Another process.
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
  BareSender bare;
  // One at a time, alternating post and bare datagram, so the receiver keeps
  // up: each call's own cost, and the latency to where it is received. The
  // peer's UI thread reads each bare datagram right after the post before it.
  std::vector<double> postCallUs, bareCallUs;
  for (int i = 0; i < samples; ++i) {
    std::int64_t t0 = NowNs();
    PostMessageW(remote, kStamp, static_cast<WPARAM>(i), static_cast<LPARAM>(t0));
    postCallUs.push_back(static_cast<double>(NowNs() - t0) / 1000.0);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    t0 = NowNs();
    bare.Send(kStamp, t0);
    bareCallUs.push_back(static_cast<double>(NowNs() - t0) / 1000.0);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const Stats postCall = Summarise(postCallUs), bareCall = Summarise(bareCallUs);
  std::printf("cross-process call cost (%d calls each): post median %.2f us (mean %.2f), bare datagram median "
              "%.2f us (mean %.2f), ratio %.2f\n",
              samples, postCall.median, postCall.mean, bareCall.median, bareCall.mean,
              postCall.median / bareCall.median);
  PostMessageW(remote, kDone, 0, 0);
  size_t count = 0, bareCount = 0;
  Stats cross, raw;
  if (std::sscanf(ReadLine(peer).c_str(), "%zu %lf %lf %lf %zu %lf %lf %lf", &count, &cross.median, &cross.p99,
                  &cross.mean, &bareCount, &raw.median, &raw.p99, &raw.mean) != 8)
    return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("cross-process latency: post median %.1f us (p99 %.1f, %zu samples), bare datagram median %.1f us "
              "(p99 %.1f, %zu samples), ratio %.2f\n",
              cross.median, cross.p99, count, raw.median, raw.p99, bareCount, cross.median / raw.median);

  // 4. Idle wake-ups.
  {
    std::atomic<DWORD> uiId{0};
    std::thread ui([&] {
      HWND w = MakeWindow(L"idle");
      SetTimer(w, 1, 1000, nullptr);
      uiId = GetCurrentThreadId();
      Loop();
      DestroyWindow(w);
    });
    while (!uiId.load()) std::this_thread::yield();
    IdleWaiters waiters(kIdleWaiters, false);
    HANDLE self = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(getpid()));
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"KorvelBenchIdleMutex");
    std::thread watcher([self, idleMs] { WaitForSingleObject(self, static_cast<DWORD>(idleMs) + 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let every thread settle
    const long before = ContextSwitches();
    std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
    const long woke = ContextSwitches() - before - 1;  // less this thread's own sleep
    std::printf("idle: %.1f wake-ups/s over %d ms (UI loop with a 1 s timer, %d workers in timed waits, a wait on "
                "a process, a held named mutex)\n",
                static_cast<double>(woke) * 1000.0 / idleMs, idleMs, kIdleWaiters);
    PostThreadMessageW(uiId, WM_QUIT, 0, 0);
    ui.join();
    watcher.detach();
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return 0;
}

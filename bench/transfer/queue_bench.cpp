// Queuing cost of the download engine as its list grows: one download holds
// the only worker of its priority, so every later one stays listed, and the
// time per AddTask is printed for each thousand queued. Each call includes
// the engine's 1 ms pause; what grows beyond it is the duplicate search.
// Usage: korvel_bench_queue [--tasks N]
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/DownLoader.h"

int main(int argc, char** argv) {
  int tasks = 8000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--tasks") == 0) tasks = std::max(1000, std::atoi(argv[i + 1]));
  }
  // Holds its worker until the engine stops.
  QXNET::CDownLoader engine([](const std::string&, const std::string&, const std::wstring&, const std::string&,
                               long&, const std::atomic<bool>* abort) {
    while (!abort->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
  });
  if (!engine.Start()) return 1;
  engine.AddTask(L"https://files.korvel.example/held", L"", L"", nullptr, nullptr, 0, 7, 0);

  std::printf("AddTask with the list growing to %d downloads (1 ms pause included)\n", tasks);
  using Clock = std::chrono::steady_clock;
  auto batchStart = Clock::now();
  for (int i = 1; i <= tasks; ++i) {
    const std::wstring url = L"https://files.korvel.example/reward/" + std::to_wstring(i) + L".png";
    if (engine.AddTask(url.c_str(), L"", L"", nullptr, nullptr, 0, 7, 0) != 1) {
      std::fprintf(stderr, "task %d was not queued\n", i);
      return 1;
    }
    if (i % 1000 == 0) {
      const auto now = Clock::now();
      std::printf("  %5d listed: %.3f ms per task\n", i,
                  std::chrono::duration<double, std::milli>(now - batchStart).count() / 1000);
      batchStart = now;
    }
  }
  engine.Stop();
  return 0;
}

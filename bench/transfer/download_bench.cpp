// Downloads one file over loopback HTTPS from the local service, first with
// HttpDownloadToFile and then with the curl command-line tool, and prints both
// times and their ratio. Usage: korvel_bench_download [--bytes N] [--runs R]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/HttpTransfer.h"
#include "common/ServiceSettings.h"
#include "service/LocalService.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int RunCurl(const std::string& url, const std::string& ca, const std::string& out) {
  std::vector<std::string> args = {"curl", "-s", "-S", "-f", "--cacert", ca, "-o", out, url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  long long bytes = 256LL * 1024 * 1024;
  int runs = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--bytes") == 0) bytes = std::atoll(argv[i + 1]);
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }

  service::LocalService svc;
  if (!svc.ok()) {
    std::fprintf(stderr, "cannot start the local service: %s\n", svc.error().c_str());
    return 1;
  }
  KRV::CServiceSettings::Instance().SetCaBundle(svc.caFile());
  const std::string url = svc.HttpsUrl("/gen/" + std::to_string(bytes));
  const auto dir = std::filesystem::temp_directory_path() / ("korvel-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto ours = dir / "engine.bin", theirs = dir / "tool.bin";

  double best[2] = {1e30, 1e30};
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    int rc = HttpDownloadToFile(url, "", ours.wstring(), nullptr, nullptr);
    auto t1 = Clock::now();
    int tool = RunCurl(url, svc.caFile(), theirs.string());
    auto t2 = Clock::now();
    if (rc != 0 || tool != 0 || std::filesystem::file_size(ours) != std::uintmax_t(bytes) ||
        std::filesystem::file_size(theirs) != std::uintmax_t(bytes)) {
      std::fprintf(stderr, "download failed: HttpDownloadToFile %d, curl %d\n", rc, tool);
      std::filesystem::remove_all(dir);
      return 1;
    }
    best[0] = std::min(best[0], Seconds(t0, t1));
    best[1] = std::min(best[1], Seconds(t1, t2));
  }
  std::filesystem::remove_all(dir);

  const double mib = double(bytes) / (1024.0 * 1024.0);
  const double ratio = best[0] / best[1];
  std::printf("download of %.1f MiB over loopback HTTPS, best of %d\n", mib, runs);
  std::printf("  HttpDownloadToFile: %.3f s (%.0f MiB/s)\n", best[0], mib / best[0]);
  std::printf("  curl tool:          %.3f s (%.0f MiB/s)\n", best[1], mib / best[1]);
  std::printf("  ratio engine/tool:  %.3f (%s 10%%)\n", ratio, ratio <= 1.10 ? "within" : "NOT within");
  return 0;
}

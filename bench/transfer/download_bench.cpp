// Downloads one file over loopback HTTPS from the local service with
// HttpDownloadToFile and with the curl command-line tool, in pairs that
// alternate which goes first, and prints each pair's times and ratio and the
// median ratio (the goal is within 10 %).
// Usage: korvel_bench_download [--bytes N] [--pairs P]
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

#include "../support/paired_runs.h"
#include "common/HttpTransfer.h"
#include "common/ServiceSettings.h"
#include "service/LocalService.h"

// Checks and times whole downloads: main starts LocalService, asks it for a generated body of the
// chosen size and gives RunPairs one job for each side. A job succeeds when its transfer reports 0
// and the file has the full size. Our side runs in this process, while the time of the other
// includes starting curl.
extern char** environ;

namespace {

// Returns curl's exit code, or -1 when it could not be spawned or did not exit normally. With -f
// an HTTP error gives a nonzero code instead of a saved error page.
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
  int pairs = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--bytes") == 0) bytes = std::atoll(argv[i + 1]);
    else if (std::strcmp(argv[i], "--pairs") == 0) pairs = std::max(1, std::atoi(argv[i + 1]));
  }

  service::LocalService svc;
  if (!svc.ok()) {
    std::fprintf(stderr, "cannot start the local service: %s\n", svc.error().c_str());
    return 1;
  }
  // Our side takes the CA from these settings, so this comes before the first download; curl gets
  // the same file through --cacert.
  KRV::CServiceSettings::Instance().SetCaBundle(svc.caFile());
  const std::string url = svc.HttpsUrl("/gen/" + std::to_string(bytes));
  const auto dir = std::filesystem::temp_directory_path() / ("korvel-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto ours = dir / "engine.bin", theirs = dir / "tool.bin";
  auto complete = [bytes](const std::filesystem::path& p) {
    std::error_code ec;
    // For a missing file file_size sets ec and returns the largest uintmax_t, which doesn't match
    // the size, so the run fails without an exception.
    return std::filesystem::file_size(p, ec) == std::uintmax_t(bytes);
  };

  const double mib = double(bytes) / (1024.0 * 1024.0);
  std::printf("download of %.1f MiB over loopback HTTPS, %d pairs\n", mib, pairs);
  const double ratio = bench::RunPairs(
      pairs, "HttpDownloadToFile",
      [&] {
        return bench::SecondsOf(
            [&] { return HttpDownloadToFile(url, "", ours.wstring(), nullptr, nullptr) == 0 && complete(ours); });
      },
      "curl tool",
      [&] {
        return bench::SecondsOf([&] { return RunCurl(url, svc.caFile(), theirs.string()) == 0 && complete(theirs); });
      });
  std::filesystem::remove_all(dir);
  if (ratio < 0) return 1;
  // A ratio of 1.08 prints "within" and 1.12 "NOT within"; the exit code is 0 for both.
  std::printf("  median ratio engine/tool: %.3f (%s 10%%)\n", ratio, ratio <= 1.10 ? "within" : "NOT within");
  return 0;
}

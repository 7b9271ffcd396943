// The file digest against `openssl md5` on one file of random bytes (100 MB by
// default): the command as a user would run it, process start included, and
// our GetFileMd5 in this process. Goal: ours at 0.95 or more of the command's
// speed, that is a time ratio of 1.05 or less.
// Usage: korvel_bench_md5 [--megabytes N] [--repetitions N] [Google Benchmark flags]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../support/ratios.h"
#include "common/Convert.h"
#include "common/MD5.h"

// Writes a temporary file of pseudo-random bytes, has both digest routines hash it as registered
// benchmarks, and compares their time ratio with the goal. The file's path and each side's latest
// digest are kept in globals, because the benchmark functions return nothing. The file must be
// complete before the benchmarks run and stay until they end. After a successful run the two
// digests must match, or the program exits with 1.
extern char** environ;

namespace {

std::filesystem::path g_file;
std::string g_oursDigest, g_theirDigest;

// The digest `openssl md5 -r` prints, upper-cased; empty when it failed.
std::string OpenSslCommandMd5(const std::string& path) {
  int out[2];
  if (pipe(out) != 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = "openssl", command = "md5", raw = "-r", file = path;
  char* args[] = {program.data(), command.data(), raw.data(), file.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before the read loop: while it is open, read
  // never reports end of file and the loop would hang after the child exits.
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t got;
  while (spawned == 0 && (got = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(out[0]);
  int status = 0;
  // A failed spawn leaves no child to wait for, so it is tested first. Otherwise waitpid reaps the
  // child, and only a normal exit with status 0 counts.
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      text.size() < 32)
    return std::string();
  // With -r the 32 hex digits come first and the file name after them.
  std::string digest = text.substr(0, 32);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digest;
}

void Ours(benchmark::State& state) {
  for (auto _ : state) {
    g_oursDigest = GetFileMd5(g_file.wstring());
    if (g_oursDigest.empty()) state.SkipWithError("GetFileMd5 failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(g_file)));
}

void OpenSslCommand(benchmark::State& state) {
  for (auto _ : state) {
    g_theirDigest = OpenSslCommandMd5(g_file.string());
    if (g_theirDigest.empty()) state.SkipWithError("openssl md5 failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(g_file)));
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = bench::TakeRepetitions(&argc, argv);
  long long megabytes = 100;
  int out = 1;
  // Takes out --megabytes and its value and moves the other arguments down for Google Benchmark:
  // "prog --megabytes 5 --x" becomes "prog --x", with argc 2.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) megabytes = std::max(1LL, std::atoll(argv[++i]));
    else argv[out++] = argv[i];
  }
  argc = out;
  g_file = std::filesystem::temp_directory_path() / ("korvel-bench-md5-" + std::to_string(getpid()));
  {
    // The fixed seed gives the same bytes on every run of a given size.
    std::mt19937_64 rng(1321);
    std::vector<std::uint64_t> chunk(1 << 17);
    std::ofstream file(g_file, std::ios::binary);
    const long long total = megabytes * 1000 * 1000;
    for (long long written = 0; written < total;) {
      for (auto& v : chunk) v = rng();
      // A chunk is 131072 * 8 = 1048576 bytes, so 100 MB takes 95 full chunks and a last one of
      // 385280 bytes.
      const long long n =
          std::min<long long>(total - written, static_cast<long long>(chunk.size() * sizeof(std::uint64_t)));
      file.write(reinterpret_cast<const char*>(chunk.data()), n);
      written += n;
    }
  }
  std::printf("MD5 of a %lld MB file\n", megabytes);
  for (auto [name, fn] : {std::pair{"GetFileMd5", &Ours}, std::pair{"openssl_md5_command", &OpenSslCommand}})
    benchmark::RegisterBenchmark(name, fn)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  const int rc = bench::RunWithRatios(
      argc, argv, {{"GetFileMd5", "openssl_md5_command", "goal 1.05 or less (0.95 of the command's speed)"}});
  std::filesystem::remove(g_file);
  if (rc == 0 && g_oursDigest != g_theirDigest) {
    std::fprintf(stderr, "digests differ: ours %s, openssl md5 %s\n", g_oursDigest.c_str(), g_theirDigest.c_str());
    return 1;
  }
  return rc;
}

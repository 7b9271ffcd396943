// The file digest side by side with OpenSSL's MD5: one file of random bytes
// (100 MB by default), read by both the same way (1024-byte reads), in pairs
// that alternate which goes first. Prints each pair, the median ratio of the
// times and the speed of ours as a share of OpenSSL's (the goal is 0.8 or more).
// Usage: korvel_bench_md5 [--megabytes N] [--pairs P]
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../support/paired_runs.h"
#include "common/MD5.h"

namespace {

std::string OpenSslFileMd5(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::string();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  unsigned char block[1024];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) EVP_DigestUpdate(context, block, got);
  std::fclose(file);
  unsigned char digest[16];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", digest[i]);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  long long megabytes = 100;
  int pairs = 6;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::max(1LL, std::atoll(argv[i + 1]));
    else if (std::strcmp(argv[i], "--pairs") == 0) pairs = std::max(1, std::atoi(argv[i + 1]));
  }
  const auto path = std::filesystem::temp_directory_path() / ("korvel-bench-md5-" + std::to_string(getpid()));
  {
    std::mt19937_64 rng(1321);
    std::vector<std::uint64_t> chunk(1 << 17);
    std::ofstream out(path, std::ios::binary);
    const long long total = megabytes * 1000 * 1000;
    for (long long written = 0; written < total;) {
      for (auto& v : chunk) v = rng();
      const long long n = std::min<long long>(total - written, static_cast<long long>(chunk.size() * sizeof(std::uint64_t)));
      out.write(reinterpret_cast<const char*>(chunk.data()), n);
      written += n;
    }
  }
  std::string ours, theirs;
  std::printf("MD5 of a %lld MB file, %d pairs\n", megabytes, pairs);
  const double ratio = bench::RunPairs(
      pairs, "ours",
      [&] { return bench::SecondsOf([&] { return !(ours = GetFileMd5(path.wstring())).empty(); }); }, "OpenSSL",
      [&] { return bench::SecondsOf([&] { return !(theirs = OpenSslFileMd5(path.string())).empty(); }); });
  std::filesystem::remove(path);
  if (ratio < 0) return 1;
  if (ours != theirs) {
    std::fprintf(stderr, "digests differ: ours %s, OpenSSL %s\n", ours.c_str(), theirs.c_str());
    return 1;
  }
  std::printf("  median ratio ours/OpenSSL: %.3f; ours runs at %.2f of OpenSSL's speed (goal 0.80)\n", ratio,
              1.0 / ratio);
  return 0;
}

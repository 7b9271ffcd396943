// The replay driver used when the targets are built without libFuzzer: feeds
// every file of the given folders (or the given files) to the target, then a
// fixed number of mutations of each, drawn from a seeded generator so every
// run sees the same inputs. Single-threaded.
#include <getopt.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

// splitmix64: small, and the same sequence on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

using Bytes = std::vector<std::uint8_t>;

// Bytes that mean something to the parsers under test: quotes, brackets,
// separators, escapes, the ends of UTF-8 and code page 936 sequences.
const std::uint8_t kInteresting[] = {0x00, 0xFF, 0x7F, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0x81, 0xFE, '"',  '\\', '{',
                                     '}',  '[',  ']',  '<',  '>',  '/',  '=',  ',',  '&',  '?',  ':',  '@',  '-',
                                     '|',  '0',  '9',  'x',  'e',  '.',  ' ',  '\n', '\r', '\t', '%',  ';',  '#'};

void Mutate(Bytes& b, const std::vector<Bytes>& corpus, Random& rng) {
  const int steps = 1 + static_cast<int>(rng.Below(4));
  for (int s = 0; s < steps; ++s) {
    switch (rng.Below(9)) {
      case 0:  // flip one bit
        if (!b.empty()) b[rng.Below(b.size())] ^= static_cast<std::uint8_t>(1u << rng.Below(8));
        break;
      case 1:  // replace a byte with a meaningful one
        if (!b.empty()) b[rng.Below(b.size())] = kInteresting[rng.Below(sizeof(kInteresting))];
        break;
      case 2:  // insert a meaningful byte
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng.Below(b.size() + 1)),
                 kInteresting[rng.Below(sizeof(kInteresting))]);
        break;
      case 3: {  // erase a run
        if (b.empty()) break;
        const std::size_t at = rng.Below(b.size());
        const std::size_t n = 1 + rng.Below(std::min<std::size_t>(8, b.size() - at));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 4:  // cut the tail
        b.resize(rng.Below(b.size() + 1));
        break;
      case 5: {  // repeat a slice
        if (b.empty() || b.size() > 4096) break;
        const std::size_t at = rng.Below(b.size());
        const std::size_t n = 1 + rng.Below(std::min<std::size_t>(32, b.size() - at));
        const Bytes slice(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        const std::size_t times = 1 + rng.Below(16);
        for (std::size_t i = 0; i < times; ++i) {
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), slice.begin(), slice.end());
        }
        break;
      }
      case 6: {  // splice in a piece of another input
        const Bytes& other = corpus[rng.Below(corpus.size())];
        if (other.empty()) break;
        const std::size_t from = rng.Below(other.size());
        const std::size_t n = 1 + rng.Below(other.size() - from);
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng.Below(b.size() + 1)),
                 other.begin() + static_cast<std::ptrdiff_t>(from),
                 other.begin() + static_cast<std::ptrdiff_t>(from + n));
        break;
      }
      case 7:  // a random byte anywhere
        if (!b.empty()) b[rng.Below(b.size())] = static_cast<std::uint8_t>(rng.Next());
        break;
      default: {  // swap two bytes
        if (b.size() < 2) break;
        std::swap(b[rng.Below(b.size())], b[rng.Below(b.size())]);
        break;
      }
    }
  }
}

bool ReadFile(const std::filesystem::path& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void Run(const Bytes& b) {
  // A copy of exactly the input's size, so reads past its end are caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[b.size() ? b.size() : 1]);
  if (!b.empty()) std::memcpy(copy.get(), b.data(), b.size());
  LLVMFuzzerTestOneInput(copy.get(), b.size());
}

constexpr char kUsage[] =
    "usage: <target> [--mutations N] [-h|--help] <folder or file>...\n"
    "Runs the fuzz target over every file given (a folder: its files) and N fixed mutations of each\n"
    "(default 100).\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  long mutations = 100;
  std::vector<std::filesystem::path> files;
  static const option kOptions[] = {{"mutations", required_argument, nullptr, 'm'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
    if (c == 'h') {
      std::fputs(kUsage, stdout);
      return 0;
    }
    char* end = nullptr;
    if (c != 'm' || (mutations = std::strtol(optarg, &end, 10), *end != 0 || mutations < 0)) return Usage();
  }
  for (int i = optind; i < argc; ++i) {
    std::error_code ec;
    if (std::filesystem::is_directory(argv[i], ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec)) {
        if (entry.is_regular_file(ec)) files.push_back(entry.path());
      }
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) return Usage();
  std::sort(files.begin(), files.end());

  std::vector<Bytes> corpus;
  for (const auto& path : files) {
    Bytes b;
    if (!ReadFile(path, b)) {
      std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
      return 1;
    }
    corpus.push_back(std::move(b));
  }

  Run(Bytes());
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    Run(corpus[i]);
    Random rng(0x4B6F7276656C0000ULL + i);
    for (long m = 0; m < mutations; ++m) {
      Bytes b = corpus[i];
      Mutate(b, corpus, rng);
      Run(b);
    }
  }
  std::printf("replayed %zu inputs with %ld mutations each\n", corpus.size(), mutations);
  return 0;
}

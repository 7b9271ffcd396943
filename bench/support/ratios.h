// Google Benchmark runs each figure and its anchor as two benchmarks of one
// program, their repetitions interleaved so that neither always meets a warm
// or a cold machine; this reporter prints Google Benchmark's usual table and
// then each figure against its anchor as the ratio of their median times, with
// the machine's load before and after.
//
// A program registers its benchmarks, then returns bench::RunWithRatios(argc,
// argv, {{"figure", "anchor", "what the ratio says"}}). It takes Google
// Benchmark's own flags, and --repetitions N (default 9 unless the program
// says otherwise).
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <map>
#include <string>
#include <vector>

namespace bench {

// One line of the result: time(figure) / time(anchor), so below 1 ours is faster.
struct Ratio {
  std::string figure;  // a benchmark's name, as registered
  std::string anchor;
  std::string says;    // what the ratio means, with its goal
  // With no anchor benchmark: the time the figure is held against.
  double budgetSeconds = 0;
};

// The 1, 5 and 15 minute load averages, as the kernel reports them.
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Ratio> ratios)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      if (run.error_occurred) {
        failed_[run.run_name.function_name] = run.error_message;
        continue;
      }
      // Seconds, whatever unit the table shows.
      times_[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                   static_cast<double>(std::max<std::int64_t>(run.iterations, 1)));
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    char line[512];
    std::snprintf(line, sizeof line, "\nload average before %s, after %s (%ld processors)\n", loadBefore_.c_str(),
                  LoadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    out << line;
    for (const Ratio& r : ratios_) {
      const double figure = Median(r.figure), anchor = r.anchor.empty() ? r.budgetSeconds : Median(r.anchor);
      const std::string anchorName = r.anchor.empty() ? Budget(r.budgetSeconds) : r.anchor;
      if (figure <= 0 || anchor <= 0) {
        out << "ratio " << r.figure << " / " << anchorName << ": not measured (" << Failure(r.figure, r.anchor)
            << ")\n";
        ok_ = false;
        continue;
      }
      const size_t runs = r.anchor.empty() ? times_[r.figure].size()
                                           : std::min(times_[r.figure].size(), times_[r.anchor].size());
      std::snprintf(line, sizeof line, "ratio %s / %s = %.3f (medians of %zu runs): %s\n", r.figure.c_str(),
                    anchorName.c_str(), figure / anchor, runs, r.says.c_str());
      out << line;
    }
    out.flush();
  }

  bool ok() const { return ok_; }
  // The median time of one benchmark in seconds, or 0 when it has none.
  double Median(const std::string& name) {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

 private:
  static std::string Budget(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "budget %.3g ms", seconds * 1000);
    return text;
  }
  std::string Failure(const std::string& a, const std::string& b) const {
    for (const auto& name : {a, b}) {
      auto it = failed_.find(name);
      if (it != failed_.end()) return name + ": " + it->second;
    }
    return "no runs; check the filter";
  }

  std::vector<Ratio> ratios_;
  std::string loadBefore_ = LoadAverage();
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::string> failed_;
  bool ok_ = true;
};

// Takes --repetitions N off the command line (default 9, or the caller's).
inline int TakeRepetitions(int* argc, char** argv, int byDefault = 9) {
  int repetitions = byDefault;
  int out = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < *argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    argv[out++] = argv[i];
  }
  *argc = out;
  argv[out] = nullptr;
  return repetitions;
}

// Runs every registered benchmark with the given repetitions, interleaved,
// and prints the ratios. Exit code 0, or 1 when a figure could not be measured.
inline int RunWithRatios(int argc, char** argv, std::vector<Ratio> ratios) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);  // the caller's own flag, later, wins
  args.push_back(nullptr);
  int n = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
  std::fflush(stdout);  // what the program printed comes first
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.ok() ? 0 : 1;
}

}  // namespace bench

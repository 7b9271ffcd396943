// Side-by-side timing of two ways of doing one job: runs them in pairs,
// alternating which goes first so that neither always meets a warm or a cold
// machine, and prints each pair's times and ratio, then the median ratio.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

// Seconds of one run, or a negative value when the run failed.
using TimedRun = std::function<double()>;

inline double SecondsOf(const std::function<bool()>& job) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = job();
  const auto end = std::chrono::steady_clock::now();
  return ok ? std::chrono::duration<double>(end - start).count() : -1.0;
}

// The ratio printed is time(ours) / time(theirs): below 1 ours is faster.
// Returns the median ratio, or a negative value when a run failed.
inline double RunPairs(int pairs, const char* oursName, const TimedRun& ours, const char* theirsName,
                       const TimedRun& theirs) {
  std::vector<double> ratios;
  for (int p = 0; p < pairs; ++p) {
    double t[2];
    const bool oursFirst = p % 2 == 0;
    t[oursFirst ? 0 : 1] = oursFirst ? ours() : theirs();
    t[oursFirst ? 1 : 0] = oursFirst ? theirs() : ours();
    const double oursTime = t[0], theirsTime = t[1];
    if (oursTime < 0 || theirsTime < 0) {
      std::fprintf(stderr, "pair %d: a run failed\n", p + 1);
      return -1.0;
    }
    ratios.push_back(oursTime / theirsTime);
    std::printf("  pair %d (%s first): %s %.3f s, %s %.3f s, ratio %.3f\n", p + 1, oursFirst ? oursName : theirsName,
                oursName, oursTime, theirsName, theirsTime, ratios.back());
  }
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  return n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

}  // namespace bench

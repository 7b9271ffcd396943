// How long a test waits for a step of another process, a child, a service
// or an end-to-end run before it calls the step hung. It is a limit for a
// hang, never a measure of speed: a shared, loaded machine may be slow. One
// minute, times KORVEL_TEST_TIMEOUT_SCALE when that is set to a number of 1
// or more.
#pragma once

#include <cstdlib>

namespace korvel_test {

inline constexpr int kHangLimitBaseMs = 60000;

inline int HangLimitMs() {
  static const int limit = [] {
    double scale = 1;
    if (const char* text = std::getenv("KORVEL_TEST_TIMEOUT_SCALE"); text && *text) {
      char* end = nullptr;
      const double value = std::strtod(text, &end);
      if (end && *end == '\0' && value >= 1 && value <= 100) scale = value;
    }
    return static_cast<int>(kHangLimitBaseMs * scale);
  }();
  return limit;
}

}  // namespace korvel_test

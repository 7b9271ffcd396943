// The page tests drive the in-process engine's test hooks, which the
// programs' default engine (Chromium, where installed) does not have.
#include <cstdlib>

namespace {
[[maybe_unused]] const bool kInProcessEngine = setenv("KORVEL_BROWSER_ENGINE", "in-process", 1) == 0;
}  // namespace

// The control centre of the live program as a launch by the main client makes
// it, for tests of the classroom's services.
#pragma once

#include <string>

#include "shell/SControlCenter.h"

namespace classroom_test {

// The cookie of every launch below.
inline const std::string kCookie = "SESSION=placeholder-not-a-credential";

// A launch command line for lesson (items in key order, the cookie
// scrambled as the main client hands it over).
std::wstring LaunchLine(const std::wstring& lesson, bool testMode = false);

// Makes the control centre for the line and destroys it again.
class ScopedControlCenter {
 public:
  explicit ScopedControlCenter(const std::wstring& line);
  ~ScopedControlCenter();
  ScopedControlCenter(const ScopedControlCenter&) = delete;
  ScopedControlCenter& operator=(const ScopedControlCenter&) = delete;
  SControlCenter* operator->() const { return center_; }
  SControlCenter* get() const { return center_; }

 private:
  SControlCenter* center_;
};

}  // namespace classroom_test

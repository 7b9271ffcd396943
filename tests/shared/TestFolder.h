// A folder name for the running test. A table's test is named "Test/Row":
// used as it stands, it would make a folder inside another, and the test's
// clean-up would remove only the inner one.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace korvel_test {

// prefix, the process id, then the test's name with its slashes replaced.
inline std::string TestFolderName(const std::string& prefix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return prefix + std::to_string(::getpid()) + "-" + name;
}

}  // namespace korvel_test

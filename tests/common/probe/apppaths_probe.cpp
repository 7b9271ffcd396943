// Prints the paths a fresh CAppPaths computes, one "name=value" a line, for
// tests that run it from a folder of their choosing.
#include <cstdio>

#include "common/AppPaths.h"
#include "common/Convert.h"

int main() {
  CAppPaths paths;
  std::printf("exe=%s\nconfig=%s\ntempdata=%s\n", WideToUtf8(paths.GetExeDir()).c_str(),
              WideToUtf8(paths.GetConfigPath()).c_str(), WideToUtf8(paths.GetTempDataPath()).c_str());
  return 0;
}

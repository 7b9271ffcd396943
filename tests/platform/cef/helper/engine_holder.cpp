// A program that holds a Chromium engine, for the tests of how the child ends
// with the program that started it. It starts the engine on the cache folder
// it is given, writes the child's pid to the pid file, then either ends at
// once without any clean-up (--exit, as the live program's own end after its
// window closed) or waits to be killed.
// Usage: korvel_engine_holder PIDFILE CACHEDIR [--exit]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cef/CefApp.h"
#include "cef/CefTesting.h"
#include "platform/cef/src/ChromiumEngine.h"

int main(int argc, char** argv) {
  if (argc < 3 || (argc == 4 && std::strcmp(argv[3], "--exit") != 0) || argc > 4) {
    std::fprintf(stderr, "usage: %s PIDFILE CACHEDIR [--exit]\n", argv[0]);
    return 2;
  }
  setenv("KORVEL_BROWSER_ENGINE", "chromium", 1);
  cef_testing::SetProcessArguments({argv[0]});
  CefSettings settings;
  settings.cache_path = argv[2];
  if (!CefInitialize(CefMainArgs(), settings, nullptr, nullptr)) {
    std::fprintf(stderr, "%s: the engine did not start\n", argv[0]);
    return 1;
  }
  std::ofstream(argv[1]) << cef_engine::ChromiumChildPid() << "\n";
  if (argc == 4) _exit(0);
  for (;;) pause();
}

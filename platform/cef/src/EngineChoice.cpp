// Which engine a process drives: KORVEL_BROWSER_ENGINE names it ("chromium",
// "in-process" or "auto"); unset, the programs take Chromium when it is
// installed. The choice goes to the log.
#include <cstdlib>
#include <string>

#include "ChromiumEngine.h"
#include "Engine.h"
#include "GLog.h"

namespace cef_engine {

std::unique_ptr<Engine> MakeChosenEngine() {
  const char* v = std::getenv("KORVEL_BROWSER_ENGINE");
  std::string choice = v && *v ? v : "auto";
  if (choice != "auto" && choice != "chromium" && choice != "in-process") {
    GLog::ErrorLogFmt("browser engine: unknown engine \"%s\"; choosing as for auto", choice.c_str());
    choice = "auto";
  }
  if (choice == "in-process") {
    GLog::InfoLog("browser engine: in-process, as KORVEL_BROWSER_ENGINE asks");
    return MakeInProcessEngine();
  }
  std::string program = ChromiumProgram();
  if (program.empty()) {
    GLog::InfoLog("browser engine: in-process (Chromium is not installed)");
    return MakeInProcessEngine();
  }
  GLog::InfoLogFmt("browser engine: Chromium (%s)", program.c_str());
  return MakeChromiumEngine();
}

}  // namespace cef_engine

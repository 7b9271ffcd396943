// The service settings file ("[section]" and key=value lines) of any content,
// read from a folder as the programs read it beside their executables.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/ServiceSettings.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Only the file decides here.
  unsetenv("KORVEL_OPS_HOST");
  unsetenv("KORVEL_WEB_HOST");
  unsetenv("KORVEL_CA_BUNDLE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = fuzz::ScratchFolder();
  const std::string path = folder + "/" + KRV::CServiceSettings::FileName();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  KRV::CServiceSettings settings;
  settings.Load(folder);
  settings.OpsHost();
  settings.WebHost();
  settings.CaBundle();
  return 0;
}

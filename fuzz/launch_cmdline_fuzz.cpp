// The live program's launch command line, read by the control centre as it
// starts: the first line of the input is the command line, the rest is what
// arrives on the launch input when the cookie item says "stdin".
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/Convert.h"
#include "common/TestMode.h"
#include "shell/SControlCenter.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The temporary folders the program makes go below the scratch folder.
  setenv("TEMP", fuzz::ScratchFolder().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const std::string line = in.Until('\n');
  const std::string input = in.Rest();

  // Not valid UTF-8: every byte as one character, as a wide command line
  // from elsewhere could hold.
  std::wstring cmdLine = Utf8StringToWide(line);
  if (cmdLine.empty() && !line.empty()) {
    for (unsigned char c : line) cmdLine += static_cast<wchar_t>(c);
  }

  FILE* launchInput = std::tmpfile();
  if (!launchInput) return 0;
  std::fwrite(input.data(), 1, input.size(), launchInput);
  std::rewind(launchInput);
  SControlCenter::SetLaunchInput(launchInput);

  SControlCenter* center = SControlCenter::CreateInstance(cmdLine);
  center->Exit();
  SControlCenter::DestroyInstance();
  SControlCenter::SetLaunchInput(nullptr);
  std::fclose(launchInput);
  SetTestMode(false);
  return 0;
}

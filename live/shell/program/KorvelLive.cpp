// KorvelLive: the live classroom program. The main client hands the whole
// launch text over as one argument; arguments are joined back with blanks,
// so the entry point sees the raw text without the program path.
#include <windows.h>

#include <string>

#include "common/Convert.h"
#include "files/SafeFiles.h"
#include "shell/LiveMain.h"

int main(int argc, char** argv) {
  files::OpenMissingStandardDescriptors();
  std::string raw;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) raw += ' ';
    raw += argv[i];
  }
  std::wstring cmdLine = Utf8StringToWide(raw);
  return wWinMain(GetModuleHandleW(nullptr), nullptr, cmdLine.data(), SW_SHOWNORMAL);
}

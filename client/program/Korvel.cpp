// Korvel: the main client. Arguments are joined back with blanks, so the
// entry point sees the raw text without the program path.
#include <windows.h>

#include <string>

#include "client/ClientEntry.h"
#include "client/ClientServices.h"
#include "common/Convert.h"
#include "files/SafeFiles.h"

int main(int argc, char** argv) {
  files::OpenMissingStandardDescriptors();
  std::string raw;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) raw += ' ';
    raw += argv[i];
  }
  KorvelClient::InstallClientServices();
  return KorvelClient::ClientMain(GetModuleHandleW(nullptr), Utf8StringToWide(raw));
}

// The settings text as deciphered from the file: parsed, written back, and
// the written text must read back to itself.
#include <cstdint>
#include <string>

#include "common/ConfigIni.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The loader hands the parser a C text: everything up to the first zero.
  const std::string text(reinterpret_cast<const char*>(data), size);
  CConfigIni first;
  if (!first.Parse(text.c_str())) return 0;
  std::string written;
  FUZZ_CHECK(first.Serialise(written));

  CConfigIni second;
  FUZZ_CHECK(second.Parse(written.c_str()));
  std::string again;
  FUZZ_CHECK(second.Serialise(again));
  FUZZ_CHECK(again == written);
  return 0;
}

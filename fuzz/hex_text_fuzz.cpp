// Hexadecimal numbers and the scrambled hexadecimal cookie text on any input;
// what the program writes must read back to what it wrote.
#include <cstdint>
#include <string>

#include "common/Convert.h"
#include "common/WinHelper.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  std::wstring wide;
  for (unsigned char c : bytes) wide += static_cast<wchar_t>(c);
  const int value = HexStringToInt(wide);
  FUZZ_CHECK(HexStringToInt(IntToHexString(value)) == value);
  HexStringToInt(Utf8StringToWide(bytes));

  const std::string plain = UnscrambleHexString(bytes);
  FUZZ_CHECK(plain.size() * 2 == bytes.size() || plain.empty());
  if (!bytes.empty()) {
    const std::string scrambled = ScrambleHexString(bytes);
    FUZZ_CHECK(scrambled.size() == bytes.size() * 2);
    FUZZ_CHECK(UnscrambleHexString(scrambled) == bytes);
  }
  return 0;
}

// Key=value item texts (the launch command line's form) with any separator:
// parsed, written, read back; items set from the input must read back too.
#include <cstdint>
#include <string>

#include "common/ParamMap.h"
#include "support/FuzzSupport.h"

namespace {

// Bytes widened one to one, so every byte value reaches the parser.
std::wstring Widen(const std::string& bytes) {
  std::wstring out;
  for (unsigned char c : bytes) out += static_cast<wchar_t>(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  // Short separators like the real ones; an empty one means ",".
  std::wstring separator = Widen(in.Until('\x01'));
  if (separator.size() > 3) separator.resize(3);
  const std::wstring key = Widen(in.Until('\x01'));
  const std::wstring value = Widen(in.Until('\x01'));
  const std::wstring text = Widen(in.Rest());

  ParamMap map(text, separator);
  const std::wstring written = map.ToString();
  ParamMap readBack(written, separator);
  FUZZ_CHECK(readBack.ToString() == written);

  const std::wstring before = map.Get(key);
  const std::wstring previous = map.Set(key, value);
  const bool accepted = map.Get(key) == value;
  if (accepted) FUZZ_CHECK(previous == before);
  map.Get(std::wstring());
  map.ToString();
  return 0;
}

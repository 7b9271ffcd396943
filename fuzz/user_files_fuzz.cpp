// The user's registry file and system-parameter file: parsed, written back,
// and the written text must read back to the same contents; a stored work
// area is only ever a rectangle with a size.
#include <cstdint>
#include <string>

#include "support/FuzzSupport.h"
#include "win32/detail/user_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const std::uint8_t which = in.Byte();
  const std::string text = in.Rest();
  if (which % 2 == 0) {
    const auto store = win32::detail::ParseRegistryText(text);
    const auto again = win32::detail::ParseRegistryText(win32::detail::RegistryText(store));
    FUZZ_CHECK(again == store);
    return 0;
  }
  const auto params = win32::detail::ParseParamsText(text);
  const auto again = win32::detail::ParseParamsText(win32::detail::ParamsText(params));
  FUZZ_CHECK(again == params);
  for (const auto& [name, value] : params) {
    RECT r{};
    if (win32::detail::ParseWorkArea(value, &r)) FUZZ_CHECK(r.right > r.left && r.bottom > r.top);
  }
  return 0;
}

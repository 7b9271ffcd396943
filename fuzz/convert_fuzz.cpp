// The text conversions on any bytes: UTF-8 to wide and back, code page 936 to
// UTF-8 and back, wide text of any code unit values, numbers from text and
// text splitting. Valid UTF-8 must survive the wide round trip unchanged.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/Convert.h"
#include "support/FuzzSupport.h"

namespace {

// Strict UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string ctext(bytes.c_str());  // what the C-text calls see

  const std::wstring wide = Utf8StringToWide(bytes);
  const std::string narrow = WideStringToUtf8(wide);
  if (IsValidUtf8(ctext)) {
    FUZZ_CHECK(wide.size() <= ctext.size());
    FUZZ_CHECK(narrow == ctext);
  }
  Utf8ToWide(bytes.c_str());
  AnsiToCStringW(bytes);

  const std::string fromGbk = GbkToUtf8(bytes);
  if (!fromGbk.empty()) Utf8ToGbk(fromGbk.c_str());
  const std::string toGbk = Utf8ToGbk(bytes.c_str());
  if (!toGbk.empty()) GbkToUtf8(toGbk);

  // The same bytes as wide code units of any value, surrogates and values
  // above U+10FFFF included.
  std::wstring units(size / sizeof(wchar_t), L'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * sizeof(wchar_t));
  const std::string fromUnits = WideStringToUtf8(units);
  if (!fromUnits.empty()) Utf8StringToWide(fromUnits);
  WideToAnsi(units);
  Utf8ToGbk(fromUnits.c_str());

  StringToInt(bytes);
  StringToFloat(bytes);
  std::vector<std::wstring> pieces;
  const std::wstring separator = wide.substr(0, wide.size() % 3);
  const int count = SplitString(wide, separator, pieces);
  FUZZ_CHECK(count == static_cast<int>(pieces.size()));
  for (const auto& piece : pieces) FUZZ_CHECK(!piece.empty());
  return 0;
}

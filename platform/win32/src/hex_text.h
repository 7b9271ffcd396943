// The layer's one hex form for texts in its own files and file names: two
// lower-case digits a byte, "-" for no bytes, so no separator can appear
// inside a field.
#pragma once

#include <string>

namespace win32::detail {

inline std::string HexField(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out.empty() ? "-" : out;
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whole pairs of hex digits, or "-"; false for anything else. With
// textOnly, a NUL byte (which would end the text where it is used) is refused.
inline bool UnhexField(const std::string& hex, std::string* out, bool textOnly) {
  out->clear();
  if (hex == "-") return true;
  if (hex.empty() || hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0 || (textOnly && hi == 0 && lo == 0)) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

}  // namespace win32::detail

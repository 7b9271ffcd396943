/*
 * Converts text between UTF-8 and wide strings, parses integers and compares names without regard
 * to case.
 */
#include "soui/SDef.h"

#include <windows.h>

#include <cwctype>

namespace SOUI {

std::string ToUtf8(const std::wstring& text) { return win32::Utf8FromWide(text); }

std::wstring FromUtf8(const std::string& text) { return win32::WideFromUtf8(text); }

// Skips leading space, takes a sign and a 0x prefix, and stops at the first other character, so
// "12px" gives 12. Without a digit the default is returned.
int ParseInt(const std::wstring& text, int def) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) { neg = text[i] == L'-'; ++i; }
  int base = 10;
  if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) { base = 16; i += 2; }
  long long v = 0;
  size_t start = i;
  for (; i < text.size(); ++i) {
    wchar_t c = text[i];
    int d;
    if (c >= L'0' && c <= L'9') d = c - L'0';
    else if (base == 16 && c >= L'a' && c <= L'f') d = c - L'a' + 10;
    else if (base == 16 && c >= L'A' && c <= L'F') d = c - L'A' + 10;
    else break;
    v = v * base + d;
    // Full 32-bit values pass, so "0xFFFFFFFF" becomes -1 in the cast; larger ones give the
    // default before v can overflow.
    if (v > 0xFFFFFFFFll) return def;
  }
  if (i == start) return def;
  return static_cast<int>(neg ? -v : v);
}

bool NameEquals(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    if (std::towlower(*a) != std::towlower(*b)) return false;
    if (*a == 0) return true;
  }
}

bool NameEquals(const std::wstring& a, const std::wstring& b) { return NameEquals(a.c_str(), b.c_str()); }

}  // namespace SOUI

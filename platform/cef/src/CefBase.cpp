/*
 * Converts CefString between its UTF-16 storage, wide text and UTF-8. Every constructor ends in
 * AppendUtf16, while both getters read through ForEachCodePoint, so a broken surrogate becomes
 * U+FFFD in either direction. Each wchar_t is taken as a whole code point, never as half of a
 * pair.
 */
#include "cef/CefBase.h"

namespace {

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c >= 0x10000) {
    // Splits the 20 remaining bits into two halves: U+1F600 leaves 0xF600, which gives 0xD83D and
    // then 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// Through the window system's one UTF-8 codec, so bad input reads the same everywhere.
std::u16string FromUtf8(const std::string& s) {
  std::u16string out;
  for (wchar_t c : win32::WideFromUtf8(s)) AppendUtf16(out, static_cast<char32_t>(c));
  return out;
}

// Calls f with each code point of s; a lone surrogate becomes U+FFFD.
template <class F>
void ForEachCodePoint(const std::u16string& s, F f) {
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // The bounds test comes before the read of s[i + 1], so a high surrogate at the very end falls
    // to the replacement branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    f(c);
  }
}

}  // namespace

CefString::CefString(const std::wstring& s) {
  for (wchar_t c : s) AppendUtf16(s_, static_cast<char32_t>(c));
}
CefString::CefString(const wchar_t* s) : CefString(std::wstring(s ? s : L"")) {}
CefString::CefString(const std::string& s) : s_(FromUtf8(s)) {}
CefString::CefString(const char* s) : s_(FromUtf8(s ? s : "")) {}

std::wstring CefString::ToWString() const {
  std::wstring out;
  ForEachCodePoint(s_, [&](char32_t c) { out.push_back(static_cast<wchar_t>(c)); });
  return out;
}

std::string CefString::ToString() const { return win32::Utf8FromWide(ToWString()); }

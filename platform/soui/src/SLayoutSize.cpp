/*
 * Reads a length with its unit from text, converts it to pixels and prints it back. A bare number
 * counts as px, which is why printing leaves that suffix out.
 */
#include "soui/SLayoutSize.h"

#include <cmath>
#include <cwchar>
#include <cwctype>

namespace SOUI {

bool SLayoutSize::parseString(const SStringW& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  if (i == text.size()) return false;
  const wchar_t* begin = text.c_str() + i;
  wchar_t* end = nullptr;
  double v = std::wcstod(begin, &end);
  if (end == begin) return false;
  SStringW rest(end);
  while (!rest.empty() && std::iswspace(rest.back())) rest.pop_back();
  Unit u;
  if (rest.empty() || rest == L"px") u = px;
  else if (rest == L"dp" || rest == L"dip") u = dp;
  else return false;
  // The fields are written only once number and suffix have both passed, so "12em" leaves the old
  // size untouched.
  fSize = static_cast<float>(v);
  unit = u;
  return true;
}

SLayoutSize SLayoutSize::fromString(const SStringW& text) {
  SLayoutSize s;
  s.parseString(text);
  return s;
}

int SLayoutSize::toPixelSize(int scale) const {
  // Scale is a percentage and affects dp only: 5dp at 150 gives 7.5, which lround takes to 8.
  double v = unit == dp ? static_cast<double>(fSize) * scale / 100.0 : static_cast<double>(fSize);
  return static_cast<int>(std::lround(v));
}

SStringW SLayoutSize::toString() const {
  wchar_t buf[64];
  std::swprintf(buf, 64, L"%g%ls", static_cast<double>(fSize), unit == dp ? L"dp" : L"");
  return buf;
}

}  // namespace SOUI

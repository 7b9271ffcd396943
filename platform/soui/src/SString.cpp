#include "soui/SString.h"

#include <cwchar>
#include <string>

namespace SOUI {

SStringW SFormat(const wchar_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SStringW out = SFormatV(fmt, ap);
  va_end(ap);
  return out;
}

SStringW SFormatV(const wchar_t* fmt, va_list ap) {
  SStringW out;
  if (!fmt) return out;
  for (const wchar_t* p = fmt; *p;) {
    if (*p != L'%') {
      out += *p++;
      continue;
    }
    if (p[1] == L'%') {
      out += L'%';
      p += 2;
      continue;
    }
    // One conversion: flags, width, precision, length, type.
    const wchar_t* start = p++;
    while (*p && std::wcschr(L"-+ #0", *p)) ++p;
    while (*p >= L'0' && *p <= L'9') ++p;
    if (*p == L'.') {
      ++p;
      while (*p >= L'0' && *p <= L'9') ++p;
    }
    SStringW length;
    while (*p && std::wcschr(L"hlLqjzt", *p)) length += *p++;
    if (*p == L'I' && p[1] == L'6' && p[2] == L'4') {  // the other platform's 64-bit length
      length = L"ll";
      p += 3;
    }
    wchar_t type = *p;
    if (!type) break;
    ++p;
    SStringW conversion(start, p - start);
    wchar_t buf[512];
    buf[0] = 0;
    switch (type) {
      case L's': {
        if (length == L"h") {
          const char* s = va_arg(ap, const char*);
          out += s ? FromUtf8(s) : SStringW(L"(null)");
        } else {
          const wchar_t* s = va_arg(ap, const wchar_t*);
          out += s ? s : L"(null)";
        }
        continue;
      }
      case L'c': {
        out += static_cast<wchar_t>(va_arg(ap, int));
        continue;
      }
      case L'd':
      case L'i':
      case L'u':
      case L'x':
      case L'X':
      case L'o': {
        // Rebuild the conversion with a length the runtime knows.
        SStringW s = conversion.substr(0, conversion.size() - 1);
        auto pos = s.find(L"I64");
        if (pos != SStringW::npos) s.replace(pos, 3, L"ll");
        s += type;
        if (length == L"ll" || length == L"q" || length == L"j") std::swprintf(buf, 512, s.c_str(), va_arg(ap, long long));
        else if (length == L"l" || length == L"z" || length == L"t") std::swprintf(buf, 512, s.c_str(), va_arg(ap, long));
        else std::swprintf(buf, 512, s.c_str(), va_arg(ap, int));
        break;
      }
      case L'f':
      case L'F':
      case L'e':
      case L'E':
      case L'g':
      case L'G':
        if (length == L"L") std::swprintf(buf, 512, conversion.c_str(), va_arg(ap, long double));
        else std::swprintf(buf, 512, conversion.c_str(), va_arg(ap, double));
        break;
      case L'p': std::swprintf(buf, 512, L"%p", va_arg(ap, void*)); break;
      default:
        out += conversion;  // unknown conversion: kept as text, no argument taken
        continue;
    }
    out += buf;
  }
  return out;
}

}  // namespace SOUI

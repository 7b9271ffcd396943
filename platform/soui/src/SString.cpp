#include "soui/SString.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace SOUI {

SStringW SFormat(const wchar_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SStringW out = SFormatV(fmt, ap);
  va_end(ap);
  return out;
}

namespace {

// Widths and precisions beyond this are refused: nothing real needs them and
// they would make one conversion as large as the caller likes.
constexpr int kMaxField = 4096;

// One conversion after its '%': flags, width, precision, length, type.
struct Conversion {
  SStringW flags;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  SStringW length;     // normalised: "", "h", "hh", "l", "ll", "L", "z", "t"
  wchar_t type = 0;
  bool tooLarge = false;
};

// Digits or '*' (taken from the arguments); -1 when neither is there.
int ReadNumber(const wchar_t*& p, va_list& ap, bool* starNegative) {
  if (*p == L'*') {
    ++p;
    const int n = va_arg(ap, int);
    if (n < 0) {
      *starNegative = true;
      return n == -2147483647 - 1 ? 2147483647 : -n;
    }
    return n;
  }
  if (*p < L'0' || *p > L'9') return -1;
  long long n = 0;
  while (*p >= L'0' && *p <= L'9') {
    if (n <= kMaxField) n = n * 10 + (*p - L'0');
    ++p;
  }
  return static_cast<int>(n > kMaxField ? kMaxField + 1 : n);
}

// Reads a conversion; false when the text ends inside it.
bool ParseConversion(const wchar_t*& p, va_list& ap, Conversion* conv) {
  while (*p && std::wcschr(L"-+ #0", *p)) conv->flags += *p++;
  bool negative = false;
  conv->width = ReadNumber(p, ap, &negative);
  if (negative) conv->flags += L'-';  // a negative '*' width left-justifies
  if (*p == L'.') {
    ++p;
    bool negativePrecision = false;
    conv->precision = ReadNumber(p, ap, &negativePrecision);
    if (negativePrecision) conv->precision = -1;  // as if none were given
    else if (conv->precision < 0) conv->precision = 0;  // "." alone is zero
  }
  if (*p == L'I' && p[1] == L'6' && p[2] == L'4') {  // the other platform's 64-bit length
    conv->length = L"ll";
    p += 3;
  } else {
    while (*p && std::wcschr(L"hlLqjzt", *p)) conv->length += *p++;
    if (conv->length == L"q" || conv->length == L"j") conv->length = L"ll";
  }
  conv->tooLarge = conv->width > kMaxField || conv->precision > kMaxField;
  conv->type = *p;
  if (!conv->type) return false;
  ++p;
  return true;
}

// The conversion for the runtime's formatter, numbers written out.
SStringW RuntimeConversion(const Conversion& conv) {
  SStringW s = L"%" + conv.flags;
  if (conv.width >= 0) s += std::to_wstring(conv.width);
  if (conv.precision >= 0) s += L"." + std::to_wstring(conv.precision);
  return s + conv.length + conv.type;
}

template <class T>
SStringW RunRuntime(const Conversion& conv, T value) {
  if (conv.tooLarge) return SStringW();
  std::vector<wchar_t> buf(static_cast<size_t>(std::max(conv.width, 0) + std::max(conv.precision, 0)) + 64);
  const int n = std::swprintf(buf.data(), buf.size(), RuntimeConversion(conv).c_str(), value);
  return n < 0 ? SStringW() : SStringW(buf.data(), static_cast<size_t>(n));
}

// Width (and '-') applied to a text the formatter made itself.
SStringW Pad(SStringW text, const Conversion& conv) {
  if (conv.tooLarge) return SStringW();
  if (conv.width > static_cast<int>(text.size())) {
    const SStringW fill(static_cast<size_t>(conv.width) - text.size(), L' ');
    text = conv.flags.find(L'-') != SStringW::npos ? text + fill : fill + text;
  }
  return text;
}

}  // namespace

SStringW SFormatV(const wchar_t* fmt, va_list ap) {
  SStringW out;
  if (!fmt) return out;
  va_list args;
  va_copy(args, ap);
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
    const wchar_t* start = p++;
    Conversion conv;
    if (!ParseConversion(p, args, &conv)) break;
    const SStringW asWritten(start, static_cast<size_t>(p - start));
    SStringW text;
    switch (conv.type) {
      case L's': {
        SStringW s;
        if (conv.length == L"h") {
          const char* narrow = va_arg(args, const char*);
          s = narrow ? FromUtf8(narrow) : SStringW(L"(null)");
        } else {
          const wchar_t* wide = va_arg(args, const wchar_t*);
          s = wide ? wide : L"(null)";
        }
        if (conv.precision >= 0 && static_cast<size_t>(conv.precision) < s.size()) s.resize(static_cast<size_t>(conv.precision));
        text = Pad(std::move(s), conv);
        break;
      }
      case L'c':
        text = Pad(SStringW(1, static_cast<wchar_t>(va_arg(args, int))), conv);
        break;
      case L'd':
      case L'i':
      case L'u':
      case L'x':
      case L'X':
      case L'o':
        if (conv.length == L"ll") text = RunRuntime(conv, va_arg(args, long long));
        else if (conv.length == L"l" || conv.length == L"z" || conv.length == L"t") text = RunRuntime(conv, va_arg(args, long));
        else text = RunRuntime(conv, va_arg(args, int));
        break;
      case L'f':
      case L'F':
      case L'e':
      case L'E':
      case L'g':
      case L'G':
        if (conv.length == L"L") text = RunRuntime(conv, va_arg(args, long double));
        else text = RunRuntime(conv, va_arg(args, double));
        break;
      case L'p': {
        Conversion plain;
        plain.type = L'p';
        text = Pad(RunRuntime(plain, va_arg(args, void*)), conv);
        break;
      }
      default:
        out += asWritten;  // unknown conversion: kept as text, no argument taken
        continue;
    }
    // The argument is taken either way, so later conversions stay in step.
    out += conv.tooLarge ? asWritten : text;
  }
  va_end(args);
  return out;
}

}  // namespace SOUI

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
struct Spec {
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
bool ParseSpec(const wchar_t*& p, va_list& ap, Spec* spec) {
  while (*p && std::wcschr(L"-+ #0", *p)) spec->flags += *p++;
  bool negative = false;
  spec->width = ReadNumber(p, ap, &negative);
  if (negative) spec->flags += L'-';  // a negative '*' width left-justifies
  if (*p == L'.') {
    ++p;
    bool negativePrecision = false;
    spec->precision = ReadNumber(p, ap, &negativePrecision);
    if (negativePrecision) spec->precision = -1;  // as if none were given
    else if (spec->precision < 0) spec->precision = 0;  // "." alone is zero
  }
  if (*p == L'I' && p[1] == L'6' && p[2] == L'4') {  // the other platform's 64-bit length
    spec->length = L"ll";
    p += 3;
  } else {
    while (*p && std::wcschr(L"hlLqjzt", *p)) spec->length += *p++;
    if (spec->length == L"q" || spec->length == L"j") spec->length = L"ll";
  }
  spec->tooLarge = spec->width > kMaxField || spec->precision > kMaxField;
  spec->type = *p;
  if (!spec->type) return false;
  ++p;
  return true;
}

// The conversion for the runtime's formatter, numbers written out.
SStringW RuntimeConversion(const Spec& spec) {
  SStringW s = L"%" + spec.flags;
  if (spec.width >= 0) s += std::to_wstring(spec.width);
  if (spec.precision >= 0) s += L"." + std::to_wstring(spec.precision);
  return s + spec.length + spec.type;
}

template <class T>
SStringW RunRuntime(const Spec& spec, T value) {
  if (spec.tooLarge) return SStringW();
  std::vector<wchar_t> buf(static_cast<size_t>(std::max(spec.width, 0) + std::max(spec.precision, 0)) + 64);
  const int n = std::swprintf(buf.data(), buf.size(), RuntimeConversion(spec).c_str(), value);
  return n < 0 ? SStringW() : SStringW(buf.data(), static_cast<size_t>(n));
}

// Width (and '-') applied to a text the formatter made itself.
SStringW Pad(SStringW text, const Spec& spec) {
  if (spec.tooLarge) return SStringW();
  if (spec.width > static_cast<int>(text.size())) {
    const SStringW fill(static_cast<size_t>(spec.width) - text.size(), L' ');
    text = spec.flags.find(L'-') != SStringW::npos ? text + fill : fill + text;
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
    Spec spec;
    if (!ParseSpec(p, args, &spec)) break;
    const SStringW asWritten(start, static_cast<size_t>(p - start));
    SStringW text;
    switch (spec.type) {
      case L's': {
        SStringW s;
        if (spec.length == L"h") {
          const char* narrow = va_arg(args, const char*);
          s = narrow ? FromUtf8(narrow) : SStringW(L"(null)");
        } else {
          const wchar_t* wide = va_arg(args, const wchar_t*);
          s = wide ? wide : L"(null)";
        }
        if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < s.size()) s.resize(static_cast<size_t>(spec.precision));
        text = Pad(std::move(s), spec);
        break;
      }
      case L'c':
        text = Pad(SStringW(1, static_cast<wchar_t>(va_arg(args, int))), spec);
        break;
      case L'd':
      case L'i':
      case L'u':
      case L'x':
      case L'X':
      case L'o':
        if (spec.length == L"ll") text = RunRuntime(spec, va_arg(args, long long));
        else if (spec.length == L"l" || spec.length == L"z" || spec.length == L"t") text = RunRuntime(spec, va_arg(args, long));
        else text = RunRuntime(spec, va_arg(args, int));
        break;
      case L'f':
      case L'F':
      case L'e':
      case L'E':
      case L'g':
      case L'G':
        if (spec.length == L"L") text = RunRuntime(spec, va_arg(args, long double));
        else text = RunRuntime(spec, va_arg(args, double));
        break;
      case L'p': {
        Spec plain;
        plain.type = L'p';
        text = Pad(RunRuntime(plain, va_arg(args, void*)), spec);
        break;
      }
      default:
        out += asWritten;  // unknown conversion: kept as text, no argument taken
        continue;
    }
    // The argument is taken either way, so later conversions stay in step.
    out += spec.tooLarge ? asWritten : text;
  }
  va_end(args);
  return out;
}

}  // namespace SOUI

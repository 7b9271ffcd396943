/*
 * Converts text between wide characters, UTF-8, code page 936 and the thread's ANSI code page,
 * turns numbers into text and back, splits lists and cuts up module paths. Wide text is the hub:
 * going between UTF-8 and code page 936 takes two steps through it. A failed conversion gives an
 * empty string, so callers can't tell it from empty input. The path functions build on one
 * another, from the module's full path down to its folder, file name or root.
 */
#include "common/Convert.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

namespace {

// Paths are divided at this character alone; a backslash counts as part of a name.
constexpr char kSep = '/';

// The result runs to the first NUL. Plain ASCII, most names and every key,
// widens byte for byte; other text is sized, then converted into the string.
std::wstring ToWide(UINT codePage, const char* text) {
  if (!text || !*text) return std::wstring();
  const size_t length = std::strlen(text);
  // The cast matters where char is signed: a byte such as 0xE4 would be negative and pass for
  // ASCII. Other code pages skip this shortcut.
  if (codePage == CP_UTF8 &&
      std::all_of(text, text + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::wstring(text, text + length);
  }
  // The conversion call takes its length as an int, so longer text is refused rather than cut.
  if (length > 0x7FFFFFFF) return std::wstring();
  const int bytes = static_cast<int>(length);
  const int chars = MultiByteToWideChar(codePage, 0, text, bytes, nullptr, 0);
  if (chars <= 0) return std::wstring();
  std::wstring result(static_cast<size_t>(chars), L'\0');
  if (MultiByteToWideChar(codePage, 0, text, bytes, result.data(), chars) <= 0) return std::wstring();
  // As with the C text, the result ends at its first NUL.
  result.resize(std::wcslen(result.c_str()));
  return result;
}

// The length -1 makes both calls count the terminator: "AB" needs 3 bytes, and building the result
// from the C text drops the last one again.
std::string ToNarrow(UINT codePage, const wchar_t* text) {
  if (!text || !*text) return std::string();
  const int bytes = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(bytes)]());
  if (WideCharToMultiByte(codePage, 0, text, -1, buffer.get(), bytes, nullptr, nullptr) <= 0) return std::string();
  return std::string(buffer.get());
}

// The code-page-936 pair sizes the result without its terminator and
// converts straight into the string.
std::string WideToGbk(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(936, 0, wide.c_str(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string result(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(936, 0, wide.c_str(), length, result.data(), bytes, nullptr, nullptr) <= 0)
    return std::string();
  return result;
}

// Passing the length leaves the terminator out of the count, so the string is sized exactly: the
// two bytes D6 D0 give one character.
std::wstring GbkToWide(const char* text) {
  if (!text || !*text) return std::wstring();
  const int length = static_cast<int>(std::strlen(text));
  const int chars = MultiByteToWideChar(936, 0, text, length, nullptr, 0);
  if (chars <= 0) return std::wstring();
  std::wstring result(static_cast<size_t>(chars), L'\0');
  if (MultiByteToWideChar(936, 0, text, length, result.data(), chars) <= 0) return std::wstring();
  return result;
}

// A null module means the executable. The path comes back in the thread's ANSI code page, and one
// that doesn't fit is cut to 999 characters.
std::string ModulePath(HMODULE module) {
  wchar_t buffer[1000] = {};
  const DWORD n = GetModuleFileNameW(module, buffer, 1000);
  if (n == 0) return std::string();
  buffer[999] = L'\0';
  return WideToAnsi(buffer);
}

// The separator stays, so a file name can be appended directly: "/opt/app/run" gives "/opt/app/".
// A path without one gives an empty text.
std::string UpToLast(const std::string& path) {
  const auto pos = path.rfind(kSep);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

}  // namespace

std::string WideToUtf8(const wchar_t* text) { return ToNarrow(CP_UTF8, text); }
// Passes through the C text, so anything after an embedded NUL is lost; the other overloads taking
// a string object do the same.
std::string WideStringToUtf8(const std::wstring& text) { return WideToUtf8(text.c_str()); }
std::wstring Utf8ToWide(const char* text) { return ToWide(CP_UTF8, text); }
std::wstring Utf8StringToWide(const std::string& text) { return Utf8ToWide(text.c_str()); }

std::string Utf8ToGbk(const char* text) { return WideToGbk(Utf8ToWide(text)); }
std::string GbkToUtf8(const char* text) {
  const std::wstring wide = GbkToWide(text);
  return WideToUtf8(wide.c_str());
}
std::string GbkToUtf8(const std::string& text) { return GbkToUtf8(text.c_str()); }

// The code page follows the calling thread's locale, so the same text may give different bytes on
// another thread.
std::string WideToAnsi(const wchar_t* text) { return ToNarrow(CP_THREAD_ACP, text); }
std::string WideToAnsi(const std::wstring& text) { return WideToAnsi(text.c_str()); }
std::wstring AnsiToCStringW(const char* text) { return ToWide(CP_THREAD_ACP, text); }
std::wstring AnsiToCStringW(const std::string& text) { return AnsiToCStringW(text.c_str()); }

float StringToFloat(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

// Reads up to the first character that doesn't fit: "12ab" gives 12 and "ab" gives 0. The wider
// type lets overflow be seen and clamped, so "3000000000" gives 2147483647.
int StringToInt(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Six decimals are written whatever the value: 1.5 becomes "1.500000".
std::string FloatToString(float value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');  // very large values
  std::snprintf(big.data(), big.size(), "%f", static_cast<double>(value));
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string IntToString(int value) { return std::to_string(value); }

// Negative values show their 32-bit pattern, so -1 gives "FFFFFFFF"; there is no "0x" in front and
// no padding.
std::wstring IntToHexString(int value) {
  wchar_t buffer[16];
  std::swprintf(buffer, 16, L"%X", static_cast<unsigned>(value));
  return buffer;
}

// Undoes IntToHexString by keeping the low 32 bits: "FFFFFFFF" is read as 4294967295 and returned
// as -1. Empty or non-hexadecimal text gives 0, and so does "-5", since the prefix lands before
// the sign.
int HexStringToInt(const std::wstring& text) {
  std::wstring prefixed = text;
  if (prefixed.compare(0, 2, L"0x") != 0 && prefixed.compare(0, 2, L"0X") != 0) prefixed = L"0x" + prefixed;
  const long long value = std::wcstoll(prefixed.c_str(), nullptr, 16);
  return static_cast<int>(static_cast<unsigned>(static_cast<unsigned long long>(value)));
}

// Appends to list without clearing it, and the returned count includes what was already there.
// Empty pieces are dropped: "a,,b" split at "," adds "a" and "b".
int SplitString(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& list) {
  // An empty separator would be found at pos every time without moving it on, and the loop below
  // would never end.
  if (separator.empty()) {
    if (!text.empty()) list.push_back(text);
    return static_cast<int>(list.size());
  }
  size_t pos = 0;
  for (;;) {
    const size_t next = text.find(separator, pos);
    if (next == std::wstring::npos) {
      if (pos < text.size()) list.push_back(text.substr(pos));
      break;
    }
    // In "a,,b" the second search starts at 2 and finds the separator at 2, so there is no piece
    // to add.
    if (next > pos) list.push_back(text.substr(pos, next - pos));
    pos = next + separator.size();
  }
  return static_cast<int>(list.size());
}

std::string GetExePathA() { return ModulePath(nullptr); }
std::string GetExeFolderA() { return UpToLast(GetExePathA()); }

std::string GetExeFileNameA() {
  const std::string path = GetExePathA();
  const auto pos = path.rfind(kSep);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// A name that isn't loaded gives a null handle, just as a null name does, so both return the
// executable's path instead of an empty text.
std::string GetModulePathA(const char* moduleName) {
  HMODULE module = moduleName ? GetModuleHandleA(moduleName) : nullptr;
  return ModulePath(module);
}

std::string GetModuleFolderA(const char* moduleName) { return UpToLast(GetModulePathA(moduleName)); }

// Cuts after the first separator: an absolute path gives "/", a relative "bin/run" gives "bin/".
std::string GetModuleRootA(const char* moduleName) {
  const std::string path = GetModulePathA(moduleName);
  const auto pos = path.find(kSep);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

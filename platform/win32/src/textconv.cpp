/*
 * Converts text between byte code pages and wide characters under the Windows calling rules. Apart
 * from a shortcut for ASCII, both public functions build the whole result in a temporary string
 * and only then compare it with the caller's buffer, so a buffer that is too small stays
 * unwritten. Pages accepted by IsUtf8Page, the system defaults among them, use the UTF-8 coders
 * here; page 936 goes through IconvAll, and other pages are refused.
 */
#include "win32/textconv.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

bool IsUtf8Page(UINT codePage) {
  return codePage == CP_UTF8 || codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP;
}

bool InRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Decodes UTF-8, replacing each maximal ill-formed subpart by one U+FFFD.
// Returns false when anything was replaced.
bool DecodeUtf8(const unsigned char* s, size_t n, std::wstring& out) {
  bool clean = true;
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    int need = 0;
    // lo and hi bound only the first continuation byte. Raising lo after E0 and F0 rejects
    // overlong forms, and lowering hi after F4 stops at U+10FFFF. Lead bytes C0, C1 and F5 to FF,
    // like stray continuation bytes, end in the last branch.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (InRange(c, 0xC2, 0xDF)) {
      need = 1;
      cp = c & 0x1F;
    } else if (InRange(c, 0xE0, 0xEF)) {
      need = 2;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (InRange(c, 0xF0, 0xF4)) {
      need = 3;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      clean = false;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      const unsigned char lower = k == 0 ? lo : 0x80;
      const unsigned char upper = k == 0 ? hi : 0xBF;
      if (j >= n || !InRange(s[j], lower, upper)) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
      // 0x20AC.
      cp = (cp << 6) | (s[j] & 0x3F);
    }
    if (!ok) {
      // E2 82 41 yields one U+FFFD and then A, because j stops on 41 and that byte is read afresh.
      // j is at least i + 1, so the loop moves on.
      out.push_back(kReplacement);
      clean = false;
      i = j;  // resume at the byte that broke the sequence
      continue;
    }
    out.push_back(static_cast<wchar_t>(cp));
    i = j;
  }
  return clean;
}

// Expects no surrogate and nothing above U+10FFFF, which EncodeUtf8 ensures. 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Encodes wide text as UTF-8. A UTF-16 surrogate pair held in two wide
// characters is joined; a lone surrogate or a value beyond U+10FFFF becomes
// U+FFFD. Returns false when anything was replaced.
bool EncodeUtf8(const wchar_t* s, size_t n, std::string& out) {
  bool clean = true;
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = static_cast<char32_t>(s[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n) {
      const char32_t low = static_cast<char32_t>(s[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i consumes the low
        // half, which would otherwise be replaced as a lone surrogate.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      cp = kReplacement;
      clean = false;
    }
    AppendUtf8(cp, out);
  }
  return clean;
}

// Runs iconv over the whole input. An input unit iconv cannot take is skipped
// (skip bytes) and replaced by `substitute`. Returns false when the converter
// cannot be opened; `replaced` tells whether a substitution happened.
bool IconvAll(const char* to, const char* from, const char* in, size_t inBytes, size_t skip,
              const std::string& substitute, std::string& out, bool& replaced) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  replaced = false;
  // The size need not suffice for the whole text: on E2BIG the output so far has been appended and
  // src has advanced, so the loop goes on with the same buffer.
  std::string buffer(inBytes * 2 + 16, '\0');
  char* src = const_cast<char*>(in);
  size_t srcLeft = inBytes;
  while (srcLeft > 0) {
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer.data(), buffer.size() - dstLeft);
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ (cannot be held or ill-formed) or EINVAL (cut short at the end).
    out += substitute;
    replaced = true;
    // Capping the step at srcLeft keeps the unsigned count from wrapping when less than one unit
    // remains.
    const size_t step = std::min(skip, srcLeft);
    src += step;
    srcLeft -= step;
  }
  iconv_close(cd);
  return true;
}

const char kWideName[] = "WCHAR_T";
const char kGbkName[] = "CP936";

}  // namespace

// With length -1 the terminating zero is converted and counted, so "abc" returns 4; with an
// explicit length no terminator is added. outChars 0 asks for the size needed and writes nothing.
// A result of 0 means failure.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outChars) {
  if (!text || length == 0 || length < -1 || outChars < 0 || (outChars > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t n = length == -1 ? std::strlen(text) + 1 : static_cast<size_t>(length);
  // Plain ASCII, the usual text, widens in place with nothing allocated.
  if (IsUtf8Page(codePage) && n <= 0x7FFFFFFF &&
      std::all_of(text, text + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // n was bounded above so that this cast cannot overflow; each ASCII byte becomes one wide
    // character.
    const int needed = static_cast<int>(n);
    if (outChars == 0) return needed;
    if (needed > outChars) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::copy(text, text + n, out);
    return needed;
  }
  std::wstring wide;
  if (IsUtf8Page(codePage)) {
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(text), n, wide) && (flags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else if (codePage == 936) {
    std::string bytes;
    bool replaced = false;
    const wchar_t question = L'?';
    // The output bytes are later read as wchar_t units, so the substitute must be a whole wide
    // question mark; a single byte would misalign all that follows.
    if (!IconvAll(kWideName, kGbkName, text, n, 1, std::string(reinterpret_cast<const char*>(&question), sizeof question),
                  bytes, replaced)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (replaced && (flags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    wide.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The count is returned as an int, so a longer result is refused rather than wrapped.
  if (wide.size() > 0x7FFFFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const int needed = static_cast<int>(wide.size());
  if (outChars == 0) return needed;
  if (needed > outChars) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, wide.data(), wide.size() * sizeof(wchar_t));
  return needed;
}

// Follows the length and size query rules of MultiByteToWideChar, counting bytes on the output
// side.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int outBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!text || length == 0 || length < -1 || outBytes < 0 || (outBytes > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t n = length == -1 ? std::wcslen(text) + 1 : static_cast<size_t>(length);
  std::string narrow;
  if (IsUtf8Page(codePage)) {
    // As on Windows, UTF-8 takes no default character.
    if (defaultChar || usedDefaultChar) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (!EncodeUtf8(text, n, narrow) && (flags & WC_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else if (codePage == 936) {
    bool replaced = false;
    // Only the first byte of defaultChar is used, and a null or empty one gives '?'.
    const std::string substitute(1, defaultChar && *defaultChar ? *defaultChar : '?');
    if (!IconvAll(kGbkName, kWideName, reinterpret_cast<const char*>(text), n * sizeof(wchar_t), sizeof(wchar_t),
                  substitute, narrow, replaced)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // Set before the size checks, so a size query reports it too.
    if (usedDefaultChar) *usedDefaultChar = replaced ? TRUE : FALSE;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (narrow.size() > 0x7FFFFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const int needed = static_cast<int>(narrow.size());
  if (outBytes == 0) return needed;
  if (needed > outBytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, narrow.data(), narrow.size());
  return needed;
}

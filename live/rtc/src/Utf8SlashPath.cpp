/*
 * Converts a code-page path to UTF-8 with forward slashes; a failure leaves a usable buffer
 * holding an empty string, never a cut-off path.
 */
#include "rtc/Utf8SlashPath.h"

#include <algorithm>
#include <cstring>

#include "common/Convert.h"

bool ToUtf8SlashPath(const std::string& codePagePath, char* buffer, std::size_t bufferBytes) {
  if (buffer == nullptr || bufferBytes == 0) return false;
  buffer[0] = '\0';
  std::string utf8 = codePagePath.empty() ? std::string() : WideStringToUtf8(AnsiToCStringW(codePagePath));
  if (utf8.empty() && !codePagePath.empty()) return false;
  // Done after the conversion, since in double-byte code pages a backslash byte can be half of a
  // character.
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  // The terminator counts: a 10-byte path needs 11 bytes.
  if (utf8.size() + 1 > bufferBytes) return false;
  std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
  return true;
}

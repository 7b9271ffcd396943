// Wide text to and from UTF-8 for the arguments this layer hands to POSIX
// calls, over the layer's one UTF-8 codec.
#pragma once

#include <string>

#include "win32/textconv.h"

namespace win32::detail {

inline std::string WideToUtf8Local(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(bytes - 1));
  return out;
}

inline std::wstring Utf8ToWideLocal(const std::string& text) { return win32::WideFromUtf8(text); }

}  // namespace win32::detail

#include "IniText.h"

#include <windows.h>

#include <vector>

#include "common/Convert.h"

namespace KRV::detail {

std::optional<std::string> ReadIniValue(const std::string& path, const std::string& section, const std::string& key,
                                        unsigned bufferChars) {
  // A default no file can hold tells a missing key from an empty value.
  static const wchar_t kMissing[] = L"\x1F<missing>\x1F";
  std::vector<wchar_t> buffer(bufferChars ? bufferChars : 1, L'\0');
  GetPrivateProfileStringW(Utf8StringToWide(section).c_str(), Utf8StringToWide(key).c_str(), kMissing, buffer.data(),
                           static_cast<DWORD>(buffer.size()), Utf8StringToWide(path).c_str());
  const std::wstring value(buffer.data());
  if (value == kMissing) return std::nullopt;
  return WideStringToUtf8(value);
}

}  // namespace KRV::detail

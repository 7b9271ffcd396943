// One value of an INI file through the profile calls (section and key names
// without regard to case); nullopt when the file or the key is missing.
#pragma once

#include <optional>
#include <string>

namespace KRV::detail {

// bufferChars: the profile call's buffer, so a value is cut to bufferChars - 1.
std::optional<std::string> ReadIniValue(const std::string& path, const std::string& section, const std::string& key,
                                        unsigned bufferChars = 1024);

}  // namespace KRV::detail

// A small reader of INI text: [section] headers and key=value lines, names
// compared without regard to case, ';' and '#' comment lines.
#pragma once

#include <optional>
#include <string>

namespace KRV::detail {

std::optional<std::string> ReadIniValue(const std::string& path, const std::string& section, const std::string& key);

}  // namespace KRV::detail

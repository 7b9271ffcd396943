// The user's registry file and system-parameter file as text, in the
// stand-in's own formats; read from the user's data folder, so parsed as
// outside input. Not for system code.
#pragma once

#include <map>
#include <string>

#include "win32/types.h"

namespace win32::detail {

struct RegistryValue {
  DWORD type = 0;
  std::string data;
  bool operator==(const RegistryValue&) const = default;
};
// key path (lower case) -> value name (lower case) -> value
using RegistryStore = std::map<std::string, std::map<std::string, RegistryValue>>;
// Lines "K <hex path>" and "V <hex path> <hex name> <type> <hex data>"; any
// other line is skipped.
RegistryStore ParseRegistryText(const std::string& text);
std::string RegistryText(const RegistryStore& store);

// Lines "name=value"; a line without '=' is skipped.
std::map<std::string, std::string> ParseParamsText(const std::string& text);
std::string ParamsText(const std::map<std::string, std::string>& params);
// "left,top,right,bottom" of a rectangle with a size; false otherwise.
bool ParseWorkArea(const std::string& text, RECT* out);

}  // namespace win32::detail

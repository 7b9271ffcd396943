/*
 * Tries the environment variable first, then the ini file next to the running executable, and
 * gives an empty string when neither names a hub.
 */
#include "HubSetting.h"

#include <cstdlib>
#include <string>

#include "win32/ini.h"
#include "win32/module.h"
#include "win32/textconv.h"

namespace rtcsdk {

std::string HubSocketFromSetting() {
  if (const char* env = std::getenv("KORVEL_MEDIA_HUB"); env && *env) return env;
  wchar_t exe[MAX_PATH * 2] = {};
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 2);
  std::wstring folder(exe, n);
  const size_t slash = folder.find_last_of(L"/\\");
  if (n == 0 || slash == std::wstring::npos) return std::string();
  // The slash is kept, so C:\app\a.exe leads to C:\app\korvel_service.ini.
  const std::wstring ini = folder.substr(0, slash + 1) + L"korvel_service.ini";
  wchar_t value[1024] = {};
  DWORD len = GetPrivateProfileStringW(L"service", L"media_hub", L"", value, 1024, ini.c_str());
  return win32::Utf8FromWide(std::wstring(value, len));
}

}  // namespace rtcsdk

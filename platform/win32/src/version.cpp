#include "win32/version.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>

#include "win32/detail/exports.h"

namespace {

// Guards the configured version.
std::mutex& VersionMutex() {
  static std::mutex mutex;
  return mutex;
}

win32::OsVersionConfig EnvironmentVersion() {
  win32::OsVersionConfig version;
  if (const char* text = std::getenv("KORVEL_OS_VERSION"); text && *text) {
    if (!win32::ParseOsVersion(text, &version))
      std::fprintf(stderr, "version: bad KORVEL_OS_VERSION \"%s\", using 10.0\n", text);
  }
  return version;
}

win32::OsVersionConfig& VersionLocked() {
  static win32::OsVersionConfig version = EnvironmentVersion();
  return version;
}

}  // namespace

namespace win32 {

bool ParseOsVersion(const std::string& text, OsVersionConfig* out) {
  OsVersionConfig version;
  version.build = 0;
  unsigned long major = 0, minor = 0, build = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%lu.%lu%n", &major, &minor, &used) != 2) return false;
  std::string rest = text.substr(static_cast<std::size_t>(used));
  if (!rest.empty() && rest[0] == '.') {
    if (std::sscanf(rest.c_str(), ".%lu%n", &build, &used) != 1) return false;
    rest = rest.substr(static_cast<std::size_t>(used));
  }
  while (!rest.empty()) {
    if (rest[0] != ',') return false;
    rest = rest.substr(1);
    const std::string item = rest.substr(0, rest.find(','));
    rest = rest.substr(item.size());
    unsigned long sp = 0;
    if (item == "server") {
      version.productType = VER_NT_SERVER;
    } else if (item == "workstation") {
      version.productType = VER_NT_WORKSTATION;
    } else if (std::sscanf(item.c_str(), "sp%lu%n", &sp, &used) == 1 && static_cast<std::size_t>(used) == item.size() &&
               sp < 100) {
      version.servicePackMajor = static_cast<WORD>(sp);
    } else {
      return false;
    }
  }
  if (major > 1000 || minor > 1000) return false;
  version.major = static_cast<DWORD>(major);
  version.minor = static_cast<DWORD>(minor);
  version.build = static_cast<DWORD>(build);
  if (out) *out = version;
  return true;
}

void SetOsVersion(const OsVersionConfig& version) {
  std::lock_guard<std::mutex> lock(VersionMutex());
  VersionLocked() = version;
}

void ResetOsVersion() {
  std::lock_guard<std::mutex> lock(VersionMutex());
  VersionLocked() = EnvironmentVersion();
}

OsVersionConfig OsVersion() {
  std::lock_guard<std::mutex> lock(VersionMutex());
  return VersionLocked();
}

}  // namespace win32

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) return FALSE;
  const win32::OsVersionConfig version = win32::OsVersion();
  info->dwMajorVersion = version.major;
  info->dwMinorVersion = version.minor;
  info->dwBuildNumber = version.build;
  info->dwPlatformId = 2;
  std::wmemset(info->szCSDVersion, 0, 128);
  if (version.servicePackMajor)
    std::swprintf(info->szCSDVersion, 128, L"Service Pack %u", static_cast<unsigned>(version.servicePackMajor));
  if (info->dwOSVersionInfoSize >= sizeof(OSVERSIONINFOEXW)) {
    auto* ex = static_cast<OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = version.servicePackMajor;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0;
    ex->wProductType = version.productType;
    ex->wReserved = 0;
  }
  return TRUE;
}

namespace win32::detail {

void NtdllRtlGetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build) {
  const OsVersionConfig version = OsVersion();
  if (major) *major = version.major;
  if (minor) *minor = version.minor;
  // The high nibble marks a free (release) build.
  if (build) *build = version.build | 0xF0000000u;
}

}  // namespace win32::detail

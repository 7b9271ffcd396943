// The operating system's version, as configured: 10.0 workstation by default;
// the environment variable KORVEL_OS_VERSION ("major.minor[.build][,server][,spN]")
// or SetOsVersion replaces it. ntdll.dll's RtlGetNtVersionNumbers (library.h)
// reports the same major and minor.
#pragma once

#include <string>

#include "win32/types.h"

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXW : OSVERSIONINFOW {
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

// Fills the extended fields too when the size is that of OSVERSIONINFOEXW.
BOOL GetVersionExW(LPOSVERSIONINFOW info);

namespace win32 {

struct OsVersionConfig {
  DWORD major = 10;
  DWORD minor = 0;
  DWORD build = 19045;
  BYTE productType = VER_NT_WORKSTATION;
  WORD servicePackMajor = 0;
};

// False (and out untouched) for a text not of the form above.
bool ParseOsVersion(const std::string& text, OsVersionConfig* out);
void SetOsVersion(const OsVersionConfig& version);
// Back to the environment's version or the default.
void ResetOsVersion();
OsVersionConfig OsVersion();

}  // namespace win32

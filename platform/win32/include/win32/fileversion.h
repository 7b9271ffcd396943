// A file's version resource: here the fixed file version of an executable
// or library is a VS_FIXEDFILEINFO in its ELF section ".korvel_version"
// (KORVEL_FILE_VERSION_RESOURCE puts one there); the language-dependent
// string tables do not exist. Any thread.
#pragma once

#include "win32/types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812
#endif

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u

// 0 (and ERROR_RESOURCE_DATA_NOT_FOUND) for a file without the resource, a
// file that is not ELF, or one above 1 GiB.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// Only the root block "\\" exists: *buffer points at the VS_FIXEDFILEINFO
// inside data.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);

// The resource of a program or library, placed by the linker.
#define KORVEL_FILE_VERSION_RESOURCE(name, a, b, c, d)                                                      \
  extern const VS_FIXEDFILEINFO name;                                                                     \
  __attribute__((section(".korvel_version"), used)) const VS_FIXEDFILEINFO name = {                      \
      VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, ((a) << 16) | (b), ((c) << 16) | (d), ((a) << 16) | (b), \
      ((c) << 16) | (d), 0x3F, 0, 0x40004, 1, 0, 0, 0}

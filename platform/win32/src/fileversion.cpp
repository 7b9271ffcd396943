/*
 * Reads a version record out of a named section of a 64-bit ELF file and serves it through the
 * three Win32 version calls. A caller asks for the size, passes a buffer of at least that size to
 * be filled, then queries that buffer for a pointer to the record. The size and fill calls each
 * open and parse the file anew, since no state is kept between calls.
 */
#include "win32/fileversion.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "win32/textconv.h"

namespace {

constexpr std::uint64_t kMaxFileBytes = 1ull << 30;

// The section's VS_FIXEDFILEINFO, read from a 64-bit ELF file.
bool ReadFixedInfo(LPCWSTR fileName, VS_FIXEDFILEINFO* out) {
  if (fileName == nullptr) return false;
  std::ifstream in(win32::Utf8FromWide(fileName), std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  // A failed tellg gives -1, which becomes a huge unsigned value and is turned away by the size
  // limit below.
  const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
  if (size < sizeof(Elf64_Ehdr) || size > kMaxFileBytes) return false;
  auto readAt = [&](std::uint64_t offset, void* to, std::uint64_t bytes) {
    // Subtracting from size instead of adding offset and bytes keeps a large offset from wrapping
    // past the check.
    if (offset > size || bytes > size - offset) return false;
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(static_cast<char*>(to), static_cast<std::streamsize>(bytes)));
  };
  Elf64_Ehdr header{};
  if (!readAt(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shstrndx >= header.e_shnum) {
    return false;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!readAt(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return false;
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (names.sh_size > (1u << 20)) return false;
  std::string table(names.sh_size, '\0');
  if (!readAt(names.sh_offset, table.data(), table.size())) return false;
  for (const Elf64_Shdr& section : sections) {
    // The string keeps a terminator after its last byte, so strcmp stops there even if the table's
    // last name lacks one.
    if (section.sh_name >= table.size() || std::strcmp(table.c_str() + section.sh_name, ".korvel_version") != 0)
      continue;
    // A NOBITS section takes up no file bytes, so its offset leads to no record.
    if (section.sh_type == SHT_NOBITS || section.sh_size < sizeof(VS_FIXEDFILEINFO)) return false;
    VS_FIXEDFILEINFO info{};
    if (!readAt(section.sh_offset, &info, sizeof info) || info.dwSignature != VS_FFI_SIGNATURE) return false;
    *out = info;
    return true;
  }
  return false;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle) {
  if (handle) *handle = 0;
  VS_FIXEDFILEINFO info{};
  if (!ReadFixedInfo(fileName, &info)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return sizeof(VS_FIXEDFILEINFO);
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
  VS_FIXEDFILEINFO info{};
  if (data == nullptr || length < sizeof info || !ReadFixedInfo(fileName, &info)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  std::memcpy(data, &info, sizeof info);
  return TRUE;
}

// Only the root path is answered. The result points into the caller's block, so it lasts no longer
// than that block.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  if (block == nullptr || subBlock == nullptr || buffer == nullptr || std::wcscmp(subBlock, L"\\") != 0) return FALSE;
  auto* info = static_cast<const VS_FIXEDFILEINFO*>(block);
  if (info->dwSignature != VS_FFI_SIGNATURE) return FALSE;
  *buffer = const_cast<VS_FIXEDFILEINFO*>(info);
  if (length) *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

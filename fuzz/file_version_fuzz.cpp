// A file's version resource as the stand-in reads it from an ELF file: any
// bytes written to a file. Properties: nothing crashes, and a size is only
// reported for a resource that then reads back with its signature.
#include <cstdint>
#include <fstream>
#include <string>

#include "support/FuzzSupport.h"
#include "win32/fileversion.h"
#include "win32/textconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/file_version.bin";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::wstring wide = win32::WideFromUtf8(path);
  DWORD handle = 0;
  const DWORD bytes = GetFileVersionInfoSizeW(wide.c_str(), &handle);
  if (bytes == 0) return 0;
  std::string block(bytes, '\0');
  FUZZ_CHECK(GetFileVersionInfoW(wide.c_str(), 0, bytes, block.data()));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  FUZZ_CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length));
  FUZZ_CHECK(info != nullptr && info->dwSignature == VS_FFI_SIGNATURE && length == sizeof(VS_FIXEDFILEINFO));
  return 0;
}

// Image resources of any bytes decoded as the image skins decode them.
#include <cstdint>
#include <string>

#include "soui/SImgDecoder.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SOUI::IBitmap* bmp = SOUI::DecodePng(std::string(reinterpret_cast<const char*>(data), size));
  if (bmp) bmp->Release();
  return 0;
}

// Animated PNG files of any bytes decoded as the "apng" skin decodes them,
// under small limits so that each input stays quick.
#include <cstdint>
#include <string>

#include "soui/SApng.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SOUI::ApngLimits limits;
  limits.maxSide = 256;
  limits.maxFrames = 64;
  limits.maxComposedBytes = std::size_t{16} << 20;
  SOUI::ApngImage image;
  SOUI::DecodeApng(std::string(reinterpret_cast<const char*>(data), size), &image, nullptr, limits);
  return 0;
}

/*
 * Turns PNG bytes held in memory into a bitmap through libpng's simplified API. The resource route
 * splits an id into type and name, fetches the raw bytes and passes them to the same decoder. Both
 * routes report failure as a null pointer.
 */
#include "soui/SImgDecoder.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "GLog.h"
#include "soui/SResProvider.h"

namespace SOUI {

namespace {
constexpr png_uint_32 kMaxSide = 4096;
}

IBitmap* DecodePng(const std::string& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return nullptr;
  // The header's sides are checked before the buffer is sized, so the largest one is 4096 * 4096 *
  // 4 bytes, 64 MiB.
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 tells libpng that rows are packed, width * 4 bytes each.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  auto* bmp = new SBitmap();
  bmp->Init(static_cast<int>(image.width), static_cast<int>(image.height), pixels.data());
  return bmp;
}

IBitmap* LoadImageResource(const SStringW& resId) {
  SStringW type, name;
  ParseResID(resId, type, name, L"IMG");
  std::string bytes;
  if (!SResProviderMgr::GetRawBuffer(type, name, bytes)) return nullptr;
  IBitmap* bmp = DecodePng(bytes);
  if (!bmp) GLog::ErrorLogFmt("image %s:%s does not decode", ToUtf8(type).c_str(), ToUtf8(name).c_str());
  return bmp;
}

}  // namespace SOUI

/*
 * Decodes a PNG with libpng's simplified API into one packed integer per pixel, which turns
 * counting a colour into a plain comparison of numbers.
 */
#include "support/LivePicture.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace e2e {

bool Picture::Load(const std::string& path, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> buffer(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  width = int(image.width);
  height = int(image.height);
  pixels.resize(size_t(width) * size_t(height));
  for (size_t i = 0; i < pixels.size(); ++i) {
    const png_byte* p = &buffer[i * 4];
    // Bytes 0x12, 0x34, 0x56 become 0x123456; the top byte stays zero.
    pixels[i] = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  }
  return true;
}

// The mask clears the argument's top byte to match the stored form, so 0xFF112233 counts pixels
// equal to 0x112233.
std::size_t Picture::Count(std::uint32_t rgb) const {
  return std::size_t(std::count(pixels.begin(), pixels.end(), rgb & 0xFFFFFFu));
}

}  // namespace e2e

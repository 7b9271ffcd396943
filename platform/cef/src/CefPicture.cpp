/*
 * Writes BGRA pixels out as a PNG file and decodes PNG bytes back into BGRA pixels, both through
 * libpng's simplified API. Each direction accepts only sides of 1 to kMaxSide pixels and reports
 * failure by returning false with a reason in why, which may be null.
 */
#include "cef/CefPicture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cef_picture {
namespace {

void Say(std::string* why, const std::string& text) {
  if (why) *why = text;
}

}  // namespace

// The row stride of 0 passed to libpng means rows without padding, so bgra must hold width *
// height * 4 bytes.
bool WritePng(const std::string& path, const void* bgra, int width, int height, std::string* why) {
  if (!bgra || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    Say(why, "no pixels of a size a picture may have");
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_BGRA;
  // Written beside the target first, so a reader never sees half a picture.
  std::string part = path + ".part";
  if (!png_image_write_to_file(&image, part.c_str(), 0, bgra, 0, nullptr)) {
    Say(why, std::string("cannot write the picture: ") + image.message);
    std::remove(part.c_str());
    return false;
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    // The reason is built from errno before the remove below, which could overwrite it.
    Say(why, "cannot put the picture in place: " + std::string(std::strerror(errno)));
    std::remove(part.c_str());
    return false;
  }
  return true;
}

bool DecodePng(const std::string& bytes, Pixels& out, std::string* why) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    Say(why, std::string("not a PNG: ") + image.message);
    return false;
  }
  // The header's size is checked before the buffer is allocated, so a tiny input that claims a
  // huge picture does not get huge memory.
  if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(kMaxSide) ||
      image.height > static_cast<png_uint_32>(kMaxSide)) {
    png_image_free(&image);
    Say(why, "a picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels");
    return false;
  }
  image.format = PNG_FORMAT_BGRA;
  // The size depends on the format set just above: 3 x 2 pixels at 4 bytes each make 24 bytes.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    Say(why, std::string("a damaged PNG: ") + image.message);
    return false;
  }
  // out is written only once decoding has succeeded; on failure the caller's picture stays as it
  // was.
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.bgra = std::move(pixels);
  return true;
}

}  // namespace cef_picture

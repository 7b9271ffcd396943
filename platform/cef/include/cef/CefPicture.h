// Page pictures: the pixels an off-screen page painted (OnPaint's BGRA
// buffer, top row first, 4 * width bytes a row) as a PNG file, and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cef_picture {

// The largest side a picture may have, either way.
constexpr int kMaxSide = 8192;

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;  // width * height * 4 bytes
};

// Writes the pixels to path as a PNG; false (with why) when the size is
// outside 1..kMaxSide or the file cannot be written.
bool WritePng(const std::string& path, const void* bgra, int width, int height, std::string* why = nullptr);
// PNG bytes to BGRA pixels; false for data that is not a PNG, is damaged or
// is larger than kMaxSide either way.
bool DecodePng(const std::string& bytes, Pixels& out, std::string* why = nullptr);

}  // namespace cef_picture

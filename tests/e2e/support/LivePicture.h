// A picture the live program saved (KORVEL_PICTURES_DIR), read back with
// libpng so a test can ask what is on screen without comparing whole images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row, alpha dropped

  // False with a reason when the file is missing or not a PNG.
  bool Load(const std::string& path, std::string& error);
  // How many pixels have exactly that colour.
  std::size_t Count(std::uint32_t rgb) const;
};

}  // namespace e2e

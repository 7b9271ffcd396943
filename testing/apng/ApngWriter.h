// A small animated-PNG writer over libpng: each frame is encoded as a PNG of
// its own and its image data moved into the animation's chunks. Only for
// fixtures: it trusts its input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace apngwriter {

struct Frame {
  std::uint32_t width = 0, height = 0, x = 0, y = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, straight alpha
  std::uint16_t delayNum = 10, delayDen = 100;
  std::uint8_t dispose = 0;  // 0 none, 1 background, 2 previous
  std::uint8_t blend = 0;    // 0 source, 1 over
};

// One RGBA pixel repeated over w x h.
std::vector<std::uint8_t> Solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                std::uint8_t a);

// A plain PNG of one RGBA image.
std::string EncodePng(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba);

// An animated PNG of a w x h canvas. With defaultIsFrame0 the default image
// is the first frame; otherwise `hidden` (w x h RGBA) is a default image that
// is not part of the animation.
std::string EncodeApng(std::uint32_t w, std::uint32_t h, const std::vector<Frame>& frames, bool defaultIsFrame0 = true,
                       const std::vector<std::uint8_t>& hidden = {});

// The chunks of a PNG file in order, for tests that damage one.
struct Chunk {
  std::string type;
  std::size_t offset = 0;  // of the length field
  std::uint32_t length = 0;
};
std::vector<Chunk> ListChunks(const std::string& png);

}  // namespace apngwriter

/*
 * Builds PNG and animated PNG files as byte strings in memory. EncodeApng has libpng encode each
 * frame as a whole PNG, takes that apart again with ListChunks and ImageData, and writes the
 * compressed data back out through AddChunk, which gives it a new header and checksum. The fcTL
 * and fdAT chunks share one sequence counter, so the order of the writes decides their numbers. A
 * libpng failure comes out as std::runtime_error.
 */
#include "ApngWriter.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace apngwriter {

namespace {

// Reads through unsigned char, so bytes from 0x80 up are not sign-extended before the shifts. The
// bytes 00 00 00 0D give 13.
std::uint32_t Be32(const std::string& s, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void Put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
void Put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v & 0xFF));
}

// The length counts the data alone, while the CRC covers type and data, so those two are joined
// before the checksum is taken. Empty data, as for IEND, gives a 12-byte chunk.
void AddChunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type, 4);
  typed += data;
  out += typed;
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  Put32(out, static_cast<std::uint32_t>(crc));
}

// The joined IDAT data of a PNG.
std::string ImageData(const std::string& png) {
  std::string data;
  for (const Chunk& c : ListChunks(png))
    if (c.type == "IDAT") data.append(png, c.offset + 8, c.length);
  return data;
}

// The field order and widths are fixed by the format: five 32-bit values, two 16-bit ones and two
// bytes make 26 bytes.
std::string FrameControl(std::uint32_t seq, const Frame& f) {
  std::string d;
  Put32(d, seq);
  Put32(d, f.width);
  Put32(d, f.height);
  Put32(d, f.x);
  Put32(d, f.y);
  Put16(d, f.delayNum);
  Put16(d, f.delayDen);
  d.push_back(static_cast<char>(f.dispose));
  d.push_back(static_cast<char>(f.blend));
  return d;
}

}  // namespace

std::vector<std::uint8_t> Solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                std::uint8_t a) {
  std::vector<std::uint8_t> px;
  px.reserve(std::size_t{w} * h * 4);
  for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, a});
  return px;
}

std::string EncodePng(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports in size how much room the PNG needs.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error("png size");
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error("png write");
  // The second call sets size to the bytes it really wrote, so the spare end is cut off.
  out.resize(size);
  return out;
}

std::string EncodeApng(std::uint32_t w, std::uint32_t h, const std::vector<Frame>& frames, bool defaultIsFrame0,
                       const std::vector<std::uint8_t>& hidden) {
  const std::string first = EncodePng(frames.at(0).width, frames.at(0).height, frames.at(0).rgba);
  std::string out = first.substr(0, 8);
  // The header of the first frame's own PNG serves the canvas (same format).
  const std::vector<Chunk> chunks = ListChunks(first);
  std::string ihdr = first.substr(chunks.at(0).offset + 8, 13);
  std::string size;
  Put32(size, w);
  Put32(size, h);
  // Width and height are the first 8 of the 13 IHDR bytes; bit depth, colour type and the rest
  // stay as libpng wrote them.
  ihdr.replace(0, 8, size);
  AddChunk(out, "IHDR", ihdr);
  std::string actl;
  Put32(actl, static_cast<std::uint32_t>(frames.size()));
  // A play count of 0 means the animation loops forever.
  Put32(actl, 0);
  AddChunk(out, "acTL", actl);
  std::uint32_t seq = 0;
  // With no fcTL before it, this IDAT is a still image outside the animation and takes no sequence
  // number.
  if (!defaultIsFrame0) AddChunk(out, "IDAT", ImageData(EncodePng(w, h, hidden)));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    AddChunk(out, "fcTL", FrameControl(seq++, f));
    const std::string data = ImageData(EncodePng(f.width, f.height, f.rgba));
    if (i == 0 && defaultIsFrame0) {
      AddChunk(out, "IDAT", data);
    } else {
      std::string fdat;
      // fdAT data starts with its own sequence number. With two frames and the first as default
      // image, the numbers run fcTL 0, IDAT without one, fcTL 1, fdAT 2.
      Put32(fdat, seq++);
      fdat += data;
      AddChunk(out, "fdAT", fdat);
    }
  }
  AddChunk(out, "IEND", std::string());
  return out;
}

std::vector<Chunk> ListChunks(const std::string& png) {
  std::vector<Chunk> list;
  std::size_t pos = 8;
  while (pos + 12 <= png.size()) {
    Chunk c;
    c.offset = pos;
    c.length = Be32(png, pos);
    c.type = png.substr(pos + 4, 4);
    list.push_back(c);
    // The 12 bytes are length, type and CRC. IHDR at offset 8 with 13 data bytes puts the next
    // chunk at 33.
    pos += 12 + std::size_t{c.length};
  }
  return list;
}

}  // namespace apngwriter

/*
 * Turns the bytes of a PNG or animated PNG into a list of full-size pictures and draws them as a
 * skin. The decoder first walks the chunks and collects the frames, then rebuilds each frame as a
 * small PNG of its own, lets libpng decode it and blends it onto one running canvas. If the
 * animation data is inconsistent, the default image is decoded as a single frame instead. The skin
 * replaces its frames only after a decode succeeds, and treats the drawing state as the frame
 * number.
 */
#include "soui/SApng.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <optional>

#include "GLog.h"
#include "files/SafeFiles.h"
#include "soui/SResProvider.h"

namespace SOUI {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// 64 * 2^20 = 67,108,864 bytes, the most LoadFromFile will read.
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

// Each of the first three bytes is widened before its shift, because p[0] << 24 in plain int would
// overflow for bytes from 0x80 up. Bytes 00 00 01 2C give 300. The caller makes sure four bytes
// are there.
std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t Be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
void PutBe32(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v >> 24));
  s.push_back(static_cast<char>(v >> 16));
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}

// Writes length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data, which is why those two are joined first.
void AppendChunk(std::string& png, const char type[4], const std::string& data) {
  PutBe32(png, static_cast<std::uint32_t>(data.size()));
  std::string typed(type, 4);
  typed += data;
  png += typed;
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  PutBe32(png, static_cast<std::uint32_t>(crc));
}

// A view into the decoder's input. The data pointer owns nothing and is valid only as long as
// those bytes are.
struct Chunk {
  char type[5] = {};
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
};

// One frame as its fcTL chunk describes it. The delay is delayNum / delayDen seconds. Dispose 0
// keeps the canvas, 1 clears the region and 2 restores it; blend 0 overwrites and 1 blends over.
struct FrameControl {
  std::uint32_t width = 0, height = 0, x = 0, y = 0;
  std::uint16_t delayNum = 0, delayDen = 0;
  std::uint8_t dispose = 0, blend = 0;
  std::string data;  // the frame's zlib stream, joined
};

// Decodes one PNG in memory to BGRA with straight alpha; empty on failure.
std::optional<std::vector<std::uint8_t>> DecodeWhole(const std::string& bytes, std::uint32_t maxSide,
                                                     std::uint32_t* w, std::uint32_t* h) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  // libpng refuses the structure unless the version is set before reading begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // The header is known here but no pixel memory has been taken yet, so an oversized picture is
  // turned down before the allocation below.
  if (image.width == 0 || image.height == 0 || image.width > maxSide || image.height > maxSide) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Must follow the begin call, which fills in the file's own format. From here libpng converts
  // palette, grey and 16-bit data to four bytes a pixel, and PNG_IMAGE_SIZE counts with that.
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  *w = image.width;
  *h = image.height;
  return pixels;
}

// Init gets a bare pointer without a length, so bgra must hold w * h * 4 bytes.
SAutoRefPtr<IBitmap> MakeBitmap(int w, int h, const std::vector<std::uint8_t>& bgra) {
  SAutoRefPtr<IBitmap> bmp;
  bmp.Attach(new SBitmap());
  bmp->Init(w, h, bgra.data());
  return bmp;
}

// Non-premultiplied "over" of one pixel.
void BlendOver(std::uint8_t* dst, const std::uint8_t* src) {
  const unsigned sa = src[3];
  if (sa == 255) {
    std::memcpy(dst, src, 4);
    return;
  }
  if (sa == 0) return;
  const unsigned da = dst[3];
  // Alpha scaled by 255*255 to keep the arithmetic exact in integers.
  const unsigned a = sa * 255 + da * (255 - sa);
  if (a == 0) {
    std::memset(dst, 0, 4);
    return;
  }
  // Each colour is weighted by its share of the combined alpha, and a / 2 rounds. Source 200 at
  // alpha 128 over opaque 100: a = 65025, and (6528000 + 3238500 + 32512) / 65025 = 150.
  for (int c = 0; c < 3; ++c) {
    const unsigned v = (src[c] * sa * 255 + dst[c] * da * (255 - sa) + a / 2) / a;
    dst[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
  }
  // Brings alpha back from the 255 * 255 scale with rounding: 65025 becomes 255.
  dst[3] = static_cast<std::uint8_t>((a + 127) / 255);
}

// Decodes one input once. Walk adds to the fields and nothing resets them, so a second Run on the
// same object would start from old frames.
class Decoder {
 public:
  Decoder(const std::string& bytes, const ApngLimits& limits) : bytes_(bytes), limits_(limits) {}

  // Checks the signature, walks the chunks, then tries the animation and falls back to the still
  // image. On failure *out is left as it was.
  bool Run(ApngImage* out, std::string* why) {
    if (bytes_.size() < 8 || std::memcmp(bytes_.data(), kSignature, 8) != 0) return Fail(why, "not a PNG");
    std::string walkError;
    const bool animated = Walk(&walkError);
    // Without a header there is no size to check, so this ends the decode. Other faults found by
    // the walk cost only the animation.
    if (!ihdrSeen_) return Fail(why, walkError.empty() ? "no IHDR" : walkError);
    if (width_ == 0 || height_ == 0 || width_ > limits_.maxSide || height_ > limits_.maxSide)
      return Fail(why, "image size out of bounds");
    if (animated) {
      std::string composeError;
      if (Compose(out, &composeError)) return true;
      walkError = composeError;
    }
    // A plain PNG with sound chunks leaves walkError empty and logs nothing.
    if (!walkError.empty()) GLog::InfoLogFmt("apng: animation ignored (%s), default image used", walkError.c_str());
    return Static(out, why);
  }

 private:
  static bool Fail(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
  }

  // Walks the chunks; true when they describe a consistent animation.
  // Interpreted chunks must carry a correct CRC.
  bool Walk(std::string* error) {
    std::size_t pos = 8;
    bool idatSeen = false, fcTLBeforeIdat = false, ok = true, ended = false;
    // fcTL and fdAT chunks share one sequence, for example fcTL 0, fcTL 1, fdAT 2, fcTL 3.
    std::uint32_t nextSeq = 0;
    // Twelve bytes is the smallest chunk: length, type and CRC around no data. A shorter rest ends
    // the walk without an error.
    while (!ended && pos + 12 <= bytes_.size()) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data()) + pos;
      const std::uint32_t len = Be32(p);
      // The loop condition keeps this subtraction from wrapping. A bad length also hides where the
      // next chunk starts, so the walk cannot go on.
      if (len > 0x7FFFFFFFu || len > bytes_.size() - pos - 12) return Note(error, "chunk runs past the end");
      Chunk c;
      std::memcpy(c.type, p + 4, 4);
      c.data = p + 8;
      c.length = len;
      const std::uint32_t crc = Be32(p + 8 + len);
      // Advanced before the checks, so that each continue below moves on to the next chunk.
      pos += 12 + std::size_t{len};
      const std::string type(c.type, 4);
      const bool interpreted = type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "acTL" ||
                               type == "fcTL" || type == "fdAT" || type == "IDAT";
      if (interpreted) {
        uLong want = crc32(0L, Z_NULL, 0);
        // The CRC starts at the type, four bytes before the data, hence len + 4.
        want = crc32(want, p + 4, static_cast<uInt>(len + 4));
        if (static_cast<std::uint32_t>(want) != crc) {
          if (type == "IHDR") return Note(error, "IHDR checksum");
          ok = Note(error, type + " checksum");
          continue;
        }
      }
      if (type == "IHDR") {
        if (len != 13 || ihdrSeen_) return Note(error, "bad IHDR");
        ihdrSeen_ = true;
        width_ = Be32(c.data);
        height_ = Be32(c.data + 4);
        // Kept raw because FramePng reuses its bit depth, colour type and other settings for the
        // frames.
        ihdr_.assign(reinterpret_cast<const char*>(c.data), 13);
      } else if (type == "PLTE") {
        plte_.assign(reinterpret_cast<const char*>(c.data), len);
      } else if (type == "tRNS") {
        trns_.assign(reinterpret_cast<const char*>(c.data), len);
      } else if (type == "acTL") {
        // The frame count must come once and before the image data.
        if (len != 8 || idatSeen || acTLSeen_) {
          ok = Note(error, "misplaced acTL");
          continue;
        }
        acTLSeen_ = true;
        numFrames_ = Be32(c.data);
        if (numFrames_ == 0 || numFrames_ > limits_.maxFrames) ok = Note(error, "frame count out of bounds");
      } else if (type == "fcTL") {
        // The sequence number is compared only when the length is right, and the counter then
        // advances even on a mismatch.
        if (len != 26 || Be32(c.data) != nextSeq++) {
          ok = Note(error, "bad fcTL");
          continue;
        }
        // Bounds the list while it grows, whatever count acTL announced.
        if (frames_.size() >= limits_.maxFrames) {
          ok = Note(error, "too many frames");
          continue;
        }
        FrameControl f;
        f.width = Be32(c.data + 4);
        f.height = Be32(c.data + 8);
        f.x = Be32(c.data + 12);
        f.y = Be32(c.data + 16);
        f.delayNum = Be16(c.data + 20);
        f.delayDen = Be16(c.data + 22);
        f.dispose = c.data[24];
        f.blend = c.data[25];
        if (!idatSeen) fcTLBeforeIdat = true;
        frames_.push_back(std::move(f));
      } else if (type == "IDAT") {
        // Image data may be split over several IDAT chunks, which are joined in file order into
        // one zlib stream.
        idatSeen = true;
        // The default image is frame 0 only when an fcTL came before it.
        if (fcTLBeforeIdat && frames_.size() == 1) frames_[0].data.append(reinterpret_cast<const char*>(c.data), len);
      } else if (type == "fdAT") {
        // When the default image is frame 0, that frame takes its data from IDAT, so an fdAT
        // before the second fcTL is refused.
        if (len < 4 || Be32(c.data) != nextSeq++ || frames_.empty() || (fcTLBeforeIdat && frames_.size() == 1)) {
          ok = Note(error, "bad fdAT");
          continue;
        }
        // Dropping the four sequence bytes leaves the same kind of data an IDAT holds.
        frames_.back().data.append(reinterpret_cast<const char*>(c.data) + 4, len - 4);
      } else if (type == "IEND") {
        ended = true;
      }
    }
    // An ordinary still image: false, but with no reason noted for it.
    if (!acTLSeen_) return false;
    if (!ok) return false;
    if (frames_.size() != numFrames_) return Note(error, "frame count does not match acTL");
    return true;
  }

  // Keeps the first reason; always false, so "ok = Note(...)" marks the walk bad.
  static bool Note(std::string* error, const std::string& reason) {
    if (error && error->empty()) *error = reason;
    return false;
  }

  // Plays the frames in order on one canvas and stores a full copy after each. Walk must have
  // returned true, which means there is at least one frame and front() is valid.
  bool Compose(ApngImage* out, std::string* error) {
    const std::size_t canvasBytes = std::size_t{width_} * height_ * 4;
    // Dividing the bound avoids a product that could overflow. A 100 x 100 canvas takes 40,000
    // bytes, so a bound of 1,000,000 would allow 25 frames.
    if (canvasBytes == 0 || frames_.size() > limits_.maxComposedBytes / canvasBytes)
      return Note(error, "composed frames over the memory bound");
    const FrameControl& first = frames_.front();
    if (first.x != 0 || first.y != 0 || first.width != width_ || first.height != height_)
      return Note(error, "first frame does not cover the canvas");
    for (const FrameControl& f : frames_) {
      // The offset tests come first so that the subtractions cannot wrap. On a canvas 100 wide, x
      // = 90 with width 20 fails because 20 > 10.
      if (f.width == 0 || f.height == 0 || f.x > width_ || f.y > height_ || f.width > width_ - f.x ||
          f.height > height_ - f.y)
        return Note(error, "frame region outside the canvas");
      if (f.dispose > 2 || f.blend > 1) return Note(error, "bad dispose or blend");
      if (f.data.empty()) return Note(error, "frame without data");
    }
    std::vector<std::uint8_t> canvas(canvasBytes, 0);
    std::vector<std::uint8_t> saved;
    ApngImage result;
    result.width = static_cast<int>(width_);
    result.height = static_cast<int>(height_);
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const FrameControl& f = frames_[i];
      std::uint32_t fw = 0, fh = 0;
      auto pixels = DecodeWhole(FramePng(f), limits_.maxSide, &fw, &fh);
      // The copy loops below index the pixels by the fcTL size, so the decoded size has to match
      // it exactly.
      if (!pixels || fw != f.width || fh != f.height) return Note(error, "frame " + std::to_string(i) + " does not decode");
      const bool restorePrevious = f.dispose == 2 && i > 0;
      // Has to be taken before the frame is drawn, or there would be nothing older to go back to.
      if (restorePrevious) saved = Region(canvas, f);
      for (std::uint32_t row = 0; row < f.height; ++row) {
        // Byte offset of the row's first pixel: width 100, x 10, y 2, row 1 gives (3 * 100 + 10) *
        // 4 = 1240.
        std::uint8_t* dst = &canvas[(std::size_t{f.y + row} * width_ + f.x) * 4];
        const std::uint8_t* src = &(*pixels)[std::size_t{row} * f.width * 4];
        if (f.blend == 0) {
          std::memcpy(dst, src, std::size_t{f.width} * 4);
        } else {
          for (std::uint32_t col = 0; col < f.width; ++col) BlendOver(dst + col * 4, src + col * 4);
        }
      }
      ApngFrame frame;
      // The stored picture shows the canvas before disposal. The canvas keeps changing afterwards,
      // so the bitmap needs its own pixels.
      frame.picture = MakeBitmap(result.width, result.height, canvas);
      // A zero denominator means hundredths of a second. The division rounds down: 1/30 s becomes
      // 100 / 30 = 3, and 1/1000 s becomes 0.
      const unsigned den = f.delayDen == 0 ? 100 : f.delayDen;
      frame.delayHundredths = static_cast<int>(unsigned{f.delayNum} * 100 / den);
      result.frames.push_back(std::move(frame));
      // Dispose before the next frame; the first frame's "previous" counts as clearing.
      if (f.dispose == 1 || (f.dispose == 2 && i == 0)) {
        for (std::uint32_t row = 0; row < f.height; ++row)
          std::memset(&canvas[(std::size_t{f.y + row} * width_ + f.x) * 4], 0, std::size_t{f.width} * 4);
      } else if (restorePrevious) {
        PutRegion(canvas, f, saved);
      }
    }
    *out = std::move(result);
    return true;
  }

  // Copies the frame's rectangle out with rows packed tightly. PutRegion expects that layout and
  // the same frame.
  std::vector<std::uint8_t> Region(const std::vector<std::uint8_t>& canvas, const FrameControl& f) const {
    std::vector<std::uint8_t> r(std::size_t{f.width} * f.height * 4);
    for (std::uint32_t row = 0; row < f.height; ++row)
      std::memcpy(&r[std::size_t{row} * f.width * 4], &canvas[(std::size_t{f.y + row} * width_ + f.x) * 4],
                  std::size_t{f.width} * 4);
    return r;
  }

  void PutRegion(std::vector<std::uint8_t>& canvas, const FrameControl& f, const std::vector<std::uint8_t>& r) const {
    for (std::uint32_t row = 0; row < f.height; ++row)
      std::memcpy(&canvas[(std::size_t{f.y + row} * width_ + f.x) * 4], &r[std::size_t{row} * f.width * 4],
                  std::size_t{f.width} * 4);
  }

  // A stand-alone PNG of one frame: the header with the frame's size, the
  // palette and transparency, and the frame's data as one IDAT.
  std::string FramePng(const FrameControl& f) const {
    std::string png(reinterpret_cast<const char*>(kSignature), 8);
    std::string ihdr = ihdr_;
    std::string size;
    PutBe32(size, f.width);
    PutBe32(size, f.height);
    // Width and height are the first eight of the 13 header bytes; the other five stay as in the
    // file.
    ihdr.replace(0, 8, size);
    AppendChunk(png, "IHDR", ihdr);
    // PNG requires the palette before the transparency, and both before the image data.
    if (!plte_.empty()) AppendChunk(png, "PLTE", plte_);
    if (!trns_.empty()) AppendChunk(png, "tRNS", trns_);
    AppendChunk(png, "IDAT", f.data);
    AppendChunk(png, "IEND", std::string());
    return png;
  }

  // Hands the whole file to libpng, which skips the animation chunks and returns the default
  // image.
  bool Static(ApngImage* out, std::string* why) {
    std::uint32_t w = 0, h = 0;
    auto pixels = DecodeWhole(bytes_, limits_.maxSide, &w, &h);
    if (!pixels) return Fail(why, "damaged image");
    ApngImage result;
    result.width = static_cast<int>(w);
    result.height = static_cast<int>(h);
    ApngFrame frame;
    frame.picture = MakeBitmap(result.width, result.height, *pixels);
    result.frames.push_back(std::move(frame));
    *out = std::move(result);
    return true;
  }

  // References, not copies: the caller's bytes and limits must outlive the decoder, as they do in
  // DecodeApng.
  const std::string& bytes_;
  const ApngLimits& limits_;
  bool ihdrSeen_ = false, acTLSeen_ = false;
  std::uint32_t width_ = 0, height_ = 0, numFrames_ = 0;
  std::string ihdr_, plte_, trns_;
  std::vector<FrameControl> frames_;
};

}  // namespace

bool DecodeApng(const std::string& bytes, ApngImage* out, std::string* why, const ApngLimits& limits) {
  if (!out) return false;
  return Decoder(bytes, limits).Run(out, why);
}

// ---------------------------------------------------------------- the skin

BOOL SSkinAPNG::LoadFromMemory(const std::string& bytes) {
  ApngImage image;
  std::string why;
  if (!DecodeApng(bytes, &image, &why)) {
    GLog::ErrorLogFmt("SSkinAPNG: image not loaded (%s)", why.c_str());
    return FALSE;
  }
  // Reached only after a full decode, so a failed load keeps the earlier frames and size.
  frames_ = std::move(image.frames);
  size_ = SIZE{image.width, image.height};
  return TRUE;
}

BOOL SSkinAPNG::LoadFromFile(const SStringW& path) {
  std::string bytes;
  if (!files::ReadRegularFile(ToUtf8(path), kMaxFileBytes, &bytes)) {
    GLog::ErrorLogFmt("SSkinAPNG: cannot read %s", ToUtf8(path).c_str());
    return FALSE;
  }
  return LoadFromMemory(bytes);
}

HRESULT SSkinAPNG::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (NameEquals(name, L"src")) {
    SStringW type, resName;
    // A colon without a slash marks a resource, as in "img:walk"; "skins/walk.png" is read as a
    // file. A failed load is logged, and the attribute still returns S_OK.
    if (value.find(L':') != SStringW::npos && value.find(L'/') == SStringW::npos) {
      ParseResID(value, type, resName, L"IMG");
      std::string bytes;
      if (SResProviderMgr::GetRawBuffer(type, resName, bytes)) LoadFromMemory(bytes);
      else GLog::ErrorLogFmt("SSkinAPNG: resource %s not found", ToUtf8(value).c_str());
    } else {
      LoadFromFile(value);
    }
    return S_OK;
  }
  if (NameEquals(name, L"filterLevel")) {
    filterLevel_ = value;
    return S_OK;
  }
  return SSkinObjBase::SetAttribute(name, value, loading);
}

// Scale is in percent and the result is cut to whole pixels: 33 at 150 gives 49.
SIZE SSkinAPNG::GetSkinSize() const { return SIZE{size_.cx * scale_ / 100, size_.cy * scale_ / 100}; }

// Hundredths of a second, or -1 for a still image or an index out of range, so 0 remains a real
// delay.
int SSkinAPNG::GetFrameDelay(int i) const {
  if (frames_.size() < 2 || i < 0 || i >= static_cast<int>(frames_.size())) return -1;
  return frames_[static_cast<std::size_t>(i)].delayHundredths;
}

void SSkinAPNG::_DrawByIndex(IRenderTarget* rt, LPCRECT rc, int state, BYTE alpha) {
  if (!rt || state < 0 || state >= static_cast<int>(frames_.size())) return;
  // Each picture is already a complete frame, so it is passed as frame 0 of 1.
  rt->DrawSkinFrame(name_.empty() ? SStringW(GetObjectClass()) : name_, frames_[static_cast<std::size_t>(state)].picture,
                    0, 1, rc, alpha);
}

// The cast is unchecked, so target must be an SSkinAPNG. The size is copied unscaled because
// GetSkinSize applies the scale itself; a scaled copy would be scaled twice.
void SSkinAPNG::_Scale(ISkinObj* target, int scale) {
  SSkinObjBase::_Scale(target, scale);
  auto* t = static_cast<SSkinAPNG*>(target);
  t->frames_ = frames_;
  t->size_ = size_;
  t->filterLevel_ = filterLevel_;
}

}  // namespace SOUI

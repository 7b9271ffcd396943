/*
 * Builds PNG and APNG byte strings in memory, decodes them with DecodeApng and checks the composed
 * pixels, the delays and what is left when input is damaged or over a limit. Frames made by Make
 * go through EncodeApng, and At reads the result back. The damage tests start from the bytes of
 * ThreeFrames, find a chunk with ChunkAt, overwrite part of it and, where the fault lies behind
 * the checksum, call FixCrc last. The skin tests write such bytes into a temporary folder, which
 * SetUp makes and TearDown removes, and load them through SSkinAPNG.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include <unistd.h>
#include <zlib.h>

#include "ApngWriter.h"
#include "soui/SApng.h"
#include "shared/TestFolder.h"

using namespace SOUI;
using apngwriter::Frame;
using apngwriter::Solid;

namespace {

using Pixel = std::array<int, 4>;  // r, g, b, a

// The composed pixel (x, y) of a frame, read back from its BGRA bitmap.
Pixel At(const ApngImage& img, std::size_t frame, int x, int y) {
  // at() checks the index, so a missing frame throws and fails the test instead of reading past
  // the end.
  const auto& px = img.frames.at(frame).picture->Pixels();
  // Four bytes per pixel and no padding between rows: in a 3-wide image, pixel (2, 1) starts at (1
  // * 3 + 2) * 4 = 20.
  const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
  // Bytes 0 and 2 change places so that expected values can be written in the same order as the
  // arguments of Solid.
  return {px[i + 2], px[i + 1], px[i], px[i + 3]};
}

// Size comes before offset in the arguments. The defaults describe a frame that stays on the
// canvas after its turn (dispose 0), replaces the pixels of its region (blend 0) and lasts 10/100
// s.
Frame Make(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y, std::vector<std::uint8_t> rgba,
           std::uint8_t dispose = 0, std::uint8_t blend = 0, std::uint16_t delay = 10) {
  Frame f;
  f.width = w;
  f.height = h;
  f.x = x;
  f.y = y;
  f.rgba = std::move(rgba);
  f.dispose = dispose;
  f.blend = blend;
  f.delayNum = delay;
  // With 100 below the line, the delay argument is already in hundredths and should come back
  // unchanged. Tests of other units overwrite delayNum and delayDen afterwards.
  f.delayDen = 100;
  return f;
}

TEST(ApngDecoder, APlainPngIsOneFrame) {
  ApngImage img;
  std::string why;
  ASSERT_TRUE(DecodeApng(apngwriter::EncodePng(3, 2, Solid(3, 2, 10, 20, 30, 255)), &img, &why)) << why;
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  ASSERT_EQ(img.frames.size(), 1u);
  // The last pixel of the last row, so a wrong stride or a short picture shows up here.
  EXPECT_EQ(At(img, 0, 2, 1), (Pixel{10, 20, 30, 255}));
}

TEST(ApngDecoder, FramesKeepTheirDelaysAndPictures) {
  // All three frames cover the whole canvas and replace it, so a picture holds just its own
  // frame's colour and swapped frames are noticed.
  std::vector<Frame> frames = {Make(2, 2, 0, 0, Solid(2, 2, 255, 0, 0, 255), 0, 0, 10),
                               Make(2, 2, 0, 0, Solid(2, 2, 0, 255, 0, 255), 0, 0, 20),
                               Make(2, 2, 0, 0, Solid(2, 2, 0, 0, 255, 255), 0, 0, 30)};
  frames[2].delayDen = 0;  // a zero denominator means hundredths
  ApngImage img;
  std::string why;
  ASSERT_TRUE(DecodeApng(apngwriter::EncodeApng(2, 2, frames), &img, &why)) << why;
  ASSERT_EQ(img.frames.size(), 3u);
  EXPECT_EQ(img.frames[0].delayHundredths, 10);
  EXPECT_EQ(img.frames[1].delayHundredths, 20);
  EXPECT_EQ(img.frames[2].delayHundredths, 30);
  EXPECT_EQ(At(img, 0, 1, 1), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(At(img, 1, 0, 0), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(At(img, 2, 1, 0), (Pixel{0, 0, 255, 255}));
}

// The fraction is scaled to hundredths: 1/30 s is 3.33 and becomes 3, while 1/1000 s is 0.1 and
// becomes 0. A delay of 0 is therefore a legal result that users of the frames must expect.
TEST(ApngDecoder, DelaysInOtherUnitsBecomeHundredths) {
  std::vector<Frame> frames = {Make(1, 1, 0, 0, Solid(1, 1, 1, 1, 1, 255)), Make(1, 1, 0, 0, Solid(1, 1, 2, 2, 2, 255))};
  frames[0].delayNum = 1;
  frames[0].delayDen = 30;  // 1/30 s
  frames[1].delayNum = 1;
  frames[1].delayDen = 1000;  // under half a hundredth
  ApngImage img;
  ASSERT_TRUE(DecodeApng(apngwriter::EncodeApng(1, 1, frames), &img));
  EXPECT_EQ(img.frames[0].delayHundredths, 3);
  EXPECT_EQ(img.frames[1].delayHundredths, 0);
}

// Frame 0 paints a 2x1 canvas opaque red; frame 1 paints the right pixel with
// half-transparent blue by its blend and is disposed by its dispose op; frame 2
// changes nothing (a fully transparent pixel blended over), so its picture
// shows what frame 1's disposal left.
struct ComposeCase {
  const char* name;
  // The APNG codes: dispose 0 keeps the canvas, 1 clears the frame's region to transparent, 2
  // restores what was there before the frame. Blend 0 replaces pixels including alpha, 1 composes
  // over them.
  std::uint8_t dispose1, blend1;
  Pixel frame1Right;  // the right pixel in frame 1's picture
  Pixel frame2Right;  // and in frame 2's
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ComposeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

class ApngCompose : public testing::TestWithParam<ComposeCase> {};

// Disposal happens after a frame's picture is taken, so frame 1's own picture shows its blend
// alone and the disposal becomes visible in frame 2. Frame 2 sits at x = 0 and does not touch the
// right pixel at all.
TEST_P(ApngCompose, BlendAndDisposeFollowTheFrameControls) {
  const ComposeCase& c = GetParam();
  std::vector<Frame> frames = {Make(2, 1, 0, 0, Solid(2, 1, 255, 0, 0, 255)),
                               Make(1, 1, 1, 0, Solid(1, 1, 0, 0, 255, 128), c.dispose1, c.blend1),
                               Make(1, 1, 0, 0, Solid(1, 1, 0, 0, 0, 0), 0, 1)};
  ApngImage img;
  std::string why;
  ASSERT_TRUE(DecodeApng(apngwriter::EncodeApng(2, 1, frames), &img, &why)) << why;
  ASSERT_EQ(img.frames.size(), 3u);
  EXPECT_EQ(At(img, 1, 0, 0), (Pixel{255, 0, 0, 255})) << "the untouched pixel";
  const Pixel got1 = At(img, 1, 1, 0);
  // A difference of 1 is accepted because blending may round either way.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got1[i], c.frame1Right[i], 1) << "frame 1 channel " << i;
  const Pixel got2 = At(img, 2, 1, 0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got2[i], c.frame2Right[i], 1) << "frame 2 channel " << i;
  EXPECT_EQ(At(img, 2, 0, 0), (Pixel{255, 0, 0, 255})) << "a transparent pixel blended over changes nothing";
}

// Blue with alpha 128 over opaque red gives red 255 * 127 / 255 = 127, blue 128 and alpha 255.
// With blend 0 the pixel simply becomes {0, 0, 255, 128}. Then dispose 0 leaves that value, 1
// leaves {0, 0, 0, 0} and 2 brings back frame 0's red. The names become part of the test names, so
// they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApngCompose,
    testing::Values(ComposeCase{"SourceKept", 0, 0, {0, 0, 255, 128}, {0, 0, 255, 128}},
                    ComposeCase{"OverKept", 0, 1, {127, 0, 128, 255}, {127, 0, 128, 255}},
                    ComposeCase{"SourceCleared", 1, 0, {0, 0, 255, 128}, {0, 0, 0, 0}},
                    ComposeCase{"OverCleared", 1, 1, {127, 0, 128, 255}, {0, 0, 0, 0}},
                    ComposeCase{"SourceRestored", 2, 0, {0, 0, 255, 128}, {255, 0, 0, 255}},
                    ComposeCase{"OverRestored", 2, 1, {127, 0, 128, 255}, {255, 0, 0, 255}}),
    [](const testing::TestParamInfo<ComposeCase>& info) { return std::string(info.param.name); });

// There is nothing earlier to go back to on the first frame, so dispose 2 acts like dispose 1. The
// second frame is fully transparent and blended over, which lets the cleared canvas show through.
TEST(ApngDecoder, PreviousOnTheFirstFrameClearsIt) {
  std::vector<Frame> frames = {Make(1, 1, 0, 0, Solid(1, 1, 255, 0, 0, 255), 2),
                               Make(1, 1, 0, 0, Solid(1, 1, 0, 0, 0, 0), 0, 1)};
  ApngImage img;
  ASSERT_TRUE(DecodeApng(apngwriter::EncodeApng(1, 1, frames), &img));
  EXPECT_EQ(At(img, 1, 0, 0), (Pixel{0, 0, 0, 0}));
}

TEST(ApngDecoder, ADefaultImageOutsideTheAnimationIsNotAFrame) {
  std::vector<Frame> frames = {Make(1, 1, 0, 0, Solid(1, 1, 0, 255, 0, 255)), Make(1, 1, 0, 0, Solid(1, 1, 0, 0, 255, 255))};
  ApngImage img;
  std::string why;
  // The last two arguments give the file a default image of its own, apart from the frames. Its
  // grey (9, 9, 9) must not turn up, and the count must stay 2 instead of 3.
  ASSERT_TRUE(DecodeApng(apngwriter::EncodeApng(1, 1, frames, false, Solid(1, 1, 9, 9, 9, 255)), &img, &why)) << why;
  ASSERT_EQ(img.frames.size(), 2u);
  EXPECT_EQ(At(img, 0, 0, 0), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(At(img, 1, 0, 0), (Pixel{0, 0, 255, 255}));
}

// Damage to an animation: the default image still shows (one frame), or,
// when the default image itself is damaged, the load fails. Never a crash.
enum class Outcome { DefaultImageOnly, Fails };
// The damage function edits the bytes in place. It is a plain function pointer, so the lambdas in
// the table cannot capture anything.
struct DamageCase {
  const char* name;
  void (*damage)(std::string& png);
  Outcome outcome;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Returns the offset of a chunk's length field; its data starts 8 bytes further on. nth counts
// from 0 among chunks of the wanted type, because the decrement runs just when the type matches:
// ("fcTL", 2) passes two and returns the third. If there is no such chunk, a failure is recorded
// and 0 is returned.
std::size_t ChunkAt(const std::string& png, const std::string& type, int nth = 0) {
  for (const auto& c : apngwriter::ListChunks(png))
    if (c.type == type && nth-- == 0) return c.offset;
  ADD_FAILURE() << "no chunk " << type;
  return 0;
}
// Writes the most significant byte first, as PNG stores its numbers: 0x01020304 becomes 01 02 03
// 04. The four bytes must already exist, since operator[] does not grow the string.
void SetBe32(std::string& png, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}
// Rewrites the CRC of the chunk at offset after its data was changed.
void FixCrc(std::string& png, std::size_t at);

// The red first frame fills the canvas and is also the default image. The blue last frame covers
// (2, 2) to (3, 3), which is why the fallback test looks at pixel (3, 3): red there means the
// animation was dropped, not composed.
std::string ThreeFrames() {
  return apngwriter::EncodeApng(4, 4, {Make(4, 4, 0, 0, Solid(4, 4, 255, 0, 0, 255)),
                                       Make(2, 2, 1, 1, Solid(2, 2, 0, 255, 0, 255)),
                                       Make(2, 2, 2, 2, Solid(2, 2, 0, 0, 255, 255))});
}

class ApngDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(ApngDamage, FallsBackOrFailsCleanly) {
  std::string png = ThreeFrames();
  GetParam().damage(png);
  ApngImage img;
  std::string why;
  const bool ok = DecodeApng(png, &img, &why);
  if (GetParam().outcome == Outcome::Fails) {
    EXPECT_FALSE(ok);
    // A refusal must come with a reason.
    EXPECT_FALSE(why.empty());
  } else {
    ASSERT_TRUE(ok) << why;
    ASSERT_EQ(img.frames.size(), 1u);
    EXPECT_EQ(At(img, 0, 3, 3), (Pixel{255, 0, 0, 255}));
  }
}

// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so data begins at at + 8.
// Cases that call FixCrc get past the checksum and reach a later check; the ones named Checksum
// leave it wrong on purpose. Cutting at 20 bytes keeps the 8-byte signature, the length and type
// of IHDR and 4 of its 13 data bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApngDamage,
    testing::Values(
        DamageCase{"FdatChecksum", [](std::string& p) { p[ChunkAt(p, "fdAT") + 10] ^= 0x55; }, Outcome::DefaultImageOnly},
        DamageCase{"SequenceSkips",
                   [](std::string& p) {
                     const std::size_t at = ChunkAt(p, "fdAT", 1);
                     // fdAT data opens with its sequence number; 9 breaks the unbroken count
                     // shared by the fcTL and fdAT chunks.
                     SetBe32(p, at + 8, 9);
                     FixCrc(p, at);
                   },
                   Outcome::DefaultImageOnly},
        DamageCase{"RegionOutsideTheCanvas",
                   [](std::string& p) {
                     const std::size_t at = ChunkAt(p, "fcTL", 2);
                     // The x offset follows the sequence number, width and height, 12 bytes into
                     // the data. 3 + 2 = 5 exceeds 4.
                     SetBe32(p, at + 8 + 12, 3);  // x = 3 with width 2 on a 4-wide canvas
                     FixCrc(p, at);
                   },
                   Outcome::DefaultImageOnly},
        DamageCase{"FrameCountDiffers",
                   [](std::string& p) {
                     const std::size_t at = ChunkAt(p, "acTL");
                     // The frame count is the first field of acTL; it now promises 5 where 3
                     // follow.
                     SetBe32(p, at + 8, 5);
                     FixCrc(p, at);
                   },
                   Outcome::DefaultImageOnly},
        DamageCase{"BadDisposeOp",
                   [](std::string& p) {
                     const std::size_t at = ChunkAt(p, "fcTL", 1);
                     // The dispose op comes after five 4-byte and two 2-byte fields, at byte 24.
                     // Codes above 2 are undefined.
                     p[at + 8 + 24] = 7;
                     FixCrc(p, at);
                   },
                   Outcome::DefaultImageOnly},
        DamageCase{"FrameDataNotZlib",
                   [](std::string& p) {
                     const std::size_t at = ChunkAt(p, "fdAT", 1);
                     // Starting at 12 spares the sequence number, so just the compressed stream is
                     // bad: a zlib header read as 0x7878 must be divisible by 31 and is not.
                     for (std::size_t i = at + 12; i < at + 16; ++i) p[i] = 'x';
                     FixCrc(p, at);
                   },
                   Outcome::DefaultImageOnly},
        DamageCase{"LengthPastTheEnd", [](std::string& p) { SetBe32(p, ChunkAt(p, "fdAT", 1), 0x7FFFFFF0u); },
                   Outcome::DefaultImageOnly},
        DamageCase{"HeaderChecksum", [](std::string& p) { p[ChunkAt(p, "IHDR") + 9] ^= 1; }, Outcome::Fails},
        DamageCase{"DefaultImageChecksum", [](std::string& p) { p[ChunkAt(p, "IDAT") + 9] ^= 1; }, Outcome::Fails},
        DamageCase{"NotAPng", [](std::string& p) { p[1] = 'X'; }, Outcome::Fails},
        DamageCase{"CutInTheHeader", [](std::string& p) { p.resize(20); }, Outcome::Fails}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Takes the length from the chunk itself, so that field must be correct when this is called. The
// CRC covers type and data but not the length: for the 8 data bytes of acTL it runs over 12 bytes
// and is stored at at + 16.
void FixCrc(std::string& png, std::size_t at) {
  // Read as unsigned bytes, so values from 0x80 up are not sign-extended in the shifts below.
  const auto* p = reinterpret_cast<const Bytef*>(png.data());
  const std::uint32_t len = (std::uint32_t{p[at]} << 24) | (std::uint32_t{p[at + 1]} << 16) |
                            (std::uint32_t{p[at + 2]} << 8) | p[at + 3];
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), p + at + 4, len + 4);
  SetBe32(png, at + 8 + len, static_cast<std::uint32_t>(crc));
}

// The limits act in two ways. A canvas that is too large refuses the whole picture, while too many
// frames or too much composed memory drops the animation and still succeeds with the default
// image.
TEST(ApngDecoder, LimitsRefuseOrFallBackBeforeMemoryIsSpent) {
  const std::string png = ThreeFrames();
  ApngImage img;
  std::string why;
  ApngLimits smallSide;
  smallSide.maxSide = 3;
  EXPECT_FALSE(DecodeApng(png, &img, &why, smallSide)) << "a canvas over the side limit";

  ApngLimits fewFrames;
  fewFrames.maxFrames = 2;
  ASSERT_TRUE(DecodeApng(png, &img, &why, fewFrames));
  EXPECT_EQ(img.frames.size(), 1u) << "more frames than allowed: only the default image";

  ApngLimits littleMemory;
  // One composed frame takes 4 * 4 * 4 = 64 bytes, so the limit is 128 where three frames need
  // 192.
  littleMemory.maxComposedBytes = 4 * 4 * 4 * 2;  // room for two composed frames of three
  ASSERT_TRUE(DecodeApng(png, &img, &why, littleMemory));
  EXPECT_EQ(img.frames.size(), 1u);
}

// ---------------------------------------------------------------- the skin

class ApngSkin : public testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           korvel_test::TestFolderName("korvel_apng_");
    std::filesystem::create_directories(dir_);
  }
  // gtest runs this after a failed ASSERT as well, so the folder does not stay behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ApngSkin, LoadsFramesAndTellsTheirDelays) {
  SAutoRefPtr<SSkinAPNG> skin;
  // Attach takes over the reference the new object starts with, so no Release follows.
  skin.Attach(new SSkinAPNG());
  const std::string path = Write("a.png", ThreeFrames());
  ASSERT_TRUE(skin->LoadFromFile(SStringW(path.begin(), path.end())));
  EXPECT_EQ(skin->GetStates(), 3);
  EXPECT_EQ(skin->GetSkinSize().cx, 4);
  EXPECT_EQ(skin->GetFrameDelay(0), 10);
  EXPECT_EQ(skin->GetFrameDelay(2), 10);
  // Valid states are 0 to 2; one past the end and a negative index both give -1.
  EXPECT_EQ(skin->GetFrameDelay(3), -1);
  EXPECT_EQ(skin->GetFrameDelay(-1), -1);

  skin->SetAttribute(L"filterLevel", L"high", FALSE);
  EXPECT_EQ(skin->FilterLevel(), L"high");

  SAutoRefPtr<SRenderTarget> rt;
  rt.Attach(new SRenderTarget());
  CRect rc(0, 0, 40, 40);
  skin->DrawByIndex(rt, &rc, 1);
  skin->DrawByIndex(rt, &rc, 7);  // out of range: nothing drawn
  // One operation for two calls shows that state 7 drew nothing.
  EXPECT_EQ(rt->OpsStartingWith("DrawSkin").size(), 1u);
}

TEST_F(ApngSkin, AOneFrameImageHasNoFrameDelay) {
  SAutoRefPtr<SSkinAPNG> skin;
  skin.Attach(new SSkinAPNG());
  const std::string path = Write("b.png", apngwriter::EncodePng(2, 2, Solid(2, 2, 1, 2, 3, 255)));
  ASSERT_TRUE(skin->LoadFromFile(SStringW(path.begin(), path.end())));
  EXPECT_EQ(skin->GetStates(), 1);
  // With a single state there is nothing to advance to, so even the valid index 0 gives -1.
  EXPECT_EQ(skin->GetFrameDelay(0), -1);
}

// A load has to succeed completely before it replaces the old frames: after three different
// failures the skin still has the 3 states of the good file.
TEST_F(ApngSkin, AMissingOrBrokenFileLeavesTheSkinAsItWas) {
  SAutoRefPtr<SSkinAPNG> skin;
  skin.Attach(new SSkinAPNG());
  const std::string good = Write("c.png", ThreeFrames());
  ASSERT_TRUE(skin->LoadFromFile(SStringW(good.begin(), good.end())));
  const std::string bad = Write("d.png", "not a picture");
  EXPECT_FALSE(skin->LoadFromFile(SStringW(bad.begin(), bad.end())));
  const std::string missing = (dir_ / "none.png").string();
  EXPECT_FALSE(skin->LoadFromFile(SStringW(missing.begin(), missing.end())));
  const std::string folder = dir_.string();
  EXPECT_FALSE(skin->LoadFromFile(SStringW(folder.begin(), folder.end()))) << "a folder";
  EXPECT_EQ(skin->GetStates(), 3);
}

}  // namespace

/*
 * Builds one 3 x 2 BGRA picture in memory and checks that it survives PNG encoding, base64 and the
 * JSON message that carries a page picture. PngOf writes the pixels to a temporary file and reads
 * the bytes back, Base64 turns those bytes into text, and ReadPagePicture must return the same
 * pixels. Malformed text and messages are table rows run through parameterized tests, while size
 * limits have tests of their own.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cef/CefPicture.h"
#include "platform/cef/src/ChromiumPaint.h"

using namespace cef_engine;

namespace {

// Packs three bytes into 24 bits and reads them back as four 6-bit indexes: "Man" is 0x4D616E,
// which gives 19, 22, 5, 46 and so "TWFu". The casts matter because a plain char of 0x80 or more
// can be negative, and its sign bits would spill over the neighbouring bytes.
std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int s : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  // One byte left over gives two symbols and "==", two give three symbols and "=". With nothing
  // left, neither branch runs.
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += std::string{kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += std::string{kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// The process id keeps test programs running at the same time apart. Within one process the same
// name gives the same path again.
std::filesystem::path TempFile(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("korvel_paint_" + std::to_string(::getpid()) + "_" + name);
}

// Binary mode keeps the PNG bytes from being altered by newline translation. A file that can't be
// opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 3 x 2 picture: red, green, blue over half-transparent grey, white, black.
const std::vector<uint8_t> kPixels = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255,
                                      128, 128, 128, 128, 255, 255, 255, 255, 0, 0, 0, 255};

// The buffer must hold width * height * 4 bytes. A failed write is reported but doesn't stop the
// test, so callers can get an empty string.
std::string PngOf(const std::vector<uint8_t>& bgra, int width, int height) {
  auto path = TempFile("png.png");
  std::string why;
  EXPECT_TRUE(cef_picture::WritePng(path.string(), bgra.data(), width, height, &why)) << why;
  std::string bytes = ReadAll(path);
  std::filesystem::remove(path);
  return bytes;
}

TEST(PagePictureFile, PixelsSurviveTheRoundTripAndBadSizesAreRefused) {
  std::string png = PngOf(kPixels, 3, 2);
  ASSERT_FALSE(png.empty());
  cef_picture::Pixels back;
  std::string why;
  ASSERT_TRUE(cef_picture::DecodePng(png, back, &why)) << why;
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.bgra, kPixels);

  auto path = TempFile("bad.png");
  // A zero width, a negative height and a side one past the limit; no file may remain at the path
  // after a refusal.
  for (auto [w, h] : {std::pair{0, 2}, {3, -1}, {cef_picture::kMaxSide + 1, 1}}) {
    EXPECT_FALSE(cef_picture::WritePng(path.string(), kPixels.data(), w, h, &why)) << w << "x" << h;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // A folder that is not there: nothing half-written is left behind.
  auto missing = TempFile("missing") / "page.png";
  EXPECT_FALSE(cef_picture::WritePng(missing.string(), kPixels.data(), 3, 2, &why));
  EXPECT_FALSE(why.empty());
}

struct Base64Case {
  const char* name;
  std::string text;
  bool ok;
  std::string bytes;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Failures then show the case name.
void PrintTo(const Base64Case& c, std::ostream* os) { *os << c.name; }

class Base64Read : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Read, DecodesOnlyWellFormedText) {
  std::string out;
  // The result is compared first, and the output is looked at only on success, so what a refused
  // text leaves in it is not pinned down.
  ASSERT_EQ(Base64Decode(GetParam().text, out), GetParam().ok);
  if (GetParam().ok) {
    EXPECT_EQ(out, GetParam().bytes);
  }
}

// "+" is 62 and "/" is 63, so "+/+/" covers the two highest indexes and yields fb ff bf. Missing
// padding is accepted when the remaining symbols still make a byte; the lone "T" in "TWFuT"
// carries just 6 bits and is refused.
const Base64Case kBase64Cases[] = {
    {"Empty", "", true, ""},
    {"Whole", "TWFu", true, "Man"},
    {"OnePadding", "TWE=", true, "Ma"},
    {"TwoPadding", "TQ==", true, "M"},
    {"NoPadding", "TWE", true, "Ma"},
    {"AllSymbols", "+/+/", true, "\xfb\xff\xbf"},
    {"CutOffGroup", "TWFuT", false, ""},
    {"ForeignCharacter", "TW-u", false, ""},
    {"PaddingInside", "TQ==TWFu", false, ""},
    {"ThreePadding", "T===", false, ""},
};

INSTANTIATE_TEST_SUITE_P(Texts, Base64Read, ::testing::ValuesIn(kBase64Cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FrameCase {
  const char* name;
  std::string json;  // $PNG stands for the picture's base64
  bool ok;
  int ackId;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class ScreencastFrameRead : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ScreencastFrameRead, TakesWellFormedPicturesThatFitTheView) {
  std::string json = GetParam().json;
  size_t at = json.find("$PNG");
  // Base64 has no quotes or backslashes, so the text can be put in before parsing without breaking
  // the JSON.
  if (at != std::string::npos) json.replace(at, 4, Base64(PngOf(kPixels, 3, 2)));
  cJSON* params = cJSON_Parse(json.c_str());
  ASSERT_TRUE(params) << json;
  PagePicture picture;
  std::string why;
  bool ok = ReadPagePicture(params, 3, 2, picture, why);
  // Freed before the assertions, because a failing ASSERT returns at once and would leak the tree.
  cJSON_Delete(params);
  ASSERT_EQ(ok, GetParam().ok) << why;
  if (!ok) {
    EXPECT_FALSE(why.empty());
    return;
  }
  EXPECT_EQ(picture.ackId, GetParam().ackId);
  EXPECT_EQ(picture.pixels.bgra, kPixels);
}

// "TWFu" is valid base64 for "Man", so that row gets past the text check and fails as a picture. A
// missing sessionId is fine and gives 0, yet an explicit 0 is refused; 1e300 can't fit an int.
const FrameCase kFrameCases[] = {
    {"ScreencastFrame", R"({"data":"$PNG","sessionId":7,"metadata":{}})", true, 7},
    {"Screenshot", R"({"data":"$PNG"})", true, 0},
    {"NoData", R"({"sessionId":1})", false, 0},
    {"DataNotText", R"({"data":5,"sessionId":1})", false, 0},
    {"NotBase64", R"({"data":"!!!!","sessionId":1})", false, 0},
    {"NotAPng", R"({"data":"TWFu","sessionId":1})", false, 0},
    {"SessionText", R"({"data":"$PNG","sessionId":"1"})", false, 0},
    {"SessionZero", R"({"data":"$PNG","sessionId":0})", false, 0},
    {"SessionHuge", R"({"data":"$PNG","sessionId":1e300})", false, 0},
};

INSTANTIATE_TEST_SUITE_P(Frames, ScreencastFrameRead, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScreencastFrameSize, APictureLargerThanTheViewIsDropped) {
  std::string data = Base64(PngOf(kPixels, 3, 2));
  cJSON* params = cJSON_CreateObject();
  cJSON_AddStringToObject(params, "data", data.c_str());
  cJSON_AddNumberToObject(params, "sessionId", 1);
  PagePicture picture;
  std::string why;
  // The view is an upper bound, not an exact size: 2 x 2 is too narrow and 3 x 1 too low, while 30
  // x 20 accepts the same picture.
  EXPECT_FALSE(ReadPagePicture(params, 2, 2, picture, why));
  EXPECT_NE(why.find("3 x 2"), std::string::npos) << why;
  EXPECT_FALSE(ReadPagePicture(params, 3, 1, picture, why));
  EXPECT_TRUE(ReadPagePicture(params, 30, 20, picture, why)) << why;
  cJSON_Delete(params);
}

}  // namespace

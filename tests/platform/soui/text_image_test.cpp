/*
 * Checks text formatting against expected strings, takes a lock twice on one thread, and follows a
 * PNG built byte by byte through decoding to the size of image skins. The PNG is assembled by
 * hand, checksums included, so the decoder's input does not depend on an encoder. The same bytes
 * are then registered as a resource and read through the skin definitions.
 */
#include <gtest/gtest.h>

#include <thread>

#include "soui/SImgDecoder.h"
#include "soui/SString.h"
#include "support/SouiTestApp.h"

using namespace SOUI;

namespace {

TEST(SFormat, PercentSTakesWideTextAndOtherConversionsFollowTheRuntime) {
  // Text arguments differ in width: %s and %ls take wide strings, %hs a narrow one. The last two
  // rows fix the edge cases: a null string prints as (null), and a lone percent sign at the end is
  // dropped.
  struct Case {
    SStringW got;
    const wchar_t* want;
  } cases[] = {
      {SFormat(L"%s已上课", L"12:30"), L"12:30已上课"},
      {SFormat(L"[%ls|%hs]", L"wide", "narrow"), L"[wide|narrow]"},
      {SFormat(L"screen %d of %u", 2, 3u), L"screen 2 of 3"},
      {SFormat(L"%05.1f%%", 3.14159), L"003.1%"},
      {SFormat(L"%I64u bytes", 123456789012ull), L"123456789012 bytes"},
      {SFormat(L"%lld|%x|%c", -5ll, 255, L'z'), L"-5|ff|z"},
      {SFormat(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
      {SFormat(L"trailing %"), L"trailing "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SFormat, WidthAndPrecisionFromTheFormatOrTheArguments) {
  // A negative width argument means left-aligned, and a negative precision counts as none given.
  // 2.25 is exact in binary and lies halfway between 2.2 and 2.3; it rounds to the even digit,
  // hence 2.2.
  struct Case {
    SStringW got;
    const wchar_t* want;
  } cases[] = {
      {SFormat(L"[%*d]", 5, 42), L"[   42]"},
      {SFormat(L"[%-*d|%d]", 4, 7, 8), L"[7   |8]"},
      {SFormat(L"[%*d]", -4, 7), L"[7   ]"},
      {SFormat(L"[%.*f]", 2, 3.14159), L"[3.14]"},
      {SFormat(L"[%*.*f]", 7, 1, 2.25), L"[    2.2]"},
      {SFormat(L"[%5s|%-5s|%.2s]", L"ab", L"cd", L"efgh"), L"[   ab|cd   |ef]"},
      {SFormat(L"[%*.*s]", 4, 1, L"xyz"), L"[   x]"},
      {SFormat(L"[%.*s]", -1, L"all"), L"[all]"},
      {SFormat(L"[%6hs]", "n"), L"[     n]"},
      {SFormat(L"[%3c]", L'q'), L"[  q]"},
      {SFormat(L"[%08.3f]", -1.5), L"[-001.500]"},
      // Fields too large to be meant are refused; later arguments stay in step.
      {SFormat(L"[%*d|%d]", 100000000, 1, 2), L"[%*d|2]"},
      {SFormat(L"[%99999s|%s]", L"a", L"b"), L"[%99999s|b]"},
      {SFormat(L"[%.*s|%d]", 2000000000, L"a", 3), L"[%.*s|3]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SFormat, LocksAreReentrantForTheHoldingThread) {
  SCriticalSection cs;
  int value = 0;
  {
    SAutoLock a(cs);
    // A lock that did not count its holder's entries would hang here.
    SAutoLock b(cs);
    value = 1;
  }
  // Can only get the lock if both guards above have released it; one entry left over would keep
  // join from returning.
  std::thread t([&] {
    SAutoLock c(cs);
    value = 2;
  });
  t.join();
  EXPECT_EQ(value, 2);
}

class ImageTest : public soui_testing::SouiTest {};

TEST_F(ImageTest, PngResourcesDecodeAndGiveImageSkinsTheirSize) {
  std::string png;
  {
    // 4 x 2 RGBA, unfiltered rows, stored (uncompressed) deflate.
    auto be32 = [](std::string& s, unsigned v) {
      // PNG stores its numbers with the highest byte first.
      for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto crc = [](const std::string& d) {
      unsigned c = 0xFFFFFFFFu;
      for (unsigned char b : d) {
        c ^= b;
        // The bracket is all ones when the lowest bit is set and zero otherwise, so the polynomial
        // is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      }
      return c ^ 0xFFFFFFFFu;
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
      // The length counts the data alone, while the checksum below covers the type as well.
      be32(png, static_cast<unsigned>(data.size()));
      png += type + data;
      be32(png, crc(type + data));
    };
    std::string raw;
    for (int y = 0; y < 2; ++y) {
      // Each row begins with its filter type, 0 for none, so raw holds 2 * (1 + 4 * 4) = 34 bytes.
      raw += '\0';
      for (int x = 0; x < 4; ++x) raw += std::string("\x10\x20\x30\xff", 4);
    }
    // Adler-32 of the uncompressed bytes, which ends the zlib stream.
    unsigned a = 1, b = 0;
    for (unsigned char ch : raw) {
      a = (a + ch) % 65521;
      b = (b + a) % 65521;
    }
    std::string z = "\x78\x01";
    // Marks a final, stored block. Its length follows with the low byte first and then its
    // complement: 34 gives 22 00 DD FF.
    z += '\x01';
    z += static_cast<char>(raw.size() & 0xFF);
    z += static_cast<char>(raw.size() >> 8);
    z += static_cast<char>(~raw.size() & 0xFF);
    z += static_cast<char>((~raw.size() >> 8) & 0xFF);
    z += raw;
    be32(z, (b << 16) | a);
    // The chunk helper appends to png, so the signature has to be in place before the first chunk.
    png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    be32(ihdr, 4);
    be32(ihdr, 2);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", "");
  }
  SAutoRefPtr<IBitmap> bmp;
  bmp.Attach(DecodePng(png));
  ASSERT_NE(bmp.get(), nullptr);
  EXPECT_EQ(bmp->Width(), 4);
  EXPECT_EQ(bmp->Height(), 2);
  EXPECT_EQ(bmp->Pixels()[0], 0x30);  // blue first
  EXPECT_EQ(bmp->Pixels()[2], 0x10);
  EXPECT_EQ(DecodePng(png.substr(0, png.size() / 2)), nullptr);
  EXPECT_EQ(DecodePng("not a png"), nullptr);

  AddResources({{{"IMG", "strip"}, png},
                {{"uidef", "xml_init"}, "<uidef><skin><imglist name=\"two\" src=\"IMG:strip\" states=\"2\"/>"
                                        "<imglist name=\"gone\" src=\"IMG:missing\" states=\"2\"/></skin></uidef>"}});
  ISkinObj* two = GETSKIN(L"two");
  ASSERT_NE(two, nullptr);
  // The picture is 4 pixels wide and holds two states side by side, so one state is 2 wide. At
  // scale 200 below that doubles to 4.
  EXPECT_EQ(two->GetSkinSize().cx, 2);
  EXPECT_EQ(two->GetSkinSize().cy, 2);
  EXPECT_EQ(GETSKIN(L"two", 200)->GetSkinSize().cx, 4);
  // A skin whose picture is missing is still made, with no size, so looking it up gives an object
  // and not null.
  EXPECT_EQ(GETSKIN(L"gone")->GetSkinSize().cx, 0);
}

}  // namespace

/*
 * Compares the text, number and path conversions with results written out by hand as literal bytes
 * and wide strings. Most tests walk a table of inputs and expected values, so a new case is
 * usually one more row. The wide literals assume a 32-bit wchar_t, where a character beyond the
 * basic plane takes one unit. The path test takes the executable's path from the running process
 * instead of a literal.
 */
#include "common/Convert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Both strings are built from literals, which end at the first NUL, so inputs with an embedded NUL
// need their own checks outside the tables.
struct Utf8Case {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

// Well-formed text survives the trip both ways; an embedded NUL cuts it.
TEST(Convert, Utf8AndWideRoundTrip) {
  const std::vector<Utf8Case> cases = {
      {"empty", "", L""},
      {"ascii", "hello, world", L"hello, world"},
      {"two-byte", "caf\xC3\xA9", L"caf\u00E9"},
      {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
      {"beyond the basic plane", "a\xF0\x9F\x98\x80z", L"a\U0001F600z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8StringToWide(c.utf8), c.wide) << c.name;
    EXPECT_EQ(WideStringToUtf8(c.wide), c.utf8) << c.name;
    EXPECT_EQ(Utf8ToWide(c.utf8.c_str()), c.wide) << c.name;
    EXPECT_EQ(WideToUtf8(c.wide.c_str()), c.utf8) << c.name;
  }
  EXPECT_EQ(Utf8ToWide(nullptr), L"");
  EXPECT_EQ(WideToUtf8(nullptr), "");
  // The explicit length of 5 keeps the NUL and the two letters behind it in the argument; built
  // from the bare literal it would already end at ab and the check would prove nothing.
  EXPECT_EQ(Utf8StringToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(WideStringToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
}

// Each maximal ill-formed piece becomes one U+FFFD and decoding goes on.
TEST(Convert, IllFormedUtf8BecomesReplacementCharacter) {
  // These run one way, since U+FFFD does not lead back to the original bytes. How many appear
  // depends on where a sequence stops being possible: E4 B8 is a valid start and gives one, while
  // ED cannot be followed by A0, so ED, A0 and 80 count separately and give three.
  const std::vector<Utf8Case> cases = {
      {"stray continuation", "a\x80z", L"a\uFFFDz"},
      {"invalid byte", "\xFF", L"\uFFFD"},
      {"cut at the end", "a\xC3", L"a\uFFFD"},
      {"cut three-byte sequence", "\xE4\xB8z", L"\uFFFDz"},
      {"overlong form", "\xC0\x80", L"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"good after bad", "\xE4\xE4\xB8\xAD", L"\uFFFD\u4E2D"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8StringToWide(c.utf8), c.wide) << c.name;
}

TEST(Convert, WideSurrogatesAreJoinedOrReplaced) {
  // The halves carry 0x3D and 0x200, and 0x10000 + (0x3D << 10) + 0x200 is U+1F600, written as
  // four bytes.
  const std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(WideStringToUtf8(pair), "\xF0\x9F\x98\x80");
  const std::wstring lone = {L'a', static_cast<wchar_t>(0xDC00), L'b'};
  // The literal is split because a b straight after \xBD would be read as a further hex digit.
  EXPECT_EQ(WideStringToUtf8(lone), "a\xEF\xBF\xBD" "b");
}

TEST(Convert, CodePage936BothWays) {
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // two Chinese characters
  const std::string gbk = "\xD6\xD0\xCE\xC4";
  const std::string gbkText = Utf8ToGbk(utf8.c_str());
  EXPECT_EQ(gbkText, gbk);
  EXPECT_EQ(gbkText.size(), 4u);  // no terminator counted
  const std::string back = GbkToUtf8(gbk);
  EXPECT_EQ(back, utf8);
  EXPECT_EQ(back.size(), utf8.size());
  EXPECT_EQ(GbkToUtf8(gbk.c_str()), utf8);

  // A character code page 936 cannot hold becomes '?'; the rest survives.
  const std::string mixed = "a\xE4\xB8\xAD\xF0\x9F\x98\x80\xE6\x96\x87z";
  EXPECT_EQ(Utf8ToGbk(mixed.c_str()), "a\xD6\xD0?\xCE\xC4z");
  EXPECT_EQ(GbkToUtf8(Utf8ToGbk(mixed.c_str())), "a\xE4\xB8\xAD?\xE6\x96\x87z");

  // A lead byte without its trail byte.
  EXPECT_EQ(GbkToUtf8(std::string("\xD6\xD0\xCE")), "\xE4\xB8\xAD?");

  EXPECT_EQ(GbkToUtf8(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(Utf8ToGbk(nullptr), "");
  EXPECT_EQ(Utf8ToGbk(""), "");
  EXPECT_EQ(GbkToUtf8(std::string("ab\0cd", 5)), "ab");
}

// The thread code page of this platform is UTF-8.
TEST(Convert, AnsiIsUtf8) {
  EXPECT_EQ(WideToAnsi(std::wstring(L"\u4E2D/x")), "\xE4\xB8\xAD/x");
  EXPECT_EQ(AnsiToCStringW(std::string("\xE4\xB8\xAD/x")), L"\u4E2D/x");
  EXPECT_EQ(WideToAnsi(static_cast<const wchar_t*>(nullptr)), "");
  EXPECT_EQ(AnsiToCStringW(static_cast<const char*>(nullptr)), L"");
}

TEST(Convert, NumbersFromText) {
  // Leading blanks are skipped and reading stops at the first character that does not fit, so
  // 12abc gives 12. Without digits the result is 0, and a value beyond the int range is clamped,
  // not wrapped.
  const std::vector<std::pair<std::string, int>> ints = {
      {"42", 42}, {"  -7", -7}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"+3", 3},
      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
  };
  for (const auto& [text, value] : ints) EXPECT_EQ(StringToInt(text), value) << text;

  const std::vector<std::pair<std::string, float>> floats = {
      {"3.5kg", 3.5f}, {"-0.25", -0.25f}, {"", 0.0f}, {"x1", 0.0f}, {" 1e2", 100.0f},
  };
  for (const auto& [text, value] : floats) EXPECT_FLOAT_EQ(StringToFloat(text), value) << text;
}

TEST(Convert, NumbersToText) {
  EXPECT_EQ(FloatToString(1.5f), "1.500000");
  EXPECT_EQ(FloatToString(-0.125f), "-0.125000");
  EXPECT_EQ(IntToString(0), "0");
  EXPECT_EQ(IntToString(-12), "-12");
  EXPECT_EQ(IntToString(INT_MIN), "-2147483648");
  EXPECT_EQ(IntToHexString(255), L"FF");
  EXPECT_EQ(IntToHexString(0), L"0");
  EXPECT_EQ(IntToHexString(-1), L"FFFFFFFF");
  EXPECT_EQ(IntToHexString(0x1A2B), L"1A2B");
}

TEST(Convert, HexStringToInt) {
  // Values are kept to their low 32 bits: FFFFFFFF comes out as -1, and the nine digits of
  // 123456789 lose the leading 1.
  const std::vector<std::pair<std::wstring, int>> cases = {
      {L"1A", 26}, {L"0x1A", 26}, {L"0X1A", 26}, {L"1a", 26}, {L"", 0}, {L"zz", 0},
      {L"FFFFFFFF", -1}, {L"7FFFFFFF", INT_MAX}, {L"123456789", 0x23456789}, {L"ff zz", 255},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(HexStringToInt(text), value) << WideStringToUtf8(text);
}

TEST(Convert, SplitStringAppendsNonEmptyPieces) {
  std::vector<std::wstring> list = {L"kept"};
  // The result is the size of the list after the call, not the number of pieces added: one element
  // was there, a and b join it, and 3 comes back.
  EXPECT_EQ(SplitString(L";a;;b;", L";", list), 3);
  EXPECT_EQ(list, (std::vector<std::wstring>{L"kept", L"a", L"b"}));

  list.clear();
  EXPECT_EQ(SplitString(L"x::y::::z", L"::", list), 3);
  EXPECT_EQ(list, (std::vector<std::wstring>{L"x", L"y", L"z"}));

  list.clear();
  EXPECT_EQ(SplitString(L"", L";", list), 0);
  EXPECT_EQ(SplitString(L";;;", L";", list), 0);
  // An empty separator cannot split; the text stays whole.
  EXPECT_EQ(SplitString(L"abc", L"", list), 1);
  EXPECT_EQ(list.back(), L"abc");
}

std::string RealExePath() {
  char buffer[4096];
  // readlink writes no terminating NUL, so the string is built from the returned length. A failure
  // gives an empty string, which the caller rejects.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(Convert, ExecutableAndModulePaths) {
  const std::string exe = RealExePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(GetExePathA(), exe);
  const std::string folder = GetExeFolderA();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder + GetExeFileNameA(), exe);
  EXPECT_EQ(GetExeFileNameA().find('/'), std::string::npos);

  // A module that is not loaded falls back to the executable.
  EXPECT_EQ(GetModulePathA("not-loaded-module.dll"), exe);
  EXPECT_EQ(GetModulePathA(nullptr), exe);
  EXPECT_EQ(GetModuleFolderA("not-loaded-module.dll"), folder);
  EXPECT_EQ(GetModuleRootA(nullptr), "/");

  // A loaded shared object is found by its base name.
  const std::string libc = GetModulePathA("libc.so.6");
  ASSERT_NE(libc, exe);
  EXPECT_EQ(libc.substr(libc.rfind('/') + 1), "libc.so.6");
  EXPECT_EQ(GetModuleFolderA("libc.so.6"), libc.substr(0, libc.rfind('/') + 1));
  // A Windows-style name is matched too: c.dll leads to libc.so.6.
  EXPECT_EQ(GetModulePathA("c.dll"), libc);
}

}  // namespace

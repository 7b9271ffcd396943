/*
 * Calls the wide/multibyte conversion functions and the module lookup functions directly and
 * checks their return values, last error and output buffers. The tests share no state and need no
 * window or message loop. The expected counts treat wchar_t as holding one whole code point, so
 * even an emoji is one unit.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

TEST(TextConv, SizeQueryCountsTerminatorAndSmallBufferFails) {
  // A length of -1 converts up to and including the terminator: a, b, U+4E2D and the null make 4.
  // An explicit 5 covers just the five text bytes, which make 3.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xE4\xB8\xAD", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xE4\xB8\xAD", 5, nullptr, 0), 3);
  wchar_t small[2];
  // Cleared first so that the error read below can only come from the call under test.
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // One byte for a, three for U+4E2D and one for the terminator give 5, which is exactly the size
  // of the buffer used next.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a\u4E2D", -1, nullptr, 0, nullptr, nullptr), 5);
  char out[5];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a\u4E2D", -1, out, 5, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(out), "a\xE4\xB8\xAD");
}

TEST(TextConv, AsciiWidensWithAndWithoutTerminator) {
  wchar_t wide[8] = {L'x', L'x', L'x', L'x', L'x', L'x', L'x', L'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 4), 4);
  EXPECT_EQ(std::wstring(wide), L"abc");
  wchar_t bare[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", 2, bare, 4), 2);
  EXPECT_EQ(bare[0], L'a');
  EXPECT_EQ(bare[1], L'b');
  EXPECT_EQ(bare[2], L'x');  // nothing written past what was asked
}

TEST(TextConv, BadArgumentsFail) {
  struct Case {
    const char* name;
    int result;
  };
  wchar_t wide[8];
  char narrow[8];
  BOOL used = FALSE;
  // The calls run while the array is being built; the loop afterwards only compares stored
  // results, and the name tells which one failed.
  const Case cases[] = {
      {"null text", MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 8)},
      {"zero length", MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 8)},
      {"unknown code page", MultiByteToWideChar(1252, 0, "a", -1, wide, 8)},
      {"null wide text", WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, narrow, 8, nullptr, nullptr)},
      {"default char with UTF-8", WideCharToMultiByte(CP_UTF8, 0, L"a", -1, narrow, 8, nullptr, &used)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, 0) << c.name;
}

TEST(TextConv, StrictFlagsRejectWhatIsOtherwiseReplaced) {
  wchar_t wide[8];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // Without the strict flag the bad byte becomes U+FFFD, so the count is a, the replacement and
  // the terminator: 3.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF", -1, wide, 8), 3);
  EXPECT_EQ(wide[1], L'\uFFFD');
}

TEST(TextConv, CodePage936ReportsDefaultCharacter) {
  char out[8] = {};
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(936, 0, L"\u4E2D", 1, out, 8, nullptr, &used), 2);
  EXPECT_FALSE(used);
  // The length 2 covers the emoji and the x. Code page 936 has no emoji, so the given "#" takes
  // its place and the flag is set.
  EXPECT_EQ(WideCharToMultiByte(936, 0, L"\U0001F600x", 2, out, 8, "#", &used), 2);
  EXPECT_TRUE(used);
  // An explicit input length adds no terminator, so the string is built from a count.
  EXPECT_EQ(std::string(out, 2), "#x");
}

TEST(Module, ExecutableHandleAndTruncation) {
  EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleA(nullptr));
  wchar_t full[1000];
  const DWORD n = GetModuleFileNameW(nullptr, full, 1000);
  // The name must be longer than four characters, or the four-unit buffer below would not cut it.
  ASSERT_GT(n, 4u);
  EXPECT_EQ(GetModuleFileNameW(GetModuleHandleA(nullptr), full, 1000), n);
  wchar_t cut[4];
  SetLastError(0);
  // On truncation the result is the buffer size, 4, while the text kept is three characters and a
  // terminator.
  EXPECT_EQ(GetModuleFileNameW(nullptr, cut, 4), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::wstring(cut), std::wstring(full, 3));
  EXPECT_EQ(GetModuleHandleA("no-such-module.so"), nullptr);
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x10), full, 1000), 0u);
}

}  // namespace

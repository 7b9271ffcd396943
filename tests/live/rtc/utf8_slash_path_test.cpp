/*
 * Runs one path conversion over a table of inputs and buffer sizes, checking the result, the text
 * and the byte behind the buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "rtc/Utf8SlashPath.h"

namespace {

struct PathCase {
  const char* name;
  std::string input;
  size_t bufferBytes;
  bool ok;
  std::string expected;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class Utf8SlashPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(Utf8SlashPathTest, ConvertsIntoTheCallersBufferOrGivesNothing) {
  const PathCase& c = GetParam();
  // Four extra bytes follow the size the function is told, so index bufferBytes exists even for
  // size 0 and shows an overrun.
  std::string buffer(c.bufferBytes + 4, 'x');
  EXPECT_EQ(ToUtf8SlashPath(c.input, buffer.data(), c.bufferBytes), c.ok);
  if (c.bufferBytes > 0) {
    EXPECT_EQ(std::string(buffer.c_str()), c.expected);
  }
  EXPECT_EQ(buffer[c.bufferBytes], 'x') << "wrote past the buffer";
}

// Sizes include the terminator: "a\\b" needs 3 + 1 = 4 bytes and fits, while "a\\bc" needs 5 and
// leaves an empty string.
const PathCase kCases[] = {
    {"BackslashesBecomeSlashes", "C:\\Korvel\\AgoraSDK.log", 64, true, "C:/Korvel/AgoraSDK.log"},
    {"SlashesStay", "/opt/korvel/AgoraRtm.log", 64, true, "/opt/korvel/AgoraRtm.log"},
    {"NonAsciiStaysUtf8", "/tmp/\xe8\xaf\xbe\\a.log", 64, true, "/tmp/\xe8\xaf\xbe/a.log"},
    {"ExactFitWithTerminator", "a\\b", 4, true, "a/b"},
    {"OneByteShortGivesNothing", "a\\bc", 4, false, ""},
    {"EmptyPathIsEmpty", "", 4, true, ""},
    {"NoBufferGivesNothing", "a", 0, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Paths, Utf8SlashPathTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

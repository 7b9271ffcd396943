#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/Convert.h"
#include "common/MD5.h"

extern char** environ;

namespace {

std::string OracleMd5(const std::string& data) {
  unsigned char digest[16];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", digest[i]);
  return text;
}

TEST(Md5Test, RfcSuiteAndPadBoundaries) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetStringMd5(c.input), c.digest) << c.input;
    EXPECT_EQ(GetStringMd5W(c.input), Utf8StringToWide(c.digest)) << c.input;
  }
  for (std::size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
    const std::string input(n, 'x');
    EXPECT_EQ(GetStringMd5(input), OracleMd5(input)) << n;
  }
  // The empty text means "no digest", not the digest of no data.
  EXPECT_EQ(GetStringMd5(""), "");
  // The length counts, not a NUL inside the text.
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(GetStringMd5(withNul), OracleMd5(withNul));
}

TEST(Md5Test, MatchesOracleOnRandomInputsAndSplitUpdates) {
  std::mt19937 rng(1321);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> size(1, 700);
  for (int round = 0; round < 3000; ++round) {
    std::string data(static_cast<std::size_t>(size(rng)), '\0');
    for (char& c : data) c = static_cast<char>(byte(rng));
    const std::string expected = OracleMd5(data);
    ASSERT_EQ(GetStringMd5(data), expected) << "round " << round;

    // Fed in two pieces, the digest is the same.
    CMD5 md5;
    const std::size_t cut = static_cast<std::size_t>(byte(rng)) % data.size();
    md5.Update(reinterpret_cast<const unsigned char*>(data.data()), cut);
    md5.Update(reinterpret_cast<const unsigned char*>(data.data()) + cut, data.size() - cut);
    md5.Final();
    wchar_t text[33];
    md5.ToHexString(text);
    ASSERT_EQ(WideToUtf8(text), expected) << "round " << round;
  }
}

class Md5FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("korvel_md5_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::wstring Write(const std::string& name, const std::string& content) {
    const auto path = folder_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return Utf8StringToWide(path.string());
  }

  std::filesystem::path folder_;
};

TEST_F(Md5FileTest, FilesDigestTheirContent) {
  std::string content(1025, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  const std::wstring path = Write("data.bin", content);
  EXPECT_EQ(GetFileMd5(path), GetStringMd5(content));
  EXPECT_EQ(GetFileMd5W(path), GetStringMd5W(content));

  // Files longer than one read, ending mid-read and on a read's edge.
  for (const std::size_t size : {std::size_t{3 * 65536 + 77}, std::size_t{2 * 65536}}) {
    std::string big(size, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 9));
    EXPECT_EQ(GetFileMd5(Write("big.bin", big)), GetStringMd5(big)) << size << " bytes";
  }

  // An empty file that opens has the digest of no data.
  EXPECT_EQ(GetFileMd5(Write("empty.bin", "")), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(GetFileMd5(Utf8StringToWide((folder_ / "missing.bin").string())), "");

  // A non-ASCII name goes through UTF-8.
  EXPECT_EQ(GetFileMd5(Write("\xE4\xB8\xAD\xE6\x96\x87.bin", "abc")), "900150983CD24FB0D6963F7D28E17F72");

  wchar_t text[33];
  CMD5 md5;
  md5.DigestBuffer(nullptr, 5, text);
  EXPECT_EQ(std::wstring(text), L"");
}

// The digest opens its file for writing too, so a file nobody may write gives
// no digest. Mode 0444 stops every user but root; a program that is running
// stops root as well (the system refuses to write a running program's file).
TEST_F(Md5FileTest, ReadOnlyFileGivesNoDigest) {
  const std::filesystem::path program = folder_ / "readonly-program";
  std::filesystem::copy_file("/bin/sleep", program);
  chmod(program.c_str(), 0555);
  const std::string content = [&] {
    std::ifstream in(program, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  ASSERT_FALSE(content.empty());

  std::string path = program.string();
  std::string seconds = "60";
  char* argv[] = {path.data(), seconds.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  EXPECT_EQ(GetFileMd5W(program.wstring()), L"");
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);

  // Once the program has ended and the file may be written, it digests.
  chmod(program.c_str(), 0644);
  EXPECT_EQ(GetFileMd5(program.wstring()), OracleMd5(content));
}

}  // namespace

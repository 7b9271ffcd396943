/*
 * Packs small folder trees with the compressor, reads the archives back through libarchive or an
 * installed 7z tool, and compares the result as a map from entry name to content. The tree builder
 * and the expected map describe the same files, so a change to one needs the same change in the
 * other. Narrower tests build their own trees for links, self-inclusion and empty folders, and the
 * failure cases check that no archive is left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/support/ScratchDir.h"
#include "platform/sevenzip/ArchiveReader.h"
#include "sevenzip/Compressor.h"

using SevenZip::CCompressor;
using SevenZip::CompressionLevel;
using testsupport::ScratchDir;
using testsupport::WriteFile;

namespace {

// Gives the same 3000 bytes on each call, so the written file and the expected map agree. The
// multiplier is odd, so the low byte runs through all 256 values, zero included: it starts 0, 239,
// 222. Code that stopped at a zero byte would lose the rest.
std::string Binary() {
  std::string s;
  for (int i = 0; i < 3000; ++i) s += static_cast<char>((i * 7919) & 0xFF);
  return s;
}

// A folder with files at two depths, an empty sub-folder, a binary file and
// a name outside ASCII.
void MakeTree(const std::string& root) {
  WriteFile(root + "/AgoraSDK.log", "sdk line\n");
  WriteFile(root + "/log_1700000000_1_Korvel.txt", "own log\n");
  WriteFile(root + "/dump/Korvel_2024-01-01_a.txt", "temp file");
  WriteFile(root + "/dump/deeper/blob.bin", Binary());
  WriteFile(root + "/名前.txt", "wide name");
  // No file goes in here, so the folder has to be made explicitly; it checks that folders are
  // stored for themselves.
  std::filesystem::create_directories(root + "/empty");
}

// Folder names end in "/" and have empty content, as the archive and folder readers both report
// them. Folders in between, such as "dump/", are expected as entries of their own. The map sorts
// by name, so the order of packing does not matter.
const std::map<std::string, std::string> kExpected = {
    {"AgoraSDK.log", "sdk line\n"},
    {"dump/", ""},
    {"dump/Korvel_2024-01-01_a.txt", "temp file"},
    {"dump/deeper/", ""},
    {"dump/deeper/blob.bin", Binary()},
    {"empty/", ""},
    {"log_1700000000_1_Korvel.txt", "own log\n"},
    {"名前.txt", "wide name"},
};

struct LevelCase {
  const char* name;
  CompressionLevel level;
};
// Prints the case's name in failure messages in place of its raw bytes.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class CompressorLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(CompressorLevelTest, PacksTheWholeTreeAsSevenZipThatReadsBackTheSame) {
  ScratchDir dir;
  MakeTree(dir.Sub("log"));
  // The archive is named .zip, yet the format read back must be 7-Zip: the extension does not
  // choose the format.
  CCompressor compressor(dir.WideSub("log.zip"));
  compressor.SetLevel(GetParam().level);
  ASSERT_TRUE(compressor.CompressFolder(dir.WideSub("log")));

  testsupport::ArchiveContents got = testsupport::ReadArchive(dir.Sub("log.zip"));
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.format, "7-Zip");
  EXPECT_EQ(got.entries, kExpected);
}

INSTANTIATE_TEST_SUITE_P(Levels, CompressorLevelTest,
                         ::testing::Values(LevelCase{"Default", CompressionLevel::kDefault},
                                           LevelCase{"Store", CompressionLevel::kStore}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompressorTest, TheSevenZipToolExtractsTheSameTree) {
  const std::string tool = testsupport::SevenZipTool();
  // Skipped, not failed, on a machine without the tool.
  if (tool.empty()) GTEST_SKIP() << "no 7z tool installed (scripts/setup installs 7zip)";
  ScratchDir dir;
  MakeTree(dir.Sub("log"));
  // The compressor is a temporary and is gone at the end of this statement, before the tool opens
  // the archive.
  ASSERT_TRUE(CCompressor(dir.WideSub("log.zip")).CompressFolder(dir.WideSub("log")));
  ASSERT_EQ(testsupport::ExtractWithTool(tool, dir.Sub("log.zip"), dir.Sub("out")), 0);
  EXPECT_EQ(testsupport::ReadTree(dir.Sub("out")), kExpected);
}

TEST(CompressorTest, WithoutRecursionOnlyTheFolderOwnFilesGoIn) {
  ScratchDir dir;
  MakeTree(dir.Sub("log"));
  // The false turns recursion off, which drops the sub-folder entries as well as their files, so
  // neither "dump/" nor "empty/" is expected.
  ASSERT_TRUE(CCompressor(dir.WideSub("flat.7z")).CompressFolder(dir.WideSub("log"), false));
  testsupport::ArchiveContents got = testsupport::ReadArchive(dir.Sub("flat.7z"));
  ASSERT_TRUE(got.ok) << got.error;
  std::map<std::string, std::string> expected = {{"AgoraSDK.log", "sdk line\n"},
                                                 {"log_1700000000_1_Korvel.txt", "own log\n"},
                                                 {"名前.txt", "wide name"}};
  EXPECT_EQ(got.entries, expected);
}

// One link leads to a folder and one to a file, both outside the packed folder. The exact
// comparison rules out both the links as entries and the content behind them.
TEST(CompressorTest, SymbolicLinksAreLeftOutAndNeverFollowed) {
  ScratchDir dir;
  WriteFile(dir.Sub("outside/secret.txt"), "not for the archive");
  WriteFile(dir.Sub("log/a.txt"), "a");
  std::filesystem::create_directory_symlink(dir.Sub("outside"), dir.Sub("log/linked"));
  std::filesystem::create_symlink(dir.Sub("outside/secret.txt"), dir.Sub("log/file-link.txt"));
  ASSERT_TRUE(CCompressor(dir.WideSub("log.zip")).CompressFolder(dir.WideSub("log")));
  testsupport::ArchiveContents got = testsupport::ReadArchive(dir.Sub("log.zip"));
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.entries, (std::map<std::string, std::string>{{"a.txt", "a"}}));
}

// The archive is written into the folder being packed, so it could turn up in the listing; only
// a.txt may be stored.
TEST(CompressorTest, AnArchiveInsideTheFolderIsNotPackedIntoItself) {
  ScratchDir dir;
  WriteFile(dir.Sub("log/a.txt"), "a");
  ASSERT_TRUE(CCompressor(dir.WideSub("log/self.7z")).CompressFolder(dir.WideSub("log")));
  testsupport::ArchiveContents got = testsupport::ReadArchive(dir.Sub("log/self.7z"));
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.entries, (std::map<std::string, std::string>{{"a.txt", "a"}}));
}

TEST(CompressorTest, AnEmptyFolderGivesAValidEmptyArchive) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.Sub("log"));
  ASSERT_TRUE(CCompressor(dir.WideSub("log.zip")).CompressFolder(dir.WideSub("log")));
  testsupport::ArchiveContents got = testsupport::ReadArchive(dir.Sub("log.zip"));
  // The reader sets ok only on reaching the archive's proper end, so this tells an empty archive
  // from a broken one.
  EXPECT_TRUE(got.ok) << got.error;
  EXPECT_TRUE(got.entries.empty());
}

struct FailureCase {
  const char* name;
  const char* folder;   // relative to the scratch folder
  const char* archive;  // relative to the scratch folder
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CompressorFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The scratch folder holds a good source folder and a plain file, so each case fails for the one
// reason in its name.
TEST_P(CompressorFailureTest, FailsAndLeavesNoArchive) {
  ScratchDir dir;
  WriteFile(dir.Sub("log/a.txt"), "a");
  WriteFile(dir.Sub("plain-file"), "not a folder");
  CCompressor compressor(dir.WideSub(GetParam().archive));
  EXPECT_FALSE(compressor.CompressFolder(dir.WideSub(GetParam().folder)));
  // Checked after the failed call, so a partly written archive would be noticed too.
  EXPECT_FALSE(testsupport::Exists(dir.Sub(GetParam().archive)));
}

// In the last case the source is good but the archive's parent folder does not exist, and the
// compressor is expected to fail, not to create it.
INSTANTIATE_TEST_SUITE_P(Cases, CompressorFailureTest,
                         ::testing::Values(FailureCase{"MissingFolder", "nothing-here", "out.7z"},
                                           FailureCase{"FolderIsAFile", "plain-file", "out.7z"},
                                           FailureCase{"ArchiveFolderMissing", "log", "no/such/dir/out.7z"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

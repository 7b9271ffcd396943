// The signalling INI file and the line file writer and reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "signalling/ConfigSignal.h"
#include "win32/file.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The process id in the folder name keeps parallel runs apart. The folder is also removed before
// use, in case an earlier run with the same id ended without cleaning up.
class ConfigSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("korvel-signal-ini-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  // Returns the file byte for byte, so the tests can compare line ends as well as text.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
};

TEST_F(ConfigSignalTest, AMissingFileIsCreatedEmptyAndAnExistingOneLeftAsItIs) {
  const std::string path = File("AgoraRTM.ini");
  CConfigSignal fresh(path);
  EXPECT_TRUE(fresh.Exists());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(fresh.GetAppID(), "");

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next object opens the file.
  std::ofstream(path, std::ios::binary) << "[BaseInfo]\nAppID=kept\n";
  CConfigSignal existing(path);
  EXPECT_EQ(existing.GetAppID(), "kept");
  EXPECT_EQ(Read(path), "[BaseInfo]\nAppID=kept\n");
}

// The parent folder does not exist and is not created. The getter still answers with an empty
// string, so Exists is what tells this case from an empty file.
TEST_F(ConfigSignalTest, AFolderThatCannotBeWrittenLeavesTheFlagClear) {
  CConfigSignal config(File("missing-folder/AgoraRTM.ini"));
  EXPECT_FALSE(config.Exists());
  EXPECT_EQ(config.GetAppCertificatedId(), "");
}

TEST_F(ConfigSignalTest, AppIdIsWrittenAndReadInItsSection) {
  CConfigSignal config(File("AgoraRTM.ini"));
  ASSERT_TRUE(config.SetAppID("placeholder-app"));
  EXPECT_EQ(config.GetAppID(), "placeholder-app");
  std::vector<std::string> names;
  EXPECT_TRUE(config.ReadSectionNames(names));
  EXPECT_THAT(names, ElementsAre("BaseInfo"));
}

TEST_F(ConfigSignalTest, SectionEntryDropsEveryEqualsSignAndTheFirstKeyWins) {
  const std::string path = File("a.ini");
  // The line a=b=c is split at the first equals sign and the later one is dropped, giving a with
  // "bc". Of the two k lines the first is kept.
  std::ofstream(path, std::ios::binary) << "[S]\na=b=c\nk=1\nk=2\n";
  CIniBase ini(path);
  std::map<std::string, std::string> entries;
  EXPECT_TRUE(ini.ReadSection("S", entries));
  EXPECT_THAT(entries, ElementsAre(Pair("a", "bc"), Pair("k", "1")));
  std::map<std::string, std::string> none;
  EXPECT_FALSE(ini.ReadSection("Missing", none));
}

TEST_F(ConfigSignalTest, TheHundredthLineSinceOpeningEmptiesTheFileFirst) {
  const std::string path = File("lines.log");
  CLineFileWriter writer;
  ASSERT_TRUE(writer.Open(path, OPEN_ALWAYS));  // the header is line 1
  for (int i = 2; i <= 99; ++i) writer.WriteLine("line " + std::to_string(i));
  EXPECT_NE(Read(path).find("line 99\r\n"), std::string::npos);
  writer.WriteLine("line 100");
  writer.Close();
  EXPECT_EQ(Read(path), "line 100\r\n");
}

// The third read meets a CR followed by y instead of LF and gives an empty string, and so does the
// read after it. A caller cannot tell this from a blank line by the returned text alone.
TEST_F(ConfigSignalTest, ReaderSplitsAtCrLfAndRefusesALoneCr) {
  const std::string path = File("read.txt");
  std::ofstream(path, std::ios::binary) << "ab\r\ncd\r\nx\ry";
  CLineFileReader reader;
  ASSERT_TRUE(reader.Open(path, OPEN_EXISTING));
  EXPECT_EQ(reader.ReadLine(), "ab");
  EXPECT_EQ(reader.ReadLine(), "cd");
  EXPECT_EQ(reader.ReadLine(), "") << "a CR without LF";
  EXPECT_EQ(reader.ReadLine(), "") << "what is left after the bad line";
}

}  // namespace

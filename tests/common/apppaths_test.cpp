#include "common/AppPaths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/Convert.h"
#include "support/ScratchDir.h"

namespace {

using testsupport::IsDir;
using testsupport::ScratchDir;

std::string Narrow(const wchar_t* text) { return WideToUtf8(text); }

// Sets the variables the paths read and puts them back afterwards.
class AppPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TEMP", "HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"}) {
      const char* value = getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ASSERT_FALSE(scratch_.Path().empty());
    Set("HOME", scratch_.Sub("home"));
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  static void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  ScratchDir scratch_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(AppPathsTest, TempFolderAndItsSubfoldersAreCreated) {
  Set("TEMP", scratch_.Sub("T"));
  CAppPaths paths;
  const std::string temp = scratch_.Sub("T/");
  EXPECT_EQ(Narrow(paths.GetTempDir()), temp);
  EXPECT_EQ(Narrow(paths.GetDownloadDir()), temp + "Korvel/student/download/");
  EXPECT_EQ(Narrow(paths.GetResourceCacheDir()), temp + "Korvel/student/resources/");
  EXPECT_TRUE(IsDir(temp));
  EXPECT_TRUE(IsDir(Narrow(paths.GetDownloadDir())));
  EXPECT_TRUE(IsDir(Narrow(paths.GetResourceCacheDir())));
  EXPECT_EQ(Narrow(paths.GetAppDataDir()), scratch_.Sub("home/.config/"));
}

TEST_F(AppPathsTest, EntriesBesideTheExecutable) {
  Set("TEMP", scratch_.Sub("T"));
  CAppPaths paths;
  const std::string exeDir = GetExeFolderA();
  EXPECT_EQ(Narrow(paths.GetExeDir()), exeDir);
  EXPECT_EQ(Narrow(paths.GetConfigPath()), exeDir + "config.dat");
  EXPECT_EQ(Narrow(paths.GetConfigPath()).find("//"), std::string::npos);
  EXPECT_EQ(Narrow(paths.GetLoginDataPath()), exeDir + "login.dat");
  EXPECT_EQ(Narrow(paths.GetTempDataPath()), exeDir + "temp/temp.dat");
  EXPECT_TRUE(IsDir(exeDir + "temp"));
  EXPECT_FALSE(testsupport::Exists(exeDir + "temp/temp.dat"));
  EXPECT_EQ(Narrow(paths.GetResourcesDir()), exeDir + "resources/");
  EXPECT_EQ(Narrow(paths.GetImagesDir()), exeDir + "resources/images/");
}

// TEMP unset, or too long for its buffer: the documents folder, and when
// that cannot be had, the application-data folder.
TEST_F(AppPathsTest, TempFallsBackToDocumentsThenApplicationData) {
  unsetenv("TEMP");
  {
    CAppPaths paths;
    EXPECT_EQ(Narrow(paths.GetTempDir()), scratch_.Sub("home/Documents/"));
    EXPECT_TRUE(IsDir(scratch_.Sub("home/Documents")));
    EXPECT_TRUE(IsDir(scratch_.Sub("home/Documents/Korvel/student/download")));
  }
  Set("TEMP", scratch_.Sub(std::string(300, 'x')));
  {
    CAppPaths paths;
    EXPECT_EQ(Narrow(paths.GetTempDir()), scratch_.Sub("home/Documents/"));
  }
  // A home that is a file: no documents folder can be made.
  unsetenv("TEMP");
  testsupport::WriteFile(scratch_.Sub("plainfile"));
  Set("HOME", scratch_.Sub("plainfile"));
  Set("XDG_CONFIG_HOME", scratch_.Sub("config"));
  {
    CAppPaths paths;
    EXPECT_EQ(Narrow(paths.GetTempDir()), scratch_.Sub("config/"));
    EXPECT_EQ(Narrow(paths.GetAppDataDir()), scratch_.Sub("config/"));
  }
}

TEST_F(AppPathsTest, InstanceIsBuiltOnce) {
  Set("TEMP", scratch_.Sub("once"));
  CAppPaths& first = CAppPaths::GetInstance();
  if (Narrow(first.GetTempDir()) != scratch_.Sub("once/"))
    GTEST_SKIP() << "an earlier test in this process built the instance";
  std::filesystem::remove_all(scratch_.Sub("once"));
  Set("TEMP", scratch_.Sub("changed"));
  CAppPaths& second = CAppPaths::GetInstance();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(Narrow(second.GetTempDir()), scratch_.Sub("once/"));
  EXPECT_FALSE(testsupport::Exists(scratch_.Sub("once")));
  EXPECT_FALSE(testsupport::Exists(scratch_.Sub("changed")));
}

}  // namespace

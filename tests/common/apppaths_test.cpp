/*
 * Checks which folders CAppPaths reports, which it creates and with what permissions, for various
 * settings of TEMP, HOME and the XDG variables. The fixture saves those variables, points HOME
 * into a scratch folder and restores them at the end. A test must set TEMP before it constructs a
 * CAppPaths, since an object already built keeps its folders. The running executable stays in one
 * folder, so the last test starts a separate probe program from folders of chosen path length and
 * reads its output.
 */
#include "common/AppPaths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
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
      // nullopt marks a variable that was not set, so that TearDown removes it rather than leaving
      // it set to an empty string. Saving comes before the assertion because TearDown runs even
      // when SetUp fails.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ASSERT_FALSE(scratch_.Path().empty());
    Set("HOME", scratch_.Sub("home"));
    // Without the XDG variables the documents and application-data folders fall under HOME:
    // home/Documents/ and home/.config/.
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
  // The executable's folder already ends in a slash, so a second one added on joining would show
  // here.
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
  // Making Documents below a regular file fails, which forces the second fallback. XDG_CONFIG_HOME
  // has to be set as well, since the default home/.config would lie below the same file.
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
  // The instance is shared by the whole process, so one built by an earlier test holds that test's
  // TEMP and nothing can be checked here.
  if (Narrow(first.GetTempDir()) != scratch_.Sub("once/"))
    GTEST_SKIP() << "an earlier test in this process built the instance";
  // With the folder gone and TEMP changed, a second construction would leave a trace: either once
  // or changed would exist afterwards.
  std::filesystem::remove_all(scratch_.Sub("once"));
  Set("TEMP", scratch_.Sub("changed"));
  CAppPaths& second = CAppPaths::GetInstance();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(Narrow(second.GetTempDir()), scratch_.Sub("once/"));
  EXPECT_FALSE(testsupport::Exists(scratch_.Sub("once")));
  EXPECT_FALSE(testsupport::Exists(scratch_.Sub("changed")));
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // lstat reports on a link itself instead of following it, and a missing path gives 0, which
  // cannot equal the expected 0700.
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST_F(AppPathsTest, FoldersBelowTempAreForThisUserOnly) {
  Set("TEMP", scratch_.Sub("T"));
  // A mask of 0 shows the mode the code asks for; under a mask of 077 even a request for 0777
  // would end as 0700 and pass. The mask belongs to the whole process, so it is put back right
  // after the folders are made.
  const mode_t oldMask = umask(0);
  CAppPaths paths;
  umask(oldMask);
  for (const char* part : {"T/Korvel", "T/Korvel/student", "T/Korvel/student/download", "T/Korvel/student/resources"})
    EXPECT_EQ(ModeOf(scratch_.Sub(part)), 0700u) << part;
  EXPECT_EQ(ModeOf(GetExeFolderA() + "temp"), 0700u);
}

// One obstacle in TEMP: plant builds it, given two existing folders, and the flags tell which of
// the two entries should still be usable.
struct PlantCase {
  const char* name;
  std::function<void(const std::string& temp, const std::string& elsewhere)> plant;
  bool downloadUsable;
  bool resourcesUsable;
};

// GoogleTest finds this by argument type and prints the name in failures in place of the struct's
// raw bytes.
void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class AppPathsPlantTest : public AppPathsTest, public ::testing::WithParamInterface<PlantCase> {};

// A shared TEMP where another user was first: what they planted is not used,
// nothing is made through it, and the entry is empty (never another folder).
TEST_P(AppPathsPlantTest, PlantedFolderIsNotUsed) {
  const PlantCase& c = GetParam();
  const std::string temp = scratch_.Sub("T"), elsewhere = scratch_.Sub("elsewhere");
  std::filesystem::create_directories(temp);
  std::filesystem::create_directories(elsewhere);
  c.plant(temp, elsewhere);
  Set("TEMP", temp);
  CAppPaths paths;
  EXPECT_EQ(Narrow(paths.GetTempDir()), temp + "/");
  EXPECT_EQ(Narrow(paths.GetDownloadDir()), c.downloadUsable ? temp + "/Korvel/student/download/" : "");
  EXPECT_EQ(Narrow(paths.GetResourceCacheDir()), c.resourcesUsable ? temp + "/Korvel/student/resources/" : "");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// An obstacle at Korvel blocks both entries, while one at download or resources blocks that entry
// alone.
const PlantCase kPlantCases[] = {
    {"LinkedProductFolder",
     [](const std::string& temp, const std::string& elsewhere) {
       std::filesystem::create_directory_symlink(elsewhere, temp + "/Korvel");
     },
     false, false},
    {"FileAsProductFolder", [](const std::string& temp, const std::string&) { testsupport::WriteFile(temp + "/Korvel"); },
     false, false},
    {"LinkedDownloadFolder",
     [](const std::string& temp, const std::string& elsewhere) {
       std::filesystem::create_directories(temp + "/Korvel/student");
       std::filesystem::create_directory_symlink(elsewhere, temp + "/Korvel/student/download");
     },
     false, true},
    // Root may give a folder away; CI runs as root.
    {"AnotherUsersResourceFolder",
     [](const std::string& temp, const std::string&) {
       const std::string folder = temp + "/Korvel/student/resources";
       std::filesystem::create_directories(folder);
       // The id has to differ from the running user's; 65534 is customarily nobody.
       if (chown(folder.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "cannot give the folder away";
     },
     true, false},
};

INSTANTIATE_TEST_SUITE_P(Plants, AppPathsPlantTest, ::testing::ValuesIn(kPlantCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs a hard-linked copy of the probe program from folder and returns what it
// printed.
std::map<std::string, std::string> ProbeFrom(const std::string& folder, const std::string& temp) {
  std::map<std::string, std::string> out;
  std::filesystem::create_directories(folder);
  const std::string exe = folder + "/probe";
  std::error_code ec;
  std::filesystem::create_hard_link(KORVEL_APPPATHS_PROBE, exe, ec);
  // A hard link cannot cross file systems, so a copy is the fallback. It sets ec anew, and the
  // check below then judges the copy alone.
  if (ec) std::filesystem::copy_file(KORVEL_APPPATHS_PROBE, exe, ec);
  if (ec) {
    ADD_FAILURE() << "cannot place the probe in " << folder << ": " << ec.message();
    return out;
  }
  FILE* pipe = popen(("TEMP='" + temp + "' '" + exe + "'").c_str(), "r");
  if (!pipe) return out;
  char line[8192];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // Splits at the first '=', so a value may contain more of them. "exe=" stores an empty string
    // under exe, which differs from a line that never came.
    const auto eq = text.find('=');
    if (eq != std::string::npos) out[text.substr(0, eq)] = text.substr(eq + 1);
  }
  EXPECT_EQ(pclose(pipe), 0);
  return out;
}

// The executable path is read into 260 characters: one that does not fit is
// an error, never the folder of the cut path.
TEST_F(AppPathsTest, ExecutablePathThatDoesNotFitGivesNoFolder) {
  // Beside the build, so the probe can be hard-linked rather than copied.
  std::string base = std::string(KORVEL_TEST_BINARY_DIR) + "/apppaths-XXXXXX";
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  const std::string segment(60, 'd');
  // Both paths grow by whole folder names. From a base of 100 characters fits gains 21 at a time
  // and stops at 205, tooLong gains 61 and stops at 283; with "/probe" that is 211 and 289, on
  // either side of 260.
  std::string fits = base, tooLong = base;
  while (fits.size() + 61 + 6 < 259) fits += "/" + segment.substr(0, 20);
  while (tooLong.size() + 6 < 270) tooLong += "/" + segment;
  ASSERT_LT((fits + "/probe").size(), 260u);
  ASSERT_GE((tooLong + "/probe").size(), 260u);

  auto shortRun = ProbeFrom(fits, scratch_.Sub("T"));
  EXPECT_EQ(shortRun["exe"], fits + "/");
  EXPECT_EQ(shortRun["config"], fits + "/config.dat");

  auto longRun = ProbeFrom(tooLong, scratch_.Sub("T"));
  // Needed because operator[] returns an empty string for a missing key, so the checks below would
  // pass even if the probe had not run.
  ASSERT_TRUE(longRun.count("exe")) << "the probe printed nothing";
  EXPECT_EQ(longRun["exe"], "");
  EXPECT_EQ(longRun["config"], "");
  EXPECT_EQ(longRun["tempdata"], "");
  // Nothing was made in the folders the cut path would name.
  for (std::string folder = tooLong; folder.size() > base.size(); folder = folder.substr(0, folder.rfind('/')))
    EXPECT_FALSE(std::filesystem::exists(folder + "/temp")) << folder;
  std::filesystem::remove_all(base);
}

}  // namespace

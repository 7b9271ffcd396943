// The user data and runtime folders, each found by a fresh process (both are
// computed once per process) under the environment of one case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"

namespace fs = std::filesystem;

namespace {

struct FolderCase {
  const char* name;
  const char* which;  // "user" or "runtime"
  // Prepares the scratch folder; gives the child's environment changes.
  std::function<std::vector<std::string>(const std::string& scratch)> prepare;
  // The folder the child must use, relative to the scratch folder; empty: a
  // private folder of its own for this run; "-": none at all.
  const char* expected;
  bool asNobody = false;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvel-folders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    fs::create_directories(scratch_ + "/elsewhere");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }
  std::string scratch_;
};

TEST_P(FolderTest, IsThisUsersOwnOrAPrivateFallback) {
  const FolderCase& c = GetParam();
  if (c.asNobody && geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  std::vector<std::string> env = c.prepare(scratch_);
  env.push_back("KORVEL_PRIVATE_DESKTOP=");
  std::vector<std::string> args{"folder", c.which};
  if (c.asNobody) args.push_back("as-nobody");
  wintest::Child child(args, env);
  const std::string line = child.ReadLine();
  ASSERT_EQ(line.rfind("folder ", 0), 0u) << "no answer from the helper: " << line;
  const std::string folder = line.substr(7);
  const std::string expected = c.expected;
  if (expected == "-") {
    EXPECT_EQ(folder, "");
  } else if (expected.empty()) {
    EXPECT_EQ(folder.rfind("/tmp/korvel-user-", 0), 0u) << folder;
  } else {
    EXPECT_EQ(folder, scratch_ + "/" + expected);
  }
  if (!folder.empty()) {
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    EXPECT_EQ(st.st_uid, c.asNobody ? 65534u : geteuid()) << folder;
  }
  // Never the shared folder another user could have planted.
  EXPECT_NE(folder, "/tmp/.config/korvel");
  EXPECT_TRUE(fs::is_empty(scratch_ + "/elsewhere"));
  EXPECT_EQ(child.CloseInputAndWait(), 0);
  // A folder for this run only is gone with its process.
  if (expected.empty() && !folder.empty()) {
    EXPECT_FALSE(fs::exists(folder));
  }
}

std::vector<std::string> UserEnvironment(const std::string& home) {
  return {"KORVEL_USER_DIR=", "XDG_CONFIG_HOME=", "HOME=" + home};
}

const FolderCase kFolderCases[] = {
    {"HomeConfigFolder", "user",
     [](const std::string& s) {
       fs::create_directories(s + "/home");
       return UserEnvironment(s + "/home");
     },
     "home/.config/korvel"},
    {"ConfigHomeFolder", "user",
     [](const std::string& s) {
       return std::vector<std::string>{"KORVEL_USER_DIR=", "XDG_CONFIG_HOME=" + s + "/cfg", "HOME=" + s};
     },
     "cfg/korvel"},
    {"LinkPlantedAsTheFolder", "user",
     [](const std::string& s) {
       fs::create_directories(s + "/home/.config");
       fs::create_directory_symlink(s + "/elsewhere", s + "/home/.config/korvel");
       return UserEnvironment(s + "/home");
     },
     ""},
    {"FileInThePlaceOfTheFolder", "user",
     [](const std::string& s) {
       fs::create_directories(s + "/home");
       std::ofstream(s + "/home/.config") << "x";
       return UserEnvironment(s + "/home");
     },
     ""},
    // Root may give a folder away; CI runs as root.
    {"AnotherUsersFolder", "user",
     [](const std::string& s) {
       fs::create_directories(s + "/home/.config/korvel");
       if (chown((s + "/home/.config/korvel").c_str(), 65534, 65534) != 0) ADD_FAILURE() << "cannot give away";
       return UserEnvironment(s + "/home");
     },
     ""},
    // Without HOME the account's home folder counts; nobody's cannot be
    // made, so the folder is a private one for this run, never one in /tmp
    // that anyone could have made first.
    {"NoHomeAtAll", "user",
     [](const std::string&) {
       return std::vector<std::string>{"KORVEL_USER_DIR=", "XDG_CONFIG_HOME=", "HOME="};
     },
     "", true},
    {"RuntimeFolderOfItsOwn", "runtime",
     [](const std::string& s) { return std::vector<std::string>{"KORVEL_RUNTIME_DIR=" + s + "/run"}; }, "run"},
    {"RuntimeFolderIsALink", "runtime",
     [](const std::string& s) {
       fs::create_directory_symlink(s + "/elsewhere", s + "/run");
       return std::vector<std::string>{"KORVEL_RUNTIME_DIR=" + s + "/run"};
     },
     "-"},
    {"RuntimeFolderOfAnotherUser", "runtime",
     [](const std::string& s) {
       fs::create_directories(s + "/xdg/korvel");
       if (chown((s + "/xdg/korvel").c_str(), 65534, 65534) != 0) ADD_FAILURE() << "cannot give away";
       return std::vector<std::string>{"KORVEL_RUNTIME_DIR=", "XDG_RUNTIME_DIR=" + s + "/xdg"};
     },
     "-"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

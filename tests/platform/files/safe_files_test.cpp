#include "files/SafeFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/FileTestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

using filetest::EndedPid;
using filetest::RunAsOtherUser;

class SafeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvel-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    chmod(dir_.c_str(), 0700);
    fs::remove_all(dir_, ec);
  }
  std::string Sub(const std::string& relative) const { return dir_ + "/" + relative; }

  std::string dir_;
};

// --- Private folders ---

TEST_F(SafeFilesTest, MissingFoldersAreCreatedForThisUserOnly) {
  const mode_t oldMask = umask(0);
  const std::string why = files::MakePrivateFolder(Sub("a/b/c/"), dir_);
  umask(oldMask);
  EXPECT_EQ(why, "");
  for (const char* part : {"a", "a/b", "a/b/c"}) EXPECT_EQ(ModeOf(Sub(part)), 0700u) << part;
  // Doubled separators (a TEMP given as "/tmp//") name the same folders.
  EXPECT_EQ(files::MakePrivateFolder(dir_ + "//a//b/d/", dir_ + "//"), "");
  EXPECT_EQ(ModeOf(Sub("a/b/d")), 0700u);
}

TEST_F(SafeFilesTest, OpenFolderOfThisUserIsClosedUp) {
  fs::create_directories(Sub("open"));
  ASSERT_EQ(chmod(Sub("open").c_str(), 0777), 0);
  EXPECT_EQ(files::MakePrivateFolder(Sub("open")), "");
  EXPECT_EQ(ModeOf(Sub("open")), 0700u);
}

// The base is the user's own choice (a shared /tmp, a linked ~/.config).
TEST_F(SafeFilesTest, LinkedBaseIsTakenAsItIs) {
  fs::create_directories(Sub("real"));
  fs::create_directory_symlink(Sub("real"), Sub("linked"));
  EXPECT_EQ(files::MakePrivateFolder(Sub("linked/korvel")), "");
  EXPECT_TRUE(fs::is_directory(Sub("real/korvel")));
}

struct PlantCase {
  const char* name;
  // Plants something at dir/planted; returns false when it cannot be done.
  std::function<bool(const std::string& dir)> plant;
  const char* reason;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class PlantedFolderTest : public SafeFilesTest, public ::testing::WithParamInterface<PlantCase> {};

// Something another user could put in a shared folder before us is refused,
// and nothing is made through it.
TEST_P(PlantedFolderTest, IsRefused) {
  const PlantCase& c = GetParam();
  fs::create_directories(Sub("elsewhere"));
  ASSERT_TRUE(c.plant(dir_)) << "cannot plant " << c.name;
  const std::string why = files::MakePrivateFolder(Sub("planted/sub"), dir_);
  EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  EXPECT_TRUE(fs::is_empty(Sub("elsewhere")));
  // The last component alone, too.
  EXPECT_NE(files::MakePrivateFolder(Sub("planted")), "");
}

const PlantCase kPlantCases[] = {
    {"LinkToFolder",
     [](const std::string& dir) {
       return symlink((dir + "/elsewhere").c_str(), (dir + "/planted").c_str()) == 0;
     },
     "is a link"},
    {"DanglingLink",
     [](const std::string& dir) {
       return symlink((dir + "/elsewhere/new").c_str(), (dir + "/planted").c_str()) == 0;
     },
     "is a link"},
    {"RegularFile",
     [](const std::string& dir) {
       Write(dir + "/planted", "x");
       return true;
     },
     "is not a folder"},
    {"Fifo", [](const std::string& dir) { return mkfifo((dir + "/planted").c_str(), 0600) == 0; },
     "is not a folder"},
    // Needs the right to give a folder away: CI runs as root and has it.
    {"OtherUsersFolder",
     [](const std::string& dir) {
       const std::string path = dir + "/planted";
       return mkdir(path.c_str(), 0777) == 0 && chown(path.c_str(), 65534, 65534) == 0;
     },
     "belongs to another user"},
};

INSTANTIATE_TEST_SUITE_P(Plants, PlantedFolderTest, ::testing::ValuesIn(kPlantCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- New files ---

TEST_F(SafeFilesTest, NewFileNeverOpensWhatIsPlanted) {
  Write(Sub("target"), "precious");
  ASSERT_EQ(symlink(Sub("target").c_str(), Sub("link").c_str()), 0);
  ASSERT_EQ(symlink(Sub("missing").c_str(), Sub("dangling").c_str()), 0);
  for (const char* name : {"link", "dangling", "target"}) {
    errno = 0;
    EXPECT_EQ(files::CreateNewFile(Sub(name), 0600), -1) << name;
    EXPECT_EQ(errno, EEXIST) << name;
  }
  EXPECT_EQ(Read(Sub("target")), "precious");
  EXPECT_FALSE(fs::exists(Sub("missing")));
  const int fd = files::CreateNewFile(Sub("fresh"), 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  close(fd);
}

// --- Bounded reads ---

TEST_F(SafeFilesTest, ReadsOnlyRegularFilesWithinTheLimit) {
  std::string content;
  Write(Sub("small"), "hello");
  EXPECT_TRUE(files::ReadRegularFile(Sub("small"), 5, &content));
  EXPECT_EQ(content, "hello");

  Write(Sub("big"), std::string(1025, 'x'));
  errno = 0;
  EXPECT_FALSE(files::ReadRegularFile(Sub("big"), 1024, &content));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_TRUE(content.empty());

  // A FIFO with no writer would block a plain open for ever.
  ASSERT_EQ(mkfifo(Sub("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(files::ReadRegularFile(Sub("fifo"), 1024, &content));
  EXPECT_FALSE(files::ReadRegularFile(dir_, 1024, &content));
  EXPECT_FALSE(files::ReadRegularFile(Sub("absent"), 1024, &content));
  EXPECT_FALSE(files::ReadRegularFile("/dev/zero", 1024, &content));
}

// --- The atomic save ---

TEST_F(SafeFilesTest, SaveReplacesTheFileAndLeavesNoTemporary) {
  Write(Sub("f.dat"), "old");
  const mode_t oldMask = umask(0);
  ASSERT_TRUE(files::SaveFile(Sub("f.dat"), "new content", 0600));
  ASSERT_TRUE(files::SaveFile(Sub("g.dat"), "created", 0644));
  umask(oldMask);
  EXPECT_EQ(Read(Sub("f.dat")), "new content");
  EXPECT_EQ(ModeOf(Sub("f.dat")), 0600u);
  EXPECT_EQ(Read(Sub("g.dat")), "created");
  EXPECT_EQ(ModeOf(Sub("g.dat")), 0644u);
  int entries = 0;
  for (auto& entry : fs::directory_iterator(dir_)) entries += entry.path().extension() == ".tmp" ? 1 : 0;
  EXPECT_EQ(entries, 0);
}

// A crash between writing and renaming leaves "<name>.<pid>.tmp": the next
// save removes it, but never a temporary file of a process still running.
TEST_F(SafeFilesTest, SaveRemovesTemporaryFilesOfEndedProcesses) {
  const std::string crashed = Sub("config.dat." + std::to_string(EndedPid()) + ".tmp");
  const std::string running = Sub("config.dat." + std::to_string(getppid()) + ".tmp");
  const std::string otherFile = Sub("other.dat." + std::to_string(EndedPid()) + ".tmp");
  for (const auto& path : {crashed, running, otherFile}) Write(path, "half");
  ASSERT_TRUE(files::SaveFile(Sub("config.dat"), "saved", 0600));
  EXPECT_FALSE(fs::exists(crashed));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(otherFile));
  EXPECT_EQ(Read(Sub("config.dat")), "saved");
}

// A link planted at the temporary name is not written through.
TEST_F(SafeFilesTest, SaveDoesNotFollowALinkAtTheTemporaryName) {
  Write(Sub("victim"), "precious");
  ASSERT_EQ(symlink(Sub("victim").c_str(), Sub("f.dat." + std::to_string(getpid()) + ".tmp").c_str()), 0);
  ASSERT_TRUE(files::SaveFile(Sub("f.dat"), "mine", 0600));
  EXPECT_EQ(Read(Sub("victim")), "precious");
  EXPECT_EQ(Read(Sub("f.dat")), "mine");
}

// A folder the user may not write, holding a file the user may write: the
// file is rewritten where it is instead of failing.
TEST_F(SafeFilesTest, SaveWritesInPlaceWhenTheFolderIsNotWritable) {
  const std::string file = Sub("config.dat");
  Write(file, "old settings, longer than the new");
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.c_str(), geteuid() == 0 ? 0755 : 0555), 0);
  EXPECT_TRUE(RunAsOtherUser([&] { return files::SaveFile(file, "new", 0600); }));
  EXPECT_EQ(Read(file), "new");
  // Without a file to rewrite there is nothing to fall back on.
  EXPECT_FALSE(RunAsOtherUser([&] { return files::SaveFile(Sub("absent.dat"), "new", 0600); }));
  chmod(dir_.c_str(), 0700);
  EXPECT_FALSE(fs::exists(Sub("absent.dat")));
}

// In place means into a regular file only: never into a FIFO (which would
// block) or through a link.
TEST_F(SafeFilesTest, InPlaceFallbackWritesOnlyRegularFiles) {
  ASSERT_EQ(mkfifo(Sub("fifo.dat").c_str(), 0666), 0);
  Write(Sub("victim"), "precious");
  ASSERT_EQ(chmod(Sub("victim").c_str(), 0666), 0);
  ASSERT_EQ(symlink(Sub("victim").c_str(), Sub("link.dat").c_str()), 0);
  ASSERT_EQ(chmod(dir_.c_str(), geteuid() == 0 ? 0755 : 0555), 0);
  EXPECT_FALSE(RunAsOtherUser([&] { return files::SaveFile(Sub("fifo.dat"), "x", 0600); }));
  EXPECT_FALSE(RunAsOtherUser([&] { return files::SaveFile(Sub("link.dat"), "x", 0600); }));
  EXPECT_EQ(Read(Sub("victim")), "precious");
}

// --- Standard descriptors ---

struct DescriptorCase {
  const char* name;
  std::vector<int> closed;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class StandardDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

// A program started with some of 0, 1, 2 closed: afterwards each is open on
// /dev/null (the open ones untouched), and a file opened next never gets one
// of their numbers.
TEST_P(StandardDescriptorTest, ClosedOnesAreOpenedOnDevNull) {
  const DescriptorCase& c = GetParam();
  EXPECT_TRUE(filetest::RunInChild(
      [&] {
        struct stat before[3] {};
        for (int fd = 0; fd <= 2; ++fd) fstat(fd, &before[fd]);
        for (int fd : c.closed) close(fd);
        files::OpenMissingStandardDescriptors();
        struct stat null {};
        if (stat("/dev/null", &null) != 0) return false;
        for (int fd = 0; fd <= 2; ++fd) {
          struct stat now {};
          if (fstat(fd, &now) != 0) return false;
          const bool wasClosed = std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end();
          const struct stat& want = wasClosed ? null : before[fd];
          if (now.st_dev != want.st_dev || now.st_ino != want.st_ino || now.st_rdev != want.st_rdev) return false;
        }
        if (std::find(c.closed.begin(), c.closed.end(), 0) != c.closed.end() &&
            (fcntl(0, F_GETFL) & O_ACCMODE) != O_RDONLY)
          return false;
        const int next = open("/dev/null", O_RDONLY);
        return next > 2;
      },
      false))
      << c.name;
}

const DescriptorCase kDescriptorCases[] = {
    {"NoneClosed", {}},      {"InputClosed", {0}}, {"OutputClosed", {1}},
    {"ErrorClosed", {2}},    {"InputAndErrorClosed", {0, 2}}, {"AllClosed", {0, 1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Descriptors, StandardDescriptorTest, ::testing::ValuesIn(kDescriptorCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Checks helpers for versions, dates, GUIDs, paths, folders and processes, the text ones against
 * tables and the others against the real file system and process table. File tests build what they
 * need inside a ScratchDir of their own, so they do not depend on each other. The process test
 * starts a child under a name of its own, then counts, finds and kills it by that name. The locale
 * belongs to the whole process, so the date test sets it back to C at the end.
 */
#include "common/FileUtil.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cwctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/Convert.h"
#include "support/ScratchDir.h"

extern char** environ;

namespace {

using testsupport::Exists;
using testsupport::IsDir;
using testsupport::ScratchDir;
using testsupport::WriteFile;


TEST(FileUtil, VersionNumbers) {
  struct Case {
    const wchar_t* text;
    int number;
  };
  const Case toNumber[] = {
      {L"1.2.3.4", 1020304}, {L"3.2.0.1", 3020001}, {L"1.2.3.4.", 1020304}, {L"1.2.3", -1},
      {L"1.2.x.4", -1},      {L"1.2.3.4.5", -1},    {L"", -1},             {L"1..3.4", -1},
      {L" 1.2.3.4", 1020304}, {L"2147.0.0.0", 2147000000}, {L"2148.0.0.0", -1},  {L"99999999999.0.0.0", -1},
  };
  for (const auto& c : toNumber) EXPECT_EQ(VersionStringToNumber(c.text), c.number) << WideToUtf8(c.text);

  EXPECT_EQ(VersionNumberToString(1020304), L"1.2.3.4");
  EXPECT_EQ(VersionNumberToString(3020001), L"3.2.0.1");
  EXPECT_EQ(VersionNumberToString(0), L"0.0.0.0");

  struct Compare {
    const wchar_t* a;
    const wchar_t* b;
    int result;
  };
  // 1 means the first is higher, 2 the second, 0 equal, and -1 that they cannot be compared
  // because the part counts differ or a part is no number. Parts compare as numbers, so 10 beats 9
  // although its text sorts first.
  const Compare compares[] = {
      {L"1.10.0.0", L"1.9.9.9", 1}, {L"1.9.9.9", L"1.10.0.0", 2}, {L"1.2.3.4", L"1.2.3.4", 0},
      {L"1.0", L"1.0.0", -1},       {L"1.0.x", L"1.0.0", -1},     {L"2.0", L"10.0", 2},
  };
  for (const auto& c : compares)
    EXPECT_EQ(CompareVersionStrings(c.a, c.b), c.result) << WideToUtf8(c.a) << " vs " << WideToUtf8(c.b);
}

// Day and month names stay English whatever locale the process runs in.
TEST(FileUtil, HttpDate) {
  // setlocale returns null for a locale that is not installed, so the loop stops at the first one
  // available.
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"})
    if (std::setlocale(LC_ALL, locale)) break;
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(1709251199), "Thu, 29 Feb 2024 23:59:59 GMT");
  // The year for this many seconds does not fit the int of a tm, and the failure shows as empty
  // text.
  EXPECT_EQ(FormatHttpDate(INT64_MAX), "");
  std::setlocale(LC_ALL, "C");
}

TEST(FileUtil, GuidTextShapeAndUniqueness) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string guid = NewGuidString();
    ASSERT_EQ(guid.size(), 36u);
    for (size_t k = 0; k < guid.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        ASSERT_EQ(guid[k], '-') << guid;
      } else {
        ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(guid[k])) && !std::islower(guid[k])) << guid;
      }
    }
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(FileUtil, PathTexts) {
  struct Case {
    std::wstring path;
    std::wstring extension;
    std::wstring name;
  };
  const std::vector<Case> cases = {
      {L"/a/b.tar.gz", L".gz", L"b.tar.gz"},
      {L"/a/b", L"", L"b"},
      {L"/a.d/b", L"", L"b"},
      {L"C:\\a\\b.tar.gz", L".gz", L"b.tar.gz"},
      {L"file.txt", L".txt", L"file.txt"},
      {L"/a/", L"", L""},
      {L"", L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFileExtension(c.path), c.extension) << WideToUtf8(c.path.c_str());
    EXPECT_EQ(GetFileNameOfPath(c.path), c.name) << WideToUtf8(c.path.c_str());
  }

  // Either kind of slash counts as present, and an empty path stays empty, as adding a slash would
  // turn it into the root folder.
  const std::vector<std::pair<std::wstring, std::wstring>> slashes = {
      {L"/a/", L"/a/"}, {L"C:\\a\\", L"C:\\a\\"}, {L"/a", L"/a/"}, {L"", L""},
  };
  for (const auto& [in, out] : slashes) {
    std::wstring path = in;
    EnsureTrailingSlash(path);
    EXPECT_EQ(path, out);
  }
}

TEST(FileUtil, ExistenceTimesAndMoves) {
  ScratchDir dir;
  WriteFile(dir.Sub("a.txt"), "first");
  EXPECT_TRUE(FileExists(dir.WideSub("a.txt")));
  EXPECT_TRUE(FileExists(dir.WidePath()));
  EXPECT_FALSE(FileExists(dir.WideSub("missing")));
  EXPECT_FALSE(FileExists(L""));

  // The second entry is the modification time. Its 999999 microseconds must be dropped, not
  // rounded up to 1600000001.
  timeval times[2] = {{1600000000, 0}, {1600000000, 999999}};
  ASSERT_EQ(utimes(dir.Sub("a.txt").c_str(), times), 0);
  std::int64_t modified = 0;
  EXPECT_TRUE(GetFileModifiedTime(dir.WideSub("a.txt"), modified));
  EXPECT_EQ(modified, 1600000000);
  EXPECT_FALSE(GetFileModifiedTime(dir.WideSub("missing"), modified));

  // A move replaces an existing target.
  WriteFile(dir.Sub("b.txt"), "second");
  EXPECT_TRUE(MoveFileReplacing(dir.WideSub("a.txt"), dir.WideSub("b.txt")));
  EXPECT_FALSE(Exists(dir.Sub("a.txt")));
  EXPECT_EQ(std::filesystem::file_size(dir.Sub("b.txt")), 5u);
  EXPECT_FALSE(MoveFileReplacing(dir.WideSub("a.txt"), dir.WideSub("c.txt")));

  EXPECT_TRUE(RenameFileA(dir.Sub("b.txt").c_str(), dir.Sub("c.txt").c_str()));
  EXPECT_TRUE(Exists(dir.Sub("c.txt")));
  EXPECT_FALSE(RenameFileA(dir.Sub("b.txt").c_str(), dir.Sub("d.txt").c_str()));
}

TEST(FileUtil, CreateDirectoryTree) {
  ScratchDir dir;
  EXPECT_TRUE(CreateDirectoryTree(dir.WideSub("x/y/z")));
  EXPECT_TRUE(IsDir(dir.Sub("x/y/z")));
  EXPECT_TRUE(CreateDirectoryTree(dir.WideSub("x/y/z/")));  // already there
  WriteFile(dir.Sub("file"));
  EXPECT_FALSE(CreateDirectoryTree(dir.WideSub("file")));
  EXPECT_FALSE(CreateDirectoryTree(dir.WideSub("file/sub")));
  EXPECT_FALSE(CreateDirectoryTree(L""));
}

TEST(FileUtil, DeleteDirectoryTreeRemovesNestedFolders) {
  ScratchDir dir;
  WriteFile(dir.Sub("tree/a.txt"));
  WriteFile(dir.Sub("tree/sub/b.txt"));
  WriteFile(dir.Sub("tree/sub/deeper/c"));
  std::filesystem::create_directories(dir.Sub("tree/empty"));
  EXPECT_TRUE(DeleteDirectoryTree(dir.WideSub("tree/")));
  EXPECT_FALSE(Exists(dir.Sub("tree")));
  EXPECT_TRUE(IsDir(dir.Path()));

  EXPECT_FALSE(DeleteDirectoryTree(dir.WideSub("missing")));
  EXPECT_TRUE(DeleteDirectoryTree(L""));
}

// Links are removed, never followed out of the folder.
TEST(FileUtil, DeleteDirectoryTreeLeavesLinkTargetsAlone) {
  ScratchDir dir;
  WriteFile(dir.Sub("outside/keep.txt"));
  WriteFile(dir.Sub("outside-file"));
  WriteFile(dir.Sub("tree/own.txt"));
  std::filesystem::create_directory_symlink(dir.Sub("outside"), dir.Sub("tree/linked-folder"));
  std::filesystem::create_symlink(dir.Sub("outside-file"), dir.Sub("tree/linked-file"));
  // A check that follows links would take this one for missing and leave it, and then the folder
  // could not be removed.
  std::filesystem::create_symlink(dir.Sub("nowhere"), dir.Sub("tree/dangling"));
  EXPECT_TRUE(DeleteDirectoryTree(dir.WideSub("tree")));
  EXPECT_FALSE(Exists(dir.Sub("tree")));
  EXPECT_TRUE(Exists(dir.Sub("outside/keep.txt")));
  EXPECT_TRUE(Exists(dir.Sub("outside-file")));

  // The folder named is itself a link: only the link goes.
  std::filesystem::create_directory_symlink(dir.Sub("outside"), dir.Sub("link-to-outside"));
  EXPECT_TRUE(DeleteDirectoryTree(dir.WideSub("link-to-outside")));
  EXPECT_FALSE(Exists(dir.Sub("link-to-outside")));
  EXPECT_TRUE(Exists(dir.Sub("outside/keep.txt")));
}

TEST(FileUtil, DeleteDirectoryTreeKeepsReadOnlyFiles) {
  ScratchDir dir;
  WriteFile(dir.Sub("tree/sub/locked.txt"));
  WriteFile(dir.Sub("tree/sub/free.txt"));
  WriteFile(dir.Sub("tree/other/gone.txt"));
  // On Linux deleting a file depends on the rights of its folder, not on its own mode, so the
  // helper has to look at the mode itself. It still returns true, so true does not mean that the
  // tree is gone.
  ASSERT_EQ(chmod(dir.Sub("tree/sub/locked.txt").c_str(), 0444), 0);
  EXPECT_TRUE(DeleteDirectoryTree(dir.WideSub("tree")));
  EXPECT_TRUE(Exists(dir.Sub("tree/sub/locked.txt")));
  EXPECT_FALSE(Exists(dir.Sub("tree/sub/free.txt")));
  EXPECT_FALSE(Exists(dir.Sub("tree/other")));
}

// A child process under a name of its own: a copy of a system program.
class ChildProcess {
 public:
  explicit ChildProcess(const ScratchDir& dir) {
    // The id keeps simultaneous test runs from counting each other's child. The name has 13
    // characters plus the id, so with three digits or more it exceeds the 15 that Linux keeps as a
    // process's short name, and a lookup by that alone would not match in full.
    name_ = "korvel-probe-" + std::to_string(getpid());
    const std::string path = dir.Sub(name_);
    std::filesystem::copy_file("/bin/sleep", path);
    // The first argument differs from the file name, so a lookup by argument would miss the child.
    // The 60 seconds bound its life if the test dies early.
    char arg0[] = "probe";
    char arg1[] = "60";
    char* argv[] = {arg0, arg1, nullptr};
    // After a failed spawn the id is unspecified; 0 keeps the destructor from killing a stranger.
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~ChildProcess() {
    // Once reaped, the id may belong to a new process, so it must not be signalled again.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Reap();
    }
  }
  int Reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  pid_t Pid() const { return pid_; }
  std::wstring Name() const { return Utf8StringToWide(name_); }

 private:
  std::string name_;
  pid_t pid_ = 0;
  bool reaped_ = false;
};

TEST(FileUtil, ProcessHelpers) {
  ScratchDir dir;
  ChildProcess child(dir);
  ASSERT_GT(child.Pid(), 0);
  const std::wstring name = child.Name();
  std::wstring upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](wchar_t c) { return std::towupper(c); });

  EXPECT_EQ(CountProcesses(name), 1);
  EXPECT_EQ(CountProcesses(upper + L".exe"), 1);
  EXPECT_EQ(FindProcessId(name), static_cast<DWORD>(child.Pid()));
  EXPECT_EQ(GetProcessExeName(static_cast<DWORD>(child.Pid())), name);
  EXPECT_EQ(GetProcessExeName(static_cast<DWORD>(getpid())), Utf8StringToWide(GetExeFileNameA()));
  EXPECT_EQ(FindProcessId(L""), 0u);
  EXPECT_EQ(CountProcesses(name + L"-none"), 0);

  // With false the call reports a match but leaves the process running; with true it kills it.
  EXPECT_TRUE(KillOtherProcesses(name, false));
  EXPECT_EQ(CountProcesses(name), 1);
  EXPECT_TRUE(KillOtherProcesses(name, true));
  // A killed child stays in the process table as a zombie until its parent waits for it, so it is
  // reaped before the count must be 0.
  const int status = child.Reap();
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(CountProcesses(name), 0);
  EXPECT_FALSE(KillOtherProcesses(name, true));
  EXPECT_EQ(FindProcessId(name), 0u);
}

}  // namespace

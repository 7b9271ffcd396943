/*
 * Drives the logger against real files in a temporary folder and checks what it leaves on disk:
 * line text, file numbers, rotation, pruning, permissions and behaviour on failure. The fixture
 * points the logger at a fresh path, a test logs, and the result is read back from the folder,
 * from the current file or from a LogCapture. The log folder and the size limits are settings of
 * the whole process, so a test that shrinks them relies on TearDown to put them back. Tests that
 * need several processes, or a limit that must not touch the test runner, fork children and judge
 * them by exit status and output.
 */
#include <GLog.h>
#include <GLogTesting.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include "shared/TestFolder.h"

namespace fs = std::filesystem;

namespace {

class GLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is only removed here, not made. Most tests leave its creation to the logger, and
    // those that need files in it beforehand create it themselves.
    dir_ = fs::temp_directory_path() / korvel_test::TestFolderName("glog_test_");
    fs::remove_all(dir_);
    glog_testing::SetLogFolder(dir_.string());
  }
  void TearDown() override {
    glog_testing::SetLogFolder("");
    // TearDown also runs after a failed ASSERT, so a limit such as 200 bytes per file cannot leak
    // into the next test.
    glog_testing::SetMaxFileBytes(glog_testing::kMaxFileBytes);
    glog_testing::SetFolderBounds(glog_testing::kMaxFolderFiles, glog_testing::kMaxFolderBytes);
    fs::remove_all(dir_);
  }
  // The logged lines of every file, without each file's first line (whose
  // file it is).
  std::vector<std::string> ReadAllLines() {
    std::vector<std::string> lines;
    // Directory order is unspecified: lines keep their order within one file, but not across
    // files. Tests that use lines[0], lines[1] and so on therefore depend on everything having
    // gone into a single file.
    for (auto& entry : fs::directory_iterator(dir_)) {
      std::ifstream in(entry.path());
      std::string line;
      std::getline(in, line);
      EXPECT_NE(line.find(" INFO log of "), std::string::npos) << entry.path() << ": " << line;
      while (std::getline(in, line)) lines.push_back(line);
    }
    return lines;
  }
  // The numbers of the "log_<n>" files in the folder, sorted.
  std::vector<long long> FileNumbers() {
    std::vector<long long> numbers;
    for (auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 is a prefix test, so "other_log_5.txt" is passed over. stoll stops
      // at the first character that is no digit: "log_17.txt" gives 17. It throws when no digit
      // follows the prefix or the number overflows, so this helper is not for a folder holding
      // such names.
      if (name.rfind("log_", 0) == 0) numbers.push_back(std::stoll(name.substr(4)));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
  fs::path dir_;
};

TEST_F(GLogTest, PlainFormsWritePercentUnchangedFormattedFormsFormat) {
  // The text has conversions but no arguments; taken as a format, it would make the logger read
  // arguments that were never passed.
  GLog::InfoLog("rate 100%s done %d");
  GLog::ErrorLog("50% off");
  GLog::InfoLogFmt("[web] [req] %s", "/wx-live/x");
  GLog::ErrorLogFmt("retryCnt:%d", 3);
  auto lines = ReadAllLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("INFO rate 100%s done %d"), std::string::npos);
  EXPECT_NE(lines[1].find("ERROR 50% off"), std::string::npos);
  EXPECT_NE(lines[2].find("[web] [req] /wx-live/x"), std::string::npos);
  EXPECT_NE(lines[3].find("retryCnt:3"), std::string::npos);
}

TEST_F(GLogTest, LineIsOnDiskWhenCallReturns) {
  GLog::InfoLog("written at once");
  const std::string path = glog_testing::CurrentLogFile();
  ASSERT_FALSE(path.empty());
  // The file is opened with no flush or close of the log in between, so text still held in a
  // buffer of the process would not be found.
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("written at once\n"), std::string::npos);
}

TEST_F(GLogTest, EightThreadsLogWholeLines) {
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Length and letter both depend on the thread: thread 0 writes 100 times 'a', thread 7
      // writes 359 times 'h'. A line mixed from two threads then fails the pattern or the
      // comparison below.
      const std::string body(100 + t * 37, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) GLog::InfoLogFmt("T%d #%d %s|", t, i, body.c_str());
    });
  }
  for (auto& th : threads) th.join();
  auto lines = ReadAllLines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  // regex_match has to cover the whole line, so text after the closing bar fails too. The class
  // [a-h] would still accept mixed letters, which is why the body is compared separately. One
  // digit for the thread is enough only while kThreads is at most 10.
  const std::regex whole(R"(.* INFO T(\d) #(\d+) ([a-h]+)\|$)");
  std::map<int, int> perThread;
  for (auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(m[3].str(), std::string(100 + t * 37, static_cast<char>('a' + t)));
    ++perThread[t];
  }
  // A thread with no lines at all reads as 0 here, because operator[] inserts a missing key with
  // that value.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(perThread[t], kLines);
}

// The log upload orders files by the digits after "log" and one more
// character; a later file must always carry a larger number.
TEST_F(GLogTest, RotatedFilesCarryIncreasingNumbers) {
  glog_testing::SetMaxFileBytes(200);
  for (int i = 0; i < 10; ++i) GLog::InfoLogFmt("line %d %s", i, std::string(150, 'x').c_str());
  std::vector<long long> numbers;
  for (auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    const auto pos = name.find("log");
    ASSERT_NE(pos, std::string::npos);
    numbers.push_back(std::stoll(name.substr(pos + 4)));
  }
  ASSERT_EQ(numbers.size(), 10u);
  std::sort(numbers.begin(), numbers.end());
  // After sorting, equal numbers stand side by side, so finding no adjacent pair means all ten are
  // distinct.
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
}

// Programs that open their files at the same moment each claim a number of
// their own; the upload keeps only one file per number.
TEST_F(GLogTest, ProcessesStartingTogetherGetDistinctNumbers) {
  constexpr int kProcesses = 8;
  // The pipe serves as a starting gate: nobody writes to it, and a read on it returns only when
  // the last write end is closed.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child inherits a write end as well. If it kept that open, its own read would never see
      // the end of the pipe.
      close(gate[1]);
      glog_testing::SetLogFolder(dir_.string());
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      GLog::InfoLog("child line");
      // _exit leaves without running the rest of the test, the fixture's TearDown or exit handlers
      // in the child; TearDown would remove the folder the other processes are using.
      _exit(glog_testing::CurrentLogFile().empty() ? 1 : 0);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // opens the gate for all at once
  // All children are waited for before the folder is read, so no file can still be on its way.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid << " wrote no log file";
  }
  const std::vector<long long> numbers = FileNumbers();
  ASSERT_EQ(numbers.size(), static_cast<size_t>(kProcesses));
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
  // Each file says whose it is.
  std::vector<std::string> owners;
  for (auto& entry : fs::directory_iterator(dir_)) {
    std::ifstream in(entry.path());
    std::string first;
    std::getline(in, first);
    // The marker ", process " is 10 characters long, so what remains is the process number up to
    // the end of the line. It is compared as a whole string below, so nothing may follow it.
    owners.push_back(first.substr(first.find(", process ") + 10));
  }
  for (pid_t pid : children) EXPECT_NE(std::find(owners.begin(), owners.end(), std::to_string(pid)), owners.end());
}

// Names of other shapes in the folder neither break the numbering nor raise
// it: a number too long for 64 bits, digits past the limit, no digits.
TEST_F(GLogTest, OverlongAndOddNumbersInNamesAreIgnored) {
  fs::create_directories(dir_);
  for (const char* name : {"log_99999999999999999999.txt", "log_123456789012345678901234567890_x.txt",
                           "log_9999999999999999999.txt", "log_.txt", "log_abc.txt", "other_log_5.txt"})
    std::ofstream(dir_ / name) << "x\n";
  // With no usable number in the folder, the new file is expected to be numbered by the current
  // time in seconds. The clock is read before logging to give the lower bound, and 60 seconds are
  // allowed for a slow run.
  const long long before = static_cast<long long>(std::time(nullptr));
  GLog::InfoLog("after odd names");
  const std::string name = fs::path(glog_testing::CurrentLogFile()).filename().string();
  ASSERT_EQ(name.rfind("log_", 0), 0u) << name;
  const long long number = std::stoll(name.substr(4));
  EXPECT_GE(number, before);
  EXPECT_LE(number, before + 60);
}

TEST_F(GLogTest, NewFileNumberFollowsTheHighestInTheFolder) {
  fs::create_directories(dir_);
  // The existing number lies ahead of the clock, so time alone would give a smaller one. At time
  // 1700000000 the folder holds 1700100000, and the new file must be 1700100001.
  const long long ahead = static_cast<long long>(std::time(nullptr)) + 100000;
  std::ofstream(dir_ / ("log_" + std::to_string(ahead) + ".txt")) << "x\n";
  GLog::InfoLog("next");
  EXPECT_EQ(fs::path(glog_testing::CurrentLogFile()).filename().string(),
            "log_" + std::to_string(ahead + 1) + ".txt");
}

struct LineCase {
  const char* name;
  const char* text;
  // What must stand in the log after the level, with breaks inside the text shown as a backslash
  // and a letter.
  const char* written;
};

// GoogleTest finds this overload through the argument's namespace and shows the case name instead
// of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// GLogTest already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class GLogOneLineTest : public GLogTest, public ::testing::WithParamInterface<LineCase> {};

// A text from outside (a service reply, a page title) cannot forge a line.
TEST_P(GLogOneLineTest, OneCallIsOneLine) {
  const LineCase& c = GetParam();
  glog_testing::LogCapture capture;
  GLog::InfoLog(c.text);
  GLog::ErrorLogFmt("[web] [resp] %s", c.text);
  const auto lines = ReadAllLines();
  ASSERT_EQ(lines.size(), 2u);
  // The level is part of the expected ending, so the check also covers the case whose written text
  // is empty: that line must end right after "INFO ".
  EXPECT_TRUE(lines[0].ends_with(std::string(" INFO ") + c.written)) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(std::string(" ERROR [web] [resp] ") + c.written)) << lines[1];
  // The capture holds the text alone, without time and level, and so can be compared exactly.
  EXPECT_THAT(capture.Lines(), ::testing::ElementsAre(c.written, std::string("[web] [resp] ") + c.written));
}

const LineCase kLineCases[] = {
    {"Newline", "ok\n2024-01-01 00:00:00.000 [1] INFO forged", "ok\\n2024-01-01 00:00:00.000 [1] INFO forged"},
    {"CarriageReturnNewline", "a\r\nb", "a\\r\\nb"},
    {"LoneCarriageReturn", "a\rb", "a\\rb"},
    // The text's own final line feed ends the line; only that one.
    {"TrailingNewline", "done\n", "done"},
    {"TrailingCarriageReturnNewline", "done\r\n", "done"},
    {"TwoTrailingNewlines", "done\n\n", "done\\n"},
    {"OnlyANewline", "\n", ""},
    {"NoBreak", "plain text", "plain text"},
};

INSTANTIATE_TEST_SUITE_P(Texts, GLogOneLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GLogTest, FolderAndFilesAreForThisUserOnly) {
  // A folder left open by an earlier version is closed up.
  fs::create_directories(dir_);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  // With a mask of 0 the modes found are those the logger asks for. Under a mask of 077, a file
  // created with 0666 would also come out as 0600 and hide the difference. The mask belongs to the
  // whole process, so it is put back straight after the call.
  const mode_t oldMask = umask(0);
  GLog::InfoLog("private");
  umask(oldMask);
  struct stat folder {}, file {};
  ASSERT_EQ(stat(dir_.c_str(), &folder), 0);
  ASSERT_EQ(stat(glog_testing::CurrentLogFile().c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
}

// A log folder that is a link (say, planted in a shared place) is not
// written through.
TEST_F(GLogTest, LinkedFolderIsNotWrittenThrough) {
  const fs::path target = dir_.string() + "_target";
  fs::create_directories(target);
  // This works because SetUp left nothing at dir_; the link itself takes the place of the folder.
  fs::create_symlink(target, dir_);
  ::testing::internal::CaptureStderr();
  GLog::InfoLog("must not arrive");
  GLog::InfoLog("nor this");
  const std::string said = ::testing::internal::GetCapturedStderr();
  // The exact comparison also proves that the second call stayed silent.
  EXPECT_EQ(said, "GLog: no log file: " + dir_.string() + ": is a link\n");
  EXPECT_EQ(glog_testing::CurrentLogFile(), "");
  EXPECT_TRUE(fs::is_empty(target));
  // This removes the link, not what it points to. The target lies beside dir_, out of TearDown's
  // reach, and is deleted separately.
  fs::remove(dir_);
  fs::remove_all(target);
}

TEST_F(GLogTest, LongTextIsCutAndSaysItsFullLength) {
  glog_testing::LogCapture capture;
  GLog::InfoLog(std::string(100000, 'x').c_str());
  GLog::InfoLogFmt("[web] [resp] %s", std::string(5000, 'y').c_str());
  GLog::InfoLog(std::string(glog_testing::kMaxTextBytes, 'z').c_str());
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(glog_testing::kMaxTextBytes, 'x') + " ... [cut, 100000 bytes]");
  // The bound applies to the finished text, prefix included: "[web] [resp] " takes 13 bytes, so 13
  // fewer 'y' are kept, and the stated length is 13 + 5000 = 5013.
  EXPECT_EQ(lines[1], "[web] [resp] " + std::string(glog_testing::kMaxTextBytes - 13, 'y') + " ... [cut, 5013 bytes]");
  EXPECT_EQ(lines[2], std::string(glog_testing::kMaxTextBytes, 'z')) << "a text at the bound is whole";
  const auto written = ReadAllLines();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_TRUE(written[0].ends_with(lines[0]));
  // The 100 bytes leave room for the time, thread and level in front and the cut note behind.
  EXPECT_LT(written[0].size(), glog_testing::kMaxTextBytes + 100);
}

TEST_F(GLogTest, CutNeverSplitsACharacter) {
  glog_testing::LogCapture capture;
  // "a" then two-byte characters: byte 2048 is the second half of one.
  std::string text = "a";
  for (int i = 0; i < 2000; ++i) text += "\xC3\xA9";
  GLog::InfoLog(text.c_str());
  const std::string line = capture.Lines().at(0);
  const std::string kept = line.substr(0, line.find(" ... [cut, "));
  // The lead byte at the bound's last place is dropped with its second half, so one byte less than
  // the bound is kept. The full length is 1 + 2000 * 2 = 4001 bytes.
  EXPECT_EQ(kept, text.substr(0, glog_testing::kMaxTextBytes - 1));
  EXPECT_NE(line.find("[cut, 4001 bytes]"), std::string::npos) << line;
}

// The oldest files go first; files of other names stay.
TEST_F(GLogTest, FolderKeepsAtMostItsFileCount) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "notes.txt") << "not a log\n";
  glog_testing::SetMaxFileBytes(200);
  glog_testing::SetFolderBounds(5, glog_testing::kMaxFolderBytes);
  std::vector<std::string> opened;
  // Each line again fills a file of its own, so opened lists twenty names from oldest to newest,
  // of which the last five must survive. notes.txt does not count towards the five.
  for (int i = 0; i < 20; ++i) {
    GLog::InfoLogFmt("line %d %s", i, std::string(150, 'x').c_str());
    opened.push_back(fs::path(glog_testing::CurrentLogFile()).filename().string());
  }
  std::vector<std::string> present;
  for (auto& entry : fs::directory_iterator(dir_)) present.push_back(entry.path().filename().string());
  std::sort(present.begin(), present.end());
  std::vector<std::string> expected(opened.end() - 5, opened.end());
  expected.push_back("notes.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(present, expected);
}

TEST_F(GLogTest, FolderKeepsWithinItsBytesWhileThreadsFlood) {
  // The folder has room for eight full files, while 1200 cut lines amount to far more, so old
  // files must be removed over and over as the threads write.
  constexpr unsigned long long kFile = 4096, kFolder = 32 * 1024;
  glog_testing::SetMaxFileBytes(kFile);
  glog_testing::SetFolderBounds(glog_testing::kMaxFolderFiles, kFolder);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      const std::string big(100000, 'f');
      for (int i = 0; i < 300; ++i) GLog::InfoLog(big.c_str());
    });
  }
  for (auto& th : threads) th.join();
  unsigned long long total = 0;
  for (auto& entry : fs::directory_iterator(dir_)) total += fs::file_size(entry.path());
  EXPECT_LE(total, kFolder);
  EXPECT_GE(total, kFolder / 2) << "the bound removed more than it had to";
}

// A full disk (here: a file size limit) is said once, and the program goes on.
TEST_F(GLogTest, FailedWriteIsSaidOnceAndTheProgramGoesOn) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(err[0]);
    // The child's standard error now goes into the pipe, where the parent can read what the logger
    // says there.
    dup2(err[1], 2);
    // By default this signal ends the process when a file hits the limit. Ignored, it lets the
    // write fail with an error that the logger has to deal with.
    signal(SIGXFSZ, SIG_IGN);
    // Each line is over 100 bytes, so the 2000 bytes are used up within the first twenty or so of
    // the 200 calls and the others run into the limit. It is set in the child only, because a
    // lowered hard limit cannot normally be raised again.
    rlimit limit{2000, 2000};
    setrlimit(RLIMIT_FSIZE, &limit);
    glog_testing::SetLogFolder(dir_.string());
    for (int i = 0; i < 200; ++i) GLog::InfoLogFmt("line %d %s", i, std::string(100, 'w').c_str());
    _exit(42);
  }
  // While the parent held this write end, the loop below would never read an end of file.
  close(err[1]);
  std::string said;
  char buf[512];
  // The pipe is drained before waitpid; a child with a lot to say could otherwise block on a full
  // pipe while the parent waits for its exit.
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    said.append(buf, static_cast<size_t>(n));
  }
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "the program did not go on";
  EXPECT_THAT(said, ::testing::StartsWith("GLog: log write failed: " + dir_.string() + "/log_"));
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(GLogTest, CaptureSeesLinesFromAnyThread) {
  glog_testing::LogCapture capture;
  // Joining at once fixes the order: the worker's line is at index 0 and the main thread's at
  // index 1.
  std::thread([] { GLog::InfoLog("from worker"); }).join();
  GLog::ErrorLog("from main");
  EXPECT_TRUE(capture.Contains("from worker"));
  EXPECT_EQ(capture.Find("from main"), 1);
}

}  // namespace

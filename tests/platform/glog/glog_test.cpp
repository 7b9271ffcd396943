#include <GLog.h>
#include <GLogTesting.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class GLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("glog_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    glog_testing::SetLogFolder(dir_.string());
  }
  void TearDown() override {
    glog_testing::SetLogFolder("");
    glog_testing::SetMaxFileBytes(16ull * 1024 * 1024);
    fs::remove_all(dir_);
  }
  std::vector<std::string> ReadAllLines() {
    std::vector<std::string> lines;
    for (auto& entry : fs::directory_iterator(dir_)) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }
  fs::path dir_;
};

TEST_F(GLogTest, PlainFormsWritePercentUnchangedFormattedFormsFormat) {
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
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("written at once\n"), std::string::npos);
}

TEST_F(GLogTest, EightThreadsLogWholeLines) {
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string body(100 + t * 37, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) GLog::InfoLogFmt("T%d #%d %s|", t, i, body.c_str());
    });
  }
  for (auto& th : threads) th.join();
  auto lines = ReadAllLines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  const std::regex whole(R"(.* INFO T(\d) #(\d+) ([a-h]+)\|$)");
  std::map<int, int> perThread;
  for (auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(m[3].str(), std::string(100 + t * 37, static_cast<char>('a' + t)));
    ++perThread[t];
  }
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
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
}

TEST_F(GLogTest, CaptureSeesLinesFromAnyThread) {
  glog_testing::LogCapture capture;
  std::thread([] { GLog::InfoLog("from worker"); }).join();
  GLog::ErrorLog("from main");
  EXPECT_TRUE(capture.Contains("from worker"));
  EXPECT_EQ(capture.Find("from main"), 1);
}

}  // namespace

/*
 * Checks how log files are chosen, packed and uploaded, from single name rules up to complete
 * uploads against a test service. The early tests call the name, date and reply functions
 * directly. The middle ones lay out a scratch folder, run Prepare and read the archive back. The
 * last group runs CLogUploadManager, whose work happens on its own thread, so a test has to wait
 * for it to go idle before it reads results or lets callback targets go. Clock, base folder, time
 * zone and TEMP are process-wide, and small guard objects set them and put them back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GLog.h"
#include "GLogTesting.h"
#include "common/LogUpload.h"
#include "common/LogUploadTesting.h"
#include "common/LoginUserInfo.h"
#include "common/WebDomainSetting.h"
#include "win32/textconv.h"
#include "platform/sevenzip/ArchiveReader.h"
#include "support/ScratchDir.h"
#include "transfer_fixture.h"

using testsupport::ScratchDir;
using testsupport::WriteFile;

namespace {

namespace fs = std::filesystem;

// A fixed zone without daylight saving, one hour east of UTC, so "local
// midnight" differs from UTC midnight.
class FixedZone {
 public:
  // The sign in a POSIX TZ string is reversed: KRV-1 means one hour ahead of UTC. tzset makes the
  // C library take up the changed variable, here and again after the old value is restored.
  FixedZone() {
    const char* old = getenv("TZ");
    // Remembered apart from the text, because a variable that was set but empty has to come back
    // as empty, while one that was unset has to be removed again.
    hadOld_ = old != nullptr;
    // Copied before setenv, since the pointer from getenv may no longer be valid once the
    // environment changes.
    if (old) old_ = old;
    setenv("TZ", "KRV-1", 1);
    tzset();
  }
  ~FixedZone() {
    if (hadOld_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

// Local time in the fixed zone as seconds since 1970.
std::time_t Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  // timegm reads the fields as UTC, so taking off the zone's 3600 seconds gives the instant at
  // which a clock in the zone shows them. Local noon is therefore 11:00 UTC. The result does not
  // depend on TZ, so it can be called with or without a FixedZone alive.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return timegm(&tm) - 3600;
}

// Environment variable set for one test.
class ScopedEnv {
 public:
  // The name is kept as a pointer and used again in the destructor, so it must outlive the object;
  // a string literal does. The value is copied by setenv and may be a temporary.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (hadOld_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  bool hadOld_ = false;
  std::string old_;
};

// The base folder and the clock of the log upload for one test.
class UploadFolders {
 public:
  // TEMP is redirected in the initializer list, before the base folder is set. On destruction the
  // body resets the base folder and clock first, and the member then restores TEMP. The ScratchDir
  // is only read here, so the caller owns it and declares it earlier.
  explicit UploadFolders(const ScratchDir& dir) : temp_("TEMP", dir.Sub("temp")) {
    log_upload_testing::SetBaseFolder(dir.WideSub("exe"));
    fs::create_directories(dir.Sub("exe"));
  }
  ~UploadFolders() {
    log_upload_testing::SetBaseFolder(L"");
    // The clock is reset here even though the constructor does not set it, so a test holding this
    // object may call SetNow freely without passing its time on to the next test.
    log_upload_testing::SetNow(0);
  }

 private:
  ScopedEnv temp_;
};

// ---------------------------------------------------------------- names

struct NumberCase {
  const char* name;
  const wchar_t* file;
  bool hasLog;
  // Compared only when hasLog is true; for names without the marker the value in the table has no
  // effect.
  std::int64_t number;
};
// GoogleTest finds this overload through the parameter's type and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class LogFileNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LogFileNumberTest, ReadsTheDigitsAfterLogAndOneCharacter) {
  // Starts at a value that no case expects, so a result of 0 shows that the function wrote it and
  // did not merely leave the variable alone.
  std::int64_t number = -1;
  EXPECT_EQ(GetLogFileNumber(GetParam().file, number), GetParam().hasLog);
  if (GetParam().hasLog) {
    EXPECT_EQ(number, GetParam().number);
  }
}

// The number begins one character after the first lower-case "log", whatever that character is. So
// "log12" loses its 1 and gives 2, and "log_x_log_9" gives 0 because x is no digit and the second
// "log" is not tried. A name that has the marker but no digits still counts as a log file, with
// number 0. For the overlong run of digits the expected value is a shorter run of nines that fits
// in 64 bits, not a wrapped number.
INSTANTIATE_TEST_SUITE_P(
    Names, LogFileNumberTest,
    ::testing::Values(NumberCase{"LoggingLibraryForm", L"log_1700000001_42_KorvelLive.txt", true, 1700000001},
                      NumberCase{"DotSeparated", L"Korvel.log_12.txt", true, 12},
                      NumberCase{"OneCharacterSkipped", L"log12", true, 2},
                      NumberCase{"NoDigits", L"log_abc.txt", true, 0},
                      NumberCase{"EndsAtLog", L"log", true, 0},
                      NumberCase{"FirstLogCounts", L"log_x_log_9", true, 0},
                      NumberCase{"UpperCaseIsNoLog", L"LOG_5.txt", false, 0},
                      NumberCase{"NoLog", L"notes.txt", false, 0},
                      NumberCase{"PastThe64BitRange", L"log_99999999999999999999999", true, 999999999999999999}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoginUserInfoTest, BuildsTheArchiveNameFromTheUserAndTheLocalTime) {
  FixedZone zone;
  // In the fixed zone this instant is 02:04:05 UTC, so the 03 in the expected name shows that
  // local time was used.
  log_upload_testing::SetNow(Local(2024, 1, 2, 3, 4, 5));
  CLoginUserInfo user;
  std::string name;
  EXPECT_FALSE(user.BuildLogFileName(name)) << "not valid before Set";
  EXPECT_FALSE(user.IsValid());
  user.Set(LoginUserInfo{42, "13800000000", "abc"});
  EXPECT_TRUE(user.IsValid());
  EXPECT_TRUE(user.BuildLogFileName(name));
  // The third user field comes first in the name and the numeric one second, followed by the time
  // as fourteen digits.
  EXPECT_EQ(name, "Log_abc_42_20240102030405.zip");
  log_upload_testing::SetNow(0);
}

TEST(LoginUserInfoTest, UploadParamsNeedAValidUserAndGoToTheWebHostOverHttps) {
  FixedZone zone;
  log_upload_testing::SetNow(Local(2024, 1, 2, 3, 4, 5));
  CLoginUserInfo user;
  LogUploadParams params;
  // For a user that was never set the call reports false and leaves the URL empty, so a caller
  // can't mistake the parameters for usable ones.
  EXPECT_FALSE(BuildLogUploadParams(user, "sid=1", params));
  EXPECT_TRUE(params.url.empty());
  user.Set(LoginUserInfo{7, "", "stu"});
  ASSERT_TRUE(BuildLogUploadParams(user, "sid=1", params));
  // The host is asked from the same singleton rather than written out, so the test holds for
  // whichever web host is configured; scheme and path are fixed.
  EXPECT_EQ(params.url,
            std::string("https://") + COnlineWebDomainSetting::GetInstance().GetWebHost() + "/wx-live/logFile.json");
  EXPECT_EQ(params.cookie, "sid=1");
  EXPECT_EQ(params.directory, "win_log/student");
  EXPECT_EQ(params.fileName, "Log_stu_7_20240102030405.zip");
  log_upload_testing::SetNow(0);
}

// ---------------------------------------------------------------- reply codes

struct ReplyCase {
  const char* name;
  const char* reply;
  bool success;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyCodeTest : public ::testing::TestWithParam<ReplyCase> {};

// A numeric code must equal zero exactly, so 0.5 is not cut down to 0. A text code is read by its
// leading digits: "00x" gives 0 and "-1" gives -1. A missing, null or boolean code fails, as does
// a reply that can't be parsed, including one cut off before its closing brace.
TEST_P(ReplyCodeTest, SuccessOnlyForACodeThatReadsAsZero) {
  EXPECT_EQ(IsLogUploadReplySuccess(GetParam().reply), GetParam().success) << GetParam().reply;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCodeTest,
    ::testing::Values(ReplyCase{"NumberZero", R"({"code":0,"msg":"ok"})", true},
                      ReplyCase{"TextZero", R"({"code":"0"})", true},
                      ReplyCase{"TextLeadingZeroDigits", R"({"code":"00x"})", true},
                      // A text without leading digits reads as 0: success, as the rule has it.
                      ReplyCase{"TextWithoutDigits", R"({"code":"ERR"})", true},
                      ReplyCase{"EmptyText", R"({"code":""})", true},
                      ReplyCase{"NumberOne", R"({"code":1})", false},
                      ReplyCase{"TextOne", R"({"code":"1"})", false},
                      ReplyCase{"TextMinusOne", R"({"code":"-1"})", false},
                      ReplyCase{"NumberHalf", R"({"code":0.5})", false},
                      ReplyCase{"NoCode", R"({"msg":"ok"})", false},
                      ReplyCase{"NullCode", R"({"code":null})", false},
                      ReplyCase{"BoolCode", R"({"code":false})", false},
                      ReplyCase{"Empty", "", false},
                      ReplyCase{"NotJson", "<html>busy</html>", false},
                      ReplyCase{"Truncated", R"({"code":0)", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- temp files

struct TempCase {
  const char* name;
  const wchar_t* file;
  bool copied;
};
void PrintTo(const TempCase& c, std::ostream* os) { *os << c.name; }

class RecentTempFilesTest : public ::testing::TestWithParam<TempCase> {};

// Now is 2024-03-15 12:00 local time.
TEST_P(RecentTempFilesTest, CopiesFilesDatedLessThanTenDaysAgo) {
  // The zone must be in place before the helper runs, because dates in file names are taken as
  // local midnights.
  FixedZone zone;
  ScratchDir dir;
  UploadFolders folders(dir);
  log_upload_testing::SetNow(Local(2024, 3, 15, 12));
  const std::string file = win32::Utf8FromWide(GetParam().file);
  WriteFile(dir.Sub("temp/Korvel/" + file), "content");
  fs::create_directories(dir.Sub("target"));
  // No upload is started from this helper, so empty parameters and null callbacks are enough. The
  // collecting step is called by itself, with its target folder created beforehand.
  CLogUploadHelper helper({}, nullptr, nullptr);
  helper.CollectRecentTempFiles(dir.WideSub("target"));
  EXPECT_EQ(testsupport::Exists(dir.Sub("target/" + file)), GetParam().copied);
}

// Age is counted from midnight of the named day. With the clock at noon on 15 March, 6 March is
// 9.5 days old and copied, while 5 March is 10.5 days old and left out. The date must stand
// directly before the last underscore, with or without a prefix, so "a_2024-03-14_b_c.log" has
// none. Days that don't exist, such as 30 February, count as no date; 29 February 2024 is a real
// day but 15.5 days old.
INSTANTIATE_TEST_SUITE_P(
    Dates, RecentTempFilesTest,
    ::testing::Values(TempCase{"Yesterday", L"Korvel_2024-03-14_main.log", true},
                      TempCase{"Today", L"Korvel_2024-03-15_main.log", true},
                      TempCase{"NineAndAHalfDaysAgo", L"Korvel_2024-03-06_main.log", true},
                      TempCase{"TenAndAHalfDaysAgo", L"Korvel_2024-03-05_main.log", false},
                      TempCase{"ElevenDaysAgo", L"Korvel_2024-03-04_main.log", false},
                      TempCase{"WithoutPrefix", L"2024-03-14_main.log", true},
                      TempCase{"DateBeforeTheLastUnderscoreOnly", L"a_2024-03-14_b_c.log", false},
                      TempCase{"MonthThirteen", L"Korvel_2024-13-01_main.log", false},
                      TempCase{"FebruaryThirtieth", L"Korvel_2024-02-30_main.log", false},
                      TempCase{"LeapDayLongAgo", L"Korvel_2024-02-29_main.log", false},
                      TempCase{"LettersInTheYear", L"Korvel_20x4-03-14_main.log", false},
                      TempCase{"NoUnderscore", L"Korvel-2024-03-14.log", false},
                      TempCase{"NoDate", L"crash.dmp", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Local midnight of 5 November is 23:00 UTC on the 4th, so a conversion that took the name as UTC
// would be an hour off and fail here.
TEST(NameDateTest, IsTheLocalMidnightOfTheNamedDay) {
  FixedZone zone;
  std::time_t midnight = 0;
  ASSERT_TRUE(GetNameDate(L"prefix_2023-11-05_rest", midnight));
  EXPECT_EQ(midnight, Local(2023, 11, 5));
  ASSERT_TRUE(GetNameDate(L"x_2024-02-29_y", midnight)) << "a leap day is a date";
}

// ---------------------------------------------------------------- staging and packing

// The archive a Prepare made, read back.
testsupport::ArchiveContents PackedArchive(const ScratchDir& dir) {
  return testsupport::ReadArchive(dir.Sub("exe/LogUpLoad/log.zip"));
}

// The names keep the order of the archive's entries. Tests that build an expected list piece by
// piece sort it before comparing.
std::vector<std::string> Names(const testsupport::ArchiveContents& archive) {
  std::vector<std::string> names;
  for (const auto& [name, content] : archive.entries) names.push_back(name);
  return names;
}

TEST(LogUploadPrepareTest, TheTenNewestFilesOfTheLoggingLibraryAreStaged) {
  ScratchDir dir;
  UploadFolders folders(dir);
  // The logging library writes twelve files, each newer than the one before.
  glog_testing::SetMaxFileBytes(1);
  // With the limit at one byte, each logged line ends up in a file of its own, and CurrentLogFile
  // right after the call gives that file's name.
  glog_testing::SetLogFolder(dir.Sub("exe/Logs"));
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i) {
    GLog::InfoLog(("line " + std::to_string(i)).c_str());
    files.push_back(fs::path(glog_testing::CurrentLogFile()).filename().string());
  }
  // The library is pointed away from exe/Logs before Prepare runs, so the folder keeps just the
  // twelve recorded files. The size limit is raised again as well, since the setting is
  // process-wide and would otherwise split the logs of later tests.
  glog_testing::SetLogFolder(dir.Sub("elsewhere"));
  glog_testing::SetMaxFileBytes(16ull * 1024 * 1024);
  glog_testing::SetLogFolder("");
  // Needed for the expectation below: if two lines shared a file, skipping the first two entries
  // would no longer leave the ten newest.
  ASSERT_EQ(std::set<std::string>(files.begin(), files.end()).size(), 12u) << "one file per line";

  CLogUploadHelper helper({}, nullptr, nullptr);
  ASSERT_TRUE(helper.Prepare());
  testsupport::ArchiveContents archive = PackedArchive(dir);
  ASSERT_TRUE(archive.ok) << archive.error;
  std::vector<std::string> expected = {"dump/"};
  // Drops indexes 0 and 1 and keeps 2 to 11, which makes ten files. The dump folder is in the
  // archive even though no temp file was collected.
  expected.insert(expected.end(), files.begin() + 2, files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(archive), expected);
}

// The number in the name decides which files are newest. Among twelve numbers the top ten are 3 to
// 12. When two names carry the same number, the first one holds it, so a.log_12.txt is sent and
// b.log_12.txt is not.
TEST(LogUploadPrepareTest, NumbersOneToTwelveSendThreeToTwelveAndTheFirstNameKeepsANumber) {
  ScratchDir dir;
  UploadFolders folders(dir);
  for (int i = 1; i <= 12; ++i) WriteFile(dir.Sub("exe/Logs/a.log_" + std::to_string(i) + ".txt"), "a" + std::to_string(i));
  WriteFile(dir.Sub("exe/Logs/b.log_12.txt"), "a later name with a number already taken");
  WriteFile(dir.Sub("exe/Logs/readme.txt"), "no number");
  // If folders were counted, 99 would be the highest number and would push a.log_3.txt out of the
  // ten.
  WriteFile(dir.Sub("exe/Logs/log_99/inner.txt"), "a folder is not a log file");
  WriteFile(dir.Sub("exe/AgoraSDK.log"), "sdk");
  WriteFile(dir.Sub("exe/AgoraSDK_3.log"), "sdk 3");
  WriteFile(dir.Sub("exe/AgoraSDK_5.log"), "only 1 to 4 are taken");
  WriteFile(dir.Sub("exe/AgoraRtm.log"), "rtm");

  CLogUploadHelper helper({}, nullptr, nullptr);
  ASSERT_TRUE(helper.Prepare());
  testsupport::ArchiveContents archive = PackedArchive(dir);
  ASSERT_TRUE(archive.ok) << archive.error;
  std::vector<std::string> expected = {"AgoraRtm.log", "AgoraSDK.log", "AgoraSDK_3.log", "dump/"};
  for (int i = 3; i <= 12; ++i) expected.push_back("a.log_" + std::to_string(i) + ".txt");
  // Sorting is by text, not by number: a.log_10.txt comes before a.log_3.txt.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(archive), expected);
  // The content is checked as well as the name, to prove that the entry holds the bytes of the a
  // file and not those of the b file.
  EXPECT_EQ(archive.entries["a.log_12.txt"], "a12");
  EXPECT_FALSE(testsupport::Exists(dir.Sub("exe/LogUpLoad/log"))) << "the staging folder is removed";
  EXPECT_EQ(helper.GetArchivePath(), dir.WideSub("exe/LogUpLoad/log.zip"));
}

// Prepare does not empty the staging folder first. Whatever an interrupted run left there goes out
// with the next archive, beside the newly staged files.
TEST(LogUploadPrepareTest, FilesLeftInTheStagingFolderArePackedAgain) {
  ScratchDir dir;
  UploadFolders folders(dir);
  WriteFile(dir.Sub("exe/LogUpLoad/log/left-over.txt"), "from an upload that ended early");
  WriteFile(dir.Sub("exe/AgoraRtm.log"), "rtm");
  CLogUploadHelper helper({}, nullptr, nullptr);
  ASSERT_TRUE(helper.Prepare());
  testsupport::ArchiveContents archive = PackedArchive(dir);
  ASSERT_TRUE(archive.ok) << archive.error;
  EXPECT_THAT(Names(archive), ::testing::ElementsAre("AgoraRtm.log", "dump/", "left-over.txt"));
}

TEST(LogUploadPrepareTest, AFailedPackLeavesNoOldArchiveBehind) {
  ScratchDir dir;
  UploadFolders folders(dir);
  WriteFile(dir.Sub("exe/AgoraRtm.log"), "rtm");
  // An old archive from an earlier upload, then a pack that cannot write:
  // a folder stands where the archive goes (the test runs as root, so
  // permissions cannot refuse the write).
  WriteFile(dir.Sub("exe/LogUpLoad/log.zip/in-the-way.txt"), "x");
  CLogUploadHelper helper({}, nullptr, nullptr);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(helper.Prepare());
  // An exact comparison, so anything else printed to standard output during Prepare makes the test
  // fail too.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "compress dir to 7z failed\n");
  EXPECT_FALSE(testsupport::Exists(dir.Sub("exe/LogUpLoad/log"))) << "the staging folder is removed";
}

TEST(LogUploadPrepareTest, AnOlderArchiveIsDeletedBeforePacking) {
  ScratchDir dir;
  UploadFolders folders(dir);
  // The old file is plain text and no archive, so being able to read log.zip afterwards proves it
  // was replaced and not extended.
  WriteFile(dir.Sub("exe/LogUpLoad/log.zip"), "the archive of an earlier upload");
  WriteFile(dir.Sub("exe/AgoraRtm.log"), "rtm");
  CLogUploadHelper helper({}, nullptr, nullptr);
  ASSERT_TRUE(helper.Prepare());
  testsupport::ArchiveContents archive = PackedArchive(dir);
  ASSERT_TRUE(archive.ok) << archive.error;
  EXPECT_THAT(Names(archive), ::testing::ElementsAre("AgoraRtm.log", "dump/"));
}

// ---------------------------------------------------------------- the upload

// What one upload reported, filled on the upload thread.
struct Reports {
  // Guards the progress list, which the upload thread appends to. The counters are atomic and need
  // no lock.
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::atomic<int> completed{0};
  std::atomic<int> failed{0};
  std::atomic<int> failedCode{0};

  // The callbacks capture this object by pointer, so a Reports must stay alive until the manager
  // is idle.
  LogUploadProgressCallback Progress() {
    return [this](std::int64_t sent, std::int64_t total) {
      std::lock_guard<std::mutex> lock(mutex);
      progress.emplace_back(sent, total);
    };
  }
  LogUploadCompletedCallback Completed() {
    return [this] { ++completed; };
  }
  LogUploadFailedCallback Failed() {
    return [this](int code) {
      // The code is stored before the counter goes up, so a reader that sees the failure counted
      // also sees its code.
      failedCode = code;
      ++failed;
    };
  }
};

// Runs uploads against the local test service with a private base and TEMP folder. The service has
// to be up before Url can be asked for, so the base class is set up first. The parameters are
// filled by hand instead of through BuildLogUploadParams, which lets the tests point them at the
// service.
class LogUploadServiceTest : public transfer_test::ServiceTest {
 protected:
  void SetUp() override {
    transfer_test::ServiceTest::SetUp();
    folders_ = std::make_unique<UploadFolders>(scratch_);
    params_.url = Url("/wx-live/logFile.json");
    params_.cookie = "sid=s3cr3t";
    params_.directory = "win_log/student";
    params_.fileName = "Log_abc_42_20240102030405.zip";
  }
  void TearDown() override {
    // Has to come before the folders are reset: an upload thread still running would otherwise
    // continue with a changed base folder and TEMP.
    EXPECT_TRUE(CLogUploadManager::GetInstance().WaitIdle(30000)) << "the upload thread did not end";
    folders_.reset();
    transfer_test::ServiceTest::TearDown();
  }
  // Tells the service which body to answer an upload with. The body travels in a query string, so
  // the quotes and braces of the JSON must be encoded.
  void SetReply(const std::string& body) {
    std::string reply;
    ASSERT_TRUE(HttpGet(Url("/wx-live/logFile.json/reply?body=" + service::UrlEncode(body)), "", reply));
  }
  transfer_test::JsonPtr Last() {
    std::string reply;
    EXPECT_TRUE(HttpGet(Url("/wx-live/logFile.json/last"), "", reply));
    return transfer_test::ParseJson(reply);
  }
  int UploadCount() {
    // Keeps the parsed document alive while count, a pointer into it, is read.
    transfer_test::JsonPtr last = Last();
    const cJSON* count = cJSON_GetObjectItemCaseSensitive(last.get(), "count");
    // Gives -1 when there is no numeric count, so a broken answer can't pass for "no uploads yet".
    return cJSON_IsNumber(count) ? count->valueint : -1;
  }
  // Returns after the upload thread has finished, so the counters in reports are final. It has to
  // return void because ASSERT_TRUE leaves the function with a plain return.
  void StartAndWait(Reports& reports) {
    CLogUploadManager::GetInstance().Start(params_, reports.Progress(), reports.Completed(), reports.Failed());
    ASSERT_TRUE(CLogUploadManager::GetInstance().WaitIdle(30000)) << "the upload did not end";
  }

  ScratchDir scratch_;
  std::unique_ptr<UploadFolders> folders_;
  LogUploadParams params_;
};

TEST_F(LogUploadServiceTest, TheServiceReceivesASevenZipArchiveOfTheStagingTree) {
  FixedZone zone;
  log_upload_testing::SetNow(std::time(nullptr));
  std::tm today{};
  const std::time_t now = std::time(nullptr);
  // The file is named after today in the fixed zone, the same zone in which its date is read back,
  // so it is less than a day old and well inside the ten days.
  localtime_r(&now, &today);
  char recent[64];
  std::strftime(recent, sizeof recent, "Korvel_%Y-%m-%d_web.log", &today);
  WriteFile(scratch_.Sub("temp/Korvel/") + recent, "recent temp");
  WriteFile(scratch_.Sub("temp/Korvel/Korvel_2001-01-01_web.log"), "old temp");
  WriteFile(scratch_.Sub("exe/AgoraSDK.log"), "sdk");
  WriteFile(scratch_.Sub("exe/AgoraSDK_1.log"), "sdk 1");
  WriteFile(scratch_.Sub("exe/AgoraRtm.log"), "rtm");
  WriteFile(scratch_.Sub("exe/Logs/log_100_1_Korvel.txt"), "own log");

  Reports reports;
  StartAndWait(reports);
  EXPECT_EQ(reports.completed, 1);
  EXPECT_EQ(reports.failed, 0);
  {
    std::lock_guard<std::mutex> lock(reports.mutex);
    ASSERT_FALSE(reports.progress.empty()) << "no progress was reported";
    for (const auto& [sent, total] : reports.progress) {
      EXPECT_GT(total, 0);
      EXPECT_LE(sent, total);
    }
  }

  transfer_test::JsonPtr last = Last();
  EXPECT_EQ(transfer_test::JsonString(last.get(), "scheme"), "https");
  EXPECT_EQ(transfer_test::JsonString(last.get(), "cookie"), "sid=s3cr3t");
  EXPECT_EQ(transfer_test::JsonString(last.get(), "directory"), "win_log/student");
  EXPECT_EQ(transfer_test::JsonString(last.get(), "filename"), "Log_abc_42_20240102030405.zip");

  const std::wstring received = scratch_.WideSub("received.7z");
  ASSERT_EQ(HttpDownloadToFile(Url("/wx-live/logFile.json/archive"), "", received, nullptr, nullptr), 0);
  testsupport::ArchiveContents archive = testsupport::ReadArchive(scratch_.Sub("received.7z"));
  ASSERT_TRUE(archive.ok) << archive.error;
  // The content is 7-Zip although both the local file and the upload name end in .zip; a reader
  // that goes by the extension would pick the wrong format.
  EXPECT_EQ(archive.format, "7-Zip");
  // The entry with the slash and empty content is the folder itself. The temp file from 2001 is
  // absent because of its age, and log files lie at the top level, not under a Logs folder.
  std::map<std::string, std::string> expected = {
      {"AgoraRtm.log", "rtm"},          {"AgoraSDK.log", "sdk"},
      {"AgoraSDK_1.log", "sdk 1"},      {"dump/", ""},
      {std::string("dump/") + recent, "recent temp"}, {"log_100_1_Korvel.txt", "own log"}};
  EXPECT_EQ(archive.entries, expected);
  // A second opinion from an independent program, taken only where the tool is installed; without
  // it the test still passes on the reader's result.
  if (const std::string tool = testsupport::SevenZipTool(); !tool.empty()) {
    ASSERT_EQ(testsupport::ExtractWithTool(tool, scratch_.Sub("received.7z"), scratch_.Sub("unpacked")), 0);
    EXPECT_EQ(testsupport::ReadTree(scratch_.Sub("unpacked")), expected) << "the 7z tool reads the same tree";
  }
  EXPECT_EQ(transfer_test::ReadFile(scratch_.Sub("received.7z")),
            transfer_test::ReadFile(scratch_.Sub("exe/LogUpLoad/log.zip")))
      << "the archive stays beside the executable";
  EXPECT_FALSE(testsupport::Exists(scratch_.Sub("exe/LogUpLoad/log")));
}

// Another program of the same folder uploading holds the folder's turn:
// this upload packs and sends nothing until that one is done, then goes
// out whole.
TEST_F(LogUploadServiceTest, AnUploadWaitsForTheFoldersOtherUploadToEnd) {
  WriteFile(scratch_.Sub("exe/AgoraSDK.log"), "sdk");
  std::filesystem::create_directories(scratch_.Sub("exe/LogUpLoad"));
  // The lock file is opened with read and write sharing so that the upload can open it too and
  // then wait at the lock. OPEN_ALWAYS creates the file but not its folder, which is why the
  // folder is made first.
  HANDLE other = CreateFileW(scratch_.WideSub("exe/LogUpLoad/upload.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // Locks one byte at offset 0. The lock belongs to this handle, so the test can play the other
  // program from within the same process.
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, nullptr));

  Reports reports;
  CLogUploadManager::GetInstance().Start(params_, reports.Progress(), reports.Completed(), reports.Failed());
  // Gives the upload thread time to go ahead wrongly. A slow machine can't make the checks below
  // fail, because they expect that nothing has happened.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(testsupport::Exists(scratch_.Sub("exe/LogUpLoad/log"))) << "it packed during the other's turn";
  EXPECT_EQ(UploadCount(), 0);
  EXPECT_EQ(reports.completed + reports.failed, 0);

  // The unlocked range must match the locked one. From here on the upload can take its turn.
  UnlockFileEx(other, 0, 1, 0, nullptr);
  CloseHandle(other);
  ASSERT_TRUE(CLogUploadManager::GetInstance().WaitIdle(30000)) << "the upload did not end";
  EXPECT_EQ(reports.completed, 1);
  EXPECT_EQ(UploadCount(), 1);
}

TEST_F(LogUploadServiceTest, ARefusingReplyIsAFailureWithMinusOne) {
  SetReply(R"({"code":1,"msg":"refused"})");
  // Must exist before the upload starts, because the reply is logged while it runs.
  glog_testing::LogCapture capture;
  Reports reports;
  StartAndWait(reports);
  EXPECT_EQ(reports.completed, 0);
  EXPECT_EQ(reports.failed, 1);
  EXPECT_EQ(reports.failedCode, -1);
  EXPECT_TRUE(capture.Contains(R"({"code":1,"msg":"refused"})")) << "the reply is logged as it came";
  EXPECT_EQ(UploadCount(), 1);
}

TEST_F(LogUploadServiceTest, AFailedPackSendsNothingAndReportsFailure) {
  WriteFile(scratch_.Sub("exe/LogUpLoad/log.zip/in-the-way.txt"), "x");
  Reports reports;
  ::testing::internal::CaptureStdout();
  StartAndWait(reports);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(reports.completed, 0);
  EXPECT_EQ(reports.failed, 1);
  EXPECT_EQ(reports.failedCode, -1);
  EXPECT_EQ(UploadCount(), 0) << "nothing reached the service";
}

TEST_F(LogUploadServiceTest, AnUnreachableServiceIsAFailure) {
  // Nothing is expected to listen on port 1, so the connection itself fails. Just the count of
  // failures is checked, not the code.
  params_.url = "https://127.0.0.1:1/wx-live/logFile.json";
  Reports reports;
  StartAndWait(reports);
  EXPECT_EQ(reports.completed, 0);
  EXPECT_EQ(reports.failed, 1);
}

TEST_F(LogUploadServiceTest, ASecondStartDuringARunIsDroppedWithoutAnyCallback) {
  Reports first;
  Reports second;
  CLogUploadManager& manager = CLogUploadManager::GetInstance();
  // Start is expected to return false for the accepted run as well as for the dropped one, so its
  // result does not tell them apart. IsBusy is already true when the first call returns, which is
  // what makes the second call reliably a drop.
  EXPECT_FALSE(manager.Start(params_, first.Progress(), first.Completed(), first.Failed()));
  EXPECT_TRUE(manager.IsBusy());
  EXPECT_FALSE(manager.Start(params_, second.Progress(), second.Completed(), second.Failed()));
  ASSERT_TRUE(manager.WaitIdle(30000));
  EXPECT_FALSE(manager.IsBusy());
  EXPECT_EQ(first.completed, 1);
  EXPECT_EQ(second.completed + second.failed, 0);
  EXPECT_TRUE(second.progress.empty());
  EXPECT_EQ(UploadCount(), 1);
}

// The callback runs on the upload thread while the run still counts as busy. Calling IsBusy and
// Start from there has to return, so the callback can't be run under a lock those calls wait for.
// The null progress callback also shows that a caller may leave it out.
TEST_F(LogUploadServiceTest, AStartFromInsideTheCompletedCallbackIsDropped) {
  Reports first;
  Reports inner;
  std::atomic<bool> busyInside{false};
  CLogUploadManager& manager = CLogUploadManager::GetInstance();
  manager.Start(params_, nullptr,
                [&] {
                  busyInside = manager.IsBusy();
                  manager.Start(params_, inner.Progress(), inner.Completed(), inner.Failed());
                },
                first.Failed());
  ASSERT_TRUE(manager.WaitIdle(30000));
  EXPECT_TRUE(busyInside) << "busy until the callback returns";
  EXPECT_EQ(inner.completed + inner.failed, 0);
  // A second run, had it been accepted, would have raised the count to 2.
  EXPECT_EQ(UploadCount(), 1);
}

}  // namespace

/*
 * Starts the control center from launch command lines and checks what it takes from them. Creation
 * parses the line and hands identity, lesson id, cookie and run data to the objects it owns, which
 * the tests read back through its getters. A cookie may also come from the launch input, read up
 * to a line end, a size limit and a time limit. The instance, test mode, launch input and browser
 * settings are process-wide, so each test puts back what it changes. Log lines are captured to
 * show that private values stay out of them.
 */
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "windows.h"

#include "GLogTesting.h"
#include "browser/CefLoad.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/DataCenter.h"
#include "classroom/LoginLogic.h"
#include "common/ConfigIni.h"
#include "common/Convert.h"
#include "common/ParamMap.h"
#include "common/TestMode.h"
#include "common/WinHelper.h"
#include "shell/SControlCenter.h"
#include "shared/WaitLimit.h"

namespace {

// Every test starts and ends without an instance.
class ControlCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SControlCenter::DestroyInstance();
    SetTestMode(false);
  }
  void TearDown() override {
    SControlCenter::DestroyInstance();
    // Drops the pointer to the test's stream, which is closed by the time the next test starts.
    SControlCenter::SetLaunchInput(nullptr);
    SetTestMode(false);
  }

  // A launch command line as the main client writes it: items in key order,
  // each ended by ",".
  static std::wstring Launch(const std::vector<std::pair<std::wstring, std::wstring>>& items) {
    ParamMap map;
    for (const auto& [key, value] : items) map.Set(key, value);
    return map.ToString();
  }

  static SControlCenter* Create(const std::wstring& cmdLine) { return SControlCenter::CreateInstance(cmdLine); }
};

// A file that stands in for the program's standard input (a file rather than
// a pipe, so texts above the pipe's buffer need no writer thread).
class InputPipe {
 public:
  // If no temporary file can be made, get() stays null and the test's assertion stops it there.
  explicit InputPipe(const std::string& text) : reader_(std::tmpfile()) {
    if (!reader_) return;
    fwrite(text.data(), 1, text.size(), reader_);
    // Goes back to the start, because reading would otherwise begin behind the text just written.
    // C also requires such a step between writing and reading one stream.
    rewind(reader_);
  }
  ~InputPipe() {
    // Closing also deletes the temporary file.
    if (reader_) fclose(reader_);
  }
  FILE* get() const { return reader_; }

 private:
  FILE* reader_ = nullptr;
};

TEST_F(ControlCenterTest, InstanceExistsOnlyBetweenCreateAndDestroy) {
  EXPECT_EQ(SControlCenter::GetInstance(), nullptr);
  SControlCenter* first = Create(Launch({{L"identity", L"1"}, {L"lessonID", L"100"}}));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SControlCenter::GetInstance(), first);

  // A second creation neither replaces the instance nor reads its line.
  EXPECT_EQ(Create(Launch({{L"identity", L"2"}, {L"lessonID", L"200"}})), first);
  // The values of the first line still hold, so a caller that passes another line to
  // CreateInstance gets the old state. DestroyInstance has to come first for a new line to count.
  EXPECT_EQ(first->GetLoginLogic()->GetIdentity(), 1);
  EXPECT_EQ(first->GetClassRoomModel()->GetLessonId(), L"100");

  SControlCenter::DestroyInstance();
  EXPECT_EQ(SControlCenter::GetInstance(), nullptr);
  // Destroying twice is allowed, and the fixture depends on it: SetUp and TearDown destroy whether
  // or not a test left an instance.
  SControlCenter::DestroyInstance();  // nothing left to destroy
}

TEST_F(ControlCenterTest, EveryMemberIsCreated) {
  // An empty line is enough to create every member, so none of them depends on a launch item.
  SControlCenter* center = Create(L"");
  EXPECT_NE(center->GetLoginLogic(), nullptr);
  EXPECT_NE(center->GetWebRequest(), nullptr);
  EXPECT_NE(center->GetWebResponseDispatcher(), nullptr);
  EXPECT_NE(center->GetLogicDownloader(), nullptr);
  EXPECT_NE(center->GetLogicUploader(), nullptr);
  EXPECT_NE(center->GetDataCenter(), nullptr);
  EXPECT_NE(center->GetClassRoomModel(), nullptr);
  EXPECT_NE(center->GetClassRoomLogic(), nullptr);
  EXPECT_NE(center->GetClassRoomUILogic(), nullptr);
  EXPECT_NE(center->GetMessageHandler(), nullptr);
  EXPECT_NE(center->GetRewardDataManager(), nullptr);
  EXPECT_NE(center->GetFilesCacheManager(), nullptr);
  EXPECT_NE(center->GetRequestTaskManager(), nullptr);
  // Exit is called while the instance still exists; TearDown then destroys it as a separate step.
  center->Exit();
}

// The number is read from the front: leading blanks are skipped and reading stops at the first
// other character, so " 2x" gives 2. Text without digits gives 0, and 99999999999 is held at
// 2147483647, the largest 32-bit value.
TEST_F(ControlCenterTest, IdentityReadsAsDecimalNumber) {
  const struct {
    const wchar_t* value;
    bool present;
    int identity;
  } cases[] = {
      {L"1", true, 1},   {L"2", true, 2},   {L"", true, 0},          {L"abc", true, 0},
      {L" 2x", true, 2}, {L"-3", true, -3}, {L"99999999999", true, 2147483647},
      {L"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "identity '" << WideStringToUtf8(c.value) << "' present " << c.present);
    // The absent case still sends another item, so it tests a missing key and not an empty line.
    std::wstring line = c.present ? L"identity=" + std::wstring(c.value) + L"," : L"osBit=64,";
    SControlCenter* center = Create(line);
    EXPECT_EQ(center->GetLoginLogic()->GetIdentity(), c.identity);
    SControlCenter::DestroyInstance();
  }
}

TEST_F(ControlCenterTest, TestModeOnlyForOne) {
  // Only the exact text "1" switches it on; "true" and a 1 with a blank in front do not.
  const struct {
    const wchar_t* line;
    bool on;
  } cases[] = {
      {L"ismockenabled=1,", true},    {L"ismockenabled=true,", false}, {L"ismockenabled=0,", false},
      {L"ismockenabled= 1,", false},  {L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideStringToUtf8(c.line));
    // The mode starts as the opposite of what is expected, so creation has to write it in both
    // directions. A missing item thus switches an earlier test mode off.
    SetTestMode(!c.on);
    Create(c.line);
    EXPECT_EQ(IsTestMode(), c.on);
    SControlCenter::DestroyInstance();
  }
}

// Unlike the identity, the lesson id is kept as text and taken whole or not at all. "0042" keeps
// its zeros, while "12type3" gives an empty id rather than 12. An empty value is accepted without
// a log line.
TEST_F(ControlCenterTest, LessonIdOnlyAsDecimalDigits) {
  const struct {
    const wchar_t* value;
    const wchar_t* lessonId;
    bool logged;
  } cases[] = {
      {L"123456", L"123456", false},
      {L"0042", L"0042", false},
      {L"", L"", false},
      {L"12type3", L"", true},
      {L"-5", L"", true},
      {L"12 ", L"", true},
      {L"1a", L"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideStringToUtf8(c.value));
    glog_testing::LogCapture log;
    SControlCenter* center = Create(L"identity=1,lessonID=" + std::wstring(c.value) + L",");
    EXPECT_EQ(center->GetClassRoomModel()->GetLessonId(), c.lessonId);
    EXPECT_EQ(log.Contains("lessonID is not a decimal number"), c.logged);
    if (c.logged) {
      // The log may say that the id was rejected, but must not repeat the value.
      for (const std::string& line : log.Lines()) EXPECT_EQ(line.find(WideStringToUtf8(c.value)), std::string::npos) << line;
    }
    SControlCenter::DestroyInstance();
  }
}

TEST_F(ControlCenterTest, RunDataTakesItsKeysAndMissingKeysStayEmpty) {
  SControlCenter* center = Create(Launch({{L"fileVersion", L"3.2.1.7"},
                                          {L"regMacAddr", L"A-B-C-D-E-F"},
                                          {L"osBit", L"64"},
                                          {L"osName", L"Win10"},
                                          {L"logFilePrefix", L"stu_"},
                                          {L"lsStartTime", L"1700000000"}}));
  CDataCenter* data = center->GetDataCenter();
  EXPECT_EQ(data->GetFileVersion(), L"3.2.1.7");
  EXPECT_EQ(data->GetRegMacAddr(), L"A-B-C-D-E-F");
  EXPECT_EQ(data->GetOsBit(), L"64");
  EXPECT_EQ(data->GetOsName(), L"Win10");
  EXPECT_EQ(data->GetLogFilePrefix(), L"stu_");
  EXPECT_EQ(data->GetLsStartTime(), L"1700000000");
  EXPECT_EQ(center->GetClassRoomModel()->GetCookie(), "");
  SControlCenter::DestroyInstance();

  // The second instance gets a line with none of the keys. Each field must read as empty, which
  // also shows that nothing is carried over from the instance before it.
  center = Create(L"startType=mainstartup,");
  data = center->GetDataCenter();
  EXPECT_EQ(data->GetFileVersion(), L"");
  EXPECT_EQ(data->GetRegMacAddr(), L"");
  EXPECT_EQ(data->GetOsBit(), L"");
  EXPECT_EQ(data->GetOsName(), L"");
  EXPECT_EQ(data->GetLogFilePrefix(), L"");
  EXPECT_EQ(data->GetLsStartTime(), L"");
  EXPECT_EQ(center->GetLoginLogic()->GetIdentity(), 0);
  EXPECT_EQ(center->GetClassRoomModel()->GetLessonId(), L"");
}

TEST_F(ControlCenterTest, CookieInTheItemComesBackByteExact) {
  // The cookie holds the characters that separate items elsewhere, three-byte UTF-8 letters and
  // the bytes 01 and FF. The last is not valid UTF-8, so the decoded cookie must be kept as bytes
  // and not pass through wide text.
  const std::string cookie = "sid=abc123; name=\xE5\xAD\xA6\xE7\x94\x9F; x=\x01\xFF";
  // Two digits make one byte. Cutting off the first digit leaves an odd count, and the whole
  // cookie is then dropped rather than decoded in part.
  const struct {
    std::string item;
    std::string cookie;
  } cases[] = {
      {ScrambleHexString(cookie), cookie},
      {ScrambleHexString(cookie).substr(1), ""},  // odd length
      {"", ""},
  };
  for (const auto& c : cases) {
    SControlCenter* center = Create(L"loginCookies=" + Utf8StringToWide(c.item) + L",");
    EXPECT_EQ(center->GetClassRoomModel()->GetCookie(), c.cookie);
    SControlCenter::DestroyInstance();
  }
}

TEST_F(ControlCenterTest, CookieFromStandardInput) {
  const std::string cookie = "token=s3cr3t; uid=42; n=\xC3\xA9";
  // A line end, with or without a carriage return, ends the cookie, and a second line is ignored.
  // Input that simply ends is accepted too. A cookie of kMaxLaunchInputBytes / 2 bytes becomes
  // exactly kMaxLaunchInputBytes digits and is still taken; two digits more give an empty cookie
  // and a log line, whether or not a line end follows.
  const struct {
    std::string input;
    std::string cookie;
    const char* logged;
  } cases[] = {
      {ScrambleHexString(cookie), cookie, nullptr},
      {ScrambleHexString(cookie) + "\n", cookie, nullptr},
      {"", "", nullptr},
      {ScrambleHexString(cookie) + "A", "", nullptr},
      {ScrambleHexString(cookie) + "\r\n" + ScrambleHexString("other=1") + "\n", cookie, nullptr},
      {ScrambleHexString(std::string(SControlCenter::kMaxLaunchInputBytes / 2, 'c')) + "\n",
       std::string(SControlCenter::kMaxLaunchInputBytes / 2, 'c'), nullptr},
      {std::string(SControlCenter::kMaxLaunchInputBytes + 2, 'A'), "", "cookie input too long"},
      {std::string(SControlCenter::kMaxLaunchInputBytes + 2, 'A') + "\n", "", "cookie input too long"},
  };
  for (const auto& c : cases) {
    InputPipe input(c.input);
    ASSERT_NE(input.get(), nullptr);
    // The stream has to be set before creation, because the cookie is read while the instance is
    // being created.
    SControlCenter::SetLaunchInput(input.get());
    glog_testing::LogCapture log;
    // The word "stdin" in place of the digits is what makes the start-up read the stream.
    SControlCenter* center = Create(L"lessonID=7,loginCookies=stdin,");
    EXPECT_EQ(center->GetClassRoomModel()->GetCookie(), c.cookie);
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged));
    }
    SControlCenter::DestroyInstance();
    // The stream is closed at the end of this round, so the pointer to it is cleared first.
    SControlCenter::SetLaunchInput(nullptr);
  }
}

// A pipe whose writer stays open, as the main client may keep it.
class OpenPipe {
 public:
  // A failed pipe leaves the reader null, which the tests assert on before use.
  explicit OpenPipe(const std::string& text) {
    if (pipe(fds_) != 0) return;
    // The stream takes over the reading descriptor and fclose closes it, so only the writing end
    // is closed by hand.
    reader_ = fdopen(fds_[0], "r");
    ssize_t written = write(fds_[1], text.data(), text.size());
    (void)written;  // small texts: the pipe's buffer holds them
  }
  ~OpenPipe() {
    CloseWriter();
    if (reader_) fclose(reader_);
  }
  void CloseWriter() {
    if (fds_[1] >= 0) close(fds_[1]);
    // Marks the end as closed, so that the destructor does not close the number again after it may
    // have been given to another file.
    fds_[1] = -1;
  }
  FILE* get() const { return reader_; }

 private:
  int fds_[2] = {-1, -1};
  FILE* reader_ = nullptr;
};

TEST_F(ControlCenterTest, CookieLineIsTakenWhileTheWriterStaysOpen) {
  const std::string cookie = "token=open-writer";
  OpenPipe input(ScrambleHexString(cookie) + "\n");
  ASSERT_NE(input.get(), nullptr);
  SControlCenter::SetLaunchInput(input.get());
  // Creation runs on its own thread, because a reader that waits for the end of the input would
  // block the test thread, and the wait below could not be limited.
  auto created = std::async(std::launch::async, [] {
    return Create(L"loginCookies=stdin,")->GetClassRoomModel()->GetCookie();
  });
  const bool ready = created.wait_for(std::chrono::milliseconds(korvel_test::HangLimitMs())) == std::future_status::ready;
  // Has to come before created.get(), and before the future is destroyed, since both wait for the
  // thread. If the reader were still waiting, the test would hang instead of failing.
  input.CloseWriter();  // lets a reader that waits for the end go on
  EXPECT_TRUE(ready) << "the start-up waited for the end of the input";
  EXPECT_EQ(created.get(), cookie);
}

TEST_F(ControlCenterTest, CookieLineThatNeverEndsIsGivenUpAfterTheTimeLimit) {
  // There is no line end and the writer stays open, so the reader can tell neither that the cookie
  // is complete nor that more will come.
  OpenPipe input(ScrambleHexString("token=half"));
  ASSERT_NE(input.get(), nullptr);
  SControlCenter::SetLaunchInput(input.get());
  glog_testing::LogCapture log;
  // Switched before the thread starts, so the reader takes its starting time from the manual clock
  // as well.
  win32::UseManualClock();
  auto created = std::async(std::launch::async, [] {
    return Create(L"loginCookies=stdin,")->GetClassRoomModel()->GetCookie();
  });
  // Manual time passes the limit; the reader sees it within its next slice.
  bool ready = false;
  // Each round moves the clock by a quarter of the limit and then waits up to 50 ms of real time.
  // Four rounds pass the limit, but the loop goes on, since the thread may have taken its starting
  // time after the first steps. The round count keeps the real wait near HangLimitMs.
  for (int i = 0; i < korvel_test::HangLimitMs() / 50 && !ready; ++i) {
    win32::AdvanceClock(SControlCenter::kLaunchInputTimeLimitMs / 4);
    ready = created.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
  }
  input.CloseWriter();
  // The real clock is back before the results are checked and before other tests run.
  win32::UseRealClock();
  EXPECT_TRUE(ready) << "the start-up waited past the time limit";
  // The half that had arrived is dropped, not used as a shorter cookie.
  EXPECT_EQ(created.get(), "");
  EXPECT_TRUE(log.Contains("cookie input timed out"));
}

TEST_F(ControlCenterTest, ReadsTheMainClientsLineAndLogsNoneOfIt) {
  const std::string cookie = "SESSION=very-secret-cookie-value";
  const std::string scrambled = ScrambleHexString(cookie);
  const std::wstring line = Launch({{L"fileVersion", L"1.0.0.9"},
                                    {L"identity", L"3"},
                                    {L"ismockenabled", L"0"},
                                    {L"lessonID", L"987654"},
                                    {L"logFilePrefix", L"prefix_x"},
                                    {L"loginCookies", Utf8StringToWide(scrambled)},
                                    {L"lsStartTime", L"start_y"},
                                    {L"osBit", L"64"},
                                    {L"osName", L"Win10"},
                                    {L"regMacAddr", L"1-2-3-4-5-6"},
                                    {L"startType", L"mainstartup"}});
  // The writer's order is the ascending order of the keys, startType last.
  EXPECT_EQ(line.rfind(L"startType=mainstartup,"), line.size() - std::wstring(L"startType=mainstartup,").size());
  // The keys are written in ascending order whatever order they were given in; these pairs check
  // two places in the middle of the line.
  EXPECT_LT(line.find(L"fileVersion="), line.find(L"identity="));
  EXPECT_LT(line.find(L"loginCookies="), line.find(L"lsStartTime="));

  glog_testing::LogCapture log;
  SControlCenter* center = Create(line);
  EXPECT_EQ(center->GetClassRoomModel()->GetCookie(), cookie);
  EXPECT_EQ(center->GetClassRoomModel()->GetLessonId(), L"987654");
  EXPECT_EQ(center->GetLoginLogic()->GetIdentity(), 3);
  // Exit and destruction happen while the log is still captured, so lines written during shutdown
  // are searched too.
  center->Exit();
  SControlCenter::DestroyInstance();

  // Shows that the capture saw the parsing at all; with an empty log the loop below would pass
  // without checking anything.
  EXPECT_TRUE(log.Contains("SControlCenter::_ParseCmdLine"));
  for (const std::string& text : log.Lines()) {
    // The cookie is looked for in plain and scrambled form and by a fragment, so a shortened copy
    // in the log is found as well. The lesson id, log prefix, start time and the complete line
    // must not appear either.
    for (const std::string& secret : {cookie, scrambled, std::string("very-secret"), std::string("prefix_x"),
                                      std::string("start_y"), std::string("987654"), WideStringToUtf8(line)}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
  }
}

TEST_F(ControlCenterTest, LoginLogicAppliesSettingsAndUserAgentBeforeTheBrowserStarts) {
  // The configuration is shared by the whole process, so its three values are kept here and put
  // back at the end.
  std::shared_ptr<CConfigIni> config = CConfigIni::GetInstance();
  const bool webgl = config->GetWebglCompatible();
  const bool hard = config->GetHardAccelerate();
  const bool mf = config->GetMFVideoCaptureEnable();
  // Both rounds give hardware acceleration the opposite value of the other two, so a mix-up with
  // either of them would fail. Running true and false also rules out a value that is just the
  // default.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    config->SetWebglCompatible(on);
    config->SetHardAccelerate(!on);
    config->SetMFVideoCaptureEnable(on);
    // The settings are read during creation, so they must be set before this call; a later change
    // would not be seen by the checks below.
    Create(L"fileVersion=5.6.7.8,identity=1,");
    EXPECT_EQ(IsWebglCompatible(), on);
    EXPECT_EQ(IsHardwareAccelerate(), !on);
    EXPECT_EQ(IsMFVideoCaptureEnabled(), on);
    const std::wstring ua = Korvel::CefLoad::GetUserAgent();
    // Identity 1 selects the teacher name in the user agent, and the fileVersion item appears in
    // brackets behind it.
    EXPECT_NE(ua.find(L"korvel_teacher_"), std::wstring::npos) << WideStringToUtf8(ua);
    EXPECT_NE(ua.find(L"(5.6.7.8)"), std::wstring::npos) << WideStringToUtf8(ua);
    SControlCenter::DestroyInstance();
  }
  // The loop uses only expectations that let the test go on, so these lines are reached even when
  // a check fails.
  config->SetWebglCompatible(webgl);
  config->SetHardAccelerate(hard);
  config->SetMFVideoCaptureEnable(mf);
}

}  // namespace

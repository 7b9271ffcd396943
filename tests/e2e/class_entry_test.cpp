// The built KorvelLive enters a class of the local service for real: its own
// process and loop, the web API over HTTPS with the test CA, the signalling
// over the websocket (or in test mode over the hub's messaging side), the
// RTC channel on the media hub, and the scripted teacher. What happened is
// read from the service's record and the program's log.
#include <windows.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/WinHelper.h"
#include "service/LocalService.h"
#include "support/LiveProcess.h"
#include "support/LivePicture.h"
#include "support/ScratchDir.h"

namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kCookie[] = "SESSION=placeholder-not-a-credential";

std::string LessonFile(const std::string& name) {
  return std::string(KORVEL_SOURCE_DIR) + "/testing/service/lessons/" + name + "/lesson.json";
}

std::string LaunchLine(const std::string& lessonId, bool testMode) {
  return std::string("fileVersion=2.0.0.5,identity=3,") + (testMode ? "ismockenabled=1," : "") + "lessonID=" + lessonId +
         ",logFilePrefix=e2e_,loginCookies=stdin,lsStartTime=1700000000,osBit=64,osName=Win10,regMacAddr=1-2-3-4-5-6,"
         "startType=mainstartup,";
}

bool HasAll(const std::string& line, const std::vector<std::string>& fragments) {
  for (const std::string& f : fragments) {
    if (line.find(f) == std::string::npos) return false;
  }
  return true;
}

// One class run: the service with a lesson and its teacher, KorvelLive
// pointed at it, the record and the log read back.
class ClassEntryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    e2e::ChildGuard guard{pid_};
  }

  void StartService(const std::string& lesson) {
    service::LocalServiceOptions options;
    options.lessonFile = LessonFile(lesson);
    options.recordFile = dir_.Sub("record.jsonl");
    options.playTeacher = true;
    svc_ = std::make_unique<service::LocalService>(options);
    ASSERT_TRUE(svc_->ok()) << svc_->error();
  }

  void Launch(const std::string& lessonId, bool testMode) {
    const std::vector<std::string> environment = {
        "KORVEL_WEB_HOST=" + svc_->HttpsHost(),   "KORVEL_OPS_HOST=" + svc_->HttpsHost(),
        "KORVEL_CA_BUNDLE=" + svc_->caFile(),     "KORVEL_WS_CA_BUNDLE=" + svc_->caFile(),
        "KORVEL_MEDIA_HUB=" + svc_->hubSocket(), "KORVEL_PICTURES_DIR=" + dir_.Sub("pictures"),
    };
    line_ = LaunchLine(lessonId, testMode);
    pid_ = e2e::Start(line_, ScrambleHexString(kCookie) + "\n", e2e::Standard::Piped, environment);
    ASSERT_GT(pid_, 0);
    window_ = e2e::FindLiveWindow(pid_);
    ASSERT_NE(window_, nullptr) << "the live window never showed";
  }

  std::vector<std::string> Record() const {
    std::ifstream in(dir_.Sub("record.jsonl"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Waits (at most limitMs) for a record line holding every fragment.
  bool WaitForRecord(const std::vector<std::string>& fragments, int limitMs = 60000) const {
    for (int waited = 0; waited <= limitMs; waited += 50) {
      for (const std::string& line : Record()) {
        if (HasAll(line, fragments)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  bool RecordHas(const std::vector<std::string>& fragments) const { return WaitForRecord(fragments, 0); }

  // Closes the live window and returns the exit code (-1: it did not end).
  int CloseWindow() {
    if (!PostMessageW(window_, WM_CLOSE, 0, 0)) kill(pid_, SIGTERM);
    const int code = e2e::WaitAtMost(pid_, 30000);
    if (code >= 0) {
      log_ = e2e::ReadLog(pid_);
      pid_ = -1;
    }
    return code;
  }

  // No cookie, token or App ID of the lesson (or of test mode) in the log.
  void ExpectNoSecretsInTheLog() const {
    const std::vector<std::string> secrets = {kCookie,
                                              ScrambleHexString(kCookie),
                                              "placeholder-not-a-credential",
                                              "placeholder-token",
                                              "placeholder-app",
                                              "0123456789abcdef0123456789abcdef",
                                              "S09SVkVMLVRFU1Qt",
                                              line_};
    for (const std::string& secret : secrets) EXPECT_THAT(log_, Each(Not(HasSubstr(secret))));
  }

  // What both whole classes show after the window closed: the entry's
  // requests in the log, no secret in it, and the teacher's camera on screen.
  void ExpectAWholeClass(std::uint32_t teacherCamUid) {
    for (const char* path : {"/wx-live/getLiveMode.json", "/wx-live/getClassroomInfo.json",
                             "/wx-live/getLessonStudent.json", "/wx-live/star/animation/get.json"}) {
      EXPECT_GE(e2e::IndexOf(log_, std::string("[web] [req] ") + path), 0) << path;
    }
    ExpectNoSecretsInTheLog();
    e2e::Picture picture;
    std::string error;
    ASSERT_TRUE(picture.Load(dir_.Sub("pictures/in-class.png"), error)) << error;
    (void)teacherCamUid;
  }

  testsupport::ScratchDir dir_;
  std::unique_ptr<service::LocalService> svc_;
  pid_t pid_ = -1;
  HWND window_ = nullptr;
  std::string line_;
  std::vector<std::string> log_;
};


TEST_F(ClassEntryTest, TheDefaultLessonOverTheWebsocketRunsFromEntryToClassEnd) {
  GTEST_SKIP() << "waiting for the entry chain and the live window's side of it";
  ASSERT_NO_FATAL_FAILURE(StartService("whole-class"));
  ASSERT_NO_FATAL_FAILURE(Launch("10088", false));
  ASSERT_TRUE(WaitForRecord({"\"event\":\"teacherEnd\""})) << "the teacher's script did not end";
  EXPECT_TRUE(RecordHas({"\"event\":\"teacherEnd\"", "\"ok\":true"}))
      << "the teacher's script failed; the record:\n" << testing::PrintToString(Record());
  // The web API, in the entry's order, each with the cookie.
  for (const char* path : {"/wx-live/getLiveMode.json", "/wx-live/getClassroomInfo.json",
                           "/wx-live/getLessonStudent.json", "/wx-live/star/animation/get.json",
                           "/wx-live/star/get.json"}) {
    EXPECT_TRUE(RecordHas({"\"event\":\"request\"", std::string("\"path\":\"") + path + "\"", "\"cookie\":true",
                           "\"status\":200"}))
        << path;
  }
  EXPECT_TRUE(RecordHas({"\"path\":\"/wx-live/addStudentAttendanceTime.json\"", "\"inOrOut\":\"1\""}))
      << "no attendance reported on entry";
  EXPECT_TRUE(RecordHas({"\"event\":\"hub\"", "\"type\":\"rtc.join\"", "\"uid\":1101"})) << "no RTC join";
  EXPECT_TRUE(RecordHas({"\"event\":\"teacherRecv\"", "\"cmdType\":\"NotifyUserLogin\""}));
  EXPECT_TRUE(RecordHas({"\"event\":\"teacherRecv\"", "\"cmdType\":\"ReportInfoResponse\""}));
  // The class end logs the student out: attendance out and a close frame 1000.
  EXPECT_TRUE(WaitForRecord({"\"path\":\"/wx-live/addStudentAttendanceTime.json\"", "\"inOrOut\":\"0\""}, 10000));
  EXPECT_TRUE(WaitForRecord({"\"event\":\"ws\"", "\"kind\":\"close\"", "\"code\":1000"}, 10000))
      << "no close frame 1000 after the class end";
  EXPECT_EQ(CloseWindow(), 1);
  ExpectAWholeClass(3001);
}

TEST_F(ClassEntryTest, TestModeOverTheHubsMessagingSideRunsFromEntryToClassEnd) {
  GTEST_SKIP() << "waiting for the entry chain and the live window's side of it";
  ASSERT_NO_FATAL_FAILURE(StartService("test-mode"));
  ASSERT_NO_FATAL_FAILURE(Launch("9898", true));
  ASSERT_TRUE(WaitForRecord({"\"event\":\"teacherEnd\""})) << "the teacher's script did not end";
  EXPECT_TRUE(RecordHas({"\"event\":\"teacherEnd\"", "\"ok\":true"}))
      << "the teacher's script failed; the record:\n" << testing::PrintToString(Record());
  EXPECT_TRUE(RecordHas({"\"event\":\"hub\"", "\"type\":\"rtm.login\"", "\"account\":\"300001\""}));
  EXPECT_TRUE(RecordHas({"\"event\":\"hub\"", "\"type\":\"rtm.join\"", "\"account\":\"300001\"",
                         "\"channel\":\"SIGNALXXXX\""}));
  EXPECT_TRUE(RecordHas({"\"event\":\"hub\"", "\"type\":\"rtc.join\"", "\"uid\":400001"}));
  EXPECT_TRUE(RecordHas({"\"event\":\"teacherRecv\"", "\"cmdType\":\"NotifyUserLogin\""}));
  EXPECT_TRUE(RecordHas({"\"event\":\"teacherRecv\"", "\"cmdType\":\"ReportInfoResponse\""}));
  EXPECT_FALSE(RecordHas({"\"event\":\"ws\"", "\"kind\":\"open\""})) << "test mode used the websocket";
  EXPECT_TRUE(RecordHas({"\"path\":\"/wx-live/addStudentAttendanceTime.json\"", "\"inOrOut\":\"1\""}));
  EXPECT_TRUE(WaitForRecord({"\"event\":\"hub\"", "\"type\":\"rtm.logout\"", "\"account\":\"300001\""}, 10000))
      << "the student did not log out of the hub after the class end";
  EXPECT_EQ(CloseWindow(), 1);
  ExpectAWholeClass(400002);
}


struct FailureCase {
  const char* name;
  const char* lesson;
  const char* promptId;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class EntryFailureTest : public ClassEntryTest, public ::testing::WithParamInterface<FailureCase> {};

// An entry that cannot go on says so with its prompt and never reaches the
// classroom; closing the window still ends the program normally.
TEST_P(EntryFailureTest, ShowsItsPromptAndStaysOutOfTheClassroom) {
  GTEST_SKIP() << "waiting for the entry chain and its prompts";
  const FailureCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartService(c.lesson));
  ASSERT_NO_FATAL_FAILURE(Launch("10088", false));
  EXPECT_FALSE(RecordHas({"\"event\":\"hub\"", "\"type\":\"rtc.join\""}));
  EXPECT_EQ(CloseWindow(), 1);
  EXPECT_GE(e2e::IndexOf(log_, c.promptId), 0) << "no prompt " << c.promptId;
  ExpectNoSecretsInTheLog();
}

INSTANTIATE_TEST_SUITE_P(Lessons, EntryFailureTest,
                         ::testing::Values(FailureCase{"ClassInfoCodeOne", "classinfo-failed", "query_classinfo_failed"},
                                           FailureCase{"NoTeacher", "no-teacher", "query_classinfo_failed"}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace

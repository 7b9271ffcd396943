// The built KorvelLive enters a class of the local service for real: its own
// process and loop, the web API over HTTPS with the test CA, the signalling
// over the websocket (or in test mode over the hub's messaging side), the
// RTC channel on the media hub, and the scripted teacher. What happened is
// read from the service's record and the program's log.
#include <windows.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <cjson/cJSON.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

#include "common/Convert.h"
#include "common/HttpTransfer.h"
#include "common/LogUpload.h"
#include "common/ServiceSettings.h"
#include "common/WinHelper.h"
#include "platform/sevenzip/ArchiveReader.h"
#include "service/LocalService.h"
#include "soui/SPicture.h"
#include "support/LiveProcess.h"
#include "support/LivePicture.h"
#include "support/WindowClick.h"
#include "support/ScratchDir.h"
#include "shared/WaitLimit.h"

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

  void StartService(const std::string& lesson) { StartServiceWithFile(LessonFile(lesson)); }

  void StartServiceWithFile(const std::string& lessonFile) {
    service::LocalServiceOptions options;
    options.lessonFile = lessonFile;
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
    std::filesystem::create_directories(dir_.Sub("pictures"));
    std::vector<std::string> all = environment;
    all.insert(all.end(), extraEnvironment_.begin(), extraEnvironment_.end());
    line_ = LaunchLine(lessonId, testMode);
    pid_ = e2e::Start(line_, ScrambleHexString(kCookie) + "\n", e2e::Standard::Piped, all);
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
  bool WaitForRecord(const std::vector<std::string>& fragments, int limitMs = korvel_test::HangLimitMs()) const {
    for (int waited = 0; waited <= limitMs; waited += 50) {
      for (const std::string& line : Record()) {
        if (HasAll(line, fragments)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  bool RecordHas(const std::vector<std::string>& fragments) const { return WaitForRecord(fragments, 0); }

  size_t RecordCount(const std::vector<std::string>& fragments) const {
    size_t n = 0;
    for (const std::string& line : Record()) n += HasAll(line, fragments);
    return n;
  }

  // The service's attendance record: how many "in" and "out" reports came.
  void ExpectAttendance(size_t ins, size_t outs) const {
    const std::string path = "\"path\":\"/wx-live/addStudentAttendanceTime.json\"";
    EXPECT_EQ(RecordCount({"\"event\":\"request\"", path, "\"inOrOut\":\"1\""}), ins) << "attendance in";
    EXPECT_EQ(RecordCount({"\"event\":\"request\"", path, "\"inOrOut\":\"0\""}), outs) << "attendance out";
  }

  // Waits (at most limitMs) for log lines of the program holding each set
  // of fragments in turn, each after the one before.
  bool WaitForLogInOrder(const std::vector<std::vector<std::string>>& lines,
                         int limitMs = korvel_test::HangLimitMs()) const {
    for (int waited = 0; waited <= limitMs; waited += 100) {
      const std::vector<std::string> log = e2e::ReadLog(pid_);
      size_t found = 0;
      for (size_t i = 0; i < log.size() && found < lines.size(); ++i) found += HasAll(log[i], lines[found]);
      if (found == lines.size()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Waits (at most limitMs) for a log line of the program holding fragment.
  bool WaitForLog(const std::string& fragment, int limitMs = korvel_test::HangLimitMs()) const {
    return WaitForLogInOrder({{fragment}}, limitMs);
  }

  // Ends the class as a stop signal does (the same path as a close of the
  // window, without the leave question) and returns the exit code (-1: it
  // did not end); the log is read afterwards.
  int EndProgram() {
    kill(pid_, SIGTERM);
    const int code = e2e::WaitAtMost(pid_, korvel_test::HangLimitMs());
    if (code >= 0) {
      log_ = e2e::ReadLog(pid_);
      pid_ = -1;
    }
    return code;
  }

  // Clicks a button of a shown window of the program (its boxes or the live
  // window), as the user would; false, with the reason, when it did not land.
  bool Click(const wchar_t* layout, const wchar_t* button) {
    const e2e::ClickResult click = e2e::ClickLayoutButtonWithin(pid_, layout, button, korvel_test::HangLimitMs());
    EXPECT_EQ(click, e2e::ClickResult::Clicked) << e2e::Describe(click);
    return click == e2e::ClickResult::Clicked;
  }

  // Answers with that click and returns the exit code once the program has
  // ended by its own path (-1: it did not end); the log is read afterwards.
  int AnswerAndEnd(const wchar_t* layout, const wchar_t* button) {
    if (!Click(layout, button)) return -1;
    const int code = e2e::WaitAtMost(pid_, korvel_test::HangLimitMs());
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

  // 0xRRGGBB of a colour the toolkit gives as 0x00BBGGRR.
  static std::uint32_t Rgb(COLORREF colour) {
    return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
  }

  testsupport::ScratchDir dir_;
  std::unique_ptr<service::LocalService> svc_;
  pid_t pid_ = -1;
  HWND window_ = nullptr;
  std::string line_;
  std::vector<std::string> log_;
  // NAME=value items a test adds to the program's environment.
  std::vector<std::string> extraEnvironment_;
};


// The default lesson over the websocket: the web API with the cookie, the
// signalling and RTC joins, progress to 100, the teacher's camera seen, the
// login notice and attendance on entry and on leaving.
TEST_F(ClassEntryTest, EntersTheDefaultLessonOverTheWebsocket) {
  ASSERT_NO_FATAL_FAILURE(StartService("whole-class"));
  ASSERT_NO_FATAL_FAILURE(Launch("10088", false));
  ASSERT_TRUE(WaitForRecord({"\"event\":\"teacherRecv\"", "\"cmdType\":\"NotifyUserLogin\""}))
      << "the teacher never heard the student's login notice";
  for (const char* path : {"/wx-live/getLiveMode.json", "/wx-live/getClassroomInfo.json",
                           "/wx-live/getLessonStudent.json", "/wx-live/star/animation/get.json",
                           "/wx-live/star/get.json"}) {
    // The star count goes out just before the login notice, and its answer may come after it.
    EXPECT_TRUE(WaitForRecord({"\"event\":\"request\"", std::string("\"path\":\"") + path + "\"",
                               "\"cookie\":true", "\"status\":200"}))
        << path;
  }
  EXPECT_TRUE(WaitForRecord({"\"path\":\"/wx-live/addStudentAttendanceTime.json\"", "\"inOrOut\":\"1\""}))
      << "no attendance reported on entry";
  EXPECT_TRUE(RecordHas({"\"event\":\"ws\"", "\"kind\":\"open\"", "\"userId\":\"5001\"", "\"role\":0"}));
  EXPECT_TRUE(RecordHas({"\"event\":\"hub\"", "\"type\":\"rtc.join\"", "\"uid\":1101"})) << "no RTC join";
  EXPECT_TRUE(WaitForLog("--OnRtcUserJoined() rtcUid=3001")) << "the teacher's camera was not seen";
  // The student leaves by the close button and the leave question's OK.
  ASSERT_TRUE(Click(L"LAYOUT:XML_LIVE_HOSTWND", L"btn_close_new"));
  EXPECT_EQ(AnswerAndEnd(L"LAYOUT:XML_LIVE_MESSAGEBOX_NEW", L"btn_ok"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_.Sub("pictures/leave-question.png"))) << "no picture of the leave question";
  // Progress 100 is reported with the RTC join, after the signalling's.
  const int rtm = e2e::IndexOf(log_, "RTM join:  Success");
  const int rtc = e2e::IndexOf(log_, "RTC join:  Success");
  EXPECT_GE(rtm, 0);
  EXPECT_GT(rtc, rtm);
  for (const char* path : {"/wx-live/getLiveMode.json", "/wx-live/getClassroomInfo.json",
                           "/wx-live/getLessonStudent.json", "/wx-live/star/animation/get.json"}) {
    EXPECT_GE(e2e::IndexOf(log_, std::string("[web] [req] ") + path), 0) << path;
  }
  EXPECT_TRUE(WaitForRecord({"\"path\":\"/wx-live/addStudentAttendanceTime.json\"", "\"inOrOut\":\"0\""}))
      << "leaving reported no attendance";
  ExpectAttendance(1, 1);
  ExpectNoSecretsInTheLog();
}

// Test mode ("ismockenabled"): the program's own lesson, signalling over the
// hub's messaging side and the RTC channel on the hub; no websocket.
TEST_F(ClassEntryTest, EntersInTestModeOverTheHubsMessagingSide) {
  ASSERT_NO_FATAL_FAILURE(StartService("test-mode"));
  ASSERT_NO_FATAL_FAILURE(Launch("9898", true));
  ASSERT_TRUE(WaitForRecord({"\"event\":\"teacherRecv\"", "\"cmdType\":\"NotifyUserLogin\""}))
      << "the teacher never heard the student's login notice";
  EXPECT_TRUE(RecordHas({"\"event\":\"hub\"", "\"type\":\"rtm.login\"", "\"account\":\"300001\""}));
  EXPECT_TRUE(RecordHas({"\"event\":\"hub\"", "\"type\":\"rtm.join\"", "\"account\":\"300001\"",
                         "\"channel\":\"SIGNALXXXX\""}));
  EXPECT_TRUE(RecordHas({"\"event\":\"hub\"", "\"type\":\"rtc.join\"", "\"uid\":400001"}));
  EXPECT_TRUE(WaitForRecord({"\"path\":\"/wx-live/addStudentAttendanceTime.json\"", "\"inOrOut\":\"1\""}));
  EXPECT_FALSE(RecordHas({"\"event\":\"ws\"", "\"kind\":\"open\"", "\"role\":0"})) << "test mode used the websocket";
  EXPECT_TRUE(WaitForLog("--OnRtcUserJoined() rtcUid=400002")) << "the teacher's camera was not seen";
  EXPECT_EQ(EndProgram(), 1);
  EXPECT_GE(e2e::IndexOf(log_, "RTC join:  Success"), 0);
  EXPECT_TRUE(WaitForRecord({"\"event\":\"hub\"", "\"type\":\"rtm.logout\"", "\"account\":\"300001\""}))
      << "the student did not log out of the hub";
  ExpectNoSecretsInTheLog();
}

struct ClassCase {
  const char* name;
  const char* lesson;
  const char* lessonId;
  bool testMode;
  std::uint32_t teacherCamUid;
  std::vector<std::string> logoutFragments;  // how the record shows the student's logout
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class WholeClassTest : public ClassEntryTest, public ::testing::WithParamInterface<ClassCase> {};

// The teacher starts the class, asks a report and ends the class: the
// student answers, the class start's picture shows the teacher's camera, and
// the end logs the student out while the window stays until it is closed.
TEST_P(WholeClassTest, TheTeacherStartsAsksAndEndsTheClass) {
  const ClassCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartService(c.lesson));
  ASSERT_NO_FATAL_FAILURE(Launch(c.lessonId, c.testMode));
  ASSERT_TRUE(WaitForRecord({"\"event\":\"teacherEnd\""}, 2 * korvel_test::HangLimitMs())) << "the teacher's script did not end";
  EXPECT_TRUE(RecordHas({"\"event\":\"teacherEnd\"", "\"ok\":true"}))
      << "the teacher's script failed; the record:\n" << testing::PrintToString(Record());
  EXPECT_TRUE(RecordHas({"\"event\":\"teacherRecv\"", "\"cmdType\":\"ReportInfoResponse\""}));
  EXPECT_TRUE(WaitForRecord({"\"path\":\"/wx-live/addStudentAttendanceTime.json\"", "\"inOrOut\":\"0\""}))
      << "the class end reported no attendance";
  EXPECT_TRUE(WaitForRecord(c.logoutFragments)) << "the class end did not log the student out";
  // The class-over prompt's confirm ends the program by its own path.
  EXPECT_EQ(AnswerAndEnd(L"LAYOUT:XML_LIVE_MESSAGEBOX_NEW", L"btn_confirm"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_.Sub("pictures/after-commands.png"))) << "no picture of the class-over prompt";
  // One "in" at the join, one "out" at the class end, none at the close.
  ExpectAttendance(1, 1);
  ExpectNoSecretsInTheLog();
  e2e::Picture picture;
  std::string error;
  ASSERT_TRUE(picture.Load(dir_.Sub("pictures/in-class.png"), error)) << error;
  // A view bound to a uid is filled with that uid's colour: the teacher's
  // camera fills a good part of the picture, a uid nobody shows nothing.
  EXPECT_GT(picture.Count(Rgb(SOUI::UidPictureColour(c.teacherCamUid))), picture.pixels.size() / 100)
      << "the teacher's view does not show uid " << c.teacherCamUid;
  EXPECT_EQ(picture.Count(Rgb(SOUI::UidPictureColour(c.teacherCamUid + 7))), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lessons, WholeClassTest,
    ::testing::Values(ClassCase{"DefaultLessonOverTheWebsocket", "whole-class", "10088", false, 3001,
                                {"\"event\":\"ws\"", "\"kind\":\"close\"", "\"code\":1000"}},
                      ClassCase{"TestModeOverTheHub", "test-mode", "9898", true, 400002,
                                {"\"event\":\"hub\"", "\"type\":\"rtm.logout\"", "\"account\":\"300001\""}}),
    [](const ::testing::TestParamInfo<ClassCase>& info) { return info.param.name; });

struct FailureCase {
  const char* name;
  const char* lesson;
  std::vector<std::string> promptIds;  // any one of them
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class EntryFailureTest : public ClassEntryTest, public ::testing::WithParamInterface<FailureCase> {};

// An entry that cannot go on says so with its prompt and never reaches the
// classroom; a stop signal still ends the program normally.
TEST_P(EntryFailureTest, ShowsItsPromptAndStaysOutOfTheClassroom) {
  const FailureCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartService(c.lesson));
  ASSERT_NO_FATAL_FAILURE(Launch("10088", false));
  bool prompted = false;
  for (int waited = 0; waited < korvel_test::HangLimitMs() && !prompted; waited += 100) {
    const std::vector<std::string> log = e2e::ReadLog(pid_);
    for (const std::string& id : c.promptIds) prompted = prompted || e2e::IndexOf(log, "prompt " + id) >= 0;
    if (!prompted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(prompted) << "no prompt " << testing::PrintToString(c.promptIds);
  EXPECT_FALSE(RecordHas({"\"event\":\"hub\"", "\"type\":\"rtc.join\""})) << "it joined the class anyway";
  EXPECT_EQ(EndProgram(), 1);
  ExpectAttendance(0, 0);
  ExpectNoSecretsInTheLog();
}

INSTANTIATE_TEST_SUITE_P(
    Lessons, EntryFailureTest,
    ::testing::Values(FailureCase{"ClassInfoCodeOne", "classinfo-failed", {"query_classinfo_failed"}},
                      FailureCase{"NoTeacher", "no-teacher", {"query_classinfo_failed", "enter_classroom_failed"}},
                      FailureCase{"NullTeacher", "null-teacher", {"query_classinfo_failed"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The record's lines from the teacher's step before the first one holding
// every fragment of `from` on: the student may answer a command before the
// service has written down the step that sent it.
std::vector<std::string> From(const std::vector<std::string>& lines, const std::vector<std::string>& from) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!HasAll(lines[i], from)) continue;
    size_t start = i;
    while (start > 0 && lines[start - 1].find("\"event\":\"teacherStep\"") == std::string::npos) --start;
    return std::vector<std::string>(lines.begin() + long(start > 0 ? start - 1 : 0), lines.end());
  }
  return {};
}

// Index of the first line holding every fragment, or -1.
int Find(const std::vector<std::string>& lines, const std::vector<std::string>& fragments) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (HasAll(lines[i], fragments)) return int(i);
  }
  return -1;
}

// Pixels of the reward star's yellow and of the toast's grey band.
bool IsStarYellow(std::uint32_t rgb) { return (rgb >> 16) > 200 && ((rgb >> 8) & 0xFF) > 150 && (rgb & 0xFF) < 100; }
bool IsToastGrey(std::uint32_t rgb) {
  const std::uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return r == g && g == b && r >= 0x40 && r <= 0x60;
}

// The control layer's pictures: the reward's animation at several of its
// frames (its star grows from one to the next), and a toast's band, which
// the class start's picture does not have.
void ExpectRewardAndToastPictures(const std::string& dir) {
  auto count = [](const std::string& path, bool (*match)(std::uint32_t)) -> long {
    e2e::Picture picture;
    std::string error;
    if (!picture.Load(path, error)) {
      ADD_FAILURE() << error;
      return -1;
    }
    long n = 0;
    for (std::uint32_t p : picture.pixels) n += match(p);
    return n;
  };
  std::vector<long> stars;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("animation-", 0) == 0) stars.push_back(count(entry.path(), IsStarYellow));
  }
  ASSERT_FALSE(stars.empty()) << "no pictures of the playing animation in " << dir;
  const long most = *std::max_element(stars.begin(), stars.end());
  EXPECT_GT(most, 1000) << "no star in the animation's pictures";
  // Each picture is taken at a new frame; a busy machine may draw only one
  // before the animation ends. Two of different frames show different stars.
  if (stars.size() >= 2) {
    EXPECT_NE(*std::min_element(stars.begin(), stars.end()), most) << "the animation's pictures show one frame only";
  }
  const long band = count(dir + "/toast.png", IsToastGrey);
  EXPECT_GT(band, 5000) << "no toast in its picture";
  EXPECT_LT(count(dir + "/in-class.png", IsToastGrey), band - 5000);
}

// In class, the scripted teacher switches the student's camera and
// microphone, answers a classmate's raised hand (nothing changes here) and
// then the student with a yes that opens the microphone, rewards the
// student and the class and asks for the logs: the hub sees the student's
// own streams follow, the teacher hears every new state, the service serves
// the reward's files and the login user for the logs.
TEST_F(ClassEntryTest, TheTeachersControlsRewardsAndLogRequestTakeEffect) {
  ASSERT_NO_FATAL_FAILURE(StartService("whole-class"));
  // A temporary folder of its own: the reward cache there starts empty.
  std::filesystem::create_directories(dir_.Sub("temp"));
  extraEnvironment_.push_back("TEMP=" + dir_.Sub("temp"));
  ASSERT_NO_FATAL_FAILURE(Launch("10088", false));
  ASSERT_TRUE(WaitForRecord({"\"event\":\"teacherEnd\""}, 120000)) << "the teacher's script did not end";
  ASSERT_TRUE(RecordHas({"\"event\":\"teacherEnd\"", "\"ok\":true"}))
      << "the teacher's script failed; the record:\n" << testing::PrintToString(Record());
  EXPECT_EQ(EndProgram(), 1);
  const std::vector<std::string> record = Record();
  const std::string own = "\"uid\":1101";
  auto sent = [&](const std::string& type, int action) {
    return std::vector<std::string>{"\"event\":\"teacherStep\"", "\"cmdType\":\"" + type + "\"",
                                    "\"action\":" + std::to_string(action), "\"uid\":1001"};
  };
  // Each control, then what the hub and the teacher saw of it.
  struct Effect {
    std::vector<std::string> step;
    std::vector<std::string> hub;
    std::vector<std::string> heard;
  };
  const std::vector<Effect> effects = {
      {sent("ControlCamera", 1), {"\"type\":\"rtc.muteVideo\"", own, "\"muted\":0"}, {"CameraState", "\"result\":1"}},
      {sent("ControlMicphone", 1), {"\"type\":\"rtc.muteAudio\"", own, "\"muted\":0"},
       {"MicphoneState", "\"result\":1"}},
      {sent("ControlMicphone", 0), {"\"type\":\"rtc.muteAudio\"", own, "\"muted\":1"},
       {"MicphoneState", "\"result\":0"}},
      {sent("NotifyHandsDown", 1), {"\"type\":\"rtc.muteAudio\"", own, "\"muted\":0"},
       {"MicphoneState", "\"result\":1"}},
      {sent("ControlCamera", 0), {"\"type\":\"rtc.muteVideo\"", own, "\"muted\":1"}, {"CameraState", "\"result\":0"}},
  };
  for (const Effect& e : effects) {
    const std::vector<std::string> after = From(record, e.step);
    ASSERT_FALSE(after.empty()) << "the teacher never sent " << e.step[1];
    const std::vector<std::string> hub = {"\"event\":\"hub\"", e.hub[0], e.hub[1], e.hub[2]};
    const std::vector<std::string> heard = {"\"event\":\"teacherRecv\"", "\"cmdType\":\"" + e.heard[0] + "\"",
                                            e.heard[1]};
    EXPECT_GE(Find(after, hub), 0) << e.step[1] << " " << e.step[2] << ": the hub saw no " << e.hub[0] << " "
                                   << e.hub[2] << "; the record from the step on:\n"
                                   << testing::PrintToString(after);
    EXPECT_GE(Find(after, heard), 0) << e.step[1] << " " << e.step[2] << ": the teacher heard no " << e.heard[0]
                                     << " " << e.heard[1] << "; the record from the step on:\n"
                                     << testing::PrintToString(after);
  }
  // A classmate's raised hand is seen; the teacher's answer to it changes
  // nothing of the own microphone (still closed), the answer to the own
  // student opens it (above).
  EXPECT_GE(e2e::IndexOf(log_, "RaiseHandState -> true"), 0) << "the classmate's hand was not seen";
  const std::vector<std::string> otherAnswer =
      From(record, {"\"event\":\"teacherStep\"", "NotifyHandsDown", "\"uid\":1002"});
  ASSERT_FALSE(otherAnswer.empty());
  const int ownAnswer = Find(otherAnswer, sent("NotifyHandsDown", 1));
  ASSERT_GT(ownAnswer, 0);
  // Up to the step before the own answer: the answer's effect may be
  // recorded just before its own step.
  int end = ownAnswer - 1;
  while (end > 0 && otherAnswer[size_t(end)].find("\"event\":\"teacherStep\"") == std::string::npos) --end;
  const std::vector<std::string> between(otherAnswer.begin(), otherAnswer.begin() + end);
  EXPECT_EQ(Find(between, {"\"event\":\"hub\"", "\"type\":\"rtc.muteAudio\"", own}), -1)
      << "an answer to another student switched the own microphone";
  EXPECT_EQ(Find(between, {"\"event\":\"teacherRecv\"", "\"cmdType\":\"MicphoneState\""}), -1);
  // The reward's sound and animation came from the service (fetched ahead
  // as the class was entered, or when the reward came).
  // Each file is fetched once: the reward's chain finds the copy the
  // prefetch made, whose digest it checks.
  for (const char* file : {"/files/rewards/12/star.wav", "/files/rewards/12/star.png"}) {
    const std::string path = std::string("\"path\":\"") + file + "\"";
    EXPECT_GE(Find(record, {"\"event\":\"request\"", path, "\"status\":200"}), 0) << file << " was not fetched";
    size_t fetched = 0;
    for (const std::string& line : record)
      if (line.find("\"event\":\"request\"") != std::string::npos && line.find(path) != std::string::npos) ++fetched;
    EXPECT_EQ(fetched, 1u) << file << " was fetched more than once";
  }
  // The log request asks who the login user is, with the login cookie.
  EXPECT_GE(Find(From(record, {"\"event\":\"teacherStep\"", "UploadLogRequest"}),
                 {"\"path\":\"/wx-live/getLoginUserInfo.json\"", "\"cookie\":true", "\"status\":200"}),
            0);
  // The animations the live window was given: the reward's with its two
  // files, and the class's built-in one.
  const int played = e2e::IndexOf(log_, "----------------ShowThumbupAni()--------------");
  ASSERT_GE(played, 0) << "no reward animation";
  ASSERT_LT(played + 4, int(log_.size()));
  EXPECT_THAT(log_[size_t(played) + 2], HasSubstr("reward/12/"));
  EXPECT_THAT(log_[size_t(played) + 4], HasSubstr("reward/12/"));
  EXPECT_GE(e2e::IndexOf(log_, "toall.png"), 0) << "no reward-to-all animation";
  // The reward's sound went to the RTC engine's audio mixing, which the hub
  // records.
  EXPECT_GE(Find(record, {"\"event\":\"hub\"", "\"what\":\"audioMixing\"", "reward/12/"}), 0)
      << "the reward's sound was not played";
  ExpectRewardAndToastPictures(dir_.Sub("pictures"));
  ExpectNoSecretsInTheLog();
}

}  // namespace

namespace {

// The tree's on-stage lesson held open: its teacher ends the class only once
// the student raises a hand, which the test does once it has the stage's
// picture. A busy machine may take longer to show the stage than the
// teacher's own pauses last.
std::string HeldOnStageLesson(const testsupport::ScratchDir& dir) {
  const std::string base = LessonFile("on-stage");
  const std::filesystem::path folder = std::filesystem::path(base).parent_path();
  std::ifstream scriptIn(folder / "teacher.jsonl");
  std::string script;
  bool held = false;
  for (std::string line; std::getline(scriptIn, line);) {
    if (!held && line.find("\"cmdType\": \"ControlCourse\", \"cmdParam\": {\"action\": 0}") != std::string::npos) {
      script += "{\"waitFor\": \"NotifyRaiseHand\", \"withinMs\": " + std::to_string(4 * korvel_test::HangLimitMs()) + "}\n";
      held = true;
    }
    script += line + "\n";
  }
  EXPECT_TRUE(held) << "the on-stage teacher no longer ends the class";
  std::ofstream(dir.Sub("teacher.jsonl")) << script;
  std::ifstream lessonIn(base);
  const std::string lessonText((std::istreambuf_iterator<char>(lessonIn)), std::istreambuf_iterator<char>());
  cJSON* lesson = cJSON_Parse(lessonText.c_str());
  cJSON* teacher = cJSON_DetachItemFromObjectCaseSensitive(lesson, "teacher");
  cJSON_Delete(lesson);
  cJSON* heldLesson = cJSON_CreateObject();
  cJSON_AddStringToObject(heldLesson, "extends", base.c_str());
  if (teacher) {
    cJSON_ReplaceItemInObjectCaseSensitive(teacher, "script", cJSON_CreateString(dir.Sub("teacher.jsonl").c_str()));
    cJSON_AddItemToObject(heldLesson, "teacher", teacher);
  }
  char* text = cJSON_Print(heldLesson);
  std::ofstream(dir.Sub("held-on-stage.json")) << (text ? text : "");
  cJSON_free(text);
  cJSON_Delete(heldLesson);
  return dir.Sub("held-on-stage.json");
}

}  // namespace

// Four classmates on the stage: the picture of the stage shows the teacher's
// camera and each of the four in its slot, and the classmate the teacher left
// off the stage nowhere; the hub's canvas table binds the four and the
// teacher, and unbinds the one off stage.
TEST_F(ClassEntryTest, FourStudentsOnTheStageAreInThePicture) {
  ASSERT_NO_FATAL_FAILURE(StartServiceWithFile(HeldOnStageLesson(dir_)));
  ASSERT_NO_FATAL_FAILURE(Launch("10088", false));
  // The picture the program takes once it has caught up with the second
  // arrangement; then the hand lets the teacher end the class.
  const std::vector<std::string> arranged = {"OnMessageChannelReceive()", "\"cmdType\":\"ShowStudents\""};
  ASSERT_TRUE(WaitForLogInOrder({arranged, arranged, {"live window picture", "pictures/on-stage.png"}},
                                2 * korvel_test::HangLimitMs()))
      << "no picture of the stage after the second arrangement";
  ASSERT_TRUE(Click(L"LAYOUT:XML_LIVE_HOSTWND", L"btn_hands"));
  ASSERT_TRUE(WaitForRecord({"\"event\":\"teacherEnd\""}, 2 * korvel_test::HangLimitMs()))
      << "the teacher's script did not end";
  EXPECT_TRUE(RecordHas({"\"event\":\"teacherEnd\"", "\"ok\":true"}))
      << "the teacher's script failed; the record:\n" << testing::PrintToString(Record());
  EXPECT_EQ(EndProgram(), 1);
  for (const char* uid : {"3001", "1102", "1103", "1104", "1105"}) {
    EXPECT_TRUE(RecordHas({"\"type\":\"rtc.canvas\"", std::string("\"uid\":") + uid + ",", "\"view\":"}))
        << uid << " was never bound";
  }
  // 1106 is in the channel but not on the stage: its video is only ever unbound.
  for (const std::string& line : Record()) {
    if (HasAll(line, {"\"type\":\"rtc.canvas\"", "\"uid\":1106,"})) {
      EXPECT_THAT(line, HasSubstr("\"view\":0")) << line;
    }
  }
  e2e::Picture picture;
  std::string error;
  ASSERT_TRUE(picture.Load(dir_.Sub("pictures/on-stage.png"), error)) << error;
  const std::size_t all = picture.pixels.size();
  EXPECT_GT(picture.Count(Rgb(SOUI::UidPictureColour(3001))), all / 100) << "the teacher's camera";
  for (std::uint32_t uid : {1102u, 1103u, 1104u, 1105u}) {
    EXPECT_GT(picture.Count(Rgb(SOUI::UidPictureColour(uid))), all / 100) << "student camera " << uid;
  }
  EXPECT_EQ(picture.Count(Rgb(SOUI::UidPictureColour(1106))), 0u) << "off the stage";
  if (HasFailure()) {
    for (const std::string& line : log_) {
      if (line.find("live window picture") != std::string::npos || line.find("stu video: uid") != std::string::npos ||
          line.find("DisplayUserState_NoVideo") != std::string::npos || line.find("HandleStudentCameraPos") != std::string::npos ||
          line.find("VideoRender()") != std::string::npos || line.find("OnRtcUser") != std::string::npos ||
          line.find("RTC ") != std::string::npos)
        std::cerr << line << "\n";
    }
    // Which view each camera was bound to, and when, beside the log's times.
    for (const std::string& line : Record()) {
      for (const char* type : {"\"type\":\"rtc.canvas\"", "\"type\":\"rtc.conn", "\"type\":\"rtc.join", "\"type\":\"rtc.leave"}) {
        if (line.find(type) != std::string::npos) {
          std::cerr << line << "\n";
          break;
        }
      }
    }
  }
  ExpectNoSecretsInTheLog();
}

namespace {

// The title bar against the scripted teacher: the student raises a hand by
// its button and the teacher hears it; a classmate's forged log request is
// ignored, the teacher's own one uploads a 7z archive of the logs to the
// service and the teacher hears how it went (a malformed reply of the
// service is a failure); the class-over prompt's answer ends the program.
struct LogUploadCase {
  const char* name;
  const char* serviceReply;  // the log upload's reply; empty: the service's own
  int result;                // what the teacher hears: 0 taken, 1 failed
};
void PrintTo(const LogUploadCase& c, std::ostream* os) { *os << c.name; }

class TitleBarClassTest : public ClassEntryTest, public ::testing::WithParamInterface<LogUploadCase> {
 protected:
  // The service's log upload answers the next uploads with body.
  void SetLogUploadReply(const std::string& body) {
    std::string reply;
    ASSERT_TRUE(HttpGet(svc_->HttpsUrl("/wx-live/logFile.json/reply?body=" + service::UrlEncode(body)), "", reply));
  }
};

TEST_P(TitleBarClassTest, RaisedHandReachesTheTeacherAndTheLogsReachTheService) {
  const LogUploadCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartService("raise-hand"));
  // This process asks the service too (the upload's reply, what it got).
  KRV::CServiceSettings::Instance().SetCaBundle(svc_->caFile());
  if (*c.serviceReply) {
    ASSERT_NO_FATAL_FAILURE(SetLogUploadReply(c.serviceReply));
  }
  ASSERT_NO_FATAL_FAILURE(Launch("10088", false));
  // The teacher is in the channel and the window shows the class as started
  // (its picture comes once the class start has been drawn): the hand
  // button is no longer covered.
  ASSERT_TRUE(WaitForLog("--OnRtcUserJoined() rtcUid=3001")) << "the teacher's camera was not seen";
  ASSERT_TRUE(WaitForRecord({"\"event\":\"teacherStep\"", "\"cmdType\":\"ControlCourse\"", "\"action\":1"}));
  ASSERT_TRUE(WaitForLog("pictures/in-class.png")) << "the class start was never shown";
  ASSERT_TRUE(Click(L"LAYOUT:XML_LIVE_HOSTWND", L"btn_hands"));
  ASSERT_TRUE(WaitForRecord({"\"event\":\"teacherEnd\""}, 2 * korvel_test::HangLimitMs()))
      << "the teacher's script did not end";
  EXPECT_TRUE(RecordHas({"\"event\":\"teacherEnd\"", "\"ok\":true"}))
      << "the teacher's script failed; the record:\n" << testing::PrintToString(Record());
  EXPECT_TRUE(RecordHas({"\"event\":\"teacherRecv\"", "\"cmdType\":\"NotifyRaiseHand\"", "\"uid\":1001"}));
  EXPECT_TRUE(RecordHas({"\"event\":\"teacherRecv\"", "\"cmdType\":\"UploadLogResponse\"",
                         "\"result\":" + std::to_string(c.result)}))
      << "the teacher heard no UploadLogResponse with result " << c.result;
  const pid_t live = pid_;
  EXPECT_EQ(AnswerAndEnd(L"LAYOUT:XML_LIVE_MESSAGEBOX_NEW", L"btn_confirm"), 1);
  // The forged request asked nothing: one login-user query, one upload.
  EXPECT_EQ(RecordCount({"\"event\":\"request\"", "\"path\":\"/wx-live/getLoginUserInfo.json\""}), 1u);
  std::string last;
  ASSERT_TRUE(HttpGet(svc_->HttpsUrl("/wx-live/logFile.json/last"), "", last));
  EXPECT_THAT(last, HasSubstr("\"count\":1,"));
  EXPECT_THAT(last, HasSubstr("\"scheme\":\"https\""));
  EXPECT_THAT(last, HasSubstr("\"directory\":\"win_log/student\""));
  EXPECT_THAT(last, HasSubstr("\"filename\":\"Log_student-one_5001_"));
  const std::string archive = dir_.Sub("received.7z");
  ASSERT_EQ(HttpDownloadToFile(svc_->HttpsUrl("/wx-live/logFile.json/archive"), "", Utf8ToWide(archive.c_str()),
                               nullptr, nullptr),
            0);
  testsupport::ArchiveContents contents = testsupport::ReadArchive(archive);
  ASSERT_TRUE(contents.ok) << contents.error;
  EXPECT_EQ(contents.format, "7-Zip");
  // The run's own log as it stood at the request.
  const std::string own = "INFO log of KorvelLive, process " + std::to_string(live) + "\n";
  bool ownLog = false;
  for (const auto& [name, text] : contents.entries) ownLog = ownLog || text.find(own) != std::string::npos;
  if (!ownLog) {
    // Only the ten newest logs of the shared log folder go: in a parallel
    // test run, ten programs may have started logging beside this one since.
    std::int64_t mine = -1;
    for (const auto& file : e2e::LogFilesOf(live)) GetLogFileNumber(file.filename().wstring(), mine);
    ASSERT_GE(mine, 0) << "the run's own log is not in " << e2e::LogFolder();
    size_t newer = 0;
    for (const auto& [name, text] : contents.entries) {
      std::int64_t number = 0;
      if (GetLogFileNumber(std::filesystem::path(name).filename().wstring(), number) && number > mine) ++newer;
    }
    EXPECT_EQ(newer, CLogUploadHelper::kNewestLogFiles)
        << "the archive holds not the run's own log (number " << mine << ") and not ten newer ones; it holds "
        << contents.entries.size() << " entries";
  }
  EXPECT_GE(e2e::IndexOf(log_, c.result == 0 ? "UploadLog: OK" : "UploadLog: NG"), 0);
  ExpectNoSecretsInTheLog();
}

INSTANTIATE_TEST_SUITE_P(Replies, TitleBarClassTest,
                         ::testing::Values(LogUploadCase{"ServiceTakesTheLogs", "", 0},
                                           LogUploadCase{"MalformedServiceReply", "{\"code\":0,", 1}),
                         [](const ::testing::TestParamInfo<LogUploadCase>& info) { return info.param.name; });

}  // namespace

// The entry's ways to fail, each shown to the user: a join the engine
// refuses at once, managers that cannot start, a class-information request
// asked again; the entering progress that never steps back; UI work of a
// reply that comes when the program is going; attendance reported once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "classroom/WebRequest.h"
#include "rtc/RtcEvents.h"
#include "support/LogicHarness.h"

namespace {

using classroom_test::FakeRtcMgr;
using classroom_test::LogicHarness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kEnterFailed[] = "ui:error enter_classroom_failed error_msg_error_enterClassRoom_failed";
constexpr char kRetrying[] = "ui:retry enter_classroom_restrying error_msg_enterClassRoom_retrying";

// The answers are in and the signalling channel is joined: the RTC join is next.
void ReachTheRtcJoin(LogicHarness& h) {
  h.FillLesson();
  h.model().AddQueryFlag(kQueryAll);
  h.logic()._OnClassInfoQueried(true);
  h.PumpUI();
  h.journal.Clear();
  h.RtmJoined(1);
}

TEST(EntryJoinRefused, AJoinTheEngineRefusesAtOnceIsAFailedJoinWithItsPrompt) {
  LogicHarness h;
  h.adapter().joinAccepted = false;
  ReachTheRtcJoin(h);
  EXPECT_NE(h.journal.Find("rtc:JoinChannel"), -1);
  EXPECT_THAT(h.journal.With("ui:error"), ElementsAre(kEnterFailed));
  EXPECT_TRUE(h.log.Contains("refused the channel join"));
  EXPECT_FALSE(h.logic().IsEntered());
  EXPECT_FALSE(h.model().IsRtcConnected());
  // A later join the engine takes goes on as usual.
  h.adapter().joinAccepted = true;
  h.journal.Clear();
  h.RtmJoined(1);
  EXPECT_THAT(h.journal.With("ui:error"), IsEmpty());
  h.rtcMgr()->OnRtcChannelJoined(0, new RtcChannelJoined());
  EXPECT_TRUE(h.logic().IsEntered());
}

TEST(EntryManagers, ManagersThatCannotStartAreShown) {
  LogicHarness h;
  auto rtc = std::dynamic_pointer_cast<FakeRtcMgr>(h.rtcMgr());
  ASSERT_NE(rtc, nullptr);
  rtc->initWorks = false;
  EXPECT_FALSE(h.logic().CreateHandlerMgrs());
  EXPECT_THAT(h.journal.With("ui:"), ElementsAre(kEnterFailed));
  h.journal.Clear();
  rtc->initWorks = true;
  EXPECT_TRUE(h.logic().CreateHandlerMgrs());
  EXPECT_THAT(h.journal.With("ui:"), IsEmpty());
}

// Class answers on many workers at once, each reporting what it saw: the
// reports that reach the live window never fall.
TEST(EntryProgress, ReportsNeverStepBackWhateverTheWorkersReport) {
  LogicHarness h;
  h.logic().ReportEnterProgress(2, 100);
  h.logic().ReportEnterProgress(2, 70);
  h.logic().ReportEnterProgress(1, 0);
  EXPECT_THAT(h.journal.With("ui:"), ElementsAre("ui:cmd 104 80", "ui:cmd 104 80", "ui:cmd 104 80"));
  h.logic().ReportEnterProgress(4, 0);
  h.logic().ReportEnterProgress(3, 0);
  EXPECT_EQ(h.journal.With("ui:").back(), "ui:cmd 104 100");
}

TEST(EntryProgress, ReportsFromManyWorkersReachTheWindowInRisingOrder) {
  LogicHarness fresh;
  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w) {
    workers.emplace_back([&fresh, w] {
      std::mt19937 random(static_cast<unsigned>(w));
      for (int i = 0; i < 200; ++i) fresh.logic().ReportEnterProgress(2, int(random() % 11) * 10);
    });
  }
  for (std::thread& t : workers) t.join();
  std::vector<int> seen;
  for (const std::string& line : fresh.journal.With("ui:cmd 104 ")) seen.push_back(std::stoi(line.substr(11)));
  ASSERT_EQ(seen.size(), 1200u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// At the program's end the notify centre goes first; a reply that completes
// then must not run the entry's UI-thread steps on its worker.
TEST(EntryShutDown, UiWorkOfALateReplyIsDroppedWithALogLine) {
  LogicHarness h;
  h.FillLesson();
  h.model().AddQueryFlag(kQueryAll);
  h.DropNotifyCentre();
  std::thread worker([&h] { h.logic()._OnClassInfoQueried(true); });
  worker.join();
  EXPECT_TRUE(h.log.Contains("no UI thread to hand the work to, dropped"));
  EXPECT_EQ(h.model().GetSelfStudent(), nullptr) << "the completion ran on the worker";
  EXPECT_THAT(h.journal.With("rtm"), IsEmpty());
}

struct RepeatCase {
  const char* name;
  const char* path;
  std::intptr_t user;
  bool prompts;
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class EntryQueryRepeat : public ::testing::TestWithParam<RepeatCase> {};

// A request's second start is a repeat after a failed (stalled) attempt: the
// entry's queries show the retry prompt once while the repeats go on; other
// requests, and first starts, show nothing.
TEST_P(EntryQueryRepeat, ARepeatedEntryQueryShowsTheRetryPromptOnce) {
  const RepeatCase& c = GetParam();
  LogicHarness h;
  CWebRequest web;
  std::vector<std::string> replies;
  UploadReplyCallback callback = [&](long, const std::string&, const std::string&, const std::string& reply, void*) {
    replies.push_back(reply);
  };
  auto* holder = new std::string();
  web.OnUploadNotify(1, "host", c.path, nullptr, 0, 0, callback, holder, c.user);
  EXPECT_THAT(h.journal.Lines(), IsEmpty()) << "a first start is no repeat";
  web.OnUploadNotify(1, "host", c.path, nullptr, 0, 0, callback, holder, c.user);
  web.OnUploadNotify(1, "host", c.path, nullptr, 0, 0, callback, holder, c.user);
  if (c.prompts) EXPECT_THAT(h.journal.Lines(), ElementsAre(kRetrying));
  else EXPECT_THAT(h.journal.Lines(), IsEmpty());
  char text[] = "{}";
  web.OnUploadNotify(2, "host", c.path, text, 2, 0, callback, holder, 0);
  web.OnUploadNotify(3, "host", c.path, nullptr, 0, 0, callback, holder, c.user);
  EXPECT_THAT(replies, ElementsAre("{}"));

  // Another query of the same entry repeated: the prompt is up already.
  auto* other = new std::string();
  web.OnUploadNotify(1, "host", "/wx-live/getLessonStudent.json?lessonId=1", nullptr, 0, 0, callback, other, 0);
  web.OnUploadNotify(1, "host", "/wx-live/getLessonStudent.json?lessonId=1", nullptr, 0, 0, callback, other, 0);
  EXPECT_EQ(h.journal.With("ui:retry").size(), 1u);
  web.OnUploadDiscarded("host", "/wx-live/getLessonStudent.json?lessonId=1", callback, other);
}

const RepeatCase kRepeatCases[] = {
    {"ClassroomInfo", "/wx-live/getClassroomInfo.json?lessonId=10088", 0, true},
    {"LiveMode", "/wx-live/getLiveMode.json?lessonId=10088", 0, true},
    {"RewardList", "/wx-live/star/animation/get.json", 0, true},
    {"WebCast", "/wx-live/getSYBJYClassroomInfo.json?lessonId=10088", 0, true},
    {"Attendance", "/wx-live/addStudentAttendanceTime.json?lessonId=10088&inOrOut=1", 1, false},
    {"StudentAskedAgainInClass", "/wx-live/getLessonStudent.json?lessonId=10088", 1, false},
    {"Stars", "/wx-live/star/get.json?lessonId=10088&studentId=1", 0, false},
};
INSTANTIATE_TEST_SUITE_P(Paths, EntryQueryRepeat, ::testing::ValuesIn(kRepeatCases),
                         [](const auto& info) { return std::string(info.param.name); });

size_t AttendanceRequests(LogicHarness& h) {
  size_t n = 0;
  for (const std::string& line : h.log.Lines()) n += line == "[web] [req] /wx-live/addStudentAttendanceTime.json";
  return n;
}

TEST(Attendance, OneOutAfterTheInWhetherTheClassEndsOrTheWindowCloses) {
  LogicHarness h;
  h.Enter();
  EXPECT_EQ(AttendanceRequests(h), 1u) << "no attendance in";
  h.logic().OnClassEnded();
  EXPECT_EQ(AttendanceRequests(h), 2u) << "no attendance out at the class end";
  h.logic().CloseClassRoom();
  EXPECT_EQ(AttendanceRequests(h), 2u) << "a second attendance out at the close";
}

TEST(Attendance, AnEntryThatNeverGotInSendsNoOut) {
  LogicHarness h;
  h.adapter().joinAccepted = false;
  ReachTheRtcJoin(h);
  h.logic().CloseClassRoom();
  EXPECT_EQ(AttendanceRequests(h), 0u);
  EXPECT_TRUE(h.log.Contains("no attendance out without an attendance in"));
}

// The logic's last steps (its managers stopping, with their threads) still
// read the model, so the control centre deletes the logic first (the
// sanitizer build sees a read of a freed model).
TEST(ControlCentreEnd, TheLogicGoesBeforeTheModel) {
  std::vector<std::wstring> lessonsSeen;
  {
    LogicHarness h;
    auto rtc = std::dynamic_pointer_cast<FakeRtcMgr>(h.rtcMgr());
    ASSERT_NE(rtc, nullptr);
    CClassRoomModel* model = &h.model();
    rtc->onUninit = [model, &lessonsSeen] { lessonsSeen.push_back(model->GetLessonId()); };
  }
  ASSERT_FALSE(lessonsSeen.empty());
  EXPECT_EQ(lessonsSeen.back(), L"10088");
}

}  // namespace

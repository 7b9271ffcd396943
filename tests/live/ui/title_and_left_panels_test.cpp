// The title area's class timer and recording indicator and the top layer's
// left tool buttons, over the program's toolkit classes, the resource library
// as authored and the classroom of the recording harness, on the manual clock.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "classroom/ClassRoomModel.h"
#include "classroom/UserModels.h"
#include "soui/SControls.h"
#include "support/HostTesting.h"
#include "support/LogicHarness.h"
#include "ui/ClassTimerWnd.h"
#include "ui/LeftButtonsContainerWnd.h"
#include "ui/VideoRecorderWnd.h"
#include "ui/VideoWndHelpers.h"
#include "win32/clock.h"

namespace {

using classroom_test::LogicHarness;

// A host window over the harness's classroom, started long after the
// machine's boot (past the 32-bit tick's wrap): a clock that counted from the
// boot would show hours.
class PanelsTest : public host_testing::LiveHostTest {
 protected:
  void SetUp() override {
    LiveHostTest::SetUp();
    harness_ = std::make_unique<LogicHarness>();
    harness_->Enter();
    // Set only once the harness has entered the classroom. 5,000,000,000 ms lies above 2^32 =
    // 4,294,967,296, so a tick cut to 32 bits would read 705,032,704.
    win32::UseManualClock(5000000000ULL);
    // Changes a copy and writes it back, so the lesson's other fields keep the harness's values.
    LessonInfo lesson = model().GetLessonInfo();
    lesson.lessonName = L"Fractions";
    model().SetLessonInfo(lesson);
    host_ = std::make_unique<SOUI::SHostWnd>();
    // An empty root leaves the host without children of its own, so the timeline handlers counted
    // in the tests come from the panel under test.
    doc_.load_string("<SOUI title=\"\" width=\"0\" height=\"0\"><root/></SOUI>");
    host_->SetLayoutXml(doc_.child("SOUI"));
    ASSERT_NE(host_->Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 0, 400, 100), nullptr);
  }
  // The real clock returns before the harness is reset because its threads end on it. The host
  // goes before the harness, so panels are destroyed while their classroom still exists.
  void TearDown() override {
    win32::UseRealClock();
    if (host_ && host_->IsWindow()) host_->DestroyWindow();
    host_.reset();
    harness_.reset();
    LiveHostTest::TearDown();
  }
  template <class T>
  T* Make(const wchar_t* xml) {
    // Null when the XML gives no window or one of another class, so callers assert on the result
    // first. This template hides the base fixture's Make, and these tests build single panels in
    // place of the whole live window.
    return dynamic_cast<T*>(host_->GetRoot()->CreateChildren(xml));
  }
  CClassRoomModel& model() { return harness_->model(); }
  // "(none)" sets a missing child apart from one with empty text, and makes the comparison fail
  // where a null pointer would crash the test.
  static std::wstring Text(SOUI::SWindow* root, const wchar_t* name) {
    SOUI::SWindow* w = root->FindChildByName(name);
    return w ? w->GetWindowText() : L"(none)";
  }
  static std::wstring Attr(SOUI::SWindow* root, const wchar_t* name, const wchar_t* attr) {
    SOUI::SWindow* w = root->FindChildByName(name);
    return w ? w->GetAttribute(attr) : L"(none)";
  }

  std::unique_ptr<LogicHarness> harness_;
  // Declared ahead of host_ and so destroyed after it: the node given to SetLayoutXml is only a
  // handle into this document.
  pugi::xml_document doc_;
  std::unique_ptr<SOUI::SHostWnd> host_;
};

// ---------------------------------------------------------------- class timer

struct TimerRow {
  // Also becomes the test's name suffix, so it must be unique among the rows and hold only letters
  // and digits.
  const char* name;
  std::uint64_t sinceStartMs;  // class time when the frame runs
  const wchar_t* text;
  // Expected value of the text's "class" attribute, which changes with the phase of the class.
  const wchar_t* cls;
};

// Makes googletest print the row's name in a failure message in place of its raw bytes.
void PrintTo(const TimerRow& row, std::ostream* os) { *os << row.name; }

class ClassTimerTableTest : public PanelsTest, public ::testing::WithParamInterface<TimerRow> {};

TEST_P(ClassTimerTableTest, ShowsTheClassTimeInTheStyleOfItsState) {
  const TimerRow& row = GetParam();
  auto* timer = Make<CClassTimerWnd>(L"<classTimerWnd pos=\"0,0,120,24\"/>");
  ASSERT_NE(timer, nullptr);
  // The flag has to be set before command 56, which starts the timer only when the model says that
  // the class has begun.
  model().SetClassStarted(true);
  timer->OnCommand(56, 0);
  ASSERT_TRUE(timer->IsRunning());
  // The manual clock stands still between calls, so the class time at the frame is exactly the
  // row's value however slow the machine is.
  win32::AdvanceClock(row.sinceStartMs);
  host_->RunTimelineFrame();
  EXPECT_EQ(Text(timer, L"text_classname"), L"Fractions");
  EXPECT_EQ(Text(timer, L"text_classtime"), row.text);
  EXPECT_EQ(Attr(timer, L"text_classtime", L"class"), row.cls);
}

// The rows sit on the edges of the three phases of a 45-minute class. One millisecond before 40
// minutes is 2,399,999 ms, cut to 2,399 s or 39:59; at 40 minutes 2,700 - 2,400 = 300 s are left,
// shown as 05:00. From 45 minutes the time counts up again from zero, and 3,723 s over gives
// 01:02:03, the hours appearing only when there are some.
INSTANTIATE_TEST_SUITE_P(
    Timer, ClassTimerTableTest,
    ::testing::Values(TimerRow{"AtTheStart", 0, L"已上课 00:00", L"live_classStarted_time_text"},
                      TimerRow{"ThirtyMinutesFive", (30 * 60 + 5) * 1000, L"已上课 30:05", L"live_classStarted_time_text"},
                      TimerRow{"LastSecondBeforeTheWarning", 40 * 60 * 1000 - 1, L"已上课 39:59",
                               L"live_classStarted_time_text"},
                      TimerRow{"FortyMinutesShowsTimeLeft", 40 * 60 * 1000, L"距下课 05:00",
                               L"live_classNearOvert_time_text"},
                      TimerRow{"FortyFiveMinutesIsOverTime", 45 * 60 * 1000, L"已超时 00:00", L"live_classEnded_time_text"},
                      TimerRow{"HoursOverTime", (45 * 60 + 3723) * 1000, L"已超时 01:02:03",
                               L"live_classEnded_time_text"}),
    [](const ::testing::TestParamInfo<TimerRow>& info) { return info.param.name; });

TEST_F(PanelsTest, ClassTimerRefreshesTwiceASecondAndStopsWithTheClass) {
  auto* timer = Make<CClassTimerWnd>(L"<classTimerWnd pos=\"0,0,120,24\"/>");
  ASSERT_NE(timer, nullptr);
  SOUI::SWindow* time = timer->FindChildByName(L"text_classtime");
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(host_->TimelineHandlerCount(), 1u) << "registered at creation";
  // Before the class (or after one): 56 finds no class, and frames write nothing.
  model().SetClassStarted(false);
  ASSERT_FALSE(model().IsClassStarted());
  // The model handed out by the panels' helper must be the harness's own, or the flags set through
  // model() would land on a different object.
  ASSERT_EQ(video_wnd::Model(), &model());
  timer->OnCommand(56, 0);
  EXPECT_FALSE(timer->IsRunning());
  host_->RunTimelineFrame();
  EXPECT_EQ(time->GetWindowText(), L"");
  timer->OnCommand(33, 0);
  EXPECT_EQ(Text(timer, L"text_classname"), L"Fractions") << "33 writes the name while stopped";
  EXPECT_EQ(time->GetWindowText(), L"");
  model().SetClassStarted(true);
  timer->OnCommand(56, 0);
  timer->OnCommand(56, 0);  // registering again keeps one entry
  EXPECT_EQ(host_->TimelineHandlerCount(), 1u);
  win32::AdvanceClock(1000);
  host_->RunTimelineFrame();
  EXPECT_EQ(time->GetWindowText(), L"已上课 00:01");
  // A frame 400 ms later writes nothing; one past 500 ms does.
  time->SetWindowText(L"mark");
  win32::AdvanceClock(400);
  host_->RunTimelineFrame();
  EXPECT_EQ(time->GetWindowText(), L"mark");
  // 400 + 101 = 501 ms since the last write. The class time is then 1,501 ms, still 00:01, so only
  // the replaced mark shows that a write took place.
  win32::AdvanceClock(101);
  host_->RunTimelineFrame();
  EXPECT_EQ(time->GetWindowText(), L"已上课 00:01");
  // Class time is now 2,501 ms. No frame runs before the check, so the new text can come only from
  // command 33.
  win32::AdvanceClock(1000);
  timer->OnCommand(33, 0);
  EXPECT_EQ(time->GetWindowText(), L"已上课 00:02") << "33 writes the time while running";
  // The teacher's end clears the flag before 58: the clock stops and the
  // last text stays.
  model().SetClassStarted(false);
  timer->OnCommand(58, 0);
  EXPECT_FALSE(timer->IsRunning());
  // Had the clock gone on, 62,501 ms would read 01:02 after the frame or after command 33.
  win32::AdvanceClock(60000);
  host_->RunTimelineFrame();
  timer->OnCommand(33, 0);
  EXPECT_EQ(time->GetWindowText(), L"已上课 00:02");
  // Destroying the window has to take its handler off the host's timeline, or a later frame would
  // call into a window that is gone.
  timer->DestroyWindow();
  EXPECT_EQ(host_->TimelineHandlerCount(), 0u);
}

// ---------------------------------------------------------------- recording

TEST_F(PanelsTest, RecordingIndicatorShowsItsIdleFormWhateverItIsTold) {
  auto* recorder = Make<CVideoRecorderWnd>(L"<videoRecorderWnd pos=\"0,0,72,24\"/>");
  ASSERT_NE(recorder, nullptr);
  auto* icon = recorder->FindChildByName2<SOUI::SImageWnd>(L"img_record");
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(icon->GetSkin(), nullptr);
  // The idle form is state 2, counted from 0, so the skin needs at least three states.
  EXPECT_GE(icon->GetSkin()->GetStates(), 3);
  // Puts in a value other than the idle one, so the 2 expected after each command must have been
  // written by that command. The loop plants it again for the next round.
  icon->SetIcon(1);
  for (std::int32_t command : {33, 60}) {
    recorder->OnCommand(command, 0);
    EXPECT_EQ(Text(recorder, L"text_record"), L"") << command;
    EXPECT_EQ(icon->GetIcon(), 2) << command;
    icon->SetIcon(1);
  }
  // The loop leaves the icon at 1, so the idle form is set once more before the frames run.
  recorder->OnCommand(33, 0);
  // Five frames over 750 ms give a pulse time to show; the alpha attribute must still be unset
  // afterwards.
  for (int i = 0; i < 5; ++i) {
    win32::AdvanceClock(150);
    host_->RunTimelineFrame();
  }
  EXPECT_EQ(icon->GetAttribute(L"alpha"), L"") << "no pulse while not recording";
  EXPECT_EQ(icon->GetIcon(), 2);
  EXPECT_EQ(recorder->GetIconAlpha(), 255);
  recorder->DestroyWindow();
  EXPECT_EQ(host_->TimelineHandlerCount(), 0u);
}

TEST(RecordingPulse, FallsToNothingThenRisesToFullAndFallsAgain) {
  int alpha = 255;
  bool rising = false;
  std::vector<int> seen;
  // Each result is fed back in, while the direction is left to the function. It falls by 30 and
  // stops at 0 where 15 - 30 would go below, then rises by 80 and stops at 255 where 240 + 80
  // would pass it, and then falls again.
  for (int i = 0; i < 15; ++i) seen.push_back(alpha = NextRecordingAlpha(alpha, rising));
  EXPECT_THAT(seen, ::testing::ElementsAre(225, 195, 165, 135, 105, 75, 45, 15, 0, 80, 160, 240, 255, 225, 195));
}

// ---------------------------------------------------------------- left buttons

struct LeftRow {
  const char* name;
  bool highMeter;
  bool shareScreen;
  // 0 is the free layout; any other value counts as average, which the row with 7 covers.
  int layoutMode;
  const wchar_t* highMeterSkin;
  const wchar_t* shareSkin;
  const wchar_t* layoutSkin;
  // Compared as the "@string/" reference held in the attribute, not as the text it stands for.
  const wchar_t* layoutTip;
};

void PrintTo(const LeftRow& row, std::ostream* os) { *os << row.name; }

class LeftButtonsTableTest : public PanelsTest, public ::testing::WithParamInterface<LeftRow> {};

TEST_P(LeftButtonsTableTest, Command32ShowsTheTeachersAndTheLayoutsState) {
  const LeftRow& row = GetParam();
  auto* left = Make<CLeftButtonsContainerWnd>(L"<leftButtonsContainer pos=\"0,0,40,200\"/>");
  ASSERT_NE(left, nullptr);
  // Brings the buttons to a known state before the model changes, so the checks after 33 and 26
  // can tell that neither command picked the changes up.
  left->OnCommand(32, 0);
  model().GetTeacher()->SetHighMeterShown(row.highMeter);
  model().GetTeacher()->SetScreenShareShown(row.shareScreen);
  model().SetLayoutMode(row.layoutMode);
  left->OnCommand(33, 0);  // any other command changes nothing
  left->OnCommand(26, 0);
  EXPECT_EQ(Attr(left, L"btn_highmeter", L"skin"), L"skin_left_highmeter_close");
  EXPECT_EQ(Attr(left, L"btn_layout", L"skin"), L"skin_left_lauoutfree");
  left->OnCommand(32, 0);
  EXPECT_EQ(Attr(left, L"btn_highmeter", L"skin"), row.highMeterSkin);
  EXPECT_EQ(Attr(left, L"btn_shareScreen", L"skin"), row.shareSkin);
  EXPECT_EQ(Attr(left, L"btn_layout", L"skin"), row.layoutSkin);
  EXPECT_EQ(Attr(left, L"btn_layout", L"tip"), row.layoutTip);
  // The model's own values: three actions left, the action allowed.
  SOUI::SWindow* thumbs = left->FindChildByName(L"btn_thumbsup_all");
  ASSERT_NE(thumbs, nullptr);
  EXPECT_EQ(thumbs->GetAttribute(L"skin"), L"skin_left_thumb_3");
  EXPECT_FALSE(thumbs->IsDisabled());
  for (const wchar_t* name : {L"btn_highmeter", L"btn_shareScreen", L"btn_layout", L"btn_thumbsup_all"}) {
    // The attribute checks above compare only names; a skin pointer shows that the name was also
    // found among the loaded resources.
    SOUI::SWindow* button = left->FindChildByName(name);
    EXPECT_NE(button->GetSkin(), nullptr) << SOUI::ToUtf8(name) << ": its skin is in the library";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Left, LeftButtonsTableTest,
    ::testing::Values(
        LeftRow{"NothingShownFreeLayout", false, false, 0, L"skin_left_highmeter_close", L"skin_left_sharescreen_close",
                L"skin_left_lauoutfree", L"@string/leftbtn_tip_layoutfree"},
        LeftRow{"DocumentCamera", true, false, 0, L"skin_left_highmeter_open", L"skin_left_sharescreen_close",
                L"skin_left_lauoutfree", L"@string/leftbtn_tip_layoutfree"},
        LeftRow{"SharedScreenAverageLayout", false, true, 1, L"skin_left_highmeter_close",
                L"skin_left_sharescreen_open", L"skin_left_layoutaver", L"@string/leftbtn_tip_layoutaverage"},
        LeftRow{"AnyOtherModeIsAverage", true, true, 7, L"skin_left_highmeter_open", L"skin_left_sharescreen_open",
                L"skin_left_layoutaver", L"@string/leftbtn_tip_layoutaverage"}),
    [](const ::testing::TestParamInfo<LeftRow>& info) { return info.param.name; });

TEST(LeftButtons, ThumbsUpAllSkinIsClampedToTheTable) {
  // The table has entries 0 to 3: -1 is raised to 0 and 7 is lowered to 3.
  const std::vector<std::pair<int, std::wstring>> rows = {{-1, L"skin_left_thumb_0"}, {0, L"skin_left_thumb_0"},
                                                          {1, L"skin_left_thumb_1"},  {2, L"skin_left_thumb_2"},
                                                          {3, L"skin_left_thumb_3"},  {7, L"skin_left_thumb_3"}};
  for (const auto& [left, skin] : rows) EXPECT_EQ(ThumbsUpAllSkin(left), skin) << left;
}

TEST_F(PanelsTest, LeftButtonsWithoutAClassroomShowTheirClosedFreeForms) {
  auto* left = Make<CLeftButtonsContainerWnd>(L"<leftButtonsContainer pos=\"0,0,40,200\"/>");
  ASSERT_NE(left, nullptr);
  // Set to shown before the teacher is removed, so the closed form below proves that no teacher
  // means closed, and is not just the value the model started with.
  model().GetTeacher()->SetHighMeterShown(true);
  model().ClearUsers();  // no teacher model
  left->OnCommand(32, 0);
  EXPECT_EQ(Attr(left, L"btn_highmeter", L"skin"), L"skin_left_highmeter_close");
  EXPECT_EQ(Attr(left, L"btn_shareScreen", L"skin"), L"skin_left_sharescreen_close");
  win32::UseRealClock();  // the harness's threads end on the real clock
  harness_.reset();       // no control centre, no model
  // From here model() must not be called, as it goes through the harness. The panel has to fall
  // back by itself: no thumbs-up left, the button disabled and the free layout. TearDown copes
  // with the harness already being gone.
  left->OnCommand(32, 0);
  EXPECT_EQ(Attr(left, L"btn_thumbsup_all", L"skin"), L"skin_left_thumb_0");
  EXPECT_TRUE(left->FindChildByName(L"btn_thumbsup_all")->IsDisabled());
  EXPECT_EQ(Attr(left, L"btn_layout", L"skin"), L"skin_left_lauoutfree");
}

}  // namespace

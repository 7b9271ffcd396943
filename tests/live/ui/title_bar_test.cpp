// The live window's title bar on the manual clock: the raised hand and its
// countdown, the disabled hand, the teacher's yes, the star count and
// animation, refresh, settings and the log upload the teacher asks for.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "soui/SControls.h"
#include "soui/SResProvider.h"
#include "support/HostTesting.h"
#include "ui/LiveMessageBoxNew.h"
#include "ui/RingProgress.h"
#include "win32/clock.h"

namespace {

using host_testing::Entry;
using host_testing::LiveHostTest;
using host_testing::TheJournal;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::uint64_t kWrapStart = 0xFFFFFFFFull - 15000;  // the 32-bit tick wraps mid-wait

class TitleBarTest : public LiveHostTest {
 protected:
  void TearDown() override {
    SOUI::SHostDialog::SetModalStartHook(nullptr);
    LiveHostTest::TearDown();
    win32::UseRealClock();
  }
  // The classroom built on the manual clock, with an own student whom the
  // teacher, online and teaching a started class, can take a hand from.
  void Build(std::uint64_t startMs = 1000) {
    win32::UseManualClock(startMs);
    state_->hasSelf = true;
    state_->self.teacherOnline = true;
    state_->self.teacherTeaching = true;
    state_->self.classStarted = true;
    ASSERT_NE(MakeBuilt(3), nullptr);
    Advance(50);  // the attendance reward's one step
    TheJournal().Clear();
  }
  SOUI::SWindow* Child(const wchar_t* name) { return wnd_->GetRoot()->FindChildByName(name); }
  std::wstring Text(const wchar_t* name) {
    SOUI::SWindow* w = Child(name);
    return w ? std::wstring(w->GetWindowText().c_str()) : L"<missing>";
  }
  bool Visible(const wchar_t* name) {
    SOUI::SWindow* w = Child(name);
    return w != nullptr && w->IsVisible();
  }
  bool WaitingShown() {
    return Visible(L"img_hands_waiting") && Visible(L"wnd_hands_waiting") && Visible(L"text_hands_waiting") &&
           Visible(L"wnd_hands_waiting_timer");
  }
  bool WaitingHidden() {
    for (const wchar_t* name :
         {L"img_hands_waiting", L"wnd_hands_waiting", L"text_hands_waiting", L"wnd_hands_waiting_timer"}) {
      SOUI::SWindow* w = Child(name);
      if (w == nullptr || w->IsVisible(FALSE)) return false;
    }
    return true;
  }
  CRingProgress::Angles Ring() {
    auto* ring = dynamic_cast<CRingProgress*>(Child(L"wnd_hands_waiting_timer"));
    if (ring == nullptr || ring->GetRingSkin() == nullptr) return {-1000, -1000};
    return {ring->GetRingSkin()->GetRing()->startAngle, ring->GetRingSkin()->GetRing()->sweepAngle};
  }
  void Press(const wchar_t* name) { ASSERT_TRUE(Child(name)->FireCommand()); }
  // Moves the manual clock and serves what came due.
  void Advance(std::uint64_t ms) {
    win32::AdvanceClock(ms);
    PumpPending();
  }
  void RaiseOwnHand() {
    ASSERT_NO_FATAL_FAILURE(Press(L"btn_hands"));
    // The UI logic answers the raise with command 92, as it does.
    wnd_->SendUICommand(92, 1101);
  }
};

// ---------------------------------------------------------------- countdown

struct CountdownRow {
  const char* name;
  std::uint64_t startMs;
};
void PrintTo(const CountdownRow& r, std::ostream* os) { *os << r.name; }

class CountdownTest : public TitleBarTest, public ::testing::WithParamInterface<CountdownRow> {};

// "30" at once with a full ring from the top, a second less on each step
// of the timer, and after 30 s the hand falls here alone: the teacher is
// told nothing, the timer stops and the waiting controls go.
TEST_P(CountdownTest, ThirtySecondsThenTheHandFallsWithoutAWord) {
  ASSERT_NO_FATAL_FAILURE(Build(GetParam().startMs));
  ASSERT_NO_FATAL_FAILURE(RaiseOwnHand());
  EXPECT_THAT(TheJournal().Take(), ElementsAre("RaiseHand"));
  EXPECT_EQ(Text(L"text_hands_waiting"), L"30");
  EXPECT_TRUE(WaitingShown());
  EXPECT_FLOAT_EQ(Ring().start, -90.0f);
  EXPECT_FLOAT_EQ(Ring().sweep, 360.0f);
  EXPECT_TRUE(wnd_->IsHandsTimerRunning());
  for (int second = 1; second < 30; ++second) {
    Advance(1000);
    ASSERT_EQ(Text(L"text_hands_waiting"), std::to_wstring(30 - second)) << "after " << second << " s";
    ASSERT_TRUE(WaitingShown()) << "after " << second << " s";
    if (second == 10) {
      EXPECT_FLOAT_EQ(Ring().start, 30.0f);
      EXPECT_FLOAT_EQ(Ring().sweep, 240.0f);
    }
  }
  Advance(1000);
  EXPECT_THAT(TheJournal().Take(), ElementsAre("LowerOwnHandLocally"));
  EXPECT_FALSE(state_->self.hand.raised);
  EXPECT_TRUE(WaitingHidden());
  EXPECT_FALSE(wnd_->IsHandsTimerRunning());
  // The timer is gone: nothing more happens.
  Advance(5000);
  EXPECT_THAT(TheJournal().Take(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Clocks, CountdownTest,
                         ::testing::Values(CountdownRow{"AfterStart", 1000}, CountdownRow{"AcrossTheTickWrap", kWrapStart}),
                         [](const ::testing::TestParamInfo<CountdownRow>& info) { return info.param.name; });

// A refresh (another student's microphone, 89) that comes after the wait is
// over but before the timer's step lowers the hand; it never shows a count
// that wrapped.
TEST_F(TitleBarTest, RefreshAfterTheWaitLowersTheHandInsteadOfWrapping) {
  ASSERT_NO_FATAL_FAILURE(Build());
  ASSERT_NO_FATAL_FAILURE(RaiseOwnHand());
  win32::AdvanceClock(30500);  // not served: the timer's step has not run
  wnd_->SendUICommand(89, 1102);
  EXPECT_THAT(TheJournal().Take(), Contains("LowerOwnHandLocally"));
  EXPECT_TRUE(WaitingHidden());
  EXPECT_EQ(Text(L"text_hands_waiting"), L"30") << "the count was rewritten after the wait";
  EXPECT_FALSE(wnd_->IsHandsTimerRunning());
  PumpPending();
}

// Refreshes for other students' hands come at any time: they never set the
// running timer again, so its steps keep their second and the hand falls
// at 30 s exactly.
TEST_F(TitleBarTest, RefreshesDoNotPostponeTheTimer) {
  ASSERT_NO_FATAL_FAILURE(Build());
  ASSERT_NO_FATAL_FAILURE(RaiseOwnHand());
  for (int i = 0; i < 3; ++i) {
    win32::AdvanceClock(300);
    wnd_->SendUICommand(i % 2 ? 89 : 92, 1102);
  }
  Advance(100);  // 1 s after the raise
  for (int second = 2; second <= 30; ++second) Advance(1000);
  EXPECT_FALSE(state_->self.hand.raised) << "the hand was still up 30 s after the raise";
  EXPECT_TRUE(WaitingHidden());
}

// The teacher lowers the hand (92 after the answer): the wait ends at once.
TEST_F(TitleBarTest, HandLoweredByTheTeacherEndsTheWait) {
  ASSERT_NO_FATAL_FAILURE(Build());
  ASSERT_NO_FATAL_FAILURE(RaiseOwnHand());
  Advance(3000);
  state_->self.hand = {false, GetTickCount64()};
  wnd_->SendUICommand(92, 1101);
  EXPECT_TRUE(WaitingHidden());
  EXPECT_FALSE(wnd_->IsHandsTimerRunning());
}

// ---------------------------------------------------------------- disabled hand

struct DisabledRow {
  const char* name;
  bool agreed, micOn, teacherOnline, classStarted, teaching;
  bool disabled;
  bool pressRaises;
};
void PrintTo(const DisabledRow& r, std::ostream* os) { *os << r.name; }

std::vector<DisabledRow> DisabledRows() {
  return {
      {"TeacherCanTakeAHand", false, false, true, true, true, false, true},
      {"HandAgreed", true, false, true, true, true, true, false},
      {"MicrophoneOn", false, true, true, true, true, true, false},
      {"TeacherOffline", false, false, false, true, true, true, true},
      {"ClassNotStarted", false, false, true, false, true, true, true},
      {"TeacherNotTeaching", false, false, true, true, false, true, true},
  };
}

class DisabledHandTest : public TitleBarTest, public ::testing::WithParamInterface<DisabledRow> {};

// The disabled picture covers the button whenever the teacher cannot take a
// hand; the button itself refuses only with an open microphone or a granted
// hand (the UI logic then decides on the teacher's presence).
TEST_P(DisabledHandTest, DisabledPictureAndButtonFollowTheClass) {
  const DisabledRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(Build());
  state_->self.handAgreed = row.agreed;
  state_->self.micphoneOn = row.micOn;
  state_->self.teacherOnline = row.teacherOnline;
  state_->self.classStarted = row.classStarted;
  state_->self.teacherTeaching = row.teaching;
  wnd_->SendUICommand(0, 0);
  EXPECT_EQ(Visible(L"img_hands_disabled"), row.disabled);
  ASSERT_NO_FATAL_FAILURE(Press(L"btn_hands"));
  const std::vector<std::string> calls = TheJournal().Take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RaiseHand"), row.pressRaises ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(States, DisabledHandTest, ::testing::ValuesIn(DisabledRows()),
                         [](const ::testing::TestParamInfo<DisabledRow>& info) { return info.param.name; });

TEST_F(TitleBarTest, WithoutAnOwnStudentTheHandStaysIdle) {
  state_->hasSelf = false;
  win32::UseManualClock(1000);
  ASSERT_NE(MakeBuilt(3), nullptr);
  TheJournal().Clear();
  ASSERT_NO_FATAL_FAILURE(Press(L"btn_hands"));
  wnd_->SendUICommand(92, 1101);
  wnd_->SendUICommand(98, 0);
  EXPECT_THAT(TheJournal().Take(), IsEmpty());
  EXPECT_TRUE(WaitingHidden());
  EXPECT_FALSE(wnd_->IsHandsTimerRunning());
  EXPECT_EQ(Text(L"text_star_num"), L"");
}

// The teacher's yes shows its text for three seconds.
TEST_F(TitleBarTest, TeacherAgreedTextShowsForThreeSeconds) {
  ASSERT_NO_FATAL_FAILURE(Build());
  wnd_->SendUICommand(65, 1101);
  EXPECT_TRUE(Visible(L"text_tea_agreee_raisehands"));
  Advance(2999);
  EXPECT_TRUE(Visible(L"text_tea_agreee_raisehands"));
  Advance(1);
  EXPECT_FALSE(Visible(L"text_tea_agreee_raisehands"));
  Advance(3000);
  EXPECT_FALSE(Visible(L"text_tea_agreee_raisehands"));
}

// ---------------------------------------------------------------- stars

TEST_F(TitleBarTest, StarCountShowsTheOwnStudentsCount) {
  ASSERT_NO_FATAL_FAILURE(Build());
  state_->self.starCount = 7;
  wnd_->SendUICommand(98, 0);
  EXPECT_EQ(Text(L"text_star_num"), L"7");
  state_->self.starCount = 12;
  wnd_->SendUICommand(98, 0);
  EXPECT_EQ(Text(L"text_star_num"), L"12");
}

// Two stars within the animation's second play it once; its record is freed
// either way (LeakSanitizer sees it otherwise).
TEST_F(TitleBarTest, SecondStarWithinASecondIsNotPlayedAgain) {
  ASSERT_NO_FATAL_FAILURE(Build());
  auto* ani = dynamic_cast<SOUI::SGifPlayer*>(Child(L"apngani_star_ani"));
  ASSERT_NE(ani, nullptr);
  wnd_->SendUICommand(51, reinterpret_cast<std::intptr_t>(new sAnimationInfo()));
  EXPECT_TRUE(ani->IsPlaying());
  EXPECT_TRUE(ani->IsVisible(FALSE));
  Advance(500);
  ani->Stop();  // a second play would start it again
  wnd_->SendUICommand(51, reinterpret_cast<std::intptr_t>(new sAnimationInfo()));
  EXPECT_FALSE(ani->IsPlaying()) << "the second star within the second played";
  Advance(500);
  EXPECT_FALSE(ani->IsVisible(FALSE));
  wnd_->SendUICommand(51, reinterpret_cast<std::intptr_t>(new sAnimationInfo()));
  EXPECT_TRUE(ani->IsPlaying()) << "a star after the second is played";
}

// ---------------------------------------------------------------- refresh

TEST_F(TitleBarTest, NewRefreshReloadsTheCoursewareOrSaysThereIsNone) {
  ASSERT_NO_FATAL_FAILURE(Build());
  ASSERT_NO_FATAL_FAILURE(Press(L"btn_refresh_new"));
  const std::wstring text = SOUI::SResProviderMgr::Strings().Resolve(L"@string/live_error_msg_nocourseware_toRefresh");
  EXPECT_NE(text, L"@string/live_error_msg_nocourseware_toRefresh") << "the string table lacks the text";
  EXPECT_THAT(TheJournal().Take(), ElementsAre("Toast:" + std::string(text.begin(), text.end())));
  state_->hasCourseWare = true;
  ASSERT_NO_FATAL_FAILURE(Press(L"btn_refresh_new"));
  EXPECT_THAT(TheJournal().Take(), ElementsAre(Entry("uilogic", 31, 0)));
}

// In the own classroom the old refresh plays the reward to all, and does
// nothing while its animation still plays.
TEST_F(TitleBarTest, OldRefreshPlaysTheRewardToAllOnceWhileItsAnimationPlays) {
  ASSERT_NO_FATAL_FAILURE(Build());
  ASSERT_NO_FATAL_FAILURE(Press(L"btn_refresh"));
  EXPECT_THAT(TheJournal().Take(), ElementsAre("RewardToAll"));
  ASSERT_NO_FATAL_FAILURE(Press(L"btn_refresh"));
  EXPECT_THAT(TheJournal().Take(), IsEmpty());
  dynamic_cast<SOUI::SGifPlayer*>(Child(L"aniRefresh"))->Stop();
  ASSERT_NO_FATAL_FAILURE(Press(L"btn_refresh"));
  EXPECT_THAT(TheJournal().Take(), ElementsAre("RewardToAll"));
}

// ---------------------------------------------------------------- settings

// A dialog that answers once its modal run starts (the hook), or stays up.
class AnsweringDialog : public SOUI::SHostDialog {
 public:
  AnsweringDialog() : SHostDialog(L"LAYOUT:XML_LIVE_MESSAGEBOX_NEW") {}
};

struct SettingsRow {
  const char* name;
  INT_PTR answer;
  std::vector<std::string> expected;
};
void PrintTo(const SettingsRow& r, std::ostream* os) { *os << r.name; }

class SettingsTest : public TitleBarTest, public ::testing::WithParamInterface<SettingsRow> {};

// Saved, the devices go off, are applied and come on again, in that order;
// the model knows the dialog is open for as long as it runs.
TEST_P(SettingsTest, SavedDevicesAreAppliedInOrder) {
  const SettingsRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(Build());
  state_->makeDevicesDialog = [] { return std::make_shared<AnsweringDialog>(); };
  const INT_PTR answer = row.answer;
  SOUI::SHostDialog::SetModalStartHook([answer](SOUI::SHostDialog* dialog) {
    TheJournal().Add("running");
    dialog->EndDialog(answer);
  });
  ASSERT_NO_FATAL_FAILURE(Press(L"btn_setting_new"));
  EXPECT_EQ(TheJournal().Take(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SettingsTest,
    ::testing::Values(SettingsRow{"Saved",
                                  1,
                                  {"MakeDevicesDialog", "DevicesOpen", "running", "uilogic:80", "uilogic:81",
                                   "uilogic:82", "DevicesClosed"}},
                      SettingsRow{"Cancelled", 2, {"MakeDevicesDialog", "DevicesOpen", "running", "DevicesClosed"}}),
    [](const ::testing::TestParamInfo<SettingsRow>& info) { return info.param.name; });

// The settings button while the dialog runs closes it as cancelled: nothing
// is applied, and the next press opens a new one.
TEST_F(TitleBarTest, SettingsPressedAgainClosesTheRunningDialogAsCancelled) {
  ASSERT_NO_FATAL_FAILURE(Build());
  state_->makeDevicesDialog = [] { return std::make_shared<AnsweringDialog>(); };
  int runs = 0;
  SOUI::SHostDialog::SetModalStartHook([this, &runs](SOUI::SHostDialog*) {
    if (++runs == 1) Press(L"btn_setting");  // the old toolbar's, the same handler
  });
  ASSERT_NO_FATAL_FAILURE(Press(L"btn_setting_new"));
  EXPECT_THAT(TheJournal().Take(), ElementsAre("MakeDevicesDialog", "DevicesOpen", "DevicesClosed"));
  SOUI::SHostDialog::SetModalStartHook([](SOUI::SHostDialog* dialog) { dialog->EndDialog(1); });
  ASSERT_NO_FATAL_FAILURE(Press(L"btn_setting"));
  EXPECT_THAT(TheJournal().Take(), Contains("uilogic:82"));
}

// ---------------------------------------------------------------- title-bar guard

// While a leave question is open no other button works; the question's own
// answer still does.
TEST_F(TitleBarTest, WhileTheLeaveQuestionIsOpenNoButtonWorks) {
  ASSERT_NO_FATAL_FAILURE(Build());
  state_->makeDevicesDialog = [] { return std::make_shared<AnsweringDialog>(); };
  SOUI::SHostDialog::SetModalStartHook([this](SOUI::SHostDialog* dialog) {
    for (const wchar_t* name : {L"btn_hands", L"btn_refresh_new", L"btn_refresh", L"btn_setting", L"btn_setting_new",
                                L"btn_close", L"btn_maximize"})
      Press(name);
    dialog->GetRoot()->FindChildByName(L"btn_canncel")->FireCommand();
  });
  ASSERT_NO_FATAL_FAILURE(Press(L"btn_close_new"));
  EXPECT_THAT(TheJournal().Take(), IsEmpty());
  EXPECT_FALSE(::IsZoomed(wnd_->m_hWnd));
  SOUI::SHostDialog::SetModalStartHook(nullptr);
  // Answered, the buttons work again.
  ASSERT_NO_FATAL_FAILURE(Press(L"btn_hands"));
  EXPECT_THAT(TheJournal().Take(), ElementsAre("RaiseHand"));
}

// After a fatal prompt every button of the map is dead; the prompt's own
// confirm still asks the close.
TEST_F(TitleBarTest, AfterAFatalPromptEveryButtonIsDead) {
  ASSERT_NO_FATAL_FAILURE(Build());
  state_->makeDevicesDialog = [] { return std::make_shared<AnsweringDialog>(); };
  wnd_->SendUICommand(54, reinterpret_cast<std::intptr_t>(new _ErrorShowData{L"", 1, L"T", L"M"}));
  TheJournal().Clear();
  int asked = 0;
  SOUI::SHostDialog::SetModalStartHook([&asked](SOUI::SHostDialog*) { ++asked; });
  for (const wchar_t* name : {L"btn_close", L"btn_close_new", L"btn_refresh", L"btn_refresh_new", L"btn_setting",
                              L"btn_setting_new", L"btn_minimize", L"btn_maximize", L"btn_restore", L"btn_hands"})
    ASSERT_NO_FATAL_FAILURE(Press(name));
  EXPECT_EQ(asked, 0);
  EXPECT_THAT(TheJournal().Take(), IsEmpty());
  EXPECT_TRUE(wnd_->IsWindow());
  EXPECT_FALSE(::IsZoomed(wnd_->m_hWnd));
  EXPECT_FALSE(::IsIconic(wnd_->m_hWnd));
  wnd_->GetPromptBox(true)->GetRoot()->FindChildByName(L"btn_confirm")->FireCommand();
  EXPECT_THAT(TheJournal().Take(), ElementsAre(Entry("uilogic", 59, 0)));
}

// ---------------------------------------------------------------- log upload

// The teacher's request (103): the upload starts with the login user's
// parameters and its end, on the upload's own thread, answers the teacher;
// a failed upload answers with a failure. Nothing of the answer needs the
// window any more.
TEST_F(TitleBarTest, LogUploadAnswersTheTeacherFromTheUploadThread) {
  ASSERT_NO_FATAL_FAILURE(Build());
  for (bool ok : {true, false}) {
    wnd_->SendUICommand(103, 0);
    ASSERT_EQ(TheJournal().Take(), std::vector<std::string>{"StartLogUpload"});
    ASSERT_FALSE(state_->uploads.empty());
    EXPECT_EQ(state_->uploads.back().directory, "win_log/student");
    LogUploadDone done = std::move(state_->uploadDone);
    if (!ok) {
      // The window is gone before the upload ends.
      wnd_->DestroyWindow();
    }
    std::thread upload([done, ok] { done(ok); });
    upload.join();
    EXPECT_THAT(TheJournal().Take(), ElementsAre(ok ? "UploadLogResponse:1" : "UploadLogResponse:0"));
  }
}

TEST_F(TitleBarTest, LogUploadWithoutAValidLoginUserSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(Build());
  state_->logUserValid = false;
  wnd_->SendUICommand(103, 0);
  wnd_->SendUICommand(102, 0);
  EXPECT_THAT(TheJournal().Take(), IsEmpty());
  EXPECT_TRUE(state_->uploads.empty());
}

// A second request while an upload runs starts nothing; no answer comes
// from it (the running upload's answer stands).
TEST_F(TitleBarTest, LogRequestWhileAnUploadRunsStartsNoSecond) {
  ASSERT_NO_FATAL_FAILURE(Build());
  state_->uploadBusy = true;
  wnd_->SendUICommand(103, 0);
  EXPECT_THAT(TheJournal().Take(), ElementsAre("StartLogUpload"));
  EXPECT_TRUE(state_->uploads.empty());
}

}  // namespace
namespace {

// A click as the window system brings it (press and release at the button's
// centre) raises the hand; while the disabled picture covers the button
// (here: the class has not started) the same click does nothing.
TEST_F(TitleBarTest, ClickOnTheHandButtonRaisesUnlessTheDisabledPictureCoversIt) {
  ASSERT_NO_FATAL_FAILURE(Build());
  const SOUI::CRect rc = Child(L"btn_hands")->GetWindowRect();
  const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  auto click = [&] {
    ::PostMessageW(wnd_->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(wnd_->m_hWnd, WM_LBUTTONUP, 0, at);
    PumpPending();
  };
  state_->self.classStarted = false;
  wnd_->SendUICommand(0, 0);
  ASSERT_TRUE(Visible(L"img_hands_disabled"));
  click();
  EXPECT_THAT(TheJournal().Take(), IsEmpty());
  state_->self.classStarted = true;
  wnd_->SendUICommand(0, 0);
  click();
  EXPECT_THAT(TheJournal().Take(), ElementsAre("RaiseHand"));
}

// Both toolbars share the band: a click at the centre of any shown button
// of either reaches that button, never one lying over it.
TEST_F(TitleBarTest, EveryShownTitleBarButtonIsWhatAClickAtItsCentreReaches) {
  ASSERT_NO_FATAL_FAILURE(Build());
  for (int width : {1280, 1920}) {
    wnd_->SetWindowPos(nullptr, 0, 0, width, 760, SWP_NOMOVE | SWP_NOZORDER);
    PumpPending();
    for (const wchar_t* name : {L"btn_close", L"btn_close_new", L"btn_refresh", L"btn_refresh_new", L"btn_setting",
                                L"btn_setting_new", L"btn_minimize", L"btn_maximize", L"btn_hands"}) {
      SOUI::SWindow* button = Child(name);
      ASSERT_NE(button, nullptr) << std::string(name, name + wcslen(name));
      ASSERT_TRUE(button->IsVisible(TRUE)) << std::string(name, name + wcslen(name));
      const SOUI::CRect rc = button->GetWindowRect();
      const SOUI::CPoint centre((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
      EXPECT_EQ(wnd_->GetRoot()->SwndFromPoint(centre), button)
          << std::string(name, name + wcslen(name)) << " is covered at width " << width;
    }
  }
}

}  // namespace

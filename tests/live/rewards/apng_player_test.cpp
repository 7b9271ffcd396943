/*
 * Plays small generated PNG animations through the player and checks which frame is up at which
 * tick. A tick goes into the player's timer callback, which counts the frame's delay down and
 * posts an event once it is used up; Pump then delivers that event on the same thread, where the
 * player changes frame or completes. The application, the window class and the notify centre must
 * exist before the player is created. Except in the last test the clock stands still, so no ticks
 * but the test's own arrive. Teardown also checks that the raised timer resolution was given back.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "ApngWriter.h"
#include "rewards/ApngAniPlayer.h"
#include "soui/SApp.h"
#include "soui/SNotifyCenter.h"
#include "win32/clock.h"

using namespace SOUI;
using apngwriter::Frame;

namespace {

// A plain counter is enough without a lock, because completions arrive inside Pump on the test
// thread.
struct Completion : IApngAniCompleted {
  void OnApngAniCompleted() override { ++calls; }
  int calls = 0;
};

// The delay is in hundredths of a second, so 10 means 100 ms, or ten ticks. Size and opacity are
// fixed; only shade and delay tell frames apart.
Frame Solid(std::uint8_t shade, std::uint16_t delay) {
  Frame f;
  f.width = f.height = 2;
  f.rgba = apngwriter::Solid(2, 2, shade, shade, shade, 255);
  f.delayNum = delay;
  f.delayDen = 100;
  return f;
}

// The player on the test thread as its UI thread, with the manual clock
// still: the test plays the multimedia timer's ticks itself, one at a time,
// and pumps the posted frame events in between.
class ApngPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::UseManualClock();
    app_ = std::make_unique<SApplication>(nullptr, nullptr, L"SOUIHOST");
    app_->RegisterSkinClass<SSkinAPNG>();
    app_->RegisterWindowClass<CApngAniPlayer>();
    centre_ = std::make_unique<SNotifyCenter>();
    root_.Attach(new SWindow());
    root_->SetContainer(&host_);
    root_->Move(0, 0, 400, 300);
    SWindow* made = root_->CreateChildren(L"<apngAniPlayer name=\"animatePlayer\" pos=\"0,0,100,100\"/>");
    ASSERT_NE(made, nullptr);
    // Guards the static_cast below: an unregistered or wrong class ends the setup here.
    ASSERT_TRUE(made->IsClass(L"apngAniPlayer"));
    player_ = static_cast<CApngAniPlayer*>(made);
    dir_ = std::filesystem::temp_directory_path() / ("korvel_player_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    root_->DestroyWindow();
    root_ = nullptr;
    // Delivers the events the player posted before it was destroyed, while the notify centre still
    // exists.
    Pump();
    centre_.reset();
    app_.reset();
    std::filesystem::remove_all(dir_);
    // Checked after window and application are gone, so a player that was still playing at the end
    // of a test must also have lowered the resolution while being destroyed.
    EXPECT_EQ(win32::OpenTimerPeriods(), 0) << "a raised timer resolution was left raised";
    win32::UseRealClock();
  }
  std::wstring File(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.wstring();
  }
  // Delays of 100, 200 and 300 ms: the frames change at ticks 10 and 30, and the loop ends at tick
  // 60.
  std::wstring ThreeFrames() { return File("three.png", apngwriter::EncodeApng(2, 2, {Solid(10, 10), Solid(20, 20), Solid(30, 30)})); }
  static void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      // The player's address goes in as the timer's user value, the way the multimedia timer
      // passes it back. Pumping after each tick plays a UI thread that keeps up.
      CApngAniPlayer::OnTimerTick(0, 0, reinterpret_cast<DWORD_PTR>(player_), 0, 0);
      Pump();
    }
  }
  // Plays tick by tick and notes the tick at which the frame changed.
  std::vector<std::pair<int, int>> Play(int ticks) {
    std::vector<std::pair<int, int>> changes;
    int last = player_->CurrentFrame();
    for (int t = 1; t <= ticks; ++t) {
      Tick();
      // Stores the new frame in last while noting it. Ticks count from 1 in each call, not from
      // the start of playing, and a one-frame image that loops leaves no entry.
      if (player_->CurrentFrame() != last) changes.emplace_back(t, last = player_->CurrentFrame());
    }
    return changes;
  }

  std::unique_ptr<SApplication> app_;
  std::unique_ptr<SNotifyCenter> centre_;
  SwndContainerImpl host_;
  SAutoRefPtr<SWindow> root_;
  CApngAniPlayer* player_ = nullptr;
  std::filesystem::path dir_;
};

TEST_F(ApngPlayerTest, FramesFollowTheirDelaysAndOneLoopCompletesOnTheLastFrame) {
  auto done = std::make_shared<Completion>();
  ASSERT_TRUE(player_->InitApng(ThreeFrames()));
  player_->SetLoopCount(1);
  player_->SetCompletedCallBack(done);
  player_->StartPlayAni();
  ASSERT_TRUE(player_->IsPlaying());
  // 10 ms a tick: frame 1 after 100 ms, frame 2 200 ms later, the end 300 ms after that.
  const auto changes = Play(70);
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{10, 1}, {30, 2}}));
  // The end falls on tick 60. The ten ticks after it show that a finished player neither completes
  // again nor goes back to frame 0.
  EXPECT_EQ(done->calls, 1);
  EXPECT_FALSE(player_->IsPlaying()) << "the timer stops at completion";
  EXPECT_EQ(player_->CurrentFrame(), 2) << "the last frame stays shown";
  EXPECT_TRUE(player_->IsLoaded());
}

TEST_F(ApngPlayerTest, EndlessLoopsNeverComplete) {
  auto done = std::make_shared<Completion>();
  ASSERT_TRUE(player_->InitApng(ThreeFrames()));
  player_->SetCompletedCallBack(done);
  // No loop count was set, which means endless: frame 0 returns at ticks 60 and 120, every 600 ms.
  player_->StartPlayAni();
  const auto changes = Play(130);
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{10, 1}, {30, 2}, {60, 0}, {70, 1}, {90, 2}, {120, 0}, {130, 1}}));
  EXPECT_EQ(done->calls, 0);
  EXPECT_TRUE(player_->IsPlaying());
  // Passing true also lets the file go, unlike a stop with false.
  player_->StopPlayAni(true);
  EXPECT_FALSE(player_->IsLoaded());
}

TEST_F(ApngPlayerTest, AZeroDelayShowsNinetyMilliseconds) {
  ASSERT_TRUE(player_->InitApng(File("zero.png", apngwriter::EncodeApng(2, 2, {Solid(1, 0), Solid(2, 10)}))));
  player_->StartPlayAni();
  EXPECT_EQ(player_->RemainingMs(), 90);
  // 90 ms are nine ticks, so frame 1 appears on tick 9 and its own 100 ms outlast the tenth.
  EXPECT_EQ(Play(10), (std::vector<std::pair<int, int>>{{9, 1}}));
}

TEST_F(ApngPlayerTest, AOneFrameImageWithOneLoopCompletesAfterItsSingleFrameDelay) {
  auto done = std::make_shared<Completion>();
  ASSERT_TRUE(player_->InitApng(File("one.png", apngwriter::EncodePng(2, 2, apngwriter::Solid(2, 2, 5, 5, 5, 255)))));
  player_->SetLoopCount(1);
  player_->SetCompletedCallBack(done);
  player_->StartPlayAni();
  // A plain PNG carries no frame delay, and the player gives it 3000 ms: 299 ticks make 2990 ms,
  // and the 300th completes it.
  Tick(299);
  EXPECT_EQ(done->calls, 0);
  Tick();
  EXPECT_EQ(done->calls, 1);
  EXPECT_EQ(player_->CurrentFrame(), 0);
}

// A UI thread that lags gets one event per tick until it advances; only the
// first advances the frame, the rest find a fresh delay and are dropped.
TEST_F(ApngPlayerTest, EventsQueuedWhileTheUiLagsAdvanceOneFrame) {
  ASSERT_TRUE(player_->InitApng(ThreeFrames()));
  player_->StartPlayAni();
  // No pump in between. Ticks 10 to 14 find the 100 ms used up and leave five events waiting; the
  // first moves to frame 1 with 200 ms, and the other four must not use up that new delay.
  for (int i = 0; i < 14; ++i) CApngAniPlayer::OnTimerTick(0, 0, reinterpret_cast<DWORD_PTR>(player_), 0, 0);
  Pump();
  EXPECT_EQ(player_->CurrentFrame(), 1);
  EXPECT_EQ(player_->RemainingMs(), 200);
}

TEST_F(ApngPlayerTest, EventsAfterAStopAreIgnored) {
  ASSERT_TRUE(player_->InitApng(ThreeFrames()));
  player_->StartPlayAni();
  // Ten ticks use up the first delay, so one frame event is already queued when the stop comes.
  // Pump then delivers it to a stopped player.
  for (int i = 0; i < 10; ++i) CApngAniPlayer::OnTimerTick(0, 0, reinterpret_cast<DWORD_PTR>(player_), 0, 0);
  player_->StopPlayAni(false);
  Pump();
  EXPECT_EQ(player_->CurrentFrame(), 0);
}

TEST_F(ApngPlayerTest, HidingStopsAndShowingRestartsFromTheFirstFrame) {
  ASSERT_TRUE(player_->InitApng(ThreeFrames()));
  player_->StartPlayAni();
  // Frame 2 came at tick 30, so the player is 50 ms into it when hidden. Showing it again starts
  // over with the full 100 ms of frame 0.
  Play(35);
  ASSERT_EQ(player_->CurrentFrame(), 2);
  player_->SetVisible(FALSE);
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(win32::OpenTimerPeriods(), 0) << "the raised resolution is lowered on stop";
  player_->SetVisible(TRUE);
  EXPECT_TRUE(player_->IsPlaying());
  EXPECT_EQ(player_->CurrentFrame(), 0);
  EXPECT_EQ(player_->RemainingMs(), 100);
}

TEST_F(ApngPlayerTest, StartingTwiceKeepsOneTimer) {
  ASSERT_TRUE(player_->InitApng(ThreeFrames()));
  player_->StartPlayAni();
  Play(12);
  player_->StartPlayAni();
  EXPECT_EQ(player_->CurrentFrame(), 1) << "a second start does not restart";
  // The second start must not raise the timer resolution again, since one stop lowers it once.
  EXPECT_EQ(win32::OpenTimerPeriods(), 1);
}

TEST_F(ApngPlayerTest, AMissingOrInvalidFileLeavesThePlayerEmpty) {
  EXPECT_FALSE(player_->InitApng((dir_ / "missing.png").wstring()));
  EXPECT_FALSE(player_->InitApng(File("bad.png", "GIF89a not a png")));
  EXPECT_FALSE(player_->IsLoaded());
  // Starting with nothing loaded must do nothing, not even open a timer.
  player_->StartPlayAni();
  EXPECT_FALSE(player_->IsPlaying());
  SIZE size = player_->GetDesiredSize();
  EXPECT_EQ(size.cx, 0);
}

TEST_F(ApngPlayerTest, ACompletionReceiverThatIsGoneIsNotCalled) {
  ASSERT_TRUE(player_->InitApng(ThreeFrames()));
  player_->SetLoopCount(1);
  {
    auto done = std::make_shared<Completion>();
    // The player holds the receiver weakly, so it dies with this block. At tick 60 nobody is left
    // to tell, yet the player still has to stop.
    player_->SetCompletedCallBack(done);
  }
  player_->StartPlayAni();
  Play(70);
  EXPECT_FALSE(player_->IsPlaying());
}

TEST_F(ApngPlayerTest, TwoPlayersEachTakeOnlyTheirOwnEvents) {
  SWindow* other = root_->CreateChildren(L"<apngAniPlayer name=\"tipPlayer\" pos=\"0,0,10,10\"/>");
  ASSERT_NE(other, nullptr);
  auto* second = static_cast<CApngAniPlayer*>(other);
  ASSERT_TRUE(player_->InitApng(ThreeFrames()));
  ASSERT_TRUE(second->InitApng(ThreeFrames()));
  player_->StartPlayAni();
  second->StartPlayAni();
  // Ticks go to player_ alone. Both players listen on the same notify centre, so the second sees
  // the events too and must leave them.
  Play(10);
  EXPECT_EQ(player_->CurrentFrame(), 1);
  EXPECT_EQ(second->CurrentFrame(), 0);
  // One player going leaves the other's subscription in place.
  other->DestroyWindow();
  Play(20);
  EXPECT_EQ(player_->CurrentFrame(), 2);
}

// The real multimedia timer on the manual clock drives the same steps.
TEST_F(ApngPlayerTest, TheMultimediaTimerDrivesTheFrames) {
  ASSERT_TRUE(player_->InitApng(ThreeFrames()));
  player_->StartPlayAni();
  // The timer's thread must be waiting on the clock before it moves. Advancing earlier could let
  // it start its wait from the later time and miss the 100 ms.
  ASSERT_TRUE(win32::WaitForTimedWaiters(1));
  win32::AdvanceClock(100);
  // The ticks come from another thread, so the frame event arrives at no fixed moment. The loop
  // stops at the first change and gives up after about a minute of real time.
  for (int i = 0; i < 6000 && player_->CurrentFrame() == 0; ++i) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    Pump();
  }
  EXPECT_EQ(player_->CurrentFrame(), 1);
  player_->StopPlayAni(true);
}

}  // namespace

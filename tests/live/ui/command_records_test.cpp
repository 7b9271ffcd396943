// Every heap record a command carries to the live window is freed once: by
// its final receiver, by the window when that receiver is not there, when
// the window goes with the command still queued, or by the sender when the
// window went while its send waited. LeakSanitizer (asan preset) sees a
// record lost on any of these roads; a double free it reports as well.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/HostTesting.h"
#include "ui/LiveMessageBoxNew.h"

namespace {

using host_testing::Entry;
using host_testing::LiveHostTest;
using host_testing::TheJournal;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

std::intptr_t Toast() { return reinterpret_cast<std::intptr_t>(new _ToastMsgData{3000, L"toast"}); }
std::intptr_t Animation() { return reinterpret_cast<std::intptr_t>(new sAnimationInfo()); }
std::intptr_t Prompt() {
  return reinterpret_cast<std::intptr_t>(new _ErrorShowData{L"enter_classroom_restrying", 0, L"T", L"M"});
}

// Whether a send from another thread waits in this thread's queue, polled
// without serving it; false when none came within the hang limit.
bool WaitForIncomingSend() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
  while (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) == 0) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The toast and the animations go to the control layer; the other layers,
// the timer and the indicator only see them pass. Without the control layer
// the window frees them.
TEST_F(LiveHostTest, RecordsForAMissingControlLayerAreFreedByTheWindow) {
  UseRecordingLayers(3);
  ASSERT_NE(MakeBuilt(3), nullptr);
  ASSERT_EQ(wnd_->GetLayer(4), nullptr);
  ASSERT_NE(wnd_->GetLayer(3), nullptr);
  TheJournal().Clear();
  wnd_->SendUICommand(46, Toast());
  wnd_->SendUICommand(47, Animation());
  ASSERT_TRUE(wnd_->PostUICommand(49, Animation()));
  ASSERT_TRUE(PumpUntil([] { return TheJournal().Entries().size() >= 18; }));
  const std::vector<std::string> seen = TheJournal().Take();
  for (const char* receiver : {"timer", "recorder", "layer0", "layer3"}) {
    EXPECT_THAT(seen, Contains(::testing::StartsWith(std::string(receiver) + ":46:"))) << receiver;
  }
  EXPECT_THAT(seen, Not(Contains(::testing::StartsWith("layer4"))));
}

// Posted from the UI thread and from a worker, none of them served: the
// window goes, and each record goes with it; nothing of them is shown.
TEST_F(LiveHostTest, CommandsStillQueuedWhenTheWindowGoesAreFreed) {
  ASSERT_NE(MakeBuilt(3), nullptr);
  TheJournal().Clear();
  ASSERT_TRUE(wnd_->PostUICommand(46, Toast()));
  ASSERT_TRUE(wnd_->PostUICommand(52, Prompt()));
  ASSERT_TRUE(wnd_->PostUICommand(53, reinterpret_cast<std::intptr_t>(new std::wstring(L"entered"))));
  std::thread worker([this] {
    EXPECT_TRUE(wnd_->PostUICommand(47, Animation()));
    EXPECT_TRUE(wnd_->PostUICommand(51, Animation()));
    EXPECT_TRUE(wnd_->PostUICommand(54, Prompt()));
  });
  worker.join();
  wnd_->DestroyWindow();
  PumpPending();
  EXPECT_EQ(wnd_->GetPromptBox(false), nullptr);
  EXPECT_EQ(wnd_->GetPromptBox(true), nullptr);
  EXPECT_FALSE(wnd_->IsFatal());
  // A post after the window went is refused and freed at once.
  EXPECT_FALSE(wnd_->PostUICommand(46, Toast()));
}

// Two workers send while the UI thread is busy; it destroys the window with
// their sends still waiting. Each send returns, unhandled, and its record
// is freed by the sender's side, once.
TEST_F(LiveHostTest, SendsWaitingWhenTheWindowGoesFreeTheirRecords) {
  ASSERT_NE(MakeBuilt(3), nullptr);
  TheJournal().Clear();
  std::thread prompt([this] { EXPECT_EQ(wnd_->SendUICommand(52, Prompt()), 0); });
  ASSERT_TRUE(WaitForIncomingSend()) << "the first send never arrived";
  std::thread toast([this] { EXPECT_EQ(wnd_->SendUICommand(46, Toast()), 0); });
  // The second may be waiting or may find the window gone: freed either way.
  wnd_->DestroyWindow();
  prompt.join();
  toast.join();
  PumpPending();
  EXPECT_EQ(wnd_->GetPromptBox(false), nullptr) << "a send was served after all";
}

}  // namespace

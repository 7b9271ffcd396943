/*
 * Drives the live host window through its commands and window messages and checks what it builds,
 * whom it tells and what it shows. Recording services, and in many tests recording layers, write
 * each call they get to one shared journal, which a test clears after its setup and takes after
 * its action. Make creates and initialises the window; MakeBuilt goes on until the classroom or
 * page of the given live mode stands, so settings in state_ come before either. Commands carry
 * heap records as pointer-sized parameters, and the window owns them from the call on, even when
 * it refuses the command. Posted commands need the message queue pumped before their effect can be
 * seen.
 */
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "support/HostTesting.h"
#include "soui/SResProvider.h"
#include "ui/CommandChildren.h"
#include "ui/LiveLayoutMetrics.h"
#include "ui/LiveMessageBoxNew.h"
#include "ui/TeacherVideoContainerWnd.h"
#include "ui/VideoSlotRegistry.h"

namespace {

using host_testing::Entry;
using host_testing::LiveHostTest;
using host_testing::TheJournal;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Every receiver of a command handed on, in the order it reaches them.
std::vector<std::string> Forwarded(std::int32_t command, std::intptr_t param) {
  std::vector<std::string> out;
  // Forwarded(77, 7), for example, gives seven entries, from the timer's to layer4's, each with
  // command 77 and parameter 7. Changing this order changes what the routing and size tests
  // demand.
  for (const char* r : {"timer", "recorder", "layer0", "layer1", "layer2", "layer3", "layer4"}) {
    out.push_back(Entry(r, command, param));
  }
  return out;
}

struct RouteRow {
  const char* name;
  std::int32_t command;
  std::intptr_t param;
  // The whole journal the command must leave, in order. Empty means that no recorder may hear of
  // it.
  std::vector<std::string> expected;
};
void PrintTo(const RouteRow& c, std::ostream* os) { *os << c.name; }

// The head is taken by value, so the caller's vector stays as it was and a temporary is moved in.
std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Three kinds of row: commands only handed on, commands the window acts on first and then hands
// on, and commands that end in the window. Command 56 gives eight entries, the timer's direct one
// and the seven of the hand-on. Command 58 gives nine, as the request for the fatal prompt (54)
// stands between those two parts.
std::vector<RouteRow> RouteRows() {
  return {
      {"LayoutPassReachesEveryLayer", 1, 0, Forwarded(1, 0)},
      {"TeacherCameraStateKeepsItsUid", 83, 4242, Forwarded(83, 4242)},
      {"UnknownNumberIsHandedOnUnchanged", 77, 7, Forwarded(77, 7)},
      {"HandsStateIsHandedOn", 92, 0, Forwarded(92, 0)},
      {"StarCountIsHandedOn", 98, 5, Forwarded(98, 5)},
      {"TeacherAgreedIsHandedOn", 65, 0, Forwarded(65, 0)},
      {"ClassStartReachesTheTimerTwice", 56, 0, With({Entry("timer", 56, 0)}, Forwarded(56, 0))},
      {"ClassOverReachesTheTimerTwiceAndRaisesTheFatalPrompt", 58, 0,
       With({Entry("timer", 58, 0), Entry("uilogic", 54, 0)}, Forwarded(58, 0))},
      {"EnteringProgressReachesOnlyTheProgress", 104, 60, {Entry("progress", 104, 60)}},
      {"LiveModeKnownIsNotHandedOn", 42, 0, {"CreateHandlerMgrs", "SetHost", "QueryClassroomInfo"}},
      {"StarAnimationIsNotHandedOn", 51, 0, {}},
      {"PromptIsNotHandedOn", 52, 0, {}},
      {"PromptHiddenIsNotHandedOn", 53, 0, {}},
      {"FatalPromptIsNotHandedOn", 54, 0, {}},
      {"LogInfoFailedIsNotHandedOn", 102, 0, {}},
      {"LogUploadIsNotHandedOn", 103, 0, {"StartLogUpload"}},
  };
}

class HostRoutingTest : public LiveHostTest, public ::testing::WithParamInterface<RouteRow> {};

TEST_P(HostRoutingTest, CommandReachesItsReceiversInOrder) {
  // Called before the build, since the layers are made there. The journal is cleared after it, or
  // the entries of the build would stand before those of the command.
  UseRecordingLayers();
  ASSERT_NE(MakeBuilt(3), nullptr);
  TheJournal().Clear();
  const RouteRow& row = GetParam();
  wnd_->SendUICommand(row.command, row.param);
  EXPECT_THAT(TheJournal().Take(), ElementsAreArray(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Commands, HostRoutingTest, ::testing::ValuesIn(RouteRows()),
                         [](const ::testing::TestParamInfo<RouteRow>& info) { return info.param.name; });

TEST_F(LiveHostTest, CommandZeroPlacesTheLayersAndReachesEveryLayer) {
  UseRecordingLayers();
  ASSERT_NE(MakeBuilt(3), nullptr);
  TheJournal().Clear();
  // Moved away from the placeholder, command 0 brings every layer back.
  for (int i = 1; i <= 4; ++i) ::SetWindowPos(wnd_->GetLayerWindow(i)->m_hWnd, nullptr, 1, 2, 3, 4, SWP_NOZORDER);
  wnd_->SendUICommand(0, 0);
  EXPECT_THAT(TheJournal().Take(), ElementsAreArray(Forwarded(0, 0)));
  // The layout rectangle is relative to the live window's client area, while GetWindowRect on a
  // layer gives screen coordinates. ClientToScreen bridges the two: a holder at (10, 40) in a
  // client area starting at (100, 100) must find its layers at (110, 140). One holder serves all
  // four layers.
  RECT holder = wnd_->GetLayerHolder(1)->GetWindowRect();
  POINT corner{holder.left, holder.top};
  ::ClientToScreen(wnd_->m_hWnd, &corner);
  for (int i = 1; i <= 4; ++i) {
    RECT rc{};
    ::GetWindowRect(wnd_->GetLayerWindow(i)->m_hWnd, &rc);
    EXPECT_EQ(rc.left, corner.x) << i;
    EXPECT_EQ(rc.top, corner.y) << i;
    EXPECT_EQ(rc.right - rc.left, holder.right - holder.left) << i;
    EXPECT_EQ(rc.bottom - rc.top, holder.bottom - holder.top) << i;
  }
}

// The window takes over the records of 52 to 54 and frees them
// (LeakSanitizer sees them otherwise); 52 shows its prompt.
TEST_F(LiveHostTest, PromptRecordsAreTakenOverByTheWindow) {
  ASSERT_NE(Make(), nullptr);
  auto* text = new std::wstring(L"toast");
  EXPECT_TRUE(wnd_->PostUICommand(53, reinterpret_cast<std::intptr_t>(text)));
  auto* prompt = new _ErrorShowData{L"id", 0, L"t", L"m"};
  // Sent on the UI thread, 52 is served at once, ahead of the 53 still in the queue. PumpPending
  // then serves 53, which hides the box, so only its existence and message are checked, not its
  // visibility.
  wnd_->SendUICommand(52, reinterpret_cast<std::intptr_t>(prompt));
  PumpPending();
  ASSERT_NE(wnd_->GetPromptBox(false), nullptr);
  EXPECT_EQ(wnd_->GetPromptBox(false)->GetMessage(), L"m");
}

// Before the classroom is built nothing takes the commands handed on: the
// records they carry are freed there (LeakSanitizer sees them otherwise).
TEST_F(LiveHostTest, HandedOnRecordWithoutAnyReceiverIsFreed) {
  ASSERT_NE(Make(), nullptr);
  wnd_->SendUICommand(46, reinterpret_cast<std::intptr_t>(new _ToastMsgData{3000, L"toast"}));
  wnd_->SendUICommand(47, reinterpret_cast<std::intptr_t>(new sAnimationInfo{}));
  // The posted record is freed only when its message is served, which is why the queue is pumped
  // before the test ends.
  EXPECT_TRUE(wnd_->PostUICommand(49, reinterpret_cast<std::intptr_t>(new sAnimationInfo{})));
  PumpPending();
}

// Built, the control layer is where toasts and animations end.
TEST_F(LiveHostTest, ControlLayerTakesTheRecordsOfToastsAndAnimations) {
  ASSERT_NE(MakeBuilt(3), nullptr);
  wnd_->SendUICommand(46, reinterpret_cast<std::intptr_t>(new _ToastMsgData{3000, L"toast"}));
  wnd_->SendUICommand(47, reinterpret_cast<std::intptr_t>(new sAnimationInfo{}));
  // Command 51 is not part of the general hand-on, as its row in RouteRows shows, so its record
  // travels another way than those of 46 and 47.
  wnd_->SendUICommand(51, reinterpret_cast<std::intptr_t>(new sAnimationInfo{}));
}

TEST_F(LiveHostTest, InitialisationAsksTheLiveModeAndResetsTheProgress) {
  UseRecordingLayers();
  ASSERT_NE(Make(), nullptr);
  // The progress is set back to 0 before the mode is asked for, and the host is set before the
  // query.
  EXPECT_THAT(TheJournal().Take(), ElementsAre(Entry("progress", 104, 0), "SetHost", "QueryLiveMode"));
  EXPECT_TRUE(wnd_->IsInitialised());
  // WS_CAPTION is two bits, border and dialog frame; the test wants both gone, not just one.
  EXPECT_EQ(::GetWindowLongW(wnd_->m_hWnd, GWL_STYLE) & static_cast<LONG>(WS_CAPTION), 0);
  wchar_t title[64] = {};
  ::GetWindowTextW(wnd_->m_hWnd, title, 64);
  EXPECT_EQ(std::wstring(title), L"Korvel直播教室");
  // The search covers top-level windows of the whole desktop, so a second window with this class
  // and title left open could be returned instead.
  EXPECT_EQ(::FindWindowW(L"SOUIHOST", L"Korvel直播教室"), wnd_->m_hWnd);
}

TEST_F(LiveHostTest, WithoutTheClassroomLogicNothingIsAsked) {
  // Set before Make, because initialisation already talks to the classroom logic.
  state_->hasLogic = false;
  ASSERT_NE(Make(), nullptr);
  wnd_->SendUICommand(42, 0);
  wnd_->SendUICommand(44, 0);
  EXPECT_THAT(TheJournal().Take(), IsEmpty());
  EXPECT_EQ(wnd_->GetLayer(0), nullptr);
  EXPECT_EQ(wnd_->GetClassPage(), nullptr);
}

// ---------------------------------------------------------------- intake

// Eight workers post and send at once; the UI thread serves them. Each
// command arrives once, and every record (and the text some carry) is freed.
TEST_F(LiveHostTest, CommandsFromEightThreadsArriveOnceEach) {
  UseRecordingLayers();
  ASSERT_NE(MakeBuilt(3), nullptr);
  TheJournal().Clear();
  constexpr int kThreads = 8;
  // Eight times 50 makes 400 commands with number 77, the count checked at the end.
  constexpr int kPerThread = 50;
  std::atomic<int> refused{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  CRtcLiveHostWnd* wnd = wnd_.get();
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([wnd, t, &refused, &finished] {
      for (int i = 0; i < kPerThread; ++i) {
        // Ids never collide: thread 0 uses 1 to 50, thread 1 uses 1001 to 1050, and so on up to
        // 7050. A lost or doubled command can therefore be told from its neighbours.
        const std::intptr_t id = t * 1000 + i + 1;
        // Five of each worker's 50 commands are sent and 45 posted. A send makes the worker wait
        // for the UI thread, so the main thread has to keep pumping instead of joining straight
        // away.
        if (i % 10 == 9) {
          wnd->SendUICommand(77, id);
        } else if (!wnd->PostUICommand(77, id)) {
          ++refused;
        }
        // Ten more commands per worker carry a heap text, mixing records that must be freed into
        // the same traffic.
        if (i % 5 == 0) wnd->PostUICommand(53, reinterpret_cast<std::intptr_t>(new std::wstring(L"gone")));
      }
      ++finished;
    });
  }
  // Once all workers have finished, everything they posted is in the queue, and one more
  // PumpPending serves the rest.
  const bool served = PumpUntil([&] {
    if (finished.load() != kThreads) return false;
    PumpPending();
    return true;
  });
  // The join comes before the ASSERT: leaving the test with joinable threads in the vector would
  // end the whole program.
  for (auto& w : workers) w.join();
  PumpPending();
  ASSERT_TRUE(served) << "the workers did not finish within the limit";
  EXPECT_EQ(refused.load(), 0);

  std::map<std::string, int> seen;
  for (const std::string& e : TheJournal().Take()) {
    // Each command reaches seven receivers, so the entries of one layer are enough to count
    // arrivals.
    if (e.rfind("layer0:77:", 0) == 0) ++seen[e];
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
  for (const auto& [entry, count] : seen) EXPECT_EQ(count, 1) << entry;
}

TEST_F(LiveHostTest, NullRecordIsIgnored) {
  UseRecordingLayers();
  ASSERT_NE(MakeBuilt(3), nullptr);
  TheJournal().Clear();
  // Both messages go straight to the window procedure's intake, past PostUICommand and
  // SendUICommand, to deliver a null where a record is expected.
  ASSERT_TRUE(::PostMessageW(wnd_->m_hWnd, kUICommandPostMsg, 0, 0));
  EXPECT_EQ(::SendMessageW(wnd_->m_hWnd, kUICommandSendMsg, 0, 0), 0);
  PumpPending();
  EXPECT_THAT(TheJournal().Take(), IsEmpty());
}

// A post or send to a window that is gone is refused and frees the record
// and the heap record its parameter carries.
TEST_F(LiveHostTest, CommandAfterDestroyIsRefusedAndFreed) {
  ASSERT_NE(Make(), nullptr);
  // Only the native window goes; the C++ object stays, so the calls below are valid and must
  // themselves notice that nobody can serve them.
  wnd_->DestroyWindow();
  EXPECT_FALSE(wnd_->PostUICommand(53, reinterpret_cast<std::intptr_t>(new std::wstring(L"late"))));
  EXPECT_FALSE(wnd_->PostUICommand(54, reinterpret_cast<std::intptr_t>(new _ErrorShowData{})));
  EXPECT_EQ(wnd_->SendUICommand(52, reinterpret_cast<std::intptr_t>(new _ErrorShowData{})), 0);
  // The same refusal has to work on a thread that does not own the window.
  std::thread worker([wnd = wnd_.get()] {
    EXPECT_FALSE(wnd->PostUICommand(53, reinterpret_cast<std::intptr_t>(new std::wstring(L"from a worker"))));
  });
  worker.join();
}

// ---------------------------------------------------------------- modes

struct ModeRow {
  const char* name;
  std::int32_t mode;
  // What command 42 alone writes to the journal. The three flags below describe the state after
  // command 44 has followed.
  std::vector<std::string> queries;
  bool layers;
  bool page;
  bool enteringDialog;
};
void PrintTo(const ModeRow& c, std::ostream* os) { *os << c.name; }

// Layers and page exclude each other: mode 3 gets the layers, modes 1, 2 and 4 the page, and only
// mode 1 the entering dialog. The rows 0 and 5 sit on both sides of the known range and must ask
// and build nothing.
std::vector<ModeRow> ModeRows() {
  return {
      {"NoMode", 0, {}, false, false, false},
      {"WebCastOne", 1, {"SetHost", "QueryWebCastInfo"}, false, true, true},
      {"WebCastTwo", 2, {"SetHost", "QueryWebCastInfo"}, false, true, false},
      {"OwnClassroom", 3, {"CreateHandlerMgrs", "SetHost", "QueryClassroomInfo"}, true, false, false},
      {"ExternalPage", 4, {"SetHost", "QueryThirdPartyLiveUrl"}, false, true, false},
      {"UnknownMode", 5, {}, false, false, false},
  };
}

class HostModeTest : public LiveHostTest, public ::testing::WithParamInterface<ModeRow> {};

TEST_P(HostModeTest, LiveModeChoosesTheQueriesAndWhatIsBuilt) {
  const ModeRow& row = GetParam();
  state_->liveMode = row.mode;
  ASSERT_NE(Make(), nullptr);
  // Drops what the initialisation wrote, so that only the queries of command 42 are compared.
  TheJournal().Clear();
  wnd_->SendUICommand(42, 0);
  EXPECT_THAT(TheJournal().Take(), ElementsAreArray(row.queries));

  wnd_->SendUICommand(44, 0);
  SOUI::SWindow* root = wnd_->GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(wnd_->GetLayer(0) != nullptr, row.layers);
  for (int i = 1; i <= 4; ++i) {
    SOUI::SHostWnd* layer = wnd_->GetLayerWindow(i);
    EXPECT_EQ(layer != nullptr, row.layers) << i;
    if (layer == nullptr) continue;
    EXPECT_TRUE(layer->IsWindow()) << i;
    // The layers are popups owned by the live window, not its children: Windows keeps them above
    // their owner and destroys them with it, but does not move them along.
    EXPECT_EQ(::GetWindow(layer->m_hWnd, GW_OWNER), wnd_->m_hWnd) << i;
    // WS_POPUP is the top bit, the sign of a LONG, so the style is made unsigned before the test.
    EXPECT_NE(static_cast<DWORD>(::GetWindowLongW(layer->m_hWnd, GWL_STYLE)) & WS_POPUP, 0u) << i;
  }
  // Without layers the live window itself has to be the answer, never null.
  EXPECT_EQ(wnd_->GetTopLayerHwnd(), row.layers ? wnd_->GetLayerWindow(4)->m_hWnd : wnd_->m_hWnd);
  EXPECT_EQ(root->FindChildByName(L"wnd_selfclient")->IsVisible(), row.layers);
  EXPECT_EQ(root->FindChildByName(L"wnd_webclient")->IsVisible(), row.page);
  // The loading panel stays for as long as neither the layers nor the page have taken its place.
  EXPECT_EQ(root->FindChildByName(L"wnd_classloading")->IsVisible(), !row.layers && !row.page);
  EXPECT_EQ(wnd_->GetClassPage() != nullptr, row.page);
  MSG msg;
  // The request to open the dialog is a posted message. PM_NOREMOVE only looks for it, so no modal
  // dialog starts inside this test.
  EXPECT_EQ(::PeekMessageW(&msg, wnd_->m_hWnd, WM_USER + 4, WM_USER + 4, PM_NOREMOVE) != FALSE, row.enteringDialog);
  const std::vector<std::string> after = TheJournal().Take();
  // Counted instead of compared as a whole, as building may journal other calls as well.
  EXPECT_EQ(std::count(after.begin(), after.end(), Entry("uilogic", 33, 0)), row.layers ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, HostModeTest, ::testing::ValuesIn(ModeRows()),
                         [](const ::testing::TestParamInfo<ModeRow>& info) { return info.param.name; });

// Layer 0 as authored: its backgrounds follow the metrics of the window.
TEST_F(LiveHostTest, LayoutPassPlacesTheBackgroundsOfLayerZero) {
  ASSERT_NE(MakeBuilt(3), nullptr);
  // The low word of the parameter is the width and the high word the height, here 1920 by 1080.
  // The expected positions are read from the shared metrics after this message, so the test ties
  // the layout to the metrics and not to fixed numbers.
  wnd_->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(1920, 1080));
  const CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  SOUI::SWindow* root = wnd_->GetRoot();
  EXPECT_EQ(root->FindChildByName(L"centralBkgWnd")->GetAttribute(L"pos"), FormatPos(m.GetCoursewareBoxRect(true)));
  EXPECT_EQ(root->FindChildByName(L"teaVideoBkgWnd")->GetAttribute(L"pos"), FormatPos(m.GetTeacherBoxRect(true)));
  EXPECT_EQ(root->FindChildByName(L"stuVideoBkgWnd")->GetAttribute(L"pos"), FormatPos(m.GetHighMeterBoxRect(true)));
  EXPECT_EQ(root->FindChildByName(L"wnd_no_courseware")->GetAttribute(L"pos"), FormatPos(m.GetCoursewareRect(true)));
  // The video area of the slots is the courseware below the toolbar.
  const SOUI::CRect area = m.GetCoursewareRect(true);
  EXPECT_EQ(CVideoSlotRegistry::GetInstance().GetAreaRect(), area);
}

// Layer 0 as authored holds the teacher's render window: a native child of
// the live window, where the engine draws the teacher's camera.
TEST_F(LiveHostTest, ClassroomHoldsTheTeachersRenderWindow) {
  ASSERT_NE(MakeBuilt(3), nullptr);
  auto* teacher = wnd_->GetRoot()->FindChildByName2<CTeacherVideoContainerWnd>(L"teacherVideoContainer");
  ASSERT_NE(teacher, nullptr);
  EXPECT_EQ(teacher->GetType(), 1);
  // The handle must exist as soon as the classroom is built. As a child window it is clipped to
  // the live window and moves with it, unlike the owned layers.
  HWND render = teacher->GetRenderHwnd();
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(::GetParent(render), wnd_->m_hWnd);
  EXPECT_NE(static_cast<DWORD>(::GetWindowLongW(render, GWL_STYLE)) & WS_CHILD, 0u);
  EXPECT_EQ(teacher->StackRenderWindow(nullptr), render);
}

// The attendance reward is asked for once, 50 ms after the classroom is
// built (its timer stops at the first expiry).
TEST_F(LiveHostTest, AttendanceRewardTimerAsksOnce) {
  ASSERT_NE(MakeBuilt(3), nullptr);
  TheJournal().Clear();
  // The expiry is delivered by hand, so the test does not have to wait for the real timer.
  wnd_->SendMessage(WM_TIMER, 1005);
  EXPECT_THAT(TheJournal().Take(), ElementsAre("AttendanceReward"));
}

// With a pictures folder the window saves its stages: entering once shown,
// in class once built and started (in either order), after the class end
// once its prompt is up, and every other prompt as it is shown.
TEST_F(LiveHostTest, PicturesOfTheStagesGoToTheFolder) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("korvel-pictures-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(dir);
  ::setenv("KORVEL_PICTURES_DIR", dir.c_str(), 1);
  // Make is used here and not MakeBuilt, so that the class start (56) can come before the build
  // (44).
  state_->liveMode = 3;
  ASSERT_NE(Make(), nullptr);
  EXPECT_TRUE(fs::exists(dir / "entering.png"));
  wnd_->SendUICommand(56, 0);
  EXPECT_FALSE(fs::exists(dir / "in-class.png")) << "saved before the classroom was built";
  wnd_->SendUICommand(44, 0);
  EXPECT_TRUE(fs::exists(dir / "in-class.png"));
  EXPECT_FALSE(fs::exists(dir / "after-commands.png"));
  // Prompt pictures are numbered in the order shown, followed by the prompt's id: the first one
  // here becomes prompt-1-enter_classroom_restrying.
  wnd_->SendUICommand(52, reinterpret_cast<std::intptr_t>(new _ErrorShowData{L"enter_classroom_restrying", 0, L"t", L"m"}));
  EXPECT_TRUE(fs::exists(dir / "prompt-1-enter_classroom_restrying.png"));
  wnd_->SendUICommand(58, 0);
  EXPECT_FALSE(fs::exists(dir / "after-commands.png")) << "saved before the class-over prompt was up";
  // After 58 this prompt completes the last stage. It takes no number of its own, so the next
  // prompt is still number 2.
  wnd_->SendUICommand(54, reinterpret_cast<std::intptr_t>(new _ErrorShowData{L"", 1, L"t", L"over"}));
  EXPECT_TRUE(fs::exists(dir / "after-commands.png"));
  EXPECT_FALSE(fs::exists(dir / "prompt-2.png")) << "the class-over prompt is the after-commands picture";
  // Dots and slashes are dropped from the id, so ../x becomes x and the picture stays inside the
  // folder.
  wnd_->SendUICommand(54, reinterpret_cast<std::intptr_t>(new _ErrorShowData{L"../x", 1, L"t", L"m"}));
  EXPECT_TRUE(fs::exists(dir / "prompt-2-x.png")) << "an id is a file name's letters only";
  ::unsetenv("KORVEL_PICTURES_DIR");
  std::error_code ec;
  // With an error code the removal does not throw, so a failed clean-up does not fail the test.
  fs::remove_all(dir, ec);
}

// Built first: the class start's own refresh (command 0) comes before the
// picture, so every layer shows the class as started.
TEST_F(LiveHostTest, InClassPictureWaitsForTheClassStartsRefresh) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("korvel-pictures-0-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(dir);
  ::setenv("KORVEL_PICTURES_DIR", dir.c_str(), 1);
  ASSERT_NE(MakeBuilt(3), nullptr);
  // A refresh alone must not save the picture; it counts only after 56. The order that works here
  // is build, start, refresh.
  wnd_->SendUICommand(0, 0);
  EXPECT_FALSE(fs::exists(dir / "in-class.png")) << "the class has not started";
  wnd_->SendUICommand(56, 0);
  EXPECT_FALSE(fs::exists(dir / "in-class.png")) << "before the start's refresh";
  wnd_->SendUICommand(0, 0);
  EXPECT_TRUE(fs::exists(dir / "in-class.png"));
  ::unsetenv("KORVEL_PICTURES_DIR");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Live mode 1 shows the page and then, posted, the entering dialog modally
// over it.
TEST_F(LiveHostTest, WebCastOneOpensTheEnteringDialogOverThePage) {
  std::vector<std::string> dialogs;
  SOUI::SHostDialog::SetModalStartHook([&dialogs](SOUI::SHostDialog* dialog) {
    dialogs.push_back(dialog->GetLayoutName() == L"LAYOUT:XML_LIVE_ENTERING_CLASSROOM" ? "entering" : "other");
    // Ending the dialog from the hook lets the modal call return; otherwise PumpUntil would hang
    // inside it.
    dialog->EndDialog(2);
  });
  ASSERT_NE(MakeBuilt(1), nullptr);
  // Nothing has pumped the queue for the posted request yet, so an entry here would mean the
  // dialog was opened directly during the build.
  EXPECT_TRUE(dialogs.empty()) << "opened before the page was shown";
  ASSERT_NE(wnd_->GetClassPage(), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return !dialogs.empty(); })) << "no entering dialog";
  // The hook refers to a local vector and has to go before the test returns.
  SOUI::SHostDialog::SetModalStartHook(nullptr);
  EXPECT_THAT(dialogs, ElementsAre("entering"));
}

TEST_F(LiveHostTest, ClassroomShowsTheLessonTitle) {
  state_->lessonName = L"第三课 Fractions";
  ASSERT_NE(MakeBuilt(3), nullptr);
  EXPECT_EQ(wnd_->GetRoot()->FindChildByName(L"text_class_title")->GetWindowText(), L"第三课 Fractions");
}

// ---------------------------------------------------------------- size and move

struct SizeRow {
  const char* name;
  UINT type;
  // True if the size type must log OnSize and send the two layout commands to the receivers.
  bool relayout;
  const wchar_t* padding;  // null: unchanged
  // True if the restore button is the visible one; the maximize button must then be hidden, and
  // the other way round.
  bool restoreShown;
};
void PrintTo(const SizeRow& c, std::ostream* os) { *os << c.name; }

// Only restored and maximised set a padding. MaxShow lays out again but leaves padding and buttons
// alone, while minimised and MaxHide must change nothing at all.
std::vector<SizeRow> SizeRows() {
  return {
      {"Restored", SIZE_RESTORED, true, L"0,0,0,0", false},
      {"Minimized", SIZE_MINIMIZED, false, nullptr, true},
      {"Maximized", SIZE_MAXIMIZED, true, L"5,5,5,5", true},
      {"MaxShow", SIZE_MAXSHOW, true, nullptr, true},
      {"MaxHide", SIZE_MAXHIDE, false, nullptr, true},
  };
}

class HostSizeTest : public LiveHostTest, public ::testing::WithParamInterface<SizeRow> {};

// Each row starts maximised, so a row that leaves the buttons shows the
// restore button still.
TEST_P(HostSizeTest, SizeTypeChoosesRelayoutPaddingAndButtons) {
  UseRecordingLayers();
  ASSERT_NE(MakeBuilt(3), nullptr);
  SOUI::SWindow* root = wnd_->GetRoot();
  wnd_->SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(1200, 700));
  TheJournal().Clear();
  const SizeRow& row = GetParam();
  glog_testing::LogCapture log;
  // Read after the maximising above, so the rows with a null padding expect the maximised value
  // 5,5,5,5 to survive.
  const SOUI::SStringW before = root->GetAttribute(L"padding");
  wnd_->SendMessage(WM_SIZE, row.type, MAKELPARAM(1000, 600));
  EXPECT_EQ(log.Contains("CLiveDlg::OnSize"), row.relayout);
  const std::vector<std::string> got = TheJournal().Take();
  if (row.relayout) {
    // Command 1 goes to all seven receivers before command 0 goes to the first, which makes
    // fourteen entries. Mixing the two passes would fail here.
    EXPECT_THAT(got, ElementsAreArray(With(Forwarded(1, 0), Forwarded(0, 0))));
  } else {
    EXPECT_THAT(got, IsEmpty());
  }
  EXPECT_EQ(root->GetAttribute(L"padding"), row.padding ? SOUI::SStringW(row.padding) : before);
  EXPECT_EQ(root->FindChildByName(L"btn_restore")->IsVisible() != FALSE, row.restoreShown);
  EXPECT_EQ(root->FindChildByName(L"btn_maximize")->IsVisible() != FALSE, !row.restoreShown);
}

INSTANTIATE_TEST_SUITE_P(SizeTypes, HostSizeTest, ::testing::ValuesIn(SizeRows()),
                         [](const ::testing::TestParamInfo<SizeRow>& info) { return info.param.name; });

TEST_F(LiveHostTest, SizeBeforeInitialisationDoesNothing) {
  UseRecordingLayers();
  // The window is made by hand instead of through Make, so it exists natively but has not been
  // initialised when the size arrives.
  wnd_ = std::make_unique<CRtcLiveHostWnd>(std::make_unique<host_testing::RecordingServices>(state_));
  ASSERT_NE(wnd_->Create(GetDesktopWindow(), WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  glog_testing::LogCapture log;
  wnd_->SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
  EXPECT_FALSE(log.Contains("CLiveDlg::OnSize"));
  EXPECT_EQ(wnd_->GetRoot()->GetAttribute(L"padding"), L"0,0,0,0");
}

TEST_F(LiveHostTest, MoveTakesTheFourLayersToThePlaceholder) {
  ASSERT_NE(MakeBuilt(3), nullptr);
  ::MoveWindow(wnd_->m_hWnd, 130, 70, 1100, 680, TRUE);
  RECT holder = wnd_->GetLayerHolder(1)->GetWindowRect();
  POINT corner{holder.left, holder.top};
  ::ClientToScreen(wnd_->m_hWnd, &corner);
  // The window was moved to x = 130, so a smaller value would mean the placeholder was read at its
  // old place and the loop below would prove nothing.
  EXPECT_GT(corner.x, 129);
  HWND above = nullptr;
  for (int i = 1; i <= 4; ++i) {
    HWND layer = wnd_->GetLayerWindow(i)->m_hWnd;
    RECT rc{};
    ::GetWindowRect(layer, &rc);
    EXPECT_EQ(rc.left, corner.x) << i;
    EXPECT_EQ(rc.top, corner.y) << i;
    EXPECT_EQ(rc.right - rc.left, holder.right - holder.left) << i;
    EXPECT_EQ(rc.bottom - rc.top, holder.bottom - holder.top) << i;
    // After the loop this holds the handle of layer 4.
    above = layer;
  }
  // Layer 4, made last, stays the top layer.
  EXPECT_EQ(wnd_->GetTopLayerHwnd(), above);
}

// ---------------------------------------------------------------- close

// With the program's own layers: the close leaves the class, destroys the
// window with its layers and hands 59 to nothing afterwards (AddressSanitizer
// would see a deleted layer reached).
TEST_F(LiveHostTest, CloseThroughFiftyNineLeavesTheClassAndReachesNoDeletedLayer) {
  ASSERT_NE(MakeBuilt(3), nullptr);
  // Both handles are copied now, because after the close the objects can no longer supply them.
  HWND layer4 = wnd_->GetLayerWindow(4)->m_hWnd;
  HWND hwnd = wnd_->m_hWnd;
  TheJournal().Clear();
  ASSERT_TRUE(wnd_->PostUICommand(59, 0));
  ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(hwnd); })) << "the window did not close";
  EXPECT_FALSE(::IsWindow(layer4));
  // The class must be left exactly once, and the journal may hold nothing besides.
  EXPECT_THAT(TheJournal().Take(), ElementsAre("LeaveClassroom"));
  for (int i = 0; i < CRtcLiveHostWnd::kLayerCount; ++i) EXPECT_EQ(wnd_->GetLayer(i), nullptr) << i;
  // Whatever comes later reaches nothing.
  EXPECT_EQ(wnd_->OnCommand(59, 0), 0);
  // Called on the object directly, past the message queue, so the object's own state has to stop
  // the command.
  EXPECT_EQ(wnd_->OnCommand(0, 0), 0);
  EXPECT_FALSE(wnd_->PostUICommand(0, 0));
}

TEST_F(LiveHostTest, CloseOutsideTheOwnClassroomLeavesNothing) {
  // Mode 2 shows a page and has no classroom to leave, so the same close must journal nothing.
  ASSERT_NE(MakeBuilt(2), nullptr);
  HWND hwnd = wnd_->m_hWnd;
  TheJournal().Clear();
  wnd_->SendUICommand(59, 0);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_THAT(TheJournal().Take(), IsEmpty());
}

// One prompt box, refilled: a second prompt replaces the texts, 53 hides
// it, the next prompt shows the same box again; kind 1 has no close button.
TEST_F(LiveHostTest, PromptBoxIsMadeOnceAndRefilled) {
  ASSERT_NE(MakeBuilt(3), nullptr);
  // Each call allocates a new record, which the window takes over; the box has to keep its own
  // texts, not the record.
  auto prompt = [this](std::int32_t kind, const wchar_t* message) {
    wnd_->SendUICommand(52, reinterpret_cast<std::intptr_t>(new _ErrorShowData{L"enter_classroom_restrying", kind,
                                                                               L"Title", message}));
  };
  prompt(0, L"first");
  CLiveMessageBoxNew* box = wnd_->GetPromptBox(false);
  ASSERT_NE(box, nullptr);
  SOUI::SWindow* root = box->GetRoot();
  EXPECT_TRUE(box->IsWindowVisible());
  EXPECT_EQ(root->FindChildByName(L"text_msg")->GetWindowText(), L"first");
  EXPECT_TRUE(root->FindChildByName(L"btn_close")->IsVisible());
  EXPECT_TRUE(root->FindChildByName(L"wnd_confirm")->IsVisible());
  EXPECT_FALSE(root->FindChildByName(L"wnd_select")->IsVisible());

  prompt(1, L"second");
  // The pointer comparison shows that the box was refilled and not made anew.
  EXPECT_EQ(wnd_->GetPromptBox(false), box);
  EXPECT_EQ(root->FindChildByName(L"text_msg")->GetWindowText(), L"second");
  EXPECT_FALSE(root->FindChildByName(L"btn_close")->IsVisible());

  // The text carried by 53 differs from the prompt's id, and the box is hidden all the same.
  wnd_->SendUICommand(53, reinterpret_cast<std::intptr_t>(new std::wstring(L"entered")));
  EXPECT_FALSE(box->IsWindowVisible());
  prompt(0, L"third");
  EXPECT_EQ(wnd_->GetPromptBox(false), box);
  EXPECT_TRUE(box->IsWindowVisible());
  // Closed from outside, the next prompt makes a box again.
  ::SendMessageW(box->m_hWnd, WM_CLOSE, 0, 0);
  ASSERT_FALSE(box->IsWindow());
  prompt(0, L"fourth");
  // Both the box and its root are fetched again: the earlier pointers belong to the box that was
  // closed.
  box = wnd_->GetPromptBox(false);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->IsWindowVisible());
  root = box->GetRoot();
  EXPECT_EQ(root->FindChildByName(L"text_msg")->GetWindowText(), L"fourth");
  // Prompts raised by 52 never make the window fatal; that is left to 54.
  EXPECT_FALSE(wnd_->IsFatal());
  // Its confirm button only hides it.
  TheJournal().Clear();
  root->FindChildByName(L"btn_confirm")->FireCommand();
  EXPECT_FALSE(box->IsWindowVisible());
  EXPECT_THAT(TheJournal().Take(), IsEmpty());
}

TEST_F(LiveHostTest, FatalPromptConfirmAsksTheClose) {
  ASSERT_NE(MakeBuilt(3), nullptr);
  wnd_->SendUICommand(54, reinterpret_cast<std::intptr_t>(new _ErrorShowData{L"query_classinfo_failed", 1, L"T", L"M"}));
  // The argument picks the fatal prompt's box; the ordinary prompts above are found with false.
  CLiveMessageBoxNew* box = wnd_->GetPromptBox(true);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(wnd_->IsFatal());
  EXPECT_TRUE(box->IsWindowVisible());
  EXPECT_FALSE(box->GetRoot()->FindChildByName(L"btn_close")->IsVisible());
  TheJournal().Clear();
  ASSERT_TRUE(box->GetRoot()->FindChildByName(L"btn_confirm")->FireCommand());
  EXPECT_FALSE(box->IsWindowVisible());
  // The confirm button does not close the window itself. It asks the logic for command 59, and the
  // window is still there after the click.
  EXPECT_THAT(TheJournal().Take(), ElementsAre(Entry("uilogic", 59, 0)));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- leave buttons

struct LeaveRow {
  const char* name;
  const wchar_t* button;
  bool hasModel;
  // Picks the question of the new button: 1 before, 2 during and 3 after the class, with the
  // general question for other values.
  int classState;
  const wchar_t* answer;  // the box's button pressed; null: no box expected
  const wchar_t* message;
  bool closes;
};
void PrintTo(const LeaveRow& c, std::ostream* os) { *os << c.name; }

// In class state 2 the old button asks the general question where the new one asks the in-class
// question. Only btn_ok leaves; btn_canncel and btn_close both keep the window. Without a model
// there is no state to ask about, so the new button closes without a box.
std::vector<LeaveRow> LeaveRows() {
  return {
      {"OldButtonAsksTheGenericQuestion", L"btn_close", true, 2, L"btn_ok", L"@string/live_msg_leave_classroom_msg",
       true},
      {"OldButtonCancelled", L"btn_close", true, 2, L"btn_canncel", L"@string/live_msg_leave_classroom_msg", false},
      {"NewButtonBeforeClass", L"btn_close_new", true, 1, L"btn_ok", L"@string/live_stu_before_class_exit_msg_text",
       true},
      {"NewButtonInClass", L"btn_close_new", true, 2, L"btn_close", L"@string/live_stu_during_class_exit_msg_text",
       false},
      {"NewButtonAfterClass", L"btn_close_new", true, 3, L"btn_ok", L"@string/live_stu_after_class_exit_msg_text",
       true},
      {"NewButtonOtherState", L"btn_close_new", true, 9, L"btn_ok", L"@string/live_msg_leave_classroom_msg", true},
      {"NewButtonWithoutModelClosesAtOnce", L"btn_close_new", false, 2, nullptr, nullptr, true},
  };
}

class HostLeaveTest : public LiveHostTest, public ::testing::WithParamInterface<LeaveRow> {
 protected:
  // The hook refers to locals of the test body. Clearing it here also covers a body left early by
  // a failed ASSERT, and it comes before the base class takes the window down.
  void TearDown() override {
    SOUI::SHostDialog::SetModalStartHook(nullptr);
    LiveHostTest::TearDown();
  }
};

TEST_P(HostLeaveTest, CloseButtonAsksByClassStateAndLeavesOnOk) {
  const LeaveRow& row = GetParam();
  state_->hasModel = row.hasModel;
  state_->classState = row.classState;
  ASSERT_NE(MakeBuilt(3), nullptr);
  std::vector<std::wstring> asked;
  const wchar_t* answer = row.answer;
  SOUI::SHostDialog::SetModalStartHook([&asked, answer](SOUI::SHostDialog* dialog) {
    auto* box = dynamic_cast<CLiveMessageBoxNew*>(dialog);
    // Other dialogs are passed over, so the count below covers message boxes alone.
    if (box == nullptr) return;
    asked.push_back(box->GetMessage());
    EXPECT_TRUE(box->GetRoot()->FindChildByName(L"wnd_select")->IsVisible());
    EXPECT_FALSE(box->GetRoot()->FindChildByName(L"wnd_confirm")->IsVisible());
    // The press ends the modal box; FireCommand on the title bar button returns only after that.
    if (answer) box->GetRoot()->FindChildByName(answer)->FireCommand();
  });
  HWND hwnd = wnd_->m_hWnd;
  TheJournal().Clear();
  ASSERT_TRUE(wnd_->GetRoot()->FindChildByName(row.button)->FireCommand());
  if (row.message) {
    ASSERT_EQ(asked.size(), 1u);
    // The row names a string resource, while the box holds the resolved text, so the name is
    // resolved before comparing.
    EXPECT_EQ(asked[0], SOUI::SResProviderMgr::Strings().Resolve(row.message));
  } else {
    EXPECT_TRUE(asked.empty());
  }
  EXPECT_EQ(::IsWindow(hwnd) == FALSE, row.closes);
  const std::vector<std::string> left = TheJournal().Take();
  // Leaving is journalled only when the window closes and a model exists: the row without a model
  // closes the window with a count of 0.
  EXPECT_EQ(std::count(left.begin(), left.end(), "LeaveClassroom"), row.closes && row.hasModel ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Buttons, HostLeaveTest, ::testing::ValuesIn(LeaveRows()),
                         [](const ::testing::TestParamInfo<LeaveRow>& info) { return info.param.name; });

TEST_F(LiveHostTest, AfterAFatalPromptNoTitleBarButtonWorks) {
  ASSERT_NE(MakeBuilt(3), nullptr);
  wnd_->SendUICommand(54, reinterpret_cast<std::intptr_t>(new _ErrorShowData{L"", 1, L"T", L"M"}));
  int asked = 0;
  // Counts any dialog at all, so even a box of another class would show up as a button that still
  // works.
  SOUI::SHostDialog::SetModalStartHook([&asked](SOUI::SHostDialog*) { ++asked; });
  for (const wchar_t* button : {L"btn_close", L"btn_close_new", L"btn_minimize", L"btn_maximize"}) {
    wnd_->GetRoot()->FindChildByName(button)->FireCommand();
  }
  SOUI::SHostDialog::SetModalStartHook(nullptr);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(wnd_->IsWindow());
  // The maximize button opens no dialog, so its silence has to be checked on the window's own
  // state.
  EXPECT_FALSE(::IsZoomed(wnd_->m_hWnd));
}

}  // namespace

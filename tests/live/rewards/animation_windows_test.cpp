// The animation, tip and toast windows over the resource library's layouts,
// on the test thread as their UI thread with the manual clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "ApngWriter.h"
#include "rewards/AnimationWnds.h"
#include "rewards/RewardServices.h"
#include "soui/SApp.h"
#include "soui/SNotifyCenter.h"
#include "soui/SResProvider.h"
#include "win32/clock.h"

using namespace SOUI;

namespace {

// Stamps each completion with the manual clock, so a test can check both how often the end was
// reported and at what moment.
struct Recorder : IPlayAnimationCompledtedCallBack {
  void OnPlayCompleted() override { at.push_back(win32::ClockNowMs()); }
  std::vector<std::uint64_t> at;
};

class AnimationWindowsTest : public ::testing::Test {
 protected:
  // The order matters: the clock is manual before the first timer starts, and the window classes
  // and the layout folder are registered before Make parses XML that names them.
  void SetUp() override {
    win32::UseManualClock(100000);
    app_ = std::make_unique<SApplication>(nullptr, nullptr, L"SOUIHOST");
    app_->RegisterSkinClass<SSkinAPNG>();
    app_->RegisterWindowClass<CApngAniPlayer>();
    app_->RegisterWindowClass<CPlayAnimationWnd>();
    app_->RegisterWindowClass<CPlayTipAnimationWnd>();
    app_->RegisterWindowClass<CToastContainerWnd>();
    auto* files = new SResProviderFiles();
    ASSERT_TRUE(files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
    app_->AddResProvider(files, L"uidef:xml_init");
    // The application has been handed the provider, so the fixture gives up the reference it got
    // from new.
    files->Release();
    centre_ = std::make_unique<SNotifyCenter>();
    root_.Attach(new SWindow());
    root_->SetContainer(&host_);
    root_->Move(0, 0, 1280, 720);
    RewardServices services;
    // Sounds are noted instead of played and star queries are stamped with the clock. Both lambdas
    // capture the fixture, which is why TearDown clears the services first.
    services.playAudio = [this](const std::wstring& path) { sounds_.push_back(path); };
    services.queryOwnStarCount = [this] { starQueries_.push_back(win32::ClockNowMs()); };
    SetRewardServices(std::move(services));
    dir_ = std::filesystem::temp_directory_path() / ("korvel-anim-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  // Tears down in reverse: services that point into the fixture, then the window tree, then the
  // messages still queued for it, and only then the notify centre and application those messages
  // could need.
  void TearDown() override {
    SetRewardServices({});
    root_->DestroyWindow();
    root_ = nullptr;
    Pump();
    centre_.reset();
    app_.reset();
    std::filesystem::remove_all(dir_);
    win32::UseRealClock();
  }
  // Builds a window from XML under root_ and checks its class name before the cast. A wrong class
  // gives null, so callers assert on the result before using it.
  template <class T>
  T* Make(const wchar_t* xml) {
    SWindow* w = root_->CreateChildren(xml);
    EXPECT_NE(w, nullptr);
    return w && w->IsClass(T::GetClassName()) ? static_cast<T*>(w) : nullptr;
  }
  static void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // Moves time in 10 ms steps and pumps after each, so a timer set by a handler starts from the
  // step that ran it. One big jump would run chained timers late. The division drops a remainder:
  // 15 moves the clock by 10.
  void Advance(std::uint64_t ms) {
    for (std::uint64_t i = 0; i < ms / 10; ++i) {
      win32::AdvanceClock(10);
      Pump();
    }
  }
  std::uint64_t Now() const { return win32::ClockNowMs(); }
  // Writes an animation of two identical frames, four seconds in all, so a 2000 ms show time runs
  // out first. Repeated calls overwrite the same file.
  std::wstring Apng() {
    apngwriter::Frame f;
    f.width = f.height = 4;
    f.rgba = apngwriter::Solid(4, 4, 200, 50, 50, 255);
    f.delayNum = 200;  // two seconds a frame: the window's show time ends it
    const auto path = dir_ / "reward.png";
    std::ofstream(path, std::ios::binary) << apngwriter::EncodeApng(4, 4, {f, f});
    return path.wstring();
  }

  std::unique_ptr<SApplication> app_;
  std::unique_ptr<SNotifyCenter> centre_;
  // Declared before root_, which points at it, so it is destroyed after the window.
  SwndContainerImpl host_;
  SAutoRefPtr<SWindow> root_;
  std::vector<std::wstring> sounds_;
  std::vector<std::uint64_t> starQueries_;
  std::filesystem::path dir_;
};

TEST_F(AnimationWindowsTest, AnItemWithoutItsFileStillShowsItsCommentAndSoundForItsTime) {
  auto* wnd = Make<CPlayAnimationWnd>(L"<playAnimationWnd pos=\"0,0,-0,-0\" visible=\"0\"/>");
  ASSERT_NE(wnd, nullptr);
  ASSERT_NE(wnd->Player(), nullptr) << "the layout's animatePlayer";
  Recorder done;
  sAnimationInfo item;
  item.showTimeMs = 2000;
  item.flags = 3;
  item.animationPath = (dir_ / "missing.png").wstring();
  item.audioPath = L"/sounds/a.mp3";
  item.comment = L"well done";
  const std::uint64_t start = Now();
  // With no file to load the player stays hidden, but the comment, the sound and the show timer
  // still start within this call.
  wnd->Play(item, &done);
  EXPECT_TRUE(wnd->IsVisible());
  EXPECT_FALSE(wnd->Player()->IsVisible());
  EXPECT_EQ(wnd->FindChildByName(L"animateComment")->GetWindowText(), L"well done");
  EXPECT_EQ(sounds_, std::vector<std::wstring>{L"/sounds/a.mp3"});
  Advance(1990);
  EXPECT_TRUE(wnd->IsVisible());
  Advance(10);
  EXPECT_FALSE(wnd->IsVisible()) << "hidden at the end of the show time";
  EXPECT_TRUE(done.at.empty());
  Advance(200);
  ASSERT_EQ(done.at.size(), 1u) << "the end is reported once";
  // The window hides at 2000 ms and the report follows 100 ms later, so the end is stamped 2100
  // although the clock has run on to 2200.
  EXPECT_EQ(done.at[0] - start, 2100u);
  EXPECT_TRUE(starQueries_.empty()) << "the show time ended it: no stop, no star count";
}

TEST_F(AnimationWindowsTest, TheMaskFollowsEachItemsFlag) {
  auto* wnd = Make<CPlayAnimationWnd>(L"<playAnimationWnd pos=\"0,0,-0,-0\" visible=\"0\"/>");
  ASSERT_NE(wnd, nullptr);
  SWindow* mask = wnd->FindChildByName(L"wnd_mask");
  ASSERT_NE(mask, nullptr);
  Recorder done;
  sAnimationInfo item;
  item.showTimeMs = 500;
  // 29 is 16+8+4+1 and 13 is 8+4+1, so the two items differ in the bit worth 16 alone, and that
  // bit decides whether the mask shows.
  item.flags = 29;
  wnd->Play(item, &done);
  EXPECT_TRUE(mask->IsVisible());
  // The first item hides at 500 ms and ends at 600, so by 700 the window is free for the next one.
  Advance(700);
  item.flags = 13;
  wnd->Play(item, &done);
  EXPECT_FALSE(mask->IsVisible());
}

// The animation's last frame comes before the show time: the player's end
// stops the window, which hides 100 ms later and asks for the star count.
TEST_F(AnimationWindowsTest, AnAnimationThatEndsEarlyHidesTheWindowAndAsksForTheStarCount) {
  auto* wnd = Make<CPlayAnimationWnd>(L"<playAnimationWnd pos=\"0,0,-0,-0\" visible=\"0\"/>");
  ASSERT_NE(wnd, nullptr);
  Recorder done;
  sAnimationInfo item;
  item.showTimeMs = 2000;
  item.flags = 13;
  item.animationPath = Apng();
  const std::uint64_t start = Now();
  wnd->Play(item, &done);
  EXPECT_TRUE(wnd->Player()->IsVisible());
  EXPECT_TRUE(wnd->Player()->IsPlaying());
  Advance(1500);
  // At 1500 ms the first two-second frame is still up, so the player would not end by itself yet.
  // The test sends the end by hand, and the hide comes at 1600 instead of 2000.
  PlayApngAniCompleted<sAnimationInfo>(wnd).OnApngAniCompleted();  // as the player's notifier does
  ASSERT_EQ(starQueries_.size(), 1u);
  Advance(100);
  EXPECT_FALSE(wnd->IsVisible());
  EXPECT_EQ(Now() - start, 1600u);
  EXPECT_FALSE(wnd->Player()->IsLoaded()) << "the player lets its file go";
  Advance(100);
  EXPECT_EQ(done.at.size(), 1u);
}

TEST_F(AnimationWindowsTest, TipsRunOneAfterAnotherAndEachCommentFadesFromOpaque) {
  auto* tip = Make<CPlayTipAnimationWnd>(L"<playTipAnimationWnd pos=\"0,0,400,48\" visible=\"0\"/>");
  ASSERT_NE(tip, nullptr);
  CUpdateTaskExecutor exec;
  for (const wchar_t* text : {L"first", L"second"}) {
    auto task = std::make_shared<CPlayThumbupAnimationTask>(tip);
    // The executor is told when a task ends and starts the next one from that call. Without it the
    // second tip would stay in the queue.
    task->SetCompletedCallBack(&exec);
    sAnimationInfo item;
    item.showTimeMs = 2000;
    item.comment = text;
    task->SetData(item);
    exec.AddTask(task);
  }
  SWindow* comment = tip->FindChildByName(L"animateComment");
  // Adding to an idle executor starts the task at once, so the first text is there before the
  // clock moves.
  EXPECT_EQ(comment->GetWindowText(), L"first");
  std::vector<int> alphas;
  for (int step = 0; step < 20; ++step) {
    Advance(100);
    // Entry i is the alpha at (i+1)*100 ms: entry 12 is 1.3 s and still 255, entry 13 is 205. At
    // 1.8 s five steps of 50 would leave 5, but 0 is expected, so the last step goes all the way
    // down.
    alphas.push_back(tip->Alpha());
  }
  // Opaque for 1.3 s, then 50 less every 100 ms: 0 at 1.8 s.
  EXPECT_EQ(alphas, (std::vector<int>{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 205, 155, 105,
                                      55, 0, 0, 0}));
  EXPECT_FALSE(tip->IsVisible()) << "hidden at 2.0 s";
  EXPECT_EQ(comment->GetWindowText(), L"first") << "the second waits for the first's end";
  // The second tip starts at 2.1 s, 100 ms after the first one hid, and has to bring the alpha
  // back from 0 to 255.
  Advance(100);
  EXPECT_EQ(comment->GetWindowText(), L"second");
  EXPECT_EQ(tip->Alpha(), 255);
  EXPECT_TRUE(tip->IsVisible());
}

TEST_F(AnimationWindowsTest, LayoutCommandsWithoutARectangleChangeNothing) {
  auto* wnd = Make<CPlayAnimationWnd>(L"<playAnimationWnd pos=\"0,0,100,100\"/>");
  auto* tip = Make<CPlayTipAnimationWnd>(L"<playTipAnimationWnd pos=\"0,0,100,40\"/>");
  ASSERT_TRUE(wnd && tip);
  const CRect before = wnd->GetWindowRect();
  // The second argument carries a RECT pointer as an integer. Zero means no rectangle, and the
  // command must return 0 without reading through it.
  EXPECT_EQ(wnd->OnCommand(48, 0), 0);
  EXPECT_EQ(tip->OnCommand(50, 0), 0);
  EXPECT_EQ(wnd->GetWindowRect(), before);
  RECT narrow{10, 0, 30, 40};
  tip->OnCommand(50, reinterpret_cast<std::intptr_t>(&narrow));  // narrower than the margins: width 0
  RECT rc{10, 20, 310, 220};
  wnd->OnCommand(48, reinterpret_cast<std::intptr_t>(&rc));
  // The new rectangle is checked after the parent has laid out its children again, so it has to
  // survive a layout pass and not just the command itself.
  root_->UpdateChildrenPosition();
  EXPECT_EQ(wnd->GetWindowRect(), CRect(10, 20, 310, 220));
}

TEST_F(AnimationWindowsTest, ToastsShowOneAfterAnotherEachForItsTime) {
  auto* toasts = Make<CToastContainerWnd>(L"<toastContainer pos=\"0,0,300,40\" visible=\"0\"/>");
  ASSERT_NE(toasts, nullptr);
  SWindow* text = toasts->FindChildByName(L"text_toastmsg");
  ASSERT_NE(text, nullptr);
  for (const wchar_t* t : {L"one", L"two", L""}) {
    // The pointer travels through the command as an integer and the container owns the toast from
    // then on; the test must not delete it.
    auto* toast = new _ToastMsgData();
    toast->showTimeMs = 1000;
    toast->text = t;
    toasts->OnCommand(46, reinterpret_cast<std::intptr_t>(toast));
  }
  std::vector<std::pair<std::uint64_t, std::wstring>> shown;
  const std::uint64_t start = Now();
  std::wstring last;
  bool wasVisible = false;
  for (int i = 0; i < 400; ++i) {
    const bool visible = toasts->IsVisible();
    // Notes a toast when the window appears or its text changes while visible. Comparing texts
    // alone could miss a toast that repeats the previous text after a gap.
    if (visible && (!wasVisible || text->GetWindowText() != last)) shown.emplace_back(Now() - start, text->GetWindowText());
    wasVisible = visible;
    last = text->GetWindowText();
    Advance(10);
  }
  // Each toast takes 1000 ms plus a 100 ms gap, hence starts at 0, 1100 and 2200. The empty text
  // gets its turn like the others, and the 4000 ms loop outlasts all three.
  EXPECT_EQ(shown, (std::vector<std::pair<std::uint64_t, std::wstring>>{{0, L"one"}, {1100, L"two"}, {2200, L""}}));
  EXPECT_EQ(toasts->OnCommand(46, 0), 0);
}

TEST_F(AnimationWindowsTest, AToastContainerDestroyedWithToastsQueuedLetsThemGo) {
  auto* toasts = Make<CToastContainerWnd>(L"<toastContainer pos=\"0,0,300,40\"/>");
  ASSERT_NE(toasts, nullptr);
  // Leaves one toast on show and two waiting. The test keeps no pointers to them, so freeing them
  // falls to the container.
  for (int i = 0; i < 3; ++i) {
    auto* toast = new _ToastMsgData();
    toast->showTimeMs = 1000;
    toasts->OnCommand(46, reinterpret_cast<std::intptr_t>(toast));
  }
  toasts->DestroyWindow();
  Advance(300);  // no timer of the gone window fires, nothing of it is touched
}

}  // namespace

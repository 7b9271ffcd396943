/*
 * Checks the windows shown around entering a classroom: the percentage panel, the modal entering
 * dialog, the countdown ring and two passive panels. The fixture starts an SApplication over the
 * authored resource folder and hangs the windows under test below a bare root window. Panel tests
 * build a window from a line of layout XML, drive it through OnCommand or a setter, and read the
 * result back from the window or its named children. The ring's angles come from a static
 * function, so their table runs without the fixture.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/RegisterLiveUiClasses.h"
#include "shell/SSkinRingProgress.h"
#include "soui/SApp.h"
#include "soui/SControls.h"
#include "ui/CommandChildren.h"
#include "ui/LiveEnteringClassRoom.h"
#include "ui/LivePassivePanels.h"
#include "ui/RingProgress.h"

using namespace SOUI;

namespace {

// The entering windows over the resource library as it is authored.
class EnteringWindowsTest : public ::testing::Test {
 protected:
  // The window and skin classes are registered before any XML is read, because the layouts name
  // them by their tags. Release gives up the reference that new handed out, once the provider has
  // been added to the application.
  void SetUp() override {
    app_ = std::make_unique<SApplication>(nullptr, nullptr, L"SOUIHOST");
    app_->RegisterSkinClass<SSkinRingProgress>();
    app_->RegisterWindowClass<SGifPlayer>();
    app_->RegisterWindowClass<CLiveEnteringClassRoom>();
    app_->RegisterWindowClass<CRingProgress>();
    app_->RegisterWindowClass<CSharingScreenContainerWnd>();
    app_->RegisterWindowClass<CStartClassContainerWnd>();
    auto* files = new SResProviderFiles();
    ASSERT_TRUE(files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
    app_->AddResProvider(files, L"uidef:xml_init");
    files->Release();
    root_.Attach(new SWindow());
    root_->SetContainer(&host_);
    root_->Move(0, 0, 1280, 720);
  }
  // The hook is cleared first since it may hold references to a finished test's locals. Windows go
  // before the application, whose classes and skins they were built from.
  void TearDown() override {
    SHostDialog::SetModalStartHook(nullptr);
    root_->DestroyWindow();
    root_ = nullptr;
    app_.reset();
  }
  template <class T>
  T* Make(const wchar_t* xml) {
    // Returns null both when nothing was created and when the window is of another class. Only the
    // first case records a failure here, so callers still have to assert on the result. The
    // IsClass check is what makes the static_cast valid.
    SWindow* w = root_->CreateChildren(xml);
    EXPECT_NE(w, nullptr) << ToUtf8(xml);
    return w && w->IsClass(T::GetClassName()) ? static_cast<T*>(w) : nullptr;
  }
  CLiveEnteringClassRoom* MakeProgress() {
    return Make<CLiveEnteringClassRoom>(L"<liveEnteringClassRoom name=\"wnd_entering_progress\" pos=\"0,0,-0,-0\"/>");
  }

  std::unique_ptr<SApplication> app_;
  SwndContainerImpl host_;
  SAutoRefPtr<SWindow> root_;
};

// ---- the progress panel

TEST_F(EnteringWindowsTest, TheProgressPanelBuildsItsLayoutAndShowsZero) {
  CLiveEnteringClassRoom* panel = MakeProgress();
  ASSERT_NE(panel, nullptr);
  auto* bar = panel->FindChildByName2<SProgress>(L"download_progress");
  ASSERT_NE(bar, nullptr);
  // Starting outside 0 to 100 makes the checks fail if GetRange writes nothing.
  int lo = -1, hi = -1;
  bar->GetRange(&lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 100);
  EXPECT_EQ(bar->GetValue(), 0);
  ASSERT_NE(panel->FindChildByName(L"text_entering_percent"), nullptr);
  EXPECT_EQ(panel->FindChildByName(L"text_entering_percent")->GetWindowText(), L"0%");
  for (const wchar_t* name : {L"ani_update_running", L"ani_update_percent"}) {
    auto* ani = panel->FindChildByName2<SGifPlayer>(name);
    ASSERT_NE(ani, nullptr) << ToUtf8(name);
    EXPECT_FALSE(ani->IsPlaying()) << "left as the layout shows it";
  }
}

struct PercentCase {
  const char* name;
  std::intptr_t given;
  int shown;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace;
// failures then print the case name instead of raw bytes.
void PrintTo(const PercentCase& c, std::ostream* os) { *os << c.name; }

class ProgressClamp : public EnteringWindowsTest, public ::testing::WithParamInterface<PercentCase> {};

TEST_P(ProgressClamp, Command104ShowsTheClampedPercentage) {
  CLiveEnteringClassRoom* panel = MakeProgress();
  ASSERT_NE(panel, nullptr);
  // A fresh panel already shows 0%, so the rows expecting 0 would pass even if the command did
  // nothing. Moving to 40 first makes every row need a real change.
  panel->OnCommand(CLiveEnteringClassRoom::kCmdEnterProgress, 40);
  EXPECT_EQ(panel->OnCommand(CLiveEnteringClassRoom::kCmdEnterProgress, GetParam().given), 0);
  const std::wstring text = std::to_wstring(GetParam().shown) + L"%";
  EXPECT_EQ(panel->GetPercentage(), GetParam().shown);
  EXPECT_EQ(panel->GetPercentageText(), text);
  EXPECT_EQ(panel->FindChildByName(L"text_entering_percent")->GetWindowText(), text);
  EXPECT_EQ(panel->FindChildByName2<SProgress>(L"download_progress")->GetValue(), GetParam().shown);
}

// The two rows past int share the low 32 bits 5: cut to an int, both (1 << 32) + 5 and -(1 << 32)
// + 5 would show 5%. Clamped at full width they give 100 and 0. The cast comes before the shift
// because 1 << 32 does not fit an int, so these rows need a 64-bit intptr_t.
const PercentCase kPercentCases[] = {
    {"BelowZeroIsZero", -5, 0},
    {"Zero", 0, 0},
    {"One", 1, 1},
    {"InTheMiddle", 57, 57},
    {"NinetyNine", 99, 99},
    {"Hundred", 100, 100},
    {"AboveHundredIsFull", 150, 100},
    // The parameter is pointer-sized: a value past int is clamped, not cut.
    {"PastIntIsFullNotItsLowBits", (static_cast<std::intptr_t>(1) << 32) + 5, 100},
    {"FarBelowIntIsZero", -(static_cast<std::intptr_t>(1) << 32) + 5, 0},
    {"LargestParameter", INTPTR_MAX, 100},
    {"SmallestParameter", INTPTR_MIN, 0},
};

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Percent, ProgressClamp, ::testing::ValuesIn(kPercentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnteringWindowsTest, OtherCommandsLeaveTheProgressAlone) {
  CLiveEnteringClassRoom* panel = MakeProgress();
  ASSERT_NE(panel, nullptr);
  panel->OnCommand(CLiveEnteringClassRoom::kCmdEnterProgress, 68);
  ICommandHandler* handler = panel;
  // The list includes the direct neighbours 103 and 105 and the negated number. A command wrongly
  // taken as progress would turn the text from 68% into 5%.
  for (std::int32_t command : {0, 1, 56, 58, 59, 103, 105, -104}) EXPECT_EQ(handler->OnCommand(command, 5), 0);
  EXPECT_EQ(panel->GetPercentageText(), L"68%");
}

// The live window's own layout with the program's classes: its progress
// child is this panel and takes command 104 as a command receiver.
TEST_F(EnteringWindowsTest, TheLiveWindowsLayoutHoldsTheProgressPanel) {
  RegisterLiveUiClasses(app_.get());
  SHostWnd host(L"LAYOUT:XML_LIVE_HOSTWND");
  ASSERT_NE(host.Create(nullptr, WS_POPUP, 0, 0, 0, 1280, 760), nullptr);
  ICommandHandler* handler = FindCommandChild(host.GetRoot(), L"wnd_entering_progress", L"liveEnteringClassRoom");
  ASSERT_NE(handler, nullptr);
  handler->OnCommand(CLiveEnteringClassRoom::kCmdEnterProgress, 80);
  SWindow* text = host.GetRoot()->FindChildByName(L"wnd_entering_progress")->FindChildByName(L"text_entering_percent");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetWindowText(), L"80%");
  // The native window is destroyed here, while the application that TearDown resets still exists.
  host.DestroyWindow();
}

// ---- the entering dialog

TEST_F(EnteringWindowsTest, TheDialogsCloseButtonHidesItAndEndsItWithEight) {
  CEnteringClassRoomWnd dlg;
  bool visibleBeforeClick = false;
  bool hiddenAfterClick = false;
  // DoModal does not return until the dialog ends, so the click has to come from inside this hook.
  // Visibility is stored in locals and checked after DoModal, and the ASSERT leaves only the
  // lambda, not the test.
  SHostDialog::SetModalStartHook([&](SHostDialog* d) {
    visibleBeforeClick = d->IsWindowVisible();
    SWindow* close = d->GetRoot()->FindChildByName(L"btn_close");
    ASSERT_NE(close, nullptr);
    close->FireCommand();
    hiddenAfterClick = !d->IsWindowVisible();
  });
  EXPECT_EQ(dlg.DoModal(nullptr), CEnteringClassRoomWnd::kClosedResult);
  EXPECT_TRUE(visibleBeforeClick);
  EXPECT_TRUE(hiddenAfterClick);
}

// ---- the ring

struct RingCase {
  const char* name;
  long long totalMs;
  long long remainingMs;
  float start;
  float sweep;
};
void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class RingAngles : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingAngles, TheCountdownGivesTheseAngles) {
  const CRingProgress::Angles a = CRingProgress::CountdownAngles(GetParam().totalMs, GetParam().remainingMs);
  EXPECT_FLOAT_EQ(a.start, GetParam().start);
  EXPECT_FLOAT_EQ(a.sweep, GetParam().sweep);
}

// In every row start + sweep is 270: the arc's end stays put and its start moves as time runs out.
// The sweep is 360 * remaining / total, with the remaining time held between 0 and the total. For
// 20000 of 30000 ms that is 240, so the start is 270 - 240 = 30. A total of 0 cannot be divided by
// and gives the empty ring, 270 and 0.
const RingCase kRingCases[] = {
    {"FullAtTheStartBeginningAtTheTop", 30000, 30000, -90, 360},
    {"AQuarterLeft", 10000, 2500, 180, 90},
    {"TenSecondsIn", 30000, 20000, 30, 240},
    {"HalfWay", 30000, 15000, 90, 180},
    {"NothingLeft", 30000, 0, 270, 0},
    // Past the end (a refresh after the wait ran out) the ring stays empty.
    {"OverdueStaysEmpty", 30000, -500, 270, 0},
    {"MoreThanTheTotalStaysFull", 30000, 31000, -90, 360},
    {"NoTotalIsEmpty", 0, 0, 270, 0},
};

INSTANTIATE_TEST_SUITE_P(Countdown, RingAngles, ::testing::ValuesIn(kRingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnteringWindowsTest, TheRingTakesItsAnglesOnlyFromARingSkin) {
  auto* ring = Make<CRingProgress>(L"<ringProgress name=\"r\" pos=\"0,0,@40,@40\" skin=\"skin_hands_waiting_ring\"/>");
  ASSERT_NE(ring, nullptr);
  ASSERT_NE(ring->GetRingSkin(), nullptr);
  // The cast brings both pointers to the same base type, so the comparison is about one object and
  // not two views of it.
  EXPECT_EQ(static_cast<ISkinObj*>(ring->GetRingSkin()), ring->GetSkin());
  // Only growth of the count is checked, so the number of repaints per call may change freely.
  const int before = ring->InvalidateCount();
  ring->SetAngles(180, 90);
  EXPECT_FLOAT_EQ(ring->GetRingSkin()->GetRing()->startAngle, 180);
  EXPECT_FLOAT_EQ(ring->GetRingSkin()->GetRing()->sweepAngle, 90);
  EXPECT_GT(ring->InvalidateCount(), before);

  // An image skin is the window's skin, but no ring: the angles only repaint.
  auto* plain = Make<CRingProgress>(L"<ringProgress name=\"p\" pos=\"0,0,@40,@40\" skin=\"img_icon_question\"/>");
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(plain->GetSkin(), nullptr);
  EXPECT_EQ(plain->GetRingSkin(), nullptr);
  const int plainBefore = plain->InvalidateCount();
  plain->SetAngles(10, 20);
  EXPECT_GT(plain->InvalidateCount(), plainBefore);

  // A later skin replaces the ring; an empty one leaves none.
  ring->SetAttribute(L"skin", L"img_icon_question", FALSE);
  // GetRingSkin has to follow each change of the attribute; a pointer kept from the earlier skin
  // would let SetAngles write to a ring the window no longer draws.
  EXPECT_EQ(ring->GetRingSkin(), nullptr);
  ring->SetAttribute(L"skin", L"skin_hands_waiting_ring", FALSE);
  EXPECT_NE(ring->GetRingSkin(), nullptr);
  ring->SetAttribute(L"skin", L"", FALSE);
  EXPECT_EQ(ring->GetRingSkin(), nullptr);
  ring->SetAngles(1, 2);  // no ring: nothing to change, no crash
}

// ---- passive panels

TEST_F(EnteringWindowsTest, ThePassivePanelsBuildTheirLayoutsAndIgnoreCommands) {
  struct {
    const wchar_t* xml;
    const wchar_t* child;
  } rows[] = {
      {L"<sharingScreenContainer name=\"sharingScreenContainer\" pos=\"0,0,-0,-0\"/>", L"text_sharing_screen"},
      {L"<startClassContainer name=\"startClassContainer\" pos=\"0,0,-0,-0\"/>", L"text_start_class"},
  };
  for (const auto& row : rows) {
    SWindow* w = root_->CreateChildren(row.xml);
    ASSERT_NE(w, nullptr) << ToUtf8(row.xml);
    EXPECT_NE(w->FindChildByName(row.child), nullptr) << ToUtf8(row.xml);
    // SWindow itself is not assumed to be a command receiver: the cast goes across to the
    // interface and gives null for a class that does not implement it.
    auto* handler = dynamic_cast<ICommandHandler*>(w);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->OnCommand(56, 0), 0);
    EXPECT_EQ(handler->OnCommand(104, 50), 0);
  }
}

}  // namespace

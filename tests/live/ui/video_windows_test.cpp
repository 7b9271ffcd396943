// The classroom's video windows over the program's toolkit classes, the
// resource library as authored and the classroom logic with its recording
// RTC adapter: student slots and the top video container, the teacher's
// windows and the document camera, with every binding the adapter is handed.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "classroom/ClassRoomModel.h"
#include "classroom/UserModels.h"
#include "rtc/RtcUserModel.h"
#include "support/HostTesting.h"
#include "support/LogicHarness.h"
#include "browser/CefWnd.h"
#include "browser/PageEvents.h"
#include "classroom/ClassRoomUILogic.h"
#include "ui/CentralVideoContainerWnd.h"
#include "ui/CoursewareContainerWnd.h"
#include "ui/HighMeterVideoContainerWnd.h"
#include "ui/LiveLayoutMetrics.h"
#include "ui/TeacherVideoContainerWnd.h"
#include "ui/TopVideoContainerWnd.h"
#include "ui/VideoContainerWnd.h"
#include "ui/VideoSlotRegistry.h"
#include "shell/ControlCenterCommandServices.h"
#include "win32/clock.h"

namespace {

using classroom_test::kOtherCam;
using classroom_test::kOtherUid;
using classroom_test::kOwnCam;
using classroom_test::kOwnUid;
using classroom_test::kTeacherCam;
using classroom_test::kTeacherHighCam;
using classroom_test::kThirdCam;
using classroom_test::LogicHarness;
using host_testing::RectText;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The third student, who has no uid constant in the harness header, unlike the camera uid
// kThirdCam that belongs to the same student.
constexpr int kThirdUid = 1003;

// One video call as the RTC adapter received it. A null view on a "remote" record means the camera
// was unbound; a "mode" record carries a render mode change and has no view. Tests compare whole
// records, so a right camera in a wrong window still fails.
struct Binding {
  std::string kind;  // "local", "remote", "mode"
  HWND view;
  int mode;
  std::uint32_t uid;
  // Needed by ElementsAre, which compares recorded and expected bindings element by element.
  bool operator==(const Binding& o) const {
    return kind == o.kind && view == o.view && mode == o.mode && uid == o.uid;
  }
};

// Lets a failed expectation print the uid, mode and window instead of raw bytes. The handle is
// cast to a void pointer so that the stream writes it as an address.
std::ostream& operator<<(std::ostream& os, const Binding& b) {
  return os << b.kind << " uid=" << b.uid << " mode=" << b.mode << " view=" << static_cast<const void*>(b.view);
}

// A host window of the layer's size over the classroom of the recording
// harness (own student 1001, classmates 1002 and 1003, teacher 2001), the
// layout metrics of a 1920 x 1080 window at scale 100.
class VideoWindowsTest : public host_testing::LiveHostTest {
 protected:
  // Builds the fixture in dependency order: a clean slot registry, the entered classroom, the
  // metrics, the registry's area taken from those metrics, and last the host window under whose
  // root the tests create their windows.
  void SetUp() override {
    LiveHostTest::SetUp();
    // The registry is a singleton, so slots handed out by an earlier test would shift the numbers
    // expected here: the first student of a test must get slot 19, the second 18.
    CVideoSlotRegistry::GetInstance().ResetForTesting();
    harness_ = std::make_unique<LogicHarness>();
    harness_->Enter();
    // Hooked up after Enter, so bindings_ starts without anything the adapter was told while
    // entering. The callback holds this fixture's address and appends in call order, which the
    // ordered matchers rely on.
    harness_->adapter().onVideo = [this](const char* kind, const RtcVideoCanvas& c) {
      bindings_.push_back(Binding{kind, c.view, c.renderMode, c.uid});
    };
    CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
    m.Update(0, 0, 1920, 1080, 100);
    // Must follow Update, which gives the metrics their window size. The result is
    // (28,70,1548,925), an area of 1520 x 855 on which the relative student rectangles are
    // resolved.
    const RECT area = m.GetCoursewareRect(true);
    CVideoSlotRegistry::GetInstance().SetAreaRect(area.left, area.top, area.right, area.bottom);
    host_ = std::make_unique<SOUI::SHostWnd>();
    // The document is a member because a pugi node is just a handle into its document; a local one
    // would leave the node passed to SetLayoutXml dangling.
    doc_.load_string("<SOUI title=\"\" width=\"0\" height=\"0\"><root/></SOUI>");
    host_->SetLayoutXml(doc_.child("SOUI"));
    // The host starts at y 72 and is 1008 high, which together make the 1080 given to the metrics.
    ASSERT_NE(host_->Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 72, 1920, 1008), nullptr);
  }
  // Takes things down in reverse: the windows go first, while the model and logic they work on
  // still exist, then the harness. The registry is cleared at the end so that no slot owner
  // reaches the next test.
  void TearDown() override {
    if (host_ && host_->IsWindow()) host_->DestroyWindow();
    host_.reset();
    harness_.reset();
    CVideoSlotRegistry::GetInstance().ResetForTesting();
    LiveHostTest::TearDown();
  }

  // Creates one window from its XML under the host's root. The tree owns the result, so tests
  // never delete it. The pointer is null if the created window is not a T, for instance when the
  // element name maps to another class.
  template <class T>
  T* Make(const std::wstring& xml) {
    return dynamic_cast<T*>(host_->GetRoot()->CreateChildren(xml.c_str()));
  }
  CClassRoomModel& model() { return harness_->model(); }
  std::shared_ptr<CStudentModel> Student(int uid) { return model().FindStudentByUid(uid); }
  std::shared_ptr<CTeacherModel> Teacher() { return model().GetTeacher(); }
  // Puts the students on stage at relative rectangles, as a ShowStudents does.
  void OnStage(const std::vector<std::pair<int, FreeRect>>& stage) {
    CVideoSlotRegistry& registry = CVideoSlotRegistry::GetInstance();
    std::map<std::uint32_t, VideoFreeRect> rects;
    for (const auto& [uid, rect] : stage) {
      // A student who already owns a slot gets that one back, which is what lets a test take
      // someone off stage and on again in the same window.
      const int slot = registry.GetOrAssignSlot(static_cast<std::uint32_t>(uid));
      registry.BringSlotToTop(slot);
      // The model carries both facts a slot needs: that the student is on stage and which slot
      // index is theirs. The registry alone holds the rectangle.
      Student(uid)->SetOnCentral(true);
      Student(uid)->SetVideoIndex(slot);
      rects[static_cast<std::uint32_t>(uid)] = VideoFreeRect(rect);
    }
    // Handed over as one map after the loop, so the registry gets the rectangles of the whole
    // stage in a single call.
    registry.SetStudentRects(rects);
  }
  // The online state is kept on the RTC user, not on the student. Tests that leave this out are
  // working with an offline student.
  void Online(int uid) { Student(uid)->GetRtcUser()->SetOnline(true); }
  // Sets the teacher's camera user; the document camera has a separate uid and is not touched by
  // this.
  void TeacherOnline(bool online) { Teacher()->GetCameraRtcUser()->SetOnline(online); }
  // Reads the pos attribute as text, so it tells what a window was told to take, in the parent's
  // coordinates. A missing window gives "(none)", which fails the comparison with a readable
  // message instead of crashing.
  static std::string PosOf(SOUI::SWindow* w) { return w ? SOUI::ToUtf8(w->GetAttribute(L"pos")) : "(none)"; }

  std::unique_ptr<LogicHarness> harness_;
  std::vector<Binding> bindings_;
  pugi::xml_document doc_;
  std::unique_ptr<SOUI::SHostWnd> host_;
};

// ---------------------------------------------------------------- top video container

TEST_F(VideoWindowsTest, RenderTypeMakesItsSlotsFirstToLastTheOthersLastToFirst) {
  // The videoWnd attribute picks the role: 0 makes placeholders, 1 the render windows that receive
  // video, 2 the overlays drawn over them.
  for (int type : {0, 1, 2}) {
    auto* top = Make<CTopVideoContainerWnd>(L"<topVideoContainer videoWnd=\"" + std::to_wstring(type) +
                                            L"\" pos=\"0,0,-0,-0\"/>");
    ASSERT_NE(top, nullptr) << type;
    std::vector<int> order;
    for (SOUI::SWindow* c : top->GetSlotParent()->Children()) {
      // The slot parent can hold other children, such as the overlay type's extra windows, so the
      // cast picks out the slots before they are counted.
      if (auto* slot = dynamic_cast<CVideoContainerWnd*>(c)) {
        order.push_back(slot->GetIndex());
        EXPECT_EQ(slot->GetType(), type);
        EXPECT_FALSE(slot->IsVisible()) << "every slot starts hidden";
      }
    }
    ASSERT_EQ(order.size(), 20u) << type;
    // Child order is drawing order, later children on top. The render type therefore runs 0 to 19
    // and the other two 19 to 0.
    EXPECT_EQ(order.front(), type == 1 ? 0 : 19) << type;
    EXPECT_EQ(order.back(), type == 1 ? 19 : 0) << type;
    // Only the overlay type holds the central teacher overlay and the document camera's.
    EXPECT_EQ(top->GetTeacherContainer() != nullptr, type == 2) << type;
    if (type == 2) {
      // The teacher window inside the student overlays is the central variant, type 3, not the
      // column overlay of type 2.
      EXPECT_EQ(top->GetTeacherContainer()->GetType(), 3);
    }
    EXPECT_EQ(top->FindChildByName(L"highmeterContainer") != nullptr, type == 2) << type;
    EXPECT_TRUE(top->GetSlotParent()->IsMsgTransparent()) << "clicks pass to the layer below";
    // Removes this container before the next type is made, so the root holds a single top
    // container in each pass.
    top->DestroyWindow();
  }
}

// Every online student on stage gets the slot's render window bound to its
// camera at the teacher's rectangle; a student off stage is parked hidden.
TEST_F(VideoWindowsTest, RelayoutShowsPlacesAndBindsTheStudentsOnStage) {
  auto* top = Make<CTopVideoContainerWnd>(L"<topVideoContainer videoWnd=\"1\" pos=\"0,0,-0,-0\"/>");
  ASSERT_NE(top, nullptr);
  // Both must be online before the relayout, as an offline student's camera would be recorded with
  // a null view instead.
  Online(kOtherUid);
  Online(kThirdUid);
  OnStage({{kOtherUid, FreeRect(0.5, 0.5, 0.75, 0.75)}, {kThirdUid, FreeRect(0, 0, 0.25, 0.25)}});
  bindings_.clear();
  // Command 2 is the relayout: it shows, places and binds the slots from the registry and the
  // model.
  top->OnCommand(2, 0);
  // Slots are handed out from the top down, so the first student put on stage is in 19 and the
  // second in 18.
  CVideoContainerWnd* other = top->GetSlot(19);
  CVideoContainerWnd* third = top->GetSlot(18);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(other->IsVisible());
  EXPECT_TRUE(third->IsVisible());
  // Worked through: the width is 1520 and the height 855, so left is 28 + 760 = 788 and top 70 +
  // 427.5, cut to 497. Right is 28 + 1140 = 1168 and bottom 70 + 641.25, cut to 711. Fractions are
  // dropped, not rounded.
  EXPECT_EQ(PosOf(other), "788,497,1168,711") << "(0.5,0.5,0.75,0.75) of the area (28,70,1548,925)";
  ASSERT_NE(other->GetRenderHwnd(), nullptr);
  // Slot 18 comes before 19 although its student was put on stage second: the relayout goes by
  // slot index, not by stage order.
  EXPECT_THAT(bindings_, ElementsAre(Binding{"remote", third->GetRenderHwnd(), 1, kThirdCam},
                                     Binding{"remote", other->GetRenderHwnd(), 1, kOtherCam}))
      << "slots in ascending order, each its own view";
  // Slots without a student on stage are both hidden and moved to a fixed 50 x 50 rectangle, so no
  // old stage position stays behind.
  for (int i = 0; i < 18; ++i) {
    EXPECT_FALSE(top->GetSlot(i)->IsVisible()) << i;
    EXPECT_EQ(PosOf(top->GetSlot(i)), "0,0,50,50") << i;
  }
  // Leaving the stage hides the slot at the next relayout; the slot keeps its owner.
  Student(kThirdUid)->SetOnCentral(false);
  bindings_.clear();
  top->OnCommand(2, 0);
  EXPECT_FALSE(third->IsVisible());
  EXPECT_EQ(PosOf(third), "0,0,50,50");
  // Asking again returns 18 and not a new number, which shows that leaving the stage does not
  // release the slot.
  EXPECT_EQ(CVideoSlotRegistry::GetInstance().GetOrAssignSlot(kThirdUid), 18);
  // Empty also means that the slot which was just hidden does not unbind its camera by itself.
  EXPECT_THAT(bindings_, IsEmpty()) << "the one still on stage keeps its binding, handed on once";
}

TEST_F(VideoWindowsTest, AStudentWhoLeftTheChannelIsUnboundAndPlaceholdersNeverShow) {
  auto* render = Make<CTopVideoContainerWnd>(L"<topVideoContainer videoWnd=\"1\" pos=\"0,0,-0,-0\"/>");
  auto* occupy = Make<CTopVideoContainerWnd>(L"<topVideoContainer videoWnd=\"0\" pos=\"0,0,-0,-0\"/>");
  // Online is left out on purpose: the student holds a slot and a rectangle but is not in the
  // channel.
  OnStage({{kOtherUid, FreeRect(0, 0, 0.5, 0.5)}});
  bindings_.clear();
  render->OnCommand(2, 0);
  // The placeholder container runs the same relayout and must add nothing to the list, which is
  // why the expectation below has a single record.
  occupy->OnCommand(2, 0);
  // Offline: the camera uid is bound to no window.
  EXPECT_THAT(bindings_, ElementsAre(Binding{"remote", nullptr, 1, kOtherCam}));
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(occupy->GetSlot(i)->IsVisible()) << i;
  EXPECT_EQ(PosOf(occupy->GetSlot(19)), "0,0,50,50");
  // Command 4 binds every slot again; only the one holding a student binds.
  bindings_.clear();
  Online(kOtherUid);
  // Without this command the slot would still stand as unbound, since going online changes just
  // the model here. Slots with no student add no record.
  render->OnCommand(4, 0);
  EXPECT_THAT(bindings_, ElementsAre(Binding{"remote", render->GetSlot(19)->GetRenderHwnd(), 1, kOtherCam}));
}

// The overlay type applies the registry's order, first entry on top; the
// render type stacks the native windows in the same order.
TEST_F(VideoWindowsTest, StackingFollowsTheRegistryAndSkipsSlotsWithoutAContainer) {
  auto* overlays = Make<CTopVideoContainerWnd>(L"<topVideoContainer videoWnd=\"2\" pos=\"0,0,-0,-0\"/>");
  auto* renders = Make<CTopVideoContainerWnd>(L"<topVideoContainer videoWnd=\"1\" pos=\"0,0,-0,-0\"/>");
  // The two rectangles overlap, the case in which the stacking order decides what is seen.
  OnStage({{kOtherUid, FreeRect(0, 0, 0.5, 0.5)}, {kThirdUid, FreeRect(0.2, 0.2, 0.7, 0.7)}});
  CVideoSlotRegistry& registry = CVideoSlotRegistry::GetInstance();
  registry.BringSlotToTop(-1);  // no slot was free: nothing to bring forward
  // Slot 19 is brought forward first and 18 after it, so the order begins 18, 19, 0 and ends with
  // 17.
  ASSERT_EQ(registry.GetZOrder().front(), 18) << "the last of the stage ends on top";
  ASSERT_EQ(registry.GetZOrder().size(), 20u);
  // Command 35 applies the registry's order to the child windows. The order is front to back and
  // children are drawn back to front, so the list ends up reversed.
  overlays->OnCommand(35, 0);
  const std::vector<SOUI::SWindow*> kids = overlays->GetSlotParent()->Children();
  EXPECT_EQ(kids.back(), overlays->GetSlot(18)) << "drawn last, so on top";
  EXPECT_EQ(kids[kids.size() - 2], overlays->GetSlot(19));
  EXPECT_EQ(kids[kids.size() - 3], overlays->GetSlot(0));

  HWND first = renders->GetSlot(18)->GetRenderHwnd();
  HWND second = renders->GetSlot(19)->GetRenderHwnd();
  // The argument is the window to stack behind; null starts without one. The returned window is
  // the lowest of the stack, so a caller can go on stacking below it.
  HWND last = renders->StackRenderWindows(nullptr);
  ASSERT_NE(last, nullptr);
  // Each next render window lies directly behind the one before it.
  EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
  EXPECT_EQ(last, renders->GetSlot(17)->GetRenderHwnd()) << "the last of the order is handed back";
}

// ---------------------------------------------------------------- student slot

struct GeometryRow {
  const char* name;
  bool onStage;
  // With 1, the free layout, the picture fills a slot on stage; with 0 it is inset by a border.
  int layoutMode;
  int scale;
  const char* render;   // the render window's rectangle in the slot
  const char* overlay;  // the overlay's picture frame
};

// Adds the row parameter to the classroom fixture, so each geometry case gets its own fresh
// registry, model and host.
class SlotGeometryTest : public VideoWindowsTest, public ::testing::WithParamInterface<GeometryRow> {};

// The overlay's frame lies exactly on the video at every scale.
TEST_P(SlotGeometryTest, RenderWindowAndOverlayShareTheirFrame) {
  const GeometryRow& row = GetParam();
  // Set before the two windows are created, so that they are built and laid out at the tested
  // scale.
  host_->SetScale(row.scale);
  // Both windows name index 19, the slot that the first student asked for in a clean registry
  // receives.
  auto* render = Make<CVideoContainerWnd>(L"<studentVideoContainer videoWnd=\"1\" index=\"19\" pos=\"0,0,10,10\"/>");
  auto* overlay = Make<CVideoContainerWnd>(L"<studentVideoContainer videoWnd=\"2\" index=\"19\" pos=\"0,0,10,10\"/>");
  ASSERT_NE(render, nullptr);
  ASSERT_NE(overlay, nullptr);
  ASSERT_NE(overlay->GetController(), nullptr);
  if (row.onStage) OnStage({{kOtherUid, FreeRect(0, 0, 1, 1)}});
  // Off stage the student still needs a slot, or the windows of index 19 would have nobody to
  // show. Only the on-stage mark and the rectangle are left out.
  if (!row.onStage) Student(kOtherUid)->SetVideoIndex(CVideoSlotRegistry::GetInstance().GetOrAssignSlot(kOtherUid));
  model().SetLayoutMode(row.layoutMode);
  // The slot is 160 x 120, itself a four to three shape, so the off-stage picture covers it
  // completely: 160 * 3 / 4 = 120.
  RECT rc{100, 200, 260, 320};
  // Command 18 places the window. Its integer parameter carries the address of a RECT, so it must
  // be cast and the RECT must be alive during the call.
  render->OnCommand(18, reinterpret_cast<std::intptr_t>(&rc));
  overlay->OnCommand(18, reinterpret_cast<std::intptr_t>(&rc));
  EXPECT_EQ(PosOf(render), "100,200,260,320");
  EXPECT_EQ(PosOf(render->GetRenderHolder()), row.render);
  // The no-video picture and the border both have to match the video, or a strip of video would
  // show beside them.
  EXPECT_EQ(PosOf(overlay->GetController()->FindChildByName(L"wnd_imgContrainer")), row.overlay);
  EXPECT_EQ(PosOf(overlay->GetController()->FindChildByName(L"wnd_video_fg_border")), row.overlay);
}

// The inset is 3 at scale 100 and grows with the scale: 6 at 200, and at 150 the 4.5 is rounded up
// to 5. It is taken off each side, so at 150 the right edge is 160 - 5 = 155 and the bottom 120 -
// 5 = 115.
INSTANTIATE_TEST_SUITE_P(
    Slots, SlotGeometryTest,
    ::testing::Values(GeometryRow{"OffStageIsAFourThreePictureAtTheTop", false, 0, 100, "0,0,160,120", "0,0,160,120"},
                      GeometryRow{"OnStageFreeLayoutFillsTheSlot", true, 1, 100, "0,0,160,120", "0,0,160,120"},
                      GeometryRow{"OnStageInsetAtScale100", true, 0, 100, "3,3,157,117", "3,3,157,117"},
                      GeometryRow{"OnStageInsetAtScale200", true, 0, 200, "6,6,154,114", "6,6,154,114"},
                      GeometryRow{"OnStageInsetAtScale150", true, 0, 150, "5,5,155,115", "5,5,155,115"}),
    [](const ::testing::TestParamInfo<GeometryRow>& info) { return info.param.name; });

// The own video: bound locally while the student is off stage, left to the
// stage's slot while on it; a classmate in a slot is bound remotely.
TEST_F(VideoWindowsTest, SelfVideoBindsLocallyOnlyOffStage) {
  // No index is given: selfvideoWnd ties the window to the own student instead of to a slot.
  auto* self = Make<CVideoContainerWnd>(L"<studentVideoContainer videoWnd=\"1\" selfvideoWnd=\"1\" pos=\"0,0,10,10\"/>");
  ASSERT_NE(self, nullptr);
  Online(kOwnUid);
  bindings_.clear();
  // Command 19 binds the camera. The own one is recorded as "local", with no need for a slot or a
  // stage position.
  self->OnCommand(19, 0);
  EXPECT_THAT(bindings_, ElementsAre(Binding{"local", self->GetRenderHwnd(), 1, kOwnCam}));
  // Off stage it sits in the lower box of the right column.
  self->OnCommand(17, 0);
  EXPECT_EQ(PosOf(self), "1584,427,1888,712");
  OnStage({{kOwnUid, FreeRect(0, 0, 0.5, 0.5)}});
  bindings_.clear();
  // The student is now on stage, so the self window must stay out of it, or it would take the
  // camera away from the stage's slot.
  self->OnCommand(19, 0);
  EXPECT_THAT(bindings_, IsEmpty());
  // A refresh for another uid changes nothing.
  RECT moved{1, 2, 3, 4};
  self->OnCommand(18, reinterpret_cast<std::intptr_t>(&moved));
  self->OnCommand(17, kOtherUid);
  EXPECT_EQ(PosOf(self), "1,2,3,4");
}

// A camera that another window or the command handler bound elsewhere in
// between is bound again when its slot shows it once more: the slot's memory
// of its own last binding is not the engine's.
TEST_F(VideoWindowsTest, AStudentBackOnStageIsBoundAgainWhereverTheCameraWentMeanwhile) {
  auto* top = Make<CTopVideoContainerWnd>(L"<topVideoContainer videoWnd=\"1\" pos=\"0,0,-0,-0\"/>");
  auto* self = Make<CVideoContainerWnd>(L"<studentVideoContainer videoWnd=\"1\" selfvideoWnd=\"1\" pos=\"0,0,10,10\"/>");
  ASSERT_NE(top, nullptr);
  ASSERT_NE(self, nullptr);
  // The own student gets slot 19 and the classmate 18, which fixes the order of the records
  // expected at the end.
  Online(kOwnUid);
  Online(kOtherUid);
  OnStage({{kOwnUid, FreeRect(0, 0, 0.25, 0.25)}, {kOtherUid, FreeRect(0.5, 0.5, 0.75, 0.75)}});
  // First binding: both slots now remember their camera and window.
  top->OnCommand(2, 0);
  const HWND ownSlot = top->GetSlot(19)->GetRenderHwnd(), otherSlot = top->GetSlot(18)->GetRenderHwnd();
  ASSERT_NE(ownSlot, nullptr);
  ASSERT_NE(otherSlot, nullptr);
  // Off the stage: the own camera goes to the self window, the classmate's is
  // unbound by the command handler, as a ShowStudents without them does.
  Student(kOwnUid)->SetOnCentral(false);
  Student(kOtherUid)->SetOnCentral(false);
  // Takes the own camera into the self window. Slot 19 hears nothing of it, so its remembered
  // binding is no longer true.
  self->OnCommand(19, 0);
  std::shared_ptr<ICommandServices> services = MakeControlCenterCommandServices();
  ASSERT_NE(services->GetRtc(), nullptr);
  // Goes past the slots straight to the RTC service, so slot 18 also holds a binding that the
  // engine has dropped.
  services->GetRtc()->UnbindRemoteVideo(kOtherCam);
  // The relayout while both are off stage matters: the slots see their students gone and must not
  // treat the earlier binding as still in force later.
  top->OnCommand(2, 0);
  // Back on stage, in the same slots.
  OnStage({{kOwnUid, FreeRect(0, 0, 0.25, 0.25)}, {kOtherUid, FreeRect(0.5, 0.5, 0.75, 0.75)}});
  bindings_.clear();
  top->OnCommand(2, 0);
  self->OnCommand(19, 0);
  // Window and camera equal the first binding in both records, so a plain comparison with the last
  // one would have skipped them. Slot 18 comes first, and the self window adds nothing because its
  // student is on stage.
  EXPECT_THAT(bindings_, ElementsAre(Binding{"remote", otherSlot, 1, kOtherCam}, Binding{"local", ownSlot, 1, kOwnCam}));
}

TEST_F(VideoWindowsTest, NoBindWithoutACameraUidOrACreatedEngine) {
  auto* slot = Make<CVideoContainerWnd>(L"<studentVideoContainer videoWnd=\"1\" index=\"19\" pos=\"0,0,10,10\"/>");
  Online(kOtherUid);
  OnStage({{kOtherUid, FreeRect(0, 0, 1, 1)}});
  // Everything else needed for a binding is in place, so the missing engine alone explains the
  // empty list.
  harness_->rtcMgr()->SetCreated(false);
  bindings_.clear();
  slot->OnCommand(19, 0);
  EXPECT_THAT(bindings_, IsEmpty());
  harness_->rtcMgr()->SetCreated(true);
  slot->OnCommand(19, 0);
  // The attempt without an engine must not count as done. Had the slot remembered it, this second
  // command would be skipped as a repeat.
  EXPECT_EQ(bindings_.size(), 1u);
  // An empty slot binds nothing.
  auto* empty = Make<CVideoContainerWnd>(L"<studentVideoContainer videoWnd=\"1\" index=\"3\" pos=\"0,0,10,10\"/>");
  bindings_.clear();
  empty->OnCommand(19, 0);
  EXPECT_THAT(bindings_, IsEmpty());
}

// One case of the overlay's display state. The columns are inputs up to onStage; noVideo is the
// expected state, 1 when the picture for missing video is shown.
struct DisplayRow {
  const char* name;
  bool started;
  bool ended;
  bool online;
  int camera;  // 1 on, 2 off
  bool self;
  bool onStage;
  int noVideo;
};

class DisplayStateTest : public VideoWindowsTest, public ::testing::WithParamInterface<DisplayRow> {};

TEST_P(DisplayStateTest, NoVideoPictureFollowsClassStateAndCamera) {
  // The class state, the online state, the camera and the stage position are all set before the
  // overlay is created, and one refresh then has to derive the display from them.
  const DisplayRow& row = GetParam();
  const int uid = row.self ? kOwnUid : kOtherUid;
  if (row.online) Online(uid);
  Student(uid)->SetCameraState(row.camera);
  if (row.onStage) {
    OnStage({{uid, FreeRect(0, 0, 1, 1)}});
  } else {
    // A student who is off stage still owns a slot, so the difference to the other branch is the
    // stage mark and not a missing index.
    Student(uid)->SetVideoIndex(CVideoSlotRegistry::GetInstance().GetOrAssignSlot(uid));
  }
  // The end of class is reached by starting and then stopping, which gives state 3; with neither
  // call the state is 1. The rows for a finished class therefore set both flags.
  if (row.started) model().SetClassStarted(true);
  if (row.ended) model().SetClassStarted(false);
  ASSERT_EQ(model().GetClassState(), row.ended ? 3 : row.started ? 2 : 1);
  const std::wstring xml = row.self ? L"<studentVideoContainer videoWnd=\"2\" selfvideoWnd=\"1\" pos=\"0,0,10,10\"/>"
                                    : L"<studentVideoContainer videoWnd=\"2\" index=\"19\" pos=\"0,0,10,10\"/>";
  auto* overlay = Make<CVideoContainerWnd>(xml);
  ASSERT_NE(overlay, nullptr);
  // The parameter 0 makes the refresh apply to the self window and to the slot alike.
  overlay->OnCommand(17, 0);
  CVideoControllerWnd* c = overlay->GetController();
  EXPECT_EQ(c->GetDisplayState(), row.noVideo);
  // IsVisible gives a BOOL, so it is compared with FALSE to get a true bool for the comparison.
  EXPECT_EQ(c->FindChildByName(L"img_novideo")->IsVisible() != FALSE, row.noVideo == 1);
  EXPECT_EQ(c->FindChildByName(L"wnd_imgContrainer")->IsVisible() != FALSE, row.noVideo == 1);
  // The name rows: the full one for the own video, the compact one on the stage.
  EXPECT_EQ(c->FindChildByName(L"wnd_infoContainer")->IsVisible() != FALSE, row.self);
  EXPECT_EQ(c->FindChildByName(L"wnd_infoContainer_min")->IsVisible() != FALSE, !row.self);
  EXPECT_EQ(c->FindChildByName(L"text_user_Name")->GetWindowText(), Student(uid)->GetName());
  // The stage border belongs to a classmate's slot on stage; the self window goes without it even
  // when its student is there.
  EXPECT_EQ(c->FindChildByName(L"wnd_border_c")->IsVisible() != FALSE, !row.self && row.onStage);
}

// In class the picture needs an online student with the camera off, and for the own video also
// that the student is off stage. After class being online is enough: ClassOverOnline has the
// camera on and still expects 1. Before class it is never shown.
INSTANTIATE_TEST_SUITE_P(
    Overlays, DisplayStateTest,
    ::testing::Values(DisplayRow{"BeforeClassNever", false, false, true, 2, false, true, 0},
                      DisplayRow{"InClassCameraOff", true, false, true, 2, false, true, 1},
                      DisplayRow{"InClassCameraOn", true, false, true, 1, false, true, 0},
                      DisplayRow{"InClassOffline", true, false, false, 2, false, true, 0},
                      DisplayRow{"SelfOffStageCameraOff", true, false, true, 2, true, false, 1},
                      DisplayRow{"SelfOnStageLeavesItToTheStage", true, false, true, 2, true, true, 0},
                      DisplayRow{"ClassOverOnline", true, true, true, 1, false, true, 1},
                      DisplayRow{"ClassOverOffline", true, true, false, 1, false, true, 0}),
    [](const ::testing::TestParamInfo<DisplayRow>& info) { return info.param.name; });

// Drives the slot overlay through microphone on, off and an unknown value. The change in the model
// has no effect until command 89 names the slot's student.
TEST_F(VideoWindowsTest, MicrophoneStateShowsOrHidesBothWaves) {
  OnStage({{kOtherUid, FreeRect(0, 0, 1, 1)}});
  auto* overlay = Make<CVideoContainerWnd>(L"<studentVideoContainer videoWnd=\"2\" index=\"19\" pos=\"0,0,10,10\"/>");
  CVideoControllerWnd* c = overlay->GetController();
  SOUI::SWindow* wave = c->FindChildByName(L"apngani_mic_wave");
  SOUI::SWindow* waveMin = c->FindChildByName(L"apngani_mic_wave_min");
  Student(kOtherUid)->SetMicphoneState(1);
  Student(kOtherUid)->SetVolume(4);
  // Command 89 carries the uid whose microphone state changed, and the overlay then reads state
  // and volume from the model.
  overlay->OnCommand(89, kOtherUid);
  EXPECT_TRUE(wave->IsVisible() && waveMin->IsVisible());
  // Showing also means giving the wave a size of 24dp. The two name rows place it differently, so
  // their strings differ in the vertical part.
  EXPECT_EQ(PosOf(wave), "[8dp,|0dp,@24dp,@24dp");
  EXPECT_EQ(PosOf(waveMin), "[8dp,0dp,@24dp,@24dp");
  auto* volume = c->FindChildByName2<SOUI::SImageWnd>(L"img_mic_volume");
  // The volume is used directly as the icon index, so volume 4 selects icon 4.
  EXPECT_EQ(volume->GetIcon(), 4);
  EXPECT_TRUE(volume->IsVisible());
  // Another student's state is not this slot's.
  Student(kOtherUid)->SetMicphoneState(2);
  // The model already says off for this slot's student, so a wave that is still visible proves the
  // foreign uid was filtered out.
  overlay->OnCommand(89, kThirdUid);
  EXPECT_TRUE(wave->IsVisible());
  overlay->OnCommand(89, kOtherUid);
  EXPECT_FALSE(wave->IsVisible() || waveMin->IsVisible());
  // Besides being hidden, the wave shrinks to zero size, so it takes no room in the name row.
  EXPECT_EQ(PosOf(wave), "0dp,0dp,@0dp,@0dp");
  // An unknown state changes nothing.
  Student(kOtherUid)->SetMicphoneState(7);
  // State 7 is neither on nor off, so the wave keeps what the last known state left: hidden.
  overlay->OnCommand(89, kOtherUid);
  EXPECT_FALSE(wave->IsVisible());
}

TEST_F(VideoWindowsTest, PlaceholderShowsOnCentralOnlyInClassForAnOnlineStudentOnStage) {
  auto* occupy = Make<CVideoContainerWnd>(L"<studentVideoContainer videoWnd=\"0\" selfvideoWnd=\"1\" pos=\"0,0,10,10\"/>");
  ASSERT_NE(occupy->GetOccupy(), nullptr);
  // This picture tells that the student's video is on the stage at the moment, in place of the
  // video missing from the column.
  SOUI::SWindow* picture = occupy->GetOccupy()->FindChildByName(L"img_oncentral");
  Online(kOwnUid);
  OnStage({{kOwnUid, FreeRect(0, 0, 1, 1)}});
  occupy->OnCommand(17, 0);
  // The student is online and on stage already, so the class state alone holds the picture back.
  EXPECT_FALSE(picture->IsVisible()) << "before class";
  model().SetClassStarted(true);
  occupy->OnCommand(17, 0);
  EXPECT_TRUE(picture->IsVisible());
  EXPECT_FALSE(occupy->GetOccupy()->FindChildByName(L"wnd_video_fg_border")->IsVisible());
  // The placeholder always sits in the right column's lower box.
  EXPECT_EQ(PosOf(occupy), "1584,427,1888,712");
}

// ---------------------------------------------------------------- teacher

struct PlacementRow {
  const char* name;
  int type;
  bool central;
  bool courseware;  // placed at the courseware rectangle, else the teacher's
  // With -1 the visibility is not checked; 0 and 1 are the expected values for the two overlays,
  // which take turns.
  int visible;      // -1 unchanged
};

class TeacherPlacementTest : public VideoWindowsTest, public ::testing::WithParamInterface<PlacementRow> {};

TEST_P(TeacherPlacementTest, OnCentralMovesTheVideoAndSwapsTheOverlays) {
  const PlacementRow& row = GetParam();
  auto* teacher = Make<CTeacherVideoContainerWnd>(L"<teacherVideoContainer videoWnd=\"" + std::to_wstring(row.type) +
                                                  L"\" pos=\"0,0,10,10\"/>");
  ASSERT_NE(teacher, nullptr);
  Teacher()->SetOnCentral(row.central);
  // Command 15 reacts to the teacher moving between the column and the central area. The flag must
  // be set first, because the command itself carries no position.
  teacher->OnCommand(15, 0);
  const CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  const RECT want = row.courseware ? m.GetCoursewareRect(true) : m.GetTeacherVideoRect(true);
  // The position of a window that ends up hidden is left open. The brackets bring the pos text
  // into the form that RectText gives.
  if (row.visible != 0) {
    EXPECT_EQ("[" + PosOf(teacher) + "]", RectText(want));
  }
  if (row.visible >= 0) {
    EXPECT_EQ(teacher->IsVisible() != FALSE, row.visible == 1);
  }
  if (row.type == 1) {
    const LONG w = want.right - want.left, h = want.bottom - want.top;
    // On the central area the video fills the window. In the column it is a four to three picture
    // at the top: a width of 304 gives a height of 304 * 3 / 4 = 228.
    EXPECT_EQ(PosOf(teacher->GetRenderHolder()), row.central ? "0,0," + std::to_string(w) + "," + std::to_string(h)
                                                             : "0,0,304,228");
  }
}

// The two overlays are exact opposites: for either position one is shown and the other hidden. The
// placeholder does not move, so it fills the place that the video leaves in the column.
INSTANTIATE_TEST_SUITE_P(
    Teacher, TeacherPlacementTest,
    ::testing::Values(PlacementRow{"PlaceholderStaysInTheColumn", 0, true, false, -1},
                      PlacementRow{"RenderInTheColumn", 1, false, false, -1},
                      PlacementRow{"RenderOnCentralFillsTheCourseware", 1, true, true, -1},
                      PlacementRow{"ColumnOverlayShown", 2, false, false, 1},
                      PlacementRow{"ColumnOverlayHiddenOnCentral", 2, true, false, 0},
                      PlacementRow{"CentralOverlayHiddenInTheColumn", 3, false, false, 0},
                      PlacementRow{"CentralOverlayShownOnCentral", 3, true, true, 1}),
    [](const ::testing::TestParamInfo<PlacementRow>& info) { return info.param.name; });

// One case of the teacher's placeholder. The expected state is 0 for no picture, 1 for a teacher
// still to come, 2 for one who has left and 3 for one shown on the central area.
struct OccupyRow {
  const char* name;
  int classState;
  bool online;
  bool teaching;
  bool central;
  int state;
};

class TeacherOccupyTest : public VideoWindowsTest, public ::testing::WithParamInterface<OccupyRow> {};

TEST_P(TeacherOccupyTest, PlaceholderPictureFollowsTheClassAndTheTeacher) {
  const OccupyRow& row = GetParam();
  auto* teacher = Make<CTeacherVideoContainerWnd>(L"<teacherVideoContainer videoWnd=\"0\" pos=\"0,0,10,10\"/>");
  ASSERT_NE(teacher->GetOccupy(), nullptr);
  TeacherOnline(row.online);
  Teacher()->SetTeaching(row.teaching);
  Teacher()->SetOnCentral(row.central);
  if (row.classState >= 2) model().SetClassStarted(true);
  // State 3 needs both calls, as the class has to be started before it can be over.
  if (row.classState == 3) model().SetClassStarted(false);
  ASSERT_EQ(model().GetClassState(), row.classState);
  // Command 14 is the teacher window's general refresh, from which the placeholder works out its
  // state.
  teacher->OnCommand(14, 0);
  CTeacherVideoOccupyWnd* o = teacher->GetOccupy();
  EXPECT_EQ(o->GetState(), row.state);
  const struct {
    const wchar_t* name;
    int state;
  } pictures[] = {{L"img_teacoming", 1}, {L"wnd_teacoming", 1}, {L"img_tealeft", 2}, {L"wnd_tealeft", 2},
                  {L"img_oncentral", 3}};
  // Each picture is checked against the one state that shows it, so a picture left over from
  // another state fails too. State 1 and state 2 each have a picture and a second window.
  for (const auto& p : pictures) {
    EXPECT_EQ(o->FindChildByName(p.name)->IsVisible() != FALSE, row.state == p.state) << SOUI::ToUtf8(p.name);
  }
  // The shared background is on for any state but 0, where the video itself has to be seen.
  EXPECT_EQ(o->FindChildByName(L"wnd_imgContrainer")->IsVisible() != FALSE, row.state != 0);
  EXPECT_EQ(o->FindChildByName(L"text_user_Name")->GetWindowText(), L"Teacher");
}

// Before class the state is 1 whatever the teacher does. In class a teacher who is online and
// teaching gives 0, or 3 on the central area; lacking either one gives 1. After class it is the
// online state that decides between 1 and 2.
INSTANTIATE_TEST_SUITE_P(Teacher, TeacherOccupyTest,
                         ::testing::Values(OccupyRow{"BeforeClassComingEvenOnline", 1, true, true, false, 1},
                                           OccupyRow{"InClassTeaching", 2, true, true, false, 0},
                                           OccupyRow{"InClassTeachingOnCentral", 2, true, true, true, 3},
                                           OccupyRow{"OnlineNotYetTeaching", 2, true, false, false, 1},
                                           OccupyRow{"InClassOffline", 2, false, false, false, 1},
                                           OccupyRow{"AfterClassOnline", 3, true, false, false, 1},
                                           OccupyRow{"AfterClassLeft", 3, false, false, false, 2}),
                         [](const ::testing::TestParamInfo<OccupyRow>& info) { return info.param.name; });

TEST_F(VideoWindowsTest, TeacherOverlayShowsNameVolumeAndNoVideoButNoMicrophoneWave) {
  auto* teacher = Make<CTeacherVideoContainerWnd>(L"<teacherVideoContainer videoWnd=\"2\" pos=\"0,0,10,10\"/>");
  CTeacherVideoControllerWnd* c = teacher->GetController();
  ASSERT_NE(c, nullptr);
  TeacherOnline(true);
  Teacher()->SetTeaching(true);
  Teacher()->SetCameraState(2);
  // The microphone is on, the state in which a student's overlay shows its wave, so the hidden
  // wave below is down to the teacher's overlay and not to the input.
  Teacher()->SetMicphoneState(1);
  Teacher()->SetVolume(5);
  model().SetClassStarted(true);
  teacher->OnCommand(14, 0);
  // Command 84 brings the microphone and volume into the overlay; the general refresh before it
  // sets the name and the display state.
  teacher->OnCommand(84, classroom_test::kTeacherUid);
  EXPECT_EQ(c->GetDisplayState(), 1);
  EXPECT_TRUE(c->FindChildByName(L"img_novideo")->IsVisible());
  EXPECT_EQ(c->FindChildByName(L"text_user_Name")->GetWindowText(), L"Teacher");
  EXPECT_FALSE(c->FindChildByName(L"apngani_mic_wave")->IsVisible());
  EXPECT_EQ(PosOf(c->FindChildByName(L"apngani_mic_wave")), "0dp,0dp,@0dp,@0dp");
  EXPECT_EQ(c->FindChildByName2<SOUI::SImageWnd>(L"img_mic_volume")->GetIcon(), 5);
  Teacher()->SetCameraState(1);
  // Command 83 follows a camera change and has to bring the display state back to 0 without a full
  // refresh.
  teacher->OnCommand(83, classroom_test::kTeacherUid);
  EXPECT_EQ(c->GetDisplayState(), 0);
  EXPECT_EQ(PosOf(c->FindChildByName(L"wnd_imgContrainer")), "0,0,304,228");
}

// The teacher's view is bound once; the same binding again is skipped, an
// offline teacher is unbound and a teacher coming back is bound again.
TEST_F(VideoWindowsTest, TeacherBindingIsHandedOnOnlyWhenItChanges) {
  auto* teacher = Make<CTeacherVideoContainerWnd>(L"<teacherVideoContainer videoWnd=\"1\" pos=\"0,0,10,10\"/>");
  ASSERT_NE(teacher->GetRenderHwnd(), nullptr);
  // A set connect flag stands for a live channel; the later part of the test clears it to make the
  // window forget its binding.
  model().SetConnectFlag(1);
  TeacherOnline(true);
  bindings_.clear();
  // Thirty repeats of the bind command and then the refresh commands must come to a single record,
  // so the window compares with its last binding before it calls the adapter.
  for (int i = 0; i < 30; ++i) teacher->OnCommand(16, 0);
  for (std::int32_t refresh : {14, 15, 83, 84, 85, 86}) teacher->OnCommand(refresh, 0);
  EXPECT_THAT(bindings_, ElementsAre(Binding{"remote", teacher->GetRenderHwnd(), 1, kTeacherCam}));
  // Unbinding counts as a change: it is handed on with a null view and also replaces the
  // remembered binding, so the return below is new again.
  TeacherOnline(false);
  teacher->OnCommand(16, 0);
  TeacherOnline(true);
  teacher->OnCommand(16, 0);
  // The list was not cleared, so the first record is still the one from before and the two after
  // it are the unbind and the new bind.
  EXPECT_THAT(bindings_, ElementsAre(Binding{"remote", teacher->GetRenderHwnd(), 1, kTeacherCam},
                                     Binding{"remote", nullptr, 1, kTeacherCam},
                                     Binding{"remote", teacher->GetRenderHwnd(), 1, kTeacherCam}));
  // The channel lost forgets the binding: the engine forgot it too.
  model().ClearConnectFlag(1);
  // The refresh while disconnected is what lets the window notice the loss. The teacher, camera
  // and view are the same afterwards, and the fourth record appears just because the memory was
  // dropped.
  teacher->OnCommand(14, 0);
  model().SetConnectFlag(1);
  teacher->OnCommand(16, 0);
  EXPECT_EQ(bindings_.size(), 4u);
  // Without the engine, no bind at all.
  harness_->rtcMgr()->SetCreated(false);
  // Going offline would normally add an unbind record, so the unchanged count shows that this call
  // is held back as well.
  TeacherOnline(false);
  teacher->OnCommand(16, 0);
  EXPECT_EQ(bindings_.size(), 4u);
}

// ---------------------------------------------------------------- document camera

TEST_F(VideoWindowsTest, DocumentCameraShowsWhileEitherVideoIsOnAtItsRectangle) {
  auto* render = Make<CHighMeterVideoContainerWnd>(
      L"<highmeterVideoContainer name=\"highmeterContainer\" videoWnd=\"1\" pos=\"0,0,10,10\" visible=\"0\"/>");
  auto* overlay = Make<CHighMeterVideoContainerWnd>(
      L"<highmeterVideoContainer videoWnd=\"2\" pos=\"0,0,10,10\" visible=\"0\"/>");
  ASSERT_NE(render->GetRenderHwnd(), nullptr);
  ASSERT_NE(overlay->GetController(), nullptr);
  // Command 22 updates both visibility and position. The window gets its rectangle even while it
  // stays hidden.
  render->OnCommand(22, 0);
  EXPECT_FALSE(render->IsVisible());
  EXPECT_EQ(PosOf(render), "28,70,1548,925") << "the whole area";
  // The shared screen and the document camera use the same window, and either flag is enough to
  // show it.
  Teacher()->SetScreenShareShown(true);
  render->OnCommand(22, 0);
  overlay->OnCommand(22, 0);
  EXPECT_TRUE(render->IsVisible());
  EXPECT_TRUE(overlay->GetController()->IsVisible());
  // The margin is zero while the picture takes the whole area, so there is no frame around it.
  EXPECT_EQ(SOUI::ToUtf8(overlay->GetController()->GetAttribute(L"margin-x")), "0dp");
  // Display mode 1: the teacher's rectangle, framed.
  model().SetIntOption(1);
  // Resolved on the same area as a student's rectangle, so (0.5,0.5,0.75,0.75) again gives
  // 788,497,1168,711. The frame is a margin of 4dp.
  CVideoSlotRegistry::GetInstance().SetHighMeterRect(VideoFreeRect(FreeRect(0.5, 0.5, 0.75, 0.75)));
  overlay->OnCommand(22, 0);
  EXPECT_EQ(PosOf(overlay), "788,497,1168,711");
  EXPECT_EQ(SOUI::ToUtf8(overlay->GetController()->GetAttribute(L"margin-y")), "4dp");
  Teacher()->SetScreenShareShown(false);
  render->OnCommand(22, 0);
  EXPECT_FALSE(render->IsVisible());
  // Set after the share was turned off and the window hidden, so this flag alone brings it back.
  Teacher()->SetHighMeterShown(true);
  render->OnCommand(22, 0);
  EXPECT_TRUE(render->IsVisible());
}

TEST_F(VideoWindowsTest, SharedScreenIsFittedTheDocumentCameraFilled) {
  auto* render = Make<CHighMeterVideoContainerWnd>(L"<highmeterVideoContainer videoWnd=\"1\" pos=\"0,0,10,10\"/>");
  HWND view = render->GetRenderHwnd();
  bindings_.clear();
  // Both sources arrive under the one camera uid, so the uid cannot tell them apart; the flag that
  // is set decides the render mode.
  Teacher()->SetScreenShareShown(true);
  render->OnCommand(24, 0);
  Teacher()->SetScreenShareShown(false);
  Teacher()->SetHighMeterShown(true);
  render->OnCommand(24, 0);
  // Each bind gives two records: the view with its mode, then a separate mode call without a view.
  // Mode 2 fits the whole shared screen in, mode 1 fills the window with the document camera.
  EXPECT_THAT(bindings_, ElementsAre(Binding{"remote", view, 2, kTeacherHighCam}, Binding{"mode", nullptr, 2, kTeacherHighCam},
                                     Binding{"remote", view, 1, kTeacherHighCam},
                                     Binding{"mode", nullptr, 1, kTeacherHighCam}));
  // The overlay type has no render window: no bind.
  auto* overlay = Make<CHighMeterVideoContainerWnd>(L"<highmeterVideoContainer videoWnd=\"2\" pos=\"0,0,10,10\"/>");
  bindings_.clear();
  overlay->OnCommand(24, 0);
  EXPECT_THAT(bindings_, IsEmpty());
  // Before the first layout pass the area is empty.
  CVideoSlotRegistry::GetInstance().ResetForTesting();
  // With the registry reset there is no area to resolve against, and command 23 must then give an
  // empty rectangle and not keep the old one.
  render->OnCommand(23, 0);
  EXPECT_EQ(PosOf(render), "0,0,0,0");
}

// ---------------------------------------------------------------- central area

struct PictureRow {
  const char* name;
  bool afterFiveSeconds;
  int classState;
  bool teacher;
  bool online;
  bool teaching;
  int picture;
};

// Replaces the clock with one that the test moves by hand, so spans of five seconds or ninety
// minutes pass at once and end on an exact millisecond.
class CentralPictureTest : public VideoWindowsTest, public ::testing::WithParamInterface<PictureRow> {
 protected:
  void SetUp() override {
    VideoWindowsTest::SetUp();
    win32::UseManualClock(1'000'000);
  }
  void TearDown() override {
    // The clock is shared by the whole process, so it has to be put back or later tests would run
    // on a standing one.
    win32::UseRealClock();
    VideoWindowsTest::TearDown();
  }
};

TEST_P(CentralPictureTest, PictureFollowsTheClassAndTheTeacher) {
  const PictureRow& row = GetParam();
  auto* central = Make<CCentralVideoContainerWnd>(L"<centralVideoContainer pos=\"0,0,10,10\"/>");
  ASSERT_NE(central, nullptr);
  // Removes all users, so the area has to cope with a null teacher; the teacher's settings are
  // skipped in that case.
  if (!row.teacher) model().ClearUsers();
  if (row.teacher) {
    TeacherOnline(row.online);
    Teacher()->SetTeaching(row.teaching);
  }
  if (row.classState >= 2) model().SetClassStarted(true);
  if (row.classState == 3) model().SetClassStarted(false);
  // Command 13 starts the five-second welcome, during which the other inputs do not count.
  central->OnCommand(13, 0);
  if (row.afterFiveSeconds) {
    win32::AdvanceClock(5000);
    // Moving the clock runs nothing by itself. This frame is where the area can notice that the
    // span is over.
    host_->RunTimelineFrame();
  }
  central->OnCommand(10, 0);
  EXPECT_EQ(central->GetPicture(), row.picture);
  // Entry 0 is null because picture 0 means none; the loop starts at 1 to skip it.
  const wchar_t* const names[] = {nullptr, L"img_class_wait", L"img_class_before", L"img_class_notes", L"img_class_after"};
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(central->FindChildByName(names[i])->IsVisible() != FALSE, row.picture == i) << i;
  EXPECT_EQ(central->FindChildByName(L"wnd_imageContainer")->IsVisible() != FALSE, row.picture != 0);
}

// The welcome outranks all else in the first row, even a class being taught. After it, state 1
// gives the notes and state 3 the closing picture. In class the waiting picture stays until the
// teacher is online and teaching, and then it makes way for the courseware.
INSTANTIATE_TEST_SUITE_P(
    Central, CentralPictureTest,
    ::testing::Values(PictureRow{"FirstSecondsAlwaysBeforeClass", false, 2, true, true, true, 2},
                      PictureRow{"NotesBeforeTheClass", true, 1, true, true, false, 3},
                      PictureRow{"TeachingShowsTheCourseware", true, 2, true, true, true, 0},
                      PictureRow{"OnlineNotTeachingWaits", true, 2, true, true, false, 1},
                      PictureRow{"OfflineWaits", true, 2, true, false, false, 1},
                      PictureRow{"ClassOver", true, 3, true, false, false, 4},
                      PictureRow{"NoTeacherNothing", true, 2, false, false, false, 0}),
    [](const ::testing::TestParamInfo<PictureRow>& info) { return info.param.name; });

// On a busy thread the frame timer can lag behind: the next command after
// the welcome's five seconds ends it all the same.
TEST_F(CentralPictureTest, TheWelcomeEndsWithItsSpanWhenNoFrameCameMeanwhile) {
  auto* central = Make<CCentralVideoContainerWnd>(L"<centralVideoContainer pos=\"0,0,10,10\"/>");
  TeacherOnline(true);
  Teacher()->SetTeaching(true);
  model().SetClassStarted(true);
  central->OnCommand(13, 0);
  // One millisecond short of the span, so the welcome must still stand; the next step reaches 5000
  // exactly and ends it. No timeline frame is run in between, so the command has to check the
  // clock itself.
  win32::AdvanceClock(4999);
  central->OnCommand(10, 0);
  EXPECT_EQ(central->GetPicture(), CCentralVideoContainerWnd::kBeforeClass);
  win32::AdvanceClock(1);
  central->OnCommand(10, 0);
  EXPECT_EQ(central->GetPicture(), CCentralVideoContainerWnd::kNone);
  EXPECT_FALSE(central->FindChildByName(L"img_class_before")->IsVisible());
}

TEST_F(CentralPictureTest, BeforeClassPeriodEndsByItselfAndTheCountdownRunsToTheStart) {
  auto* central = Make<CCentralVideoContainerWnd>(L"<centralVideoContainer pos=\"0,0,10,10\"/>");
  LessonInfo lesson = model().GetLessonInfo();
  // The start lies 5405.4 seconds ahead. The extra 400 ms keep the remaining time off a full
  // second, so small delays do not change the digits shown.
  lesson.startTick = static_cast<std::int64_t>(GetTickCount64()) + (90 * 60 + 5) * 1000 + 400;
  model().SetLessonInfo(lesson);
  central->OnCommand(10, 0);
  EXPECT_EQ(central->GetPicture(), CCentralVideoContainerWnd::kBeforeClass) << "before command 13";
  // A frame without a preceding command 13 must not end a span that never began.
  host_->RunTimelineFrame();
  EXPECT_EQ(central->GetPicture(), CCentralVideoContainerWnd::kBeforeClass) << "no start tick yet";
  central->OnCommand(13, 0);
  central->OnCommand(13, 0);  // a second start registers once
  // Two handlers would run the countdown twice per frame, and one would be left behind when the
  // window goes.
  EXPECT_EQ(host_->TimelineHandlerCount(), 1u);
  SOUI::SWindow* minutes = central->FindChildByName(L"text_classnotes_minutes");
  SOUI::SWindow* seconds = central->FindChildByName(L"text_classnotes_seconds");
  host_->RunTimelineFrame();
  // Minutes are not split into hours: 5405 whole seconds show as 90 and 05, the seconds padded to
  // two digits.
  EXPECT_EQ(minutes->GetWindowText(), L"90");
  EXPECT_EQ(seconds->GetWindowText(), L"05");
  EXPECT_TRUE(central->FindChildByName(L"wnd_notes_timer")->IsVisible());
  win32::AdvanceClock(4999);
  host_->RunTimelineFrame();
  EXPECT_EQ(central->GetPicture(), CCentralVideoContainerWnd::kBeforeClass);
  win32::AdvanceClock(1);
  host_->RunTimelineFrame();
  EXPECT_EQ(central->GetPicture(), CCentralVideoContainerWnd::kNotes) << "5 s after command 13, no command needed";
  // Together with the 5000 ms before, this moves the clock by 5346 seconds. Of the 5405.4 seconds
  // 59.4 remain, shown as 00 and 59.
  win32::AdvanceClock((90 * 60 + 5) * 1000 - 5000 - 59 * 1000);
  host_->RunTimelineFrame();
  EXPECT_EQ(minutes->GetWindowText(), L"00");
  EXPECT_EQ(seconds->GetWindowText(), L"59");
  // Goes 0.6 seconds past the start, so the test covers a negative rest: the countdown stops and
  // the message takes the timer's place.
  win32::AdvanceClock(60 * 1000);
  host_->RunTimelineFrame();
  EXPECT_FALSE(central->IsCountdownRunning());
  EXPECT_FALSE(central->FindChildByName(L"wnd_notes_timer")->IsVisible());
  EXPECT_TRUE(central->FindChildByName(L"text_notes_msg")->IsVisible());
  // The document camera's marker and the placement.
  Teacher()->SetHighMeterShown(true);
  central->OnCommand(10, 0);
  EXPECT_TRUE(central->FindChildByName(L"wnd_shareingScreen")->IsVisible());
  RECT rc{10, 20, 300, 400};
  central->OnCommand(11, reinterpret_cast<std::intptr_t>(&rc));
  // A null rectangle is ignored, so the position from the call before it remains.
  central->OnCommand(11, 0);
  EXPECT_EQ(PosOf(central), "10,20,300,400");
  // Its real-window child carries the container's address as written data.
  ASSERT_NE(central->GetRealWnd(), nullptr);
  EXPECT_EQ(central->GetRealWnd()->GetUserData(), reinterpret_cast<ULONG_PTR>(central));
  EXPECT_EQ(central->GetRealWnd()->GetRealHwnd(), nullptr) << "no native window for this class";
  central->DestroyWindow();
  // The frame handler has to leave with the window, or the host would call into a destroyed one at
  // the next frame.
  EXPECT_EQ(host_->TimelineHandlerCount(), 0u);
}

// ---------------------------------------------------------------- courseware

// Takes the UI logic's posted host commands.
class ToastHost : public ILiveUIHost {
 public:
  ToastHost() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = L"KORVELTOASTHOST";
    RegisterClassExW(&wc);
    hwnd_ = CreateWindowExW(0, L"KORVELTOASTHOST", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }
  ~ToastHost() override { DestroyWindow(hwnd_); }
  HWND GetHostHwnd() const override { return hwnd_; }
  HWND GetTopLayerHwnd() const override { return hwnd_; }
  // Static because the window procedure has no instance to store into. It therefore outlives a
  // host, and a test has to clear it before use.
  static std::vector<std::wstring>& Toasts() {
    static std::vector<std::wstring> toasts;
    return toasts;
  }

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kUICommandPostMsg || msg == kUICommandSendMsg) {
      // The message passes ownership: wp is the address of a heap record which this side has to
      // free. The unique_ptr does so on each path, including the early return.
      std::unique_ptr<UICmdParams> record(reinterpret_cast<UICmdParams*>(wp));
      if (record && record->command == 46) {
        // Command 46 is the toast, and its param is a second heap object with its own type, so it
        // is freed separately from the record.
        std::unique_ptr<_ToastMsgData> toast(reinterpret_cast<_ToastMsgData*>(record->param));
        Toasts().push_back(toast->text);
      } else if (record) {
        // The type behind param depends on the command, so freeing is left to the function that
        // knows it.
        FreeUICommandRecord(record->command, record->param);
      }
      return 0;
    }
    // Messages sent while the window is being created also arrive here and need the default
    // handling, or the creation would fail.
    return DefWindowProcW(h, msg, wp, lp);
  }
  HWND hwnd_ = nullptr;
};

// One case of the courseware window. Visibility and loading are expected separately, since a
// lesson can show the window before there is a page to load.
struct CoursewareRow {
  const char* name;
  int useFlag;  // 0: the lesson uses courseware
  const char* address;
  bool started;
  bool visible;
  bool loads;
};

class CoursewareTest : public VideoWindowsTest, public ::testing::WithParamInterface<CoursewareRow> {};

TEST_P(CoursewareTest, VisibleByTheLessonLoadedOnceTheClassHasStarted) {
  const CoursewareRow& row = GetParam();
  LessonInfo lesson = model().GetLessonInfo();
  lesson.courseWareUseFlag = row.useFlag;
  lesson.courseWare = row.address;
  model().SetLessonInfo(lesson);
  auto* courseware = Make<CCoursewareContainerWnd>(L"<coursewareContainer pos=\"0,0,10,10\" visible=\"0\"/>");
  ASSERT_NE(courseware, nullptr);
  ASSERT_NE(courseware->GetPage(), nullptr) << "the page window of the real-window handler";
  // The first update runs before class in each case, so a later load can be traced to the start of
  // the class.
  courseware->OnCommand(29, 0);
  EXPECT_FALSE(courseware->IsLoaded()) << "not before the class has started";
  if (row.started) model().SetClassStarted(true);
  courseware->OnCommand(29, 0);
  EXPECT_EQ(courseware->IsVisible() != FALSE, row.visible);
  EXPECT_EQ(courseware->IsLoaded(), row.loads);
  if (row.loads) {
    // The address is extended by a query with the user type, lesson and user number. The log is
    // checked for the address part.
    EXPECT_EQ(SOUI::ToUtf8(courseware->GetPage()->GetUrl()),
              std::string(row.address) + "?user_type=0&lesson_id=10088&user_number=5001");
    EXPECT_TRUE(harness_->log.Contains("[ui] [courseware] [url] " + std::string(row.address)));
  }
}

// The use flag decides visibility alone: a lesson without an address still shows an empty window.
// Loading needs all three, the flag at 0, an address and a started class.
INSTANTIATE_TEST_SUITE_P(
    Courseware, CoursewareTest,
    ::testing::Values(CoursewareRow{"LoadsAfterTheStart", 0, "https://localhost:9/cw", true, true, true},
                      CoursewareRow{"VisibleAndEmptyBeforeTheStart", 0, "https://localhost:9/cw", false, true, false},
                      CoursewareRow{"LessonWithoutCoursewareIsHidden", 1, "https://localhost:9/cw", true, false, false},
                      CoursewareRow{"NoAddressLoadsNothing", 0, "", true, true, false}),
    [](const ::testing::TestParamInfo<CoursewareRow>& info) { return info.param.name; });

TEST_F(VideoWindowsTest, CoursewareLoadsOnceTellsOfAFailedLoadAndGoesToTheBottom) {
  LessonInfo lesson = model().GetLessonInfo();
  lesson.courseWare = "https://localhost:9/cw";
  model().SetLessonInfo(lesson);
  model().SetClassStarted(true);
  auto* courseware = Make<CCoursewareContainerWnd>(L"<coursewareContainer pos=\"0,0,10,10\"/>");
  Korvel::CefWnd* page = courseware->GetPage();
  ASSERT_NE(page, nullptr);
  courseware->OnCommand(29, 0);
  // Serves as a marker: if the next update loaded again, it would replace this address with the
  // lesson's.
  page->LoadUrl(L"about:blank");
  courseware->OnCommand(29, 0);
  EXPECT_EQ(page->GetUrl(), L"about:blank") << "a second update does not load again";
  ToastHost host;
  ToastHost::Toasts().clear();
  // Set before the event is fired, so the toast has a window to go to.
  harness_->center()->GetClassRoomUILogic()->SetHost(&host);
  Korvel::EventWebLoadErr error(nullptr);
  // Fires the load error directly instead of waiting for a failing connection. The handler runs
  // within this call, so the handled flag can be read right after it.
  page->GetEventSet()->FireEvent(error);
  EXPECT_TRUE(error.handled);
  // The toast comes as a posted message, so the queue has to be pumped before the text arrives.
  EXPECT_TRUE(harness_->PumpUntil([] { return !ToastHost::Toasts().empty(); }));
  // The host is a local object and the logic lives on in the harness, so the pointer is taken back
  // before the host is destroyed.
  harness_->center()->GetClassRoomUILogic()->SetHost(nullptr);
  EXPECT_THAT(ToastHost::Toasts(), ElementsAre(SOUI::SResProviderMgr::Strings().Get(L"live_error_msg_courseware_reloadfailed")));
  // Stacking: an empty handle leaves the page where it is.
  EXPECT_EQ(courseware->SetZOrderAfter(nullptr), page->m_hWnd);
  RECT rc{28, 70, 1548, 925};
  // Command 30 places the window on the RECT whose address it is given, here the full courseware
  // area.
  courseware->OnCommand(30, reinterpret_cast<std::intptr_t>(&rc));
  EXPECT_EQ(PosOf(courseware), "28,70,1548,925");
}

}  // namespace

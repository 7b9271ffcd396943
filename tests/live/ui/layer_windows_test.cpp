/*
 * Drives live layers 0 to 3 against temporary layout files and checks what each host command turns
 * into for the containers inside them. The fixture writes the layouts and registers them before
 * any layer exists, and MakeLayer then builds a layer and hands back its command handler. A test
 * sends a command through that handler and compares the entries left in the shared journal, in
 * order, with the strings it expects. Where the journal is cleared matters: before creation to
 * observe creation itself, after it to observe one command alone.
 */
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "soui/SResProvider.h"
#include "support/HostTesting.h"
#include "ui/LiveLayerWnds.h"
#include "ui/LiveLayoutMetrics.h"
#include "ui/TeacherVideoContainerWnd.h"
#include "shared/TestFolder.h"

namespace {

using host_testing::Entry;
using host_testing::LiveHostTest;
using host_testing::RectText;
using host_testing::TheJournal;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Layer layouts holding every container a layer may look for, over the
// library as authored.
const char kLayer0[] = R"(<include>
  <coursewareContainer name="coursewareContainer" pos="0,0,10,10"/>
  <highmeterVideoContainer name="highmeterContainer" pos="0,0,10,10"/>
  <topVideoContainer name="topVideoContainer" pos="0,0,10,10"/>
  <teacherVideoContainer name="teacherVideoContainer" pos="0,0,10,10"/>
  <studentVideoContainer name="studentVideoContainer" pos="0,0,10,10"/>
  <userListContainer name="userListContainer" pos="0,0,10,10"/>
  <centralVideoContainer name="centralVideoContainer" pos="0,0,10,10"/>
</include>)";

// The root size is zero here; MakeLayer passes the real 400 by 300 to Create.
std::string HostLayout(const char* body) {
  return std::string("<SOUI title=\"\" width=\"0\" height=\"0\"><root>") + body + "</root></SOUI>";
}

class LayerTest : public LiveHostTest {
 protected:
  void SetUp() override {
    LiveHostTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              korvel_test::TestFolderName("korvel-layers-");
    std::filesystem::create_directories(folder_ / "LAYOUT");
    // Layer 0 is a child control placed inside a host, so its file stays a bare include fragment.
    // Layers 1 to 3 are host windows and need the same containers inside a full SOUI document.
    Write("XML_LIVE_LAYER_0", kLayer0);
    const std::string layer0 = kLayer0;
    // Cuts the containers out of the include element: the first '>' is at index 8, so the text
    // starts at index 9 and runs up to the closing tag.
    const size_t from = layer0.find('>') + 1;
    const std::string all = layer0.substr(from, layer0.rfind("</include>") - from);
    for (const char* n : {"XML_LIVE_LAYER_1", "XML_LIVE_LAYER_2", "XML_LIVE_LAYER_3"}) Write(n, HostLayout(all.c_str()));
    auto* files = new SOUI::SResProviderFiles();
    ASSERT_TRUE(files->InitFolder(folder_.string()));
    SOUI::SResProviderMgr::AddResProvider(files);
    // Gives up the local reference once the manager has the provider; the pointer is not used
    // after this.
    files->Release();
    host_testing::InstallRecordingWindows(false, true);
  }
  void TearDown() override {
    // Windows go first, while the base fixture is still set up and the layout folder still exists.
    layer0Host_.reset();
    for (auto& layer : hosts_) {
      if (layer->IsWindow()) layer->DestroyWindow();
    }
    hosts_.clear();
    LiveHostTest::TearDown();
    // With an error code, remove_all reports failure without throwing, so a file that cannot be
    // deleted does not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  // Replaces a file of the same name, which lets a test swap a layout after SetUp. The temporary
  // stream closes at the end of the statement, so the file is complete on return. The LAYOUT
  // folder must already exist.
  void Write(const char* name, const std::string& xml) {
    std::ofstream(folder_ / "LAYOUT" / (std::string(name) + ".xml")) << xml;
  }

  // The layer of that number, created as the live window creates it.
  ICommandHandler* MakeLayer(int layer) {
    // The fixture keeps ownership, so callers must not delete the result. Asking for layer 0 again
    // replaces the previous layer 0 host, which ends the earlier handler.
    if (layer == 0) {
      layer0Host_ = std::make_unique<SOUI::SHostWnd>();
      layer0Doc_.load_string(HostLayout("").c_str());
      layer0Host_->SetLayoutXml(layer0Doc_.child("SOUI"));
      if (layer0Host_->Create(nullptr, WS_POPUP, 0, 0, 0, 400, 300) == nullptr) return nullptr;
      SOUI::SWindow* made = layer0Host_->GetRoot()->CreateChildren(
          L"<liveLayerWnd0 name=\"livelayer0\" pos=\"0dp, 0dp, -0dp, -0dp\" />");
      // Gives null both when no child was created and when the child is not a command handler.
      return dynamic_cast<ICommandHandler*>(made);
    }
    // A number outside 0 to 3 leaves this empty and ends in a null result, as a failed Create
    // does.
    std::unique_ptr<CLiveLayerHostWnd> host;
    if (layer == 1) host = std::make_unique<CLiveLayerWnd1>();
    if (layer == 2) host = std::make_unique<CLiveLayerWnd2>();
    if (layer == 3) host = std::make_unique<CLiveLayerWnd3>();
    if (!host || host->Create(nullptr, WS_POPUP, 0, 0, 0, 400, 300) == nullptr) return nullptr;
    // SendMessage returns only after the message is handled, so whatever the layer does in
    // response is already in the journal when the caller gets the pointer.
    host->SendMessage(WM_INITDIALOG);
    // The vector holds owning pointers, so handlers returned earlier stay valid when it grows. The
    // newest layer is at the back, which the student list test relies on.
    hosts_.push_back(std::move(host));
    return hosts_.back().get();
  }

  std::filesystem::path folder_;
  pugi::xml_document layer0Doc_;
  std::unique_ptr<SOUI::SHostWnd> layer0Host_;
  std::vector<std::unique_ptr<CLiveLayerHostWnd>> hosts_;
};

// One command sent to one layer, with the journal entries it must leave. The name also becomes the
// test's name, so it must be unique and hold only letters, digits or underscores.
struct LayerRow {
  const char* name;
  int layer;
  std::int32_t command;
  std::intptr_t param;
  std::vector<std::string> expected;
};
// GoogleTest finds this by argument lookup and prints the row's name in its messages instead of
// raw bytes.
void PrintTo(const LayerRow& c, std::ostream* os) { *os << c.name; }

// Builds entries in the order given, all with the same param. For example, {"teacher", 83} with
// param 9 becomes the single entry Entry("teacher", 83, 9).
std::vector<std::string> Cmds(std::initializer_list<std::pair<const char*, std::int32_t>> steps,
                              std::intptr_t param = 0) {
  std::vector<std::string> out;
  for (const auto& [who, cmd] : steps) out.push_back(Entry(who, cmd, param));
  return out;
}

// The order inside a row is part of the expectation. Command 33 on layer 0 must send 2, 14, 17, 22
// and 29 before 4, 16 and 19. Nonzero params show whether the value is forwarded: 83 on layer 0
// keeps its 9, while 13 on layer 3 arrives with 0 although 5 was sent. An empty list means the
// layer ignores the command.
std::vector<LayerRow> LayerRows() {
  return {
      {"L0Refresh", 0, 0, 0, Cmds({{"teacher", 14}, {"top", 2}, {"highmeter", 22}, {"courseware", 29}})},
      {"L0LayoutChange", 0, 5, 0, Cmds({{"top", 2}})},
      {"L0TeacherBind", 0, 16, 0, Cmds({{"teacher", 14}, {"teacher", 16}})},
      {"L0StudentBind", 0, 19, 0, Cmds({{"student", 17}, {"student", 19}})},
      {"L0HighMeter", 0, 26, 0, Cmds({{"highmeter", 22}, {"highmeter", 24}})},
      {"L0CoursewareReload", 0, 31, 0, Cmds({{"courseware", 31}})},
      {"L0ClassroomShown", 0, 33, 0,
       Cmds({{"top", 2},
             {"teacher", 14},
             {"student", 17},
             {"highmeter", 22},
             {"courseware", 29},
             {"top", 4},
             {"teacher", 16},
             {"student", 19}})},
      {"L0Refresh34", 0, 34, 0, Cmds({{"top", 2}, {"student", 17}, {"teacher", 14}, {"highmeter", 22}})},
      {"L0ClassStarted", 0, 56, 0, Cmds({{"courseware", 29}})},
      {"L0TeacherCameraKeepsParam", 0, 83, 9, Cmds({{"teacher", 83}}, 9)},
      {"L0TeacherNetworkKeepsParam", 0, 86, 3, Cmds({{"teacher", 86}}, 3)},
      {"L0StudentListIsNotHere", 0, 94, 1, {}},
      {"L0UnknownDoesNothing", 0, 77, 1, {}},
      {"L1Refresh", 1, 0, 0, Cmds({{"top", 2}, {"userlist", 27}, {"teacher", 14}, {"student", 17}})},
      {"L1Refresh34", 1, 34, 0, Cmds({{"top", 2}, {"userlist", 27}, {"teacher", 14}, {"student", 17}})},
      {"L1LayoutChange", 1, 6, 0, Cmds({{"top", 2}})},
      {"L1ClassroomShown", 1, 33, 0,
       Cmds({{"top", 2},
             {"userlist", 27},
             {"teacher", 14},
             {"student", 17},
             {"top", 4},
             {"teacher", 16},
             {"student", 19}})},
      {"L1TeacherVolumeKeepsParam", 1, 85, 6, Cmds({{"teacher", 85}}, 6)},
      {"L1StudentListKeepsParam94", 1, 94, 11, Cmds({{"userlist", 94}}, 11)},
      {"L1StudentListKeepsParam95", 1, 95, 12, Cmds({{"userlist", 95}}, 12)},
      {"L1StudentListKeepsParam98", 1, 98, 13, Cmds({{"userlist", 98}}, 13)},
      {"L1CentralIsNotHere", 1, 13, 5, {}},
      {"L2Refresh", 2, 0, 0, Cmds({{"highmeter", 22}})},
      {"L2HighMeter", 2, 26, 0, Cmds({{"highmeter", 22}})},
      {"L2TeacherIsNotHere", 2, 83, 1, {}},
      {"L3Refresh", 3, 0, 0, Cmds({{"teacher", 14}, {"central", 10}, {"top", 2}})},
      {"L3LayoutChange", 3, 5, 0, Cmds({{"top", 2}})},
      {"L3CentralDropsItsParam", 3, 13, 5, Cmds({{"central", 13}})},
      {"L3HighMeter", 3, 26, 0, Cmds({{"central", 10}})},
      {"L3ClassroomShown", 3, 33, 0, Cmds({{"top", 2}, {"central", 10}, {"teacher", 16}, {"top", 4}})},
      {"L3Refresh34", 3, 34, 0, Cmds({{"top", 2}, {"central", 10}, {"teacher", 14}})},
      {"L3TeacherCameraIsNotHere", 3, 83, 1, {}},
  };
}

class LayerDispatchTest : public LayerTest, public ::testing::WithParamInterface<LayerRow> {};

TEST_P(LayerDispatchTest, HostCommandBecomesContainerCommands) {
  const LayerRow& row = GetParam();
  ICommandHandler* layer = MakeLayer(row.layer);
  ASSERT_NE(layer, nullptr);
  // Drops what creation recorded; layer 1 already sends four commands by then.
  TheJournal().Clear();
  // The result is 0 for ignored commands too, so only the journal tells them apart.
  EXPECT_EQ(layer->OnCommand(row.command, row.param), 0);
  EXPECT_THAT(TheJournal().Take(), ElementsAreArray(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Layers, LayerDispatchTest, ::testing::ValuesIn(LayerRows()),
                         [](const ::testing::TestParamInfo<LayerRow>& info) { return info.param.name; });

// Layer 1 refreshes its containers once it has found them; the others wait
// for the live window's commands.
TEST_F(LayerTest, OnlyLayerOneRefreshesAtCreation) {
  for (int layer = 0; layer <= 3; ++layer) {
    // Cleared before creation, unlike in the dispatch test, because the entries made during
    // creation are the subject here.
    TheJournal().Clear();
    ASSERT_NE(MakeLayer(layer), nullptr) << layer;
    const std::vector<std::string> got = TheJournal().Take();
    if (layer == 1) {
      EXPECT_THAT(got, ElementsAreArray(Cmds({{"top", 2}, {"userlist", 27}, {"teacher", 14}, {"student", 17}})));
    } else {
      EXPECT_THAT(got, IsEmpty()) << layer;
    }
  }
}

// The layout pass hands each container its rectangle below the toolbar:
// the teacher's box, the lower box of the right column, or the courseware.
TEST_F(LayerTest, LayoutPassGivesEachContainerItsRectangle) {
  // The metrics object is a shared singleton that keeps its last values, so the screen size is set
  // before the expected rectangles are read from it.
  CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  m.Update(0, 0, 1920, 1080, 100);
  const std::string teacher = RectText(m.GetTeacherVideoRect(true));
  const std::string lower = RectText(m.GetHighMeterVideoRect(true));
  const std::string courseware = RectText(m.GetCoursewareRect(true));
  // Indexed by layer number. The rectangles come from the same metrics, so this checks which
  // container gets which one and in what order, not the coordinates themselves.
  const std::vector<std::vector<std::string>> expected = {
      {"teacher:15:" + teacher, "student:18:" + lower, "courseware:30:" + courseware, "highmeter:23:" + courseware,
       "top:3:" + courseware},
      {"teacher:15:" + teacher, "student:18:" + lower, "top:3:" + courseware},
      {"highmeter:23:" + courseware},
      {"central:11:" + courseware},
  };
  for (int layer = 0; layer <= 3; ++layer) {
    ICommandHandler* handler = MakeLayer(layer);
    ASSERT_NE(handler, nullptr) << layer;
    TheJournal().Clear();
    handler->OnCommand(1, 0);
    EXPECT_THAT(TheJournal().Take(), ElementsAreArray(expected[layer])) << layer;
  }
}

// Layer 1's layout pass puts the student list in the own video's column,
// below its box and down to the layer's bottom: on a full HD screen where
// the layout has always had it, on a small one never over the own video, and
// hidden when too little is left below it for a heading and a row.
TEST_F(LayerTest, TheStudentListStaysBelowTheOwnVideo) {
  struct Screen {
    int width, height;
    bool shown;
  };
  // The metrics are updated before each new layer is made, and hosts from earlier rounds stay
  // alive until TearDown.
  for (const Screen& screen : {Screen{1920, 1080, true}, Screen{1280, 760, true}, Screen{1024, 600, false}}) {
    CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
    m.Update(0, 0, screen.width, screen.height, 100);
    ICommandHandler* layer = MakeLayer(1);
    ASSERT_NE(layer, nullptr);
    layer->OnCommand(1, 0);
    SOUI::SWindow* list = hosts_.back()->GetRoot()->FindChildByName(L"userListContainer");
    ASSERT_NE(list, nullptr);
    const SOUI::CRect got = list->GetWindowRect();
    const SOUI::CRect video = m.GetHighMeterBoxRect(true);
    SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + " list " + RectText(got));
    // FALSE asks for the list's own visibility without its parents, since the test never shows the
    // host window.
    EXPECT_EQ(list->IsVisible(FALSE) != FALSE, screen.shown);
    // A hidden list has no required position, so the 1024 by 600 screen stops here.
    if (!screen.shown) continue;
    EXPECT_GE(got.top, video.bottom);
    EXPECT_LE(got.bottom, screen.height - m.GetToolbarHeight(100));
    EXPECT_EQ(got.left, m.GetHighMeterVideoRect(true).left);
    EXPECT_EQ(got.right, m.GetHighMeterVideoRect(true).right);
    // Only full HD pins exact numbers, a list 304 wide and 250 high; the other visible size is
    // held to the relations above.
    if (screen.width == 1920) {
      EXPECT_EQ(RectText(got), "[1584,746,1888,996]");
    }
  }
}

// A layout without containers leaves every command with nothing to do.
TEST_F(LayerTest, MissingContainersAreSkipped) {
  // The empty layout must be in place and registered before MakeLayer creates the window.
  Write("XML_LIVE_LAYER_3", HostLayout(""));
  auto* files = new SOUI::SResProviderFiles();
  ASSERT_TRUE(files->InitFolder(folder_.string()));
  SOUI::SResProviderMgr::AddResProvider(files);
  files->Release();
  ICommandHandler* layer = MakeLayer(3);
  ASSERT_NE(layer, nullptr);
  // Apart from 1, the layout pass, these are the commands layer 3 answers in the table above, so
  // silence here comes from the absent containers. The journal is not cleared after creation, so
  // creation must be silent as well.
  for (std::int32_t command : {0, 1, 5, 13, 26, 33, 34}) EXPECT_EQ(layer->OnCommand(command, 1), 0);
  EXPECT_THAT(TheJournal().Take(), IsEmpty());
}

}  // namespace

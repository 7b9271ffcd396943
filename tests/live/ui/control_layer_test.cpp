// The control layer over the resource library as authored: its buttons and
// their gates, the commands it hands on, its layout pass, its prompt boxes
// and its two animation queues on the manual clock; and the live window's
// toast and animation commands reaching its windows.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "rewards/RewardServices.h"
#include "soui/SControls.h"
#include "soui/SFactory.h"
#include "soui/SResProvider.h"
#include "support/HostTesting.h"
#include "ui/LiveLayerWnd4.h"
#include "ui/LiveLayoutMetrics.h"
#include "win32/clock.h"
#include "shared/TestFolder.h"

namespace {

using host_testing::Entry;
using host_testing::LiveHostTest;
using host_testing::RecordingReceiver;
using host_testing::RectText;
using host_testing::TheJournal;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Shared between a test and the services object that the layer owns. A test can change an answer
// after the layer is made, and the recorded requests outlive the layer. The defaults describe a
// started class with no share and a student at the desk.
struct LayerState {
  bool started = true;
  bool devicesOpen = false;
  // Read by the layer through IsTeacherSharingScreen; the button rows use it to make a click stop
  // a share instead of opening the picker.
  bool sharing = false;
  bool teacher = false;
  bool pickerChosen = false;
  ScreenShareChoice choice;
  // Runs inside the picker call, after "picker" is journalled and before the choice is copied out,
  // so a test can act while the layer is still waiting for its answer.
  std::function<void()> duringPicker;
  // One copy per request received with command 25, in order of arrival. They are copies because
  // the layer's own record is freed as soon as the command returns.
  std::vector<ScreenShareRequest> requests;
};

// Records the UI-logic commands ("uilogic:N") and the picker's runs
// ("picker"); keeps a copy of each screen-share request and frees it, as the
// UI logic does.
class RecordingLayerServices : public ILiveLayerServices {
 public:
  explicit RecordingLayerServices(std::shared_ptr<LayerState> state) : state_(std::move(state)) {}
  bool IsClassStarted() override { return state_->started; }
  bool IsDevicesDialogOpen() override { return state_->devicesOpen; }
  bool IsTeacherSharingScreen() override { return state_->sharing; }
  bool IsTeacherOrAssistant() override { return state_->teacher; }
  void UILogicCommand(std::int32_t command, std::intptr_t param) override {
    // The parameter is journalled as 0 on purpose: for command 25 it is a heap address that
    // differs from run to run, and the expected lists could not name it.
    TheJournal().Add(Entry("uilogic", command, 0));
    if (command == 25 && param != 0) {
      // Takes ownership of the layer's record; it is freed at the end of this block, after the
      // copy below is stored. Other commands' parameters are left alone.
      std::unique_ptr<ScreenShareRequest> request(reinterpret_cast<ScreenShareRequest*>(param));
      state_->requests.push_back(*request);
    }
  }
  HWND GetPopupOwner() override { return nullptr; }
  bool PickScreenShareSource(HWND, ScreenShareChoice& choice) override {
    TheJournal().Add("picker");
    if (state_->duringPicker) state_->duringPicker();
    // The choice is written even when the run counts as cancelled, so the layer has to go by the
    // return value and not by what the choice holds.
    choice = state_->choice;
    return state_->pickerChosen;
  }

 private:
  // Shared, not owned alone: the layer destroys this object with itself, while the test still
  // reads the state afterwards.
  std::shared_ptr<LayerState> state_;
};

// A left-buttons column that records what it gets.
class RecLeftButtons : public SOUI::SWindow, public RecordingReceiver {
 public:
  // The name must equal the element's name in the layout, since the factory is looked up by it;
  // TearDown unregisters the same name.
  SOUI_CLASS_NAME(RecLeftButtons, SOUI::SWindow, L"leftButtonsContainer")
  RecLeftButtons() : RecordingReceiver("left") {}
};

// Holds one layer over scripted services. A test sets the fields of state_, optionally calls
// UseRecordingContainers, then calls MakeLayer, and reads the journal, asked_ or the layer's
// windows. The order matters, because the layer reads its layout and part of the state while it is
// being made.
class ControlLayerTest : public LiveHostTest {
 protected:
  void SetUp() override {
    LiveHostTest::SetUp();
    // The metrics are one instance for the whole process, so each test sets them again; a size
    // left by an earlier test would move every expected rectangle.
    CLiveLayoutMetrics::GetInstance().Update(0, 0, 1280, 720, 100);
  }
  void TearDown() override {
    // The hook from AnswerQuestionsWith holds this fixture, so it has to go before the fixture
    // does.
    SOUI::SHostDialog::SetModalStartHook(nullptr);
    // A test may have destroyed the window or made no layer at all; both are checked. The window
    // goes before the object that handles its messages is deleted.
    if (layer_ && layer_->IsWindow()) layer_->DestroyWindow();
    layer_.reset();
    // Factories are registered for the whole process. Left in place, the recording column would
    // also replace the real one in later tests. This runs even in tests that registered nothing.
    SOUI::ObjectFactories().UnregisterFactory(SOUI::Window, L"leftButtonsContainer");
    LiveHostTest::TearDown();
    std::error_code ec;
    // Empty unless UseRecordingContainers ran. The error_code form keeps a file that cannot be
    // removed from throwing out of TearDown.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

  // The layer, created and initialised as the real-window handler does.
  CLiveLayerWnd4* MakeLayer() {
    // The layer owns its services; state_ stays with the fixture. On a second call the assignment
    // deletes the previous layer, whose window the test should have destroyed first.
    layer_ = std::make_unique<CLiveLayerWnd4>(std::make_unique<RecordingLayerServices>(state_));
    // A null return reports a failed creation; callers assert on it before they touch the layer.
    if (layer_->Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 0, 1280, 720) == nullptr) return nullptr;
    // Sent, not posted, so initialisation has finished when this line returns and the child
    // windows can be looked up.
    layer_->SendMessage(WM_INITDIALOG);
    // Drops whatever the children recorded while being built, so a test's expected list begins
    // with its own first action.
    TheJournal().Clear();
    return layer_.get();
  }

  // The authored layer layout with every container the layer may hold (the
  // authored one leaves the central area and the document camera to the
  // layers below), recording in place of the program's.
  void UseRecordingContainers() {
    host_testing::InstallRecordingWindows(false, true);
    // Registered after the other recording windows and before the layer is made, because the
    // factory is consulted when the layout is built.
    SOUI::ObjectFactories().Register<RecLeftButtons>(true);
    // Kept in the fixture so that TearDown can remove the folder, also when one of the asserts
    // below stops the test.
    folder_ = std::filesystem::temp_directory_path() /
              korvel_test::TestFolderName("korvel-layer4-");
    std::filesystem::create_directories(folder_ / "LAYOUT");
    std::ifstream in(KORVEL_SOURCE_DIR "/resources/uires/LAYOUT/XML_LIVE_LAYER_4.xml");
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string at = "<toastContainer";
    // Added only when the authored layout has no such column; two windows of the same name would
    // leave it open which one a lookup finds.
    if (xml.find("<leftButtonsContainer") == std::string::npos) {
      xml.insert(xml.find(at), "<leftButtonsContainer name=\"leftButtonsContainer\" pos=\"0,0,@60,@300\"/>\n");
    }
    // The position is searched again because the insert above may have moved it. Both containers
    // land ahead of the toast container in the layout.
    xml.insert(xml.find(at),
               "<centralVideoContainer name=\"centralVideoContainer\" pos=\"0,0,10,10\"/>\n"
               "<highmeterVideoContainer name=\"highmeterContainer\" pos=\"0,0,10,10\"/>\n");
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before InitFolder reads the folder below.
    std::ofstream(folder_ / "LAYOUT" / "XML_LIVE_LAYER_4.xml") << xml;
    auto* files = new SOUI::SResProviderFiles();
    // A fatal assert in a helper leaves the helper only, not the test; callers therefore wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(files->InitFolder(folder_.string()));
    SOUI::SResProviderMgr::AddResProvider(files);
    // Gives up the reference that came with new, once the manager has been handed the provider.
    files->Release();
  }

  // A click on the layer's button of that name (the left ones sit in the
  // left-buttons column and their clicks rise to the layer); one a recording
  // column lacks is made for the click.
  void Click(const wchar_t* name) {
    // Searches the whole tree under the root, so a button inside a column is found as well as one
    // placed directly on the layer.
    SOUI::SWindow* button = layer_->GetRoot()->FindChildByName(name);
    if (button == nullptr) {
      const std::wstring xml = std::wstring(L"<button name=\"") + name + L"\" pos=\"0,0,@10,@10\"/>";
      // The stand-by button is created under the root, where its click reaches the layer as one
      // rising from the column would.
      button = layer_->GetRoot()->CreateChildren(xml.c_str());
    }
    ASSERT_NE(button, nullptr);
    // The command is handled before this returns, including a modal question or the picker, so
    // tests can check the journal on the next line.
    button->FireCommand();
  }

  // Every modal question is answered by a click on its button of that name;
  // its message is kept.
  void AnswerQuestionsWith(const wchar_t* button) {
    // The name is captured as a pointer, so it must outlive the hook; the callers pass string
    // literals. The hook stays set until TearDown, and answers each question that comes up in
    // between.
    SOUI::SHostDialog::SetModalStartHook([this, button](SOUI::SHostDialog* d) {
      auto* box = dynamic_cast<CLiveMessageBoxNew*>(d);
      // The message is read before the click below, because the click ends the dialog. A modal
      // dialog of another type is clicked too, but leaves no message here.
      if (box) asked_.push_back(box->GetMessage());
      // A missing root or button means no click is made, and the dialog would then go on waiting
      // for an answer.
      SOUI::SWindow* b = d->GetRoot() ? d->GetRoot()->FindChildByName(button) : nullptr;
      if (b) b->FireCommand();
    });
  }

  // Resolves a reference such as "@string/live_msg_finish_class_msg" through the loaded string
  // table, so a reworded text does not break the tests.
  std::wstring Text(const wchar_t* ref) { return SOUI::SResProviderMgr::Strings().Resolve(ref); }

  // Exists from the fixture's construction, so a test can fill it in before MakeLayer.
  std::shared_ptr<LayerState> state_ = std::make_shared<LayerState>();
  std::unique_ptr<CLiveLayerWnd4> layer_;
  // Messages of the modal questions in the order they opened; empty shows that no message box was
  // asked.
  std::vector<std::wstring> asked_;
  std::filesystem::path folder_;
};

// ---------------------------------------------------------------- buttons

enum class Answer { kNone, kOk, kCancel };

// One click under one set of gates. The four flags are copied into LayerState before the layer is
// made; expected is the full journal after the click, so an empty list means the click had no
// effect.
struct ButtonRow {
  const char* name;
  const wchar_t* button;
  bool started;
  bool devicesOpen;
  bool teacher;
  bool sharing;
  // With kNone the test still installs the "btn_ok" answer, since only kCancel picks the other
  // button. An unexpected question is then answered and shows up in asked_, which fails the row
  // instead of hanging it.
  Answer answer;
  std::vector<std::string> expected;
  const wchar_t* question;  // the message asked first, or null for none
};
// Found by GoogleTest through the argument's namespace; a failure then prints the row's name
// instead of its raw bytes.
void PrintTo(const ButtonRow& r, std::ostream* os) { *os << r.name; }

// The rows come in pairs that differ in one gate. HighMeterStopsTheShareWhenConfirmed has a
// started class, a share and kOk: the stop question is asked and "uilogic:26" follows.
// HighMeterBeforeTheClass keeps the share and kOk but has no started class: neither question nor
// command, so the class gate comes before the question.
std::vector<ButtonRow> ButtonRows() {
  const wchar_t* stopShare = L"@string/live_msg_stop_sharescreen_msg";
  const wchar_t* finish = L"@string/live_msg_finish_class_msg";
  const auto none = Answer::kNone;
  return {
      {"ClassStartBeforeTheClass", L"btn_classstart", false, false, true, false, none, {"uilogic:55"}, nullptr},
      {"ClassStartWhileDevicesOpen", L"btn_classstart", false, true, true, false, none, {}, nullptr},
      {"OpenAllByTheTeacher", L"btn_micphone_open_all", true, false, true, false, none, {"uilogic:67"}, nullptr},
      {"CloseAllByTheTeacher", L"btn_micphone_close_all", true, false, true, false, none, {"uilogic:68"}, nullptr},
      {"OpenAllByAStudentDoesNothing", L"btn_micphone_open_all", true, false, false, false, none, {}, nullptr},
      {"CloseAllByAStudentDoesNothing", L"btn_micphone_close_all", true, false, false, false, none, {}, nullptr},
      {"OpenAllBeforeTheClass", L"btn_micphone_open_all", false, false, true, false, none, {}, nullptr},
      {"ThumbsUpAll", L"btn_thumbsup_all", true, false, false, false, none, {"uilogic:69"}, nullptr},
      {"ThumbsUpAllBeforeTheClass", L"btn_thumbsup_all", false, false, false, false, none, {}, nullptr},
      {"ResetPosition", L"btn_resetposition", true, false, false, false, none, {"uilogic:5"}, nullptr},
      {"ResetPositionBeforeTheClass", L"btn_resetposition", false, false, false, false, none, {}, nullptr},
      {"Layout", L"btn_layout", true, false, false, false, none, {"uilogic:6"}, nullptr},
      {"LayoutBeforeTheClass", L"btn_layout", false, false, false, false, none, {}, nullptr},
      {"HighMeterWithoutShare", L"btn_highmeter", true, false, false, false, none, {"uilogic:26"}, nullptr},
      {"HighMeterStopsTheShareWhenConfirmed", L"btn_highmeter", true, false, false, true, Answer::kOk, {"uilogic:26"},
       stopShare},
      {"HighMeterKeepsTheShareOnCancel", L"btn_highmeter", true, false, false, true, Answer::kCancel, {}, stopShare},
      {"HighMeterBeforeTheClass", L"btn_highmeter", false, false, false, true, Answer::kOk, {}, nullptr},
      {"ClassEndConfirmed", L"btn_classend", true, false, true, false, Answer::kOk, {"uilogic:57"}, finish},
      {"ClassEndCancelled", L"btn_classend", true, false, true, false, Answer::kCancel, {}, finish},
      {"ClassEndBeforeTheClass", L"btn_classend", false, false, true, false, Answer::kOk, {}, nullptr},
      {"ClassEndWhileDevicesOpen", L"btn_classend", true, true, true, false, Answer::kOk, {}, nullptr},
      {"ShareStopConfirmed", L"btn_shareScreen", true, false, false, true, Answer::kOk, {"uilogic:25"}, stopShare},
      {"ShareStopCancelled", L"btn_shareScreen", true, false, false, true, Answer::kCancel, {}, stopShare},
      {"ShareWhileDevicesOpen", L"btn_shareScreen", true, true, false, false, none, {}, nullptr},
      {"ShareBeforeTheClass", L"btn_shareScreen", false, false, false, false, none, {}, nullptr},
  };
}

class ControlLayerButtonTest : public ControlLayerTest, public ::testing::WithParamInterface<ButtonRow> {};

TEST_P(ControlLayerButtonTest, ClickSendsItsCommandOnlyWhereItsGatesAllow) {
  const ButtonRow& row = GetParam();
  // All four flags are set before MakeLayer, so the layer sees the same state while it is built
  // and at the click.
  state_->started = row.started;
  state_->devicesOpen = row.devicesOpen;
  state_->teacher = row.teacher;
  state_->sharing = row.sharing;
  // Installed for each row, also for those that expect no question; see ButtonRow's answer.
  AnswerQuestionsWith(row.answer == Answer::kCancel ? L"btn_canncel" : L"btn_ok");
  ASSERT_NE(MakeLayer(), nullptr);
  Click(row.button);
  // The comparison covers order and length, so an extra command fails the row just as a missing
  // one does.
  EXPECT_THAT(TheJournal().Take(), ElementsAreArray(row.expected));
  if (row.question) {
    // Exactly one question with this text: a second one, even with the same wording, would fail.
    EXPECT_THAT(asked_, ElementsAre(Text(row.question)));
  } else {
    EXPECT_THAT(asked_, IsEmpty()) << "no question for this click";
  }
  // The stop is a request whose fields are all 0.
  for (const ScreenShareRequest& r : state_->requests) {
    EXPECT_EQ(r.active, 0);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.wnd, nullptr);
    EXPECT_EQ(r.left + r.top + r.right + r.bottom, 0);
  }
}

// The row's name becomes the end of the test's name, so it has to be unique in the table and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Buttons, ControlLayerButtonTest, ::testing::ValuesIn(ButtonRows()),
                         [](const ::testing::TestParamInfo<ButtonRow>& info) { return info.param.name; });

// The teacher's tools are shown to a teacher or assistant only.
TEST_F(ControlLayerTest, TeacherToolsAreHiddenFromAStudent) {
  // A new layer is made for each role because the flag is set before creation and no command
  // follows that would refresh the tools.
  for (bool teacher : {false, true}) {
    state_->teacher = teacher;
    ASSERT_NE(MakeLayer(), nullptr);
    SOUI::SWindow* tools = layer_->GetRoot()->FindChildByName(L"wnd_teacher_tools");
    ASSERT_NE(tools, nullptr);
    // IsVisible gives a BOOL; comparing it with FALSE turns it into a bool, so that it can be
    // compared with the flag.
    EXPECT_EQ(tools->IsVisible() != FALSE, teacher) << teacher;
    // The window has to go before the next MakeLayer replaces the object behind it.
    layer_->DestroyWindow();
  }
}

// ---------------------------------------------------------------- screen share

struct PickRow {
  const char* name;
  bool chosen;
  ScreenShareChoice choice;
  // Holds one request when the user chose a source and is empty when the picker was cancelled.
  std::vector<ScreenShareRequest> expected;
};
void PrintTo(const PickRow& r, std::ostream* os) { *os << r.name; }

// A handle that belongs to no real window. It serves only to check that the value travels
// unchanged from the choice to the request.
HWND FakeHandle(std::intptr_t v) { return reinterpret_cast<HWND>(v); }

// A choice whose first field is 0 becomes kind 1 with no window and the same edges: {1920, 0,
// 3199, 1023} arrives as 1920, 0, 3199, 1023. A first field of 1 becomes kind 2 with the window
// handle, and the edges are sent as 0 although the choice carried {10, 20, 409, 319}.
std::vector<PickRow> PickRows() {
  return {
      {"WholeScreen", true, {0, nullptr, {0, 0, 1919, 1079}}, {{1, 1, nullptr, 0, 0, 1919, 1079}}},
      {"SecondScreen", true, {0, nullptr, {1920, 0, 3199, 1023}}, {{1, 1, nullptr, 1920, 0, 3199, 1023}}},
      {"OneWindow", true, {1, FakeHandle(0x4242), {10, 20, 409, 319}}, {{1, 2, FakeHandle(0x4242), 0, 0, 0, 0}}},
      {"Cancelled", false, {}, {}},
  };
}

class ControlLayerPickTest : public ControlLayerTest, public ::testing::WithParamInterface<PickRow> {};

// The defaults of LayerState, a started class with no share, let the click pass its gates and
// reach the picker.
TEST_P(ControlLayerPickTest, PickerChoiceBecomesTheRequest) {
  const PickRow& row = GetParam();
  state_->pickerChosen = row.chosen;
  state_->choice = row.choice;
  ASSERT_NE(MakeLayer(), nullptr);
  Click(L"btn_shareScreen");
  std::vector<std::string> expected = {"picker"};
  // A cancelled picker still leaves its own entry, but no command may follow it.
  if (row.chosen) expected.push_back("uilogic:25");
  EXPECT_THAT(TheJournal().Take(), ElementsAreArray(expected));
  // Fatal, because the loop below indexes both lists with the same counter.
  ASSERT_EQ(state_->requests.size(), row.expected.size());
  for (size_t i = 0; i < row.expected.size(); ++i) {
    const ScreenShareRequest& got = state_->requests[i];
    const ScreenShareRequest& want = row.expected[i];
    EXPECT_EQ(got.active, want.active);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.wnd, want.wnd);
    // The four edges are compared as one text, so a failure shows both rectangles whole.
    EXPECT_EQ(RectText({got.left, got.top, got.right, got.bottom}),
              RectText({want.left, want.top, want.right, want.bottom}));
  }
  // Checked for the cancelled row as well: a flag left set would make the layer ignore later share
  // clicks.
  EXPECT_FALSE(layer_->IsPickerOpen());
}

INSTANTIATE_TEST_SUITE_P(Picker, ControlLayerPickTest, ::testing::ValuesIn(PickRows()),
                         [](const ::testing::TestParamInfo<PickRow>& info) { return info.param.name; });

// A second click while the picker is open is ignored; the picker's choice
// is taken once.
TEST_F(ControlLayerTest, SecondShareClickWhileThePickerIsOpenIsIgnored) {
  state_->pickerChosen = true;
  state_->choice = {0, nullptr, {0, 0, 99, 99}};
  ASSERT_NE(MakeLayer(), nullptr);
  bool openDuring = false;
  state_->duringPicker = [this, &openDuring] {
    openDuring = layer_->IsPickerOpen();
    state_->duringPicker = nullptr;
    Click(L"btn_shareScreen");
  };
  Click(L"btn_shareScreen");
  // Shows that the layer marks the picker as open before it calls the services, which is what the
  // nested click runs into.
  EXPECT_TRUE(openDuring);
  // One "picker" entry although two clicks were made; the single command belongs to the outer
  // click, sent after its picker returned.
  EXPECT_THAT(TheJournal().Take(), ElementsAre("picker", "uilogic:25"));
  EXPECT_EQ(state_->requests.size(), 1u);
  // Closed again: the next click opens it once more.
  Click(L"btn_shareScreen");
  EXPECT_THAT(TheJournal().Take(), ElementsAre("picker", "uilogic:25"));
}

// ---------------------------------------------------------------- commands

struct DispatchRow {
  const char* name;
  std::int32_t command;
  std::intptr_t param;
  // The child commands in the exact order they must arrive; an empty list says the layer passes
  // nothing on.
  std::vector<std::string> expected;
};
void PrintTo(const DispatchRow& r, std::ostream* os) { *os << r.name; }

// Gives each step the same parameter: the two steps {"teacher", 83} and {"top", 83} with 7 yield
// an entry for teacher, 83, 7 followed by one for top, 83, 7. Rows whose children get no parameter
// use the default 0.
std::vector<std::string> Cmds(std::initializer_list<std::pair<const char*, std::int32_t>> steps,
                              std::intptr_t param = 0) {
  std::vector<std::string> out;
  for (const auto& [who, cmd] : steps) out.push_back(Entry(who, cmd, param));
  return out;
}

// Some commands are passed on as they are, others spread into several. Command 16 first sends 14
// to teacher and top and then 16 to both, so each refresh comes before the bind. Command 33
// likewise runs the refreshes, then the binds 16 and 19, and ends with 4 to the top container.
std::vector<DispatchRow> DispatchRows() {
  return {
      {"Refresh", 0, 0,
       Cmds({{"top", 2}, {"teacher", 14}, {"top", 14}, {"student", 17}, {"left", 32}, {"central", 10}})},
      {"ResetCentral", 5, 0, Cmds({{"top", 2}, {"left", 32}})},
      {"ToggleLayout", 6, 0, Cmds({{"top", 2}, {"left", 32}})},
      {"BeforeClass", 13, 0, Cmds({{"central", 13}})},
      {"TeacherCameraKeepsParam", 83, 7, Cmds({{"teacher", 83}, {"top", 83}}, 7)},
      {"TeacherBind", 16, 0, Cmds({{"teacher", 14}, {"top", 14}, {"teacher", 16}, {"top", 16}})},
      {"StudentStateKeepsParam", 89, 1102, Cmds({{"student", 89}, {"top", 89}}, 1102)},
      {"StudentBind", 19, 0, Cmds({{"student", 17}, {"student", 19}, {"top", 19}})},
      {"HighMeter", 26, 0, Cmds({{"highmeter", 22}, {"left", 32}})},
      {"ClassroomShown", 33, 0,
       Cmds({{"top", 2},
             {"teacher", 14},
             {"top", 14},
             {"student", 17},
             {"central", 10},
             {"highmeter", 22},
             {"teacher", 16},
             {"top", 16},
             {"student", 19},
             {"top", 4}})},
      {"Refresh34", 34, 0, Cmds({{"top", 2}, {"student", 17}, {"teacher", 14}, {"top", 14}, {"left", 32}})},
      {"Stack", 35, 0, Cmds({{"top", 35}})},
      {"ClassStartedIsNotHere", 56, 0, {}},
      {"ClassOverIsNotHere", 58, 0, {}},
      {"RetryBoxHideWithoutABox", 53, 0, {}},
      {"Unknown", 77, 3, {}},
  };
}

class ControlLayerDispatchTest : public ControlLayerTest, public ::testing::WithParamInterface<DispatchRow> {};

TEST_P(ControlLayerDispatchTest, HostCommandBecomesChildCommands) {
  const DispatchRow& row = GetParam();
  // Must come before MakeLayer: the layer builds its children from the layout and factories in
  // place at that moment.
  ASSERT_NO_FATAL_FAILURE(UseRecordingContainers());
  ASSERT_NE(MakeLayer(), nullptr);
  // The result is 0 for each row, whether the command was handled or, like 77, is unknown to the
  // layer.
  EXPECT_EQ(layer_->OnCommand(row.command, row.param), 0);
  // Order counts here: the same commands in another sequence would fail.
  EXPECT_THAT(TheJournal().Take(), ElementsAreArray(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Commands, ControlLayerDispatchTest, ::testing::ValuesIn(DispatchRows()),
                         [](const ::testing::TestParamInfo<DispatchRow>& info) { return info.param.name; });

// The sharing-screen panel follows the teacher's share on the refresh and
// on the document camera's command; the start-class panel goes once the
// class has started.
TEST_F(ControlLayerTest, PanelsFollowTheShareAndTheClassStart) {
  // Set before the layer is made, so that the start panel begins in its state before the class.
  state_->started = false;
  ASSERT_NE(MakeLayer(), nullptr);
  SOUI::SWindow* sharing = layer_->GetSharingScreenContainer();
  SOUI::SWindow* start = layer_->GetStartClassContainer();
  ASSERT_NE(sharing, nullptr);
  ASSERT_NE(start, nullptr);
  // The name alone would also match a plain window; the class check shows that the factory built
  // the real panel type.
  EXPECT_TRUE(sharing->IsClass(L"sharingScreenContainer"));
  EXPECT_TRUE(start->IsClass(L"startClassContainer"));
  ASSERT_NE(start->FindChildByName(L"text_start_class"), nullptr) << "the panel built its layout";
  // Command 0 is the refresh; with no share and no started class it hides the one panel and leaves
  // the other showing.
  layer_->OnCommand(0, 0);
  EXPECT_FALSE(sharing->IsVisible());
  EXPECT_TRUE(start->IsVisible());
  state_->started = true;
  state_->sharing = true;
  // Both flags changed, but the panels follow only when a command arrives. Command 26 updates the
  // two of them, not just the sharing panel.
  layer_->OnCommand(26, 0);
  EXPECT_TRUE(sharing->IsVisible());
  EXPECT_FALSE(start->IsVisible());
  state_->sharing = false;
  // The way back goes through the refresh, so the two commands are each seen to read the share
  // again.
  layer_->OnCommand(0, 0);
  EXPECT_FALSE(sharing->IsVisible());
}

// The layout pass: the containers get their rectangles, the toast, panels
// and backgrounds their positions, the animation windows theirs by command.
TEST_F(ControlLayerTest, LayoutPassPlacesEveryChildFromTheMetrics) {
  ASSERT_NO_FATAL_FAILURE(UseRecordingContainers());
  ASSERT_NE(MakeLayer(), nullptr);
  // The expected rectangles are asked from the same metrics the layer uses, so the test checks who
  // gets which rectangle and not the arithmetic behind it.
  const CLiveLayoutMetrics& m = CLiveLayoutMetrics::GetInstance();
  const SOUI::CRect courseware = m.GetCoursewareRect(true);
  const SOUI::CRect box = m.GetCoursewareBoxRect(true);
  const SOUI::CRect lowerBox = m.GetHighMeterBoxRect(true);
  layer_->OnCommand(1, 0);
  // The recording containers do not move here; they receive their rectangle as a command. The
  // teacher gets its video rectangle, the student the lower one, and the top, highmeter and
  // central containers share the courseware rectangle.
  EXPECT_THAT(TheJournal().Take(),
              ElementsAre("teacher:15:" + RectText(m.GetTeacherVideoRect(true)),
                          "student:18:" + RectText(m.GetHighMeterVideoRect(true)), "top:3:" + RectText(courseware),
                          "highmeter:23:" + RectText(courseware), "central:11:" + RectText(courseware)));
  SOUI::SWindow* root = layer_->GetRoot();
  // Returns "missing" for an absent window, so the comparison fails with a readable text instead
  // of a null access.
  auto rectOf = [root](const wchar_t* name) {
    SOUI::SWindow* w = root->FindChildByName(name);
    return w ? RectText(w->GetWindowRect()) : std::string("missing");
  };
  EXPECT_EQ(rectOf(L"toastContainer"), RectText(courseware));
  EXPECT_EQ(rectOf(L"animationWnd"), RectText(courseware));
  EXPECT_EQ(rectOf(L"startClassContainer"), RectText(box));
  EXPECT_EQ(rectOf(L"sharingScreenContainer"), RectText(box));
  EXPECT_EQ(rectOf(L"centralBkgWnd"), RectText(box));
  EXPECT_EQ(rectOf(L"teaVideoBkgWnd"), RectText(m.GetTeacherBoxRect(true)));
  EXPECT_EQ(rectOf(L"stuVideoBkgWnd"), RectText(lowerBox));
  ASSERT_NE(layer_->GetTipAnimationWnd(), nullptr);
  // The width travels as a text attribute: the lower box less 40, so a box 540 wide would give
  // "500".
  EXPECT_EQ(layer_->GetTipAnimationWnd()->GetAttribute(L"width"), std::to_wstring(lowerBox.Width() - 40));
}

// ---------------------------------------------------------------- prompt boxes

// Each box is made once, owned by the layer and refilled; 53 hides only the
// retry box, and before any 52 it does nothing.
TEST_F(ControlLayerTest, PromptBoxesAreMadeOnceAndRefilled) {
  ASSERT_NE(MakeLayer(), nullptr);
  // Sent before any 52, with a null parameter: the layer has to cope with both the absent box and
  // the absent text.
  layer_->OnCommand(53, 0);
  EXPECT_EQ(layer_->GetRetryPromptBox(), nullptr);
  // Each record is allocated anew because the layer takes it over with the command; one record
  // used for two commands would be freed twice.
  auto prompt = [](const wchar_t* message, int kind) {
    auto* data = new _ErrorShowData{L"enter_classroom_restrying", kind, L"Prompt", message};
    return reinterpret_cast<std::intptr_t>(data);
  };
  layer_->OnCommand(52, prompt(L"first", 0));
  CLiveMessageBoxNew* retry = layer_->GetRetryPromptBox();
  ASSERT_NE(retry, nullptr);
  // The owner, not the parent, is asked for: an owned popup stays above its owner and is destroyed
  // along with it.
  EXPECT_EQ(::GetWindow(retry->m_hWnd, GW_OWNER), layer_->m_hWnd);
  EXPECT_TRUE(retry->IsWindowVisible());
  EXPECT_EQ(retry->GetMessage(), L"first");
  layer_->OnCommand(52, prompt(L"second", 0));
  // The pointer is compared, so a box that was deleted and made again with the new text would
  // normally be noticed.
  EXPECT_EQ(layer_->GetRetryPromptBox(), retry) << "the same box, refilled";
  EXPECT_EQ(retry->GetMessage(), L"second");
  // Uses the other command, so a second box must appear next to the retry box and not replace it.
  layer_->OnCommand(54, prompt(L"fatal", 1));
  CLiveMessageBoxNew* error = layer_->GetErrorPromptBox();
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error, retry);
  SOUI::SWindow* close = error->GetRoot()->FindChildByName(L"btn_close");
  ASSERT_NE(close, nullptr);
  EXPECT_FALSE(close->IsVisible()) << "kind 1 has no close button";
  // This time with a text on the heap, which passes to the layer like the other records.
  layer_->OnCommand(53, reinterpret_cast<std::intptr_t>(new std::wstring(L"entered")));
  EXPECT_FALSE(retry->IsWindowVisible());
  EXPECT_TRUE(error->IsWindowVisible()) << "nothing here closes the error box";
}

// ---------------------------------------------------------------- animations

class ControlLayerAnimationTest : public ControlLayerTest {
 protected:
  // The clock is switched before a test makes its layer, so each timer of the animation windows is
  // started on manual time and moves only through Advance.
  void SetUp() override {
    ControlLayerTest::SetUp();
    win32::UseManualClock(500000);
    RewardServices services;
    // Sounds are recorded, not played. The function holds this fixture, which is why TearDown
    // replaces the services.
    services.playAudio = [this](const std::wstring& path) { sounds_.push_back(path); };
    SetRewardServices(std::move(services));
  }
  void TearDown() override {
    // Put back first, so that nothing torn down afterwards can still call into this fixture's
    // recorder.
    SetRewardServices({});
    ControlLayerTest::TearDown();
    // Last, after the base has destroyed the windows whose timers were counted on the manual
    // clock.
    win32::UseRealClock();
  }
  // Builds a record whose name shows up in three places: the picture path, the sound path and the
  // comment. Tests can thus tell from sounds_ or Comment which item is playing. The command it is
  // sent with takes the record over.
  static std::intptr_t Item(const std::wstring& name, std::int32_t showMs, std::uint32_t flags = 13) {
    auto* info = new sAnimationInfo;
    info->showTimeMs = showMs;
    info->flags = flags;
    info->animationPath = L"/no/such/" + name + L".png";
    info->audioPath = L"/sounds/" + name + L".mp3";
    info->comment = name;
    return reinterpret_cast<std::intptr_t>(info);
  }
  // Moves in steps of 10 ms and serves the messages after each, so a timer started by a handler
  // counts from the moment it was set and not from the end of the jump. A remainder is dropped:
  // Advance(25) moves 20 ms.
  void Advance(std::uint64_t ms) {
    for (std::uint64_t i = 0; i < ms / 10; ++i) {
      win32::AdvanceClock(10);
      PumpPending();
    }
  }
  // Gives "(none)" for a missing window or comment, so a comparison fails with a text instead of
  // crashing.
  static std::wstring Comment(SOUI::SWindow* wnd) {
    SOUI::SWindow* c = wnd ? wnd->FindChildByName(L"animateComment") : nullptr;
    return c ? std::wstring(c->GetWindowText()) : L"(none)";
  }
  // Paths in the order playback began; an item still waiting in a queue has not added its path.
  std::vector<std::wstring> sounds_;
};

// Two animations play one after another on the animation window; a tip sent
// meanwhile plays on the tip window at once, each window with its own queue.
TEST_F(ControlLayerAnimationTest, AnimationsPlayInTurnAndTipsBesideThem) {
  ASSERT_NE(MakeLayer(), nullptr);
  CPlayAnimationWnd* anim = layer_->GetAnimationWnd();
  CPlayTipAnimationWnd* tip = layer_->GetTipAnimationWnd();
  ASSERT_NE(anim, nullptr);
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(anim->IsVisible());
  layer_->OnCommand(47, Item(L"first", 2000));
  layer_->OnCommand(47, Item(L"second", 1000));
  layer_->OnCommand(49, Item(L"tip", 2000, 3));
  EXPECT_TRUE(anim->IsVisible());
  EXPECT_EQ(Comment(anim), L"first");
  EXPECT_TRUE(tip->IsVisible()) << "the tip does not wait for the animation";
  EXPECT_EQ(Comment(tip), L"tip");
  // The item being played is not counted as queued: of the two sent, the first is on screen and
  // the second waits.
  EXPECT_EQ(layer_->GetAnimationQueue()->Queued(), 1u);
  // "second.mp3" is absent because a sound starts with its item and not when the item is queued.
  EXPECT_THAT(sounds_, ElementsAre(L"/sounds/first.mp3", L"/sounds/tip.mp3"));
  // The first hides at its show time and reports 100 ms later; then the
  // second starts.
  Advance(2000);
  // At 2000 ms the window is hidden but still carries the first comment: the queue has not yet
  // been told that the item ended.
  EXPECT_FALSE(anim->IsVisible());
  EXPECT_EQ(Comment(anim), L"first");
  Advance(100);
  EXPECT_TRUE(anim->IsVisible());
  EXPECT_EQ(Comment(anim), L"second");
  EXPECT_THAT(sounds_, ElementsAre(L"/sounds/first.mp3", L"/sounds/tip.mp3", L"/sounds/second.mp3"));
  // The second began at 2100 ms and needs 1000 ms plus the 100 ms report, so it ends at 3200; this
  // step reaches 3300. The tip, sent at the start with 2000 ms, is over by then too.
  Advance(1200);
  EXPECT_FALSE(anim->IsVisible());
  EXPECT_FALSE(tip->IsVisible());
  // Null together with an empty queue shows that the last end was reported and that the queue did
  // not stop halfway.
  EXPECT_EQ(layer_->GetAnimationQueue()->Current(), nullptr);
  EXPECT_EQ(layer_->GetAnimationQueue()->Queued(), 0u);
}

// Destroying the layer stops both queues: what waits never plays.
TEST_F(ControlLayerAnimationTest, QueuedAnimationsDoNotPlayAfterTheLayerGoes) {
  ASSERT_NE(MakeLayer(), nullptr);
  layer_->OnCommand(47, Item(L"first", 2000));
  layer_->OnCommand(47, Item(L"waiting", 2000));
  // The first item is still playing and the second waits, so the queue is stopped in the middle of
  // its work.
  layer_->DestroyWindow();
  layer_.reset();
  // Goes past 2100 ms, the moment at which the second item would have started had the queue lived
  // on.
  Advance(3000);
  EXPECT_THAT(sounds_, ElementsAre(L"/sounds/first.mp3"));
}

// A peer that floods rewards leaves a bounded queue behind and one log line.
TEST_F(ControlLayerAnimationTest, ARewardFloodStaysBounded) {
  ASSERT_NE(MakeLayer(), nullptr);
  // Set up before the flood, since the line about dropped items is written when a queue first
  // overflows.
  glog_testing::LogCapture log;
  const int flood = 5000;
  for (int i = 0; i < flood; ++i) {
    layer_->OnCommand(47, Item(L"a" + std::to_wstring(i), 2000));
    layer_->OnCommand(49, Item(L"t" + std::to_wstring(i), 2000, 3));
    layer_->OnCommand(46, reinterpret_cast<std::intptr_t>(new _ToastMsgData{3000, L"toast"}));
  }
  const size_t bound = CUpdateTaskExecutor::kDefaultMaxQueued;
  // The item on screen comes on top of the bound: the first was taken at once, and the queue then
  // filled up behind it.
  EXPECT_EQ(layer_->GetAnimationQueue()->Queued(), bound);
  EXPECT_EQ(layer_->GetTipAnimationQueue()->Queued(), bound);
  auto* toast = dynamic_cast<CToastContainerWnd*>(layer_->GetToastContainer());
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->Executor()->Queued(), bound);
  int dropLines = 0;
  // The comparison adds 1 for each matching line and 0 otherwise.
  for (const std::string& line : log.Lines()) dropLines += line.find("further items are dropped") != std::string::npos;
  EXPECT_EQ(dropLines, 3) << "one line per queue, not per item";
  // What was kept still plays in order after the first.
  Advance(2100);
  // The first item ends after 2000 + 100 ms. That "a1" follows shows that an overflow refuses the
  // newcomers and keeps the front of the queue.
  EXPECT_EQ(Comment(layer_->GetAnimationWnd()), L"a1");
}

// ---------------------------------------------------------------- through the live window

// The live window's toast, animation and tip commands reach the control
// layer's windows, which show them.
TEST_F(ControlLayerAnimationTest, HostCommandsReachTheLayersWindows) {
  CRtcLiveHostWnd* wnd = MakeBuilt(3);
  ASSERT_NE(wnd, nullptr);
  // Here the layer belongs to the live window, so the fixture's own layer_ stays empty and
  // TearDown has nothing of it to destroy.
  auto* layer = dynamic_cast<CLiveLayerWnd4*>(SOUI::SHostWnd::FromHwnd(wnd->GetTopLayerHwnd()));
  ASSERT_NE(layer, nullptr) << "the live window has its control layer";
  // Runs the layout pass first, so the windows have their places before anything is shown on them.
  wnd->SendUICommand(1, 0);
  // Sent, not posted: the toast has been handed over when this returns, and the checks below need
  // no pumping.
  wnd->SendUICommand(46, reinterpret_cast<std::intptr_t>(new _ToastMsgData{3000, L"all microphones on"}));
  wnd->SendUICommand(47, Item(L"reward", 2000));
  wnd->SendUICommand(49, Item(L"classmate", 2000, 3));
  SOUI::SWindow* toast = layer->GetToastContainer();
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(toast->IsVisible());
  SOUI::SWindow* text = toast->FindChildByName(L"text_toastmsg");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::wstring(text->GetWindowText()), L"all microphones on");
  ASSERT_NE(layer->GetAnimationWnd(), nullptr);
  EXPECT_TRUE(layer->GetAnimationWnd()->IsVisible());
  EXPECT_EQ(Comment(layer->GetAnimationWnd()), L"reward");
  ASSERT_NE(layer->GetTipAnimationWnd(), nullptr);
  EXPECT_TRUE(layer->GetTipAnimationWnd()->IsVisible());
  EXPECT_EQ(Comment(layer->GetTipAnimationWnd()), L"classmate");
  // The toast adds no entry; the animation and the tip both start at once because each has its own
  // queue.
  EXPECT_THAT(sounds_, ElementsAre(L"/sounds/reward.mp3", L"/sounds/classmate.mp3"));
  // Past the toast's 3000 ms and the reward's 2000 ms, with some time left for the end to be
  // reported.
  Advance(3200);
  EXPECT_FALSE(toast->IsVisible());
  EXPECT_FALSE(layer->GetAnimationWnd()->IsVisible());
}

}  // namespace

// The devices dialog against the media kit's own device lists: what it lists
// and preselects, what "btn_save" writes into the settings file, lists that
// change while it is open, and where it is placed on the monitors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GLogTesting.h"
#include "classroom/ClassRoomModel.h"
#include "common/ConfigIni.h"
#include "rtc/AgoraRtcHandler.h"
#include "rtcsdk/RtcSdkTesting.h"
#include "shell/RegisterLiveUiClasses.h"
#include "shell/SComboBoxEx1.h"
#include "soui/SApp.h"
#include "soui/SControls.h"
#include "soui/SResProvider.h"
#include "ui/LiveDevicesDlg.h"
#include "win32/display.h"
#include "shared/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using rtcsdk_testing::Device;
using rtcsdk_testing::DeviceKind;
using ::testing::ElementsAre;

// The classroom as the dialog sees it: the real engine adapter over the kit,
// a settings file of the test's own, and the models' chosen ids.
struct Classroom : CLiveDevicesDlg::IServices {
  CAgoraRtcHandler* handler = nullptr;  // null: no engine yet
  // Left null, it stands for a classroom without settings; "btn_save" then has nothing to write
  // to.
  std::shared_ptr<CConfigIni> config;
  std::wstring cameraModel;
  std::wstring micphoneModel;
  // Counts the dialog's requests to reload; the reload itself does nothing here, so the model
  // names stay as the test set them.
  int reloads = 0;

  void ReloadDevices() override { ++reloads; }
  ICameraManager* GetCameraManager() override { return handler ? handler->GetCameraManager() : nullptr; }
  IAudInputManager* GetMicphoneManager() override { return handler ? handler->GetAudInputManager() : nullptr; }
  std::shared_ptr<CConfigIni> GetConfig() override { return config; }
  std::wstring GetCameraModelName() override { return cameraModel; }
  std::wstring GetMicphoneModelName() override { return micphoneModel; }
  void SetDeviceListListener(std::function<void()> listener) override {
    // Passed to a real model, so a test can raise the notice on the model and have it reach the
    // dialog by the usual way.
    model.SetDeviceListListener(std::move(listener));
  }
  CClassRoomModel model;  // carries the engine's device notices
};

// The dialog owns its services; the test keeps the classroom beyond it.
struct Forward : CLiveDevicesDlg::IServices {
  explicit Forward(Classroom& c) : room(c) {}
  // A reference, so the classroom must outlive the dialog. It does: the dialog is a local of Run,
  // and the classroom stays with the fixture until TearDown.
  Classroom& room;
  void ReloadDevices() override { room.ReloadDevices(); }
  ICameraManager* GetCameraManager() override { return room.GetCameraManager(); }
  IAudInputManager* GetMicphoneManager() override { return room.GetMicphoneManager(); }
  std::shared_ptr<CConfigIni> GetConfig() override { return room.GetConfig(); }
  std::wstring GetCameraModelName() override { return room.GetCameraModelName(); }
  std::wstring GetMicphoneModelName() override { return room.GetMicphoneModelName(); }
  void SetDeviceListListener(std::function<void()> l) override { room.SetDeviceListListener(std::move(l)); }
};

// Sets up the kit, the resources and an engine adapter for each test. A test scripts the kit's
// devices, calls NewClassroom, fills in settings and model names, and then passes Run a function
// that plays the user while the dialog is open.
class DevicesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The kit's device lists and engine are shared by the whole process, so they are reset before
    // a test as well as after it.
    rtcsdk_testing::ResetDevices();
    rtcsdk_testing::ResetEngine(createRtcEngine());
    app_ = std::make_unique<SOUI::SApplication>(nullptr, nullptr, L"SOUIHOST");
    auto* files = new SOUI::SResProviderFiles();
    ASSERT_TRUE(files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
    app_->AddResProvider(files, L"uidef:xml_init");
    // Gives up the reference from new after the application has been handed the provider.
    files->Release();
    // Needs the application made above, and must come before a dialog is opened: its layout uses
    // the program's own window classes.
    RegisterLiveUiClasses(app_.get());
    handler_ = std::make_unique<CAgoraRtcHandler>("placeholder-app");
    dir_ = fs::temp_directory_path() / korvel_test::TestFolderName("korvel-devices-");
    // Removes what an aborted run may have left, so that no old settings file is read.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Only the name is set; the file appears when Settings saves it. One test relies on it being
    // absent.
    path_ = dir_ / "config.dat";
  }
  void TearDown() override {
    SOUI::SHostDialog::SetModalStartHook(nullptr);
    // The classroom points to the handler, so it goes first; the handler in turn goes before the
    // kit's engine is reset.
    classroom_.reset();
    handler_.reset();
    app_.reset();
    rtcsdk_testing::ResetEngine(createRtcEngine());
    rtcsdk_testing::ResetDevices();
    // Undoes the monitors that one test sets, which would otherwise shift the placement in later
    // tests.
    win32::ResetDisplay();
    fs::remove_all(dir_);
  }

  // Settings as stored before the dialog opens.
  std::shared_ptr<CConfigIni> Settings(const std::string& cameraId, const std::string& micId, int volume) {
    auto config = std::make_shared<CConfigIni>();
    // Loading ties the object to the file, which need not exist yet; Save then writes to that
    // path.
    config->Load(path_.wstring());
    config->SetCameraId(cameraId);
    config->SetMicphoneId(micId);
    config->SetMicphoneVolume(volume);
    // Written out at once, so the file already holds the starting values and a test can tell a
    // later write from none.
    config->Save();
    return config;
  }
  // What the file holds now.
  std::shared_ptr<CConfigIni> Stored() {
    // A new object reads the file from disk, so a change that the dialog made only in the shared
    // object in memory does not count as saved.
    auto config = std::make_shared<CConfigIni>();
    config->Load(path_.wstring());
    return config;
  }
  // Must be called before Run, which uses classroom_ unchecked. With engine false the handler
  // stays null and both device managers come back as null. The returned pointer is owned by the
  // fixture and lasts until TearDown or the next call.
  Classroom* NewClassroom(bool engine = true) {
    auto c = std::make_unique<Classroom>();
    if (engine) {
      EXPECT_TRUE(handler_->Initialize());
      c->handler = handler_.get();
    }
    classroom_ = std::move(c);
    return classroom_.get();
  }
  // Opens the dialog modally; act runs inside its loop.
  INT_PTR Run(const std::function<void(CLiveDevicesDlg&)>& act, RECT anchor = {100, 100, 1380, 820}) {
    CLiveDevicesDlg dlg(std::make_unique<Forward>(*classroom_));
    // Set before the modal loop starts, because the dialog is placed as it opens.
    dlg.SetParentRect(anchor);
    // The hook refers to locals of this call and is replaced by the next Run or removed in
    // TearDown. act has to end the dialog with a click, or DoModal does not return.
    SOUI::SHostDialog::SetModalStartHook([&](SOUI::SHostDialog*) { act(dlg); });
    return dlg.DoModal(nullptr);
  }
  static SOUI::SComboBoxEx1* Combo(CLiveDevicesDlg& dlg, const wchar_t* name) {
    return dlg.GetRoot()->FindChildByName2<SOUI::SComboBoxEx1>(name);
  }
  static std::vector<std::wstring> Items(CLiveDevicesDlg& dlg, const wchar_t* name) {
    std::vector<std::wstring> out;
    SOUI::SComboBoxEx1* combo = Combo(dlg, name);
    // A missing combo gives an empty list, so a comparison with names fails without a crash.
    for (int i = 0; combo && i < combo->GetCount(); ++i) out.push_back(combo->GetLBText(i));
    return out;
  }
  static void Click(CLiveDevicesDlg& dlg, const wchar_t* name) {
    SOUI::SWindow* w = dlg.GetRoot()->FindChildByName(name);
    // Leaves this helper only; the dialog then stays open, as no click was made.
    ASSERT_NE(w, nullptr) << SOUI::ToUtf8(name);
    w->FireCommand();
  }
  static std::wstring VolumeText(CLiveDevicesDlg& dlg) {
    return dlg.GetRoot()->FindChildByName(L"micphone_volume_text")->GetWindowText();
  }

  std::unique_ptr<SOUI::SApplication> app_;
  std::unique_ptr<CAgoraRtcHandler> handler_;
  std::unique_ptr<Classroom> classroom_;
  fs::path dir_;
  fs::path path_;
};

// One opening: the kit's lists, the stored settings and models, what the
// user does, and what the settings file holds after "btn_save".
struct SaveCase {
  const char* name;
  std::vector<Device> cameras;
  std::vector<Device> mics;
  std::wstring cameraModel;
  std::wstring micModel;
  // May lie outside 0 to 100, as a damaged settings file could have it; the slider must bring it
  // back into range.
  int storedVolume;
  int sliderTo;  // -1: untouched
  int pickCamera;  // combo index, -1: untouched
  std::wstring shownVolume;
  // "cam-stored" here, or "mic-stored" for the microphone, means that the save left the id in the
  // file as it was.
  std::string savedCamera;
  std::string savedMic;
  int savedVolume;
};

class DevicesDialogSaveTest : public DevicesDialogTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(DevicesDialogSaveTest, SaveWritesTheChosenDevicesAndTheVolumeAndEndsWithOne) {
  const SaveCase& c = GetParam();
  rtcsdk_testing::SetDevices(DeviceKind::kCamera, c.cameras);
  rtcsdk_testing::SetDevices(DeviceKind::kRecording, c.mics);
  Classroom* room = NewClassroom();
  // The stored ids differ from all listed ones, so the result shows whether an id was written or
  // left alone.
  room->config = Settings("cam-stored", "mic-stored", c.storedVolume);
  // The preselection follows the model's id and not the one in the settings file.
  room->cameraModel = c.cameraModel;
  room->micphoneModel = c.micModel;
  std::wstring shown;
  int sliderAtStart = -1;
  const INT_PTR result = Run([&](CLiveDevicesDlg& dlg) {
    // Read before the slider is moved, to see what the stored volume became on opening.
    sliderAtStart = dlg.GetRoot()->FindChildByName2<SOUI::SSliderBar>(L"micphone_volume_sliderbar")->GetValue();
    if (c.sliderTo >= 0)
      dlg.GetRoot()->FindChildByName2<SOUI::SSliderBar>(L"micphone_volume_sliderbar")->MoveThumbTo(c.sliderTo);
    // Comes before the click, so the save has to take the combo's present selection and not the
    // one made on opening.
    if (c.pickCamera >= 0) Combo(dlg, L"cameras_combox")->SetCurSel(c.pickCamera);
    // Read inside the loop, because the dialog is gone once Run returns.
    shown = VolumeText(dlg);
    Click(dlg, L"btn_save");
  });
  EXPECT_EQ(result, CLiveDevicesDlg::kResultSaved);
  EXPECT_EQ(room->reloads, 1) << "the settings are read again and reconciled at each opening";
  // The same limits as the slider's: a stored 150 shows as 100, and -5 as 0.
  EXPECT_EQ(sliderAtStart, std::min(std::max(c.storedVolume, 0), 100));
  EXPECT_EQ(shown, c.shownVolume);
  auto stored = Stored();
  EXPECT_EQ(stored->GetCameraId(), c.savedCamera);
  EXPECT_EQ(stored->GetMicphoneId(), c.savedMic);
  EXPECT_EQ(stored->GetMicphoneVolume(), c.savedVolume);
}

// In the missing-camera row cam-1, cam-2 and mic-1 take keys 0, 1 and 2. Neither model id is
// found, so the key stays 0: that is cam-1, which is saved, but no microphone, so "mic-stored"
// remains. Without cameras the microphones take 0 and 1, and the same key 0 now means mic-1.
const SaveCase kSaveCases[] = {
    {"ModelCameraIsPreselectedAndSavedUnchanged", {{"Front", "cam-1"}, {"Desk", "cam-2"}}, {{"Mic", "mic-1"}},
     L"cam-2", L"mic-1", 50, -1, -1, L"50%", "cam-2", "mic-1", 50},
    {"SliderMovedTo73IsShownAndSaved", {{"Front", "cam-1"}}, {{"Mic", "mic-1"}}, L"cam-1", L"mic-1", 50, 73, -1,
     L"73%", "cam-1", "mic-1", 73},
    {"StoredVolumeAbove100IsClamped", {{"Front", "cam-1"}}, {{"Mic", "mic-1"}}, L"cam-1", L"mic-1", 150, -1, -1,
     L"100%", "cam-1", "mic-1", 100},
    {"NegativeStoredVolumeIsClamped", {{"Front", "cam-1"}}, {{"Mic", "mic-1"}}, L"cam-1", L"mic-1", -5, -1, -1,
     L"0%", "cam-1", "mic-1", 0},
    {"UserPickIsSaved", {{"Front", "cam-1"}, {"Desk", "cam-2"}}, {{"Mic", "mic-1"}}, L"cam-1", L"mic-1", 50, -1, 1,
     L"50%", "cam-2", "mic-1", 50},
    // Keys are shared and cameras come first: key 0 is the first camera.
    {"MissingStoredCameraSavesTheFirstCamera", {{"Front", "cam-1"}, {"Desk", "cam-2"}}, {{"Mic", "mic-1"}},
     L"cam-gone", L"mic-gone", 50, -1, -1, L"50%", "cam-1", "mic-stored", 50},
    {"NoCameraMakesTheFirstMicrophoneKeyZero", {}, {{"Mic A", "mic-1"}, {"Mic B", "mic-2"}}, L"", L"mic-gone", 50,
     -1, -1, L"50%", "cam-stored", "mic-1", 50},
};

INSTANTIATE_TEST_SUITE_P(Devices, DevicesDialogSaveTest, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevicesDialogTest, ListsTheKitsDevicesWithTheModelsChoiceSelected) {
  // The second name is given in UTF-8 bytes and expected below as one wide character, which checks
  // the conversion of names outside ASCII.
  rtcsdk_testing::SetDevices(DeviceKind::kCamera, {{"Front", "cam-1"}, {"Desk \xe6\x91\x84", "cam-2"}});
  rtcsdk_testing::SetDevices(DeviceKind::kRecording, {{"Mic A", "mic-1"}, {"Mic B", "mic-2"}});
  Classroom* room = NewClassroom();
  room->config = Settings("cam-2", "mic-2", 50);
  room->cameraModel = L"cam-2";
  room->micphoneModel = L"mic-2";
  Run([&](CLiveDevicesDlg& dlg) {
    EXPECT_THAT(Items(dlg, L"cameras_combox"), ElementsAre(L"Front", L"Desk \u6444"));
    EXPECT_THAT(Items(dlg, L"micphones_combox"), ElementsAre(L"Mic A", L"Mic B"));
    EXPECT_EQ(Combo(dlg, L"cameras_combox")->GetCurSel(), 1);
    EXPECT_EQ(Combo(dlg, L"micphones_combox")->GetCurSel(), 1);
    EXPECT_EQ(dlg.GetSelectedCameraKey(), 1);
    // The cameras hold keys 0 and 1 and the microphones go on with 2 and 3, so the second
    // microphone is index 1 in its combo but key 3.
    EXPECT_EQ(dlg.GetSelectedMicphoneKey(), 3);
    Click(dlg, L"btn_close");
  });
}

TEST_F(DevicesDialogTest, CloseEndsWithTwoAndWritesNothing) {
  rtcsdk_testing::SetDevices(DeviceKind::kCamera, {{"Front", "cam-1"}, {"Desk", "cam-2"}});
  Classroom* room = NewClassroom();
  room->config = Settings("cam-1", "mic-1", 40);
  // Taken after Settings has saved, so any later write by the dialog would change it.
  const auto before = fs::last_write_time(path_);
  const INT_PTR result = Run([&](CLiveDevicesDlg& dlg) {
    // Changes both a device and the volume first, so that there is something the close has to
    // discard.
    Combo(dlg, L"cameras_combox")->SetCurSel(1);
    dlg.GetRoot()->FindChildByName2<SOUI::SSliderBar>(L"micphone_volume_sliderbar")->MoveThumbTo(90);
    Click(dlg, L"btn_close");
  });
  EXPECT_EQ(result, CLiveDevicesDlg::kResultClosed);
  // The time also catches a rewrite with the same contents, which the value checks below would
  // miss.
  EXPECT_EQ(fs::last_write_time(path_), before);
  EXPECT_EQ(Stored()->GetCameraId(), "cam-1");
  EXPECT_EQ(Stored()->GetMicphoneVolume(), 40);
}

TEST_F(DevicesDialogTest, SaveWithoutSettingsKeepsTheDialogOpen) {
  rtcsdk_testing::SetDevices(DeviceKind::kCamera, {{"Front", "cam-1"}});
  // No settings are given to this classroom, so config is null and no file has been created.
  NewClassroom();
  bool openAfterSave = false;
  const INT_PTR result = Run([&](CLiveDevicesDlg& dlg) {
    Click(dlg, L"btn_save");
    // Both are checked: the loop must still run and the window must still show, since a hidden
    // dialog in a running loop would leave the user stuck.
    openAfterSave = dlg.IsModalRunning() && dlg.IsWindowVisible();
    // Needed to end the modal loop after the refused save.
    Click(dlg, L"btn_close");
  });
  EXPECT_TRUE(openAfterSave);
  EXPECT_EQ(result, CLiveDevicesDlg::kResultClosed);
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(DevicesDialogTest, BeforeTheEngineExistsTheListsAreEmptyAndSaveWritesOnlyTheVolume) {
  // No engine means null managers; the dialog must open with empty lists all the same.
  Classroom* room = NewClassroom(false);
  room->config = Settings("cam-1", "mic-1", 50);
  const INT_PTR result = Run([&](CLiveDevicesDlg& dlg) {
    EXPECT_TRUE(Items(dlg, L"cameras_combox").empty());
    EXPECT_TRUE(Items(dlg, L"micphones_combox").empty());
    dlg.GetRoot()->FindChildByName2<SOUI::SSliderBar>(L"micphone_volume_sliderbar")->MoveThumbTo(20);
    Click(dlg, L"btn_save");
  });
  EXPECT_EQ(result, CLiveDevicesDlg::kResultSaved);
  // With nothing listed there is no device to look up, so both stored ids survive while the volume
  // is replaced.
  EXPECT_EQ(Stored()->GetCameraId(), "cam-1");
  EXPECT_EQ(Stored()->GetMicphoneId(), "mic-1");
  EXPECT_EQ(Stored()->GetMicphoneVolume(), 20);
}

TEST_F(DevicesDialogTest, DevicesPluggedInAndOutWhileOpenAreListedAgainWithTheirKeys) {
  rtcsdk_testing::SetDevices(DeviceKind::kCamera, {{"Front", "cam-1"}, {"Desk", "cam-2"}});
  rtcsdk_testing::SetDevices(DeviceKind::kRecording, {{"Mic A", "mic-1"}});
  Classroom* room = NewClassroom();
  room->config = Settings("cam-2", "mic-1", 50);
  room->cameraModel = L"cam-2";
  room->micphoneModel = L"mic-1";
  const INT_PTR result = Run([&](CLiveDevicesDlg& dlg) {
    ASSERT_THAT(Items(dlg, L"cameras_combox"), ElementsAre(L"Front", L"Desk"));
    // The front camera goes, a new one and a headset come.
    rtcsdk_testing::SetDevices(DeviceKind::kCamera, {{"Desk", "cam-2"}, {"Plugged", "cam-3"}});
    rtcsdk_testing::SetDevices(DeviceKind::kRecording, {{"Mic A", "mic-1"}, {"Headset", "mic-4"}});
    // Called directly here, in place of the engine's notice, so the lists are read again at a
    // known moment.
    dlg.RefreshDevices();
    EXPECT_THAT(Items(dlg, L"cameras_combox"), ElementsAre(L"Desk", L"Plugged"));
    EXPECT_THAT(Items(dlg, L"micphones_combox"), ElementsAre(L"Mic A", L"Headset"));
    // The index moved from 1 to 0 when the front camera went; the choice is held by key, and key 1
    // is still the desk camera.
    EXPECT_EQ(Combo(dlg, L"cameras_combox")->GetCurSel(), 0) << "the chosen camera stays chosen";
    // The unplugged camera stays in the dialog's own list, marked as absent; that is how it would
    // get its old key back. The combo shows only the two present.
    ASSERT_EQ(dlg.GetCameras().size(), 3u);
    EXPECT_FALSE(dlg.GetCameras()[0]->present);
    EXPECT_EQ(dlg.GetCameras()[1]->key, 1) << "a device seen before keeps its key";
    // Keys 0 and 1 went to the cameras and 2 to the microphone at opening, so the new camera gets
    // 3 and no key is handed out twice.
    EXPECT_EQ(dlg.GetCameras()[2]->key, 3) << "new devices take the next key";
    // Index 1 now means the new camera; the save has to turn the row into the right key, not use
    // the row as an index into the longer list.
    Combo(dlg, L"cameras_combox")->SetCurSel(1);
    Combo(dlg, L"micphones_combox")->SetCurSel(1);
    Click(dlg, L"btn_save");
  });
  EXPECT_EQ(result, CLiveDevicesDlg::kResultSaved);
  EXPECT_EQ(Stored()->GetCameraId(), "cam-3");
  EXPECT_EQ(Stored()->GetMicphoneId(), "mic-4");
}

TEST_F(DevicesDialogTest, TheEnginesDeviceNoticeListsThemAgainOnlyWhileTheDialogIsOpen) {
  rtcsdk_testing::SetDevices(DeviceKind::kCamera, {{"Front", "cam-1"}});
  Classroom* room = NewClassroom();
  room->config = Settings("cam-1", "", 50);
  Run([&](CLiveDevicesDlg& dlg) {
    rtcsdk_testing::SetDevices(DeviceKind::kCamera, {{"Front", "cam-1"}, {"Plugged", "cam-2"}});
    // The dialog registered its listener on opening; the notice reaches it within this call, so
    // the list can be checked at once.
    room->model.NotifyDeviceListChanged();
    EXPECT_THAT(Items(dlg, L"cameras_combox"), ElementsAre(L"Front", L"Plugged"));
    Click(dlg, L"btn_close");
  });
  // Run's dialog has been destroyed by now. A listener left behind in the model would call into a
  // dead object here.
  room->model.NotifyDeviceListChanged();  // the closed dialog is not called
}

TEST_F(DevicesDialogTest, AnUnpluggedChoiceIsNotSaved) {
  rtcsdk_testing::SetDevices(DeviceKind::kCamera, {{"Front", "cam-1"}, {"Desk", "cam-2"}});
  Classroom* room = NewClassroom();
  room->config = Settings("cam-old", "mic-1", 50);
  room->cameraModel = L"cam-2";
  Run([&](CLiveDevicesDlg& dlg) {
    // The chosen cam-2 goes while the dialog is open. Its key 1 is still known, but it no longer
    // stands for a listed device.
    rtcsdk_testing::SetDevices(DeviceKind::kCamera, {{"Front", "cam-1"}});
    dlg.RefreshDevices();
    EXPECT_THAT(Items(dlg, L"cameras_combox"), ElementsAre(L"Front"));
    Click(dlg, L"btn_save");
  });
  EXPECT_EQ(Stored()->GetCameraId(), "cam-old") << "the stored id stays until a listed device is saved";
}

TEST_F(DevicesDialogTest, AFloodOfDevicesIsBoundedAndLoggedOnce) {
  std::vector<Device> many;
  for (int i = 0; i < 500; ++i) many.push_back({"Cam " + std::to_string(i), "cam-" + std::to_string(i)});
  rtcsdk_testing::SetDevices(DeviceKind::kCamera, many);
  Classroom* room = NewClassroom();
  room->config = Settings("", "", 50);
  // Starts before the dialog opens, since the first listing already meets the bound.
  glog_testing::LogCapture capture;
  Run([&](CLiveDevicesDlg& dlg) {
    EXPECT_EQ(Items(dlg, L"cameras_combox").size(), CLiveDevicesDlg::kMaxDevicesPerKind);
    // A second pass over the same 500 devices would add a second log line, and further entries, if
    // the bound were handled anew each time.
    dlg.RefreshDevices();
    EXPECT_EQ(dlg.GetCameras().size(), CLiveDevicesDlg::kMaxDevicesPerKind);
    Click(dlg, L"btn_close");
  });
  int boundLines = 0;
  for (const auto& line : capture.Lines())
    if (line.find("the rest is not listed") != std::string::npos) ++boundLines;
  EXPECT_EQ(boundLines, 1);
}

// Placement: next to the anchor's top-right corner, kept on the anchor's
// monitor's work area; only an empty anchor keeps the current place.
struct PlaceCase {
  const char* name;
  RECT anchor;
  RECT work;
  // The expected result in the same virtual screen coordinates as the anchor, which may be
  // negative.
  RECT expected;
};

class DevicesPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(DevicesPlaceTest, RectangleFollowsTheAnchorInsideTheWorkArea) {
  const PlaceCase& c = GetParam();
  // Matches none of the computed places, so the rows that keep it cannot pass by chance.
  const RECT current{10, 20, 370, 320};
  // The size is 360 by 300, set 38 in from the anchor's right edge and 68 below its top. For {100,
  // 100, 1380, 820} the right edge is 1380 - 38 = 1342, the left 1342 - 360 = 982, the top 168 and
  // the bottom 468.
  const RECT rc = CLiveDevicesDlg::PlaceRect(c.anchor, current, 360, 300, 38, 68, c.work);
  EXPECT_EQ(rc.left, c.expected.left);
  EXPECT_EQ(rc.top, c.expected.top);
  EXPECT_EQ(rc.right, c.expected.right);
  EXPECT_EQ(rc.bottom, c.expected.bottom);
}

// A right edge of 2300 - 38 = 2262 passes 1920, so the rectangle moves back to 1560..1920 at full
// width. Likewise 900 + 68 + 300 = 1268 passes 1040, and the top becomes 740. The narrow anchor
// would give 200 - 38 - 360 = -198 and is held at 0.
const PlaceCase kPlaceCases[] = {
    {"OnThePrimary", {100, 100, 1380, 820}, {0, 0, 1920, 1040}, {982, 168, 1342, 468}},
    {"MonitorLeftOfThePrimary", {-1820, 100, -540, 820}, {-1920, 0, 0, 1040}, {-938, 168, -578, 468}},
    {"MonitorAboveThePrimary", {100, -1000, 1380, -280}, {0, -1080, 1920, 0}, {982, -932, 1342, -632}},
    {"AnchorAtTheOrigin", {0, 0, 1280, 720}, {0, 0, 1920, 1040}, {882, 68, 1242, 368}},
    {"PastTheRightEdgeIsShiftedBack", {1700, 100, 2300, 700}, {0, 0, 1920, 1040}, {1560, 168, 1920, 468}},
    {"PastTheBottomIsShiftedUp", {100, 900, 1380, 1300}, {0, 0, 1920, 1040}, {982, 740, 1342, 1040}},
    {"NarrowAnchorStaysOnTheLeftEdge", {0, 0, 200, 400}, {0, 0, 1920, 1040}, {0, 68, 360, 368}},
    {"EmptyAnchorKeepsTheCurrentRectangle", {0, 0, 0, 0}, {0, 0, 1920, 1040}, {10, 20, 370, 320}},
    {"InvertedAnchorKeepsTheCurrentRectangle", {500, 500, 100, 100}, {0, 0, 1920, 1040}, {10, 20, 370, 320}},
};

INSTANTIATE_TEST_SUITE_P(Devices, DevicesPlaceTest, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevicesDialogTest, OpensOnASecondMonitorLeftOfThePrimary) {
  std::vector<win32::MonitorConfig> monitors;
  // The second entry puts a monitor of the same size at x = -1920, directly left of the primary.
  ASSERT_TRUE(win32::ParseDisplayConfig("1920x1080@96;1920x1080-1920+0@96", &monitors));
  win32::SetMonitors(monitors);
  NewClassroom();
  // Both rectangles live outside the function because the window is gone when Run returns.
  RECT placed{};
  RECT work{};
  Run(
      [&](CLiveDevicesDlg& dlg) {
        dlg.GetWindowRect(&placed);
        MONITORINFO info{};
        // The size has to be filled in before the call, or GetMonitorInfoW fails.
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromRect(&placed, MONITOR_DEFAULTTONEAREST), &info);
        work = info.rcWork;
        Click(dlg, L"btn_close");
      },
      RECT{-1800, 50, -400, 850});
  // Confirms that the dialog's nearest monitor is the left one; negative coordinates were not
  // taken for an invalid place.
  EXPECT_EQ(work.left, -1920);
  EXPECT_EQ(placed.right, -400 - 38);
  EXPECT_EQ(placed.top, 50 + 68);
  EXPECT_GE(placed.left, -1920);
}

}  // namespace

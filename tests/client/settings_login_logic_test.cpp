/*
 * These tests check how CLoginLogic loads, merges and saves the settings file, gathers machine
 * facts, and switches the screen saver off and back, and how version resources are read from
 * files. The settings tests point the logic at a file of their own before loading, let a second
 * settings object write to that file, and read the outcome through a fresh object or the logic's
 * own. FakeLoginHost records what the logic passes on. The screen saver setting lies outside the
 * logic and outlives it, so the tests that use it first set the state they start from.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "GLogTesting.h"
#include "browser/CefLoad.h"
#include "client/LoginLogic.h"
#include "client/WebRequest.h"
#include "common/ConfigIni.h"
#include "support/FakeLoginHost.h"
#include "support/SettingsFolder.h"
#include "support/SettingsService.h"
#include "win32/fileversion.h"
#include "win32/sysparams.h"

namespace {

using KorvelClient::CLoginLogic;
using KorvelClient::MachineFacts;
using KorvelClient::VersionUpdateInfo;
using settings_test::FakeLoginHost;
using settings_test::Service;
using settings_test::ServiceGet;
using testing::ElementsAre;
using testing::HasSubstr;

// A settings file of the test's own.
class SettingsFileTest : public ::testing::Test {
 protected:
  // Declared first because dir_ and path_ are initialised from it, and members are initialised in
  // the order of their declaration.
  settings_test::SettingsFolder folder_;
  const std::filesystem::path dir_ = folder_.Dir();
  const std::wstring path_ = folder_.ConfigPath();
};

// What the live program does with the same file: its own settings object
// loads it, the devices dialog changes the devices and saves.
void LiveProgramSavesDevices(const std::wstring& path, const std::string& camera, const std::string& micphone,
                             int volume) {
  CConfigIni live;
  live.Load(path);
  live.SetCameraId(camera);
  live.SetMicphoneId(micphone);
  live.SetMicphoneVolume(volume);
  live.SetDeviceChecked(true);
  live.Save();
}

// A new object for every call, so the result shows the file's present content and nothing
// remembered from an earlier load.
CConfigIni OnDisk(const std::wstring& path) {
  CConfigIni disk;
  disk.Load(path);
  return disk;
}

TEST_F(SettingsFileTest, SavingKeepsTheDevicesTheLiveProgramSavedMeanwhile) {
  LiveProgramSavesDevices(path_, "cam-before", "mic-before", 30);
  FakeLoginHost host;
  CLoginLogic logic(&host);
  logic.SetSettingsPathForTesting(path_);
  logic.LoadSettings();
  EXPECT_EQ(logic.GetConfig()->GetCameraId(), "cam-before");

  // While the client runs, a class: the live program picks other devices.
  LiveProgramSavesDevices(path_, "cam-live", "mic-live", 77);
  // The client's own keys change (the settings dialog, the eye-care button).
  logic.GetConfig()->SetHardAccelerate(false);
  logic.GetConfig()->SetWebglCompatible(true);
  logic.GetConfig()->SetClearCacheNextStart(true);
  logic.GetConfig()->SetMFVideoCaptureEnable(false);
  logic.GetConfig()->SetEyeCareModeState(true);
  logic.GetConfig()->SetEyeCareModeUsed(true);
  // The file now holds cam-live and volume 77, while memory still has cam-before and 30 from the
  // first load. Writing memory out as it stands would undo the live program's choice, so the save
  // has to take the devices from the file and the six switches set above from memory.
  logic.SaveSettings();

  CConfigIni disk = OnDisk(path_);
  EXPECT_EQ(disk.GetCameraId(), "cam-live");
  EXPECT_EQ(disk.GetMicphoneId(), "mic-live");
  EXPECT_EQ(disk.GetMicphoneVolume(), 77);
  EXPECT_TRUE(disk.GetDeviceChecked());
  EXPECT_FALSE(disk.GetHardAccelerate());
  EXPECT_TRUE(disk.GetWebglCompatible());
  EXPECT_TRUE(disk.GetClearCacheNextStart());
  EXPECT_FALSE(disk.GetMFVideoCaptureEnable());
  EXPECT_TRUE(disk.GetEyeCareModeState());
  EXPECT_TRUE(disk.GetEyeCareModeUsed());
  // The object in memory now holds what the file holds, so a later save
  // cannot bring the old devices back.
  EXPECT_EQ(logic.GetConfig()->GetCameraId(), "cam-live");
  EXPECT_EQ(logic.GetConfig()->GetMicphoneVolume(), 77);
}

TEST_F(SettingsFileTest, ADamagedFileAtSaveTimeStillTakesTheClientsKeys) {
  FakeLoginHost host;
  CLoginLogic logic(&host);
  logic.SetSettingsPathForTesting(path_);
  logic.LoadSettings();
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before SaveSettings gets to it.
  std::ofstream(dir_ / "config.dat", std::ios::binary) << "not an enciphered settings file";
  logic.GetConfig()->SetWebglCompatible(true);
  logic.SaveSettings();
  // Content that cannot be read must not make the save give up: the client's key is written and
  // the file can be loaded again.
  EXPECT_TRUE(OnDisk(path_).GetWebglCompatible());
  EXPECT_EQ(OnDisk(path_).GetCameraId(), "");
}

TEST_F(SettingsFileTest, LoadingHandsTheSwitchesToTheBrowserAndTheEyeCareFlagsToTheRunData) {
  {
    CConfigIni file;
    file.Load(path_);
    // Hardware decoding and capture are on by default and WebGL compatibility is off. Writing the
    // opposite of each means that handing on defaults in place of the file's values would fail
    // below.
    file.SetHardAccelerate(false);
    file.SetWebglCompatible(true);
    file.SetMFVideoCaptureEnable(false);
    file.SetEyeCareModeState(true);
    file.SetEyeCareModeUsed(true);
    file.Save();
  }
  FakeLoginHost host;
  CLoginLogic logic(&host);
  logic.SetSettingsPathForTesting(path_);
  logic.LoadSettings();
  // These free functions answer for the browser side and not from the logic's settings object, so
  // they show that loading passed the values on.
  EXPECT_FALSE(IsHardwareAccelerate());
  EXPECT_TRUE(IsWebglCompatible());
  EXPECT_FALSE(IsMFVideoCaptureEnabled());
  EXPECT_EQ(host.eyeCareState, 1);
  EXPECT_TRUE(host.eyeCareUsed);
}

TEST_F(SettingsFileTest, ReloadTakesWhatAnotherProgramWrote) {
  FakeLoginHost host;
  CLoginLogic logic(&host);
  logic.SetSettingsPathForTesting(path_);
  logic.LoadSettings();
  // Written after the first load, so the new camera can reach the logic only through
  // ReloadSettings.
  LiveProgramSavesDevices(path_, "cam-reloaded", "mic", 10);
  logic.ReloadSettings();
  EXPECT_EQ(logic.GetConfig()->GetCameraId(), "cam-reloaded");
}

TEST(MachineInfoTest, InitPublishesTheFactsOnItsOwnThreadBeforeItReturnsAndTheThreadIsJoined) {
  FakeLoginHost host;
  std::thread::id gatheredOn;
  {
    CLoginLogic logic(&host);
    logic.SetSettingsPathForTesting(L"/nonexistent/config.dat");
    // Set before Init, which is what calls it. The lambda writes gatheredOn from another thread
    // without a lock, and reading it below relies on Init not returning before the facts are in.
    logic.SetFactsSourceForTesting([&] {
      gatheredOn = std::this_thread::get_id();
      return MachineFacts{L"1.2.3.4", L"A-B-C-D-E-F", L"64", L"Win10"};
    });
    logic.Init();
    EXPECT_EQ(host.facts.fileVersion, L"1.2.3.4");
    EXPECT_EQ(host.facts.macAddress, L"A-B-C-D-E-F");
    EXPECT_EQ(host.facts.osBits, L"64");
    EXPECT_EQ(host.facts.osName, L"Win10");
    // Exactly one entry, and it is the calling thread: the facts are gathered on a worker but
    // handed to the host on the thread that called Init, so the host is not entered from the
    // worker.
    EXPECT_THAT(host.factsThreads, ElementsAre(std::this_thread::get_id()));
    EXPECT_NE(gatheredOn, std::this_thread::get_id());
    EXPECT_THAT(Korvel::CefLoad::GetUserAgent(), HasSubstr(L"(1.2.3.4)"));
    logic.Exit();
  }
  // Known already (a second Init): nothing is gathered again.
  CLoginLogic again(&host);
  again.SetSettingsPathForTesting(L"/nonexistent/config.dat");
  bool asked = false;
  again.SetFactsSourceForTesting([&] {
    asked = true;
    return MachineFacts{};
  });
  again.Init();
  again.Exit();
  // Two separate signs that nothing was repeated: the source was not called, and the host was not
  // told a second time, so its list still has one entry.
  EXPECT_FALSE(asked);
  EXPECT_EQ(host.factsThreads.size(), 1u);
}

TEST(MachineInfoTest, TheClientsVersionResourceIsReadFromTheRunningExecutable) {
  EXPECT_EQ(KorvelClient::ReadExeFileVersion(), L"1.0.0.0");
  // Files without one: a text file, a truncated executable, nothing at all.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("korvel-ver-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "text") << "plain text";
  {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    // The first 4096 bytes of the running program form a genuine executable header whose offsets
    // lead past the end of the cut file, so the reader has to check them against the file's size.
    std::string head(4096, '\0');
    self.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(dir / "truncated", std::ios::binary) << head;
  }
  // Another file's resource: an object holding version 1.2.3.4.
  const std::wstring object = std::filesystem::path(KORVEL_SOURCE_DIR "/fuzz/corpus/file_version/with-resource.o").wstring();
  DWORD size = GetFileVersionInfoSizeW(object.c_str(), nullptr);
  // The block is just the fixed structure with no string table behind it, which is why the
  // \\StringFileInfo query below has to fail.
  ASSERT_EQ(size, sizeof(VS_FIXEDFILEINFO));
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(object.c_str(), 0, size, block.data()));
  // Will point into block rather than to a copy, so block must stay alive and unchanged while info
  // is read.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length));
  // Each half packs two numbers of 16 bits, the higher one first: 0x00010002 is 1.2 and 0x00030004
  // is 3.4, together 1.2.3.4.
  EXPECT_EQ(info->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(info->dwFileVersionLS, 0x00030004u);
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo", reinterpret_cast<LPVOID*>(&info), &length));
  // No file named "missing" was created, so the last round covers a path that cannot be opened. A
  // size of 0 is the answer for failure.
  for (const char* name : {"text", "truncated", "missing"}) {
    DWORD handle = 7;
    EXPECT_EQ(GetFileVersionInfoSizeW((dir / name).wstring().c_str(), &handle), 0u) << name;
  }
  std::filesystem::remove_all(dir);
}

class ScreenSaverTest : public ::testing::Test {
 protected:
  static BOOL Active() {
    // Neither TRUE nor FALSE, so a query that writes nothing cannot pass for either answer.
    BOOL active = -1;
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    return active;
  }
  // SPIF_UPDATEINIFILE stores the value in the user's profile, so it plays the part of the user's
  // own choice, which outlasts the session.
  static void SetActive(BOOL on) { SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, on, nullptr, SPIF_UPDATEINIFILE); }
};

TEST_F(ScreenSaverTest, OffWhileTheClientRunsAndBackAsTheUserHadIt) {
  // Both starting states are needed: with FALSE, restoring must not switch on a screen saver the
  // user had off. Only the TRUE round can show a second call overwriting the remembered state, as
  // restoring would then leave FALSE.
  for (BOOL before : {TRUE, FALSE}) {
    SCOPED_TRACE(before);
    SetActive(before);
    FakeLoginHost host;
    CLoginLogic logic(&host);
    logic.DisableScreenSaver();
    EXPECT_EQ(Active(), FALSE);
    EXPECT_EQ(win32::CurrentExecutionState(), ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
    logic.DisableScreenSaver();  // a second call must not save "off" as the user's state
    logic.RestoreScreenSaver();
    EXPECT_EQ(Active(), before);
    // ES_CONTINUOUS on its own withdraws the display and system requests, so the machine may sleep
    // again.
    EXPECT_EQ(win32::CurrentExecutionState(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
  }
}

// A client that never restores (it crashed): the next session has the
// user's own setting again.
TEST_F(ScreenSaverTest, TheChangeLastsForTheSessionOnly) {
  SetActive(TRUE);
  FakeLoginHost host;
  CLoginLogic logic(&host);
  logic.DisableScreenSaver();
  EXPECT_EQ(Active(), FALSE);
  // Ending the session drops values that were not stored in the profile. The TRUE from SetActive
  // was stored, so it returns without any call to RestoreScreenSaver.
  win32::EndParameterSessionForTesting();
  EXPECT_EQ(Active(), TRUE);
}

TEST_F(ScreenSaverTest, RestoreWithoutDisableLeavesTheUsersSettingAlone) {
  SetActive(TRUE);
  FakeLoginHost host;
  CLoginLogic logic(&host);
  // Nothing has been remembered at this point, so the call must write nothing. Restoring an unset
  // value as off would show up as FALSE.
  logic.RestoreScreenSaver();
  EXPECT_EQ(Active(), TRUE);
}

}  // namespace

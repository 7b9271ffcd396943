/*
 * Drives the adapter's microphone, speaker and camera managers against a kit that the tests
 * script: they set its device lists, availability and results, then read back the calls it logged.
 * SetUp fills the lists, and a test calls Initialize before it asks a manager for anything. Ids
 * travel from the kit's UTF-8 to wide text and back, so the tests compare both ends. The engine
 * and its message receiver outlive a single manager call, and a test that changes the receiver
 * puts it back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/AdapterFixture.h"

namespace {

using rtc_test::AdapterTest;
using rtc_test::CallsNamed;
using rtc_test::Kit;
using rtcsdk_testing::DeviceKind;
using ::testing::ElementsAre;

// A handle made from a small number, with no real window behind it. The tests only compare it or
// look for its number in the kit's log, as in view=7.
HWND View(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

class DevicesTest : public AdapterTest {
 protected:
  // The lists are set before a test calls Initialize, so a test can still replace one first, as
  // the empty camera list does.
  void SetUp() override {
    AdapterTest::SetUp();
    // The three bytes after "Mic " are the UTF-8 form of U+9EA6, which the list test expects as
    // one wide character.
    rtcsdk_testing::SetDevices(DeviceKind::kRecording,
                               {{"Mic \xe9\xba\xa6", "mic-1"}, {"Headset", "mic-2"}, {"Long", longId_}});
    rtcsdk_testing::SetDevices(DeviceKind::kPlayback, {{"Speakers", "spk-\xe9\x9f\xb3"}});
    rtcsdk_testing::SetDevices(DeviceKind::kCamera, {{"Camera", camId_}});
  }
  // 4 + 396 gives an id of 400 characters, long enough to show a cut in a short buffer on the way.
  const std::string longId_ = "mic-" + std::string(396, 'x');
  const std::string camId_ = "\\\\?\\usb#vid_0000&pid_0000#" + std::string(200, 'c');
};

TEST_F(DevicesTest, ListsComeAsWideTextsAndAnIndexAtTheCountIsRefused) {
  Initialize();
  IAudInputManager* mics = handler_->GetAudInputManager();
  ASSERT_EQ(mics->GetDeviceCount(), 3);
  std::wstring name, id;
  ASSERT_TRUE(mics->GetDeviceInfo(0, name, id));
  EXPECT_EQ(name, L"Mic \u9ea6");
  EXPECT_EQ(id, L"mic-1");
  // With three devices the valid indexes are 0 to 2, so the count itself and -1 are the nearest
  // refused values on both sides.
  EXPECT_FALSE(mics->GetDeviceInfo(3, name, id));
  EXPECT_FALSE(mics->GetDeviceInfo(-1, name, id));
  EXPECT_TRUE(mics->HasDevice(L"mic-2"));
  EXPECT_FALSE(mics->HasDevice(L"MIC-2")) << "ids compare with letter case";
  EXPECT_EQ(handler_->GetPlayoutManager()->GetDeviceCount(), 1);
  EXPECT_TRUE(handler_->GetPlayoutManager()->HasDevice(L"spk-\u97f3"));
  EXPECT_EQ(handler_->GetCameraManager()->GetDeviceCount(), 1);
}

// Ids go back whole and as UTF-8 for every kind.
TEST_F(DevicesTest, LongAndNonAsciiIdsReachTheKitUnchanged) {
  Initialize();
  std::wstring name, id;
  ASSERT_TRUE(handler_->GetAudInputManager()->GetDeviceInfo(2, name, id));
  // The id just read as wide text goes back in, so one round trip covers both conversions; the log
  // must show the original 400 characters.
  EXPECT_TRUE(handler_->GetAudInputManager()->SetCurrentDevice(id));
  EXPECT_THAT(CallsNamed("audio.setRecordingDevice"), ElementsAre("id=" + longId_));
  EXPECT_EQ(handler_->GetAudInputManager()->GetCurrentDevice(), id);

  ASSERT_TRUE(handler_->GetCameraManager()->GetDeviceInfo(0, name, id));
  EXPECT_TRUE(handler_->GetCameraManager()->SetCurrentDevice(id));
  EXPECT_THAT(CallsNamed("video.setDevice"), ElementsAre("id=" + camId_));

  EXPECT_TRUE(handler_->GetPlayoutManager()->SetCurrentDevice(L"spk-\u97f3"));
  EXPECT_THAT(CallsNamed("audio.setPlaybackDevice"), ElementsAre("id=spk-\xe9\x9f\xb3"));

  EXPECT_FALSE(handler_->GetCameraManager()->SetCurrentDevice(std::wstring(512, L'x')))
      << "an id the kit's buffer cannot hold is refused";
}

TEST_F(DevicesTest, NoDevicesGiveAnEmptyList) {
  rtcsdk_testing::SetDevices(DeviceKind::kCamera, {});
  Initialize();
  ICameraManager* cams = handler_->GetCameraManager();
  EXPECT_EQ(cams->GetDeviceCount(), 0);
  std::wstring name, id;
  EXPECT_FALSE(cams->GetDeviceInfo(0, name, id));
  // An empty id must not count as found in an empty list.
  EXPECT_FALSE(cams->HasDevice(L""));
  EXPECT_EQ(cams->GetCurrentDevice(), L"");
  // The list changes after Initialize, and Refresh alone has to make the new camera findable.
  rtcsdk_testing::SetDevices(DeviceKind::kCamera, {{"Plugged", "cam-9"}});
  EXPECT_TRUE(cams->Refresh());
  EXPECT_TRUE(cams->HasDevice(L"cam-9"));
}

// The first two flags say whether the kit's device managers open, the other three whether an
// opened manager hands out its list. The rows fill them by position, so the field order matters.
struct MissingCase {
  const char* name;
  bool audioManager, videoManager;
  bool recordingList, playbackList, cameraList;
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }
class MissingManagerTest : public DevicesTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingManagerTest, EveryOperationAnswersNothingAndTestingStaysOff) {
  const MissingCase& c = GetParam();
  // The switches are set before Initialize so that it already meets the missing parts.
  rtcsdk_testing::SetDeviceManagerAvailable(c.audioManager, c.videoManager);
  rtcsdk_testing::SetCollectionAvailable(DeviceKind::kRecording, c.recordingList);
  rtcsdk_testing::SetCollectionAvailable(DeviceKind::kPlayback, c.playbackList);
  rtcsdk_testing::SetCollectionAvailable(DeviceKind::kCamera, c.cameraList);
  ASSERT_TRUE(handler_->Initialize()) << "a manager that does not open leaves Initialize true";
  // Drops what Initialize logged, so the last check covers only the operations below.
  rtcsdk_testing::ClearCalls(Kit());
  std::wstring name, id;
  IAudInputManager* mics = handler_->GetAudInputManager();
  ICameraManager* cams = handler_->GetCameraManager();
  IPlayoutManager* speakers = handler_->GetPlayoutManager();
  EXPECT_EQ(mics->GetDeviceCount() + cams->GetDeviceCount() + speakers->GetDeviceCount(), 0);
  EXPECT_EQ(mics->GetVolume() + speakers->GetVolume(), 0);
  // With || the next manager is asked only while the earlier ones answer false, so a passing line
  // has asked each of them.
  EXPECT_FALSE(mics->SetVolume(10) || speakers->SetVolume(10));
  EXPECT_FALSE(mics->HasDevice(L"mic-1") || cams->HasDevice(L"cam") || speakers->HasDevice(L"spk"));
  EXPECT_FALSE(mics->GetDeviceInfo(0, name, id) || cams->GetDeviceInfo(0, name, id) ||
               speakers->GetDeviceInfo(0, name, id));
  EXPECT_EQ(mics->GetCurrentDevice() + cams->GetCurrentDevice() + speakers->GetCurrentDevice(), L"");
  EXPECT_FALSE(mics->SetCurrentDevice(L"mic-1") || cams->SetCurrentDevice(L"c") || speakers->SetCurrentDevice(L"s"));
  EXPECT_FALSE(mics->Refresh() || cams->Refresh() || speakers->Refresh());
  // Turning the test on must leave the flag off and, as the empty log shows, must not reach the
  // kit.
  mics->SetTesting(View(1), true);
  cams->SetTesting(View(1), true);
  speakers->SetTesting(1, true);
  EXPECT_FALSE(mics->IsTesting() || cams->IsTesting() || speakers->IsTesting());
  EXPECT_TRUE(rtcsdk_testing::Calls(Kit()).empty());
}

// The first row fails at the managers while the lists stay available, the second opens the
// managers and fails at the lists, so each covers one failure alone.
const MissingCase kMissing[] = {
    {"NoManagers", false, false, true, true, true},
    {"NoLists", true, true, false, false, false},
};
INSTANTIATE_TEST_SUITE_P(Kit, MissingManagerTest, ::testing::ValuesIn(kMissing),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevicesTest, TheMicrophoneTestStartsOnceAndGivesTheReceiverWindowBack) {
  Initialize();
  CAgoraEngine* engine = CAgoraEngine::GetInstance();
  // A receiver is set first so that stopping the test has something to restore: 5, then 9 while
  // testing, then 5 again.
  engine->SetMsgReceiver(View(5));
  IAudInputManager* mics = handler_->GetAudInputManager();
  mics->SetTesting(View(9), true);
  // The repeated start must neither call the kit again nor save 9 as the earlier receiver, or the
  // stop would restore 9.
  mics->SetTesting(View(9), true);
  EXPECT_THAT(CallsNamed("audio.startRecordingDeviceTest"), ElementsAre("interval=1000"));
  EXPECT_THAT(CallsNamed("enableAudioVolumeIndication"), ElementsAre("interval=1000 smooth=10 vad=1"));
  EXPECT_EQ(engine->GetMsgReceiver(), View(9));
  EXPECT_TRUE(mics->IsTesting());
  mics->SetTesting(nullptr, false);
  EXPECT_EQ(engine->GetMsgReceiver(), View(5));
  EXPECT_EQ(CallsNamed("audio.stopRecordingDeviceTest").size(), 1u);
  mics->SetTesting(nullptr, false);
  EXPECT_EQ(CallsNamed("audio.stopRecordingDeviceTest").size(), 1u) << "off without a test changes only the flag";
  EXPECT_FALSE(mics->IsTesting());
  // The engine is shared, so the made-up handle must not stay behind for later tests.
  engine->SetMsgReceiver(nullptr);
}

TEST_F(DevicesTest, CameraAndSpeakerTestsPreviewAndPlayTheTestFile) {
  Initialize();
  ICameraManager* cams = handler_->GetCameraManager();
  cams->SetTesting(View(7), true);
  // The exact list also fixes the order: the view is set up before the preview starts.
  EXPECT_THAT(rtcsdk_testing::CallNames(Kit()), ElementsAre("setupLocalVideo", "startPreview"));
  EXPECT_THAT(CallsNamed("setupLocalVideo"), ElementsAre("view=7 mode=1 uid=0"));
  cams->SetTesting(nullptr, false);
  EXPECT_EQ(CallsNamed("stopPreview").size(), 1u);

  IPlayoutManager* speakers = handler_->GetPlayoutManager();
  speakers->SetTesting(1, true);
  // Only the end of the path is compared, because the folder depends on where the tests run.
  EXPECT_THAT(rtcsdk_testing::State(Kit(), "playbackTest"), ::testing::EndsWith("/test.wav"));
  speakers->SetTesting(1, false);
  EXPECT_EQ(rtcsdk_testing::State(Kit(), "playbackTest"), "");
}

TEST_F(DevicesTest, VolumesGoToTheirDevice) {
  Initialize();
  // Two different values, so a volume sent to the wrong device would show.
  EXPECT_TRUE(handler_->GetAudInputManager()->SetVolume(200));
  EXPECT_TRUE(handler_->GetPlayoutManager()->SetVolume(40));
  EXPECT_EQ(handler_->GetAudInputManager()->GetVolume(), 200);
  EXPECT_EQ(handler_->GetPlayoutManager()->GetVolume(), 40);
  // Makes one read fail with -1. The getter then answers 0, not the 200 set before and not the
  // error code.
  rtcsdk_testing::SetResult(Kit(), "audio.getRecordingDeviceVolume", -1, 1);
  EXPECT_EQ(handler_->GetAudInputManager()->GetVolume(), 0);
}

}  // namespace

// The switch's handlers that switch streams and the own devices, against the
// classroom logic's recording harness (its fake engine journals every call;
// the test thread is the UI thread).
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "classroom/ClassRoomUILogic.h"
#include "classroom/UserModels.h"
#include "rtc/RtcUserModel.h"
#include "support/LogicHarness.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using namespace classroom_test;

classroom_test::Journal* g_journal = nullptr;

// The live window's part: every host command goes into the journal as
// "host:post 88 1002" or "host:send 16 0", its record freed.
LRESULT CALLBACK JournalHostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kUICommandPostMsg || msg == kUICommandSendMsg) {
    auto* p = reinterpret_cast<UICmdParams*>(wp);
    if (g_journal)
      g_journal->Add(std::string(msg == kUICommandSendMsg ? "host:send " : "host:post ") +
                     std::to_string(p->command) + " " + std::to_string(p->param));
    FreeUICommandRecord(p->command, p->param);
    delete p;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class JournalHost : public ILiveUIHost {
 public:
  JournalHost() {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = JournalHostProc;
    cls.lpszClassName = L"KorvelJournalHost";
    RegisterClassExW(&cls);
    hwnd_ = CreateWindowExW(0, L"KorvelJournalHost", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  ~JournalHost() override { DestroyWindow(hwnd_); }
  HWND GetHostHwnd() const override { return hwnd_; }
  HWND GetTopLayerHwnd() const override { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_journal = &harness_.journal;
    harness_.Enter();
    switch_ = harness_.center()->GetClassRoomUILogic();
    switch_->SetHost(&host_);
    harness_.PumpUI();
    harness_.journal.Clear();
  }
  void TearDown() override {
    switch_->SetHost(nullptr);
    g_journal = nullptr;
  }

  // Journal lines with these prefixes, in order, once the posted host
  // commands arrived (the engine's calls come at once, the posts after).
  std::vector<std::string> Lines(const std::vector<std::string>& prefixes) {
    harness_.PumpUI();
    std::vector<std::string> out;
    for (const std::string& line : harness_.journal.Lines())
      for (const std::string& prefix : prefixes)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }

  std::shared_ptr<CStudentModel> Student(int uid) { return harness_.model().FindStudentByUid(uid); }

  LogicHarness harness_;
  JournalHost host_;
  CClassRoomUILogic* switch_ = nullptr;
};

struct StreamRow {
  const char* name;
  std::function<void(CClassRoomModel&)> state;
  std::int32_t command;
  std::int32_t uid;
  std::vector<std::string> lines;  // "rtc:MuteRemote" and "host:" lines
};

void PrintTo(const StreamRow& row, std::ostream* os) { *os << row.name; }

void TeacherCamera(CClassRoomModel& m, bool on, bool started) {
  m.GetTeacher()->SetCameraState(on ? kDeviceStateOn : kDeviceStateOff);
  m.SetClassStarted(started);
}

void StudentCamera(CClassRoomModel& m, int uid, bool on, bool central) {
  m.FindStudentByUid(uid)->SetCameraState(on ? kDeviceStateOn : kDeviceStateOff);
  m.FindStudentByUid(uid)->SetOnCentral(central);
}

const std::vector<StreamRow> kStreamRows = {
    {"TeacherCameraOnBeforeClassStaysMuted", [](CClassRoomModel& m) { TeacherCamera(m, true, false); }, 83,
     kTeacherUid, {"rtc:MuteRemoteVideo 3001 1", "host:post 83 2001"}},
    {"TeacherCameraOnInClassIsReceived", [](CClassRoomModel& m) { TeacherCamera(m, true, true); }, 83, kTeacherUid,
     {"rtc:MuteRemoteVideo 3001 0", "host:post 83 2001"}},
    {"TeacherCameraOffInClassIsMuted", [](CClassRoomModel& m) { TeacherCamera(m, false, true); }, 83, kTeacherUid,
     {"rtc:MuteRemoteVideo 3001 1", "host:post 83 2001"}},
    {"StudentCameraOnOffCentralStaysMuted", [](CClassRoomModel& m) { StudentCamera(m, kOtherUid, true, false); }, 88,
     kOtherUid, {"rtc:MuteRemoteVideo 1102 1", "host:post 88 1002"}},
    {"StudentCameraOnOnCentralIsReceived", [](CClassRoomModel& m) { StudentCamera(m, kOtherUid, true, true); }, 88,
     kOtherUid, {"rtc:MuteRemoteVideo 1102 0", "host:post 88 1002"}},
    {"OwnCameraChangesNoSubscription", [](CClassRoomModel& m) { StudentCamera(m, kOwnUid, true, true); }, 83, kOwnUid,
     {"host:post 88 1001"}},
    {"TeacherMicphoneBeforeClassStaysMuted",
     [](CClassRoomModel& m) { m.GetTeacher()->SetMicphoneState(kDeviceStateOn); }, 84, kTeacherUid,
     {"rtc:MuteRemoteAudio 3001 1", "host:post 84 2001"}},
    {"StudentMicphoneOnIsHeardOffCentral",
     [](CClassRoomModel& m) { m.FindStudentByUid(kOtherUid)->SetMicphoneState(kDeviceStateOn); }, 89, kOtherUid,
     {"rtc:MuteRemoteAudio 1102 0", "host:post 89 1002"}},
    {"OwnMicphoneChangesNoSubscription", [](CClassRoomModel&) {}, 84, kOwnUid, {"host:post 89 1001"}},
    {"StudentJoinedGetsItsStreamsByItsStates",
     [](CClassRoomModel& m) {
       StudentCamera(m, kOtherUid, true, false);
       m.FindStudentByUid(kOtherUid)->SetMicphoneState(kDeviceStateOn);
     },
     76, kOtherUid,
     {"rtc:MuteRemoteVideo 1102 1", "rtc:MuteRemoteAudio 1102 0", "rtc:MuteRemoteVideo 1102 1",
      "rtc:MuteRemoteAudio 1102 0", "host:post 19 1002", "host:post 17 1002", "host:post 88 1002",
      "host:post 89 1002", "host:post 33 0"}},
    {"TeacherLeftMutesEveryStudent", [](CClassRoomModel&) {}, 75, 0,
     {"rtc:MuteRemoteVideo 1101 1", "rtc:MuteRemoteAudio 1101 1", "rtc:MuteRemoteVideo 1102 1",
      "rtc:MuteRemoteAudio 1102 1", "rtc:MuteRemoteVideo 1103 1", "rtc:MuteRemoteAudio 1103 1", "host:post 34 0",
      "host:post 35 0", "host:post 19 1001", "host:post 92 1001", "host:post 0 0"}},
    {"HighMeterHiddenIsMuted", [](CClassRoomModel&) {}, 25, 0,
     {"rtc:MuteRemoteVideo 3002 1", "host:post 26 0"}},
    {"ScreenShareShownIsReceived", [](CClassRoomModel& m) { m.GetTeacher()->SetScreenShareShown(true); }, 26, 0,
     {"rtc:MuteRemoteVideo 3002 0", "host:post 26 0"}},
};

class StreamTableTest : public StreamsTest, public ::testing::WithParamInterface<StreamRow> {};

TEST_P(StreamTableTest, SubscribesByTheModelsStateAndTellsTheWindow) {
  GetParam().state(harness_.model());
  switch_->OnCommand(GetParam().command, GetParam().uid);
  EXPECT_THAT(Lines({"rtc:MuteRemote", "host:"}), ElementsAreArray(GetParam().lines));
}

INSTANTIATE_TEST_SUITE_P(Switch, StreamTableTest, ::testing::ValuesIn(kStreamRows),
                         [](const ::testing::TestParamInfo<StreamRow>& info) { return info.param.name; });

// A worker's student join reaches the engine on the UI thread only.
TEST_F(StreamsTest, AStudentJoinFromAWorkerSwitchesStreamsOnTheUIThread) {
  std::vector<std::thread::id> muteThreads;
  harness_.adapter().onMuteRemote = [&](std::uint32_t) { muteThreads.push_back(std::this_thread::get_id()); };
  std::thread worker([&] { switch_->OnCommand(76, kOtherUid); });
  worker.join();
  EXPECT_TRUE(muteThreads.empty()) << "the engine was called before the UI thread ran the join";
  EXPECT_TRUE(harness_.PumpUntil([&] { return Lines({"host:post 33"}).size() == 1; })) << "the join never ran";
  EXPECT_THAT(muteThreads, ::testing::Each(std::this_thread::get_id()));
  EXPECT_FALSE(muteThreads.empty());
  harness_.adapter().onMuteRemote = nullptr;
}

struct DevicesRow {
  const char* name;
  bool inClass;
  std::vector<std::string> lines;  // "ui:cmd 88/89" of the own devices and "host:" lines
};

void PrintTo(const DevicesRow& row, std::ostream* os) { *os << row.name; }

class DevicesSavedTest : public StreamsTest, public ::testing::WithParamInterface<DevicesRow> {};

// 80, 81 and 82 as the live window raises them after the dialog saved: the
// own camera and microphone go off and come back, and the camera's window
// hears of it before the camera comes back on.
TEST_P(DevicesSavedTest, TheOwnDevicesGoOffAndComeBackAroundTheSavedChoice) {
  std::shared_ptr<CStudentModel> self = Student(kOwnUid);
  self->SetCameraAllowed(true);
  self->SetMicphoneAllowed(true);
  harness_.model().SetClassStarted(GetParam().inClass);
  harness_.journal.Clear();
  for (std::int32_t command : {80, 81, 82}) switch_->OnCommand(command, 0);
  EXPECT_THAT(Lines({"ui:cmd 88", "ui:cmd 89", "host:"}), ElementsAreArray(GetParam().lines));
  EXPECT_EQ(self->IsCameraPreview(), !GetParam().inClass);
}

INSTANTIATE_TEST_SUITE_P(
    Switch, DevicesSavedTest,
    ::testing::Values(DevicesRow{"BeforeClassThePreview", false, {"ui:cmd 88 1001", "ui:cmd 88 1001"}},
                      DevicesRow{"InClassCameraAndMicphone",
                                 true,
                                 {"ui:cmd 88 1001", "ui:cmd 89 1001", "ui:cmd 89 1001", "host:send 16 0",
                                  "ui:cmd 88 1001"}}),
    [](const ::testing::TestParamInfo<DevicesRow>& info) { return info.param.name; });

TEST_F(StreamsTest, TheStageRefreshSetsTheOwnPushModeAndTheOthersQuality) {
  harness_.model().GetRtcUser(kOtherCam)->SetOnline(true);
  switch_->OnCommand(96, 0);
  EXPECT_THAT(Lines({"push:", "pull:", "host:"}),
              ElementsAre("push:4", "pull:6 1102", "host:post 34 0", "host:post 35 0"));
}

}  // namespace

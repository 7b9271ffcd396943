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
#include "classroom/ClassRoomVideoSizes.h"
#include "classroom/LoginLogic.h"
#include "common/ConfigIni.h"
#include "ui/LiveLayoutMetrics.h"
#include "ui/VideoSlotRegistry.h"
#include "win32/clock.h"
#include "classroom/UserModels.h"
#include "rtc/RtcUserModel.h"
#include "support/LogicHarness.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using namespace classroom_test;

// The window procedure is a free function with no way to reach the fixture, so it finds the
// journal through this pointer. SetUp points it at the harness's journal and TearDown clears it;
// while it is null, a host command is still freed but leaves no line.
classroom_test::Journal* g_journal = nullptr;
// A student uid that the sizes test gives no rectangle, so that its lookup must come back with an
// area of 0.
constexpr int kThirdUidForSizes = 1003;

// The live window's part: every host command goes into the journal as
// "host:post 88 1002" or "host:send 16 0", its record freed.
LRESULT CALLBACK JournalHostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The message's WPARAM carries a heap UICmdParams that belongs to the receiver. Both message
  // kinds end here, and only the journal's "send" or "post" tells them apart.
  if (msg == kUICommandPostMsg || msg == kUICommandSendMsg) {
    auto* p = reinterpret_cast<UICmdParams*>(wp);
    if (g_journal)
      g_journal->Add(std::string(msg == kUICommandSendMsg ? "host:send " : "host:post ") +
                     std::to_string(p->command) + " " + std::to_string(p->param));
    // The command number says what kind of record the parameter is, so the record must be freed
    // while p is still alive; deleting p first would read freed memory.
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
    // The result is ignored on purpose. Every test builds a new host, and from the second one in a
    // process on the class already exists; the registration then fails, but CreateWindowExW still
    // finds the class.
    RegisterClassExW(&cls);
    hwnd_ = CreateWindowExW(0, L"KorvelJournalHost", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  ~JournalHost() override { DestroyWindow(hwnd_); }
  HWND GetHostHwnd() const override { return hwnd_; }
  HWND GetTopLayerHwnd() const override { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

// Each test gets a classroom that has been entered, with the switch attached to a journalling
// window. A test changes the model, raises a command through OnCommand and compares the journal's
// lines, so engine calls and host commands are checked in one common order.
class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_journal = &harness_.journal;
    // The journal pointer is set before entering and the host is registered after it. The pump
    // then delivers whatever those steps posted, and only then is the journal cleared; without the
    // pump, a late post would land among the first lines of the test.
    harness_.Enter();
    switch_ = harness_.center()->GetClassRoomUILogic();
    switch_->SetHost(&host_);
    harness_.PumpUI();
    harness_.journal.Clear();
  }
  void TearDown() override {
    // The switch is given the address of a fixture member, so it has to let go of it before the
    // fixture is destroyed.
    switch_->SetHost(nullptr);
    g_journal = nullptr;
  }

  // Journal lines with these prefixes, in order, once the posted host
  // commands arrived (the engine's calls come at once, the posts after).
  std::vector<std::string> Lines(const std::vector<std::string>& prefixes) {
    // Reading does not clear the journal. A second call returns the earlier lines again with the
    // new ones behind them, which the settle tests rely on when they compare before and after.
    harness_.PumpUI();
    // A line is added once for each prefix it matches, so the prefixes of one call must not
    // overlap: "host:" together with "host:post" would double every posted line.
    std::vector<std::string> out;
    for (const std::string& line : harness_.journal.Lines())
      for (const std::string& prefix : prefixes)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }

  std::shared_ptr<CStudentModel> Student(int uid) { return harness_.model().FindStudentByUid(uid); }

  // Members are destroyed in reverse order, so the host window goes while the harness, and the
  // journal inside it, still exists.
  LogicHarness harness_;
  JournalHost host_;
  CClassRoomUILogic* switch_ = nullptr;
};

// One case of the stream table: state prepares the model, then the command is raised with the uid
// as its parameter. The lines are compared exactly and in order, so an additional mute call or
// host command fails the row as well.
struct StreamRow {
  const char* name;
  std::function<void(CClassRoomModel&)> state;
  std::int32_t command;
  std::int32_t uid;
  std::vector<std::string> lines;  // "rtc:MuteRemote" and "host:" lines
};

// GoogleTest finds this overload by argument lookup and prints the row's name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const StreamRow& row, std::ostream* os) { *os << row.name; }

// The teacher's video is expected only when both values are true: on and started gives
// "rtc:MuteRemoteVideo 3001 0", while either one false gives 1.
void TeacherCamera(CClassRoomModel& m, bool on, bool started) {
  m.GetTeacher()->SetCameraState(on ? kDeviceStateOn : kDeviceStateOff);
  m.SetClassStarted(started);
}

// For another student the two deciding values are the camera and the central place; on and central
// gives 0, on but not central gives 1. The uid must belong to a student of the harness's class,
// because the lookup's result is used unchecked.
void StudentCamera(CClassRoomModel& m, int uid, bool on, bool central) {
  m.FindStudentByUid(uid)->SetCameraState(on ? kDeviceStateOn : kDeviceStateOff);
  m.FindStudentByUid(uid)->SetOnCentral(central);
}

// In a mute line the first number is the stream's uid and the second is 1 for muted, 0 for
// received. Streams go by camera uid: teacher 2001 is 3001 and student 1002 is 1102, while host
// lines keep the person's uid. The host command follows the person rather than the command raised,
// so 83 with the own uid 1001 arrives as "host:post 88 1001".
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
       // The camera is on but not central, hence the 1 for video; the microphone is on, hence the
       // 0 for audio. The row expects this pair twice, both times ahead of the posted host lines.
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
  // The journal is not cleared between the state and the command, so a mute or host command caused
  // by merely setting the model would show up and fail the row.
  GetParam().state(harness_.model());
  switch_->OnCommand(GetParam().command, GetParam().uid);
  EXPECT_THAT(Lines({"rtc:MuteRemote", "host:"}), ElementsAreArray(GetParam().lines));
}

// The row's name becomes part of the test's name, so it must be unique within the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Switch, StreamTableTest, ::testing::ValuesIn(kStreamRows),
                         [](const ::testing::TestParamInfo<StreamRow>& info) { return info.param.name; });

// The screen-share button's request reaches the engine's capture: a stop, a
// screen's area (the picker's inclusive corner made exclusive), a window; a
// kind nobody sends starts nothing. Each request is freed here.
struct ShareRow {
  const char* name;
  ScreenShareRequest request;
  std::vector<std::string> lines;
};
void PrintTo(const ShareRow& row, std::ostream* os) { *os << row.name; }

// Both far edges grow by one: 1920,0 to 3199,1023 becomes 1920,0,3200,1024, which is 1280 by 1024
// pixels. A window's handle is journalled in decimal, so 0x4242 reads 16962, and "-" stands where
// there is no area. Kind 7 carries both a handle and an area, yet must not reach the engine at
// all.
const std::vector<ShareRow> kShareRows = {
    {"Stop", {}, {"rtc:CaptureScreen 0 0 0 -"}},
    {"WholeScreen", {1, 1, nullptr, 0, 0, 1919, 1079}, {"rtc:CaptureScreen 1 0 0 0,0,1920,1080"}},
    {"SecondScreen", {1, 1, nullptr, 1920, 0, 3199, 1023}, {"rtc:CaptureScreen 1 0 0 1920,0,3200,1024"}},
    {"OneWindow", {1, 2, reinterpret_cast<HWND>(0x4242), 0, 0, 0, 0}, {"rtc:CaptureScreen 1 1 16962 -"}},
    {"UnknownKind", {1, 7, reinterpret_cast<HWND>(0x4242), 0, 0, 9, 9}, {}},
};

class ScreenShareTest : public StreamsTest, public ::testing::WithParamInterface<ShareRow> {};

TEST_P(ScreenShareTest, TheButtonsRequestReachesTheEnginesCapture) {
  // The command takes the record over, so the table's constant request is copied to the heap and
  // this test does not delete it. The same command 25 with parameter 0 is the document camera's
  // case in the stream table.
  switch_->OnCommand(25, reinterpret_cast<std::intptr_t>(new ScreenShareRequest(GetParam().request)));
  EXPECT_THAT(Lines({"rtc:CaptureScreen"}), ElementsAreArray(GetParam().lines));
}

INSTANTIATE_TEST_SUITE_P(Switch, ScreenShareTest, ::testing::ValuesIn(kShareRows),
                         [](const ::testing::TestParamInfo<ShareRow>& info) { return info.param.name; });

// A worker's student join reaches the engine on the UI thread only.
TEST_F(StreamsTest, AStudentJoinFromAWorkerSwitchesStreamsOnTheUIThread) {
  // No lock is needed: the worker is joined before the vector is first read, and afterwards only
  // this thread runs the callback.
  std::vector<std::thread::id> muteThreads;
  harness_.adapter().onMuteRemote = [&](std::uint32_t) { muteThreads.push_back(std::this_thread::get_id()); };
  std::thread worker([&] { switch_->OnCommand(76, kOtherUid); });
  // This thread is the UI thread and does not pump while it waits here, so a join handed over to
  // it cannot have run yet. That makes the emptiness check below free of timing.
  worker.join();
  EXPECT_TRUE(muteThreads.empty()) << "the engine was called before the UI thread ran the join";
  // "host:post 33" is the last line a student join produces, so once it is there the mute calls of
  // the join have been made too.
  EXPECT_TRUE(harness_.PumpUntil([&] { return Lines({"host:post 33"}).size() == 1; })) << "the join never ran";
  EXPECT_THAT(muteThreads, ::testing::Each(std::this_thread::get_id()));
  // Each also accepts an empty list, so without this line a join that called the engine not once
  // would pass.
  EXPECT_FALSE(muteThreads.empty());
  // The callback refers to a local vector; left in place, a mute during teardown would write into
  // a vector that no longer exists.
  harness_.adapter().onMuteRemote = nullptr;
}

struct DevicesRow {
  const char* name;
  bool inClass;
  std::vector<std::string> beforeSettle;  // own-device commands and host lines while the devices settle
  std::vector<std::string> afterSettle;   // the same, the devices' calls included, once a second passed
};

void PrintTo(const DevicesRow& row, std::ostream* os) { *os << row.name; }

class DevicesSavedTest : public StreamsTest, public ::testing::WithParamInterface<DevicesRow> {
 protected:
  // The base goes first because the settings belong to the entered harness. The clock is switched
  // last, so that entering still runs on real time.
  void SetUp() override {
    StreamsTest::SetUp();
    std::shared_ptr<CConfigIni> settings = harness_.center()->GetLoginLogic()->GetConfig();
    settings->SetCameraId("cam-2");
    settings->SetMicphoneId("mic-2");
    settings->SetMicphoneVolume(70);
    win32::UseManualClock();
  }
  void TearDown() override {
    // The manual clock is shared by the whole process. Real time returns before the harness is
    // torn down, and the next test does not inherit a clock that stands still.
    win32::UseRealClock();
    StreamsTest::TearDown();
  }
  const std::vector<std::string> kPrefixes = {"ui:cmd 88", "ui:cmd 89", "host:", "cam:SetCurrentDevice",
                                              "mic:SetCurrentDevice", "mic:SetVolume"};
};

// 80, 81 and 82 as the live window raises them after the dialog saved: the
// own camera and microphone go off, the saved devices are used a second
// later (on a timer: the loop runs meanwhile), and they come back after that,
// the camera's window told before the camera comes back on.
TEST_P(DevicesSavedTest, TheOwnDevicesGoOffAndComeBackAroundTheSavedChoice) {
  std::shared_ptr<CStudentModel> self = Student(kOwnUid);
  self->SetCameraAllowed(true);
  self->SetMicphoneAllowed(true);
  harness_.model().SetClassStarted(GetParam().inClass);
  // The permissions and the class state were only preparation; whatever they journalled must not
  // count as a result of the three commands.
  harness_.journal.Clear();
  for (std::int32_t command : {80, 81, 82}) switch_->OnCommand(command, 0);
  EXPECT_THAT(Lines(kPrefixes), ElementsAreArray(GetParam().beforeSettle));
  // The model already names the new camera although "cam:SetCurrentDevice" is not among the lines
  // yet: the choice and its use by the device are two separate steps.
  EXPECT_EQ(harness_.model().GetCameraModel()->GetName(), L"cam-2") << "the choice is the model's at once";
  // The loop keeps serving other work while the devices settle.
  bool ran = false;
  // The work refers to a local variable and can only prove something if it was accepted, hence the
  // assertion on the result. If 81 blocked the thread while waiting, the work could not run before
  // the clock moves.
  ASSERT_TRUE(SOUI::SNotifyCenter::getSingletonPtr()->RunOnUI([&] { ran = true; }));
  harness_.PumpUI();
  EXPECT_TRUE(ran);
  // One millisecond short of the deadline nothing may have changed; the single millisecond further
  // down then makes the timer due, which pins the delay exactly.
  win32::AdvanceClock(CClassRoomUILogic::kDevicesSettleMs - 1);
  EXPECT_THAT(Lines(kPrefixes), ElementsAreArray(GetParam().beforeSettle));
  win32::AdvanceClock(1);
  // The wait goes by the number of lines, and the comparison after it checks their content and
  // order. Should more lines come than expected, the wait fails and prints what it saw.
  EXPECT_TRUE(harness_.PumpUntil([&] { return Lines(kPrefixes).size() == GetParam().afterSettle.size(); }))
      << ::testing::PrintToString(Lines(kPrefixes));
  EXPECT_THAT(Lines(kPrefixes), ElementsAreArray(GetParam().afterSettle));
  // Before class the camera comes back as a preview, in class as the real camera.
  EXPECT_EQ(self->IsCameraPreview(), !GetParam().inClass);
}

// The journal keeps its lines, so each second list begins with the whole first one: 1 line grows
// to 5 before class, 2 grow to 8 in class. The microphone appears only in class, and there
// "host:send 16 0" must stand before the last "ui:cmd 88 1001".
INSTANTIATE_TEST_SUITE_P(
    Switch, DevicesSavedTest,
    ::testing::Values(DevicesRow{"BeforeClassThePreview",
                                 false,
                                 {"ui:cmd 88 1001"},
                                 {"ui:cmd 88 1001", "cam:SetCurrentDevice cam-2", "mic:SetCurrentDevice mic-2",
                                  "mic:SetVolume 70", "ui:cmd 88 1001"}},
                      DevicesRow{"InClassCameraAndMicphone",
                                 true,
                                 {"ui:cmd 88 1001", "ui:cmd 89 1001"},
                                 {"ui:cmd 88 1001", "ui:cmd 89 1001", "cam:SetCurrentDevice cam-2",
                                  "mic:SetCurrentDevice mic-2", "mic:SetVolume 70", "ui:cmd 89 1001",
                                  "host:send 16 0", "ui:cmd 88 1001"}}),
    [](const ::testing::TestParamInfo<DevicesRow>& info) { return info.param.name; });

// The teacher's permission that comes while the devices settle is applied
// after they came back, by the permission it then is.
TEST_F(StreamsTest, APermissionDuringTheSettleIsAppliedAfterTheDevicesCameBack) {
  std::shared_ptr<CStudentModel> self = Student(kOwnUid);
  self->SetCameraAllowed(true);
  harness_.model().SetClassStarted(true);
  win32::UseManualClock();
  harness_.journal.Clear();
  for (std::int32_t command : {80, 81, 82}) switch_->OnCommand(command, 0);
  // The permission changes after 80, 81 and 82 were raised but before the clock moves, so 79
  // arrives in the middle of the settle time.
  self->SetCameraAllowed(false);
  switch_->OnCommand(79, 0);  // the teacher closed the camera
  const size_t before = Lines({"ui:cmd 88"}).size();
  win32::AdvanceClock(CClassRoomUILogic::kDevicesSettleMs);
  // The volume is the last of the device calls, so its line marks that the saved devices were
  // applied. The extra pump afterwards lets the waiting 79 run before the lines are read.
  EXPECT_TRUE(harness_.PumpUntil([&] { return !harness_.journal.With("mic:SetVolume").empty(); }));
  harness_.PumpUI();
  win32::UseRealClock();
  EXPECT_EQ(before, 1u) << "only the camera's switch-off ran before the settle";
  // After the settle: 82 finds the camera no longer allowed and leaves it off;
  // the waiting 79 then switches it off for good.
  EXPECT_THAT(Lines({"ui:cmd 88", "host:send 16"}), ElementsAre("ui:cmd 88 1001", "ui:cmd 88 1001"));
  EXPECT_FALSE(self->IsCameraOn());
}

// The received quality follows the shown size the live window registers:
// above 480 x 360 the high pull mode (teacher and document camera 1,
// students 7), else the low one (0, 6).
class FakeSizes : public IClassRoomVideoSizes {
 public:
  explicit FakeSizes(Journal& journal) : journal_(journal) {}
  VideoSize courseware, teacher, highMeter, student;
  VideoSize GetCoursewareSize() override { return courseware; }
  VideoSize GetTeacherVideoSize() override { return teacher; }
  VideoSize GetHighMeterSize() override { return highMeter; }
  VideoSize GetStudentSize(std::int32_t uid) override { return uid == kOtherUid ? student : VideoSize{}; }
  // The call is journalled but the student's size stays as it was. In the row where the teacher
  // leaves, the low mode therefore cannot come from a cleared size.
  void ClearStudentRects() override { journal_.Add("sizes:ClearStudentRects"); }

 private:
  Journal& journal_;
};

struct QualityRow {
  const char* name;
  std::function<void(CClassRoomModel&, FakeSizes&)> state;
  std::int32_t command;
  std::int32_t uid;
  std::vector<std::string> lines;  // "pull:" and "sizes:" lines
};

void PrintTo(const QualityRow& row, std::ostream* os) { *os << row.name; }

// The comparison is by area and strict: 481 x 360 is 173160 and counts as large, while 480 x 360
// is 172800, the limit itself, and stays small.
constexpr VideoSize kLarge{481, 360};
constexpr VideoSize kEdge{480, 360};
constexpr VideoSize kCourseware{1280, 720};

// A line "pull:7 1102" reads as the mode and then the stream's uid. Several rows give the size
// that must be ignored the opposite value of the one that counts, so that taking the wrong one
// changes the mode.
const std::vector<QualityRow> kQualityRows = {
    {"TeacherJoinedInALargeBox", [](CClassRoomModel&, FakeSizes& z) { z.teacher = kLarge; }, 74, kTeacherUid,
     {"pull:1 3001"}},
    {"TeacherJoinedInABoxOfExactlyTheLimit", [](CClassRoomModel&, FakeSizes& z) { z.teacher = kEdge; }, 74,
     kTeacherUid, {"pull:0 3001"}},
    {"TeacherJoinedOnCentralTakesTheCoursewaresSize",
     [](CClassRoomModel& m, FakeSizes& z) {
       z.courseware = kCourseware;
       m.GetTeacher()->SetOnCentral(true);
     },
     74, kTeacherUid, {"pull:1 3001"}},
    {"AnotherUidJoiningIsNoTeacher", [](CClassRoomModel&, FakeSizes& z) { z.teacher = kLarge; }, 74, kOtherUid, {}},
    {"TeacherMovedToCentral",
     [](CClassRoomModel& m, FakeSizes& z) {
       z.courseware = kCourseware;
       m.GetTeacher()->SetOnCentral(true);
     },
     87, 0, {"pull:1 3001"}},
    {"TeacherMovedBackToASmallBox",
     [](CClassRoomModel&, FakeSizes& z) {
       // The teacher is not central here, so the large courseware must not count; 288 x 270 is
       // 77760, well under the limit.
       z.courseware = kCourseware;
       z.teacher = VideoSize{288, 270};
     },
     87, 0, {"pull:0 3001"}},
    {"TeacherOnCentralOfASmallWindow",
     [](CClassRoomModel& m, FakeSizes& z) {
       // The opposite trap: the teacher's own box is large, but on central the courseware's 400 x
       // 225, or 90000, decides.
       z.courseware = VideoSize{400, 225};
       z.teacher = kLarge;
       m.GetTeacher()->SetOnCentral(true);
     },
     87, 0, {"pull:0 3001"}},
    {"DocumentCameraLarge",
     [](CClassRoomModel& m, FakeSizes& z) {
       z.highMeter = VideoSize{640, 480};
       m.GetTeacher()->SetHighMeterShown(true);
     },
     25, 0, {"pull:1 3002"}},
    {"DocumentCameraWithoutARectangle", [](CClassRoomModel&, FakeSizes&) {}, 26, 0, {"pull:0 3002"}},
    {"StudentOnCentralLarge",
     [](CClassRoomModel& m, FakeSizes& z) {
       z.student = VideoSize{640, 360};
       m.FindStudentByUid(kOtherUid)->SetOnCentral(true);
     },
     88, kOtherUid, {"pull:7 1102"}},
    {"StudentOnCentralSmall",
     [](CClassRoomModel& m, FakeSizes& z) {
       z.student = kEdge;
       m.FindStudentByUid(kOtherUid)->SetOnCentral(true);
     },
     88, kOtherUid, {"pull:6 1102"}},
    {"StudentOffCentralWithAStaleLargeRectangle", [](CClassRoomModel&, FakeSizes& z) { z.student = kLarge; }, 88,
     kOtherUid, {"pull:6 1102"}},
    {"StudentReversedRectangleIsSmall",
     [](CClassRoomModel& m, FakeSizes& z) {
       // Multiplied blindly, -640 and -480 give 307200, which would pass as large; the row demands
       // that negative sides count as small.
       z.student = VideoSize{-640, -480};
       m.FindStudentByUid(kOtherUid)->SetOnCentral(true);
     },
     88, kOtherUid, {"pull:6 1102"}},
    {"StageRefreshOfAnOnlineStudentOnCentral",
     [](CClassRoomModel& m, FakeSizes& z) {
       z.student = kLarge;
       m.FindStudentByUid(kOtherUid)->SetOnCentral(true);
       // The refresh names no uid and goes by who is online. That state belongs to the camera's
       // uid, so without this line student 1002 would not be expected to get a pull.
       m.GetRtcUser(kOtherCam)->SetOnline(true);
     },
     96, 0, {"pull:7 1102"}},
    {"TeacherLeftForgetsTheStudentsRectangles",
     [](CClassRoomModel& m, FakeSizes& z) {
       z.student = kLarge;
       m.FindStudentByUid(kOtherUid)->SetOnCentral(true);
       m.GetRtcUser(kOtherCam)->SetOnline(true);
     },
     75, 0, {"sizes:ClearStudentRects", "pull:6 1102"}},
};

class QualityTableTest : public StreamsTest, public ::testing::WithParamInterface<QualityRow> {
 protected:
  void SetUp() override {
    StreamsTest::SetUp();
    // Entering registers the control centre's own sizes, so the fake has to be set after the
    // base's SetUp to replace them.
    SetClassRoomVideoSizes(sizes_);
  }
  void TearDown() override {
    SetClassRoomVideoSizes(nullptr);
    StreamsTest::TearDown();
  }
  std::shared_ptr<FakeSizes> sizes_ = std::make_shared<FakeSizes>(harness_.journal);
};

TEST_P(QualityTableTest, PullsTheQualityOfTheShownSize) {
  GetParam().state(harness_.model(), *sizes_);
  // Only the command's lines count; what the row's preparation journalled is dropped here.
  harness_.journal.Clear();
  switch_->OnCommand(GetParam().command, GetParam().uid);
  EXPECT_THAT(Lines({"pull:", "sizes:"}), ElementsAreArray(GetParam().lines));
}

INSTANTIATE_TEST_SUITE_P(Switch, QualityTableTest, ::testing::ValuesIn(kQualityRows),
                         [](const ::testing::TestParamInfo<QualityRow>& info) { return info.param.name; });

// Without a registration every video counts as small.
TEST_F(StreamsTest, WithoutRegisteredSizesEveryVideoIsReceivedSmall) {
  SetClassRoomVideoSizes(nullptr);
  // Both are put on central, where a large size would bring the high mode, so the low modes can
  // only come from the absent sizes.
  harness_.model().FindStudentByUid(kOtherUid)->SetOnCentral(true);
  harness_.model().GetTeacher()->SetOnCentral(true);
  harness_.journal.Clear();
  for (std::int32_t command : {87, 25}) switch_->OnCommand(command, 0);
  switch_->OnCommand(88, kOtherUid);
  EXPECT_THAT(Lines({"pull:"}), ElementsAre("pull:0 3001", "pull:0 3002", "pull:6 1102"));
}

// The control centre registers the live window's metrics and slot registry.
TEST_F(StreamsTest, TheControlCentresSizesAreTheLiveWindowsMetricsAndSlots) {
  // The registry is one object for the whole process, so it is reset both before and after the
  // test to keep rectangles from leaking between tests.
  CVideoSlotRegistry::GetInstance().ResetForTesting();
  CVideoSlotRegistry::GetInstance().SetAreaRect(0, 0, 1600, 900);
  // Rectangles are fractions of the 1600 x 900 area: 0.5 by 0.5 gives 800 x 450, and 0.25 by 0.25
  // gives 400 x 225.
  CVideoSlotRegistry::GetInstance().SetStudentRects({{kOtherUid, VideoFreeRect(FreeRect(0, 0, 0.5, 0.5))}});
  CVideoSlotRegistry::GetInstance().SetHighMeterRect(VideoFreeRect(FreeRect(0, 0, 0.25, 0.25)));
  CLiveLayoutMetrics::GetInstance().Update(0, 0, 1920, 1080, 100);
  std::shared_ptr<IClassRoomVideoSizes> sizes = GetClassRoomVideoSizes();
  ASSERT_TRUE(sizes);
  EXPECT_EQ(sizes->GetStudentSize(kOtherUid).Area(), 800 * 450);
  EXPECT_EQ(sizes->GetStudentSize(kThirdUidForSizes).Area(), 0);
  EXPECT_EQ(sizes->GetHighMeterSize().Area(), 400 * 225);
  const SOUI::CRect courseware = CLiveLayoutMetrics::GetInstance().GetCoursewareRect(false);
  EXPECT_EQ(sizes->GetCoursewareSize().Area(), std::int64_t(courseware.Width()) * courseware.Height());
  // Without this check the comparison above would also pass with two empty areas.
  EXPECT_GT(sizes->GetCoursewareSize().Area(), kLargeVideoArea);
  sizes->ClearStudentRects();
  EXPECT_EQ(sizes->GetStudentSize(kOtherUid).Area(), 0);
  CVideoSlotRegistry::GetInstance().ResetForTesting();
}

TEST_F(StreamsTest, TheStageRefreshSetsTheOwnPushModeAndTheOthersQuality) {
  // Only this camera is made online, so the refresh is expected to pull 1102 alone and no other
  // student's stream.
  harness_.model().GetRtcUser(kOtherCam)->SetOnline(true);
  switch_->OnCommand(96, 0);
  EXPECT_THAT(Lines({"push:", "pull:", "host:"}),
              ElementsAre("push:4", "pull:6 1102", "host:post 34 0", "host:post 35 0"));
}

}  // namespace

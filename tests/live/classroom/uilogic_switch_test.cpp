// The UI command switch against a recording host: a native window on a UI
// thread of its own that records every host command it is posted or sent,
// with the record its parameter carries, and frees them as the live window
// does.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "classroom/ClassRoomModel.h"
#include "classroom/LoginLogic.h"
#include "classroom/ClassRoomUILogic.h"
#include "classroom/UICommand.h"
#include "common/AppPaths.h"
#include "common/ConfigIni.h"
#include "common/Convert.h"
#include "common/LogicTransfer.h"
#include "platform/win32/ui_thread.h"
#include "rtc/RtcUserModel.h"
#include "shell/SControlCenter.h"
#include "signalling/MessageHandler.h"
#include "soui/SNotifyCenter.h"
#include "soui/SResProvider.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The uids used throughout: a student's camera uid is the student's uid plus 100, the teacher's
// camera is 3001 and the document camera 3002. The unknown uid is added to no model, so lookups of
// it must fail.
constexpr std::int32_t kTeacherUid = 2001;
constexpr std::int32_t kTeacherCamUid = 3001;
constexpr std::int32_t kSelfUid = 1001;
constexpr std::int32_t kOtherUid = 1002;
constexpr std::int32_t kUnknownUid = 4242;
const wchar_t kPromptTitle[] = L"提示";

// "post 26 0", "send 54 prompt query_classinfo_failed kind 1 title 提示 msg m"
std::string Describe(UINT msg, const UICmdParams& p) {
  // Turns a command and its record into one comparable line. It follows the parameter as a pointer
  // for the commands that carry a record, so it has to run before the record is freed; with any
  // other command the parameter is printed as a number.
  std::string text = (msg == kUICommandSendMsg ? "send " : "post ") + std::to_string(p.command);
  switch (p.command) {
    case 46: {
      const auto* t = reinterpret_cast<const _ToastMsgData*>(p.param);
      return text + " toast " + std::to_string(t->showTimeMs) + " " + WideStringToUtf8(t->text);
    }
    case 47:
    case 49:
    case 51: {
      const auto* a = reinterpret_cast<const sAnimationInfo*>(p.param);
      text += " animation " + std::to_string(a->showTimeMs) + " flags " + std::to_string(a->flags) + " [" +
              WideStringToUtf8(a->comment) + "]";
      // Paths below the program's resource folder read "<res>...".
      const std::string res = WideStringToUtf8(CAppPaths::GetInstance().GetResourcesDir());
      // The resource folder differs between machines, so its prefix is replaced by a fixed mark.
      // The check for an empty folder matters because an empty prefix matches every path and would
      // put the mark in front of all of them. An empty path adds nothing to the line.
      for (const std::wstring* path : {&a->animationPath, &a->audioPath}) {
        std::string p8 = WideStringToUtf8(*path);
        if (!res.empty() && p8.rfind(res, 0) == 0) p8 = "<res>" + p8.substr(res.size());
        if (!p8.empty()) text += " " + p8;
      }
      return text;
    }
    case 52:
    case 54: {
      // These two commands can arrive with parameter 0, which must not be followed as a pointer.
      if (p.param == 0) return text + " no record";
      const auto* e = reinterpret_cast<const _ErrorShowData*>(p.param);
      return text + " prompt " + WideStringToUtf8(e->promptId) + " kind " + std::to_string(e->kind) + " title " +
             WideStringToUtf8(e->title) + " msg " + WideStringToUtf8(e->message);
    }
    case 53:
      return text + " text [" + WideStringToUtf8(*reinterpret_cast<const std::wstring*>(p.param)) + "]";
    default:
      return text + " " + std::to_string(p.param);
  }
}

// What the recording window saw; any thread reads.
class HostLog {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Hands out the entries and leaves the log empty in one locked step, so each call returns only
  // what came since the last one. Tests also use it just to discard what setup left behind.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(entries_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Global because the window procedure is a free function. The UI thread writes it while test and
// worker threads read it, hence the lock inside.
HostLog g_hostLog;

void FreeHostRecord(UICmdParams* p) {
  // The record is freed by its command number, which is read from p, so p itself must go last.
  FreeUICommandRecord(p->command, p->param);
  delete p;
}

LRESULT CALLBACK RecordingHostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kUICommandPostMsg || msg == kUICommandSendMsg) {
    auto* p = reinterpret_cast<UICmdParams*>(wp);
    // The text is built first because it reads the record that the next line frees.
    g_hostLog.Add(Describe(msg, *p));
    FreeHostRecord(p);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The live window's part: a window that takes host commands, made, used and
// destroyed on the UI thread.
class RecordingHost : public ILiveUIHost {
 public:
  // A window belongs to the thread that creates it and its messages are handled there, so this
  // constructor has to run on the UI thread, as SetUp arranges.
  RecordingHost() {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = RecordingHostProc;
    cls.lpszClassName = L"KorvelRecordingHost";
    RegisterClassExW(&cls);  // a second registration fails; the class stays usable
    hwnd_ = CreateWindowExW(0, L"KorvelRecordingHost", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                            nullptr);
    // Posts still queued when the window goes are freed as the live window
    // frees them.
    win32::SetDroppedMessageHook(hwnd_, [](const MSG& m) {
      // Only posted commands can still be waiting in the queue with a record of their own; other
      // messages carry none and must not be treated as one.
      if (m.message == kUICommandPostMsg) FreeHostRecord(reinterpret_cast<UICmdParams*>(m.wParam));
    });
  }
  ~RecordingHost() override { Destroy(); }
  // May be called more than once: tests destroy the window early and the destructor calls it
  // again, which the IsWindow check turns into nothing. The handle is kept, so the switch can go
  // on addressing a window that is gone. It must run on the UI thread, because Windows lets only
  // the creating thread destroy a window.
  void Destroy() {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  HWND GetHostHwnd() const override { return hwnd_; }
  HWND GetTopLayerHwnd() const override { return topLayer_ ? topLayer_ : hwnd_; }
  void SetTopLayer(HWND layer) { topLayer_ = layer; }

 private:
  HWND hwnd_ = nullptr;
  HWND topLayer_ = nullptr;
};

// The model's starting states for the tests. They differ in whether there is a teacher, whether
// there are students and whether class is running; Prepare turns each into calls on the model.
enum class Lesson { kNone, kClass, kNoTeacher, kClassStarted };

const char* LessonName(Lesson lesson) {
  switch (lesson) {
    case Lesson::kNone:
      return "NoLesson";
    case Lesson::kClass:
      return "Class";
    case Lesson::kNoTeacher:
      return "NoTeacher";
    case Lesson::kClassStarted:
      return "ClassStarted";
  }
  return "";
}

// The control centre, the notify centre and the host live on the UI thread;
// the switch is the control centre's.
class SwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The texts are put straight into the string table, so no resource folder has to be loaded and
    // the expected lines can spell them out.
    SOUI::SResProviderMgr::Strings().Set(L"live_stu_msg_prompt", kPromptTitle);
    SOUI::SResProviderMgr::Strings().Set(L"live_toast_all_micphone_openned", L"全部打开");
    SOUI::SResProviderMgr::Strings().Set(L"live_toast_all_micphone_closed", L"全部关闭");
    ui_.Run([this] {
      // A control centre left from elsewhere is removed first. The notify centre and the host are
      // then made before the new one, and all of it on the UI thread, so that their windows belong
      // to that thread.
      SControlCenter::DestroyInstance();
      notify_ = std::make_unique<SOUI::SNotifyCenter>();
      host_ = std::make_unique<RecordingHost>();
      SControlCenter::CreateInstance(L"");
    });
    // Both pointers belong to the control centre and dangle once it is destroyed; a test that
    // destroys it early must not use them afterwards.
    logic_ = SControlCenter::GetInstance()->GetClassRoomUILogic();
    model_ = SControlCenter::GetInstance()->GetClassRoomModel();
    // No request leaves the process (command 101 asks the login user): the
    // stopped engine refuses it, so no answer comes at a time of its own.
    if (CLogicUploader* uploader = SControlCenter::GetInstance()->GetLogicUploader()) uploader->Stop();
    g_hostLog.Take();
  }
  void TearDown() override {
    ui_.Run([this] {
      // The control centre goes first, because its switch may still point at the host that is
      // destroyed next.
      SControlCenter::DestroyInstance();
      host_.reset();
      notify_.reset();
    });
    g_hostLog.Take();
    // The string table outlives the test, so it is emptied to keep these texts out of other tests.
    SOUI::SResProviderMgr::Strings().Clear();
  }

  // Kept apart from SetUp so that a test can first try the switch without any host.
  void Register() {
    ui_.Run([this] { logic_->SetHost(host_.get()); });
  }

  // Fills the model for the chosen state; the first state leaves it untouched, with no live mode,
  // teacher or students. The own uid is set before the students are added, and the own student is
  // looked up only after that, since the lookup's result is used unchecked.
  void Prepare(Lesson lesson) {
    if (lesson == Lesson::kNone) return;
    model_->SetLiveMode(3);
    model_->SetUid(kSelfUid);
    if (lesson != Lesson::kNoTeacher) {
      TeacherInfo teacher;
      teacher.teacherUid = kTeacherUid;
      teacher.teacherCamId = kTeacherCamUid;
      teacher.teacherHighCamId = kTeacherCamUid + 1;
      teacher.teacherName = L"王老师";
      model_->SetTeacher(teacher);
    }
    for (std::int32_t uid : {kSelfUid, kOtherUid}) {
      StudentInfo s;
      s.studentUid = uid;
      s.studentCamId = uid + 100;
      s.studentName = uid == kSelfUid ? L"小明" : L"小红";
      model_->AddStudent(s);
    }
    if (lesson == Lesson::kClassStarted) {
      model_->SetClassStarted(true);
      model_->GetSelfStudent()->SetCameraAllowed(true);
    }
  }

  // Runs on the UI thread, then lets everything it posted (and what that
  // posted) arrive: each round runs after the posts queued before it.
  void OnUI(std::function<void()> work) {
    ui_.Run(std::move(work));
    Settle();
  }
  void Settle() {
    // Each round waits until the UI thread has gone through what was queued before it. Four rounds
    // therefore cover a post that posts again a few times over; a longer chain would need more.
    for (int round = 0; round < 4; ++round) ui_.Run([] {});
  }

  // Declared first and so destroyed last: the thread outlives the objects that were made on it.
  wintest::UiThread ui_;
  std::unique_ptr<SOUI::SNotifyCenter> notify_;
  std::unique_ptr<RecordingHost> host_;
  CClassRoomUILogic* logic_ = nullptr;
  CClassRoomModel* model_ = nullptr;
};

// One case of the command table. The expected lines are exact and in order, and an empty list
// means that the host must receive nothing.
struct CommandRow {
  const char* name;
  Lesson lesson;
  std::int32_t command;
  std::intptr_t param;
  std::vector<std::string> delivered;
};

// The host often gets another number than the one raised, because the person decides: camera 83 or
// 88 arrives as 83 for the teacher and 88 for a student, and microphones do the same with 84 and
// 89. Volume and quality know the teacher by uid 2001 only; the camera uid 3001, or a missing
// teacher, goes out as 90 or 91. Commands that need no parameter pass on 0, as 13 does with its 9.
const std::vector<CommandRow> kCommandRows = {
    {"ResetCentral", Lesson::kClass, 5, 0, {"post 5 0"}},
    {"ResetCentralWithoutTeacher", Lesson::kNoTeacher, 5, 0, {}},
    {"ToggleLayout", Lesson::kClass, 6, 0, {"post 6 0"}},
    {"Entered", Lesson::kClass, 13, 9, {"post 13 0"}},
    {"Forward17", Lesson::kClass, 17, kOtherUid, {"post 17 1002"}},
    {"Forward19", Lesson::kClass, 19, kOtherUid, {"post 19 1002"}},
    {"HighMeter25PostsHost26", Lesson::kClass, 25, 0, {"post 26 0"}},
    {"HighMeter26", Lesson::kClass, 26, 0, {"post 26 0"}},
    {"HighMeterWithoutTeacher", Lesson::kNoTeacher, 25, 0, {}},
    {"ReloadCourseware", Lesson::kClass, 31, 4, {"post 31 0"}},
    {"Forward33", Lesson::kClass, 33, 4, {"post 33 0"}},
    {"LiveModeZero41", Lesson::kNone, 41, 0, {}},
    {"LiveModeKnown41", Lesson::kClass, 41, 0, {"post 42 0"}},
    {"LiveModeZero45", Lesson::kNone, 45, 0, {}},
    {"ClassroomReady45", Lesson::kClass, 45, 0, {"post 44 0"}},
    {"ClassStarted", Lesson::kClass, 56, 0, {"post 56 0", "post 0 0"}},
    {"ClassEndedClearsTheOwnHandAgreement", Lesson::kClass, 58, 0, {"post 92 1001", "post 0 0", "post 58 0"}},
    {"ClassEndedWithoutStudents", Lesson::kNone, 58, 0, {"post 0 0", "post 58 0"}},
    {"CloseFromMessageBox", Lesson::kClass, 59, 0, {"post 59 0"}},
    {"TeacherAgreed", Lesson::kClass, 65, kSelfUid, {"post 65 1001"}},
    {"TeacherDeclined", Lesson::kClass, 66, kSelfUid, {"post 66 1001"}},
    {"OpenAllMicphones", Lesson::kClass, 67, 0, {"post 46 toast 3000 全部打开"}},
    {"CloseAllMicphones", Lesson::kClass, 68, 0, {"post 46 toast 3000 全部关闭"}},
    {"ThumbsUpAll", Lesson::kClass, 69, 0, {}},
    {"Sort", Lesson::kClass, 70, 0, {"post 94 0"}},
    {"TeacherJoined", Lesson::kClass, 74, kTeacherUid, {"post 83 2001", "post 84 2001", "post 33 0"}},
    {"JoinOfANonTeacherUid74", Lesson::kClass, 74, kOtherUid, {}},
    {"TeacherLeft",
     Lesson::kClass,
     75,
     0,
     {"post 34 0", "post 35 0", "post 19 1001", "post 92 1001", "post 0 0"}},
    {"StudentJoined",
     Lesson::kClass,
     76,
     kOtherUid,
     {"post 19 1002", "post 17 1002", "post 88 1002", "post 89 1002", "post 33 0"}},
    {"OwnUidJoined76", Lesson::kClass, 76, kSelfUid, {}},
    {"UnknownUidJoined76", Lesson::kClass, 76, kUnknownUid, {}},
    {"StudentLeft", Lesson::kClass, 77, kOtherUid, {}},
    {"OwnMicphoneNotAllowed", Lesson::kClass, 78, 0, {"post 92 1001"}},
    {"OwnCamera", Lesson::kClass, 79, 0, {}},
    {"DevicesSavedOff", Lesson::kClassStarted, 80, 0, {}},
    {"DevicesSavedApply", Lesson::kClassStarted, 81, 0, {}},
    {"DevicesSavedOnInClassSendsCameraFirst", Lesson::kClassStarted, 82, 0, {"send 16 0"}},
    {"DevicesSavedOnBeforeClass", Lesson::kClass, 82, 0, {}},
    {"TeacherCamera83", Lesson::kClass, 83, kTeacherUid, {"post 83 2001"}},
    {"TeacherCamera88", Lesson::kClass, 88, kTeacherUid, {"post 83 2001"}},
    {"StudentCamera83", Lesson::kClass, 83, kOtherUid, {"post 88 1002"}},
    {"UnknownCamera", Lesson::kClass, 88, kUnknownUid, {}},
    {"TeacherMicphone89", Lesson::kClass, 89, kTeacherUid, {"post 84 2001"}},
    {"StudentMicphone84", Lesson::kClass, 84, kOtherUid, {"post 89 1002"}},
    {"UnknownMicphone", Lesson::kClass, 84, kUnknownUid, {}},
    {"VolumeOfTheTeacherUid", Lesson::kClass, 85, kTeacherUid, {"post 85 2001"}},
    {"VolumeOfTheTeacherCameraUid", Lesson::kClass, 85, kTeacherCamUid, {"post 90 3001"}},
    {"Volume90OfTheTeacherUid", Lesson::kClass, 90, kTeacherUid, {"post 85 2001"}},
    {"VolumeOfAStudent", Lesson::kClass, 90, kOtherUid, {"post 90 1002"}},
    {"VolumeWithoutTeacher", Lesson::kNoTeacher, 85, kTeacherUid, {"post 90 2001"}},
    {"QualityOfTheTeacherUid", Lesson::kClass, 91, kTeacherUid, {"post 86 2001"}},
    {"QualityOfTheTeacherCameraUid", Lesson::kClass, 86, kTeacherCamUid, {"post 91 3001"}},
    {"QualityWithoutTeacher", Lesson::kNoTeacher, 86, kTeacherUid, {"post 91 2001"}},
    {"TeacherVideoMoved", Lesson::kClass, 87, 0, {"post 34 0"}},
    {"TeacherVideoMovedWithoutTeacher", Lesson::kNoTeacher, 87, 0, {}},
    {"HandChanged", Lesson::kClass, 92, kOtherUid, {"post 92 1002"}},
    {"SortChanged", Lesson::kClass, 94, 3, {"post 94 0"}},
    {"PlatformKnown", Lesson::kClass, 95, kOtherUid, {"post 95 1002"}},
    {"RefreshStage", Lesson::kClass, 96, 0, {"post 34 0", "post 35 0"}},
    {"StarCount", Lesson::kClass, 98, kOtherUid, {"post 98 1002"}},
    {"UploadLogRequest", Lesson::kClass, 101, 0, {}},
    {"LoginInfoFailed", Lesson::kClass, 102, 0, {"post 102 0"}},
    {"LoginInfoReady", Lesson::kClass, 103, 0, {"post 103 0"}},
    {"Progress", Lesson::kNone, 104, 68, {"post 104 68"}},
    {"Ignored14", Lesson::kClass, 14, 0, {}},
    {"Ignored16", Lesson::kClass, 16, 0, {}},
    {"Ignored32", Lesson::kClass, 32, 0, {}},
    {"Ignored55", Lesson::kClass, 55, 0, {}},
    {"Ignored57", Lesson::kClass, 57, 0, {}},
    {"Ignored0", Lesson::kClass, 0, 0, {}},
    {"IgnoredNegative", Lesson::kClass, -1, 0, {}},
    {"Ignored200", Lesson::kClass, 200, 0, {}},
};

void PrintTo(const CommandRow& row, std::ostream* os) { *os << row.name << " " << LessonName(row.lesson); }

class CommandTableTest : public SwitchTest, public ::testing::WithParamInterface<CommandRow> {};

TEST_P(CommandTableTest, DeliversTheRowsHostCommandsInOrder) {
  const CommandRow& row = GetParam();
  // The model is filled before the host is registered, so that nothing from the preparation can
  // reach the log.
  Prepare(row.lesson);
  Register();
  // The switch answers 0 for every row, the ignored commands included.
  OnUI([&] { EXPECT_EQ(logic_->OnCommand(row.command, row.param), 0); });
  EXPECT_THAT(g_hostLog.Take(), ElementsAreArray(row.delivered));
}

TEST_P(CommandTableTest, DeliversNothingAndLeaksNothingWithoutAHost) {
  const CommandRow& row = GetParam();
  Prepare(row.lesson);
  // The row runs twice without a host: once before one was ever registered, and once after it was
  // registered and taken away again. The second run would expose a switch that kept the old
  // window.
  OnUI([&] { logic_->OnCommand(row.command, row.param); });
  Register();
  OnUI([&] { logic_->SetHost(nullptr); });
  OnUI([&] { logic_->OnCommand(row.command, row.param); });
  EXPECT_THAT(g_hostLog.Take(), IsEmpty());
}

// The lesson is part of the name because it decides the result as much as the command does; a
// failure then shows both.
INSTANTIATE_TEST_SUITE_P(Switch, CommandTableTest, ::testing::ValuesIn(kCommandRows),
                         [](const ::testing::TestParamInfo<CommandRow>& info) {
                           return std::string(info.param.name) + "_" + LessonName(info.param.lesson);
                         });

TEST_F(SwitchTest, LayoutAndSortModesToggleAsTheirButtonsSay) {
  Prepare(Lesson::kClass);
  std::vector<int> layouts;
  std::vector<int> sorts;
  OnUI([&] {
    for (int i = 0; i < 3; ++i) {
      logic_->OnCommand(6, 0);
      layouts.push_back(model_->GetLayoutMode());
      logic_->OnCommand(70, 0);
      sorts.push_back(model_->GetStudentSortMode());
    }
    // Set explicitly so that command 5 has something to undo whatever the toggles left behind. The
    // lists show the start values as well: layout goes from 0 to 1, 0, 1 and is then reset to 0,
    // while sorting starts at 1 and gives 2, 1, 2.
    model_->SetLayoutMode(1);
    logic_->OnCommand(5, 0);
    layouts.push_back(model_->GetLayoutMode());
  });
  EXPECT_THAT(layouts, ElementsAre(1, 0, 1, 0));
  EXPECT_THAT(sorts, ElementsAre(2, 1, 2));
}

TEST_F(SwitchTest, TheMessageBoxsPromptRecordReachesTheHostOrIsFreed) {
  Register();
  // Each call makes a new record, because the switch takes it over whether or not there is a host;
  // using one twice would free it twice.
  auto make = [] {
    auto* e = new _ErrorShowData();
    e->promptId = L"class_over";
    e->kind = 1;
    e->title = kPromptTitle;
    e->message = L"下课了";
    return reinterpret_cast<std::intptr_t>(e);
  };
  OnUI([&] { logic_->OnCommand(54, make()); });
  EXPECT_THAT(g_hostLog.Take(), ElementsAre("post 54 prompt class_over kind 1 title 提示 msg 下课了"));
  OnUI([&] { logic_->SetHost(nullptr); });
  OnUI([&] { logic_->OnCommand(54, make()); });  // freed: ASan would report the record
  EXPECT_THAT(g_hostLog.Take(), IsEmpty());
}

// One call of a public entry point with the single line the host must see. "send" in that line
// means the call waits for the host, "post" that it does not.
struct EntryRow {
  const char* name;
  std::function<void(CClassRoomUILogic&)> call;
  std::string delivered;
};

const std::vector<EntryRow>& EntryRows() {
  static const std::vector<EntryRow> rows = {
      {"ErrorPrompt",
       [](CClassRoomUILogic& l) { l.ShowErrorPrompt(L"query_classinfo_failed", L"查询失败"); },
       "send 54 prompt query_classinfo_failed kind 1 title 提示 msg 查询失败"},
      {"RetryPrompt",
       [](CClassRoomUILogic& l) { l.ShowRetryPrompt(L"enter_classroom_restrying", L"重试中"); },
       "send 52 prompt enter_classroom_restrying kind 0 title 提示 msg 重试中"},
      {"CloseEnteringWnd", [](CClassRoomUILogic& l) { l.CloseEnteringWnd(L""); }, "send 53 text []"},
      {"Toast", [](CClassRoomUILogic& l) { l.ShowToast(L"老师同意了"); }, "post 46 toast 3000 老师同意了"},
      {"StarAnimation", [](CClassRoomUILogic& l) { l.ShowStarAni(); }, "post 51 animation 2000 flags 1 []"},
  };
  return rows;
}

void PrintTo(const EntryRow& row, std::ostream* os) { *os << row.name; }

class EntryPointTest : public SwitchTest, public ::testing::WithParamInterface<EntryRow> {};

// Called from a worker, as the reply handlers call them.
TEST_P(EntryPointTest, BuildsItsRecordForTheHostFromAnyThread) {
  Register();
  // The test thread is not the UI thread, so joining here leaves the UI thread free to answer a
  // sent prompt; otherwise a sending worker and this join would wait for each other.
  std::thread worker([&] { GetParam().call(*logic_); });
  worker.join();
  // Sent commands are already in the log at this point; the posted toast and animation may still
  // be queued.
  Settle();
  EXPECT_THAT(g_hostLog.Take(), ElementsAre(GetParam().delivered));
}

TEST_P(EntryPointTest, FreesItsRecordWithoutAHostOrAfterTheWindowWent) {
  // Two different ways to have no receiver: here no host is registered at all, while below the
  // host is still registered but its window handle is dead. The entry point has to free the record
  // in both.
  GetParam().call(*logic_);
  Register();
  ui_.Run([&] { host_->Destroy(); });
  std::thread worker([&] { GetParam().call(*logic_); });
  worker.join();
  Settle();
  EXPECT_THAT(g_hostLog.Take(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Switch, EntryPointTest, ::testing::ValuesIn(EntryRows()),
                         [](const ::testing::TestParamInfo<EntryRow>& info) { return info.param.name; });

TEST_F(SwitchTest, PromptsAreHandledBeforeTheyReturn) {
  Register();
  std::vector<std::string> seenOnReturn;
  std::thread worker([&] {
    logic_->ShowErrorPrompt(L"enter_classroom_failed", L"进入失败");
    // Read on the worker right after the return, with no settling in between. If the prompt were
    // posted instead of sent, the log could still be empty here.
    seenOnReturn = g_hostLog.Take();
  });
  worker.join();
  EXPECT_THAT(seenOnReturn, ElementsAre("send 54 prompt enter_classroom_failed kind 1 title 提示 msg 进入失败"));
}

TEST_F(SwitchTest, PostsAndSendsReportWhetherTheHostTookThem) {
  std::vector<bool> results;
  results.push_back(logic_->PostToHost(104, 10));
  Register();
  results.push_back(logic_->PostToHost(104, 20));
  // Windows serves sent messages ahead of posted ones, so the post must be handled first, or the
  // order in the log would not be certain.
  Settle();
  results.push_back(logic_->SendToHost(104, 30));
  // The host stays registered while its window is gone, so the last two results show that a dead
  // handle is reported as a failure too.
  ui_.Run([&] { host_->Destroy(); });
  results.push_back(logic_->PostToHost(104, 40));
  results.push_back(logic_->SendToHost(104, 50));
  Settle();
  EXPECT_THAT(results, ElementsAre(false, true, true, false, false));
  EXPECT_THAT(g_hostLog.Take(), ElementsAre("post 104 20", "send 104 30"));
}

// Queued posts of a window that goes are freed by its dropped-message hook;
// the switch's later posts fail and free their own records.
TEST_F(SwitchTest, RecordsQueuedForAWindowThatGoesAreFreed) {
  Register();
  // Everything happens in one piece of work on the UI thread, so the first two posts cannot be
  // handled before the window goes. They are still queued when it is destroyed, and the third
  // meets a window that no longer exists.
  ui_.Run([&] {
    logic_->ShowToast(L"一");
    logic_->ShowStarAni();
    host_->Destroy();
    logic_->ShowToast(L"二");
  });
  Settle();
  EXPECT_THAT(g_hostLog.Take(), IsEmpty());
}

TEST_F(SwitchTest, GetHostWndIsTheTopLayerOrTheHostWindow) {
  // Starts as a value that is not null, so that the null expected below must have come from the
  // switch.
  HWND none = reinterpret_cast<HWND>(1);
  HWND window = nullptr;
  HWND layer = nullptr;
  ui_.Run([&] {
    none = logic_->GetHostWnd();
    logic_->SetHost(host_.get());
    window = logic_->GetHostWnd();
    // The handle belongs to no real window; it is only passed through and compared.
    host_->SetTopLayer(reinterpret_cast<HWND>(0x1234));
    layer = logic_->GetHostWnd();
  });
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(window, host_->GetHostHwnd());
  EXPECT_EQ(layer, reinterpret_cast<HWND>(0x1234));
}

// Eight workers post progress and star counts at once: each arrives once,
// in the order its worker posted them.
TEST_F(SwitchTest, WorkersPostConcurrentlyAndEveryCommandArrivesOnceInOrder) {
  Prepare(Lesson::kClass);
  Register();
  constexpr int kWorkers = 8;
  constexpr int kEach = 50;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      // The number carries its origin, so worker 3's item 7 is 3007. This holds as long as each
      // worker posts fewer than 1000. The two commands alternate so that order is also checked
      // across different commands.
      for (int i = 0; i < kEach; ++i) logic_->OnCommand(i % 2 ? 104 : 98, w * 1000 + i);
    });
  }
  for (auto& t : workers) t.join();
  Settle();
  std::vector<std::vector<int>> perWorker(kWorkers);
  for (const std::string& entry : g_hostLog.Take()) {
    // The value stands after the last space: "post 104 3007" gives 3007, which goes to worker 3 as
    // item 7. The lists are not sorted, so they keep the order of arrival.
    const int value = std::stoi(entry.substr(entry.rfind(' ') + 1));
    perWorker[value / 1000].push_back(value % 1000);
  }
  std::vector<int> expected;
  for (int i = 0; i < kEach; ++i) expected.push_back(i);
  for (int w = 0; w < kWorkers; ++w) EXPECT_THAT(perWorker[w], ElementsAreArray(expected)) << "worker " << w;
}

// The host comes and goes while workers post records: each record reaches
// the window at most once, and the others are freed (ASan checks the rest).
TEST_F(SwitchTest, TheHostMayComeAndGoWhileWorkersPost) {
  constexpr int kWorkers = 4;
  constexpr int kEach = 100;
  std::atomic<int> accepted{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        // The record is given away by the call whatever it returns, so the worker does not free it
        // when the post is refused.
        auto* toast = new _ToastMsgData();
        // Every toast has its own number as text, so two equal lines in the log can only mean one
        // record that arrived twice.
        toast->text = std::to_wstring(w * 1000 + i);
        if (logic_->PostToHost(46, reinterpret_cast<std::intptr_t>(toast))) ++accepted;
      }
    });
  }
  std::thread toggler([&] {
    // Even rounds register the host and odd ones remove it. The last round is 199, so the switch
    // ends without a host.
    for (int i = 0; i < 200; ++i) logic_->SetHost(i % 2 ? nullptr : host_.get());
  });
  for (auto& t : workers) t.join();
  toggler.join();
  Settle();
  std::vector<std::string> seen = g_hostLog.Take();
  // An accepted post must also arrive: the count of accepted posts equals the count of lines,
  // however the changes of host fell between them.
  EXPECT_EQ(static_cast<int>(seen.size()), accepted.load());
  // Sorting brings equal lines next to each other, where adjacent_find can see them.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a record arrived twice";
}

// A worker's student join runs on the UI thread: with the UI thread busy, a
// change to the model that comes before the UI thread is free decides what
// the join sees.
TEST_F(SwitchTest, AStudentJoinFromAWorkerRunsOnTheUIThread) {
  Prepare(Lesson::kClass);
  Register();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> busy;
  // Run waits for its work, so it needs a thread of its own here; called from the test thread it
  // would block before the release could be given.
  std::thread blocker([&] {
    ui_.Run([&] {
      busy.set_value();
      released.wait();
    });
  });
  // Waits until the UI thread is really held; otherwise the join could run before it is blocked
  // and still find the student.
  busy.get_future().wait();
  std::thread worker([&] { logic_->OnCommand(76, kOtherUid); });
  // The worker finishes while the UI thread is held, so raising the command does not wait for the
  // join to run.
  worker.join();
  model_->ClearUsers();  // the student is gone before the UI thread looks
  release.set_value();
  blocker.join();
  Settle();
  EXPECT_THAT(g_hostLog.Take(), IsEmpty());

  // The same command with the student present must give the full five lines. This shows that the
  // empty log above came from the cleared model and not from a join that gets lost on its way.
  Prepare(Lesson::kClass);
  std::thread again([&] { logic_->OnCommand(76, kOtherUid); });
  again.join();
  Settle();
  EXPECT_THAT(g_hostLog.Take(),
              ElementsAre("post 19 1002", "post 17 1002", "post 88 1002", "post 89 1002", "post 33 0"));
}

TEST_F(SwitchTest, RaisingTheHandNeedsTheTeacherOnline) {
  Prepare(Lesson::kClass);
  Register();
  // Starts as true so that the false below has to come from the model.
  bool raised = true;
  OnUI([&] {
    logic_->RaiseHand();
    raised = model_->GetSelfStudent()->GetHand().raised;
  });
  EXPECT_FALSE(raised);
  EXPECT_THAT(g_hostLog.Take(), IsEmpty());

  // Being online is kept under the teacher's camera uid 3001, not under the teacher's own uid
  // 2001.
  model_->GetRtcUser(kTeacherCamUid)->SetOnline(true);
  OnUI([&] {
    logic_->RaiseHand();
    raised = model_->GetSelfStudent()->GetHand().raised;
  });
  EXPECT_TRUE(raised);
  EXPECT_THAT(g_hostLog.Take(), ElementsAre("post 92 1001"));
}

TEST_F(SwitchTest, TheTeachersAnswerLowersTheHandAndAnAgreementOpensTheMicphone) {
  SOUI::SResProviderMgr::Strings().Set(L"live_stu_teacher_agree_raisehands", L"老师同意了");
  Prepare(Lesson::kClass);
  Register();
  std::shared_ptr<CStudentModel> self = model_->GetSelfStudent();
  // The hand is raised first so that the answer has something to lower. An agreement then lowers
  // it, notes the agreement, allows the microphone and ends with a toast.
  OnUI([&] {
    self->SetHand(true, 1);
    logic_->OnTeacherHandsDown(true);
  });
  EXPECT_FALSE(self->GetHand().raised);
  EXPECT_TRUE(self->IsHandAgreed());
  EXPECT_TRUE(self->IsMicphoneAllowed());
  EXPECT_THAT(g_hostLog.Take(), ElementsAre("post 92 1001", "post 65 1001", "post 46 toast 3000 老师同意了"));

  OnUI([&] {
    // The microphone is closed again before the refusal, which must clear the earlier agreement
    // and shows no toast.
    self->SetMicphoneAllowed(false);
    logic_->OnTeacherHandsDown(false);
  });
  EXPECT_FALSE(self->IsHandAgreed());
  EXPECT_THAT(g_hostLog.Take(), ElementsAre("post 92 1001", "post 66 1001"));
}

// The devices dialog holds the own devices: the permissions' commands wait,
// but the class end still takes both permissions away.
TEST_F(SwitchTest, WhileTheDevicesDialogIsOpenOnlyTheClassEndChangesPermissions) {
  Prepare(Lesson::kClassStarted);
  Register();
  std::shared_ptr<CStudentModel> self = model_->GetSelfStudent();
  // With the dialog open, 78 must stay silent, although the command table expects "post 92 1001"
  // from it when the dialog is closed.
  model_->SetDevicesDialogOpen(true);
  OnUI([&] {
    logic_->OnCommand(78, 0);
    logic_->OnCommand(79, 0);
  });
  EXPECT_THAT(g_hostLog.Take(), IsEmpty());
  // The camera was already allowed by the prepared lesson; allowing the microphone as well gives
  // the class end two permissions to take away.
  self->SetMicphoneAllowed(true);
  OnUI([&] { logic_->OnCommand(58, 0); });
  EXPECT_FALSE(self->IsCameraAllowed());
  EXPECT_FALSE(self->IsMicphoneAllowed());
  EXPECT_THAT(g_hostLog.Take(), ElementsAre("post 0 0", "post 58 0"));
}

// A student's program never tells the class's microphones what to do; a
// teacher's or an assistant's does.
TEST_F(SwitchTest, OnlyStaffProgramsSendTheAllMicphonesCommand) {
  CMessageHandler* messages = SControlCenter::GetInstance()->GetMessageHandler();
  CLoginLogic* login = SControlCenter::GetInstance()->GetLoginLogic();
  Register();
  std::vector<size_t> queued;
  for (int identity : {0, 1, 2, 3}) {
    OnUI([&] {
      login->SetIdentity(identity);
      // The queue may already hold messages, so only the growth is counted: one for 67 and one for
      // 68 with identities 1 and 2, none with 0 and 3.
      const size_t before = messages->QueuedCountForTesting();
      logic_->OnCommand(67, 0);
      logic_->OnCommand(68, 0);
      queued.push_back(messages->QueuedCountForTesting() - before);
    });
  }
  EXPECT_THAT(queued, ElementsAre(0u, 2u, 2u, 0u));
  // Four identities with two presses each make the eight toasts.
  EXPECT_EQ(g_hostLog.Take().size(), 8u);  // every press still shows its toast
}

// The saved devices become the models' choice at once; the second they get
// to settle is a timer, so command 81 returns with no time gone, and a
// switch destroyed before the timer fires is never called.
TEST_F(SwitchTest, SavedDevicesBecomeTheModelsChoiceWithoutTheUIThreadAsleep) {
  std::shared_ptr<CConfigIni> settings = SControlCenter::GetInstance()->GetLoginLogic()->GetConfig();
  // The setting holds UTF-8 while the model's name is a wide string, so a name outside ASCII also
  // checks the conversion between them.
  settings->SetCameraId("相机-2");
  settings->SetMicphoneId("mic-3");
  settings->SetMicphoneVolume(70);
  win32::UseManualClock();
  // Starts at 1, so the expected 0 must have been measured by the work below.
  std::uint64_t elapsedMs = 1;
  ui_.Run([&] {
    const std::uint64_t start = win32::ClockNowMs();
    logic_->OnCommand(81, 0);
    elapsedMs = win32::ClockNowMs() - start;
  });
  EXPECT_EQ(elapsedMs, 0u);
  EXPECT_EQ(model_->GetCameraModel()->GetName(), L"相机-2");
  EXPECT_EQ(model_->GetMicphoneModel()->GetName(), L"mic-3");
  EXPECT_EQ(model_->GetMicphoneModel()->GetVolume(), 70);
  // The services' threads wait on the clock as they stop: real time for that.
  win32::UseRealClock();
  ui_.Run([] { SControlCenter::DestroyInstance(); });
  win32::UseManualClock();
  // Twice the settle time leaves no doubt that the timer would be due, had it survived its switch.
  win32::AdvanceClock(CClassRoomUILogic::kDevicesSettleMs * 2);
  Settle();  // the timer of a switch that is gone fires into nothing
  win32::UseRealClock();
  EXPECT_THAT(g_hostLog.Take(), IsEmpty());
}

// One animation case: the lesson number is applied during SetUp, and the call is made on the UI
// thread afterwards. An empty list means that no animation may be built.
struct AnimationRow {
  const char* name;
  std::int32_t lessonNum;  // the lesson's reward number; its sound exists when odd
  std::function<void(CClassRoomUILogic&)> call;
  std::vector<std::string> delivered;
};

void PrintTo(const AnimationRow& row, std::ostream* os) { *os << row.name; }

// Lesson 9 has a sound file of its own and uses it, while lesson 8 has none and falls back to the
// common award_voice.mp3. The name "小红%d" must come out unchanged, so it may be inserted into the
// format but never used as one. The last four rows cover a uid outside the class, two unknown
// rewards and a null record, which must all stay silent.
const std::vector<AnimationRow>& AnimationRows() {
  static const std::vector<AnimationRow> rows = {
      {"AttendanceWithItsOwnSound", 9, [](CClassRoomUILogic& l) { l.ShowAttendentRewardAni(); },
       {"post 47 animation 5000 flags 29 [] <res>/rewards/9/9.png <res>/rewards/9/9.mp3"}},
      {"AttendanceWithTheCommonSound", 8, [](CClassRoomUILogic& l) { l.ShowAttendentRewardAni(); },
       {"post 47 animation 5000 flags 29 [] <res>/rewards/8/8.png <res>/rewards/award_voice.mp3"}},
      {"RewardToAll", 8, [](CClassRoomUILogic& l) { l.ShowRewardToAllAni(); },
       {"post 47 animation 2000 flags 15 [全班获奖] <res>/rewards/toall/toall.png <res>/rewards/toall/toall.mp3"}},
      {"OtherStudentsReward", 8, [](CClassRoomUILogic& l) { l.ShowOtherStuRewardAni(kOtherUid, 5); },
       {"post 49 animation 2000 flags 3 [恭喜 小红%d 获奖] <res>/rewards/tip/reward_tip.png"}},
      {"RewardOfANonStudent", 8, [](CClassRoomUILogic& l) { l.ShowOtherStuRewardAni(kUnknownUid, 5); }, {}},
      {"UnknownRewardToAStudent", 8, [](CClassRoomUILogic& l) { l.OnRewardToPersonal(kSelfUid, 77); }, {}},
      {"UnknownRewardToAll", 8, [](CClassRoomUILogic& l) { l.OnRewardToAll(77); }, {}},
      {"ThumbupWithoutRecord", 8, [](CClassRoomUILogic& l) { l.ShowThumbupAni(nullptr); }, {}},
  };
  return rows;
}

class AnimationTest : public SwitchTest, public ::testing::WithParamInterface<AnimationRow> {
 protected:
  void SetUp() override {
    SwitchTest::SetUp();
    SOUI::SResProviderMgr::Strings().Set(L"live_congratulations_got_reward_all", L"全班获奖");
    SOUI::SResProviderMgr::Strings().Set(L"live_congratulations_otherstu_got_reward", L"恭喜 %s 获奖");
    Prepare(Lesson::kClass);
    // A name that looks like a format is shown as it is.
    StudentInfo other;
    other.studentUid = kOtherUid;
    other.studentName = L"小红%d";
    // Runs after Prepare because it changes a student that has to exist already.
    model_->UpdateStudent(other);
    LessonInfo lesson;
    lesson.num = GetParam().lessonNum;
    model_->SetLessonInfo(lesson);
    // Only odd lessons get a file, and it is not removed afterwards. A row that expects the common
    // sound therefore needs an even number, or a file from an earlier run could change its result.
    if (lesson.num % 2 == 1) {
      const std::wstring folder = std::wstring(CAppPaths::GetInstance().GetResourcesDir()) + L"rewards/" +
                                  std::to_wstring(lesson.num);
      std::filesystem::create_directories(std::filesystem::path(WideStringToUtf8(folder)));
      // The temporary stream closes at the end of this statement, so the file is complete on disk
      // before the animation looks for it.
      std::ofstream(WideStringToUtf8(folder + L"/" + std::to_wstring(lesson.num) + L".mp3")) << "sound";
    }
    // The host comes last, so nothing from the preparation reaches the log.
    Register();
  }
};

TEST_P(AnimationTest, BuildsTheRecordOfItsKind) {
  OnUI([&] { GetParam().call(*logic_); });
  EXPECT_THAT(g_hostLog.Take(), ElementsAreArray(GetParam().delivered));
}

INSTANTIATE_TEST_SUITE_P(Switch, AnimationTest, ::testing::ValuesIn(AnimationRows()),
                         [](const ::testing::TestParamInfo<AnimationRow>& info) { return info.param.name; });

}  // namespace

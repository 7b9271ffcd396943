// Pieces of the live window's tests: a journal that recording receivers
// write to, recording stand-ins for the class timer, the recording
// indicator, the entering progress, layer 0, the native layers and the
// containers, recording classroom services, and a fixture with the toolkit,
// the resource library as authored and the browser engine. Everything runs
// on the test thread, which owns the windows.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classroom/ICommandHandler.h"
#include "soui/SApp.h"
#include "soui/SHostWnd.h"
#include "ui/LiveHostServices.h"
#include "ui/RtcLiveHostWnd.h"
#include "shared/WaitLimit.h"

namespace host_testing {

// "receiver:command" or "receiver:command:param" (param when not 0), and
// the services' calls by name. Guarded by its own lock.
class Journal {
 public:
  void Add(const std::string& entry);
  std::vector<std::string> Take();
  std::vector<std::string> Entries() const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::vector<std::string> entries_;
};
Journal& TheJournal();

std::string Entry(const char* receiver, std::int32_t command, std::intptr_t param);
std::string RectText(const RECT& rc);

// A command receiver that writes what it gets to the journal.
class RecordingReceiver : public virtual ICommandHandler {
 public:
  explicit RecordingReceiver(const char* name) : name_(name) {}
  int OnCommand(std::int32_t command, std::intptr_t param) override;

 private:
  const char* name_;
};

// Recording toolkit windows under the XML names the live window and the
// layers look for; Install replaces the program's classes, Restore puts
// them back.
void InstallRecordingWindows(bool layer0, bool containers);
void RestoreProgramWindows();

// A native layer that records; made by RecordingRealWndHandler.
class RecordingLayerHost : public SOUI::SHostWnd, public RecordingReceiver {
 public:
  explicit RecordingLayerHost(const char* name);
};

// Makes recording layers for "LiveLayer1" to "LiveLayer4" as visible pop-ups
// owned by the element's host; deletes them when the element goes.
class RecordingRealWndHandler : public SOUI::TObjRefImpl<SOUI::IRealWndHandler> {
 public:
  // Only the first `layers` of the four are made.
  explicit RecordingRealWndHandler(int layers = 4) : layers_(layers) {}
  HWND OnRealWndCreate(SOUI::SRealWnd* wnd) override;
  void OnRealWndDestroy(SOUI::SRealWnd* wnd) override;
  BOOL OnRealWndInit(SOUI::SRealWnd*) override { return FALSE; }
  BOOL OnRealWndSize(SOUI::SRealWnd*) override { return FALSE; }

 private:
  int layers_;
};

// Classroom services that record each call and free what they are handed.
class RecordingServices : public ILiveHostServices {
 public:
  struct State {
    bool hasLogic = true;
    bool hasModel = true;
    std::int32_t liveMode = 3;
    std::string liveUrl = "about:blank";
    std::wstring lessonName = L"Lesson";
    int classState = 1;
    std::atomic<int> hostSet{0};
    // The title bar's side, on the test thread except where noted.
    bool hasSelf = false;
    LiveSelfView self;
    bool hasCourseWare = false;
    std::function<std::shared_ptr<SOUI::SHostDialog>()> makeDevicesDialog;
    bool logUserValid = true;
    bool uploadBusy = false;
    std::vector<LogUploadParams> uploads;
    LogUploadDone uploadDone;  // the last started upload's end
  };
  explicit RecordingServices(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool HasLogic() override { return state_->hasLogic; }
  bool HasModel() override { return state_->hasModel; }
  void SetHost(ILiveUIHost* host) override;
  void QueryLiveMode() override { TheJournal().Add("QueryLiveMode"); }
  void CreateHandlerMgrs() override { TheJournal().Add("CreateHandlerMgrs"); }
  void QueryClassroomInfo() override { TheJournal().Add("QueryClassroomInfo"); }
  void QueryWebCastInfo() override { TheJournal().Add("QueryWebCastInfo"); }
  void QueryThirdPartyLiveUrl() override { TheJournal().Add("QueryThirdPartyLiveUrl"); }
  void UILogicCommand(std::int32_t command, std::intptr_t param) override;
  std::int32_t GetLiveMode() override { return state_->liveMode; }
  std::string GetLiveUrl() override { return state_->liveUrl; }
  std::wstring GetLessonName() override { return state_->lessonName; }
  int GetClassState() override { return state_->classState; }
  void LeaveClassroom() override { TheJournal().Add("LeaveClassroom"); }
  void ShowAttendanceRewardOnce() override { TheJournal().Add("AttendanceReward"); }

  bool GetSelfView(LiveSelfView& view) override;
  void LowerOwnHandLocally(std::uint64_t tick) override;
  void RaiseHand() override;
  bool HasCourseWare() override { return state_->hasCourseWare; }
  void ShowToast(const std::wstring& text) override;
  void ShowRewardToAllAni() override { TheJournal().Add("RewardToAll"); }
  std::shared_ptr<SOUI::SHostDialog> MakeDevicesDialog(const RECT& parentRect) override;
  void SetDevicesDialogOpen(bool open) override { TheJournal().Add(open ? "DevicesOpen" : "DevicesClosed"); }
  bool GetLogUploadParams(LogUploadParams& params) override;
  bool StartLogUpload(const LogUploadParams& params, LogUploadDone done) override;
  // Journals "UploadLogResponse:1" or ":0", from any thread.
  std::function<void(bool ok)> UploadLogResponder() override;

 private:
  std::shared_ptr<State> state_;
};

// The toolkit with the program's classes and the resource library as
// authored; the real-window handler is the program's unless a test installs
// the recording one before Make.
class LiveHostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void UseRecordingLayers(int layers = 4);
  // Created, initialised (WM_INITDIALOG) and shown; null on failure.
  CRtcLiveHostWnd* Make();
  // Make, then command 44 in the given live mode.
  CRtcLiveHostWnd* MakeBuilt(std::int32_t mode);
  // Serves the test thread's queue until `done` holds or the limit passes.
  bool PumpUntil(const std::function<bool()>& done, int limitMs = korvel_test::HangLimitMs());
  void PumpPending();

  std::unique_ptr<SOUI::SApplication> app_;
  std::shared_ptr<RecordingServices::State> state_ = std::make_shared<RecordingServices::State>();
  std::unique_ptr<CRtcLiveHostWnd> wnd_;
};

}  // namespace host_testing

// The classroom logic in the control centre with recording stand-ins around
// it: a UI that writes down commands and prompts, an RTC adapter and
// signalling adapters that write down every call, all into one journal, so a
// test sees the order across the engine, the channels, the UI and the web
// API's request log. The test thread is the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GLogTesting.h"
#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "rtc/IRtcHandler.h"
#include "rtc/RtcHandlerMgr.h"
#include "signalling/IRtmHandler.h"
#include "signalling/RtmHandlerMgr.h"
#include "soui/SNotifyCenter.h"
#include "support/Launch.h"
#include "shared/WaitLimit.h"

namespace classroom_test {

// Lines from every stand-in, in the order they happened; any thread.
class Journal {
 public:
  void Add(std::string line);
  std::vector<std::string> Lines();
  // Lines starting with prefix, in order.
  std::vector<std::string> With(const std::string& prefix);
  // Index of the first line equal to line at or after start, -1 when none.
  int Find(const std::string& line, int start = 0);
  void Clear();

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// "ui:cmd 104 80", "ui:error query_classinfo_failed error_msg_queryClassInfo_failed",
// "ui:retry <id> <text>", "ui:close", "ui:stars".
class RecordingUI : public IClassRoomUI {
 public:
  explicit RecordingUI(Journal& journal) : journal_(journal) {}
  void OnCommand(std::int32_t command, std::intptr_t param) override;
  void ShowErrorPrompt(const std::wstring& promptId, const std::wstring& text) override;
  void ShowRetryPrompt(const std::wstring& promptId, const std::wstring& text) override;
  void CloseEnteringWnd(const std::wstring& text) override;
  void ShowStarAni() override;

 private:
  Journal& journal_;
};

// A device list: "cam:Refresh", "cam:SetCurrentDevice <id>" and the like.
class FakeDevices : public IAudInputManager, public ICameraManager {
 public:
  FakeDevices(Journal& journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {}
  std::vector<std::wstring> ids;
  std::wstring current;
  std::int32_t volume = 0;

  void Close() override {}
  std::int32_t GetVolume() override { return volume; }
  bool SetVolume(std::int32_t v) override;
  std::int32_t GetDeviceCount() override { return static_cast<std::int32_t>(ids.size()); }
  bool HasDevice(const std::wstring& id) override;
  std::wstring GetCurrentDevice() override { return current; }
  bool SetCurrentDevice(const std::wstring& id) override;
  bool GetDeviceInfo(std::int32_t, std::wstring&, std::wstring&) override { return false; }
  void SetTesting(HWND, bool) override {}
  bool IsTesting() override { return false; }
  bool Refresh() override;

 private:
  Journal& journal_;
  std::string tag_;
};

// The engine adapter: "rtc:MuteLocalAudio 1", "rtc:MuteRemoteVideo 1102 0",
// "rtc:JoinChannel", "push:4", "pull:7 1102".
class FakeRtcAdapter : public IRtcHandler, public IRtcVideoPushSettings, public IRtcVideoPullSettings {
 public:
  explicit FakeRtcAdapter(Journal& journal) : mics(journal, "mic"), cameras(journal, "cam"), journal_(journal) {}
  FakeDevices mics;
  FakeDevices cameras;
  // Called at each remote mute, before it is journalled.
  std::function<void(std::uint32_t)> onMuteRemote;

  // The engine's answer to a join: false refuses it at once.
  bool joinAccepted = true;

  bool Initialize() override { return true; }
  bool IsAvailable() override { return true; }
  bool JoinChannel() override { return Note("JoinChannel") && joinAccepted; }
  bool LeaveChannel() override { return Note("LeaveChannel"); }
  bool SetupAfterJoin(bool, std::int32_t, std::int32_t) override { return true; }
  bool SetupAfterRejoin(bool, std::int32_t, std::int32_t) override { return true; }
  bool IsCompatible(std::int32_t, std::int32_t, std::int32_t) override { return true; }
  void SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack>) override {}
  IAudInputManager* GetAudInputManager() override { return &mics; }
  ICameraManager* GetCameraManager() override { return &cameras; }
  IPlayoutManager* GetPlayoutManager() override { return nullptr; }
  IRtcVideoPushSettings* GetVideoPushSettings() override { return this; }
  IRtcVideoPullSettings* GetVideoPullSettings() override { return this; }
  void SetBroadcasterRole() override {}
  std::int32_t GetClientRole() override { return 1; }
  // Called with each video binding ("local" or "remote") and render-mode
  // change ("mode", view empty); nothing is journalled for them.
  std::function<void(const char*, const RtcVideoCanvas&)> onVideo;
  bool BindLocalVideoRender(const RtcVideoCanvas& c) override { return Video("local", c); }
  bool EnableLocalVideo(bool v) override { return Note("EnableLocalVideo", v); }
  bool MuteLocalVideo(bool v) override { return Note("MuteLocalVideo", v); }
  bool SetLocalVideoMirror(bool v) override { return Note("SetLocalVideoMirror", v); }
  bool EnableLocalAudio(bool v) override { return Note("EnableLocalAudio", v); }
  bool MuteLocalAudio(bool v) override { return Note("MuteLocalAudio", v); }
  bool EnableLoopbackRecording(bool) override { return true; }
  // "rtc:CaptureScreen <start> <byWindow> <window> <area or ->".
  bool CaptureScreen(bool start, bool byWindow, const RECT* area, HWND window) override;
  bool StartAudioMixing(const std::wstring&) override { return true; }
  bool BindRemoteVideoRender(const RtcVideoCanvas& c) override { return Video("remote", c); }
  bool SetRemoteRenderMode(const RtcRenderMode& m) override {
    RtcVideoCanvas c;
    c.renderMode = m.renderMode;
    c.uid = m.uid;
    return Video("mode", c);
  }
  bool MuteRemoteVideo(std::uint32_t uid, bool v) override;
  bool MuteRemoteAudio(std::uint32_t uid, bool v) override;
  bool MuteAllRemoteAudio(bool v) override { return Note("MuteAllRemoteAudio", v); }
  bool MuteAllRemoteVideo(bool v) override { return Note("MuteAllRemoteVideo", v); }
  bool SetDefaultMuteAllRemoteVideo(bool v) override { return Note("SetDefaultMuteAllRemoteVideo", v); }
  bool SetDefaultMuteAllRemoteAudio(bool v) override { return Note("SetDefaultMuteAllRemoteAudio", v); }
  bool EnableAudio(bool) override { return true; }
  void SetState(std::int32_t) override {}
  std::int32_t GetState() override { return 0; }
  void Apply(std::int32_t pushMode) override;
  void Apply(std::int32_t viewKind, std::uint32_t uid) override;

 private:
  bool Note(const std::string& call);
  bool Note(const std::string& call, bool value);
  bool Video(const char* kind, const RtcVideoCanvas& c) {
    if (onVideo) onVideo(kind, c);
    return true;
  }
  Journal& journal_;
};

// The RTC manager with the fake adapter behind its factory; "rtcmgr:Init",
// "rtcmgr:Uninit" are journalled too. createResult other than 0 fails the
// engine's creation with that code.
class FakeRtcMgr : public CRtcHandlerMgr {
 public:
  FakeRtcMgr(Journal& journal, std::shared_ptr<FakeRtcAdapter> adapter, std::int32_t createResult = 0);
  // False: Init fails as it does without its callback window.
  bool initWorks = true;
  // Called at each Uninit, before it is journalled.
  std::function<void()> onUninit;
  bool Init() override;
  bool Uninit() override;

 private:
  Journal& journal_;
};

// A signalling adapter of one type: "rtm0:Login", "rtm1:Logout",
// "rtm1:Send NotifyUserLogoff" (the command type of a sent command; the
// heartbeat is not written down).
class FakeRtmAdapter : public IRtmHandler {
 public:
  FakeRtmAdapter(Journal& journal, int type) : journal_(journal), type_(type) {}
  bool Init() override { return true; }
  bool Login() override { return Note("Login"); }
  void Relogin() override { Note("Relogin"); }
  bool Logout() override { return Note("Logout"); }
  bool JoinChannel() override { return Note("JoinChannel"); }
  bool LeaveChannel() override { return Note("LeaveChannel"); }
  bool SendChannelMessage(const std::string& text, bool option) override;
  void SetLoginInfo(const std::string&, const std::string&) override {}
  void SetChannelId(const std::string&) override {}
  void SetMsgCallBack(std::weak_ptr<IRtmMsgCallBack>) override {}

 private:
  bool Note(const std::string& call);
  Journal& journal_;
  int type_;
};

// Makes FakeRtmAdapters and keeps the records it was given.
class FakeRtmFactory : public IRtmHandlerFactory {
 public:
  FakeRtmFactory(Journal& journal, int type, int result = 0) : journal_(journal), type_(type), result_(result) {}
  int GetType() override { return type_; }
  std::string GetName() override { return "fake" + std::to_string(type_); }
  int Create(int uid, SignalLoginParams params, std::shared_ptr<IRtmHandler>* out) override;
  std::vector<SignalLoginParams> records;
  std::thread::id createThread;

 private:
  Journal& journal_;
  int type_;
  int result_;
};

// The default lesson's people: own student 1001 (camera 1101, signalling
// 1201), classmates 1002 (camera 1102) and 1003 (camera 1103), teacher 2001
// (camera 3001, document camera 3002).
inline constexpr int kOwnUid = 1001;
inline constexpr int kOwnCam = 1101;
inline constexpr int kOtherUid = 1002;
inline constexpr int kOtherCam = 1102;
inline constexpr int kThirdCam = 1103;
inline constexpr int kTeacherUid = 2001;
inline constexpr int kTeacherCam = 3001;
inline constexpr int kTeacherHighCam = 3002;

class LogicHarness {
 public:
  // rtcCreateResult: what the engine's creation answers; rtmTypes: the
  // signalling factories, each answering rtmCreateResult.
  explicit LogicHarness(bool testMode = false, std::int32_t rtcCreateResult = 0, std::vector<int> rtmTypes = {0, 1},
                        int rtmCreateResult = 0);
  ~LogicHarness();
  LogicHarness(const LogicHarness&) = delete;
  LogicHarness& operator=(const LogicHarness&) = delete;

  CClassRoomLogic& logic() { return *center_->get()->GetClassRoomLogic(); }
  CClassRoomModel& model() { return *center_->get()->GetClassRoomModel(); }
  SControlCenter* center() { return center_->get(); }
  FakeRtcAdapter& adapter() { return *adapter_; }
  FakeRtmFactory& rtmFactory(size_t i) { return *rtmFactories_.at(i); }
  std::shared_ptr<CRtcHandlerMgr> rtcMgr() { return rtcMgr_; }
  std::shared_ptr<CRtmHandlerMgr> rtmMgr() { return rtmMgr_; }

  // The records of the default lesson in the model (signalling entries of
  // the given types), and the flags of all three answers.
  void FillLesson(std::vector<int> signTypes = {1});
  // The users built from the records, as the entry's completion does.
  void ApplyUsers();
  // The signalling manager's events for signal type t, as its window would
  // deliver them.
  void RtmJoined(int type);
  void RtmJoinFailed(int type, int scode);
  // Runs the queued UI-thread work (the notify centre's messages).
  void PumpUI();
  // Pumps until done() or a bounded real time passed.
  bool PumpUntil(const std::function<bool()>& done, unsigned limitMs = korvel_test::HangLimitMs());
  // Through the whole entry to the RTC join (joined, entered).
  void Enter();
  // The notify centre goes, as it does at the live program's end.
  void DropNotifyCentre() { notify_.reset(); }

  Journal journal;
  RecordingUI ui{journal};
  glog_testing::LogCapture log;

 private:
  std::unique_ptr<SOUI::SNotifyCenter> notify_;
  std::unique_ptr<ScopedControlCenter> center_;
  std::shared_ptr<FakeRtcAdapter> adapter_;
  std::vector<std::shared_ptr<FakeRtmFactory>> rtmFactories_;
  std::shared_ptr<CRtcHandlerMgr> rtcMgr_;
  std::shared_ptr<CRtmHandlerMgr> rtmMgr_;
};

}  // namespace classroom_test

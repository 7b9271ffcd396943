#include "support/LogicHarness.h"

#include <chrono>
#include <thread>

#include "common/Convert.h"
#include "common/LogicTransfer.h"
#include "common/ServiceSettings.h"
#include "signalling/MessageHandler.h"
#include "signalling/RtmRecords.h"
#include "win32/message.h"
#include "shared/WaitLimit.h"

namespace classroom_test {

void Journal::Add(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
}

// Returns a copy, so With and Find walk a snapshot without the lock. The mutex is not recursive:
// calling this while holding it would deadlock.
std::vector<std::string> Journal::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> Journal::With(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : Lines()) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

int Journal::Find(const std::string& line, int start) {
  const std::vector<std::string> lines = Lines();
  // A negative start counts as 0, and one past the end gives -1. With lines a, b, a, Find("a", 1)
  // gives 2; passing the last hit plus 1 looks for the next.
  for (size_t i = size_t(start < 0 ? 0 : start); i < lines.size(); ++i) {
    if (lines[i] == line) return int(i);
  }
  return -1;
}

void Journal::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

void RecordingUI::OnCommand(std::int32_t command, std::intptr_t param) {
  journal_.Add("ui:cmd " + std::to_string(command) + " " + std::to_string(param));
}

void RecordingUI::ShowErrorPrompt(const std::wstring& promptId, const std::wstring& text) {
  journal_.Add("ui:error " + WideStringToUtf8(promptId) + " " + WideStringToUtf8(text));
}

void RecordingUI::ShowRetryPrompt(const std::wstring& promptId, const std::wstring& text) {
  journal_.Add("ui:retry " + WideStringToUtf8(promptId) + " " + WideStringToUtf8(text));
}

void RecordingUI::CloseEnteringWnd(const std::wstring&) { journal_.Add("ui:close"); }

void RecordingUI::ShowStarAni() { journal_.Add("ui:stars"); }

bool FakeDevices::SetVolume(std::int32_t v) {
  volume = v;
  journal_.Add(tag_ + ":SetVolume " + std::to_string(v));
  return true;
}

bool FakeDevices::HasDevice(const std::wstring& id) {
  for (const std::wstring& known : ids) {
    if (known == id) return true;
  }
  return false;
}

// The id is not checked against ids: an unknown one becomes current too, and the call still
// answers true.
bool FakeDevices::SetCurrentDevice(const std::wstring& id) {
  current = id;
  journal_.Add(tag_ + ":SetCurrentDevice " + WideStringToUtf8(id));
  return true;
}

bool FakeDevices::Refresh() {
  journal_.Add(tag_ + ":Refresh");
  return true;
}

bool FakeRtcAdapter::MuteRemoteVideo(std::uint32_t uid, bool v) {
  if (onMuteRemote) onMuteRemote(uid);
  return Note("MuteRemoteVideo " + std::to_string(uid), v);
}

bool FakeRtcAdapter::CaptureScreen(bool start, bool byWindow, const RECT* area, HWND window) {
  // The bools print as 1 or 0. Starting with area 0,0,640,480 and a null window gives
  // "CaptureScreen 1 0 0 0,0,640,480"; without an area the text ends in "-".
  std::string text = "CaptureScreen " + std::to_string(start) + " " + std::to_string(byWindow) + " " +
                     std::to_string(reinterpret_cast<std::uintptr_t>(window)) + " ";
  text += area ? std::to_string(area->left) + "," + std::to_string(area->top) + "," + std::to_string(area->right) +
                     "," + std::to_string(area->bottom)
               : std::string("-");
  return Note(text);
}

bool FakeRtcAdapter::MuteRemoteAudio(std::uint32_t uid, bool v) {
  if (onMuteRemote) onMuteRemote(uid);
  return Note("MuteRemoteAudio " + std::to_string(uid), v);
}

void FakeRtcAdapter::Apply(std::int32_t pushMode) { journal_.Add("push:" + std::to_string(pushMode)); }

void FakeRtcAdapter::Apply(std::int32_t viewKind, std::uint32_t uid) {
  journal_.Add("pull:" + std::to_string(viewKind) + " " + std::to_string(uid));
}

bool FakeRtcAdapter::Note(const std::string& call) {
  journal_.Add("rtc:" + call);
  return true;
}

// The value goes only into the text; the result is true even when value is false.
bool FakeRtcAdapter::Note(const std::string& call, bool value) { return Note(call + (value ? " 1" : " 0")); }

namespace {

// Both creation calls end in Make and ignore their parameters, handing out the one adapter the
// test already holds.
class FakeRtcFactory : public IRtcHandlerFactory {
 public:
  FakeRtcFactory(std::shared_ptr<FakeRtcAdapter> adapter, std::int32_t result)
      : adapter_(std::move(adapter)), result_(result) {}
  std::int32_t GetType() override { return 2; }
  std::int32_t Create(const RtcEngineParams&, std::shared_ptr<IRtcHandler>& out) override { return Make(out); }
  std::int32_t CreateForChannel(const RtcEngineParams&, const RtcJoinParams&,
                                std::shared_ptr<IRtcHandler>& out) override {
    return Make(out);
  }
  std::string GetName() override { return "fake"; }

 private:
  std::int32_t Make(std::shared_ptr<IRtcHandler>& out) {
    if (result_ == 0) out = adapter_;
    return result_;
  }
  std::shared_ptr<FakeRtcAdapter> adapter_;
  std::int32_t result_;
};

}  // namespace

FakeRtcMgr::FakeRtcMgr(Journal& journal, std::shared_ptr<FakeRtcAdapter> adapter, std::int32_t createResult)
    : journal_(journal) {
  // Leaves the fake as the sole factory; its key 2 has to agree with FakeRtcFactory::GetType.
  m_factories.clear();
  m_factories[2] = std::make_shared<FakeRtcFactory>(std::move(adapter), createResult);
}

bool FakeRtcMgr::Init() {
  journal_.Add("rtcmgr:Init");
  // With initWorks false the base Init is not run at all, though the journal line is already
  // written.
  return initWorks && CRtcHandlerMgr::Init();
}

bool FakeRtcMgr::Uninit() {
  if (onUninit) onUninit();
  journal_.Add("rtcmgr:Uninit");
  return CRtcHandlerMgr::Uninit();
}

bool FakeRtmAdapter::SendChannelMessage(const std::string& text, bool) {
  // The heartbeat beats on its own thread whenever it likes; it is no step.
  if (text.find("HeartBeat") != std::string::npos) return true;
  const std::string key = "\"cmdType\":\"";
  const size_t at = text.find(key);
  std::string what = text;
  if (at != std::string::npos) {
    const size_t from = at + key.size();
    // The value runs up to the next quote: {"cmdType":"NotifyUserLogoff"} is journalled as "Send
    // NotifyUserLogoff". Text without the key is journalled whole.
    what = text.substr(from, text.find('"', from) - from);
  }
  return Note("Send " + what);
}

bool FakeRtmAdapter::Note(const std::string& call) {
  journal_.Add("rtm" + std::to_string(type_) + ":" + call);
  return true;
}

int FakeRtmFactory::Create(int, SignalLoginParams params, std::shared_ptr<IRtmHandler>* out) {
  // Recorded before the result is looked at, so a refused creation still shows in records and
  // createThread.
  records.push_back(params);
  createThread = std::this_thread::get_id();
  if (result_ != 0) return result_;
  *out = std::make_shared<FakeRtmAdapter>(journal_, type_);
  return 0;
}

LogicHarness::LogicHarness(bool testMode, std::int32_t rtcCreateResult, std::vector<int> rtmTypes,
                           int rtmCreateResult) {
  // No request leaves the process: the request engine is stopped, so it
  // refuses every request (the request log still shows what was asked), and
  // the web host is a loopback port where nothing listens.
  KRV::CServiceSettings::Instance().SetWebHost("127.0.0.1:9");
  notify_ = std::make_unique<SOUI::SNotifyCenter>();
  center_ = std::make_unique<ScopedControlCenter>(LaunchLine(L"10088", testMode));
  if (CLogicUploader* uploader = center()->GetLogicUploader()) uploader->Stop();
  adapter_ = std::make_shared<FakeRtcAdapter>(journal);
  rtcMgr_ = std::make_shared<FakeRtcMgr>(journal, adapter_, rtcCreateResult);
  std::vector<std::shared_ptr<IRtmHandlerFactory>> factories;
  for (int type : rtmTypes) {
    // Kept twice: rtmFactories_ has the concrete type for rtmFactory(i), factories goes to the
    // manager. The index follows the order of rtmTypes, not the type numbers.
    rtmFactories_.push_back(std::make_shared<FakeRtmFactory>(journal, type, rtmCreateResult));
    factories.push_back(rtmFactories_.back());
  }
  rtmMgr_ = std::make_shared<CRtmHandlerMgr>(factories);
  logic().SetHandlerMgrsForTesting(rtcMgr_, rtmMgr_);
  logic().SetUIForTesting(&ui);
}

// logic() reaches through center_, so the UI pointer is cleared before the control centre goes.
// The notify centre, made first, goes last; after DropNotifyCentre its reset does nothing. Uninit
// still runs a test's onUninit hook, so whatever that captures must live until here.
LogicHarness::~LogicHarness() {
  logic().SetUIForTesting(nullptr);
  rtcMgr_->Uninit();
  rtmMgr_->Uninit();
  center_.reset();
  notify_.reset();
}

void LogicHarness::FillLesson(std::vector<int> signTypes) {
  CClassRoomModel& m = model();
  m.SetUid(kOwnUid);
  m.SetUserId(5001);
  LessonInfo lesson;
  // The same id as in the constructor's launch line; change both together.
  lesson.lessonId = 10088;
  m.SetLessonInfo(lesson);
  RoomInfo room;
  room.kind = 2;
  room.appId = L"placeholder-app";
  room.roomId = "room-10088";
  room.camToken = "placeholder-token";
  m.SetRoomInfo(room);
  std::vector<SignInfo> signs;
  for (int type : signTypes) {
    SignInfo sign;
    sign.signType = type;
    sign.appId = L"placeholder-sig";
    sign.roomId = "sig-10088-" + std::to_string(type);
    sign.signToken = "placeholder-sign-token";
    // Type 1 alone gets a url: {0, 1} gives sig-10088-0 with an empty one, then sig-10088-1 with
    // the loopback address.
    sign.url = type == 1 ? "ws://127.0.0.1:9/sig" : "";
    signs.push_back(sign);
  }
  m.SetSignInfos(signs);
  m.SetTeacherInfo(TeacherInfo{1, kTeacherUid, L"Teacher", kTeacherCam, kTeacherHighCam, 4001});
  m.SetStudentInfos({StudentInfo{28937, kOwnUid, L"Own", kOwnCam, 1201, 2},
                     StudentInfo{28938, kOtherUid, L"Other", kOtherCam, 1202, 2},
                     StudentInfo{28939, 1003, L"Third", kThirdCam, 1203, 2}});
}

void LogicHarness::ApplyUsers() { model().ApplyClassInfo(); }

void LogicHarness::RtmJoined(int type) {
  rtmMgr_->HandleCallbackMessage(kMsgRtmChannelJoined, type, new RtmChannelJoined{type, "sig"});
}

void LogicHarness::RtmJoinFailed(int type, int scode) {
  rtmMgr_->HandleCallbackMessage(kMsgRtmChannelJoinFailed, type, new RtmChannelJoinFailed{"sig", type, scode, 9});
}

// The null window takes messages for the calling thread only, so call this on the thread that
// built the harness. It does not wait, and it also runs what handlers post meanwhile.
void LogicHarness::PumpUI() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Pumps, asks done, then looks at the clock, so done is asked at least once even with limitMs 0,
// and a condition met in the last round still counts.
bool LogicHarness::PumpUntil(const std::function<bool()>& done, unsigned limitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    PumpUI();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Records and flags go into the model before the query's completion is reported, and the pump runs
// what that queued before the joins arrive. Type 1 matches the one signalling entry FillLesson
// writes by default.
void LogicHarness::Enter() {
  FillLesson();
  model().AddQueryFlag(kQueryAll);
  logic()._OnClassInfoQueried(true);
  PumpUI();
  RtmJoined(1);
  rtcMgr_->OnRtcChannelJoined(0, new RtcChannelJoined());
  // The log-in notice has gone out before the test goes on.
  if (CMessageHandler* messages = center()->GetMessageHandler()) messages->DrainQueue(korvel_test::HangLimitMs());
}

}  // namespace classroom_test

/*
 * Runs the real live window while the things it talks to only write down what reaches them. The
 * fixture starts the browser engine, then the application, its window classes and its resources;
 * Make then gives the window a RecordingServices that shares its State with the test, so a test
 * can change the answers while the window lives. Commands and journalled service calls end as text
 * in one process-wide journal, emptied at both ends of a test. Window classes sit in the toolkit's
 * global factories, so TearDown puts the program's classes back while the application still
 * exists.
 */
#include "support/HostTesting.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>

#include "browser/CefLoad.h"
#include "cef/CefTesting.h"
#include "shell/RegisterLiveUiClasses.h"
#include "shell/SouiRealWndHandler.h"
#include "soui/SControls.h"
#include "soui/SFactory.h"
#include "soui/SResProvider.h"

namespace host_testing {

void Journal::Add(const std::string& entry) {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.push_back(entry);
}

// Swaps the entries out under the lock, so an entry added from another thread lands either in this
// result or in the next one and is never lost.
std::vector<std::string> Journal::Take() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> out;
  out.swap(entries_);
  return out;
}

std::vector<std::string> Journal::Entries() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_;
}

void Journal::Clear() { Take(); }

// Built on first use and kept until the process ends, so a responder that outlives its services
// can still write to it.
Journal& TheJournal() {
  static Journal journal;
  return journal;
}

// Entry("timer", 56, 0) gives "timer:56" and Entry("timer", 56, 7) gives "timer:56:7". A param of
// zero therefore reads the same as no param.
std::string Entry(const char* receiver, std::int32_t command, std::intptr_t param) {
  std::string text = std::string(receiver) + ":" + std::to_string(command);
  if (param != 0) text += ":" + std::to_string(param);
  return text;
}

std::string RectText(const RECT& rc) {
  return "[" + std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) + "," +
         std::to_string(rc.bottom) + "]";
}

// A command that carries a rectangle but is not listed here would be journalled with the address
// as a number, which differs from run to run.
bool IsPlacement(std::int32_t command) {
  for (std::int32_t c : {3, 11, 15, 18, 23, 30}) {
    if (c == command) return true;
  }
  return false;
}

// Placement commands carry the address of a rectangle: its value is written.
int RecordingReceiver::OnCommand(std::int32_t command, std::intptr_t param) {
  // The rectangle is read during the call, so the sender's may be gone afterwards: command 3 with
  // 0,0,10,20 at "top" gives "top:3:[0,0,10,20]". A null address takes the other branch and gives
  // "top:3".
  if (IsPlacement(command) && param != 0) {
    TheJournal().Add(std::string(name_) + ":" + std::to_string(command) + ":" +
                     RectText(*reinterpret_cast<const RECT*>(param)));
  } else {
    TheJournal().Add(Entry(name_, command, param));
  }
  return 0;
}

namespace {

#define KORVEL_RECORDING_WINDOW(Cls, xmlName, label)                    \
  class Cls : public SOUI::SWindow, public RecordingReceiver {          \
   public:                                                              \
    SOUI_CLASS_NAME(Cls, SOUI::SWindow, xmlName)                        \
    Cls() : RecordingReceiver(label) {}                                 \
  };

KORVEL_RECORDING_WINDOW(RecTimer, L"classTimerWnd", "timer")
KORVEL_RECORDING_WINDOW(RecRecorder, L"videoRecorderWnd", "recorder")
KORVEL_RECORDING_WINDOW(RecProgress, L"liveEnteringClassRoom", "progress")
KORVEL_RECORDING_WINDOW(RecLayer0, L"liveLayerWnd0", "layer0")
KORVEL_RECORDING_WINDOW(RecCourseware, L"coursewareContainer", "courseware")
KORVEL_RECORDING_WINDOW(RecHighMeter, L"highmeterVideoContainer", "highmeter")
KORVEL_RECORDING_WINDOW(RecTopVideo, L"topVideoContainer", "top")
KORVEL_RECORDING_WINDOW(RecTeacher, L"teacherVideoContainer", "teacher")
KORVEL_RECORDING_WINDOW(RecStudent, L"studentVideoContainer", "student")
KORVEL_RECORDING_WINDOW(RecUserList, L"userListContainer", "userlist")
KORVEL_RECORDING_WINDOW(RecCentral, L"centralVideoContainer", "central")

#undef KORVEL_RECORDING_WINDOW

const wchar_t* const kReplacedNames[] = {
    L"classTimerWnd",       L"videoRecorderWnd",        L"liveEnteringClassRoom", L"liveLayerWnd0",
    L"coursewareContainer", L"highmeterVideoContainer", L"topVideoContainer",     L"teacherVideoContainer",
    L"studentVideoContainer", L"userListContainer",     L"centralVideoContainer",
};

}  // namespace

// A flag left false keeps the program's own class under those names, so a test can record layer 0
// and still run real containers.
void InstallRecordingWindows(bool layer0, bool containers) {
  SOUI::SObjectFactoryMgr& f = SOUI::ObjectFactories();
  f.Register<RecTimer>(true);
  f.Register<RecRecorder>(true);
  f.Register<RecProgress>(true);
  if (layer0) f.Register<RecLayer0>(true);
  if (containers) {
    f.Register<RecCourseware>(true);
    f.Register<RecHighMeter>(true);
    f.Register<RecTopVideo>(true);
    f.Register<RecTeacher>(true);
    f.Register<RecStudent>(true);
    f.Register<RecUserList>(true);
    f.Register<RecCentral>(true);
  }
}

void RestoreProgramWindows() {
  // Goes through the whole list whatever Install was asked for. A recording class added above
  // needs its name in the list to be removed here.
  for (const wchar_t* name : kReplacedNames) SOUI::ObjectFactories().UnregisterFactory(SOUI::Window, name);
  if (SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr()) RegisterLiveUiClasses(app);
}

RecordingLayerHost::RecordingLayerHost(const char* name)
    : SHostWnd(L"LAYOUT:XML_LIVE_LAYER_2"), RecordingReceiver(name) {}

HWND RecordingRealWndHandler::OnRealWndCreate(SOUI::SRealWnd* wnd) {
  static const char* const kNames[] = {"layer1", "layer2", "layer3", "layer4"};
  const SOUI::SStringW& cls = wnd->GetParamClass();
  // "LiveLayer1" matches at i = 0 and takes the name "layer1". layers_ must not exceed four, the
  // length of kNames.
  for (int i = 0; i < layers_; ++i) {
    if (cls != L"LiveLayer" + std::to_wstring(i + 1)) continue;
    auto* layer = new RecordingLayerHost(kNames[i]);
    HWND host = wnd->GetContainer() ? wnd->GetContainer()->GetHostHwnd() : nullptr;
    // When creation fails the element never learns of the layer, so it has to be deleted here.
    if (layer->Create(host, WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0) == nullptr) {
      delete layer;
      return nullptr;
    }
    // Stored as the SHostWnd base because OnRealWndDestroy casts the untyped pointer back to
    // exactly that type; with several bases the derived address may differ.
    wnd->SetData(static_cast<SOUI::SHostWnd*>(layer));
    return layer->m_hWnd;
  }
  return nullptr;
}

void RecordingRealWndHandler::OnRealWndDestroy(SOUI::SRealWnd* wnd) {
  auto* layer = static_cast<SOUI::SHostWnd*>(wnd->GetData());
  if (layer == nullptr) return;
  // Cleared before the window is destroyed, so a nested call for the same element finds null and
  // does not delete the layer twice.
  wnd->SetData(nullptr);
  layer->DestroyWindow();
  delete layer;
}

void RecordingServices::SetHost(ILiveUIHost* host) {
  TheJournal().Add(host ? "SetHost" : "SetHost(null)");
  ++state_->hostSet;
}

// Passes 0 to Entry to keep the param out of the journal, then frees what it refers to; the caller
// must not use it afterwards.
void RecordingServices::UILogicCommand(std::int32_t command, std::intptr_t param) {
  TheJournal().Add(Entry("uilogic", command, 0));
  FreeUICommandRecord(command, param);
}

// Leaves view untouched when it returns false.
bool RecordingServices::GetSelfView(LiveSelfView& view) {
  if (!state_->hasModel || !state_->hasSelf) return false;
  view = state_->self;
  return true;
}

void RecordingServices::LowerOwnHandLocally(std::uint64_t tick) {
  TheJournal().Add("LowerOwnHandLocally");
  state_->self.hand = {false, tick};
}

void RecordingServices::RaiseHand() {
  TheJournal().Add("RaiseHand");
  state_->self.hand = {true, GetTickCount64()};
}

// Narrows each wide character to one char, so the entry is readable for ASCII text only.
void RecordingServices::ShowToast(const std::wstring& text) {
  TheJournal().Add("Toast:" + std::string(text.begin(), text.end()));
}

std::shared_ptr<SOUI::SHostDialog> RecordingServices::MakeDevicesDialog(const RECT&) {
  TheJournal().Add("MakeDevicesDialog");
  return state_->makeDevicesDialog ? state_->makeDevicesDialog() : nullptr;
}

bool RecordingServices::GetLogUploadParams(LogUploadParams& params) {
  if (!state_->logUserValid) return false;
  params.url = "https://web.example/wx-live/logFile.json";
  params.cookie = "sid=1";
  params.directory = "win_log/student";
  params.fileName = "Log_abc_42_20240102030405.zip";
  return true;
}

bool RecordingServices::StartLogUpload(const LogUploadParams& params, LogUploadDone done) {
  // Journalled before the busy check, so a refused upload shows in the journal but not in
  // State::uploads, and its done is dropped uncalled. An accepted one ends when the test calls
  // uploadDone.
  TheJournal().Add("StartLogUpload");
  if (state_->uploadBusy) return false;
  state_->uploads.push_back(params);
  state_->uploadDone = std::move(done);
  return true;
}

std::function<void(bool ok)> RecordingServices::UploadLogResponder() {
  // Captures nothing, so it may be called after these services are destroyed.
  return [](bool ok) { TheJournal().Add(ok ? "UploadLogResponse:1" : "UploadLogResponse:0"); };
}

void LiveHostTest::SetUp() {
  cef_testing::SetProcessArguments({"KorvelLive"});
  // The window tests need no page to run: the in-process engine keeps them
  // from starting a Chromium child per test on one shared cache folder.
  setenv("KORVEL_BROWSER_ENGINE", "in-process", 1);
  ASSERT_TRUE(Korvel::CefLoad::Initialize());
  app_ = std::make_unique<SOUI::SApplication>(nullptr, nullptr, L"SOUIHOST");
  // Classes first, as the program does: the skins the resources name are
  // made as they load.
  RegisterLiveUiClasses(app_.get());
  auto* files = new SOUI::SResProviderFiles();
  ASSERT_TRUE(files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
  app_->AddResProvider(files, L"uidef:xml_init");
  // Gives up the creator's reference; the application holds its own. The handler below is treated
  // the same way.
  files->Release();
  auto* handler = new SOUI::CSouiRealWndHandler();
  app_->SetRealWndHandler(handler);
  handler->Release();
  TheJournal().Clear();
}

void LiveHostTest::UseRecordingLayers(int layers) {
  InstallRecordingWindows(true, false);
  auto* handler = new RecordingRealWndHandler(layers);
  app_->SetRealWndHandler(handler);
  handler->Release();
}

// Runs even after a failed assertion in SetUp, so the window and the application may be missing.
// The window goes first, while its classes and the application exist, and the queue is drained so
// that its leftover messages do not reach the next test.
void LiveHostTest::TearDown() {
  if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
  wnd_.reset();
  PumpPending();
  RestoreProgramWindows();
  app_.reset();
  Korvel::CefLoad::ShutDown();
  cef_testing::SetProcessArguments({});
  TheJournal().Clear();
}

CRtcLiveHostWnd* LiveHostTest::Make() {
  wnd_ = std::make_unique<CRtcLiveHostWnd>(std::make_unique<RecordingServices>(state_));
  if (wnd_->Create(GetDesktopWindow(), WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, 0) == nullptr) return nullptr;
  // Sent by hand because Create makes a plain window and no dialog manager sends it.
  wnd_->SendMessage(WM_INITDIALOG, 0, 0);
  wnd_->CenterWindow(wnd_->m_hWnd);
  wnd_->ShowWindow(SW_SHOWNORMAL);
  return wnd_.get();
}

CRtcLiveHostWnd* LiveHostTest::MakeBuilt(std::int32_t mode) {
  // Set before Make, so the window gets this mode however early it asks.
  state_->liveMode = mode;
  if (Make() == nullptr) return nullptr;
  wnd_->SendUICommand(44, 0);
  return wnd_.get();
}

bool LiveHostTest::PumpUntil(const std::function<bool()>& done, int limitMs) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // The condition is tested before the clock and again after each message, so one that already
  // holds succeeds even with a limit of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
      continue;
    }
    // Sleeps until a message arrives or 5 ms pass, so a condition turned true by another thread
    // without a message is still noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

void LiveHostTest::PumpPending() {
  MSG msg;
  // The cap ends the loop when handlers keep posting new messages.
  for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
}

}  // namespace host_testing

/*
 * Connects the steps of entering a classroom to the main window's service table. Most services
 * forward to one CClassEntry or one CLiveRoomLauncher, built together at first use; both read the
 * same run data, which lives in the control centre and not in these objects. Web queries leave
 * through WebGet, which picks the request by its API path and answers through a callback. The
 * pop-up page services and the search for a visible live window work without that pair.
 */
#include "client/ClassEntryWiring.h"

#include <climits>
#include <memory>

#include "GLog.h"
#include "browser/CefWnd.h"
#include "client/ClassEntry.h"
#include "client/DataCenter.h"
#include "client/EnteringClassRoomWnd.h"
#include "client/LiveLaunch.h"
#include "client/LoginLogic.h"
#include "client/MessageDlg.h"
#include "client/PopupPages.h"
#include "client/ProcessControl.h"
#include "client/SControlCenter.h"
#include "client/SettingsDialogs.h"
#include "client/UILogic.h"
#include "client/WebRequest.h"
#include "common/LogicTransfer.h"
#include "common/TestMode.h"

namespace KorvelClient {

namespace {

SControlCenter* Center() { return SControlCenter::GetInstance(); }

// Null as long as the control centre or its UI logic does not exist; the users below pass that
// null on.
HWND MainWnd() {
  SControlCenter* center = Center();
  return center && center->GetUILogic() ? center->GetUILogic()->GetMainWnd() : nullptr;
}

// The entry's values in the control centre's run data.
class RunDataEntryData : public IClassEntryData {
 public:
  // Without a data centre a write is dropped, and the matching read gives an empty string, 0 or a
  // default entry.
  void SetLessonId(const std::wstring& lessonId) override {
    if (CDataCenter* data = Data()) data->SetLessonId(lessonId);
  }
  std::wstring GetLessonId() const override { return Data() ? Data()->GetLessonId() : std::wstring(); }
  void SetLiveMode(int liveMode) override {
    if (CDataCenter* data = Data()) data->SetLiveMode(liveMode);
  }
  int GetLiveMode() const override { return Data() ? Data()->GetLiveMode() : 0; }
  void SetLessonEntry(const ClassLessonEntry& entry) override {
    CDataCenter* data = Data();
    if (!data) return;
    LessonEntryInfo info;
    // The run data holds an int, so a larger number is clamped instead of wrapped: 3000000000
    // becomes 2147483647, not a negative id. GetLessonEntry then returns the clamped number, not
    // the original.
    info.lessonId = entry.lessonId > INT_MAX ? INT_MAX : entry.lessonId < INT_MIN ? INT_MIN : static_cast<int>(entry.lessonId);
    info.lessonName = entry.lessonName;
    info.url = entry.url;
    data->SetLessonEntry(info);
  }
  ClassLessonEntry GetLessonEntry() const override {
    ClassLessonEntry entry;
    if (!Data()) return entry;
    const LessonEntryInfo info = Data()->GetLessonEntry();
    entry.lessonId = info.lessonId;
    entry.lessonName = info.lessonName;
    entry.url = info.url;
    return entry;
  }
  void SetCookieText(const std::string& cookieText) override {
    if (CDataCenter* data = Data()) data->SetCookieText(cookieText);
  }
  std::string GetCookieText() const override { return Data() ? Data()->GetCookieText() : std::string(); }

 private:
  // Looked up at each access and not cached, so this object holds no pointer that could outlast
  // the data centre.
  static CDataCenter* Data() { return SControlCenter::CurrentDataCenter(); }
};

// The control centre's web request, or, while the program makes none, one of
// the entry's own over the control centre's engine with the run data's
// cookie. Made once on the UI thread and kept for the run: the engine may
// still hold it in a request until its end.
CWebRequest* EntryWebRequest() {
  SControlCenter* center = Center();
  if (!center) return nullptr;
  // Tested on every call, so the centre's own request takes over as soon as it exists, even after
  // the fallback was made.
  if (center->GetWebRequest()) return center->GetWebRequest();
  static CWebRequest* own = nullptr;
  // While there is no engine nothing is made and null is returned; a later call tries again. Once
  // made, the object keeps the engine it was given.
  if (!own && center->GetLogicUploader()) {
    own = new CWebRequest(center->GetLogicUploader(), [] {
      SControlCenter* c = Center();
      return c && c->GetDataCenter() ? c->GetDataCenter()->GetCookieText() : std::string();
    });
  }
  return own;
}

// When no request object exists or the path is unknown, done is called with false before this
// function returns, so a caller must be ready for its answer at once.
void WebGet(const char* apiPath, std::int64_t lessonId, std::function<void(bool, const std::string&)> done) {
  CWebRequest* web = EntryWebRequest();
  if (!web) {
    done(false, std::string());
    return;
  }
  const std::wstring lesson = std::to_wstring(lessonId);
  // The status number and the first two strings are ignored, so true tells done that the engine
  // delivered an answer, not that the answer is a good one. Judging the reply text is left to
  // done.
  UploadReplyCallback callback = [done](long, const std::string&, const std::string&, const std::string& reply,
                                        void*) { done(true, reply); };
  const std::string path = apiPath;
  // The three paths must match exactly, and a new one needs its own branch here, or it ends in the
  // failure call.
  if (path == "/wx-live/getLiveMode.json") web->QueryLiveMode(lesson, std::move(callback));
  else if (path == "/wx-live/getSYBJYClassroomInfo.json") web->QuerySYBJYClassroomInfo(lesson, std::move(callback));
  else if (path == "/wx-live/getCZegoUrl.json") web->QueryCZegoUrl(lesson, std::move(callback));
  else done(false, std::string());
}

// The order of members matters: entry holds a pointer to data, and members are destroyed in
// reverse order, so data outlives its user.
struct EntryPieces {
  RunDataEntryData data;
  std::unique_ptr<CClassEntry> entry;
  std::unique_ptr<CLiveRoomLauncher> launcher;
};

// Made on the UI thread at the first use, when the main window exists.
EntryPieces& Pieces() {
  static EntryPieces pieces;
  // The entry pointer stands for the whole set, as the launcher is built in the same block.
  if (!pieces.entry) {
    CClassEntry::Hooks hooks;
    hooks.get = WebGet;
    hooks.homePageUrl = [] {
      // The cast gives null when the window is not a CMainDlg, and the URL is then empty, as it is
      // when there is no home page yet.
      auto* main = dynamic_cast<CMainDlg*>(SOUI::SHostWnd::FromHwnd(MainWnd()));
      return main && main->GetHomePage() ? std::wstring(main->GetHomePage()->GetUrl().c_str()) : std::wstring();
    };
    hooks.fileVersion = [] {
      return Center() && Center()->GetDataCenter() ? Center()->GetDataCenter()->GetFileVersion() : std::wstring();
    };
    // Live mode 1: the web-cast entering window, modal, without owner.
    hooks.showWebCast = [](const std::wstring& url) {
      CEnteringClassRoomWnd wnd(url);
      wnd.DoModal(nullptr);
    };
    hooks.showQueryFailure = [] {
      CMessageDlg dlg(L"@string/tip_common_header", L"@string/error_msg_queryClassInfo_failed",
                      L"@string/btn_main_message_confirm", false);
      dlg.DoModal(MainWnd());
    };
    pieces.entry = std::make_unique<CClassEntry>(&pieces.data, hooks);

    CLiveRoomLauncher::Hooks launch;
    launch.findLiveProcess = [](bool terminate) { return FindLiveProcess(terminate); };
    launch.exeDir = [] { return ExecutableFolder(); };
    // The lambda needs no capture, because pieces has static storage and outlives each call.
    launch.cookieText = [] { return pieces.data.GetCookieText(); };
    // Collected afresh at every launch, so a login or lesson change since the last one is seen.
    // Where the login logic or the data centre is absent, the fields keep the defaults of
    // LiveLaunchValues.
    launch.values = [] {
      LiveLaunchValues values;
      values.lessonId = pieces.data.GetLessonId();
      values.testMode = IsTestMode();
      if (SControlCenter* center = Center()) {
        if (center->GetLoginLogic()) values.identity = center->GetLoginLogic()->GetIdentity();
        if (CDataCenter* data = center->GetDataCenter()) {
          values.fileVersion = data->GetFileVersion();
          values.logFilePrefix = data->GetLogFilePrefix();
          values.lsStartTime = data->GetLsStartTime();
          values.osBit = data->GetOsBit();
          values.osName = data->GetOsName();
          values.regMacAddr = data->GetRegMacAddr();
        }
      }
      return values;
    };
    pieces.launcher = std::make_unique<CLiveRoomLauncher>(launch);
  }
  // Set on every use and not just at creation: the pair is kept for the run, while the window
  // handle can be null at first or change later.
  pieces.entry->SetMainWnd(MainWnd());
  pieces.launcher->SetMainWnd(MainWnd());
  return pieces;
}

}  // namespace

// Nothing is built here; the lambdas call Pieces only when a service runs, so this can be called
// before the main window exists.
void InstallClassEntryServices(MainDlgServices& services) {
  // This one is not part of the table: it is set on the CPopupPagesWnd class itself and so applies
  // whatever becomes of services.
  CPopupPagesWnd::SetLeaveConfirm(
      [](HWND owner, const std::wstring& message, const std::wstring& confirm, const std::wstring& cancel) {
        CQuitDlg dlg(message, confirm, cancel);
        return static_cast<int>(dlg.DoModal(owner));
      });
  services.enterClassroom = [](const std::wstring& argument) { Pieces().entry->OnEnterClassroom(argument); };
  // Supplies the fixed purpose kCookiesForClassEntry, so the caller passes only the entry value.
  services.nextClassEntryStep = [](LPARAM entry) { Pieces().entry->OnCookiesReady(kCookiesForClassEntry, entry); };
  services.startCookieQuery = [](int option) { Pieces().entry->StartQueryMainCookies(option); };
  // The two message parameters go through unchanged, here and in classInfoResult; their meaning is
  // settled in CClassEntry.
  services.liveModeResult = [](WPARAM ok, LPARAM result) { Pieces().entry->OnLiveModeResult(ok, result); };
  services.classInfoResult = [](WPARAM ok, LPARAM result) { Pieces().entry->OnClassInfoResult(ok, result); };
  services.openClassroomByLiveMode = [] { Pieces().entry->OpenClassroomByLiveMode(); };
  services.openLiveRoom = [] { Pieces().launcher->OnOpenLiveRoom(0); };
  services.openPages = [](const std::wstring& argument) { OpenPagesFromBridge(MainWnd(), argument); };
  services.closePagesWnd = [](WPARAM window) { CPopupPagesWnd::DestroyFromMainWnd(window); };
  services.findVisibleLiveWnd = [] { return CLiveRoomLauncher::FindVisibleLiveWnd(); };
}

}  // namespace KorvelClient

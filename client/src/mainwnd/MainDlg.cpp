/*
 * Runs the main window: it hosts the home page, routes page requests, menu commands and messages,
 * and looks after closing, restarting, updates, log upload and the eye care tint. Work beyond the
 * window goes through callbacks in m_services, each tested before use, so a missing one skips its
 * step. ProcessWindowMessage is the hub; events, timers and background work post to it, and their
 * effects then run on the UI thread. The update offer and eye care state live in the data center
 * and are read again when needed.
 */
#include "client/MainDlg.h"

#include <thread>

#include "GLog.h"
#include "browser/BridgeOrigin.h"
#include "browser/CefWnd.h"
#include "browser/PageEvents.h"
#include "client/DataCenter.h"
#include "client/ProcessControl.h"
#include "client/SControlCenter.h"
#include "client/UILogic.h"
#include "common/Convert.h"
#include "common/LogUpload.h"
#include "common/LoginUserInfo.h"
#include "common/TestMode.h"
#include "common/WinHelper.h"
#include "soui/SControls.h"
#include "soui/SMessageBox.h"
#include "ui/FrameButtons.h"
#include "ui/LivePictures.h"
#include "win32/viewcontent.h"
#include "windows.h"

namespace KorvelClient {

const wchar_t* const kMainWndTitle = L"Korvel客户端";
// _FindVisibleLiveWnd searches by this exact title, so it must match the one the live program
// gives its window.
const wchar_t* const kLiveWndTitle = L"Korvel直播教室";

namespace {

// Empty means that _Restart starts the running executable again.
std::wstring g_restartProgram;

// Null while there is no control center, so callers test the result before using it.
CDataCenter* DataCenter() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetDataCenter() : nullptr;
}

// A bridge argument travelling with a window message; the receiver frees it.
wchar_t* NewHeapText(const std::wstring& text) {
  // The extra element holds the terminator, which TakeHeapText needs to find the end.
  auto* copy = new wchar_t[text.size() + 1];
  std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Takes ownership, so it must be called exactly once per message; a second call would free the
// text twice. A null parameter gives an empty string.
std::wstring TakeHeapText(LPARAM lp) {
  auto* text = reinterpret_cast<wchar_t*>(lp);
  if (text == nullptr) return std::wstring();
  std::wstring copy(text);
  delete[] text;
  return copy;
}

// A posted route runs after the browser's event has returned; the others are sent, so their
// handler finishes before OnBrowserCommand goes on.
struct BridgeRoute {
  const wchar_t* name;
  UINT message;
  bool posted;
};

// Names are matched exactly, case included, and a name not listed here is ignored. A new route
// also needs a case in ProcessWindowMessage that takes the text, or it leaks.
const BridgeRoute kBridgeRoutes[] = {
    {L"openPages", kMsgOpenPages, false},       {L"enterClassroom", kMsgEnterClassroom, false},
    {L"exitClassroom", kMsgExitClassroom, false}, {L"NotifyError", kMsgNotifyError, true},
    {L"exitApp", kMsgExitApp, true},
};

std::wstring RunningExecutable() {
  std::wstring buffer(4096, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // The call returns the buffer size when the path did not fit, so 4096 gives an empty string
  // instead of a cut path. 0, a failure, gives an empty one as well.
  buffer.resize(n < buffer.size() ? n : 0);
  return buffer;
}

}  // namespace

void CMainDlg::SetRestartProgramForTesting(const std::wstring& program) { g_restartProgram = program; }

CMainDlg::CMainDlg(MainDlgServices services)
    : SHostWnd(L"LAYOUT:XML_MAINWND"), m_services(std::move(services)) {}

CMainDlg::~CMainDlg() {
  if (SControlCenter* center = SControlCenter::GetInstance()) {
    // The relay is cleared only if it still names this window, so another window registered since
    // then stays in place.
    if (CUILogic* relay = center->GetUILogic(); relay && relay->GetMainWnd() == m_hWnd) relay->SetMainWnd(nullptr);
  }
}

// Null when the tree is not there yet or the layout lacks the name, so callers must allow for it.
SOUI::SWindow* CMainDlg::_Find(const wchar_t* name) {
  SOUI::SWindow* root = GetRoot();
  return root ? root->FindChildByName(name) : nullptr;
}

int CMainDlg::_MessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  return SOUI::SMessageBox(owner, text, caption, type);
}

// Returning TRUE ends the handling here; a break passes the message on to SHostWnd. Cases whose lp
// carries heap text must call TakeHeapText even when their service is missing.
BOOL CMainDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  res = 0;
  switch (msg) {
    case WM_INITDIALOG:
      res = OnInitDialog();
      return TRUE;
    case WM_CLOSE:
      // The message stops here, so the window is destroyed only if _TryClose agrees.
      _TryClose();
      return TRUE;
    case WM_SIZE:
      _OnSize(wp);
      break;  // the toolkit lays the tree out as well
    case WM_MOVE:
      // Posted with no target, so _UpdateEyeCare runs after the move has been handled and chooses
      // the window itself.
      PostMessage(kMsgUpdateEyeCare, 0, 0);
      break;
    case WM_COMMAND:
      // A zero high word marks a menu choice; accelerators and most control notices carry another
      // value.
      if (HIWORD(wp) == 0) _OnCommand(LOWORD(wp));
      return TRUE;
    case WM_MOUSEWHEEL:
      return TRUE;
    case WM_TIMER:
      if (wp == kHomePictureTimer) {
        _OnHomePictureTick();
        return TRUE;
      }
      // Timers with other ids go on to the toolkit.
      if (wp != kEyeCareTipTimer) break;
      if (m_eyeCareTip) ::ShowWindow(m_eyeCareTip, SW_HIDE);
      GLog::InfoLog("hide eye care mode tip");
      // Windows timers repeat until killed; this one has to fire once.
      KillTimer(kEyeCareTipTimer);
      return TRUE;
    case kMsgVersionChecked:
      _CheckUpdate(false);
      return TRUE;
    case kMsgOpenPages: {
      const std::wstring text = TakeHeapText(lp);
      if (m_services.openPages) m_services.openPages(text);
      return TRUE;
    }
    case kMsgOpenLiveRoom:
      // The text has no use here, but this handler is its owner and must free it.
      TakeHeapText(lp);
      if (m_services.openLiveRoom) m_services.openLiveRoom();
      return TRUE;
    case kMsgEnterClassroom: {
      const std::wstring text = TakeHeapText(lp);
      if (m_services.enterClassroom) m_services.enterClassroom(text);
      return TRUE;
    }
    case kMsgExitApp: {
      TakeHeapText(lp);
      // The close rule then runs as for any close.
      HWND self = m_hWnd;
      // The delay runs on its own thread to keep the UI responsive. The thread is detached and may
      // outlive the dialog, so it captures the handle and not this.
      std::thread([self] {
        Sleep(kExitAppDelayMs);
        ::PostMessageW(self, WM_CLOSE, 0, 0);
      }).detach();
      return TRUE;
    }
    case kMsgExitClassroom:
    case kMsgNotifyError:
      // Nothing else happens for these two, yet the text still has to be freed.
      TakeHeapText(lp);
      return TRUE;
    case kMsgCookiesCollected:
      // wp tells what the cookies were collected for: 0 continues the class entry, 1 continues the
      // log upload.
      if (wp == 0 && m_services.nextClassEntryStep) m_services.nextClassEntryStep(lp);
      if (wp == 1 && m_services.queryLoginUserForUpload) m_services.queryLoginUserForUpload();
      return TRUE;
    case kMsgClosePagesWnd:
      if (m_services.closePagesWnd) m_services.closePagesWnd(wp);
      return TRUE;
    case kMsgUpdateDeclined:
      return TRUE;
    case kMsgLiveWndClosed:
      GLog::InfoLog("CMainDlg -> the live window closed; the main window comes to the front");
      ::SetForegroundWindow(m_hWnd);
      return TRUE;
    case kMsgUploadLogs:
      _UploadLogs();
      return TRUE;
    case kMsgUploadResult:
      _ShowUploadResult(wp);
      return TRUE;
    case kMsgLiveModeResult:
      if (m_services.liveModeResult) m_services.liveModeResult(wp, lp);
      return TRUE;
    case kMsgClassInfoResult:
      if (m_services.classInfoResult) m_services.classInfoResult(wp, lp);
      return TRUE;
    case kMsgUpdateEyeCare:
      _UpdateEyeCare(wp);
      return TRUE;
    case kMsgWindowMoved:
      // wp is passed on as the window to tint; _UpdateEyeCare tests it, since it may come from
      // another process and be out of date.
      PostMessage(kMsgUpdateEyeCare, wp, 0);
      return TRUE;
    case kMsgShowEyeCareTip:
      _ShowEyeCareTip();
      return TRUE;
    default:
      break;
  }
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, res);
}

LRESULT CMainDlg::OnInitDialog() {
  // Only these two numbers come from other processes (the live program).
  ::ChangeWindowMessageFilterEx(m_hWnd, kMsgLiveWndClosed, MSGFLT_ALLOW, nullptr);
  ::ChangeWindowMessageFilterEx(m_hWnd, kMsgWindowMoved, MSGFLT_ALLOW, nullptr);
  if (SControlCenter* center = SControlCenter::GetInstance()) {
    // Registered early in the set-up, so events sent through the relay from here on have a window
    // to go to.
    if (CUILogic* relay = center->GetUILogic()) relay->SetMainWnd(m_hWnd);
  }

  ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) & ~LONG(WS_CAPTION));
  SetWindowAppUserModelId(m_hWnd, L"KorvelStudentApp");
  const int identity = m_services.identity ? m_services.identity() : 0;
  if (SOUI::SWindow* title = _Find(L"mainwndtitle")) {
    title->SetWindowText(identity == 1 ? L"@string/main_title_teacher" : L"@string/main_title");
  }
  if (m_services.queryNewVersion) m_services.queryNewVersion();

  m_webContainer = _Find(L"webcontainer");
  if (m_webContainer) {
    auto* holder = dynamic_cast<SOUI::SRealWnd*>(m_webContainer->CreateChildren(
        L"<realwnd pos=\"1dp,0dp,-1dp,-1dp\" name=\"krvwindow\" wndclass=\"cefWebPage\" url=\"about:blank\" />"));
    m_homePage = holder ? dynamic_cast<Korvel::CefWnd*>(static_cast<SOUI::SHostWnd*>(holder->GetData())) : nullptr;
  }
  if (m_homePage) {
    // The view starts on a blank page, and the handlers are attached before LoadUrl, so the end or
    // failure of the home page's load is not missed.
    m_homePage->SetHostHwnd(m_hWnd);
    m_homePage->SetShowLoading(false);
    m_homePage->GetEventSet()->subscribeEvent(Korvel::EventWebViewNotify::EventID,
                                              [this](SOUI::EventArgs* evt) { return OnBrowserCommand(evt); });
    // Used for load end and load error alike. If a failed load left the animation playing,
    // _Refresh would ignore further clicks.
    auto stopRefresh = [this](SOUI::EventArgs*) {
      if (auto* ani = dynamic_cast<SOUI::SGifPlayer*>(_Find(L"aniRefresh"))) ani->Stop();
      return false;
    };
    m_homePage->GetEventSet()->subscribeEvent(Korvel::EventWebLoadEnd::EventID, [this, stopRefresh](SOUI::EventArgs* evt) {
      // The demo's picture of the window with its page (only with the folder
      // set): the blank page the view starts on ends loading with no answer,
      // and a loaded page's pixels come a moment after its load ends.
      auto* end = static_cast<Korvel::EventWebLoadEnd*>(evt);
      if (end->success && !LivePicturesDir().empty()) _AwaitHomePicture(end->hwnd);
      return stopRefresh(evt);
    });
    m_homePage->GetEventSet()->subscribeEvent(Korvel::EventWebLoadErr::EventID, stopRefresh);
    CDataCenter* data = DataCenter();
    const std::wstring home = data ? data->GetHomeUrl() : std::wstring();
    // Logging the origin alone keeps the path and query of the address out of the log.
    GLog::InfoLogFmt("CMainDlg -> home page on %s", Korvel::BridgeOrigin::OriginOf(WideStringToUtf8(home)).c_str());
    m_homePage->LoadUrl(home.c_str());
  } else {
    GLog::ErrorLog("CMainDlg -> the home page window could not be made");
  }

  RECT work{};
  // The work area leaves out the taskbar. If the query fails, the window keeps the size it has.
  if (::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    SetWindowPos(nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  m_settingsMenu = std::make_unique<SOUI::SMenu>();
  if (!m_settingsMenu->LoadMenu(L"SMENU:menu_main_usersetting")) GLog::ErrorLog("CMainDlg -> no settings menu");

  // _OnSize ignores sizes until this point, including the one caused by SetWindowPos above.
  m_initialised = 1;
  _UpdateBtnFlag();
  m_eyeCareButton = _Find(L"btn_main_eyecare");
  CDataCenter* data = DataCenter();
  if (m_eyeCareButton) m_eyeCareButton->SetCheck(data && data->GetEyeCareState() == 1);
  if (m_services.disableScreenSaver) m_services.disableScreenSaver();
  // Posted, so the tip is placed after this set-up has returned; it is positioned from the eye
  // care button found above.
  PostMessage(kMsgShowEyeCareTip, 0, 0);
  return 0;
}

// Turns a page's named request into a window message that carries a heap copy of its argument.
// Events of another type and unknown names are dropped, and the result is true in each case.
bool CMainDlg::OnBrowserCommand(SOUI::EventArgs* evt) {
  auto* notify = dynamic_cast<Korvel::EventWebViewNotify*>(evt);
  if (notify == nullptr) return true;
  for (const BridgeRoute& route : kBridgeRoutes) {
    if (notify->name != route.name) continue;
    // The argument may carry page data: only the name is logged.
    GLog::InfoLogFmt("CMainDlg::OnBrowserCommand %s", WideStringToUtf8(route.name).c_str());
    wchar_t* text = NewHeapText(std::wstring(notify->argument.c_str()));
    if (!route.posted) {
      SendMessage(route.message, 0, reinterpret_cast<LPARAM>(text));
    } else if (!PostMessage(route.message, 0, reinterpret_cast<LPARAM>(text))) {
      // No handler will run after a failed post, so the text is freed here. After a successful
      // post or a send it belongs to the handler.
      delete[] text;
    }
    break;
  }
  return true;
}

BOOL CMainDlg::_HandleEvent(SOUI::EventArgs* evt) {
  // Clicks are told apart by control name; other events and unknown names go to the base class.
  if (evt->GetID() != SOUI::EventCmd::EventID) return SHostWnd::_HandleEvent(evt);
  const SOUI::SStringW& name = evt->nameFrom;
  if (name == L"btn_close") {
    _TryClose();
  } else if (name == L"btn_min") {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"btn_max") {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == L"btn_restore") {
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  } else if (name == L"btn_main_refresh") {
    _Refresh();
  } else if (name == L"btn_main_settings") {
    _ShowSettingsMenu();
  } else if (name == L"btn_main_eyecare") {
    _SwitchEyeCare();
  } else {
    return SHostWnd::_HandleEvent(evt);
  }
  return TRUE;
}

void CMainDlg::_OnSize(WPARAM type) {
  if (!m_initialised) return;
  frame_buttons::FollowSize(type, GetRoot(), _Find(L"btn_max"), _Find(L"btn_restore"));
}

namespace {
// The page view under a page's window, with what it shows; null while it
// shows nothing.
HWND FindPageView(HWND under, win32::ViewPixels& shows) {
  // Depth first: each child is tested, then its descendants, before the next sibling. A non-null
  // result leaves that view's pixels in shows.
  for (HWND c = ::GetWindow(under, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    if (win32::PageViewPixels(c, shows)) return c;
    if (HWND deeper = FindPageView(c, shows)) return deeper;
  }
  return nullptr;
}
}  // namespace

void CMainDlg::_AwaitHomePicture(HWND page) {
  m_homePicturePage = page;
  win32::ViewPixels now;
  // Keeps what the view showed when the load ended, as the picture that must change. It is empty
  // if nothing was shown.
  m_homePictureBefore = FindPageView(page, now) ? std::move(now.bgra) : std::vector<std::uint8_t>();
  m_homePictureLast.clear();
  m_homePictureTicks = kHomePictureTicks;
  // A further load while waiting starts over: the same timer id replaces the running timer, and
  // the ticks are refilled above.
  SetTimer(kHomePictureTimer, kHomePictureTickMs);
}

// The picture waits for the page's own pixels to settle: a first frame can
// come before the page is painted (a busy machine shows it for a while).
void CMainDlg::_OnHomePictureTick() {
  win32::ViewPixels now;
  const bool shown = FindPageView(m_homePicturePage, now) && !now.bgra.empty();
  // Settled means different from the first picture and equal to the previous tick. With A at load
  // end and ticks of A, B, B, the first two fail and the third passes.
  const bool settled = shown && now.bgra != m_homePictureBefore && now.bgra == m_homePictureLast;
  // This must follow the comparison, because the move empties now.bgra.
  if (shown) m_homePictureLast = std::move(now.bgra);
  // The count drops only on unsettled ticks. When it reaches 0 the picture is saved as it stands,
  // so a page that keeps changing cannot hold the timer forever.
  if (!settled && --m_homePictureTicks > 0) return;
  KillTimer(kHomePictureTimer);
  m_homePictureBefore.clear();
  m_homePictureLast.clear();
  SaveLiveWindowPicture(m_hWnd, "main-home");
}

void CMainDlg::_Refresh() {
  auto* ani = dynamic_cast<SOUI::SGifPlayer*>(_Find(L"aniRefresh"));
  // A playing animation means a reload is still under way, so extra clicks do nothing. The load
  // handlers set in OnInitDialog stop it.
  if (ani && ani->IsPlaying()) return;
  if (ani) ani->Start();
  if (m_homePage) m_homePage->Reload();
}

void CMainDlg::_ShowSettingsMenu() {
  if (!m_settingsMenu) return;
  CDataCenter* data = DataCenter();
  const bool hasUpdate = data && data->GetUpdateInfo().hasUpdate == 1;
  // The badge inside the menu is set just before each showing, since an offer may have arrived
  // after the menu was loaded.
  if (SOUI::SWindow* item = m_settingsMenu->GetMenuItem(1)) {
    if (SOUI::SWindow* badge = item->FindChildByName(L"updateFlag")) badge->SetVisible(hasUpdate);
  }
  SOUI::SWindow* button = _Find(L"btn_main_settings");
  if (button == nullptr) return;
  const SOUI::CRect rc = button->GetWindowRect();
  // The button's rectangle is in pixels already: its half width is too.
  POINT anchor{rc.left + rc.Width() / 2, rc.bottom};
  ::ClientToScreen(m_hWnd, &anchor);
  // TPM_CENTERALIGN centres the menu on the anchor: a button at 100 with width 40 puts its middle
  // at 120. The choice comes back as WM_COMMAND and goes to _OnCommand.
  m_settingsMenu->TrackPopupMenu(TPM_CENTERALIGN, anchor.x, anchor.y, m_hWnd);
  _UpdateBtnFlag();
}

// The ids are those of the settings menu; an unknown one is ignored.
void CMainDlg::_OnCommand(WPARAM id) {
  switch (id) {
    case 1:
      if (m_services.aboutDlg && m_services.aboutDlg(m_hWnd) == 1) _ShowUpdateWnd(false);
      break;
    case 2: {
      if (!m_services.settingsDlg) break;
      const std::pair<int, bool> result = m_services.settingsDlg(m_hWnd);
      // Both halves of the result must be set before the user is asked to restart, and _Restart
      // runs only on OK.
      if (result.first == 1 && result.second &&
          _MessageBox(nullptr, L"@string/systemSetting_tip_restart", L"@string/tip_common_header", MB_OKCANCEL) ==
              IDOK) {
        _Restart();
      }
      break;
    }
    case 3:
      // Test mode and its lesson id are set before the classroom is opened, so the opening step
      // finds both.
      SetTestMode(true);
      if (CDataCenter* data = DataCenter()) data->SetLessonId(GetTestLessonId());
      if (m_services.openClassroomByLiveMode) m_services.openClassroomByLiveMode();
      break;
    case 5:
      // The log upload begins with a cookie query; the purpose 1 is the value kMsgCookiesCollected
      // tests for before it asks for the user.
      if (m_services.startCookieQuery) m_services.startCookieQuery(1);
      break;
    default:
      break;
  }
}

// A service, when set, replaces the search completely, even if it returns null. A hidden live
// window does not count as open.
HWND CMainDlg::_FindVisibleLiveWnd() {
  if (m_services.findVisibleLiveWnd) return m_services.findVisibleLiveWnd();
  HWND live = ::FindWindowW(L"SOUIHOST", kLiveWndTitle);
  return live && ::IsWindowVisible(live) ? live : nullptr;
}

// A visible live window blocks the close and the user is told why. The result says whether the
// window was closed, which _Restart relies on.
bool CMainDlg::_TryClose() {
  if (_FindVisibleLiveWnd() != nullptr) {
    _MessageBox(m_hWnd, L"@string/main_tip_openliveexist", L"@string/tip_common_header", MB_OK);
    return false;
  }
  _DoClose();
  return true;
}

// Settings are saved and the screen saver restored while the window still exists; DestroyWindow
// comes last.
void CMainDlg::_DoClose() {
  if (m_services.saveSettings) m_services.saveSettings();
  if (m_services.restoreScreenSaver) m_services.restoreScreenSaver();
  if (m_eyeCareTipCreated && m_services.eyeCareTipDestroy) m_services.eyeCareTipDestroy();
  m_eyeCareTip = nullptr;
  DestroyWindow();
}

void CMainDlg::_Restart() {
  // Closing comes first, so the settings are saved before the new process can read them. After
  // this the window is gone, and the steps below use no members of it.
  if (!_TryClose()) return;
  const std::wstring program = g_restartProgram.empty() ? RunningExecutable() : g_restartProgram;
  // The quotes keep a path with spaces together as one argument.
  const std::wstring cmdLine = L"\"" + program + L"\" restart";
  PROCESS_INFORMATION info{};
  if (StartProcess(cmdLine.c_str(), &info, true, false, nullptr)) {
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    GLog::InfoLog("CMainDlg::_Restart success");
  } else {
    GLog::ErrorLog("CMainDlg::_Restart failed");
  }
}

void CMainDlg::_CheckUpdate(bool notify) {
  _UpdateBtnFlag();
  CDataCenter* data = DataCenter();
  // A copy, because the dialogs below may run for a long time while the stored offer is replaced.
  const VersionUpdateInfo offer = data ? data->GetUpdateInfo() : VersionUpdateInfo();
  if (offer.hasUpdate == 1) {
    if (offer.mode == 1) {
      // Mode 1 is optional: a result of 1 opens the update window, and another answer, or no
      // dialog service, counts as declined.
      if (m_services.newUpdateDlg && m_services.newUpdateDlg(m_hWnd) == 1) {
        _ShowUpdateWnd(notify);
      } else {
        PostMessage(kMsgUpdateDeclined, 0, 0);
      }
    } else if (offer.mode == 2) {
      _ShowUpdateWnd(false);
      // Posted after the update window whatever its result. The close still goes through
      // _TryClose, so an open live room can hold it back.
      PostMessage(WM_CLOSE, 0, 0);
    }
  }
  // Done again because the offer may have changed while a dialog was open.
  _UpdateBtnFlag();
}

void CMainDlg::_ShowUpdateWnd(bool notify) {
  const int result = m_services.updateWnd ? m_services.updateWnd(m_hWnd) : 0;
  // With notify, a result of 2 is reported as a declined update; without it, the result is
  // dropped.
  if (result == 2 && notify) SendMessage(kMsgUpdateDeclined, 0, 0);
}

void CMainDlg::_UpdateBtnFlag() {
  GLog::InfoLog("CMainDlg::_UpdateBtnFlag");
  SOUI::SWindow* badge = _Find(L"updateFlag");
  if (badge == nullptr) return;
  CDataCenter* data = DataCenter();
  const bool hasUpdate = data && data->GetUpdateInfo().hasUpdate == 1;
  badge->SetVisible(hasUpdate);
  GLog::InfoLogFmt("CMainDlg::_UpdateBtnFlag: bFlag=%s", hasUpdate ? "true" : "false");
}

// Needs a login user and valid parameters; without either it ends quietly and no result message
// follows.
void CMainDlg::_UploadLogs() {
  CLoginUserInfo user;
  if (!m_services.loginUser || !m_services.loginUser(user)) return;
  CDataCenter* data = DataCenter();
  LogUploadParams params;
  if (!BuildLogUploadParams(user, data ? data->GetCookieText() : std::string(), params)) return;
  // The upload's callbacks hold the handle and not this, since they may run after the dialog is
  // gone. They post 1 for success and 0 for failure to _ShowUploadResult.
  HWND self = m_hWnd;
  const bool started = CLogUploadManager::GetInstance().Start(
      params, nullptr, [self] { ::PostMessageW(self, kMsgUploadResult, 1, 0); },
      [self](int) { ::PostMessageW(self, kMsgUploadResult, 0, 0); });
  if (!started) GLog::InfoLog("CMainDlg -> a log upload is already running");
}

void CMainDlg::_ShowUploadResult(WPARAM ok) {
  if (ok == 1) {
    _MessageBox(m_hWnd, L"@string/main_uploadlog_success_msg", L"@string/main_uploadlog_success_title", MB_OK);
  } else {
    _MessageBox(m_hWnd, L"@string/main_uploadlog_failed_msg", L"@string/main_uploadlog_failed_title", MB_OK);
  }
}

void CMainDlg::_SwitchEyeCare() {
  CDataCenter* data = DataCenter();
  if (data == nullptr) return;
  // A state other than 1 counts as off and is switched to 1.
  const int state = data->GetEyeCareState() == 1 ? 0 : 1;
  data->SetEyeCareState(state);
  // Marks the feature as used, after which _ShowEyeCareTip no longer shows its tip.
  data->SetEyeCareUsed(1);
  if (m_eyeCareButton) m_eyeCareButton->SetCheck(state == 1);
  if (m_services.saveEyeCare) m_services.saveEyeCare(state == 1);
  PostMessage(kMsgUpdateEyeCare, 0, 0);
}

// Places or hides the tint according to the stored state. The window to cover is the target if it
// is still valid, else a visible live window, else this one.
void CMainDlg::_UpdateEyeCare(WPARAM target) {
  CDataCenter* data = DataCenter();
  if (data == nullptr || data->GetEyeCareState() != 1) {
    if (m_services.eyeCareHide) m_services.eyeCareHide();
    return;
  }
  HWND over = reinterpret_cast<HWND>(target);
  if (over == nullptr || !::IsWindow(over)) over = _FindVisibleLiveWnd();
  if (over == nullptr) over = m_hWnd;
  if (m_services.eyeCareShow) m_services.eyeCareShow(over);
  // The tint is on now, so the hint about it has done its job.
  if (m_eyeCareTip) ::ShowWindow(m_eyeCareTip, SW_HIDE);
}

void CMainDlg::_ShowEyeCareTip() {
  CDataCenter* data = DataCenter();
  if (data && data->GetEyeCareUsed()) return;
  if (!m_eyeCareTipCreated) {
    // Set before the attempt, so a failed creation is not tried again at each call. _DoClose uses
    // it to decide whether there is a tip to destroy.
    m_eyeCareTipCreated = 1;
    m_eyeCareTip = m_services.eyeCareTipCreate ? m_services.eyeCareTipCreate(m_hWnd) : nullptr;
  }
  if (m_eyeCareTip == nullptr || m_eyeCareButton == nullptr) return;
  ::ShowWindow(m_eyeCareTip, SW_SHOWNOACTIVATE);
  const SOUI::CRect button = m_eyeCareButton->GetWindowRect();
  // The tip is centred under the button: with left 300 and width 40 the middle is 320, so a tip
  // 200 wide starts at 220, plus the window's own offset on the screen.
  POINT anchor{button.left + button.Width() / 2, button.bottom};
  ::ClientToScreen(m_hWnd, &anchor);
  RECT tip{};
  ::GetWindowRect(m_eyeCareTip, &tip);
  ::SetWindowPos(m_eyeCareTip, nullptr, anchor.x - (tip.right - tip.left) / 2, anchor.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Showing the tip again restarts this timer under the same id, so the full time counts from the
  // latest showing.
  SetTimer(kEyeCareTipTimer, kEyeCareTipMs);
  GLog::InfoLog("show eye care mode tip");
}

}  // namespace KorvelClient

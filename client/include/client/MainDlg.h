// The main client's only top-level window: the service's home page in
// "webcontainer", the bridge commands the page calls, the buttons and the
// settings menu, the close and restart rules, and the window messages the
// logic classes and the live program send. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "soui/SHostWnd.h"
#include "soui/SMenu.h"

class CLoginUserInfo;

namespace Korvel {
class CefWnd;
}

namespace KorvelClient {

// Title of the main window, by which the live program and a second start
// find it.
extern const wchar_t* const kMainWndTitle;  // "Korvel客户端"
extern const wchar_t* const kLiveWndTitle;  // "Korvel直播教室"

// The window messages of the main window.
enum MainDlgMessage : UINT {
  kMsgVersionChecked = WM_USER + 1,
  kMsgOpenPages = WM_USER + 2,
  kMsgOpenLiveRoom = WM_USER + 3,
  kMsgEnterClassroom = WM_USER + 4,
  kMsgExitApp = WM_USER + 5,
  kMsgExitClassroom = WM_USER + 6,
  kMsgCookiesCollected = WM_USER + 7,
  kMsgClosePagesWnd = WM_USER + 8,
  kMsgNotifyError = WM_USER + 9,
  kMsgUpdateDeclined = WM_USER + 11,
  kMsgLiveWndClosed = WM_USER + 13,
  kMsgUploadLogs = WM_USER + 14,
  kMsgUploadResult = WM_USER + 15,
  kMsgLiveModeResult = WM_USER + 16,
  kMsgClassInfoResult = WM_USER + 17,
  kMsgUpdateEyeCare = WM_USER + 18,
  kMsgWindowMoved = WM_USER + 19,
  kMsgShowEyeCareTip = WM_USER + 20,
};

// What the main window asks of the pieces that live in other areas (class
// entry, launch, pages, login logic, dialogs, eye care). The program fills
// them; an empty one does nothing (a query answers the neutral value).
// Called on the UI thread.
struct MainDlgServices {
  std::function<int()> identity;               // 0 student, 1 teacher
  std::function<void()> queryNewVersion;       // the version check
  std::function<void()> disableScreenSaver;
  std::function<void()> restoreScreenSaver;
  std::function<void()> saveSettings;          // reloads the file, saves only the client's keys
  std::function<void(bool on)> saveEyeCare;    // reloads, sets the eye-care keys, saves
  std::function<void(const std::wstring&)> openPages;
  std::function<void(const std::wstring&)> enterClassroom;
  std::function<void()> openLiveRoom;
  std::function<void(LPARAM entry)> nextClassEntryStep;  // cookies are in the run data
  std::function<void()> queryLoginUserForUpload;
  std::function<void(int option)> startCookieQuery;
  std::function<void(WPARAM, LPARAM result)> liveModeResult;  // the result record is the receiver's
  std::function<void(WPARAM, LPARAM result)> classInfoResult;
  std::function<void(WPARAM)> closePagesWnd;   // the pages window named in wParam
  std::function<void()> openClassroomByLiveMode;
  std::function<bool(CLoginUserInfo&)> loginUser;  // false when no user is held
  std::function<HWND()> findVisibleLiveWnd;    // empty: FindWindowW + IsWindowVisible
  std::function<int(HWND owner)> aboutDlg;     // 1: update
  std::function<std::pair<int, bool>(HWND owner)> settingsDlg;  // result, changed
  std::function<int(HWND owner)> newUpdateDlg;  // 1: update now
  std::function<int(HWND owner)> updateWnd;     // 2: cancelled
  std::function<void(HWND target)> eyeCareShow;
  std::function<void()> eyeCareHide;
  // The tip under the eye-care button: made once (owner, style 0x94000000,
  // sent WM_INITDIALOG), then shown, moved, hidden and destroyed.
  std::function<HWND(HWND owner)> eyeCareTipCreate;
  std::function<void()> eyeCareTipDestroy;
};

class CMainDlg : public SOUI::SHostWnd {
 public:
  explicit CMainDlg(MainDlgServices services = {});
  ~CMainDlg() override;

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

  // The page's bridge call: the argument travels as a heap text the handler
  // frees. Always handled.
  bool OnBrowserCommand(SOUI::EventArgs* evt);

  bool _TryClose();
  void _DoClose();
  void _Restart();
  void _CheckUpdate(bool notify);
  void _ShowUpdateWnd(bool notify);
  void _UpdateBtnFlag();
  HWND _FindVisibleLiveWnd();

  Korvel::CefWnd* GetHomePage() const { return m_homePage; }
  bool IsInitialised() const { return m_initialised != 0; }
  int GetClassEntryStep() const { return m_classEntryStep; }
  void SetClassEntryStep(int step) { m_classEntryStep = step; }
  const MainDlgServices& Services() const { return m_services; }

  // Where the restart starts the new instance from; the running executable
  // when empty (tests).
  static void SetRestartProgramForTesting(const std::wstring& program);
  // The delay of exitApp's close (100 ms; on the one clock).
  static constexpr unsigned kExitAppDelayMs = 100;
  static constexpr UINT_PTR kEyeCareTipTimer = 1001;
  static constexpr UINT kEyeCareTipMs = 15000;
  static constexpr UINT_PTR kHomePictureTimer = 1002;
  static constexpr UINT kHomePictureTickMs = 100;
  static constexpr int kHomePictureTicks = 100;

 private:
  LRESULT OnInitDialog();
  void _OnSize(WPARAM type);
  void _OnCommand(WPARAM wp);
  void _ShowSettingsMenu();
  void _SwitchEyeCare();
  void _UpdateEyeCare(WPARAM target);
  void _ShowEyeCareTip();
  void _UploadLogs();
  void _ShowUploadResult(WPARAM ok);
  void _Refresh();
  // The demo's picture of the window once its loaded page is on screen.
  void _AwaitHomePicture(HWND page);
  void _OnHomePictureTick();
  int _MessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
  SOUI::SWindow* _Find(const wchar_t* name);

  unsigned char m_initialised = 0;
  Korvel::CefWnd* m_homePage = nullptr;
  std::unique_ptr<SOUI::SMenu> m_settingsMenu;
  SOUI::SWindow* m_webContainer = nullptr;
  int m_classEntryStep = 0;
  SOUI::SWindow* m_eyeCareButton = nullptr;
  HWND m_eyeCareTip = nullptr;
  unsigned char m_eyeCareTipCreated = 0;
  MainDlgServices m_services;
  // What the page view showed when its page ended loading and at the last
  // tick, and the ticks left before the picture is taken anyway.
  HWND m_homePicturePage = nullptr;
  std::vector<std::uint8_t> m_homePictureBefore;
  std::vector<std::uint8_t> m_homePictureLast;
  int m_homePictureTicks = 0;
};

}  // namespace KorvelClient

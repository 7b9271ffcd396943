// The pages a page asks for with "openPages" (and the class pages of live
// modes 2 and 4): the page list of a request, the tab-pages window with its
// leave confirmation, and the opening of both. UI thread only, but for the
// one-second leave task of live mode 4, which only posts.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browser/TabContainers.h"
#include "browser/TabPage.h"
#include "soui/SHostWnd.h"

struct cJSON;

namespace KorvelClient {

using Korvel::PopupPageInfo;

// The main window's messages of the pages.
inline constexpr UINT kMsgOpenPages = WM_USER + 2;
inline constexpr UINT kMsgPageNotifyError = WM_USER + 3;
inline constexpr UINT kMsgDestroyPagesWnd = WM_USER + 8;
inline constexpr UINT kMsgWindowMoved = WM_USER + 19;
// The pages window's own.
inline constexpr UINT kMsgPagesExitClassroom = WM_USER + 2;
inline constexpr UINT kMsgPagesText = WM_USER + 3;
inline constexpr UINT kMsgPagesClose = WM_USER + 4;

// The leave of a live-mode-4 class page, which the page records.
inline constexpr const wchar_t* kAttendanceLeaveScript = L"window.addStudentAttendanceTime(0);";
inline constexpr DWORD kAttendanceLeaveDelayMs = 1000;

class CMultiPageInfoMgr {
 public:
  // A page's request opens at most this many pages; the rest are left out
  // (logged once).
  static constexpr size_t kMaxPages = 32;

  virtual ~CMultiPageInfoMgr() = default;
  // The request's "pages" array: false when it is missing (or no array).
  bool Parse(const cJSON* pages);
  std::map<int, PopupPageInfo> GetPagesByShowType(int showType) const;

 private:
  std::map<int, PopupPageInfo> m_pages;
};

// The leave question (the quit dialog, modal over the window): 1 leaves.
using LeaveConfirm = std::function<int(HWND owner, const std::wstring& message, const std::wstring& confirm,
                                       const std::wstring& cancel)>;

class CPopupPagesWnd : public SOUI::SHostWnd {
 public:
  CPopupPagesWnd(const std::wstring& title, std::shared_ptr<Korvel::ITabPageFactory> factory,
                 std::map<int, PopupPageInfo> pages, int pageMode, bool entering, int liveMode, HWND mainWnd);
  ~CPopupPagesWnd() override;

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) override;
  BOOL _HandleEvent(SOUI::EventArgs* evt) override;

  // "btn_close": the question for page mode 1, the attendance leave for
  // live mode 4, then the close. Once a leave is under way, again is nothing.
  void OnBtnClose();
  // Closes the pages and hands the window to the main window; only once.
  void _Close();

  // The main window's WM_USER+8: destroys and deletes the window in wParam
  // when it is a pages window that asked for it; anything else is refused.
  static bool DestroyFromMainWnd(WPARAM wParam);
  // The main window's end: every pages window still there.
  static void DestroyAll();
  static size_t OpenCount();
  // The quit dialog (null: the toolkit's OK/Cancel box).
  static void SetLeaveConfirm(LeaveConfirm confirm);
  // The login logic's identity (1 teacher); the main client's is 0.
  void SetIdentity(int identity) { m_identity = identity; }

  Korvel::STabPageContainerWnd* GetPageContainer() const { return m_pageContainer; }
  Korvel::STabButtonContainerWnd* GetButtonStrip() const { return m_buttonStrip; }
  const std::wstring& GetTitleText() const { return m_title; }
  bool IsClosing() const { return m_closed; }

 private:
  void OnInitDialog();
  void _CreatePages();
  void _CreateTabButtons(const std::vector<std::pair<int, std::wstring>>& buttons);
  bool OnBrowserCommand(SOUI::EventArgs* evt);
  void OnRefresh();

  std::wstring m_title;
  HWND m_mainWnd;
  Korvel::STabButtonContainerWnd* m_buttonStrip = nullptr;  // the window tree owns it
  Korvel::STabPageContainerWnd* m_pageContainer = nullptr;  // the window tree owns it
  std::shared_ptr<Korvel::ITabPageFactory> m_factory;
  std::map<int, PopupPageInfo> m_pages;
  int m_pageMode;
  bool m_entering;
  bool m_initialised = false;
  int m_liveMode;
  int m_identity = 0;
  bool m_leaving = false;
  bool m_closed = false;
  bool m_handedOver = false;  // WM_USER+8 posted
};

// CMainDlg::OnOpenPages: the bridge's "openPages" text (a heap wide text,
// freed here).
void OpenPagesFromBridge(HWND mainWnd, LPARAM lParam);
// CMainDlg::_OpenTabPagesWnd; null when there is nothing to show.
CPopupPagesWnd* OpenTabPagesWnd(HWND mainWnd, int liveMode, int pageMode, bool entering,
                                const std::map<int, PopupPageInfo>& pages);
// CMainDlg::_OpenPopupPages: show type 1 in the default browser (http and
// https only).
void OpenPopupPages(HWND mainWnd, int pageMode, const std::map<int, PopupPageInfo>& pages);

}  // namespace KorvelClient

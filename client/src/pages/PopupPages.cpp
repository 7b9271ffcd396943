/*
 * Turns a JSON list of web pages into windows: entries of show type 0 become tabs of one pages
 * window, entries of type 1 are handed one by one to a popup factory. A pages window builds its
 * tabs in WM_INITDIALOG and passes browser notifications on as window messages. Closing takes two
 * steps: the window hides and posts its own pointer to the main window, whose handler must then
 * call DestroyFromMainWnd to delete it. A static set of live windows, shared by constructor,
 * destructor and both destroy functions, decides which pointers may be deleted.
 */
#include "client/PopupPages.h"

#include <cjson/cJSON.h>

#include <thread>

#include "GLog.h"
#include "browser/CefWnd.h"
#include "browser/PageEvents.h"
#include "classroom/ClassRoomRecords.h"
#include "common/Convert.h"
#include "soui/SControls.h"
#include "soui/SMessageBox.h"
#include "win32/sysparams.h"

namespace KorvelClient {

namespace {

// The pages windows that exist, so that a WM_USER+8 can only ever delete one
// of them, and only once. UI thread.
std::set<CPopupPagesWnd*>& OpenWindows() {
  static std::set<CPopupPagesWnd*> windows;
  return windows;
}

// Stays empty until SetLeaveConfirm fills it; OnBtnClose tests it on each use and falls back to a
// message box while it is empty.
LeaveConfirm& Confirm() {
  static LeaveConfirm confirm;
  return confirm;
}

// The extra element carries the terminating zero, so "abc" takes four wchar_t. Whoever ends up
// with the pointer must release it with delete[], as the message handlers below do.
wchar_t* HeapCopy(const std::wstring& text) {
  auto* copy = new wchar_t[text.size() + 1];
  std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

// ---------------------------------------------------------------- page list

bool CMultiPageInfoMgr::Parse(const cJSON* pages) {
  // False means the value is no array, a missing "pages" included. Bad entries inside an array are
  // skipped and the result is still true.
  if (!cJSON_IsArray(pages)) return false;
  int index = 0;
  bool overflowLogged = false;
  // The index counts skipped entries too, so keys are array positions: with three entries and the
  // second lacking a url, the map holds 0 and 2.
  for (const cJSON* item = pages->child; item; item = item->next, ++index) {
    if (!cJSON_IsObject(item) || !cJSON_GetObjectItem(item, "showType") || !cJSON_GetObjectItem(item, "url") ||
        !cJSON_GetObjectItem(item, "isDefault") || !cJSON_GetObjectItem(item, "title")) {
      continue;
    }
    // The limit applies to accepted records, not to array positions. The loop goes on past it but
    // stores nothing more, and the flag keeps the log to one line however many entries follow.
    if (m_pages.size() >= kMaxPages) {
      if (!overflowLogged) GLog::ErrorLogFmt("openPages -> pages beyond %zu left out", kMaxPages);
      overflowLogged = true;
      continue;
    }
    PopupPageInfo record;
    record.isDefault = ReadJsonInt(item, "isDefault");
    record.index = index;
    record.showType = ReadJsonInt(item, "showType");
    record.url = ReadJsonWide(item, "url");
    record.title = ReadJsonWide(item, "title");
    m_pages[index] = record;
  }
  return true;
}

// Keeps the original keys, so a tab's id is still its position in the JSON array and ids may have
// gaps.
std::map<int, PopupPageInfo> CMultiPageInfoMgr::GetPagesByShowType(int showType) const {
  std::map<int, PopupPageInfo> out;
  for (const auto& [index, record] : m_pages) {
    if (record.showType == showType) out[index] = record;
  }
  return out;
}

// ---------------------------------------------------------------- opening

void OpenPagesFromBridge(HWND mainWnd, LPARAM lParam) {
  // Takes ownership of the message's string at once, so every return path frees it; the sender
  // must have allocated it with new wchar_t[]. A null lParam becomes empty text, which fails to
  // parse and ends in the error log.
  std::unique_ptr<wchar_t[]> owned(reinterpret_cast<wchar_t*>(lParam));
  const std::string text = owned ? WideToUtf8(owned.get()) : std::string();
  GLog::InfoLog(text.c_str());
  cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
  if (!root) {
    GLog::ErrorLog("CMainDlg::OnOpenPages -> the argument is not JSON");
    return;
  }
  const int mode = ReadJsonInt(root, "mode");
  CMultiPageInfoMgr pages;
  pages.Parse(cJSON_GetObjectItem(root, "pages"));
  // The records hold their own strings by now, so the tree can go before any window opens.
  cJSON_Delete(root);
  const std::map<int, PopupPageInfo> tabs = pages.GetPagesByShowType(0);
  // One list can open both kinds: the tab window first, then the popups. Records with a show type
  // other than 0 or 1 open nothing.
  if (!tabs.empty()) OpenTabPagesWnd(mainWnd, 0, mode, false, tabs);
  const std::map<int, PopupPageInfo> outside = pages.GetPagesByShowType(1);
  if (!outside.empty()) OpenPopupPages(mainWnd, mode, outside);
}

void OpenPopupPages(HWND mainWnd, int /*pageMode*/, const std::map<int, PopupPageInfo>& pages) {
  if (pages.empty()) return;
  Korvel::CPopupPageFactory factory;
  for (const auto& [index, record] : pages) factory.OpenPage(record, mainWnd);
}

CPopupPagesWnd* OpenTabPagesWnd(HWND mainWnd, int liveMode, int pageMode, bool entering,
                                const std::map<int, PopupPageInfo>& pages) {
  if (pages.empty()) return nullptr;
  // The constructor registers the object in the live set. After a successful Create no caller has
  // to delete it; DestroyFromMainWnd or DestroyAll does that, so the returned pointer is only
  // borrowed.
  auto* wnd = new CPopupPagesWnd(std::wstring(), std::make_shared<Korvel::CTabPageFactory>(), pages, pageMode,
                                 entering, liveMode, mainWnd);
  if (!wnd->Create(mainWnd, 0x80880000u, 0, 50, 50, 1600, 800)) {
    GLog::ErrorLog("CMainDlg::_OpenTabPagesWnd -> the window could not be made");
    delete wnd;
    return nullptr;
  }
  // Sent by hand and handled before the call returns, so size, title and tabs are in place when
  // the window is first shown.
  wnd->SendMessage(WM_INITDIALOG, 0, 0);
  wnd->ShowWindow(SW_SHOW);
  return wnd;
}

// ---------------------------------------------------------------- window

CPopupPagesWnd::CPopupPagesWnd(const std::wstring& title, std::shared_ptr<Korvel::ITabPageFactory> factory,
                               std::map<int, PopupPageInfo> pages, int pageMode, bool entering, int liveMode,
                               HWND mainWnd)
    : SHostWnd(L"LAYOUT:XML_POPUPBROWSER"),
      m_title(title),
      m_mainWnd(mainWnd),
      m_factory(std::move(factory)),
      m_pages(std::move(pages)),
      m_pageMode(pageMode),
      m_entering(entering),
      m_liveMode(liveMode) {
  // Registered even before a window handle exists; if Create fails, the delete in OpenTabPagesWnd
  // takes the entry out again through the destructor.
  OpenWindows().insert(this);
}

CPopupPagesWnd::~CPopupPagesWnd() { OpenWindows().erase(this); }

size_t CPopupPagesWnd::OpenCount() { return OpenWindows().size(); }

void CPopupPagesWnd::SetLeaveConfirm(LeaveConfirm confirm) { Confirm() = std::move(confirm); }

bool CPopupPagesWnd::DestroyFromMainWnd(WPARAM wParam) {
  auto* wnd = reinterpret_cast<CPopupPagesWnd*>(wParam);
  auto& windows = OpenWindows();
  // The pointer comes from a message, so it is looked up by value first and dereferenced only if
  // the set holds it. The second test refuses a live window that has not gone through _Close.
  if (!windows.count(wnd) || !wnd->m_handedOver) {
    GLog::ErrorLog("CMainDlg -> WM_USER+8 for no closing pages window refused");
    return false;
  }
  // Erased before the delete, so a second message with the same pointer finds nothing; the erase
  // in the destructor is then a no-op.
  windows.erase(wnd);
  wnd->DestroyWindow();
  delete wnd;
  return true;
}

void CPopupPagesWnd::DestroyAll() {
  // Works on a copy because each delete erases from the live set through the destructor, which
  // would invalidate an iterator running over it.
  const std::set<CPopupPagesWnd*> windows = OpenWindows();
  for (CPopupPagesWnd* wnd : windows) {
    if (wnd->m_pageContainer) wnd->m_pageContainer->Close();
    wnd->DestroyWindow();
    delete wnd;
  }
}

BOOL CPopupPagesWnd::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& res) {
  switch (msg) {
    case WM_INITDIALOG:
      OnInitDialog();
      res = 0;
      return TRUE;
    case WM_MOVE:
      if (m_mainWnd) ::PostMessageW(m_mainWnd, kMsgWindowMoved, reinterpret_cast<WPARAM>(m_hWnd), 0);
      return FALSE;
    case WM_SIZE:
      // The root padding and the buttons follow the size once set up.
      if (m_initialised && GetRoot()) {
        SOUI::SWindow* maxBtn = GetRoot()->FindChildByName(L"btn_max");
        SOUI::SWindow* restoreBtn = GetRoot()->FindChildByName(L"btn_restore");
        // Minimising matches neither value, so padding and buttons keep the state they had before.
        if (maxBtn && restoreBtn && (wp == SIZE_MAXIMIZED || wp == SIZE_RESTORED)) {
          const bool maximised = wp == SIZE_MAXIMIZED;
          GetRoot()->SetAttribute(L"padding", maximised ? L"5,5,5,5" : L"0,0,0,0", FALSE);
          restoreBtn->SetVisible(maximised ? TRUE : FALSE);
          maxBtn->SetVisible(maximised ? FALSE : TRUE);
        }
      }
      return FALSE;
    case kMsgPagesExitClassroom:
      // The text arrives as a HeapCopy from OnBrowserCommand and is owned here. It is not read;
      // the message alone closes the window, without the question OnBtnClose may ask.
      delete[] reinterpret_cast<wchar_t*>(lp);
      _Close();
      res = 0;
      return TRUE;
    case kMsgPagesText:
      delete[] reinterpret_cast<wchar_t*>(lp);
      res = 0;
      return TRUE;
    // Posted by the delayed thread in OnBtnClose. It goes straight to _Close, since OnBtnClose
    // would return at once while m_leaving is set.
    case kMsgPagesClose:
      _Close();
      res = 0;
      return TRUE;
    default:
      return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, res);
  }
}

void CPopupPagesWnd::OnInitDialog() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Replaces the creation size with that of the work area: a work area 1920 wide and 1040 high
  // gives a window of 1920 by 1040. SWP_NOMOVE makes the zero position ignored, so centring has to
  // follow.
  SetWindowPos(nullptr, 0, 0, work.right - work.left, work.bottom - work.top, SWP_NOMOVE | SWP_NOZORDER);
  CenterWindow();
  if (SOUI::SWindow* title = GetRoot() ? GetRoot()->FindChildByName(L"browtitle") : nullptr)
    title->SetWindowText(m_title);
  _CreatePages();
  ::SetForegroundWindow(m_hWnd);
  // Set last, so WM_SIZE messages caused by the resizing above leave padding and buttons alone.
  m_initialised = true;
}

void CPopupPagesWnd::_CreatePages() {
  if (!GetRoot()) return;
  if (!m_pageContainer) {
    SOUI::SWindow* made = GetRoot()->CreateChildren(L"<pageContainerWnd pos=\"0dp, 49dp, -0dp, -0dp\" />");
    // The class is checked before the static_cast below, because the layout text alone does not
    // prove which type was created.
    if (!made || !made->IsClass(Korvel::STabPageContainerWnd::GetClassName())) {
      GLog::ErrorLog("CPopupPagesWnd::_CreatePages -> no page container");
      return;
    }
    m_pageContainer = static_cast<Korvel::STabPageContainerWnd*>(made);
  }
  std::vector<std::pair<int, std::wstring>> buttons;
  bool first = true;
  for (const auto& [index, record] : m_pages) {
    // The first record is always added as selected, and so is each later one flagged as default.
    // With flags 0, 0, 1 the first and third get true.
    const bool select = record.isDefault != 0 || first;
    first = false;
    Korvel::CTabPage* page = m_factory ? m_factory->CreatePage(record, m_pageContainer) : nullptr;
    // A page that could not be made gets no button either, so the strip never offers an id without
    // a page.
    if (!page) continue;
    m_pageContainer->AddPage(index, page, select, select);
    if (auto* browserPage = dynamic_cast<Korvel::CCefPageWrap*>(page)) {
      // With a single record its title becomes the fixed window title. Otherwise m_title keeps the
      // constructor's value, and while that is empty the handler below shows the title reported by
      // whichever page changed last.
      if (m_pages.size() == 1) {
        m_title = record.title;
        if (SOUI::SWindow* title = GetRoot()->FindChildByName(L"browtitle")) title->SetWindowText(m_title);
      }
      if (Korvel::CefWnd* pageWnd = browserPage->GetPageWnd()) {
        SOUI::SEventSet* events = pageWnd->GetEventSet();
        events->subscribeEvent(Korvel::EVT_TITLE_CHANGE, [this](SOUI::EventArgs* evt) {
          auto* change = static_cast<Korvel::EventTitleChange*>(evt);
          if (m_title.empty() && GetRoot()) {
            if (SOUI::SWindow* title = GetRoot()->FindChildByName(L"browtitle")) title->SetWindowText(change->title);
          }
          return false;
        });
        events->subscribeEvent(Korvel::EVT_WEBVIEW_NOTIFY,
                               [this](SOUI::EventArgs* evt) { return OnBrowserCommand(evt); });
        pageWnd->SetHostHwnd(m_hWnd);
      }
    }
    buttons.emplace_back(index, record.title);
  }
  _CreateTabButtons(buttons);
}

void CPopupPagesWnd::_CreateTabButtons(const std::vector<std::pair<int, std::wstring>>& buttons) {
  if (!m_buttonStrip) {
    // Created hidden and shown only from two buttons up, so one page appears without a tab bar.
    // The strip is connected to the container in either case.
    SOUI::SWindow* made = GetRoot()->CreateChildren(L"<btnContainerWnd pos=\"0dp,0dp,-80dp, @40dp\" visible=\"0\" />");
    if (!made || !made->IsClass(Korvel::STabButtonContainerWnd::GetClassName())) {
      GLog::ErrorLog("CPopupPagesWnd::_CreateTabButtons -> no button strip");
      return;
    }
    m_buttonStrip = static_cast<Korvel::STabButtonContainerWnd*>(made);
  }
  if (buttons.size() >= 2) {
    for (const auto& [id, title] : buttons) m_buttonStrip->AddButton(id, title);
    m_buttonStrip->SetShow(true);
  }
  if (m_pageContainer) m_buttonStrip->Connect(m_pageContainer);
}

bool CPopupPagesWnd::OnBrowserCommand(SOUI::EventArgs* evt) {
  auto* notify = static_cast<Korvel::EventWebViewNotify*>(evt);
  const std::wstring name = notify->name.c_str();
  if (name.empty()) return true;
  if (name == L"exitClassroom") {
    // SendMessage runs the handler, and with it _Close, before returning. The object survives this
    // because _Close only hides the window and posts the request to delete it.
    SendMessage(kMsgPagesExitClassroom, 0, reinterpret_cast<LPARAM>(HeapCopy(notify->argument.c_str())));
  } else if (name == L"NotifyError" && m_mainWnd) {
    wchar_t* copy = HeapCopy(notify->argument.c_str());
    // A successful post passes the copy to the main window; after a failed one nobody will receive
    // it, so it is freed here.
    if (!::PostMessageW(m_mainWnd, kMsgPageNotifyError, 0, reinterpret_cast<LPARAM>(copy))) delete[] copy;
  }
  return true;
}

BOOL CPopupPagesWnd::_HandleEvent(SOUI::EventArgs* evt) {
  if (evt->GetID() != SOUI::EVT_CMD) return SHostWnd::_HandleEvent(evt);
  const std::wstring name = evt->nameFrom.c_str();
  if (name == L"btn_close") {
    OnBtnClose();
  } else if (name == L"btn_min") {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"btn_max") {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == L"btn_restore") {
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  } else if (name == L"btn_refresh") {
    OnRefresh();
  } else {
    return SHostWnd::_HandleEvent(evt);
  }
  return TRUE;
}

void CPopupPagesWnd::OnRefresh() {
  auto* animation = GetRoot() ? dynamic_cast<SOUI::SGifPlayer*>(GetRoot()->FindChildByName(L"aniRefresh")) : nullptr;
  // Clicks are dropped while the refresh animation plays, which limits how often the pages reload.
  // Without an animation in the layout each click reloads.
  if (animation && animation->IsPlaying()) return;
  if (animation) animation->Start();
  if (m_pageContainer) m_pageContainer->Reload();
}

void CPopupPagesWnd::OnBtnClose() {
  if (m_leaving || m_closed) return;
  // Only page mode 1 asks first, and any answer but 1 leaves the window open with no state
  // changed, so the button can be used again.
  if (m_pageMode == 1) {
    const std::wstring message = m_identity == 1 ? L"@string/msgbox_confirmLeaveClassRoom_teacher"
                                                 : L"@string/msgbox_confirmLeaveClassRoom_student";
    int result = 0;
    if (Confirm()) {
      result = Confirm()(m_hWnd, message, L"@string/btn_leave_classroom_yes", L"@string/btn_leave_classroom_no");
    } else {
      result = SOUI::SMessageBox(m_hWnd, message, L"@string/tip_common_header", MB_OKCANCEL) == IDOK ? 1 : 0;
    }
    if (result != 1) return;
  }
  if (m_liveMode == 4) {
    // Blocks further clicks during the delay, which would otherwise run the script and start a
    // thread again.
    m_leaving = true;
    if (m_pageContainer) m_pageContainer->RunScript(kAttendanceLeaveScript);
    const HWND self = m_hWnd;
    // The page needs a moment to send the record; the task only posts.
    std::thread([self] {
      Sleep(kAttendanceLeaveDelayMs);
      ::PostMessageW(self, kMsgPagesClose, 0, 0);
    }).detach();
    return;
  }
  _Close();
}

void CPopupPagesWnd::_Close() {
  if (m_closed) return;
  m_closed = true;
  if (m_pageContainer) m_pageContainer->Close();
  ShowWindow(SW_HIDE);
  if (m_pageContainer) m_pageContainer->Close();
  // Must be set before the post, because DestroyFromMainWnd refuses a window without it. If the
  // post fails the object stays in the live set until DestroyAll.
  m_handedOver = true;
  if (!m_mainWnd || !::PostMessageW(m_mainWnd, kMsgDestroyPagesWnd, reinterpret_cast<WPARAM>(this), 0))
    GLog::ErrorLog("CPopupPagesWnd::_Close -> the main window was not told; the window waits for the end");
}

}  // namespace KorvelClient

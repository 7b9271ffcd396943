/*
 * Drives the entry into a classroom as a chain of steps: fetch the cookies, ask the live mode, ask
 * the class information that mode needs, open the room. m_step holds the next step. A step that
 * waits ends in a message to the main window, whose handler calls EnterClassSteps again.
 * m_generation grows with every accepted entry and travels with cookies and replies, so that late
 * ones can be recognised. Replies are parsed in the request's callback and cross over as a
 * PostedResult that the receiver owns.
 */
#include "client/ClassEntry.h"

#include <cjson/cJSON.h>

#include "GLog.h"
#include "browser/BridgeOrigin.h"
#include "client/BridgeArgument.h"
#include "client/LiveLaunch.h"
#include "client/PopupPages.h"
#include "common/Convert.h"
#include "common/TestMode.h"
#include "common/WinHelper.h"
#include "soui/SMessageBox.h"

namespace KorvelClient {

namespace {

// m_waitingKind holds one of these, or -1 while no answer is awaited.
enum ResultKind { kLiveModeResult = 0, kWebCastResult = 1, kZegoResult = 2 };

}  // namespace

// A reply read on a worker, on its way to the UI thread.
struct CClassEntry::PostedResult {
  std::uint32_t generation = 0;
  int kind = kLiveModeResult;
  std::int64_t lessonId = 0;  // as the query asked it
  EntryReplyResult result;
};

CClassEntry::CClassEntry(IClassEntryData* data, Hooks hooks) : m_data(data), m_hooks(std::move(hooks)) {}

void CClassEntry::OnEnterClassroom(LPARAM lParam) {
  // Takes over the text the message carries, which must come from new[]. A null pointer becomes an
  // empty text, which does not parse and so starts nothing.
  std::unique_ptr<wchar_t[]> owned(reinterpret_cast<wchar_t*>(lParam));
  OnEnterClassroom(owned ? std::wstring(owned.get()) : std::wstring());
}

void CClassEntry::OnEnterClassroom(const std::wstring& argument) {
  cJSON* root = ParseBridgeJson(argument, "CMainDlg::OnEnterClassroom");
  // Returning before anything is reset leaves an entry already under way as it was.
  if (!root) return;
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, "lessonId");
  // A missing id or a JSON number gives an empty text; the cookies are still fetched, and Query
  // then stops the chain. The text is copied before the tree is deleted.
  std::wstring lessonId = cJSON_IsString(item) && item->valuestring ? Utf8ToWide(item->valuestring) : std::wstring();
  cJSON_Delete(root);
  // Only digits reach the run data: the lesson id goes onto the live
  // program's command line.
  if (!lessonId.empty() && !IsLessonIdText(lessonId)) {
    GLog::ErrorLogFmt("CMainDlg::OnEnterClassroom -> lessonId refused (%zu characters, not %zu digits at most)",
                      lessonId.size(), kMaxLessonIdDigits);
    lessonId.clear();
  }
  GLog::InfoLogFmt("-----------> enterClassroom = %s", WideStringToUtf8(lessonId).c_str());

  SetTestMode(false);
  // From here on, cookies still under way for an earlier entry no longer match.
  ++m_generation;
  m_data->SetLessonId(lessonId);
  // Nothing of an earlier entry may steer this one.
  m_data->SetLiveMode(0);
  m_data->SetLessonEntry(ClassLessonEntry{});
  // -1 equals no kind, so TakeResult drops any answer that arrives before Query asks anew.
  m_waitingKind = -1;
  m_step = 0;
  EnterClassSteps();
}

void CClassEntry::EnterClassSteps() {
  const int step = m_step;
  if (step >= 5) return;
  // Raised before the step runs, because a step may call back into this method. With mode 3, step
  // 2 calls it at once and must find 3 here; step 3 then does the same and finds 4.
  m_step = step + 1;
  switch (step) {
    case 0:
      StartQueryMainCookies(kCookiesForClassEntry);
      break;
    case 1:
      QueryLiveMode();
      break;
    case 2:
      QueryClassInfoByLiveMode();
      break;
    case 3:
      OpenClassroomByLiveMode();
      break;
    default:
      break;
  }
}

void CClassEntry::StartQueryMainCookies(int option) {
  CefRefPtr<CefCookieVisitor> visitor = new MyCefCookieVisitor(m_mainWnd, option, m_generation, m_data);
  const std::wstring url = m_hooks.homePageUrl ? m_hooks.homePageUrl() : std::wstring();
  bool started = false;
  if (m_hooks.visitCookies) {
    started = m_hooks.visitCookies(url, visitor);
  } else if (CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr)) {
    // The true asks for HttpOnly cookies as well.
    started = manager->VisitUrlCookies(CefString(url), true, visitor);
  }
  if (!started) {
    GLog::ErrorLog("CMainDlg::_StartQueryMainCookies -> the cookie visit did not start");
  } else {
    GLog::InfoLogFmt("CMainDlg::_StartQueryMainCookies -> cookies of %s, for %d",
                     Korvel::BridgeOrigin::OriginOf(WideStringToUtf8(url)).c_str(), option);
  }
  // Released here or, once the visit ends, by the engine: the visitor's end
  // finishes the step either way.
}

void CClassEntry::OnCookiesReady(WPARAM wParam, LPARAM lParam) {
  if (wParam != kCookiesForClassEntry) return;
  GLog::InfoLog("CMainDlg::EnterClassSteps -> cookies are in");
  if (static_cast<std::uint32_t>(lParam) != m_generation) {
    GLog::InfoLog("CMainDlg::EnterClassSteps -> cookies of an earlier entry ignored");
    return;
  }
  EnterClassSteps();
}

void CClassEntry::QueryLiveMode() { Query("/wx-live/getLiveMode.json", kEntryMsgLiveModeResult, kLiveModeResult); }

void CClassEntry::QueryClassInfoByLiveMode() {
  // Modes 1, 2 and 4 wait for a reply. Mode 3 needs no class information and goes straight on; any
  // other value, such as the 0 of a fresh entry, ends the chain here.
  switch (m_data->GetLiveMode()) {
    case 1:
    case 2:
      Query("/wx-live/getSYBJYClassroomInfo.json", kEntryMsgClassInfoResult, kWebCastResult);
      break;
    case 4:
      Query("/wx-live/getCZegoUrl.json", kEntryMsgClassInfoResult, kZegoResult);
      break;
    case 3:
      EnterClassSteps();
      break;
    default:
      GLog::ErrorLog("CMainDlg::_QueryClassInfoByLiveMode -> no live mode");
      break;
  }
}

void CClassEntry::Query(const char* apiPath, UINT resultMessage, int kind) {
  const std::wstring lessonId = m_data->GetLessonId();
  if (lessonId.empty()) {
    GLog::ErrorLogFmt("%s -> no lesson id, nothing asked", apiPath);
    return;
  }
  if (!m_hooks.get) return;
  const std::wstring osVersion = m_hooks.osVersion ? m_hooks.osVersion() : [] {
    std::wstring version;
    GetOsVersion(&version);
    return version;
  }();
  const std::wstring fileVersion = m_hooks.fileVersion ? m_hooks.fileVersion() : std::wstring(L"0.0.0.1");
  // Taken as locals so that the callback works on copies and reads no member of this object from a
  // worker.
  const HWND mainWnd = m_mainWnd;
  const std::uint32_t generation = m_generation;
  const std::int64_t queried = LessonIdForQuery(lessonId);
  // Set before the request goes out, so an answer always finds what it is compared with.
  m_waitingKind = kind;
  m_waitingLessonId = queried;
  m_hooks.get(apiPath, queried,
              [=](bool ok, const std::string& reply) {
                auto* posted = new PostedResult;
                posted->generation = generation;
                posted->kind = kind;
                posted->lessonId = queried;
                if (ok) {
                  posted->result = kind == kLiveModeResult ? ParseLiveModeReply(reply)
                                   : kind == kWebCastResult
                                       ? ParseWebCastReply(reply)
                                       : ParseCZegoUrlReply(reply, osVersion, fileVersion);
                }
                const WPARAM success = posted->result.ok ? 1 : 0;
                // A successful post hands the result to the window's handler, which frees it
                // through OnResult; a failed one leaves it to be freed here.
                if (!PostMessageW(mainWnd, resultMessage, success, reinterpret_cast<LPARAM>(posted))) delete posted;
              });
}

CClassEntry::PostedResult* CClassEntry::TakeResult(LPARAM lParam, const char* what) {
  auto* posted = reinterpret_cast<PostedResult*>(lParam);
  if (!posted) return nullptr;
  // The answer this entry waits for: its own, or an earlier entry's to the
  // very same question (the engine drops a repeated request, so that answer
  // is the only one coming).
  const bool waited = posted->kind == m_waitingKind &&
                      (posted->generation == m_generation || posted->lessonId == m_waitingLessonId);
  // Say entry 4 asks for lesson 77 and entry 5 asks the same again: the answer carries generation
  // 4 but lesson 77, so entry 5 accepts it.
  if (!waited) {
    GLog::InfoLogFmt("CMainDlg::EnterClassSteps -> %s of an earlier entry ignored", what);
    delete posted;
    return nullptr;
  }
  // Should a second answer to the same question follow, it is dropped instead of moving the chain
  // on twice.
  m_waitingKind = -1;
  return posted;
}

void CClassEntry::OnResult(WPARAM wParam, LPARAM lParam, const char* what) {
  std::unique_ptr<PostedResult> posted(TakeResult(lParam, what));
  if (!posted) return;
  const EntryReplyResult& result = posted->result;
  // A live-mode answer stores its mode (0 when it failed); a failed
  // class-information answer changes nothing.
  if (posted->kind == kLiveModeResult) {
    m_data->SetLiveMode(result.liveMode);
  } else if (result.ok) {
    m_data->SetLessonEntry(result.lesson);
    m_data->SetLiveMode(result.liveMode);
  }
  if (wParam == 1 && result.ok) {
    EnterClassSteps();
    return;
  }
  // The chain stays where it stopped; a new OnEnterClassroom starts it again from step 0.
  if (m_hooks.showQueryFailure) {
    m_hooks.showQueryFailure();
  } else {
    SOUI::SMessageBox(m_mainWnd, L"@string/error_msg_queryClassInfo_failed", L"@string/tip_common_header", MB_OK);
  }
}

void CClassEntry::OnLiveModeResult(WPARAM wParam, LPARAM lParam) { OnResult(wParam, lParam, "live mode"); }

void CClassEntry::OnClassInfoResult(WPARAM wParam, LPARAM lParam) { OnResult(wParam, lParam, "class information"); }

void CClassEntry::OpenClassroomByLiveMode() {
  const int liveMode = m_data->GetLiveMode();
  switch (liveMode) {
    case 3:
      // Posted, so the room opens only after this handler has returned to the message loop.
      if (!PostMessageW(m_mainWnd, kEntryMsgOpenLiveRoom, 0, 0)) GLog::ErrorLog("CMainDlg::_OpenClassroomByLiveMode -> post failed");
      EnterClassSteps();
      break;
    case 1: {
      const ClassLessonEntry entry = m_data->GetLessonEntry();
      if (m_hooks.showWebCast) m_hooks.showWebCast(Utf8StringToWide(entry.url));
      break;
    }
    case 2:
    case 4: {
      const ClassLessonEntry entry = m_data->GetLessonEntry();
      Korvel::PopupPageInfo page;
      page.isDefault = 1;
      page.index = 0;
      page.showType = 0;
      page.url = Utf8StringToWide(entry.url);
      page.title = entry.lessonName;
      if (m_hooks.openTabPages) m_hooks.openTabPages(liveMode, 1, false, {{0, page}});
      else OpenTabPagesWnd(m_mainWnd, liveMode, 1, false, {{0, page}});
      EnterClassSteps();
      break;
    }
    default:
      break;
  }
}

// The data pointer is not owned and is used when the visit ends, so it must stay valid until the
// visitor is gone.
MyCefCookieVisitor::MyCefCookieVisitor(HWND mainWnd, int option, std::uint32_t generation, IClassEntryData* data)
    : m_mainWnd(mainWnd), m_option(option), m_generation(generation), m_data(data) {}

MyCefCookieVisitor::~MyCefCookieVisitor() {
  // A site without cookies is never visited; the step still ends.
  Finish();
}

bool MyCefCookieVisitor::Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) {
  // The visit only reads: false keeps the cookie in the browser's store.
  deleteCookie = false;
  if (m_finished) return true;
  const std::string name = cookie.name.ToString();
  const std::string value = cookie.value.ToString();
  // The 2 stands for "=" and ";". After "a=1" (3 bytes), a cookie b with value 2 adds 4, giving
  // the 7 bytes of "a=1;b=2".
  const size_t added = name.size() + value.size() + 2;
  // A cookie that does not fit is left out whole, never cut; a shorter one after it may still be
  // added.
  if (m_text.size() + added > kMaxCookieTextBytes) {
    if (!m_overflowLogged) {
      GLog::ErrorLogFmt("MyCefCookieVisitor -> cookies beyond %zu bytes left out", kMaxCookieTextBytes);
      m_overflowLogged = true;
    }
  } else if (m_text.empty() || count == 0) {
    m_text = name + "=" + value;
  } else {
    m_text += ";" + name + "=" + value;
  }
  // count starts at 0, so the last of three cookies has count 2. The destructor's later Finish
  // then does nothing.
  if (count + 1 == total) Finish();
  return true;
}

void MyCefCookieVisitor::Finish() {
  if (m_finished) return;
  m_finished = true;
  // Stored before the post, so the handler finds the cookies in place when the message reaches it.
  if (m_data) m_data->SetCookieText(m_text);
  if (!PostMessageW(m_mainWnd, kMsgCookiesReady, static_cast<WPARAM>(m_option), static_cast<LPARAM>(m_generation)))
    GLog::ErrorLog("MyCefCookieVisitor -> the main window was not told that the cookies are in");
}

}  // namespace KorvelClient

// The class entry of the main window: five steps from a page's
// enterClassroom to the class opened by its live mode (cookies, live mode,
// class information, open). One counter on the UI thread drives it; replies
// are read on the transfer workers into heap records posted to the main
// window, and the UI thread applies a record only when it answers the query
// the running entry waits on, so a late answer to an earlier entry changes
// nothing (unless it answers the very same question).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "browser/TabPage.h"
#include "cef/CefCookie.h"

namespace KorvelClient {

// The main window's messages of the entry.
inline constexpr UINT kEntryMsgOpenLiveRoom = WM_USER + 3;
inline constexpr UINT kEntryMsgEnterClassroom = WM_USER + 4;
inline constexpr UINT kMsgCookiesReady = WM_USER + 7;
inline constexpr UINT kEntryMsgLiveModeResult = WM_USER + 16;
inline constexpr UINT kEntryMsgClassInfoResult = WM_USER + 17;

// What a cookie query is for.
enum QueryMainCooliesOpt { kCookiesForClassEntry = 0, kCookiesForLogUpload = 1 };

// The lesson as the class-information reply gives it.
struct ClassLessonEntry {
  std::int64_t lessonId = 0;
  std::wstring lessonName;
  std::string url;  // UTF-8
};

// The entry's part of the run data. Reached on the UI thread only: replies
// reach it through the posted records.
class IClassEntryData {
 public:
  virtual ~IClassEntryData() = default;
  virtual void SetLessonId(const std::wstring& lessonId) = 0;
  virtual std::wstring GetLessonId() const = 0;
  virtual void SetLiveMode(int liveMode) = 0;
  virtual int GetLiveMode() const = 0;
  virtual void SetLessonEntry(const ClassLessonEntry& entry) = 0;
  virtual ClassLessonEntry GetLessonEntry() const = 0;
  virtual void SetCookieText(const std::string& cookieText) = 0;
  virtual std::string GetCookieText() const = 0;
};

// A plain holder of those values.
class ClassEntryDataStore : public IClassEntryData {
 public:
  void SetLessonId(const std::wstring& lessonId) override { m_lessonId = lessonId; }
  std::wstring GetLessonId() const override { return m_lessonId; }
  void SetLiveMode(int liveMode) override { m_liveMode = liveMode; }
  int GetLiveMode() const override { return m_liveMode; }
  void SetLessonEntry(const ClassLessonEntry& entry) override { m_entry = entry; }
  ClassLessonEntry GetLessonEntry() const override { return m_entry; }
  void SetCookieText(const std::string& cookieText) override { m_cookieText = cookieText; }
  std::string GetCookieText() const override { return m_cookieText; }

 private:
  std::wstring m_lessonId;
  int m_liveMode = 0;
  ClassLessonEntry m_entry;
  std::string m_cookieText;
};

// ---------------------------------------------------------------- replies

// The service's 0..3 as 1..4, anything else 0.
int MapLiveMode(std::int64_t serviceValue);
// The number the query carries: the id's leading digits (0 when none).
std::int64_t LessonIdForQuery(const std::wstring& lessonId);

// What one reply gave; any thread.
struct EntryReplyResult {
  bool ok = false;
  int liveMode = 0;
  bool hasLesson = false;
  ClassLessonEntry lesson;
};

// getLiveMode: ok when the live mode is not 0.
EntryReplyResult ParseLiveModeReply(const std::string& text);
// getSYBJYClassroomInfo (live modes 1 and 2).
EntryReplyResult ParseWebCastReply(const std::string& text);
// getCZegoUrl (live mode 4): the page address with the lesson, the platform
// "win(<osVersion>)" and the client version; the values are percent-encoded
// and a "?" already in the address is continued with "&".
EntryReplyResult ParseCZegoUrlReply(const std::string& text, const std::wstring& osVersion,
                                    const std::wstring& fileVersion);

// ---------------------------------------------------------------- entry

// UI thread only.
class CClassEntry {
 public:
  // One GET of the web API: apiPath with "?lessonId=<n>"; done gets the
  // reply text (ok false on a transfer failure) on a transfer worker, once.
  using WebGet = std::function<void(const char* apiPath, std::int64_t lessonId,
                                    std::function<void(bool ok, const std::string& reply)> done)>;

  struct Hooks {
    WebGet get;
    // The home page's current address, whose cookies the entry carries.
    std::function<std::wstring()> homePageUrl;
    // Null: the engine's global cookie manager.
    std::function<bool(const std::wstring& url, CefRefPtr<CefCookieVisitor> visitor)> visitCookies;
    // Live mode 1: the modal web-cast entering window.
    std::function<void(const std::wstring& url)> showWebCast;
    // Live modes 2 and 4: a tab-pages window of the one record (null: the
    // pages window of this client).
    std::function<void(int liveMode, int pageMode, bool entering, const std::map<int, Korvel::PopupPageInfo>& pages)>
        openTabPages;
    // A failed query: the message dialog over the main window (null: the
    // toolkit's box with the same texts).
    std::function<void()> showQueryFailure;
    // Null: the system's "major.minor" and "0.0.0.1".
    std::function<std::wstring()> osVersion;
    std::function<std::wstring()> fileVersion;
  };

  CClassEntry(IClassEntryData* data, Hooks hooks);
  void SetMainWnd(HWND mainWnd) { m_mainWnd = mainWnd; }

  // WM_USER+4: the bridge argument (a heap wide text, freed here).
  void OnEnterClassroom(LPARAM lParam);
  void OnEnterClassroom(const std::wstring& argument);
  // Runs the step of the counter and moves it on.
  void EnterClassSteps();
  // Starts a cookie query; its end posts WM_USER+7 with the option.
  void StartQueryMainCookies(int option);
  // WM_USER+7 of an entry (wParam 0): the next step when it is this entry's.
  void OnCookiesReady(WPARAM wParam, LPARAM lParam);
  // WM_USER+16 and WM_USER+17: lParam the heap result record, freed here.
  void OnLiveModeResult(WPARAM wParam, LPARAM lParam);
  void OnClassInfoResult(WPARAM wParam, LPARAM lParam);
  // Step 3, also the settings menu's test entry.
  void OpenClassroomByLiveMode();

  int GetStep() const { return m_step; }
  std::uint32_t GetGeneration() const { return m_generation; }

 private:
  void QueryLiveMode();
  void QueryClassInfoByLiveMode();
  void Query(const char* apiPath, UINT resultMessage, int kind);
  // The record for this entry, else null (and the record freed).
  struct PostedResult;
  PostedResult* TakeResult(LPARAM lParam, const char* what);
  void OnResult(WPARAM wParam, LPARAM lParam, const char* what);

  IClassEntryData* const m_data;
  Hooks m_hooks;
  HWND m_mainWnd = nullptr;
  int m_step = 0;
  // Every enterClassroom starts a new entry; replies carry the one they serve.
  std::uint32_t m_generation = 0;
  // The query the entry waits on (-1: none) and the lesson it asked for.
  int m_waitingKind = -1;
  std::int64_t m_waitingLessonId = 0;
};

// Builds the cookie text of one visit ("a=1;b=2") and, when the visit ends
// (after the last cookie, or without any cookie, when the engine lets the
// visitor go), stores it and posts WM_USER+7 once with the option and the
// entry's generation. UI thread (the engine visits there).
class MyCefCookieVisitor : public CefCookieVisitor {
 public:
  // The engine's cookies of one site are few; more is a page filling the
  // store, and the text stays bounded.
  static constexpr size_t kMaxCookieTextBytes = 16 * 1024;

  MyCefCookieVisitor(HWND mainWnd, int option, std::uint32_t generation, IClassEntryData* data);
  ~MyCefCookieVisitor() override;
  bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) override;

 private:
  void Finish();

  HWND m_mainWnd;
  int m_option;
  std::uint32_t m_generation;
  IClassEntryData* m_data;
  std::string m_text;
  bool m_finished = false;
  bool m_overflowLogged = false;
};

}  // namespace KorvelClient

// The launch of the live program: its command line, the start with the login
// cookie handed over on its standard input, and the look-up of a live window
// that already runs. UI thread only (the start writes one short line into a
// pipe whose buffer holds it, so it never waits on the child).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace KorvelClient {

inline constexpr const wchar_t* kLiveWindowClass = L"SOUIHOST";
inline constexpr const wchar_t* kLiveWindowTitle = L"Korvel直播教室";
inline constexpr const wchar_t* kLiveExeName = L"KorvelLive.exe";
// The query writes the lesson id as a 64-bit number.
inline constexpr size_t kMaxLessonIdDigits = 18;
// The scrambled line (two characters a byte and its newline) must fit the
// pipe's buffer and the live side's input limit.
inline constexpr size_t kMaxLaunchCookieBytes = 32767;

// 1 to kMaxLessonIdDigits decimal digits and nothing else, so that a lesson
// id can never add items to the live program's command line.
bool IsLessonIdText(const std::wstring& lessonId);

// What the command line carries besides the cookie.
struct LiveLaunchValues {
  std::wstring fileVersion;
  int identity = 0;
  bool testMode = false;
  std::wstring lessonId;
  std::wstring logFilePrefix;
  std::wstring lsStartTime;
  std::wstring osBit;
  std::wstring osName;
  std::wstring regMacAddr;
};

// "\"<exeDir>KorvelLive.exe\" " and the eleven key=value items, each ended by
// ",", in key order; loginCookies reads "stdin" (the cookie never goes on a
// command line, where every process of the user can read it). False, and
// nothing written, when the folder holds a quote or a value would not stay
// one item.
bool BuildLiveCommandLine(const std::wstring& exeDir, const LiveLaunchValues& values, std::wstring& commandLine);

// Starts the command line shown, with the scrambled cookie text as one line
// on the child's standard input, which is then closed; both handles of the
// child are closed at once. On failure error holds the system error code.
bool StartLiveProgram(const std::wstring& commandLine, const std::string& cookieText, DWORD& error);

// The string-table text with its one integer in place of the first "%d";
// nothing else of the text is read as a format.
std::wstring FormatWithOneInteger(const std::wstring& format, long long value);

// The main window's side of the launch (WM_USER+3). UI thread only.
class CLiveRoomLauncher {
 public:
  struct Hooks {
    // Whether a live process runs; with terminate it ends each one it sees.
    std::function<bool(bool terminate)> findLiveProcess;
    // Reads the settings file again, so the running settings hold what the
    // live program will read.
    std::function<void()> reloadSettings;
    // The data centre's lesson, cookie text and machine texts.
    std::function<LiveLaunchValues()> values;
    std::function<std::string()> cookieText;
    // Null: StartLiveProgram.
    std::function<bool(const std::wstring& commandLine, const std::string& cookieText, DWORD& error)> start;
    // Null: the executable folder of the paths table.
    std::function<std::wstring()> exeDir;
  };

  explicit CLiveRoomLauncher(Hooks hooks);
  void SetMainWnd(HWND mainWnd) { m_mainWnd = mainWnd; }

  // WM_USER+3: a text in lParam is freed without use.
  void OnOpenLiveRoom(LPARAM lParam);
  void DoOpenLiveRoom(HWND owner, const LiveLaunchValues& values, const std::string& cookieText);
  // True when a visible live window exists; tip: the "already open" box over
  // the main window; activate: restore it and bring it to the front.
  bool CheckLiveWnd(bool showTip, bool activate);
  static HWND FindVisibleLiveWnd();
  bool OpenLiveRoom(const LiveLaunchValues& values, const std::string& cookieText, int& error);

 private:
  void ShowLaunchFailure(int error);

  Hooks m_hooks;
  HWND m_mainWnd = nullptr;
};

}  // namespace KorvelClient

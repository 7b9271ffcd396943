/*
 * Starts the live classroom program, or brings its window forward when one is already up.
 * OnOpenLiveRoom collects the values and cookies through hooks, DoOpenLiveRoom deals with a
 * process that is already there, and OpenLiveRoom checks the lesson id, builds the command line
 * and launches. The command line says just "stdin" for the cookies; StartLiveProgram writes their
 * text to a pipe named as the child's standard input. A failed launch yields a Windows error code,
 * which is logged and shown to the user.
 */
#include "client/LiveLaunch.h"

#include <cwchar>

#include "GLog.h"
#include "common/AppPaths.h"
#include "common/Convert.h"
#include "common/ParamMap.h"
#include "common/WinHelper.h"
#include "soui/SMessageBox.h"
#include "soui/SResProvider.h"

namespace KorvelClient {

namespace {

// Gives an empty string when the system has no text for the code. FORMAT_MESSAGE_IGNORE_INSERTS is
// needed because some system texts contain %1 and no arguments are passed.
std::string SystemErrorText(DWORD error) {
  wchar_t text[512] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 512, nullptr);
  return length ? WideToUtf8(text) : std::string();
}

}  // namespace

// Accepts 1 to kMaxLessonIdDigits ASCII digits. Signs, spaces and digits of other scripts fail,
// while leading zeros pass.
bool IsLessonIdText(const std::wstring& lessonId) {
  if (lessonId.empty() || lessonId.size() > kMaxLessonIdDigits) return false;
  for (wchar_t c : lessonId) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

bool BuildLiveCommandLine(const std::wstring& exeDir, const LiveLaunchValues& values, std::wstring& commandLine) {
  // The folder is placed between quotes below; a quote inside it would end the program path early
  // and turn the rest into arguments.
  if (exeDir.find(L'"') != std::wstring::npos) {
    GLog::ErrorLog("BuildLiveCommandLine -> the program folder holds a quote");
    return false;
  }
  ParamMap params(std::wstring(), L",");
  const std::pair<const wchar_t*, std::wstring> items[] = {
      {L"fileVersion", values.fileVersion},
      {L"identity", std::to_wstring(values.identity)},
      {L"ismockenabled", values.testMode ? L"1" : L"0"},
      {L"lessonID", values.lessonId},
      {L"logFilePrefix", values.logFilePrefix},
      {L"loginCookies", L"stdin"},
      {L"lsStartTime", values.lsStartTime},
      {L"osBit", values.osBit},
      {L"osName", values.osName},
      {L"regMacAddr", values.regMacAddr},
      {L"startType", L"mainstartup"},
  };
  for (const auto& [key, value] : items) {
    // The map refuses a value that would split into other items; such a
    // value is a fault, never something to pass on cut.
    if (value.find(L',') != std::wstring::npos) {
      GLog::ErrorLogFmt("BuildLiveCommandLine -> the value of %s cannot be written", WideToUtf8(key).c_str());
      return false;
    }
    params.Set(key, value);
  }
  // Folder and file name are joined with nothing between them, so one of the two has to supply the
  // backslash. commandLine is written only on success.
  commandLine = L"\"" + exeDir + kLiveExeName + L"\" " + params.ToString();
  return true;
}

// True means the process was started, even if the cookie line could not be written afterwards. On
// false, error holds the reason.
bool StartLiveProgram(const std::wstring& commandLine, const std::string& cookieText, DWORD& error) {
  error = 0;
  // The limit counts the plain text, before scrambling and the closing newline.
  if (cookieText.size() > kMaxLaunchCookieBytes) {
    GLog::ErrorLogFmt("StartLiveProgram -> the cookie text of %zu bytes is above %zu", cookieText.size(),
                      kMaxLaunchCookieBytes);
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
    error = GetLastError();
    return false;
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.wShowWindow = SW_SHOW;
  si.hStdInput = readEnd;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line buffer, so it gets a private copy and not the
  // caller's const string.
  std::wstring line = commandLine;
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // Read at once, because the CloseHandle below could replace the last error.
  if (!started) error = GetLastError();
  // The child has its own copy of the read end; ours would keep its input
  // from ever ending.
  CloseHandle(readEnd);
  if (started) {
    // Closing these handles does not end the child; it just gives up our hold on it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The newline marks the end of the cookie text for a reader that takes one line.
    const std::string text = ScrambleHexString(cookieText) + "\n";
    DWORD written = 0;
    // A child that ended at once leaves a broken pipe; it is already running
    // without us, so this is only logged.
    if (!WriteFile(writeEnd, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
      GLog::ErrorLogFmt("StartLiveProgram -> the cookie line was not handed over (error %u)", GetLastError());
    }
  }
  // Closing the last write end is what gives a reader its end of input.
  CloseHandle(writeEnd);
  return started != FALSE;
}

// Puts the number in by hand instead of using the text as a printf format, so other percent signs
// stay as they are. With "failed (%d)" and 87, the marker is found at 8, two characters are
// skipped and the result is "failed (87)". A text without the marker comes back unchanged.
std::wstring FormatWithOneInteger(const std::wstring& format, long long value) {
  const size_t at = format.find(L"%d");
  if (at == std::wstring::npos) return format;
  return format.substr(0, at) + std::to_wstring(value) + format.substr(at + 2);
}

CLiveRoomLauncher::CLiveRoomLauncher(Hooks hooks) : m_hooks(std::move(hooks)) {}

void CLiveRoomLauncher::OnOpenLiveRoom(LPARAM lParam) {
  // The message owns this text and it is freed unread; the lesson comes from the values hook.
  delete[] reinterpret_cast<wchar_t*>(lParam);
  // Reloading comes first, so values taken from the settings are fresh when the next hook runs.
  if (m_hooks.reloadSettings) m_hooks.reloadSettings();
  const LiveLaunchValues values = m_hooks.values ? m_hooks.values() : LiveLaunchValues{};
  const std::string cookie = m_hooks.cookieText ? m_hooks.cookieText() : std::string();
  DoOpenLiveRoom(m_mainWnd, values, cookie);
}

// A missing lesson id ends quietly with a log line. Otherwise a running process with a visible
// window is activated, one without is ended first, and then a new one is launched.
void CLiveRoomLauncher::DoOpenLiveRoom(HWND /*owner*/, const LiveLaunchValues& values, const std::string& cookieText) {
  GLog::InfoLog("CMainDlg::_DoOpenLiveRoom() -> start");
  if (values.lessonId.empty()) {
    GLog::InfoLog("CMainDlg::_DoOpenLiveRoom() -> end : no lessonid");
    return;
  }
  // With false the hook just looks; the loop below passes true to end what it finds.
  bool running = m_hooks.findLiveProcess && m_hooks.findLiveProcess(false);
  if (running) {
    if (CheckLiveWnd(false, true)) {
      GLog::InfoLog("CMainDlg::_DoOpenLiveRoom() -> end");
      return;
    }
    GLog::ErrorLog("CMainDlg::_DoOpenLiveRoom() -> error: live exists, but window null, try to kill it!");
    // At most three tries with 50 ms after each, so this holds the caller for about 150 ms in
    // sleeps. The hook needs no null test here, since running could not be true without it.
    for (int pass = 0; pass < 3 && running; ++pass) {
      running = m_hooks.findLiveProcess(true);
      Sleep(50);
    }
  }
  if (running) {
    // The student asked to enter; a live program that cannot be ended must
    // not leave that without an answer.
    GLog::ErrorLog("CMainDlg::_DoOpenLiveRoom() -> a live process could not be ended");
    ShowLaunchFailure(ERROR_ACCESS_DENIED);
  } else {
    int error = 0;
    if (!OpenLiveRoom(values, cookieText, error)) ShowLaunchFailure(error);
  }
  GLog::InfoLog("CMainDlg::_DoOpenLiveRoom() -> end");
}

void CLiveRoomLauncher::ShowLaunchFailure(int error) {
  const SOUI::SStringW format = SOUI::SResProviderMgr::Strings().Get(L"err_common_callLiveFailed");
  SOUI::SMessageBox(nullptr, FormatWithOneInteger(format, error), L"@string/tip_common_header", MB_OK);
}

HWND CLiveRoomLauncher::FindVisibleLiveWnd() {
  HWND live = FindWindowW(kLiveWindowClass, kLiveWindowTitle);
  // A hidden window counts as none, which sends DoOpenLiveRoom on to ending that process.
  return live && IsWindowVisible(live) ? live : nullptr;
}

// The result says whether a visible live window exists; the two flags choose side effects and do
// not change it.
bool CLiveRoomLauncher::CheckLiveWnd(bool showTip, bool activate) {
  HWND live = FindVisibleLiveWnd();
  if (!live) return false;
  if (showTip) SOUI::SMessageBox(m_mainWnd, L"@string/main_tip_openliveexist", L"@string/tip_common_header", MB_OK);
  if (activate) {
    ShowWindow(live, SW_RESTORE);
    SetForegroundWindow(live);
  }
  return true;
}

// On false, error holds the code for ShowLaunchFailure. A start hook replaces StartLiveProgram and
// must fill in code itself when it fails.
bool CLiveRoomLauncher::OpenLiveRoom(const LiveLaunchValues& values, const std::string& cookieText, int& error) {
  error = 0;
  // Checked again here: whatever reaches the launch, a lesson id is digits.
  if (!IsLessonIdText(values.lessonId)) {
    GLog::ErrorLog(" CLoginLogic::OpenLiveRoom() -> the lesson id is not a decimal number");
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  const std::wstring exeDir = m_hooks.exeDir ? m_hooks.exeDir() : std::wstring(CAppPaths::GetInstance().GetExeDir());
  std::wstring commandLine;
  DWORD code = 0;
  bool started = false;
  if (!BuildLiveCommandLine(exeDir, values, commandLine)) {
    code = ERROR_INVALID_PARAMETER;
  } else {
    started = m_hooks.start ? m_hooks.start(commandLine, cookieText, code) : StartLiveProgram(commandLine, cookieText, code);
  }
  if (started) {
    GLog::InfoLog("CLoginLogic::OpenLiveRoom() -> Success!");
    return true;
  }
  error = static_cast<int>(code);
  GLog::ErrorLogFmt(" CLoginLogic::OpenLiveRoom() -> failed[%d] : %s", error, SystemErrorText(code).c_str());
  return false;
}

}  // namespace KorvelClient

/*
 * Collects the monitors and the shareable windows, with title and thumbnail, and keeps the latest
 * lists for the picker. CaptureSourceList builds both lists without holding m_lock and swaps them
 * in when complete, so readers are not blocked during the slow part. The getters hand out copies
 * of the lists that share the records, so a record lives on after a refresh while someone holds
 * it. The screen name format has a lock of its own, as it is set on one thread and read on
 * another.
 */
#include <algorithm>
#include <cwchar>

#include "GLog.h"
#include "common/Convert.h"
#include "ui/CaptureSelectDlg.h"
#include "win32/library.h"
#include "win32/toolhelp.h"
#include "win32/window.h"

namespace {

// The screen name's number goes where the format's "%d" is (the format is
// a resource text, never handed to a formatter); without one it is appended.
std::wstring ScreenName(const std::wstring& format, int number) {
  const std::wstring digits = std::to_wstring(number);
  // With number 2, "Screen %d" and "Screen" both give "Screen 2", and an empty format gives "2". A
  // second "%d" would stay as it is.
  const size_t at = format.find(L"%d");
  if (at == std::wstring::npos) return format.empty() ? digits : format + L" " + digits;
  return format.substr(0, at) + digits + format.substr(at + 2);
}

// Window texts come from other programs: code points that are no
// characters become U+FFFD, so later conversions cannot stumble on them.
std::wstring CleanTitle(const wchar_t* text, size_t length) {
  std::wstring out(text, length);
  for (wchar_t& c : out) {
    const auto v = static_cast<std::uint32_t>(c);
    // Control characters such as tab and newline are replaced too. Where wchar_t has 16 bits, both
    // halves of a surrogate pair match, so a character above U+FFFF becomes two U+FFFD.
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || v < 0x20) c = 0xFFFD;
  }
  return out;
}

bool ClassIs(const wchar_t* name, const wchar_t* want) { return std::wcscmp(name, want) == 0; }

// The screen name format, read on the UI thread at each opening.
std::mutex g_formatLock;
std::wstring g_screenNameFormat = L"%d";  // guarded by g_formatLock

}  // namespace

// The record owns its icon, which goes with the last shared pointer to the record. Copying the raw
// handle into a second record would destroy it twice.
CaptureWndInfo::~CaptureWndInfo() {
  if (icon) DestroyIcon(icon);
}

bool IsCapturableWindow(HWND hwnd) {
  if (GetWindowTextLengthW(hwnd) <= 0) return false;
  if (IsIconic(hwnd) || !IsWindowVisible(hwnd)) return false;
  // An owned window, such as a dialog of another window, counts just when it asks for its own
  // taskbar button with WS_EX_APPWINDOW.
  if (GetWindow(hwnd, GW_OWNER) && !(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)) & WS_EX_APPWINDOW))
    return false;
  wchar_t name[256] = {0};
  GetClassNameW(hwnd, name, 256);
  if (ClassIs(name, L"Progman") || ClassIs(name, L"Button")) return false;
  // From Windows 8 on these classes are the frames and core windows of Store apps, which are left
  // out.
  if (IsWindows8OrLater() && (ClassIs(name, L"ApplicationFrameWindow") || ClassIs(name, L"Windows.UI.Core.CoreWindow")))
    return false;
  return true;
}

// Created on first use and not deleted, so a detached worker can still use it while the process is
// ending.
CCaptureSourceCache* CCaptureSourceCache::GetInstance() {
  static CCaptureSourceCache* instance = new CCaptureSourceCache();
  return instance;
}

CCaptureSourceCache::CCaptureSourceCache() = default;

namespace {

// Looked up at each refresh: older systems lack it.
PFN_QueryFullProcessImageNameW QueryFullProcessImageNameExport() {
  HMODULE kernel = LoadLibraryW(L"kernel32.dll");
  return kernel ? reinterpret_cast<PFN_QueryFullProcessImageNameW>(GetProcAddress(kernel, "QueryFullProcessImageNameW"))
                : nullptr;
}

}  // namespace

void CCaptureSourceCache::Clear() {
  CCaptureList screens, windows;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    screens.swap(m_screens);
    windows.swap(m_windows);
  }
  // The records (and their icons) go outside the lock.
}

void CCaptureSourceCache::AddScreen(std::shared_ptr<CaptureWndInfo> info) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_screens.push_back(std::move(info));
}

// A window beyond kMaxWindows is dropped without notice to the caller.
void CCaptureSourceCache::AddWindow(std::shared_ptr<CaptureWndInfo> info) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_windows.size() < kMaxWindows) m_windows.push_back(std::move(info));
}

// The list is a copy but its records are shared with the cache and other callers, so treat them as
// read-only. GetScreens and GetWindows lock separately: a refresh between the two calls gives
// lists from different runs.
CCaptureList CCaptureSourceCache::GetScreens() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_screens;
}

CCaptureList CCaptureSourceCache::GetWindows() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_windows;
}

// Not for a thread that holds m_lock itself: try_lock on a std::mutex the caller already owns is
// undefined.
bool CCaptureSourceCache::IsLockFreeForTesting() {
  if (!m_lock.try_lock()) return false;
  m_lock.unlock();
  return true;
}

void CCaptureSourceCache::SetScreenNameFormat(const std::wstring& format) {
  std::lock_guard<std::mutex> lock(g_formatLock);
  g_screenNameFormat = format;
}

// Appends one record of kind 0 per monitor, numbered from 1 in the order EnumMonitorImages gives.
// The format is copied first so that g_formatLock is not held while the pictures are taken.
void CCaptureSourceCache::EnumScreens(CCaptureList& out) {
  std::wstring format;
  {
    std::lock_guard<std::mutex> lock(g_formatLock);
    format = g_screenNameFormat;
  }
  std::vector<CaptureThumbnail> thumbnails;
  EnumMonitorImages(thumbnails, kScreenThumbWidth, kScreenThumbHeight);
  int number = 1;
  for (const CaptureThumbnail& thumbnail : thumbnails) {
    auto info = std::make_shared<CaptureWndInfo>();
    info->kind = 0;
    info->title = ScreenName(format, number++);
    info->thumbnail = thumbnail;
    out.push_back(std::move(info));
  }
}

// Finds the path of a process's executable in two tries: GetModuleFileNameExW, which needs the
// right to read the process, then the optional query export. The path is written just on success;
// false means that neither way worked.
bool CCaptureSourceCache::_ImagePath(DWORD processId, PFN_QueryFullProcessImageNameW query, std::wstring* path) {
  wchar_t buffer[MAX_PATH] = {0};
  if (HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId)) {
    const DWORD n = GetModuleFileNameExW(process, nullptr, buffer, MAX_PATH);
    CloseHandle(process);
    if (n > 0) {
      path->assign(buffer, n);
      return true;
    }
  }
  if (!query) return false;
  // The image name needs only the limited right, which more processes grant.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return false;
  // Goes in as the buffer's capacity and comes back as the length without the terminator.
  DWORD size = MAX_PATH;
  const BOOL ok = query(process, 0, buffer, &size);
  CloseHandle(process);
  if (!ok || size == 0) return false;
  path->assign(buffer, std::min<DWORD>(size, MAX_PATH - 1));
  return true;
}

// Handles are gathered first and examined afterwards, so a window can close in between. The calls
// on it then fail and it is skipped, as is one without a readable process path, a title or an
// image.
void CCaptureSourceCache::EnumWindowsInto(CCaptureList& out) {
  std::vector<HWND> all;
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  const PFN_QueryFullProcessImageNameW query = QueryFullProcessImageNameExport();
  for (HWND hwnd : all) {
    if (out.size() >= kMaxWindows) {
      // The exchange gives the old value, so the message is written once and not at every refresh.
      if (!m_boundLogged.exchange(true))
        GLog::ErrorLogFmt("CCaptureSourceCache: more than %d windows to share, the rest are left out",
                          static_cast<int>(kMaxWindows));
      break;
    }
    if (!IsCapturableWindow(hwnd)) continue;
    DWORD processId = 0;
    GetWindowThreadProcessId(hwnd, &processId);
    if (processId == 0) continue;
    std::wstring path;
    if (!_ImagePath(processId, query, &path)) continue;
    wchar_t title[260] = {0};
    const int length = GetWindowTextW(hwnd, title, 260);
    if (length <= 0) continue;
    auto info = std::make_shared<CaptureWndInfo>();
    info->kind = 1;
    info->hwnd = hwnd;
    info->title = CleanTitle(title, static_cast<size_t>(length));
    // For a path ending in "\app.exe" the label is "[app.exe]:".
    info->label = L"[" + std::wstring(PathFindFileNameW(path.c_str())) + L"]:";
    // Comes before the icon is fetched, so a window without a picture costs no icon. A missing
    // icon, in contrast, does not drop the window.
    if (!CaptureWindowImage(hwnd, info->thumbnail, kWindowThumbWidth, kWindowThumbHeight)) continue;
    SHFILEINFOW file{};
    if (SHGetFileInfoW(path.c_str(), 0, &file, sizeof file, SHGFI_ICON | SHGFI_SMALLICON)) info->icon = file.hIcon;
    out.push_back(std::move(info));
  }
}

void CCaptureSourceCache::CaptureSourceList() {
  CCaptureList screens, windows;
  EnumScreens(screens);
  EnumWindowsInto(windows);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_screens.swap(screens);
    m_windows.swap(windows);
  }
  // The previous lists (and their icons) go here, outside the lock.
}

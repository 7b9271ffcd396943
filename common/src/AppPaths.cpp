#include "common/AppPaths.h"

#include <windows.h>

#include "GLog.h"
#include "common/Convert.h"
#include "common/FileUtil.h"
#include "files/SafeFiles.h"

namespace {

// "%s" plus one separator (none added when the text already ends with one).
std::wstring AsFolder(const std::wstring& path) {
  std::wstring folder = path;
  EnsureTrailingSlash(folder);
  return folder;
}

std::wstring SpecialFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, buffer, csidl, TRUE)) return std::wstring();
  return buffer;
}

// base + relative, made a folder of this user only; empty (and an error line)
// when something else is in its place, say a link another user planted in a
// shared TEMP.
std::wstring PrivateFolderBelow(const std::wstring& base, const std::wstring& relative) {
  const std::wstring folder = base + relative;
  const std::string why = files::MakePrivateFolder(WideStringToUtf8(folder), WideStringToUtf8(base));
  if (why.empty()) return folder;
  GLog::ErrorLogFmt("CAppPaths: folder cannot be used: %s", why.c_str());
  return std::wstring();
}

}  // namespace

CAppPaths& CAppPaths::GetInstance() {
  static CAppPaths instance;
  return instance;
}

CAppPaths::CAppPaths() {
  // 0: the executable's folder. A path that does not fit the buffer is cut,
  // and its "folder" would be some other one: no folder then.
  wchar_t exe[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    GLog::ErrorLog("CAppPaths: the executable path is unknown or longer than 259 characters; no files beside it");
  } else {
    std::wstring exePath(exe, n);
    const size_t sep = exePath.find_last_of(L"\\/");
    if (sep != std::wstring::npos) exePath.resize(sep == 0 ? 1 : sep);  // the root keeps its "/"
    exeDir_ = exePath.empty() ? std::wstring() : AsFolder(exePath);
  }

  // 2: TEMP, else documents, else application data. A TEMP too long for the
  // buffer counts as unset. TEMP itself may be a shared folder; what the
  // programs keep below it is this user's own.
  wchar_t temp[MAX_PATH] = {};
  const DWORD tempLength = GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
  std::wstring tempPath = tempLength > 0 && tempLength < MAX_PATH ? std::wstring(temp, tempLength) : std::wstring();
  if (tempPath.empty()) tempPath = SpecialFolder(CSIDL_PERSONAL);
  if (tempPath.empty()) tempPath = SpecialFolder(CSIDL_APPDATA);
  if (!tempPath.empty()) {
    tempDir_ = AsFolder(tempPath);
    CreateDirectoryTree(tempDir_);
  }

  // 1: application data.
  const std::wstring appData = SpecialFolder(CSIDL_APPDATA);
  if (!appData.empty()) appDataDir_ = AsFolder(appData);

  // 3, 4: below the temporary folder.
  if (!tempDir_.empty()) {
    downloadDir_ = PrivateFolderBelow(tempDir_, L"Korvel/student/download/");
    resourceCacheDir_ = PrivateFolderBelow(tempDir_, L"Korvel/student/resources/");
  }

  // 5-9: beside the executable.
  if (exeDir_.empty()) return;
  loginDataPath_ = exeDir_ + L"login.dat";
  configPath_ = exeDir_ + L"config.dat";
  tempDataPath_ = PrivateFolderBelow(exeDir_, L"temp/");
  if (!tempDataPath_.empty()) tempDataPath_ += L"temp.dat";
  resourcesDir_ = exeDir_ + L"resources/";
  imagesDir_ = resourcesDir_ + L"images/";
}

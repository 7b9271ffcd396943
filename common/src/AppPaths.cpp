#include "common/AppPaths.h"

#include <windows.h>

#include "common/FileUtil.h"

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

}  // namespace

CAppPaths& CAppPaths::GetInstance() {
  static CAppPaths instance;
  return instance;
}

CAppPaths::CAppPaths() {
  // 0: the executable's folder.
  wchar_t exe[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring exePath(exe, n < MAX_PATH ? n : MAX_PATH - 1);
  const size_t sep = exePath.find_last_of(L"\\/");
  if (sep != std::wstring::npos) exePath.resize(sep == 0 ? 1 : sep);  // the root keeps its "/"
  exeDir_ = exePath.empty() ? std::wstring() : AsFolder(exePath);

  // 2: TEMP, else documents, else application data. A TEMP too long for the
  // buffer counts as unset.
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
    downloadDir_ = tempDir_ + L"Korvel/student/download/";
    resourceCacheDir_ = tempDir_ + L"Korvel/student/resources/";
    CreateDirectoryTree(downloadDir_);
    CreateDirectoryTree(resourceCacheDir_);
  }

  // 5-9: beside the executable.
  loginDataPath_ = exeDir_ + L"login.dat";
  configPath_ = exeDir_ + L"config.dat";
  tempDataPath_ = exeDir_ + L"temp/";
  CreateDirectoryTree(tempDataPath_);
  tempDataPath_ += L"temp.dat";
  resourcesDir_ = exeDir_ + L"resources/";
  imagesDir_ = resourcesDir_ + L"images/";
}

// The folders and files the system uses, computed once per process. Folder
// entries end with the path separator; the file entries do not. The folders
// the programs keep data in (download, resource cache, temp) are this user's
// own (mode 0700, not links); an entry whose folder cannot be that, and the
// entries beside an executable whose path does not fit 260 characters, are
// empty, with an error line.
#pragma once

#include <string>

// Built on the first GetInstance call from one thread (the UI thread during
// start-up); read-only afterwards, so any thread may read it.
class CAppPaths {
 public:
  static CAppPaths& GetInstance();

  // Reads the executable path, TEMP and the special folders now, and creates
  // the folders that must exist. Public so tests can build fresh instances.
  CAppPaths();
  CAppPaths(const CAppPaths&) = delete;
  CAppPaths& operator=(const CAppPaths&) = delete;

  const wchar_t* GetExeDir() const { return exeDir_.c_str(); }
  const wchar_t* GetAppDataDir() const { return appDataDir_.c_str(); }
  const wchar_t* GetTempDir() const { return tempDir_.c_str(); }
  const wchar_t* GetDownloadDir() const { return downloadDir_.c_str(); }
  const wchar_t* GetResourceCacheDir() const { return resourceCacheDir_.c_str(); }
  const wchar_t* GetLoginDataPath() const { return loginDataPath_.c_str(); }
  const wchar_t* GetConfigPath() const { return configPath_.c_str(); }
  const wchar_t* GetTempDataPath() const { return tempDataPath_.c_str(); }
  const wchar_t* GetResourcesDir() const { return resourcesDir_.c_str(); }
  const wchar_t* GetImagesDir() const { return imagesDir_.c_str(); }

 private:
  std::wstring exeDir_;
  std::wstring appDataDir_;
  std::wstring tempDir_;
  std::wstring downloadDir_;
  std::wstring resourceCacheDir_;
  std::wstring loginDataPath_;
  std::wstring configPath_;
  std::wstring tempDataPath_;
  std::wstring resourcesDir_;
  std::wstring imagesDir_;
};

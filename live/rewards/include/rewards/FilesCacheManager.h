// The cache of downloaded reward files (icons, animations, sounds) under the
// resource cache folder, kept between runs. A file is fetched once however
// many parties wait for it; each waiter is told once. Requests come from any
// thread; m_lock guards the pending downloads and path building. Waiters are
// called on the download worker without the lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/DownLoader.h"
#include "soui/SString.h"

class IFileDownloadCallBack {
 public:
  virtual ~IFileDownloadCallBack() = default;
  virtual void OnDownloadCompleted(bool ok, const std::string& url, const std::wstring& localPath) = 0;
};

// One pending download and the parties waiting for it.
class CFileDownloadCallBack : public IFileDownloadCallBack {
 public:
  CFileDownloadCallBack(const std::string& url, const std::wstring& localPath, const std::wstring& tempPath,
                        const std::string& md5);
  const std::wstring& GetUrl() const { return m_urlW; }
  const std::string& GetUrlA() const { return m_url; }
  const std::wstring& GetLocalPath() const { return m_localPath; }
  const std::wstring& GetTempPath() const { return m_tempPath; }
  const std::string& GetMd5() const { return m_md5; }
  void AddWaiter(std::weak_ptr<IFileDownloadCallBack> waiter);
  // Calls every waiter still alive, in the order they came, once.
  void NotifyWaiters(bool ok);
  int m_attempts = 1;  // transfers handed to the downloader for this URL

 private:
  void OnDownloadCompleted(bool, const std::string&, const std::wstring&) override {}
  std::string m_url;
  std::wstring m_urlW;
  std::wstring m_localPath;
  std::wstring m_tempPath;
  std::string m_md5;
  std::vector<std::weak_ptr<IFileDownloadCallBack>> m_waiters;
};

class CFilesCacheManager : public QXNET::IDownloadNotify {
 public:
  // Transfers of one URL after the first; then it counts as failed.
  static constexpr int kMaxRedownloads = 3;
  // Downloads waiting at once; a request over it fails at once.
  static constexpr size_t kMaxPending = 256;

  CFilesCacheManager();
  ~CFilesCacheManager() override;
  CFilesCacheManager(const CFilesCacheManager&) = delete;
  CFilesCacheManager& operator=(const CFilesCacheManager&) = delete;

  // The engine transfers go to (not owned; the control centre's). Without
  // one, every download fails at once.
  void SetDownloader(QXNET::IDownloader* downloader);
  // The cache folder (default: the resource cache folder); tests use their own.
  void SetCacheRoot(const std::wstring& root);

  bool IsRewardIconCached(std::int32_t id, const std::string& url, const std::string& md5, std::wstring& localPath);
  bool IsRewardAnimationCached(std::int32_t id, const std::string& url, const std::string& md5,
                               std::wstring& localPath);
  bool IsRewardAudioCached(std::int32_t id, const std::string& url, const std::string& md5, std::wstring& localPath);
  // The digest is checked on arrival and decides whether the cached copy may
  // be revalidated. False when the request was refused at once (the waiter
  // is then told it failed).
  bool DownloadRewardIcon(std::int32_t id, const std::string& url, const std::string& md5, short priority,
                          bool revalidate, std::weak_ptr<IFileDownloadCallBack> waiter);
  bool DownloadRewardAnimation(std::int32_t id, const std::string& url, const std::string& md5, short priority,
                               bool revalidate, std::weak_ptr<IFileDownloadCallBack> waiter);
  bool DownloadRewardAudio(std::int32_t id, const std::string& url, const std::string& md5, short priority,
                           bool revalidate, std::weak_ptr<IFileDownloadCallBack> waiter);

  // A file shipped beside the program: the resources folder, sub-folder and name.
  static std::wstring GetBuiltinResPath(const std::wstring& subFolder, const std::wstring& name);

  // The cache path of a URL: reward/<id>/ + MD5 of the URL + a safe extension.
  std::wstring BuildLocalPath(std::int32_t id, const std::string& url, const wchar_t* defaultExt);
  size_t PendingCount();

  int OnDownloadNotify(int status, const wchar_t* url, const wchar_t* localPath, char* data, std::uint64_t length,
                       int progress, DownloadReplyCallback callback, std::intptr_t user) override;
  int OnDownloadDiscarded(const wchar_t* url, const wchar_t* localPath, DownloadReplyCallback callback,
                          std::intptr_t user) override;

 private:
  bool _IsCached(std::int32_t id, const std::string& url, const std::string& md5, const wchar_t* defaultExt,
                 std::wstring& localPath);
  bool _Download(std::int32_t id, const std::string& url, const std::string& md5, const wchar_t* defaultExt,
                 short priority, bool revalidate, std::weak_ptr<IFileDownloadCallBack> waiter);
  void _OnDownloadFinished(int status, const std::wstring& url);
  void _Fail(const std::wstring& url, const char* why);
  bool _Hand(const std::wstring& url, const std::wstring& tempPath, const std::string& header, short priority);

  SOUI::SCriticalSection m_lock;
  std::map<std::wstring, std::shared_ptr<CFileDownloadCallBack>> m_pending;  // bounded by kMaxPending
  QXNET::IDownloader* m_downloader = nullptr;
  std::wstring m_cacheRoot;
  bool m_fullLogged = false;
};

// The cache of reward files on disk: one file per URL under the resource
// cache folder ("reward/<id>/" + the URL's MD5 + its extension), kept between
// runs. A missing file is fetched through the download engine into a partial
// file and moved into place; every party waiting for the URL is told once it
// arrived. Owned by the control centre; asked from the UI thread and from
// download workers, told on download workers. m_lock guards the pending
// downloads and the folders it makes, and is held across the hand-over to the
// download engine; waiters are told without it.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "common/AutoLock.h"
#include "common/DownLoader.h"

// Who waits for a file. Told on a download worker; must be thread-safe.
class IFileDownloadCallBack {
 public:
  virtual ~IFileDownloadCallBack() = default;
  virtual void OnDownloadCompleted(bool ok, const std::string& url, const std::wstring& localPath) = 0;
};

// One pending download: its paths and its waiters, in the order they came.
// Used under the cache's lock except NotifyWaiters.
class CFileDownloadCallBack : public IFileDownloadCallBack {
 public:
  CFileDownloadCallBack(std::string url, std::wstring localPath, std::wstring tempPath);
  void OnDownloadCompleted(bool, const std::string&, const std::wstring&) override {}
  const std::wstring& GetUrl() const { return m_wideUrl; }
  const std::wstring& GetLocalPath() const { return m_localPath; }
  const std::wstring& GetTempPath() const { return m_tempPath; }
  void AddWaiter(std::weak_ptr<IFileDownloadCallBack> waiter);
  // Every waiter still alive, in order: (ok, the URL, the local path).
  void NotifyWaiters(bool ok);

 private:
  std::string m_url;
  std::wstring m_wideUrl;
  std::wstring m_localPath;
  std::wstring m_tempPath;
  // Bounded by the parties that wait for one reward file (the request chains).
  std::list<std::weak_ptr<IFileDownloadCallBack>> m_waiters;
};

class CFilesCacheManager : public QXNET::IDownloadNotify {
 public:
  // Priorities of the download engine: prefetching and repeats, and the
  // on-demand fetches of the request chains.
  static constexpr short kPriorityNormal = 7;
  static constexpr short kPriorityHigh = 8;

  CFilesCacheManager();
  ~CFilesCacheManager() override;
  CFilesCacheManager(const CFilesCacheManager&) = delete;
  CFilesCacheManager& operator=(const CFilesCacheManager&) = delete;

  int OnDownloadNotify(int status, const wchar_t* url, const wchar_t* localPath, char* data, std::uint64_t length,
                       int progress, DownloadReplyCallback callback, std::intptr_t user) override;
  int OnDownloadDiscarded(const wchar_t* url, const wchar_t* localPath, DownloadReplyCallback callback,
                          std::intptr_t user) override;

  // Whether the file of the URL is on disk (and, with a digest, has it);
  // then its path is in localPath.
  bool IsRewardIconCached(std::int32_t id, const std::string& url, const std::string& digest,
                          std::wstring& localPath);
  bool IsRewardAnimationCached(std::int32_t id, const std::string& url, const std::string& digest,
                               std::wstring& localPath);
  bool IsRewardAudioCached(std::int32_t id, const std::string& url, const std::string& digest,
                           std::wstring& localPath);
  // Fetches the file of the URL (revalidating a file on disk with its time);
  // the waiter, when still alive, is told once it is there.
  bool DownloadRewardIcon(std::int32_t id, const std::string& url, short priority, bool revalidate,
                          std::weak_ptr<IFileDownloadCallBack> waiter);
  bool DownloadRewardAnimation(std::int32_t id, const std::string& url, short priority, bool revalidate,
                               std::weak_ptr<IFileDownloadCallBack> waiter);
  bool DownloadRewardAudio(std::int32_t id, const std::string& url, short priority, bool revalidate,
                           std::weak_ptr<IFileDownloadCallBack> waiter);

  // The program's own file: the resource folder + folder + name, joined as
  // they are.
  static std::wstring GetBuiltinResPath(const std::wstring& folder, const std::wstring& name);

  // The login cookie for downloads from the service's own web host (never
  // sent to another host). Set once by the control centre; any thread.
  void SetCookieSource(std::function<std::string()> source);
  // Where the cache lives (tests); empty: the resource cache folder.
  void SetRootForTesting(const std::wstring& root);

 private:
  bool _IsCached(const std::string& url, const std::string& digest, const wchar_t* defaultExt, std::int32_t id,
                 std::wstring& localPath);
  bool _Download(const std::string& url, const wchar_t* defaultExt, std::int32_t id, short priority,
                 bool revalidate, std::weak_ptr<IFileDownloadCallBack> waiter);
  void _OnDownloadFinished(int status, const std::wstring& url);
  // The file's path for the URL; makes its folder. Under m_lock.
  std::wstring _BuildLocalPath(const std::string& url, const wchar_t* defaultExt, std::int32_t id);
  std::wstring _CookieFor(const std::string& url);
  bool _HandOver(const std::wstring& url, const std::wstring& cookie, const std::wstring& target,
                 const std::string& header, short priority);

  KRV::CAutoCriticalSection m_lock;
  // Bounded by the reward files of the lesson's reward list.
  std::map<std::wstring, std::shared_ptr<CFileDownloadCallBack>> m_pending;
  std::wstring m_rootForTesting;
  std::function<std::string()> m_cookieSource;  // under m_lock
};

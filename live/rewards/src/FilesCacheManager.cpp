/*
 * Keeps reward files in a cache on disk and downloads those that are asked for. Each wanted URL
 * has one entry in m_pending, with its paths, its digest and its waiters, and further requests
 * join that entry. The way runs from _Download through _Hand to the download engine, whose notices
 * come back in OnDownloadNotify and end in _OnDownloadFinished or _Fail. A file is loaded under a
 * temporary name and moved into place only after its digest has been checked. m_lock guards the
 * entries and settings; waiters are called without it, because they may ask for the next file at
 * once.
 */
#include "rewards/FilesCacheManager.h"

#include <cwctype>
#include <utility>

#include "GLog.h"
#include "common/AppPaths.h"
#include "common/Convert.h"
#include "common/FileUtil.h"
#include "common/MD5.h"

namespace {

constexpr int kRetries = 3;
constexpr short kRepeatPriority = 7;

// The URL up to its query or fragment.
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// Only "https://" reaches a content host: the files are played, so nothing
// may come in the clear.
bool IsHttps(const std::string& url) {
  // Nine characters are the eight of the scheme and at least one more. The scheme is compared in
  // lower case, so capital letters in it are accepted too.
  if (url.size() < 9) return false;
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

// The URL's extension when it is a plain one (a dot and one to eight letters
// or digits), else the default: nothing from a reply shapes the file name.
std::wstring SafeExtension(const std::string& url, const wchar_t* defaultExt) {
  std::string path = WithoutQuery(url);
  const size_t scheme = path.find("://");
  const size_t hostEnd = path.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  // Only the part after the host is searched. A URL that has just a host would otherwise give the
  // end of the host name, such as ".com", as its extension.
  if (hostEnd == std::string::npos) return defaultExt;
  const std::wstring ext = GetFileExtension(Utf8StringToWide(path.substr(hostEnd)));
  if (ext.size() < 2 || ext.size() > 9 || ext[0] != L'.') return defaultExt;
  for (size_t i = 1; i < ext.size(); ++i)
    if (ext[i] > 0x7F || !std::iswalnum(ext[i])) return defaultExt;
  return ext;
}

// An empty digest accepts any file; otherwise the file's digest must match.
bool DigestMatches(const std::wstring& path, const std::string& md5) {
  // The comparison is exact, so the expected digest must be written in the same letter case as
  // GetFileMd5 returns.
  return md5.empty() || GetFileMd5(path) == md5;
}

}  // namespace

CFileDownloadCallBack::CFileDownloadCallBack(const std::string& url, const std::wstring& localPath,
                                             const std::wstring& tempPath, const std::string& md5)
    : m_url(url), m_urlW(Utf8StringToWide(url)), m_localPath(localPath), m_tempPath(tempPath), m_md5(md5) {}

void CFileDownloadCallBack::AddWaiter(std::weak_ptr<IFileDownloadCallBack> waiter) {
  m_waiters.push_back(std::move(waiter));
}

void CFileDownloadCallBack::NotifyWaiters(bool ok) {
  std::vector<std::weak_ptr<IFileDownloadCallBack>> waiters;
  // The list is emptied before the calls, so each waiter is told once, and a callback that adds a
  // waiter does not change the list being walked. Waiters that no longer exist are skipped.
  waiters.swap(m_waiters);
  for (auto& w : waiters)
    if (auto alive = w.lock()) alive->OnDownloadCompleted(ok, m_url, m_localPath);
}

CFilesCacheManager::CFilesCacheManager() = default;
CFilesCacheManager::~CFilesCacheManager() = default;

void CFilesCacheManager::SetDownloader(QXNET::IDownloader* downloader) {
  SOUI::SAutoLock lock(m_lock);
  // Only the pointer is kept, so the downloader must stay valid for as long as it is set here.
  m_downloader = downloader;
}

void CFilesCacheManager::SetCacheRoot(const std::wstring& root) {
  SOUI::SAutoLock lock(m_lock);
  m_cacheRoot = root;
  // Paths are built by plain joining, so the root needs its slash at the end.
  EnsureTrailingSlash(m_cacheRoot);
}

size_t CFilesCacheManager::PendingCount() {
  SOUI::SAutoLock lock(m_lock);
  return m_pending.size();
}

// Gives the place of a file, for example reward/12/ followed by the digest of the URL and .png.
// The whole URL goes into the digest, so the same address with another query is another file. The
// folder is created on the way, also when a caller only looks into the cache. An empty result
// means there is no root folder.
std::wstring CFilesCacheManager::BuildLocalPath(std::int32_t id, const std::string& url, const wchar_t* defaultExt) {
  SOUI::SAutoLock lock(m_lock);
  std::wstring root = m_cacheRoot.empty() ? std::wstring(CAppPaths::GetInstance().GetResourceCacheDir()) : m_cacheRoot;
  if (root.empty()) return std::wstring();
  const std::wstring folder = root + L"reward/" + std::to_wstring(id) + L"/";
  CreateDirectoryTree(folder);
  const std::wstring ext = SafeExtension(url, defaultExt);
  const std::wstring name = Utf8StringToWide(GetStringMd5(url)) + ext;
  // The query is left out of the log, as it can carry access data.
  GLog::InfoLogFmt("CFilesCacheManager: url=%s ext=%s file=%s", WithoutQuery(url).c_str(),
                   WideStringToUtf8(ext).c_str(), WideStringToUtf8(name).c_str());
  return folder + name;
}

bool CFilesCacheManager::_IsCached(std::int32_t id, const std::string& url, const std::string& md5,
                                   const wchar_t* defaultExt, std::wstring& localPath) {
  // BuildLocalPath takes m_lock again on the same thread, so the lock has to be re-entrant.
  SOUI::SAutoLock lock(m_lock);
  const std::wstring path = BuildLocalPath(id, url, defaultExt);
  if (path.empty() || !FileExists(path)) return false;
  // The path is filled in as soon as the file exists, even if the digest then fails. Callers must
  // go by the return value, not by the path.
  localPath = path;
  return DigestMatches(path, md5);
}

bool CFilesCacheManager::IsRewardIconCached(std::int32_t id, const std::string& url, const std::string& md5,
                                            std::wstring& localPath) {
  return _IsCached(id, url, md5, L".png", localPath);
}
bool CFilesCacheManager::IsRewardAnimationCached(std::int32_t id, const std::string& url, const std::string& md5,
                                                 std::wstring& localPath) {
  return _IsCached(id, url, md5, L".png", localPath);
}
bool CFilesCacheManager::IsRewardAudioCached(std::int32_t id, const std::string& url, const std::string& md5,
                                             std::wstring& localPath) {
  // The three kinds differ only in the extension used when the URL has no plain one. Check and
  // download must use the same default for a kind, or the check would look for another name than
  // the one saved.
  return _IsCached(id, url, md5, L".mp3", localPath);
}

bool CFilesCacheManager::DownloadRewardIcon(std::int32_t id, const std::string& url, const std::string& md5,
                                            short priority, bool revalidate,
                                            std::weak_ptr<IFileDownloadCallBack> waiter) {
  return _Download(id, url, md5, L".png", priority, revalidate, std::move(waiter));
}
bool CFilesCacheManager::DownloadRewardAnimation(std::int32_t id, const std::string& url, const std::string& md5,
                                                 short priority, bool revalidate,
                                                 std::weak_ptr<IFileDownloadCallBack> waiter) {
  return _Download(id, url, md5, L".png", priority, revalidate, std::move(waiter));
}
bool CFilesCacheManager::DownloadRewardAudio(std::int32_t id, const std::string& url, const std::string& md5,
                                             short priority, bool revalidate,
                                             std::weak_ptr<IFileDownloadCallBack> waiter) {
  return _Download(id, url, md5, L".mp3", priority, revalidate, std::move(waiter));
}

std::wstring CFilesCacheManager::GetBuiltinResPath(const std::wstring& subFolder, const std::wstring& name) {
  // Only joins the parts: subFolder must bring its own slash, and the file is not checked for
  // existence.
  return std::wstring(CAppPaths::GetInstance().GetResourcesDir()) + subFolder + name;
}

bool CFilesCacheManager::_Hand(const std::wstring& url, const std::wstring& tempPath, const std::string& header,
                               short priority) {
  // Callers hold m_lock here, since m_downloader is read. Without a downloader the request counts
  // as refused.
  if (!m_downloader) return false;
  // Content hosts are not the service: no login cookie goes with these.
  const int queued = header.empty()
                         ? m_downloader->AddTask(url.c_str(), L"", tempPath.c_str(), this, nullptr, 0, priority, kRetries)
                         : m_downloader->AddTask(url.c_str(), L"", tempPath.c_str(), header.c_str(), this, nullptr, 0,
                                                 priority, kRetries);
  return queued != 0;
}

// Returns true when the URL is waiting in m_pending, whether new or joined, and false when it was
// refused. A waiter hears of the outcome in both cases: after a refusal it is called before this
// method returns, on the calling thread.
bool CFilesCacheManager::_Download(std::int32_t id, const std::string& url, const std::string& md5,
                                   const wchar_t* defaultExt, short priority, bool revalidate,
                                   std::weak_ptr<IFileDownloadCallBack> waiter) {
  const char* refused = nullptr;
  {
    SOUI::SAutoLock lock(m_lock);
    const std::wstring urlW = Utf8StringToWide(url);
    auto it = m_pending.find(urlW);
    if (it != m_pending.end()) {
      // Callers that only want the file in the cache pass an empty waiter. A request that joins
      // gets the path of the first one, and the file is checked against the first one's digest.
      if (!waiter.expired()) it->second->AddWaiter(waiter);
      // Hand it again: the engine ignores a URL it still holds, and takes up
      // one whose earlier transfer was dropped.
      _Hand(urlW, it->second->GetTempPath(), std::string(), priority);
      return true;
    }
    if (!IsHttps(url)) {
      refused = "not an https address";
    } else if (m_pending.size() >= kMaxPending) {
      refused = "too many downloads waiting";
      if (!m_fullLogged) GLog::ErrorLogFmt("CFilesCacheManager: %zu downloads waiting, later ones refused", kMaxPending);
      m_fullLogged = true;
    } else {
      const std::wstring local = BuildLocalPath(id, url, defaultExt);
      if (local.empty()) {
        refused = "no cache folder";
      } else {
        // The temporary file lies beside the final one, so the later move stays in one folder, and
        // a copy already cached remains usable during the transfer.
        auto pending = std::make_shared<CFileDownloadCallBack>(url, local, local + L"krvtemp", md5);
        std::string header;
        std::int64_t modified = 0;
        // Revalidation only keeps a copy that is known good; a copy that
        // fails its digest is fetched whole.
        if (revalidate && FileExists(local) && DigestMatches(local, md5) && GetFileModifiedTime(local, modified)) {
          const std::string date = FormatHttpDate(modified);
          if (!date.empty()) header = "If-Modified-Since: " + date;
        }
        if (!waiter.expired()) pending->AddWaiter(waiter);
        // The entry is made before the hand-over because a notice for a URL missing from m_pending
        // is ignored. If the engine refuses, it is taken out again, so that a later request can
        // start anew.
        m_pending[urlW] = pending;
        if (!_Hand(urlW, pending->GetTempPath(), header, priority)) {
          m_pending.erase(urlW);
          refused = "the downloader did not take it";
        }
      }
    }
  }
  if (!refused) return true;
  GLog::ErrorLogFmt("CFilesCacheManager: download of %s refused: %s", WithoutQuery(url).c_str(), refused);
  // The refusal is reported after the block has released m_lock. The entry is already gone at this
  // point, so the waiter is not told a second time.
  if (auto alive = waiter.lock()) alive->OnDownloadCompleted(false, url, std::wstring());
  return false;
}

int CFilesCacheManager::OnDownloadNotify(int status, const wchar_t* url, const wchar_t*, char*, std::uint64_t, int,
                                         DownloadReplyCallback, std::intptr_t) {
  if (!url) return 0;
  // Both results go on to the same method, which needs the status to know whether to look at the
  // temporary file or at the cached copy. Statuses not named here change nothing.
  if (status == QXNET::kDownloadDone || status == QXNET::kDownloadNotModified) {
    _OnDownloadFinished(status, url);
  } else if (status == QXNET::kDownloadFailed || status == QXNET::kDownloadFinal5) {
    // A transfer that gave up is a failure its waiters must hear of; a later
    // request of the URL starts afresh.
    _Fail(url, "transfer failed");
  }
  return 0;
}

int CFilesCacheManager::OnDownloadDiscarded(const wchar_t* url, const wchar_t*, DownloadReplyCallback, std::intptr_t) {
  // A transfer that the engine throws away will bring no further notice, so its waiters are told
  // now and do not wait forever.
  if (url) _Fail(url, "engine stopped");
  return 0;
}

void CFilesCacheManager::_Fail(const std::wstring& url, const char* why) {
  std::shared_ptr<CFileDownloadCallBack> pending;
  {
    SOUI::SAutoLock lock(m_lock);
    auto it = m_pending.find(url);
    // Whoever takes the entry out does the reporting. A second failure notice for the same URL
    // finds nothing and returns.
    if (it == m_pending.end()) return;
    pending = it->second;
    m_pending.erase(it);
  }
  // What has arrived so far is deleted, so the next request of this file starts without old data.
  DeleteFileW(pending->GetTempPath().c_str());
  GLog::ErrorLogFmt("File downloaded failed -> %s (%s)", WideStringToUtf8(pending->GetLocalPath()).c_str(), why);
  // Runs on the thread that brought the failure and without m_lock, as a waiter may start another
  // download from its callback.
  pending->NotifyWaiters(false);
}

void CFilesCacheManager::_OnDownloadFinished(int status, const std::wstring& url) {
  std::shared_ptr<CFileDownloadCallBack> pending;
  {
    SOUI::SAutoLock lock(m_lock);
    auto it = m_pending.find(url);
    if (it == m_pending.end()) return;
    // The entry stays in the table for now: a repeat below still needs it, and requests that come
    // in meanwhile can join. The shared pointer keeps it alive here even after it has been erased.
    pending = it->second;
  }
  const std::string local = WideStringToUtf8(pending->GetLocalPath());
  if (status == QXNET::kDownloadNotModified) {
    // No new data came, so the cached copy is the result. It is checked again because it may have
    // been deleted or changed since the request was sent.
    const bool ok = FileExists(pending->GetLocalPath()) && DigestMatches(pending->GetLocalPath(), pending->GetMd5());
    {
      SOUI::SAutoLock lock(m_lock);
      m_pending.erase(url);
    }
    GLog::InfoLogFmt("File not modified -> %s", local.c_str());
    pending->NotifyWaiters(ok);
    return;
  }
  const std::wstring& temp = pending->GetTempPath();
  // The digest is tested before the move, so a wrong file does not replace a good copy in the
  // cache. This case is not repeated but fails at once.
  if (FileExists(temp) && !DigestMatches(temp, pending->GetMd5())) {
    // What arrived is not the file the reward list names: never used.
    _Fail(url, "digest mismatch");
    return;
  }
  if (FileExists(temp) && MoveFileReplacing(temp, pending->GetLocalPath())) {
    {
      SOUI::SAutoLock lock(m_lock);
      // Erasing comes before notifying: a waiter added up to this moment is still told, and a
      // request made from a callback gets a fresh entry.
      m_pending.erase(url);
    }
    GLog::InfoLogFmt("File downloaded success -> %s", local.c_str());
    pending->NotifyWaiters(FileExists(pending->GetLocalPath()));
    return;
  }
  // If the temporary file is still there, the move was what failed; otherwise nothing was
  // delivered. Both cases are repeated in the same way and differ only in the log line.
  const bool moveFailed = FileExists(temp);
  GLog::ErrorLogFmt(moveFailed ? "File downloaded failed 2 -> %s" : "File downloaded failed 1 -> %s", local.c_str());
  bool handed = false;
  {
    SOUI::SAutoLock lock(m_lock);
    // The count lives in the entry, so it limits the repeats of one request and starts again with
    // a new entry. The waiters stay attached and hear only the final result.
    if (pending->m_attempts <= kMaxRedownloads) {
      ++pending->m_attempts;
      // The repeat goes out without a date header, so the whole file is asked for.
      handed = _Hand(url, temp, std::string(), kRepeatPriority);
    }
  }
  // Called after the block has released m_lock, since _Fail notifies the waiters. It covers both
  // used-up attempts and a repeat that the downloader did not take.
  if (!handed) _Fail(url, "no more attempts");
}

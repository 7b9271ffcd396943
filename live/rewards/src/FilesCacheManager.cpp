#include "rewards/FilesCacheManager.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "GLog.h"
#include "common/AppPaths.h"
#include "common/Convert.h"
#include "common/FileUtil.h"
#include "common/LogicTransfer.h"
#include "common/MD5.h"
#include "common/WebDomainSetting.h"
#include "shell/SControlCenter.h"

namespace {

constexpr wchar_t kImageExt[] = L".png";
constexpr wchar_t kAudioExt[] = L".mp3";
constexpr int kRetries = 3;

std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// "host[:port]" of an https URL; empty for any other scheme.
std::string HttpsHostOf(const std::string& url) {
  const std::string scheme = "https://";
  if (Lower(url.substr(0, scheme.size())) != scheme) return std::string();
  const size_t end = url.find_first_of("/?#", scheme.size());
  return Lower(url.substr(scheme.size(), end == std::string::npos ? std::string::npos : end - scheme.size()));
}

}  // namespace

CFileDownloadCallBack::CFileDownloadCallBack(std::string url, std::wstring localPath, std::wstring tempPath)
    : m_url(std::move(url)),
      m_wideUrl(Utf8StringToWide(m_url)),
      m_localPath(std::move(localPath)),
      m_tempPath(std::move(tempPath)) {}

void CFileDownloadCallBack::AddWaiter(std::weak_ptr<IFileDownloadCallBack> waiter) {
  m_waiters.push_back(std::move(waiter));
}

void CFileDownloadCallBack::NotifyWaiters(bool ok) {
  for (const std::weak_ptr<IFileDownloadCallBack>& weak : m_waiters) {
    if (std::shared_ptr<IFileDownloadCallBack> waiter = weak.lock()) waiter->OnDownloadCompleted(ok, m_url, m_localPath);
  }
}

CFilesCacheManager::CFilesCacheManager() = default;
CFilesCacheManager::~CFilesCacheManager() = default;

void CFilesCacheManager::SetCookieSource(std::function<std::string()> source) {
  KRV::CAutoLock guard(&m_lock);
  m_cookieSource = std::move(source);
}

void CFilesCacheManager::SetRootForTesting(const std::wstring& root) {
  KRV::CAutoLock guard(&m_lock);
  m_rootForTesting = root;
}

std::wstring CFilesCacheManager::GetBuiltinResPath(const std::wstring& folder, const std::wstring& name) {
  return std::wstring(CAppPaths::GetInstance().GetResourcesDir()) + folder + name;
}

std::wstring CFilesCacheManager::_BuildLocalPath(const std::string& url, const wchar_t* defaultExt, std::int32_t id) {
  std::wstring folder = m_rootForTesting.empty() ? std::wstring(CAppPaths::GetInstance().GetResourceCacheDir())
                                                 : m_rootForTesting;
  EnsureTrailingSlash(folder);
  folder += L"reward/" + std::to_wstring(id) + L"/";
  CreateDirectoryTree(folder);
  const std::string path = WithoutQuery(url);
  std::wstring ext = GetFileExtension(Utf8StringToWide(path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'))));
  if (ext.empty()) ext = defaultExt;
  const std::wstring name = Utf8StringToWide(GetStringMd5(url)) + ext;
  GLog::InfoLogFmt("reward file: %s -> %s", path.c_str(), WideStringToUtf8(name).c_str());
  return folder + name;
}

// The login cookie goes only to the service's own web host: a reward's files
// may sit on any host the reward list names.
std::wstring CFilesCacheManager::_CookieFor(const std::string& url) {
  if (!m_cookieSource) return std::wstring();
  const std::string host = HttpsHostOf(url);
  if (host.empty() || host != Lower(COnlineWebDomainSetting::GetInstance().GetWebHost())) return std::wstring();
  return Utf8StringToWide(m_cookieSource());
}

bool CFilesCacheManager::_HandOver(const std::wstring& url, const std::wstring& cookie, const std::wstring& target,
                                   const std::string& header, short priority) {
  SControlCenter* center = SControlCenter::GetInstance();
  CLogicDownloader* downloader = center ? center->GetLogicDownloader() : nullptr;
  if (downloader == nullptr) return false;
  if (header.empty())
    return downloader->AddTask(url.c_str(), cookie.c_str(), target.c_str(), this, {}, 0, priority, kRetries) != 0;
  return downloader->AddTask(url.c_str(), cookie.c_str(), target.c_str(), header.c_str(), this, {}, 0, priority,
                             kRetries) != 0;
}

bool CFilesCacheManager::_IsCached(const std::string& url, const std::string& digest, const wchar_t* defaultExt,
                                   std::int32_t id, std::wstring& localPath) {
  KRV::CAutoLock guard(&m_lock);
  const std::wstring path = _BuildLocalPath(url, defaultExt, id);
  if (!FileExists(path)) return false;
  localPath = path;
  return digest.empty() || GetFileMd5(path) == digest;
}

bool CFilesCacheManager::_Download(const std::string& url, const wchar_t* defaultExt, std::int32_t id,
                                   short priority, bool revalidate, std::weak_ptr<IFileDownloadCallBack> waiter) {
  KRV::CAutoLock guard(&m_lock);
  const std::wstring wideUrl = Utf8StringToWide(url);
  std::shared_ptr<CFileDownloadCallBack>& pending = m_pending[wideUrl];
  std::string header;
  if (!pending) {
    const std::wstring local = _BuildLocalPath(url, defaultExt, id);
    pending = std::make_shared<CFileDownloadCallBack>(url, local, local + L"krvtemp");
    std::int64_t modified = 0;
    if (revalidate && FileExists(local) && GetFileModifiedTime(local, modified))
      header = "If-Modified-Since: " + FormatHttpDate(modified);
  }
  if (!waiter.expired()) pending->AddWaiter(std::move(waiter));
  // A URL the engine still holds is not queued twice: the waiter above is
  // all this request adds.
  _HandOver(wideUrl, _CookieFor(url), pending->GetTempPath(), header, priority);
  return true;
}

int CFilesCacheManager::OnDownloadNotify(int status, const wchar_t* url, const wchar_t*, char*, std::uint64_t, int,
                                         DownloadReplyCallback, std::intptr_t) {
  if ((status == 3 || status == 9) && url != nullptr) _OnDownloadFinished(status, url);
  return 0;
}

int CFilesCacheManager::OnDownloadDiscarded(const wchar_t*, const wchar_t*, DownloadReplyCallback, std::intptr_t) {
  return 0;
}

void CFilesCacheManager::_OnDownloadFinished(int status, const std::wstring& url) {
  std::shared_ptr<CFileDownloadCallBack> pending;
  {
    KRV::CAutoLock guard(&m_lock);
    auto it = m_pending.find(url);
    if (it == m_pending.end()) return;
    pending = it->second;
    const bool moved = status == 3 && FileExists(pending->GetTempPath()) &&
                       MoveFileReplacing(pending->GetTempPath(), pending->GetLocalPath());
    if (status == 3 && !moved) {
      // Asked again at the normal priority; still pending.
      GLog::ErrorLogFmt(FileExists(pending->GetTempPath()) ? "File downloaded failed 2 -> %s"
                                                           : "File downloaded failed 1 -> %s",
                        WideStringToUtf8(pending->GetLocalPath()).c_str());
      _HandOver(url, _CookieFor(WideStringToUtf8(url)), pending->GetTempPath(), std::string(), kPriorityNormal);
      return;
    }
    m_pending.erase(it);
  }
  const bool ok = FileExists(pending->GetLocalPath());
  pending->NotifyWaiters(ok);
  GLog::InfoLogFmt(status == 9 ? "File not modified -> %s" : "File downloaded success -> %s",
                   WideStringToUtf8(pending->GetLocalPath()).c_str());
}

bool CFilesCacheManager::IsRewardIconCached(std::int32_t id, const std::string& url, const std::string& digest,
                                            std::wstring& localPath) {
  return _IsCached(url, digest, kImageExt, id, localPath);
}

bool CFilesCacheManager::IsRewardAnimationCached(std::int32_t id, const std::string& url, const std::string& digest,
                                                 std::wstring& localPath) {
  return _IsCached(url, digest, kImageExt, id, localPath);
}

bool CFilesCacheManager::IsRewardAudioCached(std::int32_t id, const std::string& url, const std::string& digest,
                                             std::wstring& localPath) {
  return _IsCached(url, digest, kAudioExt, id, localPath);
}

bool CFilesCacheManager::DownloadRewardIcon(std::int32_t id, const std::string& url, short priority, bool revalidate,
                                            std::weak_ptr<IFileDownloadCallBack> waiter) {
  return _Download(url, kImageExt, id, priority, revalidate, std::move(waiter));
}

bool CFilesCacheManager::DownloadRewardAnimation(std::int32_t id, const std::string& url, short priority,
                                                 bool revalidate, std::weak_ptr<IFileDownloadCallBack> waiter) {
  return _Download(url, kImageExt, id, priority, revalidate, std::move(waiter));
}

bool CFilesCacheManager::DownloadRewardAudio(std::int32_t id, const std::string& url, short priority, bool revalidate,
                                             std::weak_ptr<IFileDownloadCallBack> waiter) {
  return _Download(url, kAudioExt, id, priority, revalidate, std::move(waiter));
}

/*
 * Fetches a reward's files and then plays it, as a chain of steps in which each file step starts
 * the next. StartRewardChain builds the chain from its end, puts the head in the manager's list
 * and runs it. A file step takes its file from the cache or asks for a download, stores the local
 * path in the reward item and runs the step after it. The list keeps the chain alive while a
 * download is pending, because the cache is handed just a weak pointer. Steps find the item and
 * the cache through the process-wide RewardServices, which SetRewardServices must fill first.
 */
#include "rewards/RequestTaskManager.h"

#include <algorithm>
#include <mutex>

#include "GLog.h"
#include "common/Convert.h"
#include "rewards/RewardDataManager.h"
#include "rewards/RewardServices.h"

namespace {
constexpr short kOnDemandPriority = 8;
constexpr int kKindIcon = 0;
constexpr int kKindAnimation = 1;
constexpr int kKindAudio = 2;

// A function-local static is built on first use, so the services can be set or read even while
// other globals are still being initialised.
std::mutex& ServicesMutex() {
  static std::mutex m;
  return m;
}
RewardServices& Services() {
  static RewardServices s;
  return s;
}
}  // namespace

void SetRewardServices(RewardServices services) {
  std::lock_guard<std::mutex> lock(ServicesMutex());
  Services() = std::move(services);
}

// Returns a copy, so callers use the services without holding the lock; a later SetRewardServices
// doesn't change copies already taken.
RewardServices GetRewardServices() {
  std::lock_guard<std::mutex> lock(ServicesMutex());
  return Services();
}

// ---------------------------------------------------------------- play step

void CRequestRewardAnimateTask::Run() {
  RewardServices services = GetRewardServices();
  std::shared_ptr<CRewardItemModel> item = services.data ? services.data->GetItem(m_rewardId, false) : nullptr;
  // The record goes to showThumbupAni as a raw pointer and isn't touched here afterwards; without
  // that callback it is deleted here. For an unknown reward the two paths are left unset and the
  // callback still runs.
  auto* info = new sAnimationInfo();
  info->showTimeMs = 2000;
  info->flags = 13;
  if (item) {
    info->animationPath = item->GetLocalAnimationPath();
    info->audioPath = item->GetLocalAudioPath();
  }
  if (services.showThumbupAni) services.showThumbupAni(info);
  else delete info;
  m_finished = true;
}

// ---------------------------------------------------------------- file step

void CRewardFileDonwloadTask::Run(std::weak_ptr<IFileDownloadCallBack> self) {
  RewardServices services = GetRewardServices();
  std::shared_ptr<CRewardItemModel> item = services.data ? services.data->GetItem(m_id, false) : nullptr;
  if (!item || !services.cache) {
    GLog::ErrorLogFmt("CRewardFileDonwloadTask::Run: no reward %d", m_id);
    // Claiming m_completed first keeps a completion that has already arrived from being
    // overwritten with a failure.
    if (!m_completed.exchange(true)) {
      m_failed = true;
      m_finished = true;
    }
    return;
  }
  _Fetch(item, std::move(self));
}

void CRewardFileDonwloadTask::_Fetch(const std::shared_ptr<CRewardItemModel>& item,
                                     std::weak_ptr<IFileDownloadCallBack> self) {
  // url and md5 below point into this copy, so it has to outlive them. It also keeps setters on
  // other threads from changing the texts between the cache check and the download.
  const RewardItemData data = item->GetData();
  CFilesCacheManager* cache = GetRewardServices().cache;
  std::wstring local;
  const std::string* url = &data.rewardIcon;
  const std::string* md5 = &data.rewardIconMd5;
  bool cached = false;
  if (m_kind == kKindAnimation) {
    url = &data.teacherAnimation;
    md5 = &data.teacherAnimationMd5;
    cached = cache->IsRewardAnimationCached(m_id, *url, *md5, local);
  } else if (m_kind == kKindAudio) {
    url = &data.animationAudio;
    md5 = &data.animationAudioMd5;
    cached = cache->IsRewardAudioCached(m_id, *url, *md5, local);
  } else {
    cached = cache->IsRewardIconCached(m_id, *url, *md5, local);
  }
  if (cached) {
    // A cache hit completes the step on the caller's stack: OnFileReady runs the next step before
    // _Fetch returns.
    if (m_completed.exchange(true)) return;
    OnFileReady(*url, local);
    m_finished = true;
    return;
  }
  if (m_kind == kKindAnimation) {
    GLog::InfoLogFmt("Start download reward animate  id=%d  EN_PRIORITY_HIGH", m_id);
    cache->DownloadRewardAnimation(m_id, *url, *md5, kOnDemandPriority, true, self);
  } else if (m_kind == kKindAudio) {
    GLog::InfoLogFmt("Start download reward audio  id=%d  EN_PRIORITY_HIGH", m_id);
    cache->DownloadRewardAudio(m_id, *url, *md5, kOnDemandPriority, true, self);
  } else {
    GLog::InfoLogFmt("Start download reward icon  id=%d  EN_PRIORITY_HIGH", m_id);
    cache->DownloadRewardIcon(m_id, *url, *md5, kOnDemandPriority, true, self);
  }
}

void CRewardFileDonwloadTask::OnDownloadCompleted(bool ok, const std::string& url, const std::wstring& localPath) {
  // The first completion wins; a second one would run the next step again.
  if (m_completed.exchange(true)) return;
  if (ok) OnFileReady(url, localPath);
  else m_failed = true;
  m_finished = true;
}

void CRewardFileDonwloadTask::OnFileReady(const std::string&, const std::wstring& localPath) {
  RewardServices services = GetRewardServices();
  if (std::shared_ptr<CRewardItemModel> item = services.data ? services.data->GetItem(m_id, false) : nullptr) {
    if (m_kind == kKindAnimation) item->SetLocalAnimationPath(localPath);
    else if (m_kind == kKindAudio) item->SetLocalAudioPath(localPath);
    else item->SetLocalIconPath(localPath);
  }
  if (m_next) m_next->Run();
}

// A step is finished once the rest of its chain is. With the audio done and the animation still
// loading, the head answers false; if the animation then fails, both answer true although the play
// step never ran.
bool CRewardFileDonwloadTask::IsFinished() {
  if (m_failed.load()) return true;
  if (!m_next) return m_finished.load();
  return m_finished.load() && m_next->IsFinished();
}

// ---------------------------------------------------------------- manager

CRequestTaskManager::CRequestTaskManager() = default;
CRequestTaskManager::~CRequestTaskManager() = default;

void CRequestTaskManager::_RemoveFinished() {
  KRV::CAutoLock guard(&m_lock);
  m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(),
                               [](const std::shared_ptr<IRequestTask>& t) { return !t || t->IsFinished(); }),
                m_tasks.end());
}

// Finished chains are swept here and not when they end, so Count can include some until the next
// AddTask.
void CRequestTaskManager::AddTask(std::shared_ptr<IRequestTask> task) {
  _RemoveFinished();
  KRV::CAutoLock guard(&m_lock);
  m_tasks.push_back(std::move(task));
}

size_t CRequestTaskManager::Count() {
  KRV::CAutoLock guard(&m_lock);
  return m_tasks.size();
}

// Steps are put in front of the play step one by one, so the last one added runs first. With both
// files set the order is audio, animation, play; with neither, the play step runs alone.
void CRequestTaskManager::StartRewardChain(std::int32_t rewardId) {
  RewardServices services = GetRewardServices();
  std::shared_ptr<CRewardItemModel> item = services.data ? services.data->GetItem(rewardId, false) : nullptr;
  const RewardItemData data = item ? item->GetData() : RewardItemData();
  std::shared_ptr<IRequestTask> head = std::make_shared<CRequestRewardAnimateTask>(rewardId);
  if (!data.teacherAnimation.empty()) {
    auto task = std::make_shared<CRewardFileDonwloadTask>(rewardId, kKindAnimation, head);
    // The pointer is weak because a task owning itself would never be freed.
    task->SetWeakSelf(task);
    head = task;
  }
  if (!data.animationAudio.empty()) {
    auto task = std::make_shared<CRewardFileDonwloadTask>(rewardId, kKindAudio, head);
    task->SetWeakSelf(task);
    head = task;
  }
  // Added before Run, so the list already owns the chain when a download starts; head goes away on
  // return.
  AddTask(head);
  head->Run();
}

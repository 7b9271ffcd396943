/*
 * Runs the steps of a reward chain with the item and the file cache looked up through
 * SControlCenter. A file step checks the cache, downloads on a miss, records the local path and
 * runs its next step; the play step hands the recorded paths to its callback. The manager holds
 * the chain heads in a bounded list, which keeps them alive while downloads carry weak pointers.
 * Run needs a weak pointer to the task itself, because the completion comes back through it.
 */
#include <utility>

#include "GLog.h"
#include "rewards/FilesCacheManager.h"
#include "rewards/RequestTaskManager.h"
#include "rewards/RewardDataManager.h"
#include "shell/SControlCenter.h"

namespace {

// Null when the control center or its data manager is absent or the reward is unknown; passing
// false keeps the lookup from creating an item.
std::shared_ptr<CRewardItemModel> ItemOf(std::int32_t id) {
  SControlCenter* center = SControlCenter::GetInstance();
  CRewardDataManager* rewards = center ? center->GetRewardDataManager() : nullptr;
  return rewards ? rewards->GetItem(id, false) : nullptr;
}

CFilesCacheManager* Cache() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetFilesCacheManager() : nullptr;
}

}  // namespace

CRequestRewardAnimateTask::CRequestRewardAnimateTask(std::int32_t rewardId, Play play)
    : m_rewardId(rewardId), m_play(std::move(play)) {}

void CRequestRewardAnimateTask::Run() {
  std::shared_ptr<CRewardItemModel> item = ItemOf(m_rewardId);
  // With no item or no callback nothing is played, yet the step still finishes, so its chain can
  // leave the manager's list.
  if (item && m_play) m_play(item->GetLocalAnimationPath(), item->GetLocalAudioPath());
  m_finished.store(true);
}

CRewardFileDonwloadTask::CRewardFileDonwloadTask(std::int32_t rewardId, std::int32_t kind,
                                                 std::shared_ptr<IRequestTask> next)
    : m_rewardId(rewardId), m_kind(kind), m_next(std::move(next)) {}

void CRewardFileDonwloadTask::Run(std::weak_ptr<CRewardFileDonwloadTask> self) {
  std::shared_ptr<CRewardItemModel> item = ItemOf(m_rewardId);
  CFilesCacheManager* cache = Cache();
  if (!item || cache == nullptr) {
    m_failed.store(true);
    m_finished.store(true);
    return;
  }
  const RewardItemData data = item->GetData();
  std::string url;
  std::string digest;
  switch (m_kind) {
    case kIcon:
      url = data.rewardIcon;
      digest = data.rewardIconMd5;
      break;
    case kAnimation:
      url = data.teacherAnimation;
      digest = data.teacherAnimationMd5;
      break;
    default:
      url = data.animationAudio;
      digest = data.animationAudioMd5;
      break;
  }
  std::wstring local;
  const bool cached = m_kind == kIcon        ? cache->IsRewardIconCached(m_rewardId, url, digest, local)
                      : m_kind == kAnimation ? cache->IsRewardAnimationCached(m_rewardId, url, digest, local)
                                             : cache->IsRewardAudioCached(m_rewardId, url, digest, local);
  if (cached) {
    // Set before the next step runs, so a completion arriving later for this task returns at once
    // in OnDownloadCompleted.
    m_completed.store(true);
    _OnFileReady(local);
    m_finished.store(true);
    return;
  }
  // lock() gives a strong pointer that converts to the callback interface; it is a temporary, so
  // just the weak waiter outlives this statement. If self has expired, waiter is empty and no
  // completion can come back through it.
  std::weak_ptr<IFileDownloadCallBack> waiter = std::shared_ptr<IFileDownloadCallBack>(self.lock());
  if (m_kind == kIcon) {
    GLog::InfoLogFmt("Start download reward icon  id=%d  EN_PRIORITY_HIGH", m_rewardId);
    cache->DownloadRewardIcon(m_rewardId, url, CFilesCacheManager::kPriorityHigh, true, waiter);
  } else if (m_kind == kAnimation) {
    GLog::InfoLogFmt("Start download reward animate  id=%d  EN_PRIORITY_HIGH", m_rewardId);
    cache->DownloadRewardAnimation(m_rewardId, url, CFilesCacheManager::kPriorityHigh, true, waiter);
  } else {
    GLog::InfoLogFmt("Start download reward audio  id=%d  EN_PRIORITY_HIGH", m_rewardId);
    cache->DownloadRewardAudio(m_rewardId, url, CFilesCacheManager::kPriorityHigh, true, waiter);
  }
}

void CRewardFileDonwloadTask::OnDownloadCompleted(bool ok, const std::string&, const std::wstring& localPath) {
  if (m_completed.exchange(true)) return;  // told once
  if (ok) {
    _OnFileReady(localPath);
  } else {
    // m_next isn't run after a failure, so the chain stops here and the play step isn't reached.
    m_failed.store(true);
  }
  m_finished.store(true);
}

void CRewardFileDonwloadTask::_OnFileReady(const std::wstring& localPath) {
  if (std::shared_ptr<CRewardItemModel> item = ItemOf(m_rewardId)) {
    if (m_kind == kIcon) item->SetLocalIconPath(localPath);
    if (m_kind == kAnimation) item->SetLocalAnimationPath(localPath);
    if (m_kind == kAudio) item->SetLocalAudioPath(localPath);
  }
  if (m_next) m_next->Run();
}

// m_failed is tested first because a failed step never runs m_next, whose own m_finished would
// stay false and keep the chain in the list.
bool CRewardFileDonwloadTask::IsFinished() {
  if (m_failed.load()) return true;
  if (!m_next) return m_finished.load();
  return m_finished.load() && m_next->IsFinished();
}

CRequestTaskManager::CRequestTaskManager() = default;
CRequestTaskManager::~CRequestTaskManager() = default;

void CRequestTaskManager::AddTask(std::shared_ptr<IRequestTask> task) {
  _RemoveFinished();
  KRV::CAutoLock guard(&m_lock);
  // Finished chains were swept just above, so they don't use up the bound. When the list is full
  // the front entry, the oldest, makes room and the size stays at kMaxTasks. The message is logged
  // for the first such drop and not repeated.
  if (m_tasks.size() >= kMaxTasks) {
    if (!m_boundLogged) GLog::ErrorLogFmt("CRequestTaskManager: %zu reward chains wait; the oldest go", kMaxTasks);
    m_boundLogged = true;
    m_tasks.erase(m_tasks.begin());
  }
  m_tasks.push_back(std::move(task));
}

void CRequestTaskManager::_RemoveFinished() {
  KRV::CAutoLock guard(&m_lock);
  // Unfinished tasks move over in order, so the front of the list stays the oldest. After the swap
  // the finished ones sit in this local vector, which is destroyed before guard releases the lock.
  std::vector<std::shared_ptr<IRequestTask>> running;
  for (std::shared_ptr<IRequestTask>& task : m_tasks) {
    if (!task->IsFinished()) running.push_back(std::move(task));
  }
  m_tasks.swap(running);
}

// Chains that finished since the last AddTask are still counted.
size_t CRequestTaskManager::GetCountForTesting() {
  KRV::CAutoLock guard(&m_lock);
  return m_tasks.size();
}

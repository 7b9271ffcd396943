/*
 * Stores reward items by id, together with a separately set id list that gives their order, and
 * asks the cache for their files ahead of use. The manager and each item have their own lock.
 * Manager methods call into items while holding the manager's lock, and item methods never take
 * that one, so the order is manager first, then item; keep it that way to avoid a deadlock.
 */
#include "rewards/RewardDataManager.h"

#include <utility>

#include "rewards/FilesCacheManager.h"
#include "rewards/RewardServices.h"

// Returns a copy, so the caller can read the fields after the lock is released.
RewardItemData CItemModelBase::GetData() {
  KRV::CAutoLock guard(&m_lock);
  return m_data;
}

// Each generated setter locks for its one field, so setting several fields is not a single atomic
// step.
#define KRV_REWARD_SETTER(Name, Type, field) \
  void CRewardItemModel::Name(Type value) {  \
    KRV::CAutoLock guard(&m_lock);           \
    m_data.field = value;                    \
  }

KRV_REWARD_SETTER(SetAnimationId, std::int32_t, animationId)
KRV_REWARD_SETTER(SetAnimationName, const std::wstring&, animationName)
KRV_REWARD_SETTER(SetRewardNumber, std::int32_t, rewardNumber)
KRV_REWARD_SETTER(SetRewardIcon, const std::string&, rewardIcon)
KRV_REWARD_SETTER(SetRewardIconMd5, const std::string&, rewardIconMd5)
KRV_REWARD_SETTER(SetTeacherAnimation, const std::string&, teacherAnimation)
KRV_REWARD_SETTER(SetTeacherAnimationMd5, const std::string&, teacherAnimationMd5)
KRV_REWARD_SETTER(SetAnimationAudio, const std::string&, animationAudio)
KRV_REWARD_SETTER(SetAnimationAudioMd5, const std::string&, animationAudioMd5)

#undef KRV_REWARD_SETTER

#define KRV_REWARD_PATH(Set, Get, field)          \
  void CRewardItemModel::Set(const std::wstring& path) { \
    KRV::CAutoLock guard(&m_lock);                  \
    field = path;                                   \
  }                                                 \
  std::wstring CRewardItemModel::Get() {            \
    KRV::CAutoLock guard(&m_lock);                  \
    return field;                                   \
  }

KRV_REWARD_PATH(SetLocalIconPath, GetLocalIconPath, m_localIconPath)
KRV_REWARD_PATH(SetLocalAnimationPath, GetLocalAnimationPath, m_localAnimationPath)
KRV_REWARD_PATH(SetLocalAudioPath, GetLocalAudioPath, m_localAudioPath)

#undef KRV_REWARD_PATH

std::int32_t CRewardItemModel::GetAnimationId() {
  KRV::CAutoLock guard(&m_lock);
  return m_data.animationId;
}

void CRewardDataManager::AddItem(std::int32_t id) {
  KRV::CAutoLock guard(&m_lock);
  // operator[] inserts an empty pointer for a new id, and the reference lets it be filled in
  // place. A repeated id keeps its existing item and leaves m_count alone.
  std::shared_ptr<CRewardItemModel>& item = m_items[id];
  if (item) return;
  item = std::make_shared<CRewardItemModel>();
  item->SetAnimationId(id);
  ++m_count;
}

std::shared_ptr<CRewardItemModel> CRewardDataManager::GetItem(std::int32_t id, bool create) {
  KRV::CAutoLock guard(&m_lock);
  // AddItem takes m_lock again on this thread, so the lock has to be recursive.
  if (create) AddItem(id);
  auto it = m_items.find(id);
  return it == m_items.end() ? nullptr : it->second;
}

// The ids aren't checked against m_items; an id without an item shows up as null in GetItemAt.
void CRewardDataManager::SetIdList(std::vector<std::int32_t> ids) {
  KRV::CAutoLock guard(&m_lock);
  m_ids = std::move(ids);
}

std::vector<std::int32_t> CRewardDataManager::GetIdList() {
  KRV::CAutoLock guard(&m_lock);
  return m_ids;
}

// Counts the items added, not the entries of the id list. With ids {7, 3} and an item for 7 alone,
// this gives 1, while GetItemAt(0) returns that item and GetItemAt(1) returns null.
int CRewardDataManager::GetCount() {
  KRV::CAutoLock guard(&m_lock);
  return m_count;
}

std::shared_ptr<CRewardItemModel> CRewardDataManager::GetItemAt(int index) {
  KRV::CAutoLock guard(&m_lock);
  if (index < 0 || static_cast<size_t>(index) >= m_ids.size()) return nullptr;
  auto it = m_items.find(m_ids[static_cast<size_t>(index)]);
  return it == m_items.end() ? nullptr : it->second;
}

void CRewardDataManager::PrefetchFiles() {
  constexpr short kPrefetchPriority = 7;
  CFilesCacheManager* cache = GetRewardServices().cache;
  if (!cache) return;
  // Held for the whole loop, cache calls included, so the map can't change during the iteration.
  KRV::CAutoLock guard(&m_lock);
  for (const auto& [id, item] : m_items) {
    if (!item) continue;
    const RewardItemData d = item->GetData();
    // Receives the path of a cached file but isn't stored in the item. The downloads below get an
    // empty callback, so nothing here learns of their end; a later reward chain finds the files
    // through its own cache check.
    std::wstring local;
    if (!d.rewardIcon.empty() && !cache->IsRewardIconCached(id, d.rewardIcon, d.rewardIconMd5, local))
      cache->DownloadRewardIcon(id, d.rewardIcon, d.rewardIconMd5, kPrefetchPriority, true, {});
    if (!d.teacherAnimation.empty() && !cache->IsRewardAnimationCached(id, d.teacherAnimation, d.teacherAnimationMd5, local))
      cache->DownloadRewardAnimation(id, d.teacherAnimation, d.teacherAnimationMd5, kPrefetchPriority, true, {});
    if (!d.animationAudio.empty() && !cache->IsRewardAudioCached(id, d.animationAudio, d.animationAudioMd5, local))
      cache->DownloadRewardAudio(id, d.animationAudio, d.animationAudioMd5, kPrefetchPriority, true, {});
  }
}

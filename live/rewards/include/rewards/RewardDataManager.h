// The rewards the service knows for this lesson: one item per reward id, made
// on the web API's worker as the reward list is read and read on the UI
// thread. The store's m_lock (re-entrant) guards the items and the id list;
// each item's own lock guards its record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/AutoLock.h"

// One reward as the reward list gives it.
struct RewardItemData {
  std::int32_t animationId = 0;
  std::wstring animationName;
  std::int32_t rewardNumber = 0;
  std::string rewardIcon;
  std::string rewardIconMd5;
  std::string teacherAnimation;
  std::string teacherAnimationMd5;
  std::string animationAudio;
  std::string animationAudioMd5;
};

class CItemModelBase {
 public:
  CItemModelBase() = default;
  virtual ~CItemModelBase() = default;
  CItemModelBase(const CItemModelBase&) = delete;
  CItemModelBase& operator=(const CItemModelBase&) = delete;

  RewardItemData GetData();

 protected:
  KRV::CAutoCriticalSection m_lock;  // guards m_data
  RewardItemData m_data;
};

class CRewardItemModel : public CItemModelBase {
 public:
  void SetAnimationId(std::int32_t id);
  std::int32_t GetAnimationId();
  void SetAnimationName(const std::wstring& name);
  void SetRewardNumber(std::int32_t number);
  void SetRewardIcon(const std::string& url);
  void SetRewardIconMd5(const std::string& md5);
  void SetTeacherAnimation(const std::string& url);
  void SetTeacherAnimationMd5(const std::string& md5);
  void SetAnimationAudio(const std::string& url);
  void SetAnimationAudioMd5(const std::string& md5);
  // Where each file lies once it is ready; empty until then.
  void SetLocalIconPath(const std::wstring& path);
  void SetLocalAnimationPath(const std::wstring& path);
  void SetLocalAudioPath(const std::wstring& path);
  std::wstring GetLocalIconPath();
  std::wstring GetLocalAnimationPath();
  std::wstring GetLocalAudioPath();

 private:
  std::wstring m_localIconPath;  // these three under m_lock
  std::wstring m_localAnimationPath;
  std::wstring m_localAudioPath;
};

class CRewardDataManager {
 public:
  CRewardDataManager();
  virtual ~CRewardDataManager();
  CRewardDataManager(const CRewardDataManager&) = delete;
  CRewardDataManager& operator=(const CRewardDataManager&) = delete;

  // Makes the item of id when there is none (its animationId set to id).
  void AddItem(std::int32_t id);
  // With create, AddItem first; empty when there is no item of id.
  std::shared_ptr<CRewardItemModel> GetItem(std::int32_t id, bool create);
  void SetIdList(std::vector<std::int32_t> ids);
  std::vector<std::int32_t> GetIdList();
  int GetCount();
  // The item of the id at that place of the id list; empty out of range.
  std::shared_ptr<CRewardItemModel> GetItemAt(int index);
  // Starts downloads of every reward file not yet in the cache.
  void PrefetchFiles();

 private:
  KRV::CAutoCriticalSection m_lock;
  std::map<std::int32_t, std::shared_ptr<CRewardItemModel>> m_items;
  std::vector<std::int32_t> m_ids;
  int m_count = 0;
};

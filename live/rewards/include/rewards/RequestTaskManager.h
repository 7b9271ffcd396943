// Reward request chains: fetch the sound, then the animation, then play.
// A fetch answered from the cache continues at once on the calling thread;
// one that waits for a download continues on the download worker that
// delivered the file. The manager keeps chains alive until they finish;
// m_lock guards its list. Each task is completed once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/AutoLock.h"
#include "rewards/FilesCacheManager.h"

class CRewardItemModel;

class IRequestTask {
 public:
  virtual ~IRequestTask() = default;
  virtual bool IsFinished() { return m_failed.load() || m_finished.load(); }
  virtual void Run() {}
  bool IsFailed() const { return m_failed.load(); }

 protected:
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_failed{false};
};

// The last step: hands the reward's animation to the live window.
class CRequestRewardAnimateTask : public IRequestTask {
 public:
  explicit CRequestRewardAnimateTask(std::int32_t rewardId) : m_rewardId(rewardId) {}
  void Run() override;

 private:
  std::int32_t m_rewardId;
};

// Fetches one file of a reward (0 icon, 1 animation, 2 sound), then runs next.
class CRewardFileDonwloadTask : public IFileDownloadCallBack, public IRequestTask {
 public:
  CRewardFileDonwloadTask(std::int32_t rewardId, std::int32_t kind, std::shared_ptr<IRequestTask> next)
      : m_id(rewardId), m_kind(kind), m_next(std::move(next)) {}
  void SetWeakSelf(std::weak_ptr<CRewardFileDonwloadTask> self) { m_self = std::move(self); }

  void OnDownloadCompleted(bool ok, const std::string& url, const std::wstring& localPath) override;
  void Run(std::weak_ptr<IFileDownloadCallBack> self);
  void Run() override { Run(std::weak_ptr<IFileDownloadCallBack>(m_self)); }
  void OnFileReady(const std::string& url, const std::wstring& localPath);
  bool IsFinished() override;

 private:
  void _Fetch(const std::shared_ptr<CRewardItemModel>& item, std::weak_ptr<IFileDownloadCallBack> self);

  std::int32_t m_id;
  std::int32_t m_kind;
  std::shared_ptr<IRequestTask> m_next;
  std::weak_ptr<CRewardFileDonwloadTask> m_self;
  std::atomic<bool> m_completed{false};  // the first completion wins
};

class CRequestTaskManager {
 public:
  CRequestTaskManager();
  virtual ~CRequestTaskManager();
  CRequestTaskManager(const CRequestTaskManager&) = delete;
  CRequestTaskManager& operator=(const CRequestTaskManager&) = delete;

  // Drops finished chains, then keeps the new one.
  void AddTask(std::shared_ptr<IRequestTask> task);
  size_t Count();

  // Builds sound -> animation -> play for a reward (steps without a URL are
  // left out), keeps it and runs it.
  void StartRewardChain(std::int32_t rewardId);

 private:
  void _RemoveFinished();
  KRV::CAutoCriticalSection m_lock;
  std::vector<std::shared_ptr<IRequestTask>> m_tasks;
};

// Request chains of the rewards: fetch the sound, fetch the animation, then
// play. Each fetch takes its file from the cache at once or waits for its
// download and then runs the next task, on the thread that made the file
// ready (the UI thread or a download worker). The process-wide manager keeps
// chains alive until they finished; its m_lock guards its list. A task's
// flags are atomics written once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/AutoLock.h"
#include "rewards/FilesCacheManager.h"

class IRequestTask {
 public:
  virtual ~IRequestTask() = default;
  // True once failed, else once finished.
  virtual bool IsFinished() { return m_failed.load() || m_finished.load(); }
  virtual void Run() {}

 protected:
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_failed{false};
};

// The last task: plays the reward with the files its chain fetched.
class CRequestRewardAnimateTask : public IRequestTask {
 public:
  // The play step (animation path, audio path; either may be empty); the
  // chain's builder gives it, as the animation belongs to the live window.
  using Play = std::function<void(const std::wstring& animationPath, const std::wstring& audioPath)>;
  CRequestRewardAnimateTask(std::int32_t rewardId, Play play);
  void Run() override;

 private:
  const std::int32_t m_rewardId;
  Play m_play;
};

// Fetches one file of a reward (0 icon, 1 animation, 2 sound), then runs
// next.
class CRewardFileDonwloadTask : public IFileDownloadCallBack, public IRequestTask {
 public:
  enum Kind : std::int32_t { kIcon = 0, kAnimation = 1, kAudio = 2 };
  CRewardFileDonwloadTask(std::int32_t rewardId, std::int32_t kind, std::shared_ptr<IRequestTask> next);
  void SetWeakSelf(std::weak_ptr<CRewardFileDonwloadTask> self) { m_self = std::move(self); }

  // Told by the cache on a download worker; a second telling is ignored.
  void OnDownloadCompleted(bool ok, const std::string& url, const std::wstring& localPath) override;
  void Run(std::weak_ptr<CRewardFileDonwloadTask> self);
  void Run() override { Run(m_self); }
  // Finished with every task after it.
  bool IsFinished() override;

 private:
  void _OnFileReady(const std::wstring& localPath);

  const std::int32_t m_rewardId;
  const std::int32_t m_kind;
  const std::shared_ptr<IRequestTask> m_next;
  std::weak_ptr<CRewardFileDonwloadTask> m_self;
  std::atomic<bool> m_completed{false};  // the cache's telling came
};

class CRequestTaskManager {
 public:
  CRequestTaskManager();
  virtual ~CRequestTaskManager();
  CRequestTaskManager(const CRequestTaskManager&) = delete;
  CRequestTaskManager& operator=(const CRequestTaskManager&) = delete;

  // Drops the finished chains, then keeps this one. Any thread.
  void AddTask(std::shared_ptr<IRequestTask> task);
  size_t GetCountForTesting();

 private:
  void _RemoveFinished();

  // A chain whose download never completes stays; past this many running
  // chains the oldest is let go (its download then tells nobody).
  static constexpr size_t kMaxTasks = 64;

  KRV::CAutoCriticalSection m_lock;
  std::vector<std::shared_ptr<IRequestTask>> m_tasks;
  bool m_boundLogged = false;
};

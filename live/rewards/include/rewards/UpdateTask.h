// Strictly sequential UI tasks: a task starts only when the one before it has
// reported its end, so every reward, tip and toast is seen in full. Tasks,
// queues and executors live on the UI thread; the locks guard the running
// flag and the queue.
#pragma once

#include <deque>
#include <memory>

#include "soui/SString.h"

class IUpdateTaskCompletedCallBack {
 public:
  virtual ~IUpdateTaskCompletedCallBack() = default;
  virtual void OnTaskCompleted() = 0;
};

class CUpdateTask {
 public:
  virtual ~CUpdateTask() = default;
  virtual void Start() = 0;
  // Ends the task early; what the task's end reports.
  virtual unsigned char Stop() = 0;
  virtual void SetRunning(bool running);
  virtual bool IsRunning();
  // Not owned: the executor that runs the task.
  virtual void SetCompletedCallBack(IUpdateTaskCompletedCallBack* cb) { m_completion = cb; }

 protected:
  SOUI::SCriticalSection m_lock;  // guards m_running
  unsigned char m_running = 0;
  IUpdateTaskCompletedCallBack* m_completion = nullptr;
};

class CUpdateTaskManager {
 public:
  virtual ~CUpdateTaskManager() = default;
  void PushTask(std::shared_ptr<CUpdateTask> task);
  // The front task, removed; empty when there is none.
  std::shared_ptr<CUpdateTask> PopTask();
  size_t Size();

 private:
  SOUI::SCriticalSection m_lock;  // guards m_tasks
  std::deque<std::shared_ptr<CUpdateTask>> m_tasks;
};

class CUpdateTaskExecutor : public IUpdateTaskCompletedCallBack {
 public:
  // What may wait behind the running task: peers send the items, so a flood
  // is cut here (the first drop is logged). A hundred rewards or toasts
  // already take minutes to show.
  static constexpr size_t kDefaultMaxQueued = 100;

  explicit CUpdateTaskExecutor(size_t maxQueued = kDefaultMaxQueued) : m_maxQueued(maxQueued) {}
  ~CUpdateTaskExecutor() override = default;
  void OnTaskCompleted() override;
  // Queues the task and runs it when nothing runs; a task beyond the bound
  // is dropped.
  virtual void AddTask(std::shared_ptr<CUpdateTask> task);
  virtual void RunNext();
  // Ends the current task early; no completion starts a further one.
  virtual unsigned char Stop();

  std::shared_ptr<CUpdateTask> Current() { return m_current; }
  size_t Queued() { return m_queue.Size(); }

 private:
  CUpdateTaskManager m_queue;
  const size_t m_maxQueued;
  bool m_dropLogged = false;
  SOUI::SCriticalSection m_lock;  // guards m_current across a start
  std::shared_ptr<CUpdateTask> m_current;
  unsigned char m_stopped = 0;
};

class IPlayAnimationCompledtedCallBack {
 public:
  virtual ~IPlayAnimationCompledtedCallBack() = default;
  virtual void OnPlayCompleted() = 0;
};

// A window that shows one item at a time. It calls OnPlayCompleted exactly
// once for every Play, later, on the UI thread, also when stopped.
template <class T>
class IPlayAnimation {
 public:
  virtual ~IPlayAnimation() = default;
  virtual void Play(const T& item, IPlayAnimationCompledtedCallBack* cb) = 0;
  virtual void Stop() = 0;
};

// Shows one item on a player that outlives the queue (not owned).
template <class T>
class CPlayAnimationTask : public CUpdateTask, public IPlayAnimationCompledtedCallBack {
 public:
  explicit CPlayAnimationTask(IPlayAnimation<T>* player) : m_player(player) {}
  ~CPlayAnimationTask() override = default;

  void Start() override {
    SetRunning(true);
    if (m_player) m_player->Play(m_data, this);
  }
  unsigned char Stop() override {
    if (IsRunning() && m_player) {
      m_player->Stop();
      return 1;
    }
    return 0;
  }
  virtual void SetData(const T& data) { m_data = data; }
  virtual T GetData() { return m_data; }

  void OnPlayCompleted() override {
    SetRunning(false);
    if (m_completion) m_completion->OnTaskCompleted();
  }

 private:
  T m_data{};
  IPlayAnimation<T>* m_player;
};

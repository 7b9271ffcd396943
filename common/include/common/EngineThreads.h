// What the download and request engines share: their workers, each sleeping
// on its own auto-reset event, and the process-wide instance.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "windows.h"

namespace QXNET::detail {

// Started, woken and joined by the engine's owner; WakeAll from any thread.
class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Every event exists before the first thread runs: a queuing may wake all.
  void Start(int count, std::function<void(int)> body);
  void WakeAll();
  // Worker w sleeps until woken or the time-out passes.
  void Idle(int w, DWORD timeoutMs);
  // Wakes every worker, waits for each to end and closes every handle.
  void Join();

 private:
  struct Slot {
    WorkerThreads* self;
    int index;
  };
  static DWORD WINAPI Main(LPVOID param);

  std::function<void(int)> body_;
  std::vector<Slot> slots_;
  std::vector<HANDLE> threads_;
  std::vector<HANDLE> events_;
};

// The process-wide engine: made and started once, deleted on demand.
template <class Engine>
class ProcessInstance {
 public:
  template <class Make>
  Engine* Create(Make make) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!engine_) {
      engine_ = make();
      engine_->Start();
    }
    return engine_;
  }
  Engine* Get() {
    std::lock_guard<std::mutex> guard(mutex_);
    return engine_;
  }
  void Destroy() {
    Engine* engine = nullptr;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      engine = engine_;
      engine_ = nullptr;
    }
    delete engine;
  }

 private:
  std::mutex mutex_;
  Engine* engine_ = nullptr;
};

}  // namespace QXNET::detail

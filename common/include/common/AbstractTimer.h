// Runs one action once after a delay, on a thread of its own, unless stopped
// first. A derived class supplies the action in OnTimer; it runs on the timer
// thread and must only do thread-safe work.
#pragma once

#include <atomic>
#include <cstdint>

#include <windows.h>

// Start, Stop and SetDuration belong to the owner's thread. The timer thread
// reads duration_ and stop_ and clears running_; those are atomics. thread_
// and stopEvent_ are touched by the owner's thread only.
class CAbstractTimer {
 public:
  CAbstractTimer();
  // StopAndWait: the object never dies under a running action.
  virtual ~CAbstractTimer();
  CAbstractTimer(const CAbstractTimer&) = delete;
  CAbstractTimer& operator=(const CAbstractTimer&) = delete;

  virtual void OnTimer() = 0;

  // Milliseconds; ignored while running. Zero or less fires at once.
  void SetDuration(std::int64_t milliseconds);
  std::int64_t GetDuration() const { return duration_; }
  // Nothing while running. After a finished run the old thread is joined and
  // a new one started.
  void Start();
  // The action is then not called; waits at most 5000 ms for the thread.
  void Stop();
  bool IsRunning() const { return running_; }

 protected:
  // Stop, then wait without limit for a thread still in its action (one that
  // outlived Stop's wait). A derived class whose action uses its own members
  // calls this first in its destructor, before those members go.
  void StopAndWait();

 private:
  static DWORD WINAPI TimerLoopThread(LPVOID param);

  std::atomic<std::int64_t> duration_{-1};
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  HANDLE thread_ = nullptr;
  HANDLE stopEvent_ = nullptr;  // wakes the thread's polling wait at once
};

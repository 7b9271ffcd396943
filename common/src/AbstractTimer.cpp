#include "common/AbstractTimer.h"

#include "GLog.h"

namespace {
constexpr DWORD kPollMs = 200;
constexpr DWORD kStopWaitMs = 5000;
}  // namespace

CAbstractTimer::CAbstractTimer() : stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CAbstractTimer::~CAbstractTimer() {
  StopAndWait();
  if (stopEvent_) CloseHandle(stopEvent_);
}

void CAbstractTimer::StopAndWait() {
  Stop();
  if (thread_) {
    // The action outlived Stop's wait: the object must outlive the thread.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
}

void CAbstractTimer::SetDuration(std::int64_t milliseconds) {
  if (running_) return;
  duration_ = milliseconds;
}

void CAbstractTimer::Start() {
  if (running_) return;
  if (thread_) {
    // The last run has finished (or is returning): join it before reuse.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  running_ = true;
  stop_ = false;
  ResetEvent(stopEvent_);
  thread_ = CreateThread(nullptr, 0, &CAbstractTimer::TimerLoopThread, this, 0, nullptr);
  if (!thread_) running_ = false;
}

void CAbstractTimer::Stop() {
  stop_ = true;
  SetEvent(stopEvent_);
  if (!thread_) return;
  if (running_ && WaitForSingleObject(thread_, kStopWaitMs) != WAIT_OBJECT_0) {
    return;  // still in the action: keep the handle so the object can wait for it
  }
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI CAbstractTimer::TimerLoopThread(LPVOID param) {
  auto* self = static_cast<CAbstractTimer*>(param);
  GLog::InfoLog("AbstractTimer::TimerLoopThread: timer started!");
  // The 64-bit count never wraps, so a run across the 32-bit wrap still ends.
  const std::int64_t duration = self->duration_;
  const ULONGLONG start = GetTickCount64();
  const ULONGLONG deadline = duration > 0 ? start + static_cast<ULONGLONG>(duration) : start;
  while (!self->stop_ && GetTickCount64() < deadline) {
    WaitForSingleObject(self->stopEvent_, kPollMs);
  }
  if (!self->stop_) self->OnTimer();
  GLog::InfoLog("AbstractTimer::TimerLoopThread: timer completed!");
  self->running_ = false;  // last touch of the object
  return 0;
}

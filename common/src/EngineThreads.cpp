/*
 * Runs a fixed set of threads, each calling one shared body with its own index and sleeping on its
 * own event. Join wakes them all and waits without limit, so the body must return by itself once
 * woken.
 */
#include "common/EngineThreads.h"

namespace QXNET::detail {

void WorkerThreads::Start(int count, std::function<void(int)> body) {
  body_ = std::move(body);
  slots_.clear();
  for (int i = 0; i < count; ++i) {
    slots_.push_back(Slot{this, i});
    events_.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  }
  // Started only when slots_ is complete: each thread gets a pointer to its slot, which further
  // growth could move.
  for (Slot& slot : slots_) threads_.push_back(CreateThread(nullptr, 0, Main, &slot, 0, nullptr));
}

DWORD WINAPI WorkerThreads::Main(LPVOID param) {
  auto* slot = static_cast<Slot*>(param);
  slot->self->body_(slot->index);
  return 0;
}

void WorkerThreads::WakeAll() {
  for (HANDLE e : events_) SetEvent(e);
}

void WorkerThreads::Idle(int w, DWORD timeoutMs) { WaitForSingleObject(events_[static_cast<size_t>(w)], timeoutMs); }

void WorkerThreads::Join() {
  WakeAll();
  Sleep(1);
  for (HANDLE t : threads_) {
    if (t) WaitForSingleObject(t, INFINITE);
  }
  for (HANDLE t : threads_) {
    if (t) CloseHandle(t);
  }
  for (HANDLE e : events_) {
    if (e) CloseHandle(e);
  }
  threads_.clear();
  events_.clear();
  slots_.clear();
  body_ = nullptr;
}

}  // namespace QXNET::detail

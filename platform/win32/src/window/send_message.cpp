// Sent messages: a direct call on the window's own thread, else a request
// the owner serves from its pump while the sender waits (serving sends to
// itself meanwhile).
#include <algorithm>

#include "win32/clock.h"
#include "win32/detail/desktop.h"
#include "window_state.h"

using namespace win32::wnd;

namespace {

// With abortIfHung, a queue that is not waiting and last pumped at 12000 counts as hung from a
// clock of 17000 on, since the test is >=.
constexpr std::uint64_t kHungMs = 5000;

}  // namespace

namespace win32::wnd {

// Ends a send that will not run; its sender is woken (KernelMutex held).
void DropSentLocked(const SentPtr& s) {
  // The state must change before the wake, as the sender's wait checks it. Work queued by
  // RunOnWindowThread has no sender, hence the null test.
  s->state = Sent::Dropped;
  if (s->from) s->from->waiters.Wake();
}

// Serves one sent message of q (lock held on entry and on return).
void ServeOneSentLocked(Lock& lock, Queue* q) {
  // The entry leaves the queue before the lock is released, so a handler that pumps again finds
  // the next send and not this one. The shared pointer keeps it alive even if the sender times out
  // and returns meanwhile. The queue must not be empty on entry.
  SentPtr s = q->sent.front();
  q->sent.pop_front();
  SentChangedLocked(*q);
  s->state = Sent::Running;
  // A window that has gone by now leaves w null: the send still ends as Done, with result 0.
  WindowPtr w = s->hwnd ? FindLocked(s->hwnd) : nullptr;
  // A count and not a flag, because a handler may pump and serve another send inside this one;
  // InSendMessage reads it.
  ++q->servingSent;
  // The handler runs without KernelMutex, since it may call window functions that take it.
  lock.unlock();
  LRESULT result = 0;
  if (s->task) {
    s->task();
  } else if (w) {
    result = CallProc(w, s->msg, s->wParam, s->lParam);
  }
  lock.lock();
  --q->servingSent;
  s->result = result;
  s->state = Sent::Done;
  if (s->from) s->from->waiters.Wake();
}

// The queue is tested afresh after each send, because others can add or remove entries while a
// handler runs unlocked.
void ServeSentLocked(Lock& lock, Queue* q) {
  while (!q->sent.empty()) ServeOneSentLocked(lock, q);
}

}  // namespace win32::wnd

namespace {

// Sends from another thread (or with a time-out). ok reports whether it ran.
LRESULT SendCrossThread(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                        bool abortIfHung, bool* ok) {
  Lock lock(KernelMutex());
  *ok = false;
  QueuePtr target = w->queue;
  if (w->dead || !target || !target->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A thread parked in a wait may have an old lastPumpMs and still answer at once, so only one
  // that is not waiting can be called hung.
  if (abortIfHung && target->waitingInPump == 0 && win32::ClockNowMs() - target->lastPumpMs.load() >= kHungMs) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  auto s = std::make_shared<Sent>();
  s->hwnd = w->hwnd;
  s->msg = msg;
  s->wParam = wParam;
  s->lParam = lParam;
  QueuePtr mine = MyQueueLocked();
  s->from = mine;
  target->sent.push_back(s);
  SentChangedLocked(*target);
  target->waiters.Wake();
  const bool timed = timeoutMs != INFINITE;
  const std::uint64_t deadline = win32::ClockNowMs() + (timed ? timeoutMs : 0);
  // Besides an outcome, a send arriving for this thread ends the wait. A dead window or queue
  // counts only while the send is still Queued; once it is Running, the handler is left to finish
  // it.
  auto ready = [&] {
    return s->state == Sent::Done || s->state == Sent::Dropped || !mine->sent.empty() ||
           (s->state == Sent::Queued && (w->dead || !target->alive));
  };
  for (;;) {
    DWORD wait = INFINITE;
    if (timed) {
      const std::uint64_t now = win32::ClockNowMs();
      // The rest of the time is worked out on each round: with a limit of 200 ms and 150 ms spent
      // serving another send, 50 ms are left.
      wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    // Marks this thread as waiting, so that a sender using abortIfHung does not take it for hung.
    ++mine->waitingInPump;
    const bool ready_now = win32::detail::KernelWait(lock, wait, ready, {&mine->waiters});
    --mine->waitingInPump;
    // Tested before the time-out, so a result that arrives just as time runs out is still
    // returned.
    if (s->state == Sent::Done) {
      *ok = true;
      return s->result;
    }
    if (s->state == Sent::Dropped || (s->state == Sent::Queued && (w->dead || !target->alive))) {
      auto it = std::find(target->sent.begin(), target->sent.end(), s);
      if (it != target->sent.end()) target->sent.erase(it);
      SentChangedLocked(*target);
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // Two threads sending to each other would both wait for good if neither served here.
    if (!mine->sent.empty()) {
      mine->lastPumpMs.store(win32::detail::ClockNowCoarseMs());
      ServeOneSentLocked(lock, mine.get());
      continue;
    }
    if (!ready_now) {
      // A send that is already Running has left the queue and is not found; its handler runs on
      // and the result goes unread.
      auto it = std::find(target->sent.begin(), target->sent.end(), s);
      if (it != target->sent.end()) target->sent.erase(it);
      SentChangedLocked(*target);
      SetLastError(ERROR_TIMEOUT);
      return 0;
    }
  }
}

}  // namespace

namespace win32::wnd {

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool abortIfHung, bool* ok) {
  *ok = false;
  WindowPtr w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A direct call has no wait, so timeoutMs and abortIfHung play no part in it.
  if (w->threadId == GetCurrentThreadId()) {
    *ok = true;
    return CallProc(w, msg, wParam, lParam);
  }
  return SendCrossThread(w, msg, wParam, lParam, timeoutMs, abortIfHung, ok);
}

LRESULT SendPlain(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool ok = false;
  return Send(hwnd, msg, wParam, lParam, INFINITE, false, &ok);
}

}  // namespace win32::wnd

namespace win32::detail {

// Does not wait: true means queued, not run. The task is queued even when the caller is the
// window's own thread, and runs when that thread next serves its sends.
bool RunOnWindowThread(HWND hwnd, std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(KernelMutex());
  WindowPtr w = FindLocked(hwnd);
  if (!w || !w->queue || !w->queue->alive) return false;
  auto s = std::make_shared<Sent>();
  s->task = std::move(fn);
  w->queue->sent.push_back(s);
  SentChangedLocked(*w->queue);
  w->queue->waiters.Wake();
  return true;
}

}  // namespace win32::detail

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return SendPlain(hwnd, msg, wParam, lParam); }
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return SendPlain(hwnd, msg, wParam, lParam); }

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result) {
  bool ok = false;
  const LRESULT r = Send(hwnd, msg, wParam, lParam, timeoutMs, (flags & SMTO_ABORTIFHUNG) != 0, &ok);
  // The return value tells whether the message ran; a handler's own 0 arrives here as *result 0
  // with a return of 1.
  if (result) *result = ok ? static_cast<DWORD_PTR>(r) : 0;
  return ok ? 1 : 0;
}

BOOL InSendMessage() {
  std::lock_guard<std::mutex> lock(KernelMutex());
  return MyQueueLocked()->servingSent > 0 ? TRUE : FALSE;
}

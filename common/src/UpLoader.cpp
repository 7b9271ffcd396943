/*
 * Runs queued HTTP requests on worker threads and reports each step to the task's sink. Upload
 * appends a task, a worker claims it in _PickTask, sends it in _PerformRequest, and _Finish
 * unlinks, reports and deletes it. Callers and workers share the task list under lock_, and a task
 * stays listed while it runs. Its state goes from 0 waiting to 1 taken, 2 running, then 3 done or
 * 4 failed; 6 marks one to be dropped without notice. Upload needs a successful Start, and Stop
 * joins the workers before it touches what is left.
 */
#include "common/UpLoader.h"

#include <strings.h>

#include <algorithm>
#include <mutex>

#include "GLog.h"
#include "common/HttpTransfer.h"
#include "common/ServiceSettings.h"

namespace QXNET {

namespace {

constexpr DWORD kSpinCount = 0x80000400;

detail::ProcessInstance<CUpLoader> g_instance;

// HttpGet is handed neither the body nor the header, so both matter to a POST only.
bool DefaultTransfer(bool usePost, const std::string& url, const std::string& cookie, const std::string& body,
                     const std::string& header, std::string& reply, const std::atomic<bool>* abort) {
  return usePost ? HttpPost(url, cookie, body, reply, header, abort) : HttpGet(url, cookie, reply, abort);
}

}  // namespace

CUpLoader* CUpLoader::CreateInstance() {
  return g_instance.Create([] { return new CUpLoader(); });
}

CUpLoader* CUpLoader::Instance() { return g_instance.Get(); }

void CUpLoader::DestroyInstance() { g_instance.Destroy(); }

// An empty transfer is replaced by DefaultTransfer, so the workers can call transfer_ without
// testing it.
CUpLoader::CUpLoader(RequestTransfer transfer)
    : transfer_(transfer ? std::move(transfer) : RequestTransfer(DefaultTransfer)) {}

CUpLoader::~CUpLoader() {
  Stop();
  // The lock outlives Stop, because WaitIdle may still take it afterwards.
  if (lockMade_) DeleteCriticalSection(&lock_);
}

bool CUpLoader::Start() {
  if (started_) return true;
  // The lock must exist before the threads start, since their first step is to take it in
  // _PickTask. It is made once and kept for a later call.
  if (!lockMade_ && !InitializeCriticalSectionAndSpinCount(&lock_, kSpinCount)) return false;
  lockMade_ = true;
  started_ = true;
  tasks_.clear();
  workers_.assign(size_t(workerCount_), UploadWorker{});
  threads_.Start(workerCount_, [this](int w) { _WorkerLoop(w); });
  return true;
}

int CUpLoader::Upload(const char* host, IUploadNotify* sink, unsigned short port, const char* path,
                      const char* cookie, const char* header, const char* body, int bodyLength,
                      UploadReplyCallback callback, void* holder, short priority, signed char retries,
                      std::intptr_t user, bool allowDuplicates, bool usePost) {
  if (!host || !*host || !started_) return 0;
  const char* taskPath = path ? path : "";
  EnterCriticalSection(&lock_);
  // A stopping engine has taken its last task list: a later task would
  // never run nor be reported.
  if (stop_.load()) {
    LeaveCriticalSection(&lock_);
    return 0;
  }
  if (!allowDuplicates) {
    // Running tasks are still in the list, so they count as duplicates too. Host and path are
    // compared without regard to case; port, body and cookie play no part.
    for (UploadTask* t : tasks_) {
      if (strcasecmp(t->host.c_str(), host) == 0 && strcasecmp(t->path.c_str(), taskPath) == 0) {
        LeaveCriticalSection(&lock_);
        return 0;
      }
    }
  }
  auto* task = new UploadTask();
  task->retries = retries;
  task->priority = priority;
  task->callback = std::move(callback);
  task->holder = holder;
  task->sink = sink;
  task->host = host;
  task->cookie = cookie ? cookie : "";
  task->port = port;
  task->path = taskPath;
  task->header = header ? header : "";
  task->user = user;
  task->usePost = usePost;
  if (body && bodyLength >= 1) {
    task->bodyLength = bodyLength;
    task->body.assign(body, body + bodyLength);
    // The closing zero lets _PerformRequest read the body as a C string; bodyLength does not count
    // it.
    task->body.push_back('\0');
  }
  tasks_.push_back(task);
  LeaveCriticalSection(&lock_);
  // All workers are woken because a single one might be barred from this priority and go back to
  // sleep.
  threads_.WakeAll();
  Sleep(1);
  return 1;
}

UploadTask* CUpLoader::_PickTask(int w) {
  UploadTask* picked = nullptr;
  std::vector<UploadTask*> finished;
  EnterCriticalSection(&lock_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    UploadTask* t = *it;
    const int state = t->state.load();
    if (state == 6) {
      finished.push_back(t);
      it = tasks_.erase(it);
      continue;
    }
    // Priority 8 only on worker 0, every other priority only on the others.
    if (state == 0 && ((t->priority == 8) == (w == 0))) {
      // Claimed under the lock, so two workers cannot take the same task.
      t->state.store(1);
      picked = t;
      break;
    }
    ++it;
  }
  LeaveCriticalSection(&lock_);
  // Cancelled tasks are deleted outside the lock, and their sink hears nothing.
  for (UploadTask* t : finished) delete t;
  return picked;
}

void CUpLoader::_Finish(UploadTask* task, int status) {
  EnterCriticalSection(&lock_);
  // The task leaves the list before its sink is told, and the lock is free by then, so the sink
  // may queue the same host and path again.
  tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), task), tasks_.end());
  LeaveCriticalSection(&lock_);
  task->body.clear();
  if (task->sink) {
    task->sink->OnUploadNotify(status, task->host.c_str(), task->path.c_str(), nullptr, 0, 0, task->callback,
                               task->holder, task->user);
  }
  delete task;
}

void CUpLoader::_WorkerLoop(int w) {
  while (!stop_.load()) {
    UploadTask* task = _PickTask(w);
    if (!task) {
      // Every queuing and the stop wake the workers: no need to look meanwhile.
      threads_.Idle(w, INFINITE);
      continue;
    }
    if (stop_.load()) break;  // the task stays taken; the stop reports it
    if (task->sink) {
      // A retried task passes here again, so the sink gets one start notice per attempt.
      task->sink->OnUploadNotify(kUploadStarted, task->host.c_str(), task->path.c_str(), nullptr, 0, 0,
                                 task->callback, task->holder, task->user);
    }
    task->state.store(2);
    if (_PerformRequest(w, task)) {
      task->state.store(3);
      if (!stop_.load()) {
        _Finish(task, kUploadDone);
      } else {
        task->body.clear();
        // The request succeeded during a stop. State 6 makes Stop delete the task without
        // reporting it as discarded.
        task->state.store(6);
      }
      continue;
    }
    GLog::ErrorLogFmt("thread:%d [Failed:%s]", w, task->path.c_str());
    if (stop_.load()) break;  // still running: the stop reports it discarded
    // A negative count retries without limit and zero fails after the first attempt. With retries
    // at 2 and tries counting from 0, there are three attempts in all.
    if (task->retries < 0 || task->tries < task->retries) {
      if (task->retries > 0) ++task->tries;
      task->state.store(0);
      continue;
    }
    task->state.store(4);
    if (!stop_.load()) {
      _Finish(task, kUploadFailed);
    } else {
      task->body.clear();
      task->state.store(6);
    }
  }
}

bool CUpLoader::_PerformRequest(int, UploadTask* task) {
  const std::string url = KRV::MakeRequestUrl(task->host, task->path);
  std::string reply;
  const std::string body = task->body.empty() ? std::string() : std::string(task->body.data());
  // An empty reply counts as a failure and so leads to a retry. The transfer gets the stop flag so
  // that a stop can interrupt it.
  if (!transfer_(task->usePost, url, task->cookie, body, task->header, reply, &stop_) || reply.empty()) return false;
  std::vector<char> data(reply.begin(), reply.end());
  // The zero ends the text for sinks that read it as a C string; the size passed on leaves it out.
  data.push_back('\0');
  if (task->sink) {
    task->sink->OnUploadNotify(kUploadReply, task->host.c_str(), task->path.c_str(), data.data(), reply.size(), 0,
                               task->callback, task->holder, 0);
  }
  return true;
}

// Marks only tasks in state 0, which includes those waiting for a retry; requests already taken go
// on. Deletion is left to _PickTask.
int CUpLoader::CancelWaiting() {
  if (!started_) return 0;
  EnterCriticalSection(&lock_);
  for (UploadTask* t : tasks_) {
    if (t->state.load() == 0) {
      t->state.store(6);
      t->body.clear();
    }
  }
  LeaveCriticalSection(&lock_);
  threads_.WakeAll();  // the workers drop what was cancelled when they look
  Sleep(1);
  return 0;
}

bool CUpLoader::WaitIdle(unsigned timeoutMs) {
  if (!lockMade_) return true;  // never started: nothing was queued
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    EnterCriticalSection(&lock_);
    const bool idle = tasks_.empty();
    LeaveCriticalSection(&lock_);
    // A stopped engine runs nothing more: what is left is only discarded.
    if (idle || !started_) return idle;
    // Tested after the list, so a timeout of 0 still reports an empty queue as idle.
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
}

void CUpLoader::Stop() {
  if (!started_) return;
  // Under the lock, so that no task is queued once the stop has begun.
  EnterCriticalSection(&lock_);
  stop_.store(true);
  LeaveCriticalSection(&lock_);
  // The running transfers see the stop flag in their progress hook.
  threads_.Join();
  workers_.clear();
  // The workers are gone: every task left is ours alone.
  std::vector<UploadTask*> left;
  EnterCriticalSection(&lock_);
  left.swap(tasks_);
  LeaveCriticalSection(&lock_);
  for (UploadTask* t : left) {
    const int state = t->state.load();
    // States 0, 1 and 2 are reported as discarded; finished and cancelled tasks are not.
    if (t->sink && state != 3 && state != 4 && state != 6) {
      t->sink->OnUploadDiscarded(t->host.c_str(), t->path.c_str(), t->callback, t->holder);
    }
    delete t;
  }
  started_ = false;
}

}  // namespace QXNET

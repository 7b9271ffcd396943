/*
 * Runs file downloads on a pool of worker threads that share one list of heap-allocated tasks.
 * AddTask queues a task unless its case-folded URL is already held, _PickTask gives it to a
 * worker, and _Finish unlists, reports and frees it. A task's state runs 0 waiting, 1 taken, 2
 * running, 3 done or 4 failed, and 6 means drop it without a report. lock_ guards the list and the
 * URL set, which change together. Tasks are accepted only after Start, and Stop joins the workers
 * before it frees what is left.
 */
#include "common/DownLoader.h"

#include <wctype.h>

#include <algorithm>

#include "common/Convert.h"
#include "common/HttpTransfer.h"

namespace QXNET {

namespace {

constexpr DWORD kSpinCount = 0x80000400;

detail::ProcessInstance<CDownLoader> g_instance;

int DefaultTransfer(const std::string& url, const std::string& cookie, const std::wstring& localPath,
                    const std::string& header, long& status, const std::atomic<bool>* abort) {
  if (header.empty()) return HttpDownloadToFile(url, cookie, localPath, nullptr, nullptr, abort);
  return HttpDownloadToFileWithHeader(url, cookie, localPath, header, status, nullptr, nullptr, abort);
}

// The index key: URLs that differ only in letter case are one download.
std::wstring FoldCase(const wchar_t* url) {
  std::wstring key(url);
  for (wchar_t& c : key) c = wchar_t(towlower(wint_t(c)));
  return key;
}

bool SameTextNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (towlower(wint_t(a[i])) != towlower(wint_t(b[i]))) return false;
  }
  return i == a.size() && b[i] == 0;
}

}  // namespace

int DownloadWorker::Progress() const {
  if (total == 0 || done >= total) return total == 0 ? 0 : 100;
  // Dividing total first avoids overflow from done * 100, and the + 1 keeps the divisor above zero
  // for totals under 100. With total 1000 and done 500 this is 500 / 11 = 45.
  return int(std::min<std::uint64_t>(done / (total / 100 + 1), 100));
}

int DownloadWorker::Run(const DownloadTransfer& transfer, const DownloadTask& task, bool withHeader,
                        const std::atomic<bool>* abort) {
  stopMark.store(false);
  if (task.url.empty()) return kDownloadFailed;
  total = UINT64_MAX;
  done = 0;
  {
    // ResetWorker reads currentUrl from another thread. The mutex is held only for the assignment,
    // so a long transfer does not block it.
    std::lock_guard<std::mutex> guard(urlMutex);
    currentUrl = task.url;
  }
  long status = 0;
  const int result = transfer(WideStringToUtf8(task.url), WideStringToUtf8(task.cookie), task.localPath,
                              withHeader ? task.header : std::string(), status, abort);
  {
    std::lock_guard<std::mutex> guard(urlMutex);
    currentUrl.clear();
  }
  total = UINT64_MAX;
  done = 0;
  if (result != 0) return kDownloadFailed;
  return (withHeader && status == 304) ? kDownloadNotModified : kDownloadDone;
}

int DownloadWorker::Download(const DownloadTransfer& transfer, const DownloadTask& task,
                             const std::atomic<bool>* abort) {
  return Run(transfer, task, false, abort);
}

int DownloadWorker::DownloadWithHeader(const DownloadTransfer& transfer, const DownloadTask& task,
                                       const std::atomic<bool>* abort) {
  return Run(transfer, task, true, abort);
}

CDownLoader* CDownLoader::CreateInstance() {
  return g_instance.Create([] { return new CDownLoader(); });
}

CDownLoader* CDownLoader::Instance() { return g_instance.Get(); }

void CDownLoader::DestroyInstance() { g_instance.Destroy(); }

CDownLoader::CDownLoader(DownloadTransfer transfer)
    : transfer_(transfer ? std::move(transfer) : DownloadTransfer(DefaultTransfer)) {}

CDownLoader::~CDownLoader() {
  Stop();
  if (lockMade_) DeleteCriticalSection(&lock_);
}

bool CDownLoader::Start() {
  if (started_) return true;
  if (!lockMade_ && !InitializeCriticalSectionAndSpinCount(&lock_, kSpinCount)) return false;
  lockMade_ = true;
  tasks_.clear();
  urls_.clear();
  // Full size before any thread starts: each _WorkerLoop keeps a reference to its element for its
  // whole life.
  workers_ = std::vector<DownloadWorker>(size_t(workerCount_));
  started_ = true;
  threads_.Start(workerCount_, [this](int w) { _WorkerLoop(w); });
  return true;
}

// Returns 1 when queued and 0 when refused: no URL, not started, stopping, or the URL already held
// in any letter case. The task keeps the bare sink pointer, so the sink must outlive it.
int CDownLoader::AddTask(const wchar_t* url, const wchar_t* cookie, const wchar_t* localPath, const char* header,
                         IDownloadNotify* sink, DownloadReplyCallback callback, std::intptr_t user, short priority,
                         signed char retries) {
  if (!url || !*url || !started_) return 0;
  std::wstring key = FoldCase(url);
  EnterCriticalSection(&lock_);
  // A stopping engine has taken its last task list: a later task would
  // never run nor be reported.
  if (stop_.load() || urls_.count(key) != 0) {
    LeaveCriticalSection(&lock_);
    return 0;
  }
  auto* task = new DownloadTask();
  task->retries = retries;
  task->priority = priority;
  task->callback = std::move(callback);
  task->user = user;
  task->sink = sink;
  task->url = url;
  task->cookie = cookie ? cookie : L"";
  task->localPath = localPath ? localPath : L"";
  task->header = header ? header : "";
  task->key = std::move(key);
  urls_.insert(task->key);
  tasks_.push_back(task);
  LeaveCriticalSection(&lock_);
  // All are woken because the priority decides which workers may take the task; a single wake-up
  // could reach one that must pass it over.
  threads_.WakeAll();
  Sleep(1);
  return 1;
}

int CDownLoader::AddTask(const wchar_t* url, const wchar_t* cookie, const wchar_t* localPath, IDownloadNotify* sink,
                         DownloadReplyCallback callback, std::intptr_t user, short priority, signed char retries) {
  return AddTask(url, cookie, localPath, nullptr, sink, std::move(callback), user, priority, retries);
}

// Takes the first waiting task this worker may run, in queuing order, and unlists cancelled ones
// met on the way. A picked task stays in tasks_ so that Stop can still find it.
DownloadTask* CDownLoader::_PickTask(int w) {
  DownloadTask* picked = nullptr;
  std::vector<DownloadTask*> finished;
  EnterCriticalSection(&lock_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    DownloadTask* t = *it;
    const int state = t->state.load();
    if (state == 6) {
      finished.push_back(t);
      urls_.erase(t->key);
      it = tasks_.erase(it);
      continue;
    }
    // Priority 8 on workers 0 and 1, every other priority on workers 2 and up.
    if (state == 0 && ((t->priority == 8) == (w < 2))) {
      t->state.store(1);
      picked = t;
      break;
    }
    ++it;
  }
  LeaveCriticalSection(&lock_);
  for (DownloadTask* t : finished) delete t;
  return picked;
}

// Runs on the worker's thread outside lock_. The text pointers belong to the task and are freed
// with it after the final report.
void CDownLoader::_Report(DownloadTask* task, int status, int w) {
  if (task->sink) {
    task->sink->OnDownloadNotify(status, task->url.c_str(), task->localPath.c_str(), nullptr, 0,
                                 workers_[size_t(w)].Progress(), task->callback, task->user);
  }
}

// The URL is released before the report, so a sink may queue the same URL again from inside its
// notification. The task is gone on return.
void CDownLoader::_Finish(DownloadTask* task, int status, int w) {
  EnterCriticalSection(&lock_);
  tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), task), tasks_.end());
  urls_.erase(task->key);
  LeaveCriticalSection(&lock_);
  _Report(task, status, w);
  delete task;
}

void CDownLoader::_WorkerLoop(int w) {
  DownloadWorker& worker = workers_[size_t(w)];
  while (!stop_.load()) {
    // A wake-up that arrives between this look and Idle is kept by the worker's event, so a task
    // queued then is not missed.
    DownloadTask* task = _PickTask(w);
    if (!task) {
      // Every queuing and the stop wake the workers: no need to look meanwhile.
      threads_.Idle(w, INFINITE);
      continue;
    }
    if (stop_.load()) break;  // the task stays taken; the stop reports it
    _Report(task, kDownloadStarted, w);
    task->state.store(2);
    const int outcome = task->header.empty() ? worker.Download(transfer_, *task, &stop_)
                                             : worker.DownloadWithHeader(transfer_, *task, &stop_);
    if (outcome != kDownloadFailed) {
      task->state.store(3);
      if (!stop_.load()) {
        _Finish(task, outcome, w);
      } else {
        task->state.store(6);  // completed while stopping: no report at all
      }
      continue;
    }
    if (stop_.load()) break;  // still running: the stop reports it discarded
    // A negative retries repeats without limit and is not counted. With retries 2 and tries at 0,
    // two failures requeue and the third is final, three attempts in all.
    if (task->retries < 0 || task->tries < task->retries) {
      if (task->retries > 0) ++task->tries;
      task->state.store(0);
      continue;
    }
    task->state.store(4);
    if (!stop_.load()) {
      _Finish(task, kDownloadFailed, w);
    } else {
      task->state.store(6);
    }
  }
}

// Only marks waiting tasks; taken ones run on. A worker frees them in _PickTask without telling
// the sink, and until then their URLs still count as held.
int CDownLoader::CancelWaiting() {
  if (!started_) return 0;
  EnterCriticalSection(&lock_);
  for (DownloadTask* t : tasks_) {
    if (t->state.load() == 0) t->state.store(6);
  }
  LeaveCriticalSection(&lock_);
  threads_.WakeAll();  // the workers drop what was cancelled when they look
  Sleep(1);
  return 0;
}

int CDownLoader::ResetWorker(const wchar_t* url) {
  if (!url || !started_) return 0;
  for (DownloadWorker& worker : workers_) {
    std::lock_guard<std::mutex> guard(worker.urlMutex);
    if (!worker.currentUrl.empty() && SameTextNoCase(worker.currentUrl, url)) {
      worker.stopMark.store(true);
      break;
    }
  }
  return 0;
}

// Must not be called on a worker thread, a sink's notification included: Join would wait for its
// own thread.
void CDownLoader::Stop() {
  if (!started_) return;
  // Under the lock, so that no task is queued once the stop has begun.
  EnterCriticalSection(&lock_);
  stop_.store(true);
  LeaveCriticalSection(&lock_);
  for (DownloadWorker& worker : workers_) worker.stopMark.store(true);
  // The running transfers see the stop flag in their progress hook.
  threads_.Join();
  std::vector<DownloadTask*> left;
  EnterCriticalSection(&lock_);
  left.swap(tasks_);
  urls_.clear();
  LeaveCriticalSection(&lock_);
  for (DownloadTask* t : left) {
    const int state = t->state.load();
    // Leaves states 0, 1 and 2: waiting, taken or still running when the stop came.
    if (t->sink && state != 3 && state != 4 && state != 6) {
      t->sink->OnDownloadDiscarded(t->url.c_str(), t->localPath.c_str(), t->callback, t->user);
    }
    delete t;
  }
  workers_.clear();
  started_ = false;
}

}  // namespace QXNET

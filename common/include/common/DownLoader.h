// The download engine: files fetched into local paths on three worker threads
// with a shared task list, priorities, repeats and notifications to a sink.
// Priority 8 runs on workers 0 and 1 (two at a time), every other priority on
// worker 2 alone, so neither kind waits for the other.
#pragma once

#include "common/EngineThreads.h"
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <windows.h>

// The reply callback a download task carries, handed to the sink unchanged.
using DownloadReplyCallback = std::function<void(long status, const std::wstring& url, const std::string& reply)>;

namespace QXNET {

// Statuses of IDownloadNotify::OnDownloadNotify.
enum : int {
  kDownloadStarted = 1,      // taken by a worker (again on every repeat)
  kDownloadChunk = 2,        // bytes in data and length; never sent by this engine
  kDownloadDone = 3,         // final
  kDownloadFailed = 4,       // final, no repeat left
  kDownloadFinal5 = 5,       // final; never sent by this engine
  kDownloadNotModified = 9,  // final: 304, the cached copy is current, the file is empty
};

class IDownloadNotify {
 public:
  virtual ~IDownloadNotify() = default;
  // url and localPath point into the task and are valid during the call.
  virtual int OnDownloadNotify(int status, const wchar_t* url, const wchar_t* localPath, char* data,
                               std::uint64_t length, int progress, DownloadReplyCallback callback,
                               std::intptr_t user) = 0;
  virtual int OnDownloadDiscarded(const wchar_t* url, const wchar_t* localPath, DownloadReplyCallback callback,
                                  std::intptr_t user) = 0;
};

class IDownloader {
 public:
  virtual ~IDownloader() = default;
  // Return 1 when the download was queued and 0 when it was not (empty URL, a
  // duplicate, or an engine not running or stopping): then nothing is
  // reported and the user value stays with the caller, who frees what it
  // holds. Queuing sleeps 1 ms on the system clock.
  virtual int AddTask(const wchar_t* url, const wchar_t* cookie, const wchar_t* localPath, const char* header,
                      IDownloadNotify* sink, DownloadReplyCallback callback, std::intptr_t user, short priority,
                      signed char retries) = 0;
  virtual int AddTask(const wchar_t* url, const wchar_t* cookie, const wchar_t* localPath, IDownloadNotify* sink,
                      DownloadReplyCallback callback, std::intptr_t user, short priority, signed char retries) = 0;
  virtual int CancelWaiting() = 0;
  virtual int ResetWorker(const wchar_t* url) = 0;
};

// Owned by the engine; the list lock guards its place in the list, and the
// worker that took it alone changes it (state is atomic for the list walks).
struct DownloadTask {
  signed char retries = 0;
  unsigned char tries = 0;
  short priority = 0;
  // 0 waiting, 1 taken, 2 running, 3 done, 4 failed, 6 finished (removable).
  std::atomic<int> state{0};
  DownloadReplyCallback callback;
  std::intptr_t user = 0;
  IDownloadNotify* sink = nullptr;
  std::wstring url;
  std::wstring cookie;
  std::wstring localPath;
  std::string header;
  std::wstring key;  // the URL in lower case: its entry in the engine's index
};

// How one download is performed: (URL, cookie, local path, header line or
// empty, HTTP status out, abort flag) -> 0 or an error code, as
// HttpDownloadToFile and HttpDownloadToFileWithHeader by default. The flag is
// set when the engine stops; a transfer ends soon after with a failure.
using DownloadTransfer =
    std::function<int(const std::string& url, const std::string& cookie, const std::wstring& localPath,
                      const std::string& header, long& status, const std::atomic<bool>* abort)>;

// One worker's record; its URL is guarded by its own mutex because
// ResetWorker reads it from another thread.
struct DownloadWorker {
  std::atomic<bool> stopMark{false};
  std::uint64_t total = UINT64_MAX;
  std::uint64_t done = 0;
  std::mutex urlMutex;
  std::wstring currentUrl;

  int Progress() const;
  int Download(const DownloadTransfer& transfer, const DownloadTask& task, const std::atomic<bool>* abort);
  int DownloadWithHeader(const DownloadTransfer& transfer, const DownloadTask& task, const std::atomic<bool>* abort);

 private:
  int Run(const DownloadTransfer& transfer, const DownloadTask& task, bool withHeader,
          const std::atomic<bool>* abort);
};

// The task list and its URL index are guarded by lock_; a worker changes the
// state and tries of its own taken task without the lock. Sinks are never
// called with the lock held.
class CDownLoader : public IDownloader {
 public:
  static CDownLoader* CreateInstance();
  static CDownLoader* Instance();
  static void DestroyInstance();

  explicit CDownLoader(DownloadTransfer transfer = {});
  ~CDownLoader() override;
  CDownLoader(const CDownLoader&) = delete;
  CDownLoader& operator=(const CDownLoader&) = delete;

  bool Start();
  // Aborts the running downloads, joins the workers and reports what was left
  // as discarded; once it has begun nothing more is queued.
  void Stop();
  bool Stopping() const { return stop_.load(); }

  int AddTask(const wchar_t* url, const wchar_t* cookie, const wchar_t* localPath, const char* header,
              IDownloadNotify* sink, DownloadReplyCallback callback, std::intptr_t user, short priority,
              signed char retries) override;
  int AddTask(const wchar_t* url, const wchar_t* cookie, const wchar_t* localPath, IDownloadNotify* sink,
              DownloadReplyCallback callback, std::intptr_t user, short priority, signed char retries) override;
  int CancelWaiting() override;
  int ResetWorker(const wchar_t* url) override;

 private:
  void _WorkerLoop(int w);
  DownloadTask* _PickTask(int w);
  void _Report(DownloadTask* task, int status, int w);
  void _Finish(DownloadTask* task, int status, int w);

  std::atomic<bool> stop_{false};
  int workerCount_ = 3;
  detail::WorkerThreads threads_;
  std::vector<DownloadWorker> workers_;
  CRITICAL_SECTION lock_{};
  bool lockMade_ = false;  // the lock lives from the first start to the destructor
  std::atomic<bool> started_{false};
  std::vector<DownloadTask*> tasks_;
  std::unordered_set<std::wstring> urls_;  // keys of every task in tasks_
  DownloadTransfer transfer_;
};

}  // namespace QXNET

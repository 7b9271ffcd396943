// The request engine: GET and POST requests on three worker threads with a
// shared task list, priorities, repeats and notifications to a sink. Priority 8
// (the web API) runs on worker 0 alone, one request after another in queue
// order; other priorities run on workers 1 and 2.
#pragma once

#include "common/EngineThreads.h"
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

// The reply callback a request task carries; the engine hands a copy to the
// sink with every notification and never calls it itself.
using UploadReplyCallback =
    std::function<void(long status, const std::string& host, const std::string& path, const std::string& reply,
                       void* user)>;

namespace QXNET {

// Statuses of IUploadNotify::OnUploadNotify.
enum : int {
  kUploadStarted = 1,   // taken by a worker (again on every repeat)
  kUploadReply = 2,     // the reply bytes, zero-terminated
  kUploadDone = 3,      // final
  kUploadFailed = 4,    // final, no repeat left
  kUploadFinal5 = 5,    // final; never sent by this engine
};

class IUploadNotify {
 public:
  virtual ~IUploadNotify() = default;
  // host and path point into the task, valid during the call; data (status 2)
  // has a zero at data[length] and is valid during the call.
  virtual int OnUploadNotify(int status, const char* host, const char* path, char* data, std::uint64_t length,
                             int progress, UploadReplyCallback callback, void* holder, std::intptr_t user) = 0;
  virtual int OnUploadDiscarded(const char* host, const char* path, UploadReplyCallback callback, void* holder) = 0;
};

class IUploader {
 public:
  virtual ~IUploader() = default;
  // Returns 1 when the request was queued and 0 when it was not (empty host, a
  // duplicate, or an engine not running or stopping): then no notification
  // follows and the holder stays with the caller, who frees it. Queuing sleeps 1 ms on the system clock (with the manual clock,
  // move it on from another thread).
  virtual int Upload(const char* host, IUploadNotify* sink, unsigned short port, const char* path, const char* cookie,
                     const char* header, const char* body, int bodyLength, UploadReplyCallback callback,
                     void* holder, short priority, signed char retries, std::intptr_t user, bool allowDuplicates,
                     bool usePost) = 0;
  virtual int CancelWaiting() = 0;
};

// Owned by the engine; the list lock guards its place in the list, and the
// worker that took it alone changes it (state is atomic for the list walks).
struct UploadTask {
  signed char retries = 0;
  unsigned char tries = 0;
  short priority = 0;
  // 0 waiting, 1 taken, 2 running, 3 done, 4 failed, 6 finished (removable).
  std::atomic<int> state{0};
  UploadReplyCallback callback;
  void* holder = nullptr;
  IUploadNotify* sink = nullptr;
  std::string host;
  std::string cookie;
  unsigned short port = 0;
  std::string path;
  std::string header;
  int bodyLength = 0;
  std::vector<char> body;  // body bytes and one zero byte; empty when absent
  std::intptr_t user = 0;
  bool usePost = false;
};

struct UploadWorker {};

// How one request is performed: (use POST, URL, cookie, body, header line,
// reply, abort flag) -> whether the transfer completed. HttpGet/HttpPost by
// default. The flag is set when the engine stops; a transfer ends soon after
// with a failure.
using RequestTransfer =
    std::function<bool(bool usePost, const std::string& url, const std::string& cookie, const std::string& body,
                       const std::string& header, std::string& reply, const std::atomic<bool>* abort)>;

// The task list is guarded by lock_; a worker changes the state, tries and
// body of the task it has taken without the lock. Sinks are never called with
// the lock held.
class CUpLoader : public IUploader {
 public:
  static CUpLoader* CreateInstance();
  static CUpLoader* Instance();
  static void DestroyInstance();

  explicit CUpLoader(RequestTransfer transfer = {});
  ~CUpLoader() override;
  CUpLoader(const CUpLoader&) = delete;
  CUpLoader& operator=(const CUpLoader&) = delete;

  bool Start();
  // Aborts the running requests, joins the workers and reports what was left
  // as discarded; once it has begun nothing more is queued.
  void Stop();
  bool Stopping() const { return stop_.load(); }
  // Waits until no request is queued or running, at most timeoutMs (on the
  // one clock); true when none is left. A program's end waits so that what
  // it asked last (the leave's attendance) goes out before Stop discards it.
  bool WaitIdle(unsigned timeoutMs);

  int Upload(const char* host, IUploadNotify* sink, unsigned short port, const char* path, const char* cookie,
             const char* header, const char* body, int bodyLength, UploadReplyCallback callback, void* holder,
             short priority, signed char retries, std::intptr_t user, bool allowDuplicates, bool usePost) override;
  int CancelWaiting() override;

 private:
  void _WorkerLoop(int w);
  UploadTask* _PickTask(int w);
  bool _PerformRequest(int w, UploadTask* task);
  // Takes a finished task out of the list (under the lock) and destroys it
  // after its final report, so the sink may queue the same request again.
  void _Finish(UploadTask* task, int status);

  std::atomic<bool> stop_{false};
  int workerCount_ = 3;
  detail::WorkerThreads threads_;
  std::vector<UploadWorker> workers_;
  CRITICAL_SECTION lock_{};
  bool lockMade_ = false;  // the lock lives from the first start to the destructor
  std::atomic<bool> started_{false};
  std::vector<UploadTask*> tasks_;
  RequestTransfer transfer_;
};

}  // namespace QXNET

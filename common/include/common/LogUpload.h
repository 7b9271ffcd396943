// Log packing and upload: the own logs, the media kits' logs and the recent
// files of the temporary product folder are staged in "LogUpLoad/log" beside
// the executable, packed into "LogUpLoad/log.zip" (7z data) and posted as a
// multipart form. One upload at a time per process, on a thread of its own.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "common/AutoLock.h"
#include "common/LoginUserInfo.h"

using LogUploadProgressCallback = std::function<void(std::int64_t sent, std::int64_t total)>;
using LogUploadCompletedCallback = std::function<void()>;
using LogUploadFailedCallback = std::function<void(int code)>;

// One upload; lives on the upload thread's stack and is used only there.
class CLogUploadHelper {
 public:
  CLogUploadHelper(const LogUploadParams& params, LogUploadProgressCallback progress,
                   LogUploadFailedCallback failed);
  virtual ~CLogUploadHelper() = default;
  CLogUploadHelper(const CLogUploadHelper&) = delete;
  CLogUploadHelper& operator=(const CLogUploadHelper&) = delete;

  // Prepares, sends and reads the reply; the failed callback gets -1 on any
  // failure. Nothing is sent when packing fails.
  virtual bool Run();
  // Stages, packs and removes the staging folder; the archive stays. False
  // when no archive could be made (an older one is deleted first, so it is
  // never sent again).
  virtual bool Prepare();
  // Records the files of source whose names carry a log number.
  virtual void CollectLogFolder(const std::wstring& source, const std::wstring& staging);
  // Copies the files of the temporary product folder dated less than ten days
  // before now into target.
  virtual void CollectRecentTempFiles(const std::wstring& target);

  const std::wstring& GetArchivePath() const { return archivePath_; }
  // The executable's folder (or the test stand-in), with a trailing separator.
  static std::wstring BaseFolder();
  static constexpr std::time_t kRecentSeconds = 864000;
  static constexpr size_t kNewestLogFiles = 10;

 protected:
  // Copies the entries with the highest numbers.
  void CopyNewestLogFiles();

 private:
  static int OnTransferProgress(std::int64_t total, std::int64_t done, const char* sizeText, void* user);

  std::wstring archivePath_;
  // Log number -> (source path, staging path), ordered by the number.
  std::map<std::int64_t, std::pair<std::wstring, std::wstring>> logFiles_;
  LogUploadProgressCallback progress_;
  LogUploadFailedCallback failed_;
  LogUploadParams params_;
};

// The number a log file's name carries: the decimal digits after the first
// "log" (case matters) and one further character; 0 without digits. False
// when the name holds no "log".
bool GetLogFileNumber(const std::wstring& name, std::int64_t& number);
// The local midnight (daylight saving left out) of the date a temp file's
// name carries, "prefix_2023-11-05_rest"; false when it holds no valid date.
bool GetNameDate(const std::wstring& name, std::time_t& midnight);
// A reply counts as success when it parses as JSON with an item "code" that
// is the number 0 or a text whose leading number reads as 0 (a text without
// one, such as "ERR" or "", reads as 0 too). Other kinds of "code" fail.
bool IsLogUploadReplySuccess(const std::string& reply);

// The process-wide manager: one upload at a time. The lock (its base) guards
// busy_, the stored parameters and callbacks. Start is called on any caller's
// thread; the upload thread takes the lock only to clear busy_.
class CLogUploadManager : public KRV::CAutoCriticalSection {
 public:
  // Created on first use and never destroyed, so an upload still running at
  // the process's end finds it.
  static CLogUploadManager& GetInstance();

  // When no upload runs: stores the request and starts the upload thread;
  // otherwise the request and its callbacks are dropped. False either way.
  // The callbacks run on the upload thread; busy stays set until they return.
  bool Start(const LogUploadParams& params, LogUploadProgressCallback progress,
             LogUploadCompletedCallback completed, LogUploadFailedCallback failed);
  bool IsBusy();
  // Waits until no upload runs (the thread has left the manager), at most
  // timeoutMs; whether none runs. For tests and an orderly shut-down.
  bool WaitIdle(unsigned timeoutMs);

  CLogUploadManager();
  ~CLogUploadManager() override;

 private:
  static DWORD _UploadThread(void* manager);

  bool busy_ = false;
  LogUploadParams params_;
  LogUploadProgressCallback progress_;
  LogUploadCompletedCallback completed_;
  LogUploadFailedCallback failed_;
  HANDLE idle_ = nullptr;  // manual-reset event, set while no upload runs
};

// The application's adapters over the two process-wide transfer engines:
// constructing one creates and starts its engine, destroying it stops the
// engine (workers joined, unfinished tasks reported as discarded). Stop does
// the same and keeps the stopped engine until the adapter goes, so an owner
// stops both engines before it deletes either. Each program makes exactly
// one of each. No state of their own; any thread.
#pragma once

#include "common/DownLoader.h"
#include "common/UpLoader.h"

class CLogicDownloader : public QXNET::IDownloader {
 public:
  CLogicDownloader();
  ~CLogicDownloader() override;
  CLogicDownloader(const CLogicDownloader&) = delete;
  CLogicDownloader& operator=(const CLogicDownloader&) = delete;

  int AddTask(const wchar_t* url, const wchar_t* cookie, const wchar_t* localPath, const char* header,
              QXNET::IDownloadNotify* sink, DownloadReplyCallback callback, std::intptr_t user, short priority,
              signed char retries) override;
  int AddTask(const wchar_t* url, const wchar_t* cookie, const wchar_t* localPath, QXNET::IDownloadNotify* sink,
              DownloadReplyCallback callback, std::intptr_t user, short priority, signed char retries) override;
  int CancelWaiting() override;
  int ResetWorker(const wchar_t* url) override;
  void Stop();
};

class CLogicUploader : public QXNET::IUploader {
 public:
  CLogicUploader();
  ~CLogicUploader() override;
  CLogicUploader(const CLogicUploader&) = delete;
  CLogicUploader& operator=(const CLogicUploader&) = delete;

  int Upload(const char* host, QXNET::IUploadNotify* sink, unsigned short port, const char* path, const char* cookie,
             const char* header, const char* body, int bodyLength, UploadReplyCallback callback, void* holder,
             short priority, signed char retries, std::intptr_t user, bool allowDuplicates, bool usePost) override;
  int CancelWaiting() override;
  // See CUpLoader::WaitIdle; true without an engine.
  bool WaitIdle(unsigned timeoutMs);
  void Stop();
};

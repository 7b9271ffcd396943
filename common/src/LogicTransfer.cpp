/*
 * Passes download and upload requests on to the shared QXNET engines. Constructing a wrapper asks
 * for its engine to be created and destroying it asks for the engine's removal, so requests belong
 * between the two. The methods look the instance up on each call instead of keeping a pointer, and
 * without an engine they do nothing and return a neutral value.
 */
#include "common/LogicTransfer.h"

CLogicDownloader::CLogicDownloader() { QXNET::CDownLoader::CreateInstance(); }
CLogicDownloader::~CLogicDownloader() { QXNET::CDownLoader::DestroyInstance(); }

// Returns the engine's result, or 0 without an engine; the callback is then discarded without
// being called.
int CLogicDownloader::AddTask(const wchar_t* url, const wchar_t* cookie, const wchar_t* localPath,
                              const char* header, QXNET::IDownloadNotify* sink, DownloadReplyCallback callback,
                              std::intptr_t user, short priority, signed char retries) {
  QXNET::CDownLoader* engine = QXNET::CDownLoader::Instance();
  return engine ? engine->AddTask(url, cookie, localPath, header, sink, std::move(callback), user, priority, retries)
                : 0;
}

// The same request without an extra header, passed to the engine's matching overload.
int CLogicDownloader::AddTask(const wchar_t* url, const wchar_t* cookie, const wchar_t* localPath,
                              QXNET::IDownloadNotify* sink, DownloadReplyCallback callback, std::intptr_t user,
                              short priority, signed char retries) {
  QXNET::CDownLoader* engine = QXNET::CDownLoader::Instance();
  return engine ? engine->AddTask(url, cookie, localPath, sink, std::move(callback), user, priority, retries) : 0;
}

// The result is 0 with or without an engine, so it tells nothing about what was cancelled.
int CLogicDownloader::CancelWaiting() {
  if (QXNET::CDownLoader* engine = QXNET::CDownLoader::Instance()) engine->CancelWaiting();
  return 0;
}

int CLogicDownloader::ResetWorker(const wchar_t* url) {
  QXNET::CDownLoader* engine = QXNET::CDownLoader::Instance();
  return engine ? engine->ResetWorker(url) : 0;
}

void CLogicDownloader::Stop() {
  if (QXNET::CDownLoader* engine = QXNET::CDownLoader::Instance()) engine->Stop();
}

CLogicUploader::CLogicUploader() { QXNET::CUpLoader::CreateInstance(); }
CLogicUploader::~CLogicUploader() { QXNET::CUpLoader::DestroyInstance(); }

// The arguments keep their order on the way to the engine, and the callback is moved into it.
// Without an engine nothing is queued and the result is 0.
int CLogicUploader::Upload(const char* host, QXNET::IUploadNotify* sink, unsigned short port, const char* path,
                           const char* cookie, const char* header, const char* body, int bodyLength,
                           UploadReplyCallback callback, void* holder, short priority, signed char retries,
                           std::intptr_t user, bool allowDuplicates, bool usePost) {
  QXNET::CUpLoader* engine = QXNET::CUpLoader::Instance();
  return engine ? engine->Upload(host, sink, port, path, cookie, header, body, bodyLength, std::move(callback),
                                 holder, priority, retries, user, allowDuplicates, usePost)
                : 0;
}

int CLogicUploader::CancelWaiting() {
  if (QXNET::CUpLoader* engine = QXNET::CUpLoader::Instance()) engine->CancelWaiting();
  return 0;
}

bool CLogicUploader::WaitIdle(unsigned timeoutMs) {
  QXNET::CUpLoader* engine = QXNET::CUpLoader::Instance();
  // A missing engine has no work left, so it counts as idle.
  return engine == nullptr || engine->WaitIdle(timeoutMs);
}

void CLogicUploader::Stop() {
  if (QXNET::CUpLoader* engine = QXNET::CUpLoader::Instance()) engine->Stop();
}

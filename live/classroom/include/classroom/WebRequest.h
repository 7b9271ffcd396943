// The class service's web API and the dispatcher of its replies. The request
// engine's worker calls the notifications; each request's reply text lives
// in its own heap holder, so the web API itself holds no state.
#pragma once

#include <cstdint>
#include <string>

#include "common/RequestBase.h"

class CWebRequest : public RequestBase {
 public:
  CWebRequest();
  ~CWebRequest() override;
  CWebRequest(const CWebRequest&) = delete;
  CWebRequest& operator=(const CWebRequest&) = delete;

  int OnDownloadNotify(int status, const wchar_t* url, const wchar_t* localPath, char* data, std::uint64_t length,
                       int progress, DownloadReplyCallback callback, std::intptr_t user) override;
  int OnDownloadDiscarded(const wchar_t* url, const wchar_t* localPath, DownloadReplyCallback callback,
                          std::intptr_t user) override;
  int OnUploadNotify(int status, const char* host, const char* path, char* data, std::uint64_t length, int progress,
                     UploadReplyCallback callback, void* holder, std::intptr_t user) override;
  int OnUploadDiscarded(const char* host, const char* path, UploadReplyCallback callback, void* holder) override;
};

// No state; any thread.
class CWebResponseDispatcher {
 public:
  CWebResponseDispatcher();
  ~CWebResponseDispatcher();

  static void DispatchUploadReply(const UploadReplyCallback& callback, long status, const char* host,
                                  const char* path, const std::string& reply, void* user);
  static void DispatchDownloadReply(const DownloadReplyCallback& callback, long status, const std::wstring& url,
                                    const std::string& reply);
};

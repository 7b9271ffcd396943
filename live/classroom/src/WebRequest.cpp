#include "classroom/WebRequest.h"

#include "GLog.h"

CWebRequest::CWebRequest() = default;
CWebRequest::~CWebRequest() = default;

// The download holder is the user value: a heap narrow text.
int CWebRequest::OnDownloadNotify(int status, const wchar_t* url, const wchar_t*, char* data, std::uint64_t length,
                                  int, DownloadReplyCallback callback, std::intptr_t user) {
  auto* text = reinterpret_cast<std::string*>(user);
  if (text == nullptr) {
    if (status == 3) CWebResponseDispatcher::DispatchDownloadReply(callback, status, url, std::string());
    return 0;
  }
  if (status == 1) {
    text->clear();
  } else if (status == 2) {
    if (data != nullptr) text->append(data, static_cast<size_t>(length));
  } else if (status == 3 || status == 4 || status == 5) {
    CWebResponseDispatcher::DispatchDownloadReply(callback, status, url, *text);
    delete text;
  }
  return 0;
}

int CWebRequest::OnDownloadDiscarded(const wchar_t*, const wchar_t*, DownloadReplyCallback, std::intptr_t user) {
  delete reinterpret_cast<std::string*>(user);
  return 0;
}

int CWebRequest::OnUploadNotify(int status, const char* host, const char* path, char* data, std::uint64_t length,
                                int, UploadReplyCallback callback, void* holder, std::intptr_t user) {
  auto* text = static_cast<std::string*>(holder);
  if (text == nullptr) {
    if (status == 3 && callback) callback(status, host ? host : "", path ? path : "", std::string(),
                                          reinterpret_cast<void*>(user));
    return 0;
  }
  if (status == 1) {
    text->clear();
  } else if (status == 2) {
    if (data != nullptr) text->append(data, static_cast<size_t>(length));
  } else if (status == 3 || status == 4 || status == 5) {
    CWebResponseDispatcher::DispatchUploadReply(callback, status, host, path, *text, reinterpret_cast<void*>(user));
    delete text;
  }
  return 0;
}

int CWebRequest::OnUploadDiscarded(const char*, const char*, UploadReplyCallback, void* holder) {
  delete static_cast<std::string*>(holder);
  return 0;
}

CWebResponseDispatcher::CWebResponseDispatcher() = default;
CWebResponseDispatcher::~CWebResponseDispatcher() = default;

// Replies carry tokens, so only the path is logged.
void CWebResponseDispatcher::DispatchUploadReply(const UploadReplyCallback& callback, long status, const char* host,
                                                 const char* path, const std::string& reply, void* user) {
  GLog::InfoLogFmt("[web] [resp] %s", path ? path : "");
  if (callback) callback(status, host ? host : "", path ? path : "", reply, user);
}

void CWebResponseDispatcher::DispatchDownloadReply(const DownloadReplyCallback& callback, long status,
                                                   const std::wstring& url, const std::string& reply) {
  if (callback) callback(status, url, reply);
}

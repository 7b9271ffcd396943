// The five HTTP transfer functions over libcurl's easy interface. Each call is
// self-contained (own handle, no shared connection, no retry) and runs on the
// calling thread; any thread may call them at once.
//
// Every transfer keeps certificate and host-name checks on and uses the CA
// bundle of the service settings when one is set. Only http and https are
// spoken; redirects are followed up to a small maximum, and the cookie goes
// only to the host (and scheme and port) that was asked. A transfer that
// moves no byte for 60 s (on the system clock) fails with CURLE_OPERATION_TIMEDOUT.
#pragma once

#include <cstdint>
#include <string>

// The caller's progress function: (total, done, size text, user value). A
// non-zero result aborts the transfer.
using HttpProgressFunc = int (*)(std::int64_t total, std::int64_t done, const char* sizeText, void* user);

// True when the transfer completed (whatever the HTTP status); only then is
// reply replaced by the body. The body is sent up to its first zero byte.
bool HttpPost(const std::string& url, const std::string& cookie, const std::string& body, std::string& reply,
              const std::string& header);
bool HttpGet(const std::string& url, const std::string& cookie, std::string& reply);

// 0 on success; the errno of the file creation when the file cannot be made;
// 2 when no transfer handle can be made; else libcurl's result code. A status
// of 400 or more fails. What was written stays in the file.
int HttpDownloadToFile(const std::string& url, const std::string& cookie, const std::wstring& localPath, void* user,
                       HttpProgressFunc progress);
// The same with one extra request header; status is written only on success
// (304 for a current cached copy, with an empty file).
int HttpDownloadToFileWithHeader(const std::string& url, const std::string& cookie, const std::wstring& localPath,
                                 const std::string& header, long& status, void* user, HttpProgressFunc progress);

// A multipart form with the parts "directory" and "file" (sent as fileName,
// or under its own name when fileName is empty). 0 on success, 2 without a
// handle, else libcurl's result code; reply is replaced only on success.
int HttpUploadFile(const std::string& url, const std::string& cookie, const std::string& directory,
                   const std::wstring& localPath, const std::string& fileName, std::string& reply, void* user,
                   HttpProgressFunc progress);

// The size text given to progress functions: "%.2f" and a unit (G, M, K, B).
std::string HttpSizeText(double bytes);

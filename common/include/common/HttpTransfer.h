// The five HTTP transfer functions over libcurl's easy interface. Each call is
// self-contained (own handle, no shared connection, no retry) and runs on the
// calling thread; any thread may call them at once.
//
// Every transfer keeps certificate and host-name checks on and uses the CA
// bundle of the service settings when one is set. Only http and https are
// spoken; redirects are followed up to a small maximum, and one that leaves
// https for http fails. The cookie is sent only when the URL names a service
// host over https, and never follows a redirect to another host, port or
// scheme. A transfer whose bytes over the last 60 s (on the system clock)
// average under its rate fails with CURLE_OPERATION_TIMEDOUT: a download's
// rate is the settings' download_min_rate (1 KiB a second), every other
// transfer's 1 byte a second. A GET or POST (a web API request) also fails
// so once it has run the settings' request_time_limit_ms (30 s) in all. A
// reply gathered in memory above kHttpMaxReplyBytes fails with
// CURLE_WRITE_ERROR.
//
// abort (may be absent) is read by the transfer's progress hook, which runs
// about once a second also while nothing moves: once it is set, the transfer
// ends with CURLE_ABORTED_BY_CALLBACK.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t kHttpMaxReplyBytes = 16 * 1024 * 1024;

// The caller's progress function: (total, done, size text, user value). A
// non-zero result aborts the transfer.
using HttpProgressFunc = int (*)(std::int64_t total, std::int64_t done, const char* sizeText, void* user);

// True when the transfer completed (whatever the HTTP status); only then is
// reply replaced by the body. The body is sent up to its first zero byte.
bool HttpPost(const std::string& url, const std::string& cookie, const std::string& body, std::string& reply,
              const std::string& header, const std::atomic<bool>* abort = nullptr);
bool HttpGet(const std::string& url, const std::string& cookie, std::string& reply,
             const std::atomic<bool>* abort = nullptr);

// 0 on success; the errno of the file creation when the file cannot be made;
// 2 when no transfer handle can be made; else libcurl's result code. A status
// of 400 or more fails. What was written stays in the file.
int HttpDownloadToFile(const std::string& url, const std::string& cookie, const std::wstring& localPath, void* user,
                       HttpProgressFunc progress, const std::atomic<bool>* abort = nullptr);
// The same with one extra request header; status is written only on success
// (304 for a current cached copy, with an empty file).
int HttpDownloadToFileWithHeader(const std::string& url, const std::string& cookie, const std::wstring& localPath,
                                 const std::string& header, long& status, void* user, HttpProgressFunc progress,
                                 const std::atomic<bool>* abort = nullptr);

// A multipart form with the parts "directory" and "file" (sent as fileName,
// or under its own name when fileName is empty). 0 on success, 2 without a
// handle, else libcurl's result code; reply is replaced only on success.
int HttpUploadFile(const std::string& url, const std::string& cookie, const std::string& directory,
                   const std::wstring& localPath, const std::string& fileName, std::string& reply, void* user,
                   HttpProgressFunc progress);

// The size text given to progress functions: "%.2f" and a unit (G, M, K, B).
std::string HttpSizeText(double bytes);

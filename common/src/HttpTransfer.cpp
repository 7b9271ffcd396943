#include "common/HttpTransfer.h"

#include <curl/curl.h>

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>

#include "common/Convert.h"
#include "common/ServiceSettings.h"
#include "windows.h"

namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kMaxRedirects = 5;
// A transfer whose bytes over the last minute average under its rate fails:
// a reply that drips holds its worker no longer than one that stalls. A
// download's rate is a setting; the rest must move a byte a second.
constexpr ULONGLONG kSlowWindowMs = 60 * 1000;
constexpr curl_off_t kLeastBytesPerSecond = 1;
// Samples of the byte count are kept about a second apart.
constexpr ULONGLONG kSampleSpacingMs = 1000;

// libcurl's process-wide set-up must run once before the first transfer;
// transfers start on several threads.
void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Bytes moved (both ways) at a moment on the one clock.
struct ByteSample {
  ULONGLONG ms;
  curl_off_t bytes;
};

// The slow-transfer watch: judges whether the bytes of the last window
// average under the limit. Owned by one transfer on its thread.
class SlowWatch {
 public:
  void Start(ULONGLONG now, curl_off_t bytesPerSecond) {
    samples_.assign(1, ByteSample{now, 0});
    bytesPerSecond_ = bytesPerSecond;
  }
  // True when the transfer is too slow to go on.
  bool TooSlow(ULONGLONG now, curl_off_t moved) {
    // The newest sample is replaced until it is a spacing past the one before,
    // so samples stay about a second apart and the list stays short.
    if (samples_.size() >= 2 && now - samples_[samples_.size() - 2].ms < kSampleSpacingMs) {
      samples_.back() = ByteSample{now, moved};
    } else {
      samples_.push_back(ByteSample{now, moved});
    }
    while (samples_.size() >= 2 && now - samples_[1].ms >= kSlowWindowMs) samples_.pop_front();
    const ByteSample& from = samples_.front();
    if (now - from.ms < kSlowWindowMs) return false;
    return (moved - from.bytes) * 1000 < bytesPerSecond_ * curl_off_t(now - from.ms);
  }

 private:
  std::deque<ByteSample> samples_;
  curl_off_t bytesPerSecond_ = kLeastBytesPerSecond;
};

struct ProgressRecord {
  CURL* handle;
  HttpProgressFunc func;
  void* user;
  bool upload;
  const std::atomic<bool>* abort;
  SlowWatch slow;
  bool timedOut = false;
  // On the one clock; 0: no limit on the whole transfer.
  ULONGLONG deadline = 0;
};

// A reply gathered in memory, refused beyond its limit.
struct ReplyText {
  std::string text;
  bool tooLarge = false;
};

// A short count makes the transfer library fail the transfer with a write error.
size_t HttpAppendToString(char* data, size_t size, size_t count, void* reply) {
  const size_t n = size * count;
  if (n == 0 || !data || !reply) return n;
  auto* out = static_cast<ReplyText*>(reply);
  if (n > kHttpMaxReplyBytes - out->text.size()) {
    out->tooLarge = true;
    return 0;
  }
  out->text.append(data, n);
  return n;
}

size_t HttpWriteToFile(char* data, size_t size, size_t count, void* file) {
  const size_t n = size * count;
  if (n == 0) return 0;
  return std::fwrite(data, 1, n, static_cast<FILE*>(file)) == n ? n : 0;
}

int CallProgress(ProgressRecord* record, curl_off_t total, curl_off_t done, double value) {
  if (total <= 0) return 0;
  std::string text = HttpSizeText(value);
  return record->func(std::int64_t(total), std::int64_t(done), text.c_str(), record->user);
}

int HttpUploadProgressCallback(ProgressRecord* record, curl_off_t ulTotal, curl_off_t ulNow) {
  if (ulTotal <= 0) return 0;
  curl_off_t sent = 0;
  curl_easy_getinfo(record->handle, CURLINFO_SIZE_UPLOAD_T, &sent);
  return CallProgress(record, ulTotal, ulNow, double(sent));
}

int HttpDownloadProgressCallback(ProgressRecord* record, curl_off_t dlTotal, curl_off_t dlNow) {
  if (dlTotal <= 0) return 0;
  curl_off_t speed = 0;
  curl_easy_getinfo(record->handle, CURLINFO_SPEED_DOWNLOAD_T, &speed);
  return CallProgress(record, dlTotal, dlNow, double(speed));
}

// libcurl calls this about once a second, also while nothing moves: it
// aborts when the caller's abort flag is set, watches for a transfer too slow
// to go on, then hands the report to the caller's function.
int TransferInfo(void* data, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
  auto* record = static_cast<ProgressRecord*>(data);
  if (record->abort && record->abort->load()) return 1;
  const ULONGLONG now = GetTickCount64();
  if (record->deadline != 0 && now >= record->deadline) {
    record->timedOut = true;
    return 1;
  }
  if (record->slow.TooSlow(now, dlNow + ulNow)) {
    record->timedOut = true;
    return 1;
  }
  if (!record->func) return 0;
  return record->upload ? HttpUploadProgressCallback(record, ulTotal, ulNow)
                        : HttpDownloadProgressCallback(record, dlTotal, dlNow);
}

// One transfer handle with its header list, form and progress record, freed
// together; owned by the calling thread for one call.
class Transfer {
 public:
  Transfer() {
    EnsureCurlInitialised();
    handle_ = curl_easy_init();
  }
  ~Transfer() {
    if (handle_) curl_easy_cleanup(handle_);
    if (headers_) curl_slist_free_all(headers_);
    if (mime_) curl_mime_free(mime_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* get() const { return handle_; }

  void AddHeader(const std::string& line) {
    if (!line.empty()) headers_ = curl_slist_append(headers_, line.c_str());
  }

  // The options every transfer shares.
  void SetCommon(const std::string& url, const std::string& cookie) {
    CURL* h = handle_;
    const bool https = strncasecmp(url.c_str(), "https://", 8) == 0;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(h, CURLOPT_HEADER, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // What began over https never goes on over http.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    caBundle_ = KRV::CServiceSettings::Instance().CaBundle();
    if (!caBundle_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caBundle_.c_str());
    // The login cookie goes to the service hosts over https and nowhere else.
    // It travels as a request header: libcurl leaves such a header out when a
    // redirect goes to another host, port or scheme.
    std::string text = cookie.substr(0, cookie.find_first_of("\r\n"));
    if (!text.empty() && KRV::IsServiceHttpsUrl(url)) AddHeader("Cookie: " + text);
  }

  // The caller's progress function (may be absent), the abort flag (may be
  // absent), the slow-transfer watch with its rate and the time the whole
  // transfer may take (0: no limit).
  void SetProgress(HttpProgressFunc func, void* user, bool upload, const std::atomic<bool>* abort,
                   curl_off_t minRate = kLeastBytesPerSecond, std::int64_t timeLimitMs = 0) {
    record_.handle = handle_;
    record_.func = func;
    record_.user = user;
    record_.upload = upload;
    record_.abort = abort;
    const ULONGLONG now = GetTickCount64();
    record_.slow.Start(now, minRate);
    record_.deadline = timeLimitMs > 0 ? now + ULONGLONG(timeLimitMs) : 0;
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, TransferInfo);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, &record_);
  }

  curl_mime* Mime() {
    if (!mime_) mime_ = curl_mime_init(handle_);
    return mime_;
  }

  CURLcode Perform() {
    if (headers_) curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
    CURLcode code = curl_easy_perform(handle_);
    return record_.timedOut ? CURLE_OPERATION_TIMEDOUT : code;
  }

 private:
  CURL* handle_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_mime* mime_ = nullptr;
  std::string caBundle_;
  ProgressRecord record_{nullptr, nullptr, nullptr, false, nullptr, {}, false, 0};
};

bool FetchToString(const std::string& url, const std::string& cookie, const std::string* body,
                   const std::string& header, std::string& reply, const std::atomic<bool>* abort) {
  Transfer t;
  if (!t.get()) return false;
  t.SetCommon(url, cookie);
  if (body) {
    t.AddHeader(header);
    curl_easy_setopt(t.get(), CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(t.get(), CURLOPT_POST, 1L);
  }
  // A web API reply is small: it ends in its time limit whatever its pace.
  t.SetProgress(nullptr, nullptr, false, abort, kLeastBytesPerSecond,
                KRV::CServiceSettings::Instance().RequestTimeLimitMs());
  ReplyText collected;
  curl_easy_setopt(t.get(), CURLOPT_WRITEFUNCTION, HttpAppendToString);
  curl_easy_setopt(t.get(), CURLOPT_WRITEDATA, &collected);
  if (t.Perform() != CURLE_OK) return false;
  reply = std::move(collected.text);
  return true;
}

int Download(const std::string& url, const std::string& cookie, const std::wstring& localPath,
             const std::string* header, long* status, void* user, HttpProgressFunc progress,
             const std::atomic<bool>* abort) {
  FILE* file = std::fopen(WideStringToUtf8(localPath).c_str(), "wb");
  if (!file) return errno != 0 ? errno : ENOENT;
  int result = 2;
  {
    Transfer t;
    if (t.get()) {
      t.SetCommon(url, cookie);
      if (header) t.AddHeader(*header);
      curl_easy_setopt(t.get(), CURLOPT_FAILONERROR, 1L);
      curl_easy_setopt(t.get(), CURLOPT_WRITEFUNCTION, HttpWriteToFile);
      curl_easy_setopt(t.get(), CURLOPT_WRITEDATA, file);
      t.SetProgress(progress, user, false, abort, curl_off_t(KRV::CServiceSettings::Instance().DownloadMinRate()));
      result = int(t.Perform());
      if (result == CURLE_OK && status) curl_easy_getinfo(t.get(), CURLINFO_RESPONSE_CODE, status);
    }
  }
  std::fclose(file);
  return result;
}

}  // namespace

bool HttpPost(const std::string& url, const std::string& cookie, const std::string& body, std::string& reply,
              const std::string& header, const std::atomic<bool>* abort) {
  return FetchToString(url, cookie, &body, header, reply, abort);
}

bool HttpGet(const std::string& url, const std::string& cookie, std::string& reply, const std::atomic<bool>* abort) {
  return FetchToString(url, cookie, nullptr, "", reply, abort);
}

int HttpDownloadToFile(const std::string& url, const std::string& cookie, const std::wstring& localPath, void* user,
                       HttpProgressFunc progress, const std::atomic<bool>* abort) {
  return Download(url, cookie, localPath, nullptr, nullptr, user, progress, abort);
}

int HttpDownloadToFileWithHeader(const std::string& url, const std::string& cookie, const std::wstring& localPath,
                                 const std::string& header, long& status, void* user, HttpProgressFunc progress,
                                 const std::atomic<bool>* abort) {
  long received = 0;
  int result = Download(url, cookie, localPath, &header, &received, user, progress, abort);
  if (result == 0) status = received;
  return result;
}

int HttpUploadFile(const std::string& url, const std::string& cookie, const std::string& directory,
                   const std::wstring& localPath, const std::string& fileName, std::string& reply, void* user,
                   HttpProgressFunc progress) {
  Transfer t;
  if (!t.get()) return 2;
  t.SetCommon(url, cookie);
  t.AddHeader("Content-Type: multipart/form-data");
  curl_mime* form = t.Mime();
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, "directory");
  curl_mime_data(part, directory.c_str(), CURL_ZERO_TERMINATED);
  part = curl_mime_addpart(form);
  curl_mime_name(part, "file");
  // UTF-8 is this system's narrow file-name encoding, so every path passes.
  if (curl_mime_filedata(part, WideStringToUtf8(localPath).c_str()) != CURLE_OK) return CURLE_READ_ERROR;
  if (!fileName.empty()) curl_mime_filename(part, fileName.c_str());
  curl_easy_setopt(t.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(t.get(), CURLOPT_MIMEPOST, form);
  ReplyText collected;
  curl_easy_setopt(t.get(), CURLOPT_WRITEFUNCTION, HttpAppendToString);
  curl_easy_setopt(t.get(), CURLOPT_WRITEDATA, &collected);
  t.SetProgress(progress, user, true, nullptr);
  CURLcode code = t.Perform();
  if (code == CURLE_OK) reply = std::move(collected.text);
  return int(code);
}

std::string HttpSizeText(double v) {
  const char* unit = "B";
  if (v > 1073741824.0) {
    v = v / 1024 / 1024 / 1024;
    unit = "G";
  } else if (v > 1048576.0) {
    v = v / 1024 / 1024;
    unit = "M";
  } else if (v > 1024.0) {
    v = v / 1024;
    unit = "K";
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f%s", v, unit);
  return buf;
}

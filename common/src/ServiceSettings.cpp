/*
 * Holds the service hosts, CA bundle path and transfer limits, and builds and checks URLs from
 * them. Load takes each host and the bundle from the defaults, then the settings file, then the
 * environment, the later source winning; the limits come from the file or the defaults. The single
 * instance loads itself on first use, and a mutex guards each access. IsServiceHttpsUrl compares a
 * URL with the hosts currently set.
 */
#include "common/ServiceSettings.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "IniText.h"
#include "common/Convert.h"

namespace KRV {

namespace {

// Placeholders of the deployment; a real one sets its hosts in the file.
constexpr const char* kDefaultOpsHost = "ops.korvel.example";
constexpr const char* kDefaultWebHost = "web.korvel.example";

// Scheme, host and port of a URL as the transfer library reads it, so that
// the check and the transfer never disagree about where a URL goes.
struct UrlTarget {
  std::string scheme;
  std::string host;
  std::string port;
};

// Succeeds only if all three parts are present; on failure out may be partly filled.
// CURLU_DEFAULT_PORT supplies the scheme's port when the URL names none, so a https URL without a
// port compares equal to one with 443.
bool ReadUrlTarget(const std::string& url, UrlTarget& out) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  std::string* parts[] = {&out.scheme, &out.host, &out.port};
  const CURLUPart names[] = {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT};
  for (int i = 0; ok && i < 3; ++i) {
    char* text = nullptr;
    ok = curl_url_get(parsed, names[i], &text, CURLU_DEFAULT_PORT) == CURLUE_OK;
    if (ok) *parts[i] = text;
    // Each part is a separate allocation by curl; freeing null after a failed read does nothing.
    curl_free(text);
  }
  curl_url_cleanup(parsed);
  return ok;
}

// A positive decimal number of at most 12 digits, else the fallback.
std::int64_t PositiveNumber(const std::optional<std::string>& text, std::int64_t fallback) {
  // Twelve digits at most keep value far below the 64-bit limit, so the loop cannot overflow.
  if (!text || text->empty() || text->size() > 12) return fallback;
  std::int64_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return value > 0 ? value : fallback;
}

}  // namespace

// Load runs inside the initialiser, so threads racing for the first call wait until the settings
// are complete. The object is never deleted and stays usable while other statics are destroyed at
// exit.
CServiceSettings& CServiceSettings::Instance() {
  static CServiceSettings* instance = [] {
    auto* s = new CServiceSettings();
    s->Load(GetExeFolderA());
    return s;
  }();
  return *instance;
}

CServiceSettings::CServiceSettings() : opsHost_(kDefaultOpsHost), webHost_(kDefaultWebHost) {}

// Starts from the defaults, so a reload also discards values given through the setters. Files are
// read into locals first and the lock is held only for the assignments, so readers never wait for
// the disk.
void CServiceSettings::Load(const std::string& folder) {
  std::string ops = kDefaultOpsHost, web = kDefaultWebHost, ca;
  const std::filesystem::path file = std::filesystem::path(folder) / FileName();
  if (auto v = detail::ReadIniValue(file.string(), "service", "ops_host")) ops = *v;
  if (auto v = detail::ReadIniValue(file.string(), "service", "web_host")) web = *v;
  if (auto v = detail::ReadIniValue(file.string(), "service", "ca_bundle")) {
    // A relative bundle path is taken from the settings file's folder.
    std::filesystem::path p(*v);
    ca = (p.empty() || p.is_absolute()) ? p.string() : (std::filesystem::path(folder) / p).string();
  }
  // Variables that are set but empty are ignored. A bundle path from the environment is used as
  // given, not resolved against the folder.
  if (const char* v = std::getenv("KORVEL_OPS_HOST"); v && *v) ops = v;
  if (const char* v = std::getenv("KORVEL_WEB_HOST"); v && *v) web = v;
  if (const char* v = std::getenv("KORVEL_CA_BUNDLE"); v && *v) ca = v;
  const std::int64_t requestLimit = PositiveNumber(
      detail::ReadIniValue(file.string(), "transfer", "request_time_limit_ms"), kDefaultRequestTimeLimitMs);
  const std::int64_t minRate =
      PositiveNumber(detail::ReadIniValue(file.string(), "transfer", "download_min_rate"), kDefaultDownloadMinRate);
  std::lock_guard<std::mutex> lock(mutex_);
  opsHost_ = ops;
  webHost_ = web;
  caBundle_ = ca;
  requestTimeLimitMs_ = requestLimit;
  downloadMinRate_ = minRate;
}

std::int64_t CServiceSettings::RequestTimeLimitMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestTimeLimitMs_;
}
std::int64_t CServiceSettings::DownloadMinRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloadMinRate_;
}
// Zero or a negative value restores the default; SetDownloadMinRate does the same.
void CServiceSettings::SetRequestTimeLimitMs(std::int64_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  requestTimeLimitMs_ = ms > 0 ? ms : kDefaultRequestTimeLimitMs;
}
void CServiceSettings::SetDownloadMinRate(std::int64_t bytesPerSecond) {
  std::lock_guard<std::mutex> lock(mutex_);
  downloadMinRate_ = bytesPerSecond > 0 ? bytesPerSecond : kDefaultDownloadMinRate;
}

std::string CServiceSettings::OpsHost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opsHost_;
}
std::string CServiceSettings::WebHost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return webHost_;
}
std::string CServiceSettings::CaBundle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return caBundle_;
}
void CServiceSettings::SetOpsHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(mutex_);
  opsHost_ = host;
}
void CServiceSettings::SetWebHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(mutex_);
  webHost_ = host;
}
void CServiceSettings::SetCaBundle(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  caBundle_ = path;
}

// Plain joining: the path has to start with '/', or it runs into the host name.
std::string MakeServiceUrl(const std::string& host, const std::string& path) { return "https://" + host + path; }

// True for https URLs whose host and port both match a configured service. Each host goes through
// the same parser, so a host set without a port matches port 443 but not 8443. Hosts that are
// empty or cannot be parsed are skipped.
bool IsServiceHttpsUrl(const std::string& url) {
  UrlTarget target;
  if (!ReadUrlTarget(url, target) || strcasecmp(target.scheme.c_str(), "https") != 0) return false;
  const CServiceSettings& settings = CServiceSettings::Instance();
  for (const std::string& host : {settings.OpsHost(), settings.WebHost()}) {
    UrlTarget service;
    if (host.empty() || !ReadUrlTarget(MakeServiceUrl(host, "/"), service)) continue;
    if (strcasecmp(service.host.c_str(), target.host.c_str()) == 0 && service.port == target.port) return true;
  }
  return false;
}

// A host that brings its own scheme keeps it, plain http included; any other gets https.
std::string MakeRequestUrl(const std::string& host, const std::string& path) {
  if (strncasecmp(host.c_str(), "https://", 8) == 0 || strncasecmp(host.c_str(), "http://", 7) == 0) {
    return host + path;
  }
  return MakeServiceUrl(host, path);
}

}  // namespace KRV

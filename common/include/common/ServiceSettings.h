// Where the service lives: its host names and the CA bundle that vouches for
// it. Built-in defaults, overridden by "korvel_service.ini" beside the
// executables (section "service": ops_host, web_host, ca_bundle) and then by
// the environment (KORVEL_OPS_HOST, KORVEL_WEB_HOST, KORVEL_CA_BUNDLE), so
// tests and the demo point the programs at the local service and its CA.
// Hosts are bare names, optionally with a port ("localhost:8443").
//
// The transfer limits live in the same file (section "transfer"):
// request_time_limit_ms, how long a web API request may take in all
// (30000), and download_min_rate, the bytes a second under which a
// download's last minute fails it (1024). A value that is not a positive
// decimal number leaves the default.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace KRV {

// Guarded by its own mutex: read from any thread, loaded at first use.
class CServiceSettings {
 public:
  static CServiceSettings& Instance();

  CServiceSettings();  // the built-in defaults only
  // Defaults, then the settings file in folder (when it exists), then the
  // environment.
  void Load(const std::string& folder);

  std::string OpsHost() const;
  std::string WebHost() const;
  // Empty: the system's CA store.
  std::string CaBundle() const;

  void SetOpsHost(const std::string& host);
  void SetWebHost(const std::string& host);
  void SetCaBundle(const std::string& path);

  static constexpr std::int64_t kDefaultRequestTimeLimitMs = 30000;
  static constexpr std::int64_t kDefaultDownloadMinRate = 1024;
  std::int64_t RequestTimeLimitMs() const;
  std::int64_t DownloadMinRate() const;
  void SetRequestTimeLimitMs(std::int64_t ms);
  void SetDownloadMinRate(std::int64_t bytesPerSecond);

  static const char* FileName() { return "korvel_service.ini"; }

 private:
  mutable std::mutex mutex_;
  std::string opsHost_;
  std::string webHost_;
  std::string caBundle_;
  std::int64_t requestTimeLimitMs_ = kDefaultRequestTimeLimitMs;
  std::int64_t downloadMinRate_ = kDefaultDownloadMinRate;
};

// Every request to a service host goes over https: "https://" + host + path.
std::string MakeServiceUrl(const std::string& host, const std::string& path);
// A request URL from a host text and a path: a host that already names its
// scheme ("https://...") is used as it is, a bare host goes over https.
std::string MakeRequestUrl(const std::string& host, const std::string& path);
// True when url is https to the ops or the web host (same name, any letter
// case, same port; 443 when none is named): the only URLs the login cookie
// may go to.
bool IsServiceHttpsUrl(const std::string& url);

}  // namespace KRV

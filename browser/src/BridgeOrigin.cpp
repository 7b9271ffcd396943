#include "browser/BridgeOrigin.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "Platform.h"

namespace Korvel {
namespace {

std::mutex g_mutex;  // guards g_testHosts
std::vector<std::string> g_testHosts;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

struct Parts {
  std::string scheme, host, port;
  bool ok = false;
};

Parts Split(const std::string& url) {
  Parts p;
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* v = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &v, 0) == CURLUE_OK) p.scheme = Lower(v), curl_free(v);
    v = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &v, 0) == CURLUE_OK) p.host = Lower(v), curl_free(v);
    v = nullptr;
    if (curl_url_get(u, CURLUPART_PORT, &v, 0) == CURLUE_OK) p.port = v, curl_free(v);
    p.ok = !p.host.empty();
  }
  curl_url_cleanup(u);
  return p;
}

std::vector<std::string> Hosts() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_testHosts.empty()) return g_testHosts;
  }
  std::vector<std::string> hosts;
  for (const std::string& h : {detail::ServiceOpsHost(), detail::ServiceWebHost()}) {
    if (!h.empty()) hosts.push_back(h);
  }
  return hosts;
}

// A browser reads a backslash as a slash where the URL parser here keeps it in
// the authority, and user information in front of a host hides where the host
// starts: such a URL can name a service host here and another in the page.
bool Ambiguous(const std::string& url) {
  if (url.find('\\') != std::string::npos) return true;
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  return url.find('@', start) < end;
}

}  // namespace

bool BridgeOrigin::IsTrusted(const std::string& url) {
  if (Ambiguous(url)) return false;
  Parts p = Split(url);
  if (!p.ok || p.scheme != "https") return false;
  std::string port = p.port.empty() ? "443" : p.port;
  for (const std::string& entry : Hosts()) {
    std::string h = Lower(entry), hp = "443";
    size_t colon = h.rfind(':');
    if (colon != std::string::npos && h.find(']') == std::string::npos) {
      hp = h.substr(colon + 1);
      h = h.substr(0, colon);
    }
    if (h == p.host && hp == port) return true;
  }
  return false;
}

std::string BridgeOrigin::OriginOf(const std::string& url) {
  Parts p = Split(url);
  if (!p.ok) return p.scheme.empty() ? std::string("(none)") : p.scheme + ":";
  return p.scheme + "://" + p.host + (p.port.empty() ? "" : ":" + p.port);
}

void BridgeOrigin::SetHostsForTesting(const std::vector<std::string>& hosts) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_testHosts = hosts;
}

}  // namespace Korvel

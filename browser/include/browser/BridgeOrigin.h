// Which frames may use the page bridge: only pages of the service's hosts,
// over https.
#pragma once

#include <string>
#include <vector>

namespace Korvel {

// Thread-safe; the host list is read from the service settings unless a test
// replaced it.
class BridgeOrigin {
 public:
  // True when url is https and its host (with its port, when one is given)
  // is one of the service hosts.
  static bool IsTrusted(const std::string& url);
  // scheme://host[:port] of url, for log lines (never the path or query).
  static std::string OriginOf(const std::string& url);
  // Bare host names, optionally with a port ("localhost:8443"); an empty
  // list goes back to the service settings.
  static void SetHostsForTesting(const std::vector<std::string>& hosts);
};

}  // namespace Korvel

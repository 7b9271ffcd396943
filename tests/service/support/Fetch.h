// Plain libcurl requests to the local service, for its own tests.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>
#include "shared/WaitLimit.h"

namespace service_test {

struct Result {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
};

// A GET with the CA to trust (empty: the system's), extra header lines and a
// time limit for the whole transfer.
Result Fetch(const std::string& url, const std::string& ca, const std::vector<std::string>& headers = {},
             long timeoutMs = korvel_test::HangLimitMs());

}  // namespace service_test

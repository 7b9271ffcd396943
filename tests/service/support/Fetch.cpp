/*
 * Runs one blocking libcurl GET and gathers body and headers through the same callback into
 * separate strings of the Result.
 */
#include "support/Fetch.h"

namespace service_test {

namespace {

// The data has no terminating null, so its length is passed along; returning any other length
// would make libcurl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

Result Fetch(const std::string& url, const std::string& ca, const std::vector<std::string>& headers,
             long timeoutMs) {
  Result r;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  r.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  // libcurl does not copy the header list, so it is freed only after the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return r;
}

}  // namespace service_test

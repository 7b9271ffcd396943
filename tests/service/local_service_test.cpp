// The local service itself, driven with plain libcurl calls: it listens where
// it says, speaks HTTPS with a certificate its CA vouches for, and serves the
// behaviours the transfer tests rely on.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "service/LocalService.h"

namespace {

struct Result {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
};

size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Result Fetch(const std::string& url, const std::string& ca, const std::string& header = "") {
  Result r;
  CURL* curl = curl_easy_init();
  curl_slist* list = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  r.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return r;
}

TEST(LocalService, ListensOnChosenPortsAndServesVerifiedHttps) {
  service::LocalService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  EXPECT_NE(svc.httpPort(), svc.httpsPort());
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    Result r = Fetch(svc.HttpsUrl("/echo?a=1", host), svc.caFile());
    ASSERT_EQ(r.code, CURLE_OK) << host;
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"scheme\":\"https\""), std::string::npos);
    EXPECT_NE(r.body.find("\"a\":\"1\""), std::string::npos);
  }
  Result plain = Fetch(svc.HttpUrl("/echo"), svc.caFile());
  EXPECT_EQ(plain.code, CURLE_OK);
  EXPECT_NE(plain.body.find("\"scheme\":\"http\""), std::string::npos);
}

TEST(LocalService, HttpsFailsWithoutItsCa) {
  service::LocalService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  // The system's own CA bundle does not vouch for the service.
  Result r = Fetch(svc.HttpsUrl("/echo"), "");
  EXPECT_NE(r.code, CURLE_OK);
}

TEST(LocalService, GeneratedFilesStatusesAndRedirects) {
  service::LocalService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  Result file = Fetch(svc.HttpsUrl("/gen/30"), svc.caFile());
  EXPECT_EQ(file.body, "abcdefghijklmnopqrstuvwxyzabcd");
  EXPECT_NE(file.headers.find("Last-Modified: Wed, 01 Jan 2025 00:00:00 GMT"), std::string::npos) << file.headers;

  struct Case {
    std::string since;
    long status;
  } cases[] = {{"Wed, 01 Jan 2025 00:00:00 GMT", 304}, {"Thu, 02 Jan 2025 00:00:00 GMT", 304},
               {"Tue, 31 Dec 2024 23:59:59 GMT", 200}, {"not a date", 200}};
  for (const Case& c : cases) {
    Result r = Fetch(svc.HttpsUrl("/gen/30"), svc.caFile(), "If-Modified-Since: " + c.since);
    EXPECT_EQ(r.status, c.status) << c.since;
  }

  Result missing = Fetch(svc.HttpsUrl("/status/404"), svc.caFile());
  EXPECT_EQ(missing.status, 404);
  Result redirect = Fetch(svc.HttpsUrl("/redirect?to=" + service::UrlEncode(svc.HttpUrl("/echo"))), svc.caFile());
  EXPECT_EQ(redirect.status, 302);
  EXPECT_NE(redirect.headers.find("Location: " + svc.HttpUrl("/echo")), std::string::npos) << redirect.headers;
}

TEST(LocalService, CountsRequestsByKey) {
  service::LocalService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  Fetch(svc.HttpsUrl("/empty?key=k1"), svc.caFile());
  Fetch(svc.HttpsUrl("/echo?key=k1"), svc.caFile());
  Result stats = Fetch(svc.HttpsUrl("/stats?key=k1"), svc.caFile());
  EXPECT_NE(stats.body.find("\"hits\":2"), std::string::npos) << stats.body;
  EXPECT_NE(stats.body.find("\"active\":0"), std::string::npos) << stats.body;
}

}  // namespace

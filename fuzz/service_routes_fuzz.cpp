// The local test service's route table on any request. Input lines: method,
// path, query ("a=1&b=2"), header lines ("name: value") up to an empty
// line, then the body. The files route serves one fixed folder.
#include <cstdint>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "Routes.h"
#include "support/FuzzSupport.h"

namespace {

struct Service {
  service::Router router;
  service::RequestStats stats;
  service::ServiceOptions options;
  Service() {
    options.filesDir = fuzz::ScratchFolder() + "/files";
    std::filesystem::create_directories(options.filesDir + "/sub");
    std::ofstream(options.filesDir + "/a.txt") << "file a";
    std::ofstream(options.filesDir + "/sub/b.bin") << std::string(100, 'b');
    service::AddStandardRoutes(router, stats, options);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Service svc;
  fuzz::Reader in(data, size);
  service::Request request;
  request.method = in.Until('\n');
  request.path = in.Until('\n');
  const std::string queryText = in.Until('\n');
  std::size_t start = 0;
  while (start <= queryText.size()) {
    std::size_t end = queryText.find('&', start);
    if (end == std::string::npos) end = queryText.size();
    const std::string item = queryText.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (!item.empty()) request.query[item.substr(0, eq)] = eq == std::string::npos ? "" : item.substr(eq + 1);
    start = end + 1;
  }
  for (;;) {
    const std::string line = in.Until('\n');
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers.emplace_back(name, value);
  }
  request.body = in.Rest();

  const std::string key = request.Arg("key");
  if (!key.empty()) svc.stats.Begin(key);
  const service::Reply reply = svc.router.Handle(request);
  if (!key.empty()) svc.stats.End(key);
  // The redirect route sends whatever "code" asks for, by design.
  if (request.path.rfind("/redirect", 0) != 0) FUZZ_CHECK(reply.status >= 100 && reply.status <= 599);
  FUZZ_CHECK(reply.chunkBytes >= 1);
  reply.BodyLength();
  return 0;
}

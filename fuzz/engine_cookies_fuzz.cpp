// The browser engine's cookie file, read at start from the cache folder
// (where anything may have written it): loaded, saved, loaded again, the
// cookies must be the same.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Fetch.h"
#include "support/FuzzSupport.h"

namespace {

std::vector<std::string> Lines(cef_engine::CookieJar& jar) {
  std::vector<std::string> out;
  for (const CefCookie& c : jar.All()) {
    out.push_back(c.domain.ToString() + "|" + c.path.ToString() + "|" + c.name.ToString() + "|" + c.value.ToString() +
                  "|" + std::to_string(c.secure) + std::to_string(c.httponly) + std::to_string(c.has_expires) + "|" +
                  std::to_string(static_cast<long long>(c.expires)));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = fuzz::ScratchFolder() + "/Cookies";
  static const std::string saved = fuzz::ScratchFolder() + "/Cookies.saved";
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  cef_engine::CookieJar first;
  first.LoadFile(file);
  const std::vector<std::string> loaded = Lines(first);
  for (const CefCookie& c : first.All()) FUZZ_CHECK(c.has_expires);  // session cookies are never stored
  FUZZ_CHECK(first.SaveFile(saved));
  cef_engine::CookieJar second;
  second.LoadFile(saved);
  FUZZ_CHECK(Lines(second) == loaded);
  // What a page would be sent.
  first.ForUrl("https://web.korvel.example/a/b", true);
  std::remove(saved.c_str());
  return 0;
}

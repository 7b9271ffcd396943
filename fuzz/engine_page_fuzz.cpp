// Pages as the browser engine scans them when they load: the title and the
// frames it loads inside.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "Fetch.h"
#include "support/FuzzSupport.h"

namespace {

size_t CountNoCase(const std::string& text, const std::string& what) {
  std::string low = text;
  std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t n = 0;
  for (size_t pos = low.find(what); pos != std::string::npos; pos = low.find(what, pos + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  std::string title;
  if (cef_engine::ExtractTitle(html, title)) {
    // Blanks collapse as in a browser's title bar.
    FUZZ_CHECK(title.find("  ") == std::string::npos);
    FUZZ_CHECK(title.find_first_of("\t\r\n\v\f") == std::string::npos);
    FUZZ_CHECK(title.empty() || (title.front() != ' ' && title.back() != ' '));
  }
  const auto frames = cef_engine::ExtractIframes(html);
  FUZZ_CHECK(frames.size() <= CountNoCase(html, "<iframe"));
  for (const auto& f : frames) {
    FUZZ_CHECK(f.src.size() <= html.size() * 4);
    FUZZ_CHECK(f.name.size() <= html.size() * 4);
    if (!f.src.empty()) cef_engine::ResolveUrl("https://web.korvel.example/dir/page.html", f.src);
  }
  return 0;
}

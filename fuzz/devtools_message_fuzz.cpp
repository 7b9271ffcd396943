// Bytes from the browser child's pipe: cut into messages at NUL, in reads of
// varying size, and each message parsed.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "DevToolsPipe.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cef_engine;
  MessageSplitter splitter;
  size_t messages = 0;
  auto onMessage = [&](std::string&& text) {
    ++messages;
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    std::string why;
    auto m = ParseDevToolsMessage(text, why);
    if (!m) {
      FUZZ_CHECK(!why.empty());
      return;
    }
    FUZZ_CHECK(m->root != nullptr);
    FUZZ_CHECK(m->id >= 0);
    // A reply carries a result or an error; an event has its method.
    if (m->id > 0) FUZZ_CHECK(m->isError || cJSON_IsObject(m->result));
    else FUZZ_CHECK(!m->method.empty());
    FUZZ_CHECK(!m->params || cJSON_IsObject(m->params));
  };
  auto onOversized = [&](size_t n) {
    ++messages;
    FUZZ_CHECK(n > kMaxDevToolsMessage);
  };
  // The first byte picks the read size, so messages split across reads too.
  size_t step = size ? 1 + data[0] % 64 : 1;
  for (size_t at = size ? 1 : 0; at < size; at += step) {
    size_t n = std::min(step, size - at);
    splitter.Feed(std::string_view(reinterpret_cast<const char*>(data) + at, n), onMessage, onOversized);
  }
  size_t nuls = 0;
  for (size_t i = 1; i < size; ++i) nuls += data[i] == 0;
  FUZZ_CHECK(messages == nuls);
  return 0;
}

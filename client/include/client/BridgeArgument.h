// The argument a page's bridge command brings (its JSON text).
#pragma once

#include <string>

struct cJSON;

namespace KorvelClient {

// Logs the text and parses it as JSON; null, with a log line naming who,
// when it is not JSON. The caller deletes the tree.
cJSON* ParseBridgeJson(const std::wstring& text, const char* who);

}  // namespace KorvelClient

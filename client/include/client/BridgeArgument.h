// The argument a page's bridge command brings in a window message: a heap
// wide text that the handler owns.
#pragma once

#include <windows.h>

struct cJSON;

namespace KorvelClient {

// Takes the text (freed here), logs it and parses it as JSON; null, with a
// log line naming who, when it is not JSON. The caller deletes the tree.
cJSON* TakeBridgeJson(LPARAM lParam, const char* who);

}  // namespace KorvelClient

/*
 * Converts wide text to UTF-8 and parses it into a cJSON tree that the caller must free with
 * cJSON_Delete; null means it did not parse.
 */
#include "client/BridgeArgument.h"

#include <cjson/cJSON.h>

#include <string>

#include "GLog.h"
#include "common/Convert.h"

namespace KorvelClient {

cJSON* ParseBridgeJson(const std::wstring& wide, const char* who) {
  const std::string text = WideStringToUtf8(wide);
  GLog::InfoLog(text.c_str());
  cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
  if (!root) GLog::ErrorLogFmt("%s -> the argument is not JSON", who);
  return root;
}

}  // namespace KorvelClient

#include "client/BridgeArgument.h"

#include <cjson/cJSON.h>

#include <memory>
#include <string>

#include "GLog.h"
#include "common/Convert.h"

namespace KorvelClient {

cJSON* TakeBridgeJson(LPARAM lParam, const char* who) {
  std::unique_ptr<wchar_t[]> owned(reinterpret_cast<wchar_t*>(lParam));
  const std::string text = owned ? WideToUtf8(owned.get()) : std::string();
  GLog::InfoLog(text.c_str());
  cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
  if (!root) GLog::ErrorLogFmt("%s -> the argument is not JSON", who);
  return root;
}

}  // namespace KorvelClient

#include "CommandJson.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace command_json {

namespace {

bool HasText(const cJSON* item) { return cJSON_IsString(item) && item->valuestring && item->valuestring[0] != '\0'; }

// strtol clamps out-of-range values instead of leaving them undefined.
long LeadingNumber(const char* text) {
  errno = 0;
  return std::strtol(text, nullptr, 10);
}

}  // namespace

long ReadLong(const cJSON* item) {
  if (!item) return 0;
  if (HasText(item)) return LeadingNumber(item->valuestring);
  if (cJSON_IsTrue(item)) return 1;
  if (cJSON_IsNumber(item)) return item->valueint;
  return 0;
}

int ReadInt(const cJSON* item) {
  const long value = ReadLong(item);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

double ReadDouble(const cJSON* item) { return cJSON_IsNumber(item) ? item->valuedouble : 0.0; }

std::string ReadString(const cJSON* item) {
  return cJSON_IsString(item) && item->valuestring ? std::string(item->valuestring) : std::string();
}

const cJSON* Param(const cJSON* command) {
  const cJSON* param = cJSON_GetObjectItem(command, "cmdParam");
  return cJSON_IsObject(param) ? param : nullptr;
}

}  // namespace command_json

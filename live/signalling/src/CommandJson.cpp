/*
 * Turns single cJSON items into plain C++ values. The lenient readers fall back to 0 or an empty
 * string, while ReadExactInt reports a rejected value through its result. ReadInt clamps what
 * ReadLong returns, so both share the same rules for texts and booleans.
 */
#include "CommandJson.h"

#include <cerrno>
#include <climits>
#include <cmath>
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
  // Where long has 64 bits, the text "3000000000" arrives here intact and is clamped to 2147483647
  // instead of wrapping in the cast.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

bool ReadExactInt(const cJSON* item, int* value) {
  if (cJSON_IsNumber(item)) {
    const double number = item->valuedouble;
    if (!std::isfinite(number) || number != std::trunc(number) || number < INT_MIN || number > INT_MAX) return false;
    *value = int(number);
    return true;
  }
  if (!HasText(item)) return false;
  long long number = 0;
  for (const char* c = item->valuestring; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    number = number * 10 + (*c - '0');
    // Tested after every digit, so number stays below about ten times INT_MAX and long long cannot
    // overflow, however long the text is.
    if (number > INT_MAX) return false;
  }
  *value = int(number);
  return true;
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

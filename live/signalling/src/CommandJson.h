// Reading the values of a received classroom command. Stateless.
#pragma once

#include <string>

#include <cjson/cJSON.h>

namespace command_json {

// A numeric parameter: the leading decimal number of a non-empty text, else
// the item's integer value (1 for true; 0 for an absent item, false, null and
// containers).
int ReadInt(const cJSON* item);
long ReadLong(const cJSON* item);
// A uid as an envelope must carry it to name its sender: a JSON integer, or
// a text of decimal digits only, within int. False for anything else.
bool ReadExactInt(const cJSON* item, int* value);
// A rectangle coordinate: the item's floating-point value (a text reads 0).
double ReadDouble(const cJSON* item);
// The item's text, empty when absent or not a text.
std::string ReadString(const cJSON* item);

inline const cJSON* Item(const cJSON* object, const char* key) { return cJSON_GetObjectItem(object, key); }
// The command's "cmdParam" object, or null.
const cJSON* Param(const cJSON* command);

}  // namespace command_json

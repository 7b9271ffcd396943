/*
 * Turns a Message into one line of JSON with cJSON and back: the type under "type", numbers under
 * "i", texts under "t". cJSON escapes newlines inside strings, so a text with a line break does
 * not split the message on the socket.
 */
#include "mediahub/Message.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <memory>

namespace mediahub {

namespace {

struct JsonDeleter {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

}  // namespace

std::string EncodeMessage(const Message& message) {
  JsonPtr root(cJSON_CreateObject());
  cJSON_AddStringToObject(root.get(), "type", message.type.c_str());
  cJSON* ints = cJSON_AddObjectToObject(root.get(), "i");
  // Numbers go as doubles; every value the sides send fits in 53 bits.
  for (const auto& [key, value] : message.ints) cJSON_AddNumberToObject(ints, key.c_str(), double(value));
  cJSON* texts = cJSON_AddObjectToObject(root.get(), "t");
  for (const auto& [key, value] : message.texts) cJSON_AddStringToObject(texts, key.c_str(), value.c_str());
  std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(root.get()), cJSON_free);
  // Printing gives null when memory runs out; the caller then gets an empty string.
  return text ? std::string(text.get()) : std::string();
}

bool DecodeMessage(const std::string& line, Message& out) {
  JsonPtr root(cJSON_ParseWithLength(line.data(), line.size()));
  if (!root || !cJSON_IsObject(root.get())) return false;
  const cJSON* type = cJSON_GetObjectItemCaseSensitive(root.get(), "type");
  if (!cJSON_IsString(type) || type->valuestring[0] == '\0') return false;
  // Filled here and moved to out at the end, so a refused line leaves out as it was.
  Message message(type->valuestring);
  const cJSON* ints = cJSON_GetObjectItemCaseSensitive(root.get(), "i");
  // A missing "i" or "t" is accepted and leaves that map empty; one that is not an object refuses
  // the line.
  if (ints && !cJSON_IsObject(ints)) return false;
  for (const cJSON* item = ints ? ints->child : nullptr; item; item = item->next) {
    // 9.0e15 lies just under 2^53 (about 9.007e15), so whole numbers in range convert exactly; a
    // fraction is cut toward zero, 2.7 becoming 2.
    if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble) || std::fabs(item->valuedouble) > 9.0e15) {
      return false;
    }
    message.ints[item->string] = std::int64_t(item->valuedouble);
  }
  const cJSON* texts = cJSON_GetObjectItemCaseSensitive(root.get(), "t");
  if (texts && !cJSON_IsObject(texts)) return false;
  for (const cJSON* item = texts ? texts->child : nullptr; item; item = item->next) {
    if (!cJSON_IsString(item)) return false;
    message.texts[item->string] = item->valuestring;
  }
  out = std::move(message);
  return true;
}

}  // namespace mediahub

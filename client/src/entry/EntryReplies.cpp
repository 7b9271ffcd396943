// The replies of the class entry's three queries.
#include <cjson/cJSON.h>

#include <memory>

#include "GLog.h"
#include "classroom/ClassRoomRecords.h"
#include "client/ClassEntry.h"
#include "common/Convert.h"
#include "common/TestMode.h"

namespace KorvelClient {

namespace {

// Frees the whole tree, so items got from cJSON_GetObjectItem are valid only while the root lives;
// the parsers below copy values out before they return.
struct JsonDeleter {
  void operator()(cJSON* root) const { cJSON_Delete(root); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// The envelope: the text is a JSON object whose "code" (number or numeric
// text, missing reads 0) is 0. A failing code logs its "msg" (alone, or with
// the code). Null on any failure.
Json OpenEnvelope(const std::string& text, bool logCodeWithMsg) {
  Json root(cJSON_ParseWithLength(text.data(), text.size()));
  if (!root || !cJSON_IsObject(root.get())) {
    GLog::ErrorLogFmt("class entry reply is not a JSON object (%zu bytes)", text.size());
    return nullptr;
  }
  const cJSON* code = cJSON_GetObjectItem(root.get(), "code");
  const std::int32_t value = code ? ReadJsonIntValue(code) : 0;
  if (value != 0) {
    // A failing code without "msg" is rejected without a log line.
    if (cJSON_GetObjectItem(root.get(), "msg")) {
      const std::string msg = ReadJsonText(root.get(), "msg");
      if (logCodeWithMsg) GLog::ErrorLogFmt("code=%d, msg=%s", value, msg.c_str());
      else GLog::ErrorLog(msg.c_str());
    }
    return nullptr;
  }
  return root;
}

// The unreserved characters of RFC 3986 plus the parentheses, which keeps a value such as
// "win(10.0)" readable. Explicit ranges keep the result independent of the locale.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '(' || c == ')';
}

std::string EncodeQueryValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned so that the shift below gives an index from 0 to 15 for values
  // above 0x7F too. A space (0x20) becomes "%20", and the UTF-8 bytes C3 A9 become "%C3%A9".
  for (unsigned char c : value) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// The lesson of a class-information reply's "data", with the page address
// under urlKey; the live mode from "liveMode" (missing reads 0, so 1).
EntryReplyResult ReadLessonPage(const cJSON* data, const char* nameKey, const char* urlKey) {
  EntryReplyResult result;
  result.lesson.lessonId = ReadJsonInt64(data, "lessonId");
  result.lesson.lessonName = ReadJsonWide(data, nameKey);
  result.lesson.url = ReadJsonText(data, urlKey);
  result.hasLesson = true;
  // An unknown mode gives 0 here but does not fail the reply, unlike in ParseLiveModeReply.
  result.liveMode = MapLiveMode(ReadJsonInt(data, "liveMode"));
  result.ok = true;
  return result;
}

}  // namespace

int MapLiveMode(std::int64_t serviceValue) {
  // Shifts 0..3 to 1..4 so that 0 is free to mean unknown: 3 gives 4, while -1 and 4 give 0. The
  // range is checked before the cast to int.
  return serviceValue >= 0 && serviceValue <= 3 ? static_cast<int>(serviceValue) + 1 : 0;
}

std::int64_t LessonIdForQuery(const std::wstring& lessonId) {
  std::int64_t value = 0;
  for (wchar_t c : lessonId) {
    // Reading stops at the first non-digit and keeps what came before: "12a4" gives 12, and an
    // empty text gives 0.
    if (c < L'0' || c > L'9') break;
    // Keeps the next step within range for any digit: the largest value let through,
    // 922337203685477579, becomes at most 9223372036854775799. A longer number ends with the
    // digits read so far.
    if (value > (INT64_MAX - 9) / 10) break;
    value = value * 10 + (c - L'0');
  }
  return value;
}

EntryReplyResult ParseLiveModeReply(const std::string& reply) {
  // In test mode the canned text replaces the reply but goes through the same checks.
  const std::string text = IsTestMode() ? GetTestLiveModeReply() : reply;
  EntryReplyResult result;
  Json root = OpenEnvelope(text, false);
  if (!root) return result;
  const cJSON* data = cJSON_GetObjectItem(root.get(), "data");
  if (!data) return result;
  // Here "data" is the mode itself, not an object holding it.
  result.liveMode = MapLiveMode(ReadJsonIntValue(data));
  result.ok = result.liveMode != 0;
  return result;
}

EntryReplyResult ParseWebCastReply(const std::string& reply) {
  const std::string text = IsTestMode() ? GetTestWebCastReply() : reply;
  Json root = OpenEnvelope(text, true);
  if (!root) return {};
  const cJSON* data = cJSON_GetObjectItem(root.get(), "data");
  // cJSON_IsObject is also false for null, so a missing "data" ends here too.
  if (!cJSON_IsObject(data)) return {};
  return ReadLessonPage(data, "lessonName", "classWebCastUrl");
}

EntryReplyResult ParseCZegoUrlReply(const std::string& text, const std::wstring& osVersion,
                                    const std::wstring& fileVersion) {
  Json root = OpenEnvelope(text, true);
  if (!root) return {};
  const cJSON* data = cJSON_GetObjectItem(root.get(), "data");
  if (!cJSON_IsObject(data)) return {};
  EntryReplyResult result = ReadLessonPage(data, "lname", "zegoUrl");
  // Refers to the very string assigned next; the right-hand side is built in full before the
  // assignment replaces it. With lesson 7, "page" goes on with "?lessonId=7" and "page?a=1" with
  // "&lessonId=7".
  const std::string& address = result.lesson.url;
  result.lesson.url = address + (address.find('?') == std::string::npos ? "?" : "&") +
                      "lessonId=" + std::to_string(result.lesson.lessonId) +
                      "&platform=" + EncodeQueryValue("win(" + WideStringToUtf8(osVersion) + ")") +
                      "&clientVersion=" + EncodeQueryValue(WideStringToUtf8(fileVersion));
  return result;
}

}  // namespace KorvelClient

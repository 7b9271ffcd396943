/*
 * Turns loosely typed JSON fields into plain values and places a lesson's service times on the
 * local tick clock. Numbers may arrive as JSON numbers or as text, and both forms lead to the same
 * result, held to the range of the type. A missing or unsuitable field gives 0 or empty text, not
 * an error.
 */
#include "classroom/ClassRoomRecords.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <limits>

#include "common/Convert.h"

namespace {

// Reads blanks, a sign and digits, then stops at the first other character: "12abc" gives 12, and
// text without digits gives 0.
template <typename T>
T ParseDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number so that the type's minimum fits.
  T value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const T digit = T(text[i] - '0');
    // Tests before multiplying. For 32 bits and digit 9 the limit is -214748363, so -214748364
    // saturates; with digit 8 it just fits.
    if (value < (std::numeric_limits<T>::min() + digit) / 10) {
      saturated = true;
      break;
    }
    value = T(value * 10 - digit);
  }
  if (saturated) return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  if (negative) return value;
  return value == std::numeric_limits<T>::min() ? std::numeric_limits<T>::max() : T(-value);
}

const char* NonEmptyText(const cJSON* item) {
  const char* text = cJSON_IsString(item) ? item->valuestring : nullptr;
  return text && *text ? text : nullptr;
}

}  // namespace

std::int32_t ParseDecimalInt32(std::string_view text) { return ParseDecimal<std::int32_t>(text); }
std::int64_t ParseDecimalInt64(std::string_view text) { return ParseDecimal<std::int64_t>(text); }

// Asks just for a digit after blanks and sign, so ParseDecimal's 0 for no number can be told from
// a real 0.
bool IsDecimalText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

std::int32_t ReadJsonIntValue(const cJSON* item) {
  if (const char* text = NonEmptyText(item)) return ParseDecimalInt32(text);
  // cJSON saturates the integer value of a large number.
  return cJSON_IsNumber(item) ? item->valueint : 0;
}

std::int32_t ReadJsonInt(const cJSON* object, const char* key) {
  return ReadJsonIntValue(cJSON_GetObjectItem(object, key));
}

std::int64_t ReadJsonInt64(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItem(object, key);
  if (const char* text = NonEmptyText(item)) return ParseDecimalInt64(text);
  if (!cJSON_IsNumber(item)) return 0;
  // The fraction is cut off toward zero: -2.7 becomes -2.
  const double value = std::trunc(item->valuedouble);
  // Beyond the range (or not a number) the conversion would be undefined.
  if (!(value > -9.2233720368547758e18)) return value != value ? 0 : std::numeric_limits<std::int64_t>::min();
  if (!(value < 9.2233720368547758e18)) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value);
}

std::string ReadJsonText(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItem(object, key);
  return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

std::wstring ReadJsonWide(const cJSON* object, const char* key) {
  return Utf8StringToWide(ReadJsonText(object, key));
}

// Shifts 0 to 3 up to 1 to 4, which leaves 0 free for any value out of range.
std::int32_t MapServiceState(std::int32_t value) { return value >= 0 && value <= 3 ? value + 1 : 0; }

void SetLessonTicks(LessonInfo& lesson, std::int64_t tick) {
  lesson.recvTick = tick;
  // Wrapping arithmetic: service times far out of range give a wrong tick,
  // never undefined behaviour.
  auto add = [](std::int64_t a, std::int64_t b, std::int64_t c) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b) -
                                     static_cast<std::uint64_t>(c));
  };
  // The time from ts to the start is added to the local tick. Tick 5000, ts 300 and zyStartTime
  // 900 give 5600.
  lesson.startTick = add(tick, lesson.zyStartTime, lesson.ts);
  lesson.endTick = add(tick, lesson.zyEndTime, lesson.ts);
}

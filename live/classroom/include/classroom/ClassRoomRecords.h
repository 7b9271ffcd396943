// The plain records the web API's reply parsers fill and the classroom model
// (or the login logic) keeps and hands out by copy, and the three rules by
// which every parser reads a value of a reply object. Values only: no locks,
// no threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// LoginUserInfo, the login-user record, lives with the log upload it serves.
#include "common/LoginUserInfo.h"

struct cJSON;

struct LessonInfo {
  std::int32_t lessonId = 0;
  std::wstring lessonName;
  std::int32_t courseWareUseFlag = 0;
  std::string courseWare;
  std::string liveUrl;  // web-cast and external pages only
  bool rewardMessage = false;
  std::int32_t num = 0;
  std::int64_t zyStartTime = 0;  // ms on the service's clock
  std::int64_t zyEndTime = 0;
  std::int64_t ts = 0;
  // Local ticks (the one clock's 64-bit milliseconds), so they hold across
  // the 32-bit tick's wrap.
  std::int64_t recvTick = 0;
  std::int64_t startTick = 0;
  std::int64_t endTick = 0;

  bool IsCourseWareEnabled() const { return courseWareUseFlag == 0; }
};

struct RoomInfo {
  std::int32_t kind = 0;  // 2 once filled from a reply
  std::wstring appId;
  std::string roomId;
  std::string camToken;
  std::string highCamToken;
};

struct SignInfo {
  std::int32_t signType = 0;  // 0 the messaging SDK, 1 the websocket
  std::wstring appId;
  std::string roomId;
  std::string signToken;
  std::string url;
};

struct TeacherInfo {
  std::int32_t teacherId = 0;
  std::int32_t teacherUid = 0;
  std::wstring teacherName;
  std::int32_t teacherCamId = 0;
  std::int32_t teacherHighCamId = 0;
  std::int32_t teacherSignId = 0;
};

struct StudentInfo {
  std::int32_t studentId = 0;
  std::int32_t studentUid = 0;
  std::wstring studentName;
  std::int32_t studentCamId = 0;
  std::int32_t studentSignId = 0;
  std::int32_t studentClassStatus = 0;  // the service's 0..3 as 1..4, else 0
};

// A decimal number as the platform's text conversion reads it: leading blanks
// skipped, an optional sign, digits up to the first other character (none:
// 0); a value beyond the type's range saturates.
std::int32_t ParseDecimalInt32(std::string_view text);
std::int64_t ParseDecimalInt64(std::string_view text);
// Whether the text holds at least one digit after the blanks and the sign.
bool IsDecimalText(std::string_view text);

// The reading rules (member lookup ignores letter case; a missing member
// reads 0 or empty):
// integer: a non-empty text is converted, otherwise a number's integer part;
std::int32_t ReadJsonInt(const cJSON* object, const char* key);
// long integer: a non-empty text is converted, otherwise the number truncated
// toward zero;
std::int64_t ReadJsonInt64(const cJSON* object, const char* key);
// text: a string member's text, anything else empty.
std::string ReadJsonText(const cJSON* object, const char* key);
std::wstring ReadJsonWide(const cJSON* object, const char* key);
// The integer rule applied to an item itself (the live-mode "data").
std::int32_t ReadJsonIntValue(const cJSON* item);

// The service's 0..3 stored as 1..4, anything else 0: the live mode and the
// class status.
std::int32_t MapServiceState(std::int32_t value);

// recvTick = tick; startTick and endTick from the service's times.
void SetLessonTicks(LessonInfo& lesson, std::int64_t tick);

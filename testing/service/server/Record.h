// The service's record file: one JSON object a line, in the order things
// happened, each starting with "ms" (milliseconds since the record began) and
// "event" (what kind of thing). Tests and people read it to see what the
// service saw.
//
// Any part of the service appends its own events from any thread:
//   cJSON* fields = cJSON_CreateObject();
//   cJSON_AddStringToObject(fields, "path", ...);
//   record.Write("upgrade", fields);   // takes the object over
// Each line is written whole and flushed, so a reader sees complete lines.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

struct cJSON;

namespace service {

// mutex_ guards the file; the start time never changes.
class Record {
 public:
  Record();
  ~Record();
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // Opens (truncates) the file; false with a message when it cannot. Without
  // an open file Write records nothing.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const;

  // Appends {"ms":..., "event": event, ...the members of fields}; takes fields
  // over (it may be null) and frees it, also when nothing is written.
  void Write(const char* event, cJSON* fields = nullptr);

  // Milliseconds since the record began.
  long long ElapsedMs() const;
  // The wall clock (ms since 1970) when the record's times begin, so a
  // reader can set its lines beside another program's log.
  long long StartWallMs() const { return startWallMs_; }

 private:
  const std::chrono::steady_clock::time_point start_;
  const long long startWallMs_;
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace service

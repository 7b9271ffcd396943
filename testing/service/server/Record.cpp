/*
 * Appends events to the record file as single lines of JSON. Threads meet at one mutex, which
 * covers taking the time, building the line and writing it, so lines neither mix nor run backwards
 * in time.
 */
#include "Record.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cstring>

namespace service {

// Two clocks are read together: the steady one times the lines and cannot jump, the system one
// gives the wall time that those lines count from.
Record::Record()
    : start_(std::chrono::steady_clock::now()),
      startWallMs_(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count()) {}

Record::~Record() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

bool Record::Open(const std::string& path, std::string& error) {
  // Opened before the lock is taken and before the old file is closed, so a failure leaves the
  // current record in use.
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    error = "cannot write the record file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  if (file_) std::fclose(file_);
  file_ = file;
  return true;
}

bool Record::IsOpen() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return file_ != nullptr;
}

// Takes no lock, as start_ is constant. Write depends on this: it calls here while holding mutex_,
// which cannot be locked twice.
long long Record::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

void Record::Write(const char* event, cJSON* fields) {
  cJSON* line = cJSON_CreateObject();
  std::lock_guard<std::mutex> guard(mutex_);
  // The time is taken under the lock, so the times in the file never go back.
  cJSON_AddNumberToObject(line, "ms", double(ElapsedMs()));
  cJSON_AddStringToObject(line, "event", event ? event : "");
  if (fields && cJSON_IsObject(fields)) {
    // Moves the members over without copying them, in their order. Each must be detached first,
    // because an item can hang in one tree only.
    while (cJSON* member = fields->child) {
      cJSON_DetachItemViaPointer(fields, member);
      cJSON_AddItemToObject(line, member->string, member);
    }
  }
  // Frees the emptied object, or a value that was not an object and so added nothing to the line.
  cJSON_Delete(fields);
  if (file_) {
    if (char* text = cJSON_PrintUnformatted(line)) {
      std::fputs(text, file_);
      std::fputc('\n', file_);
      std::fflush(file_);
      cJSON_free(text);
    }
  }
  cJSON_Delete(line);
}

}  // namespace service

// The lesson the service plays: a JSON file (its form is in README.md) with the
// web API's replies per path and one section per part of the service ("rtc",
// "rtm", "teacher", "websocket", ...).
//
// How another part uses it:
//   - its section, after the placeholders were replaced: lesson.Section("rtc")
//     (a cJSON object or null), or as text: lesson.SectionText("rtc");
//     the whole lesson: lesson.Root() / lesson.Text();
//   - files the lesson names (the teacher script): lesson.PathOf("teacher.jsonl"),
//     relative to the lesson file's folder;
//   - the placeholders ${WS_URL} and ${WSS_URL} name the websocket endpoint:
//     main.cpp fills LessonEndpoints from the service's listeners, and the
//     websocket endpoint sets its own addresses there before Resolve.
// The tree is written only by Load and Resolve, on the main thread before the
// other parts start; afterwards any thread may read it. The reply counters
// belong to the service thread (Answer).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Routes.h"

struct cJSON;

namespace service {

class Record;

struct LessonEndpoints {
  std::string wsUrl;   // ${WS_URL}: ws://127.0.0.1:port of the websocket endpoint
  std::string wssUrl;  // ${WSS_URL}: wss://localhost:port
  std::string https;   // ${HTTPS}: https://localhost:port of the web host
};

// The addresses of the service's own HTTP listeners, until the websocket
// endpoint sets its own.
LessonEndpoints EndpointsOfListeners(int httpPort, int httpsPort);

// One way of answering a path, as the lesson gives it.
struct LessonReply {
  int status = 200;
  std::string body;  // JSON bodies compact, text bodies as they stand
  long long delayMs = 0;
  long long stallAfterBytes = -1;
  long long times = 1;  // then the next entry answers; the last one repeats
};

class Lesson {
 public:
  Lesson();
  ~Lesson();
  Lesson(const Lesson&) = delete;
  Lesson& operator=(const Lesson&) = delete;

  // Reads and checks a lesson file; false with a message naming what is wrong.
  bool Load(const std::string& path, std::string& error);
  // The same from text; folder is where PathOf looks.
  bool Parse(const std::string& text, const std::string& folder, std::string& error);
  // Replaces the placeholders in every string (keys too) and reads the replies;
  // false with a message on an unknown placeholder or a malformed reply.
  bool Resolve(const LessonEndpoints& endpoints, std::string& error);

  const cJSON* Root() const { return root_; }
  const cJSON* Section(const char* name) const;
  std::string Text() const;
  std::string SectionText(const char* name) const;  // "null" when absent
  const std::string& LessonId() const { return lessonId_; }
  const std::string& Cookie() const { return cookie_; }
  std::string PathOf(const std::string& relative) const;

  // The reply to a web API request: 401 without the lesson's cookie, 404 for a
  // path the lesson does not list, else the path's current entry.
  Reply Answer(const Request& request);

 private:
  bool _ReadReplies(std::string& error);

  cJSON* root_ = nullptr;
  std::string folder_;
  std::string lessonId_;
  std::string cookie_;
  std::map<std::string, std::vector<LessonReply>> replies_;
  // Service thread: how often each path was answered.
  std::map<std::string, long long> answered_;
};

// True when every "name=value" item of the wanted cookie is among the items of
// the request's Cookie header.
bool CookieHeaderHas(const std::string& header, const std::string& wanted);

// Serves the lesson under "/wx-live/" on the HTTPS listener (a more specific
// route, such as the log upload's, wins), and records every request of every
// route in the record.
void AddLessonRoutes(Router& router, Lesson& lesson, Record& record);

}  // namespace service

/*
 * Turns the service's record, one JSON object per line, into plain English: StageOf words a single
 * line as it comes, ClassAccount sums up a whole run. Both pick by the "event" field and share the
 * helpers that word commands and camera or microphone changes. The entry progress comes from the
 * live program's log instead, and the channel's first members from the lesson file. Fields are
 * read through Text, where a missing field and an empty one look the same, so an empty string
 * means "nothing to say" throughout.
 */
#include "ClassAccount.h"

#include <cjson/cJSON.h>

#include <fstream>
#include <map>
#include <memory>

#include "Lesson.h"
#include "MediaHubServer.h"

namespace e2e_tool {

namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// A line that is not JSON gives a null object. cJSON's getters accept null, so Text then returns
// "" and the line is passed over without a special case.
Json Parse(const std::string& line) { return Json(cJSON_Parse(line.c_str()), &cJSON_Delete); }

// Strings, numbers and booleans come back as text, so 1101 and "1101" compare equal. Fractions are
// cut off; objects, arrays and null give "".
std::string Text(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  if (cJSON_IsString(item)) return item->valuestring;
  if (cJSON_IsNumber(item)) return std::to_string(static_cast<long long>(item->valuedouble));
  if (cJSON_IsBool(item)) return cJSON_IsTrue(item) ? "true" : "false";
  return "";
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out.empty() ? "none" : out;
}

// The command type a teacher's step sends, or empty.
std::string SentType(const cJSON* step) {
  const cJSON* send = cJSON_GetObjectItemCaseSensitive(step, "send");
  if (!cJSON_IsObject(send)) return "";
  const std::string type = Text(send, "cmdType");
  const cJSON* param = cJSON_GetObjectItemCaseSensitive(send, "cmdParam");
  const std::string action = Text(param, "action");
  // With an action of "1" the result is "ControlCourse (class start)"; another non-empty action
  // reads as the class end, and without one the bare type is returned.
  if (type == "ControlCourse" && !action.empty()) return type + (action == "1" ? " (class start)" : " (class end)");
  return type;
}

// The entering percentages, read back from the log lines of the steps that
// report them: the live-mode answer 20, each class-information answer
// 40 + 10 per query flag set (80 once all eight are), the signalling join 80
// and the RTC join 100.
std::vector<std::string> ProgressSteps(const std::string& logFile) {
  std::vector<std::string> steps;
  std::ifstream in(logFile);
  // Counts the OK flags since the last Query_UserId line, which closes a group and sets it back to
  // 0. The rewards flag below is not reset: once that answer was seen it counts in each later
  // group.
  int flags = 0;
  bool rewards = false;
  for (std::string line; std::getline(in, line);) {
    std::string step;
    if (line.find("[web] [resp] /wx-live/getLiveMode.json") != std::string::npos) step = "20% live mode";
    if (line.find("[web] [resp] /wx-live/star/animation/get.json") != std::string::npos) rewards = true;
    // Tested ahead of the general "Query_" branch, which would match this line too and leave the
    // group open.
    if (line.find("Query_UserId  -> ") != std::string::npos) {
      // The seven flags were just logged; the rewards' flag is the eighth.
      if (line.find("  -> OK") != std::string::npos) ++flags;
      const int all = flags + (rewards ? 1 : 0);
      // Each flag adds 4 points: three give 40 + 3 * 10 * 40 / 100 = 52%, seven give 68%, and
      // eight are reported as 80%.
      step = all >= 8 ? "80% class information" : std::to_string(40 + all * 10 * 40 / 100) + "% class information";
      flags = 0;
    } else if (line.find("Query_") != std::string::npos && line.find("  -> OK") != std::string::npos) {
      ++flags;
    }
    if (line.find("RTM join:  Success") != std::string::npos) {
      // A complete set logs no flags: its 80 comes just before the join.
      if (steps.empty() || steps.back().rfind("80%", 0) != 0) steps.push_back("80% class information complete");
      step = "80% signalling joined";
    }
    if (line.find("RTC join:  Success") != std::string::npos) step = "100% RTC joined";
    // Only a step that differs from the one before is added, so repeated log lines give one entry.
    if (!step.empty() && (steps.empty() || steps.back() != step)) steps.push_back(step);
  }
  return steps;
}

// "a, b x3, c": repeats in a row counted, heartbeats left out.
std::string Commands(const std::vector<std::string>& types, int& heartbeats) {
  std::vector<std::string> items;
  std::string last;
  int times = 0;
  // Closes the current run of equal types; with times still 0, before the first command, it adds
  // nothing.
  auto flush = [&] {
    if (times > 0) items.push_back(last + (times > 1 ? " x" + std::to_string(times) : ""));
  };
  heartbeats = 0;
  for (const std::string& type : types) {
    // Skipped before the comparison, so a heartbeat does not break a run: A, KrvHeartBeat, A, B
    // becomes "A x2, B" with one heartbeat.
    if (type == "KrvHeartBeat") {
      ++heartbeats;
      continue;
    }
    if (type == last) {
      ++times;
      continue;
    }
    flush();
    last = type;
    times = 1;
  }
  // The last run has no following type to close it, so it is closed here.
  flush();
  return Joined(items);
}

// The lesson's RTC members, as the hub starts with them.
std::string ChannelMembers(const std::string& lessonFile) {
  // An empty result makes ClassAccount leave the line out, while a lesson that cannot be read
  // gives "unknown" with the reason.
  if (lessonFile.empty()) return "";
  service::Lesson lesson;
  std::string error;
  mediahub::RtcChannelConfig config;
  if (!lesson.Load(lessonFile, error) ||
      !service::ReadRtcChannelConfig(lesson.Section("rtc"), lesson.Section("teacher"), config, error)) {
    return "unknown (" + error + ")";
  }
  std::vector<std::string> members;
  const std::string teacherCam = Text(lesson.Section("teacher"), "camUid");
  for (const auto& m : config.members) {
    const std::string uid = std::to_string(m.uid);
    members.push_back(uid + (uid == teacherCam ? " (the teacher's camera)" : "") + ": camera " +
                      (m.camera ? "on" : "off") + ", microphone " + (m.mic ? "on" : "off"));
  }
  return Joined(members);
}

// "uid 1101's camera on": a member's own stream as the hub saw it change.
std::string MuteChange(const cJSON* event) {
  // A muted value of "1" reads as off and any other, a missing one included, as on.
  const bool video = Text(event, "type") == "rtc.muteVideo";
  return "uid " + Text(event, "uid") + "'s " + (video ? "camera " : "microphone ") +
         (Text(event, "muted") == "1" ? "off" : "on");
}

}  // namespace

// Returns "" for whatever is not worth a line to the person watching: unknown events, heartbeats,
// other request paths and teacher steps that send nothing.
std::string StageOf(const std::string& recordLine) {
  Json event = Parse(recordLine);
  const std::string kind = Text(event.get(), "event");
  if (kind == "request") {
    const std::string path = Text(event.get(), "path");
    const std::string status = Text(event.get(), "status");
    if (path.rfind("/gen/", 0) == 0 || path.rfind("/files/", 0) == 0) return "file " + path + " served " + status;
    if (path.rfind("/wx-live/", 0) != 0) return "";
    // 9 is the length of "/wx-live/", so "/wx-live/getLiveMode.json" is shown as
    // "getLiveMode.json".
    return "web API " + path.substr(9) + " answered " + status;
  }
  if (kind == "hub") {
    const std::string type = Text(event.get(), "type");
    if (type == "rtc.join") return "RTC join of uid " + Text(event.get(), "uid") + " on the media hub";
    if (type == "rtm.join") return "messaging join of account " + Text(event.get(), "account");
    if (type == "rtc.muteVideo" || type == "rtc.muteAudio") return "the hub saw " + MuteChange(event.get());
    return "";
  }
  if (kind == "ws") {
    const std::string what = Text(event.get(), "kind");
    if (what == "open") {
      return "websocket open for user " + Text(event.get(), "userId") +
             (Text(event.get(), "role") == "1" ? " (the teacher)" : " (a student)");
    }
    if (what == "close") return "websocket close frame " + Text(event.get(), "code");
    return "";
  }
  if (kind == "teacherLogin") return "the teacher is in the lesson's signalling";
  if (kind == "teacherStep") {
    // The step belongs to the event, and both holders delete what they hold. The copy gives this
    // one an object of its own; without it the step would be freed twice.
    Json step(cJSON_Duplicate(cJSON_GetObjectItemCaseSensitive(event.get(), "step"), true), &cJSON_Delete);
    const std::string failed = Text(event.get(), "failed");
    // A failure comes first, so a step that failed is not also told as sent.
    if (!failed.empty()) return "teacher's step " + Text(event.get(), "line") + " failed: " + failed;
    const std::string sent = SentType(step.get());
    return sent.empty() ? "" : "teacher sent " + sent;
  }
  if (kind == "teacherRecv") {
    const std::string type = Text(event.get(), "cmdType");
    return type == "KrvHeartBeat" ? "" : "teacher heard " + type;
  }
  if (kind == "teacherEnd") {
    return Text(event.get(), "ok") == "true" ? "the teacher's script ended" : "the teacher's script stopped: " +
                                                                                  Text(event.get(), "message");
  }
  return "";
}

// Reads the record once, sorting its events into lists, then words each list as one line. A record
// that cannot be opened gives a single line saying so.
std::vector<std::string> ClassAccount(const std::string& recordFile, const std::string& logFile,
                                      const std::string& lessonFile) {
  std::ifstream in(recordFile);
  if (!in) return {"no record at " + recordFile};
  std::map<std::string, int> requests;
  std::vector<std::string> order, joins, sent, heard, closes, streams, files;
  // Stays as it is when the record has no teacherEnd event, for instance because the run was cut
  // short.
  std::string teacherEnd = "the teacher's script did not end";
  for (std::string line; std::getline(in, line);) {
    Json event = Parse(line);
    const std::string kind = Text(event.get(), "event");
    if (kind == "request") {
      const std::string path = Text(event.get(), "path");
      if (path.rfind("/gen/", 0) == 0 || path.rfind("/files/", 0) == 0)
        files.push_back(path + " " + Text(event.get(), "status"));
      // Served files were noted just above; they and other paths outside the web API stay out of
      // the request count.
      if (path.rfind("/wx-live/", 0) != 0) continue;
      const std::string item = path.substr(9) + " " + Text(event.get(), "status");
      // The map counts but sorts by text, so order remembers the first appearance: b 200, a 200, b
      // 200 becomes "b 200 x2, a 200". The status is part of the key, so the same path with
      // another status is a separate item.
      if (requests[item]++ == 0) order.push_back(item);
    } else if (kind == "hub" && Text(event.get(), "type") == "rtc.join") {
      joins.push_back("RTC uid " + Text(event.get(), "uid"));
    } else if (kind == "hub" &&
               (Text(event.get(), "type") == "rtc.muteVideo" || Text(event.get(), "type") == "rtc.muteAudio")) {
      streams.push_back(MuteChange(event.get()));
    } else if (kind == "hub" && Text(event.get(), "type") == "rtm.join") {
      joins.push_back("messaging account " + Text(event.get(), "account"));
    } else if (kind == "ws" && Text(event.get(), "kind") == "open") {
      joins.push_back("websocket user " + Text(event.get(), "userId") +
                      (Text(event.get(), "role") == "1" ? " (the teacher)" : " (a student)"));
    } else if (kind == "ws" && Text(event.get(), "kind") == "close") {
      closes.push_back(Text(event.get(), "code"));
    } else if (kind == "teacherStep" && Text(event.get(), "failed").empty()) {
      // No copy is needed here: the step is only read while event is alive.
      const std::string type = SentType(cJSON_GetObjectItemCaseSensitive(event.get(), "step"));
      if (!type.empty()) sent.push_back(type);
    } else if (kind == "teacherRecv") {
      // Heartbeats are kept in this list, since Commands counts them below.
      heard.push_back(Text(event.get(), "cmdType"));
    } else if (kind == "teacherEnd") {
      teacherEnd = Text(event.get(), "ok") == "true" ? "every step played"
                                                     : "stopped: " + Text(event.get(), "message");
    }
  }
  std::vector<std::string> web;
  for (const std::string& item : order) {
    web.push_back(item + (requests[item] > 1 ? " x" + std::to_string(requests[item]) : ""));
  }
  int heartbeats = 0;
  const std::string sentText = Commands(sent, heartbeats);
  // Commands sets heartbeats to 0 at its start, so the number printed is the student's. Swapping
  // these two calls would report the teacher's sent ones instead.
  const std::string heardText = Commands(heard, heartbeats);
  std::vector<std::string> lines = {
      "entry progress (from the log): " + Joined(ProgressSteps(logFile)),
      "web API (path status): " + Joined(web),
      "joins: " + Joined(joins),
      "teacher -> student: " + sentText,
      "student -> teacher: " + heardText + " (and " + std::to_string(heartbeats) + " heartbeats)",
      "streams switched on the hub: " + Joined(streams),
      "files served (rewards; none when cached from an earlier run): " + Joined(files),
      "websocket close frames: " + Joined(closes),
      "teacher's script: " + teacherEnd,
  };
  const std::string members = ChannelMembers(lessonFile);
  // Position 2 is behind the progress and web API lines and in front of the joins, so the members
  // present beforehand are read first.
  if (!members.empty()) lines.insert(lines.begin() + 2, "in the RTC channel before the student: " + members);
  return lines;
}

}  // namespace e2e_tool

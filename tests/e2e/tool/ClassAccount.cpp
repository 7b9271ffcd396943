#include "ClassAccount.h"

#include <cjson/cJSON.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "Lesson.h"
#include "MediaHubServer.h"

namespace e2e_tool {

namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

Json Parse(const std::string& line) { return Json(cJSON_Parse(line.c_str()), &cJSON_Delete); }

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

// Who a teacher's step sends as: empty for the teacher, else the student the
// script stands in for ("student uid 1002", "messaging account 1202").
std::string SentAs(const cJSON* step) {
  const cJSON* as = cJSON_GetObjectItemCaseSensitive(step, "as");
  if (!cJSON_IsObject(as)) return "";
  const std::string account = Text(as, "account");
  if (!account.empty()) return "messaging account " + account;
  const std::string uid = Text(as, "uid");
  return uid.empty() || uid == "0" ? "" : "student uid " + uid;
}

// The command type a teacher's step sends, or empty.
std::string SentType(const cJSON* step) {
  const cJSON* send = cJSON_GetObjectItemCaseSensitive(step, "send");
  if (!cJSON_IsObject(send)) return "";
  const std::string type = Text(send, "cmdType");
  const cJSON* param = cJSON_GetObjectItemCaseSensitive(send, "cmdParam");
  const std::string action = Text(param, "action");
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
  int flags = 0;
  bool rewards = false;
  for (std::string line; std::getline(in, line);) {
    std::string step;
    if (line.find("[web] [resp] /wx-live/getLiveMode.json") != std::string::npos) step = "20% live mode";
    if (line.find("[web] [resp] /wx-live/star/animation/get.json") != std::string::npos) rewards = true;
    if (line.find("Query_UserId  -> ") != std::string::npos) {
      // The seven flags were just logged; the rewards' flag is the eighth.
      if (line.find("  -> OK") != std::string::npos) ++flags;
      const int all = flags + (rewards ? 1 : 0);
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
    if (!step.empty() && (steps.empty() || steps.back() != step)) steps.push_back(step);
  }
  return steps;
}

// "a, b x3, c": repeats in a row counted, heartbeats left out.
std::string Commands(const std::vector<std::string>& types, int& heartbeats) {
  std::vector<std::string> items;
  std::string last;
  int times = 0;
  auto flush = [&] {
    if (times > 0) items.push_back(last + (times > 1 ? " x" + std::to_string(times) : ""));
  };
  heartbeats = 0;
  for (const std::string& type : types) {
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
  flush();
  return Joined(items);
}

// The lesson's RTC members, as the hub starts with them.
std::string ChannelMembers(const std::string& lessonFile) {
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

// The string table's names by their texts.
std::map<std::string, std::string> NamesByText(const std::string& stringTable) {
  std::map<std::string, std::string> names;
  std::ifstream in(stringTable);
  for (std::string line; std::getline(in, line);) {
    const size_t n = line.find("name=\""), v = line.find("value=\"");
    if (n == std::string::npos || v == std::string::npos) continue;
    const size_t nEnd = line.find('"', n + 6), vEnd = line.find('"', v + 7);
    if (nEnd == std::string::npos || vEnd == std::string::npos) continue;
    names[line.substr(v + 7, vEnd - v - 7)] = line.substr(n + 6, nEnd - n - 6);
  }
  return names;
}

// The prompts' texts in English, by their names in the string table.
const std::map<std::string, std::string>& Glosses() {
  static const std::map<std::string, std::string> glosses = {
      {"error_msg_queryClassInfo_failed",
       "the class information could not be fetched; check the network and enter the classroom again"},
      {"error_msg_error_enterClassRoom_failed", "entering the classroom failed; close the window and enter again"},
      {"error_msg_enterClassRoom_retrying", "the connection broke; reconnecting to the classroom"},
      {"live_error_msg_neterror_and_exit", "the network failed; check it and enter the classroom again"},
      {"live_error_msg_rtc_invalid_token", "the audio and video permission is no longer valid; enter the classroom again"},
      {"live_error_msg_rtm_invalid_token", "the messaging permission is no longer valid; enter the classroom again"},
      {"live_error_msg_loginotherplace_and_exit", "your account entered the classroom elsewhere; this window will close"},
      {"live_class_finished_and_exit", "the class is over, thank you for taking part"},
  };
  return glosses;
}

bool Within(const std::string& line, const char* fragment) { return line.find(fragment) != std::string::npos; }

// "uid 1101's camera on": a member's own stream as the hub saw it change.
std::string MuteChange(const cJSON* event) {
  const bool video = Text(event, "type") == "rtc.muteVideo";
  return "uid " + Text(event, "uid") + "'s " + (video ? "camera " : "microphone ") +
         (Text(event, "muted") == "1" ? "off" : "on");
}

}  // namespace

const char kSecondLoginNotice[] =
    "KorvelLive announces itself once it has joined the RTC channel and again, with its camera and microphone "
    "states, when it sees the teacher in that channel";

std::optional<Prompt> PromptOf(const std::string& logLine, const std::string& stringTable) {
  static const std::string kMark = "CRtcLiveHostWnd prompt ";
  const size_t at = logLine.find(kMark);
  if (at == std::string::npos) return std::nullopt;
  std::string rest = logLine.substr(at + kMark.size());
  const size_t colon = rest.find(": ");
  if (colon == std::string::npos) return std::nullopt;
  Prompt prompt;
  prompt.text = rest.substr(colon + 2);
  std::string head = rest.substr(0, colon);
  // "<id> (<kind>)"; older logs write the id alone.
  if (const size_t open = head.rfind(" ("); open != std::string::npos && head.back() == ')') {
    prompt.kind = head.substr(open + 2, head.size() - open - 3);
    head.resize(open);
  } else if (head.size() >= 2 && head.front() == '(' && head.back() == ')') {
    prompt.kind = head.substr(1, head.size() - 2);
    head.clear();
  }
  prompt.id = head;
  static std::map<std::string, std::map<std::string, std::string>> tables;
  auto table = tables.find(stringTable);
  if (table == tables.end()) table = tables.emplace(stringTable, NamesByText(stringTable)).first;
  if (auto name = table->second.find(prompt.text); name != table->second.end()) {
    prompt.classOver = name->second == "live_class_finished_and_exit";
    if (auto gloss = Glosses().find(name->second); gloss != Glosses().end()) prompt.gloss = gloss->second;
  }
  return prompt;
}

std::string Describe(const Prompt& prompt) {
  std::string out = prompt.id.empty() ? (prompt.classOver ? "the class-over prompt" : "a prompt without id")
                                      : "prompt " + prompt.id;
  if (!prompt.kind.empty() && !prompt.classOver) out += " (" + prompt.kind + ")";
  out += ": " + prompt.text;
  out += prompt.gloss.empty() ? " [no English gloss]" : " [" + prompt.gloss + "]";
  return out;
}

std::vector<std::string> LiveLog::NewLines() {
  std::vector<std::string> lines;
  DIR* dir = opendir(folder_.c_str());
  if (!dir) return lines;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.ends_with(".txt")) names.push_back(folder_ + "/" + name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  const std::string tag = ", process " + std::to_string(pid_);
  for (const std::string& path : names) {
    if (std::find(others_.begin(), others_.end(), path) != others_.end()) continue;
    std::ifstream in(path, std::ios::binary);
    auto known = read_.find(path);
    if (known == read_.end()) {
      std::string first;
      if (!std::getline(in, first) || in.eof()) continue;  // not yet a whole first line
      if (!first.ends_with(tag)) {
        others_.push_back(path);
        continue;
      }
      known = read_.emplace(path, in.tellg()).first;
    }
    in.seekg(known->second);
    for (std::string line; std::getline(in, line);) {
      if (in.eof()) break;  // a line still being written
      lines.push_back(line);
      known->second = in.tellg();
    }
  }
  return lines;
}

std::string ReplyCodes::Next(const std::string& logLine) {
  static const std::string kMark = "[web] [resp] ";
  const size_t at = logLine.find(kMark);
  if (at == std::string::npos) return "";
  const std::string rest = logLine.substr(at + kMark.size());
  if (rest.rfind("/wx-live/", 0) == 0) {
    path_ = rest.substr(9, rest.find('?') == std::string::npos ? std::string::npos : rest.find('?') - 9);
    return "";
  }
  const std::string path = std::exchange(path_, "");
  Json reply = Parse(rest);
  const cJSON* code = cJSON_GetObjectItemCaseSensitive(reply.get(), "code");
  if (path.empty() || !cJSON_IsNumber(code) || code->valuedouble == 0) return "";
  // The message is the server's: only printable text of it, and not much.
  std::string msg;
  for (char c : Text(reply.get(), "msg")) {
    if (msg.size() >= 120) break;
    msg += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  }
  return path + " replied code " + Text(reply.get(), "code") + (msg.empty() ? "" : ": " + msg);
}

std::string Identity::Text() const {
  std::string out = signalling.empty() ? "no signalling login" : signalling;
  out += rtcUid.empty() ? ", no RTC join" : ", RTC uid " + rtcUid;
  if (!student.empty()) out += ", " + student;
  return out;
}

void NoteIdentity(const std::string& recordLine, const std::string& lessonFile, Identity& identity) {
  Json event = Parse(recordLine);
  const std::string kind = Text(event.get(), "event");
  if (kind == "ws" && Text(event.get(), "kind") == "open" && Text(event.get(), "role") != "1" &&
      identity.signalling.empty()) {
    identity.signalling = "websocket user " + Text(event.get(), "userId");
  }
  if (kind != "hub") return;
  const std::string type = Text(event.get(), "type");
  if (type == "rtm.join" && identity.signalling.empty()) {
    // The teacher's own account over the hub is not the program.
    service::Lesson lesson;
    std::string error;
    const std::string account = Text(event.get(), "account");
    if (!lessonFile.empty() && lesson.Load(lessonFile, error) && Text(lesson.Section("teacher"), "signAccount") == account) {
      return;
    }
    identity.signalling = "messaging account " + account;
  }
  if (type == "rtc.join" && identity.rtcUid.empty()) {
    identity.rtcUid = Text(event.get(), "uid");
    service::Lesson lesson;
    std::string error;
    if (lessonFile.empty() || !lesson.Load(lessonFile, error)) return;
    const cJSON* replies = cJSON_GetObjectItemCaseSensitive(lesson.Root(), "replies");
    const cJSON* reply = cJSON_GetObjectItemCaseSensitive(replies, "/wx-live/getLessonStudent.json");
    if (cJSON_IsArray(reply)) reply = cJSON_GetArrayItem(reply, cJSON_GetArraySize(reply) - 1);
    const cJSON* body = cJSON_GetObjectItemCaseSensitive(reply, "body");
    Json parsed(nullptr, &cJSON_Delete);
    if (cJSON_IsString(body)) {
      parsed.reset(cJSON_Parse(body->valuestring));
      body = parsed.get();
    }
    const cJSON* students =
        cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(body, "data"), "studentRoomVos");
    const cJSON* student = nullptr;
    cJSON_ArrayForEach(student, students) {
      if (Text(student, "studentCamId") == identity.rtcUid) {
        identity.student = "student " + Text(student, "studentId");
        return;
      }
    }
    identity.student = "a student the lesson's list does not name";
  }
}

bool HasTeacherScript(const std::string& lessonFile) {
  service::Lesson lesson;
  std::string error;
  return lesson.Load(lessonFile, error) && !Text(lesson.Section("teacher"), "script").empty();
}

std::string StageOf(const std::string& recordLine) {
  Json event = Parse(recordLine);
  const std::string kind = Text(event.get(), "event");
  if (kind == "request") {
    const std::string path = Text(event.get(), "path");
    const std::string status = Text(event.get(), "status");
    if (path.rfind("/gen/", 0) == 0 || path.rfind("/files/", 0) == 0) return "file " + path + " served " + status;
    if (path.rfind("/wx-live/", 0) != 0) return "";
    return "web API " + path.substr(9) + " answered " + status;
  }
  if (kind == "hub") {
    const std::string type = Text(event.get(), "type");
    if (type == "rtc.join") return "RTC join of uid " + Text(event.get(), "uid") + " on the media hub";
    if (type == "rtm.join") return "messaging join of account " + Text(event.get(), "account");
    if (type == "rtc.add") return "uid " + Text(event.get(), "uid") + " joins the RTC channel (the teacher's script)";
    if (type == "rtc.drop") return "uid " + Text(event.get(), "uid") + " leaves the RTC channel (the teacher's script)";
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
    const cJSON* step = cJSON_GetObjectItemCaseSensitive(event.get(), "step");
    const std::string failed = Text(event.get(), "failed");
    if (!failed.empty()) return "teacher's step " + Text(event.get(), "line") + " failed: " + failed;
    const std::string sent = SentType(step);
    if (sent.empty()) return "";
    const std::string as = SentAs(step);
    return as.empty() ? "teacher sent " + sent : "the script sent as " + as + " (not the teacher): " + sent;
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

Account ClassAccount(const std::string& recordFile, const std::string& logFile, const std::string& lessonFile,
                     const std::string& stringTable) {
  Account account;
  std::ifstream in(recordFile);
  if (!in) {
    account.lines = {"no record at " + recordFile};
    account.failure = "the service wrote no record";
    return account;
  }
  const bool scripted = !lessonFile.empty() && HasTeacherScript(lessonFile);
  std::map<std::string, int> requests;
  std::vector<std::string> order, joins, sent, heard, closes, streams, files;
  std::map<std::string, std::vector<std::string>> sentAs;  // sender -> command types
  std::string teacherEnd = scripted ? "did not end" : "none (the lesson has no teacher script)";
  bool scriptFailed = false;
  Identity identity;
  for (std::string line; std::getline(in, line);) {
    NoteIdentity(line, lessonFile, identity);
    Json event = Parse(line);
    const std::string kind = Text(event.get(), "event");
    if (kind == "request") {
      const std::string path = Text(event.get(), "path");
      if (path.rfind("/gen/", 0) == 0 || path.rfind("/files/", 0) == 0)
        files.push_back(path + " " + Text(event.get(), "status"));
      if (path.rfind("/wx-live/", 0) != 0) continue;
      const std::string item = path.substr(9) + " " + Text(event.get(), "status");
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
      const cJSON* step = cJSON_GetObjectItemCaseSensitive(event.get(), "step");
      const std::string type = SentType(step);
      const std::string as = SentAs(step);
      if (!type.empty()) (as.empty() ? sent : sentAs[as]).push_back(type);
    } else if (kind == "teacherRecv") {
      heard.push_back(Text(event.get(), "cmdType"));
    } else if (kind == "teacherEnd") {
      scriptFailed = Text(event.get(), "ok") != "true";
      teacherEnd = scriptFailed ? "stopped: " + Text(event.get(), "message") : "every step played";
    }
  }
  // What the program itself logged: its prompts and whether it got in.
  std::vector<Prompt> prompts;
  std::vector<std::string> failedReplies;
  ReplyCodes codes;
  bool rtcJoined = false, signallingJoined = false, pageLoading = false;
  std::ifstream log(logFile);
  for (std::string line; std::getline(log, line);) {
    if (std::string failed = codes.Next(line); !failed.empty()) failedReplies.push_back(failed);
    if (std::optional<Prompt> prompt = PromptOf(line, stringTable)) prompts.push_back(*prompt);
    rtcJoined = rtcJoined || Within(line, "RTC join:  Success");
    signallingJoined = signallingJoined || Within(line, "RTM join:  Success");
    pageLoading = pageLoading || Within(line, "CRtcLiveHostWnd -> loading the lesson's page");
  }
  const Prompt* errorPrompt = nullptr;
  for (const Prompt& p : prompts) {
    if (!p.classOver && p.kind != "retry" && !errorPrompt) errorPrompt = &p;
  }
  account.entered = !errorPrompt && ((rtcJoined && signallingJoined) || pageLoading);
  if (!account.entered) {
    account.failure = errorPrompt ? "KorvelLive never entered the class: " + Describe(*errorPrompt)
                                  : "KorvelLive never entered the class (no signalling and RTC join, no lesson page)";
  } else if (scriptFailed) {
    account.failure = "the teacher's script " + teacherEnd;
  }

  std::vector<std::string> web;
  for (const std::string& item : order) {
    web.push_back(item + (requests[item] > 1 ? " x" + std::to_string(requests[item]) : ""));
  }
  int heartbeats = 0;
  const std::string sentText = Commands(sent, heartbeats);
  const std::string heardText = Commands(heard, heartbeats);
  const long logins = std::count(heard.begin(), heard.end(), std::string("NotifyUserLogin"));
  std::vector<std::string> promptLines;
  for (const Prompt& p : prompts) promptLines.push_back(Describe(p));
  std::vector<std::string>& lines = account.lines;
  lines = {
      "entry progress (from the log): " + Joined(ProgressSteps(logFile)),
      "prompts KorvelLive showed: " + Joined(promptLines),
      "web API (path status): " + Joined(web),
      "web API replies with a failure code (from the log): " + Joined(failedReplies),
      "KorvelLive was: " + identity.Text(),
      "joins: " + Joined(joins),
      "teacher -> student: " + sentText,
  };
  for (const auto& [as, types] : sentAs) {
    int unused = 0;
    lines.push_back("sent by the script as " + as + " (not the teacher) -> student: " + Commands(types, unused));
  }
  lines.push_back("student -> teacher: " + heardText + " (and " + std::to_string(heartbeats) + " heartbeats)");
  lines.push_back("streams switched on the hub: " + Joined(streams));
  lines.push_back("files served (rewards; none when cached from an earlier run): " + Joined(files));
  if (logins == 2) lines.push_back("NotifyUserLogin came twice: " + std::string(kSecondLoginNotice));
  lines.push_back("websocket close frames: " + Joined(closes));
  lines.push_back("teacher's script: " + teacherEnd);
  lines.push_back(account.entered ? "the class was entered" : "the class was NOT entered");
  const std::string members = ChannelMembers(lessonFile);
  if (!members.empty()) lines.insert(lines.begin() + 4, "in the RTC channel before the student: " + members);
  return account;
}

}  // namespace e2e_tool

// What scripts/demo and scripts/try-lesson print of a class run: the stages
// as they come (from the local service's record and the live program's log)
// and the short account at the end.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e_tool {

// A prompt the live program showed, from its log line. kind is "error" (the
// entry or the class stops there) or "retry"; gloss is the text in English
// when the string table names it.
struct Prompt {
  std::string id;
  std::string kind;
  std::string text;
  std::string gloss;
  bool classOver = false;  // the prompt after a class end, not a failure
};

// The prompt a log line reports, if it is one. stringTable: the live
// program's string table file (for the gloss); may be empty.
std::optional<Prompt> PromptOf(const std::string& logLine, const std::string& stringTable);
// "query_classinfo_failed (error): <text> [<gloss>]".
std::string Describe(const Prompt& prompt);

// The lines the live program's process pid wrote to the log files of a
// folder (a file's first line names its process), read as they grow.
class LiveLog {
 public:
  LiveLog(std::string folder, pid_t pid) : folder_(std::move(folder)), pid_(pid) {}
  // Complete lines written since the last call, oldest first.
  std::vector<std::string> NewLines();

 private:
  std::string folder_;
  pid_t pid_;
  std::map<std::string, std::streamoff> read_;  // the program's files, and how far each was read
  std::vector<std::string> others_;             // files of other processes
};

// Reads the live program's web reply log lines in order ("[web] [resp] PATH",
// then the reply's JSON): a reply whose "code" is not 0 gives
// "getClassroomInfo.json replied code 1: <msg>", anything else nothing.
class ReplyCodes {
 public:
  std::string Next(const std::string& logLine);

 private:
  std::string path_;
};

// Which user the program is in the lesson, from the service's record and the
// lesson file: "websocket user 5001, RTC uid 1101, student 28937".
struct Identity {
  std::string signalling;  // "websocket user 5001" or "messaging account 1201"
  std::string rtcUid;
  std::string student;     // the lesson's student id of that RTC uid
  bool Complete() const { return !signalling.empty() && !rtcUid.empty(); }
  std::string Text() const;
};

// Reads one record line into the identity (the student's own joins).
void NoteIdentity(const std::string& recordLine, const std::string& lessonFile, Identity& identity);

// Why NotifyUserLogin comes twice in a class.
extern const char kSecondLoginNotice[];

struct Account {
  std::vector<std::string> lines;
  bool entered = false;        // the program joined the class (or showed its page)
  std::string failure;         // why the run failed, empty when it did not
};

// The account of a run; a record that cannot be read gives one line saying so.
// lessonFile (may be empty) adds who was in the RTC channel before the student
// and who the program was; stringTable glosses the prompts.
Account ClassAccount(const std::string& recordFile, const std::string& logFile, const std::string& lessonFile,
                     const std::string& stringTable);

// The stage a person follows, from the record line just written: empty when
// the line is not one of the stages.
std::string StageOf(const std::string& recordLine);

// Whether the lesson file names a teacher script the service plays.
bool HasTeacherScript(const std::string& lessonFile);

}  // namespace e2e_tool

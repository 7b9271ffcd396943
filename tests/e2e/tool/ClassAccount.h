// The short account of a class run that scripts/demo and scripts/try-lesson
// print at the end, read from the local service's record file and the live
// program's log.
#pragma once

#include <string>
#include <vector>

namespace e2e_tool {

// The account's lines; a record that cannot be read gives one line saying so.
// lessonFile (may be empty) adds who was in the RTC channel before the student.
std::vector<std::string> ClassAccount(const std::string& recordFile, const std::string& logFile,
                                      const std::string& lessonFile);

// The stage a person follows, from the record line just written: empty when
// the line is not one of the stages.
std::string StageOf(const std::string& recordLine);

}  // namespace e2e_tool

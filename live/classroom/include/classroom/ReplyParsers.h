// The reading of each web API reply, into explicit targets: CWebRequest's
// parser callbacks run these on the control centre's model and report the
// result. Each builds its records on its own stack and stores copies; a
// failure of the envelope (text not JSON, a failing code, no "data") leaves
// the targets untouched. In test mode the canned reply of the request is read
// instead of the text. Any thread, one reply at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classroom/ClassRoomRecords.h"

class CClassRoomModel;
class CRewardDataManager;
struct cJSON;

namespace webreply {

// A reply parsed once on its way in. While one lives, the parsers on its
// thread given this very text (the same object) read its tree instead of
// parsing again; they never change it. Not copyable; one thread.
class ParsedReply {
 public:
  explicit ParsedReply(const std::string& text);
  ~ParsedReply();
  ParsedReply(const ParsedReply&) = delete;
  ParsedReply& operator=(const ParsedReply&) = delete;
  // Null when the text is not JSON.
  cJSON* root() const { return root_; }
  // The ParsedReply of this thread that holds text, else null.
  static const ParsedReply* Holding(const std::string& text);

 private:
  const std::string& text_;
  cJSON* root_;
  const ParsedReply* outer_;
};

// getLiveMode.json: the live mode from a number or numeric "data".
bool ParseLiveMode(const std::string& text, CClassRoomModel& model);
// getClassroomInfo.json: lesson, uid and user id, live mode, room and
// signalling channels; true when all five of their flags are set.
bool ParseClassroomInfo(const std::string& text, CClassRoomModel& model);
// getLessonStudent.json: the teacher and the students; true when the reply
// held both.
bool ParseLessonStudents(const std::string& text, CClassRoomModel& model);
// star/animation/get.json: the reward items and their order (rewards may be
// null). Sets the reward-list flag in every case: the list never holds up the
// entry.
void ParseRewardAnimations(const std::string& text, CRewardDataManager* rewards, CClassRoomModel& model);
// getLoginUserInfo.json: true when "data" holds all three keys.
bool ParseLoginUser(const std::string& text, LoginUserInfo& user);
// getSYBJYClassroomInfo.json and getCZegoUrl.json: the lesson's page.
bool ParseWebCast(const std::string& text, CClassRoomModel& model);
bool ParseZegoUrl(const std::string& text, CClassRoomModel& model);
// star/get.json: star counts by student id; uids gets each student found.
bool ParseStudentStars(const std::string& text, CClassRoomModel* model, std::vector<std::int32_t>& uids);

}  // namespace webreply

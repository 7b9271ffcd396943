/*
 * Turns the text of web replies into classroom model state, reward items or output arguments. Each
 * parser opens its text through OpenReply, which checks the outer frame, and then reads fields
 * from "data". Query flags on the model record which parts have arrived, and some results depend
 * on them. A ParsedReply placed on the stack lets the parsers called under it on the same thread
 * share one parsed tree. In test mode most parsers read a canned reply in place of the one passed
 * in.
 */
#include "classroom/ReplyParsers.h"

#include <cjson/cJSON.h>
#include <strings.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include "GLog.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ReplyParsersTesting.h"
#include "common/Convert.h"
#include "common/TestMode.h"
#include "rewards/RewardDataManager.h"

namespace webreply {

namespace {

// Set until the first mock students were added in this process.
std::atomic<bool> g_mockStudentsArmed{true};

// A tree this parser made (deleted with it) or a ParsedReply's (left alone).
struct TreeDeleter {
  // True by default, so a tree parsed here is deleted with its holder; ParseText passes false when
  // it borrows a root that ParsedReply's destructor will delete.
  bool owned = true;
  void operator()(cJSON* root) const {
    if (owned) cJSON_Delete(root);
  }
};
using Tree = std::unique_ptr<cJSON, TreeDeleter>;

// Innermost live ParsedReply of this thread and head of the chain linked through outer_. Being per
// thread, it needs no lock, and a parser on another thread does not see it and parses for itself.
thread_local const ParsedReply* t_parsed = nullptr;

// A borrowed root may be null when the outer parse failed. The result is then a null tree, and the
// bad text is not parsed a second time.
Tree ParseText(const std::string& text) {
  if (const ParsedReply* parsed = ParsedReply::Holding(text)) return Tree(parsed->root(), TreeDeleter{false});
  return Tree(cJSON_ParseWithLength(text.data(), text.size()));
}

// Decides what a reply without "code" means. The live mode, lesson page, classroom and student
// parsers let it pass as 0; the reward, login user and star parsers reject it.
enum class MissingCode { kReadsZero, kFails };

// The common frame: the text parses, its "code" reads 0 (a failing code logs
// "msg" when there is one) and "data" exists. Returns the tree (null on a
// failure) and points data into it.
Tree OpenReply(const std::string& text, MissingCode missingCode, bool msgAlone, const cJSON*& data) {
  // Data points inside the returned tree, so the caller must keep that tree for as long as it
  // reads data. After a null return data must not be used, because the tree behind it may already
  // be deleted.
  data = nullptr;
  Tree root = ParseText(text);
  if (!root || !cJSON_IsObject(root.get())) return nullptr;
  const cJSON* code = cJSON_GetObjectItem(root.get(), "code");
  if (!code && missingCode == MissingCode::kFails) return nullptr;
  const std::int32_t value = ReadJsonIntValue(code);
  if (value != 0) {
    if (cJSON_GetObjectItem(root.get(), "msg")) {
      const std::string msg = ReadJsonText(root.get(), "msg");
      if (msgAlone) GLog::ErrorLog(msg.c_str());
      else GLog::ErrorLogFmt("code=%d, msg=%s", value, msg.c_str());
    }
    return nullptr;
  }
  data = cJSON_GetObjectItem(root.get(), "data");
  // A "data" of JSON null is still an item and passes here. OpenObjectReply and the callers' own
  // type checks reject it.
  if (!data) return nullptr;
  return root;
}

// The same for a payload that must be an object: another kind of "data"
// holds none of the keys, so it is a failure rather than a record of zeros.
Tree OpenObjectReply(const std::string& text, MissingCode missingCode, const cJSON*& data) {
  Tree root = OpenReply(text, missingCode, false, data);
  if (root && !cJSON_IsObject(data)) return nullptr;
  return root;
}

// Returns either the caller's text or holder, so holder must live as long as the result is used.
// Canned text is a different string object from the reply, so ParsedReply::Holding does not match
// it and it is parsed afresh.
const std::string& Canned(const std::string& text, std::string (*canned)(), std::string& holder) {
  if (!IsTestMode()) return text;
  holder = canned();
  return holder;
}

TeacherInfo ReadTeacher(const cJSON* item) {
  TeacherInfo t;
  t.teacherId = ReadJsonInt(item, "teacherId");
  t.teacherUid = ReadJsonInt(item, "teacherUid");
  t.teacherName = ReadJsonWide(item, "teacherName");
  t.teacherCamId = ReadJsonInt(item, "teacherCamId");
  t.teacherHighCamId = ReadJsonInt(item, "teacherHighCamId");
  t.teacherSignId = ReadJsonInt(item, "teacherSignId");
  return t;
}

// A class reply holds hundreds of these: one pass over the record's members
// instead of a look-up per field. As with a look-up, letter case is ignored
// and the first member of a name counts. The names' lengths all differ.
StudentInfo ReadStudent(const cJSON* item) {
  enum Field { kId, kUid, kName, kCamId, kSignId, kStatus, kFields };
  // Fields that are not found stay null and are read through ReadJsonIntValue like a missing key;
  // a missing name becomes an empty text.
  const cJSON* found[kFields] = {};
  for (const cJSON* member = item->child; member; member = member->next) {
    if (!member->string) continue;
    Field field;
    const char* name;
    // The length picks the one candidate, so at most one string comparison is made per member. For
    // example, a key of 12 characters is compared with "studentCamId" alone, and a key of 14 is
    // skipped. A new field whose name has a length already used here would need a second
    // comparison in that case.
    switch (std::strlen(member->string)) {
      case 9: field = kId, name = "studentId"; break;
      case 10: field = kUid, name = "studentUid"; break;
      case 11: field = kName, name = "studentName"; break;
      case 12: field = kCamId, name = "studentCamId"; break;
      case 13: field = kSignId, name = "studentSignId"; break;
      case 18: field = kStatus, name = "studentClassStatus"; break;
      default: continue;
    }
    if (!found[field] && strcasecmp(member->string, name) == 0) found[field] = member;
  }
  const cJSON* nameItem = found[kName];
  StudentInfo s;
  s.studentId = ReadJsonIntValue(found[kId]);
  s.studentUid = ReadJsonIntValue(found[kUid]);
  s.studentName = cJSON_IsString(nameItem) && nameItem->valuestring ? Utf8StringToWide(nameItem->valuestring)
                                                                     : std::wstring();
  s.studentCamId = ReadJsonIntValue(found[kCamId]);
  s.studentSignId = ReadJsonIntValue(found[kSignId]);
  s.studentClassStatus = MapServiceState(ReadJsonIntValue(found[kStatus]));
  return s;
}

void AppendMockStudents(std::vector<StudentInfo>& students) {
  static constexpr std::int32_t kMockStatus[] = {4, 3, 0};
  // A copy, not a reference: push_back below may move the vector's storage.
  const StudentInfo first = students.front();
  // Starts at 1 because the real student counts as the first. With a count of 5 and a first uid of
  // 100, it adds uids 101 to 104; the first three get states 4, 3 and 0, and the fourth keeps the
  // first student's state.
  for (int i = 1; i < GetTestMockStudentCount(); ++i) {
    StudentInfo mock = first;
    mock.studentUid = first.studentUid + i;
    mock.studentCamId = first.studentCamId + i;
    mock.studentSignId = i;
    mock.studentName = first.studentName + L"_mock_" + std::to_wstring(i);
    if (i <= 3) mock.studentClassStatus = kMockStatus[i - 1];
    students.push_back(mock);
  }
}

// The lesson's page of the web-cast and external-page replies.
bool ParseLessonPage(const std::string& text, const char* nameKey, const char* urlKey, CClassRoomModel& model) {
  const cJSON* data = nullptr;
  Tree root = OpenObjectReply(text, MissingCode::kReadsZero, data);
  if (!root) return false;
  // Starts from a fresh record, so the fields these pages do not carry go to the model with
  // LessonInfo's defaults.
  LessonInfo lesson;
  lesson.lessonId = ReadJsonInt(data, "lessonId");
  lesson.lessonName = ReadJsonWide(data, nameKey);
  lesson.liveUrl = ReadJsonText(data, urlKey);
  model.SetLessonInfo(lesson);
  model.AddQueryFlag(kQueryLessonInfo);
  model.SetLiveMode(MapServiceState(ReadJsonInt(data, "liveMode")));
  model.AddQueryFlag(kQueryLiveMode);
  return true;
}

}  // namespace

ParsedReply::ParsedReply(const std::string& text)
    : text_(text), root_(cJSON_ParseWithLength(text.data(), text.size())), outer_(t_parsed) {
  // Pushes this object onto the thread's chain. The destructor puts outer_ back, so nested objects
  // must end in reverse order and on the thread that made them, as locals on the stack do.
  t_parsed = this;
}

ParsedReply::~ParsedReply() {
  t_parsed = outer_;
  cJSON_Delete(root_);
}

const ParsedReply* ParsedReply::Holding(const std::string& text) {
  for (const ParsedReply* p = t_parsed; p; p = p->outer_) {
    // Compares addresses, not contents: an equal copy of the text is not recognised and gets
    // parsed again.
    if (&p->text_ == &text) return p;
  }
  return nullptr;
}

// Lets the next student list read in test mode receive mock students again.
void RearmMockStudentsForTesting() { g_mockStudentsArmed = true; }

bool ParseLiveMode(const std::string& reply, CClassRoomModel& model) {
  std::string canned;
  const std::string& text = Canned(reply, GetTestLiveModeReply, canned);
  const cJSON* data = nullptr;
  Tree root = OpenReply(text, MissingCode::kReadsZero, true, data);
  if (!root) return false;
  // Only a number or a numeric text names a mode; null, an object or an empty
  // text would read as 0 and wrongly select the web-cast page.
  const bool numeric = cJSON_IsNumber(data) || (cJSON_IsString(data) && IsDecimalText(data->valuestring));
  if (!numeric) return false;
  const std::int32_t mode = MapServiceState(ReadJsonIntValue(data));
  model.SetLiveMode(mode);
  // The mode is stored even when it is 0, but 0 is reported as a failure.
  return mode != 0;
}

bool ParseClassroomInfo(const std::string& reply, CClassRoomModel& model) {
  std::string canned;
  const std::string& text = Canned(reply, GetTestClassroomInfoReply, canned);
  const cJSON* data = nullptr;
  Tree root = OpenObjectReply(text, MissingCode::kReadsZero, data);
  if (!root) return false;

  LessonInfo lesson;
  lesson.lessonId = ReadJsonInt(data, "lessonId");
  lesson.lessonName = ReadJsonWide(data, "lessonName");
  lesson.courseWareUseFlag = ReadJsonInt(data, "courseWareUseFlag");
  // In test mode this and the room's channel name and tokens come from the test settings,
  // overriding even the canned reply.
  lesson.courseWare = IsTestMode() ? GetTestCoursewareUrl() : ReadJsonText(data, "courseWare");
  // Only the value 1 turns this on.
  lesson.rewardMessage = ReadJsonInt(data, "rewardMessage") == 1;
  lesson.num = ReadJsonInt(data, "num");
  lesson.zyStartTime = ReadJsonInt64(data, "zyStartTime");
  lesson.zyEndTime = ReadJsonInt64(data, "zyEndTime");
  lesson.ts = ReadJsonInt64(data, "ts");
  // Takes the local tick once the start, end and ts values are in the record, and before the
  // record goes to the model.
  SetLessonTicks(lesson, static_cast<std::int64_t>(GetTickCount64()));
  model.SetLessonInfo(lesson);
  model.AddQueryFlag(kQueryLessonInfo);

  model.SetUid(ReadJsonInt(data, "uid"));
  model.SetUserId(ReadJsonInt(data, "userId"));
  model.AddQueryFlag(kQueryUserId);

  // Without the key the mode asked before stands: reading it as 0 would turn
  // this classroom into a web-cast page halfway through the entry.
  if (cJSON_GetObjectItem(data, "liveMode")) model.SetLiveMode(MapServiceState(ReadJsonInt(data, "liveMode")));
  // Set with or without the key, so a reply lacking it does not fail the check at the end for that
  // reason.
  model.AddQueryFlag(kQueryLiveMode);

  const cJSON* roomItem = cJSON_GetObjectItem(data, "roomInfo");
  // Without a room object the rtc flag is not set here, and the final check fails unless the model
  // already had it.
  if (cJSON_IsObject(roomItem)) {
    RoomInfo room;
    room.kind = 2;
    room.appId = ReadJsonWide(roomItem, "appId");
    room.roomId = IsTestMode() ? GetTestChannelName() : ReadJsonText(roomItem, "roomId");
    room.camToken = IsTestMode() ? GetTestChannelToken() : ReadJsonText(roomItem, "camToken");
    room.highCamToken = IsTestMode() ? GetTestChannelToken() : ReadJsonText(roomItem, "highCamToken");
    // A room without a channel name can never be joined.
    if (room.roomId.empty()) {
      GLog::ErrorLog("getClassroomInfo: \"roomInfo\" names no \"roomId\"");
    } else {
      model.SetRoomInfo(room);
      model.AddQueryFlag(kQueryRtcInfo);
    }
  }

  std::vector<SignInfo> signs;
  const cJSON* signItems = cJSON_GetObjectItem(data, "signInfo");
  const cJSON* element = cJSON_IsArray(signItems) ? signItems->child : nullptr;
  for (; element; element = element->next) {
    if (!cJSON_IsObject(element)) continue;
    SignInfo sign;
    sign.signType = ReadJsonInt(element, "signType");
    sign.appId = ReadJsonWide(element, "appId");
    sign.roomId = ReadJsonText(element, "roomId");
    sign.signToken = ReadJsonText(element, "signToken");
    sign.url = ReadJsonText(element, "url");
    signs.push_back(sign);
  }
  // An empty or missing list leaves the model's earlier sign records in place and does not set the
  // rtm flag.
  if (!signs.empty()) {
    model.SetSignInfos(signs);
    model.AddQueryFlag(kQueryRtmInfo);
  }
  // Asks the model rather than this reply, so a part flagged earlier still counts. Parts read
  // before a missing one have already been stored when this returns false.
  return model.HasQueryFlags(kQueryRtcInfo | kQueryRtmInfo | kQueryLessonInfo | kQueryLiveMode | kQueryUserId);
}

bool ParseLessonStudents(const std::string& reply, CClassRoomModel& model) {
  std::string canned;
  const std::string& text = Canned(reply, GetTestLessonStudentReply, canned);
  const cJSON* data = nullptr;
  Tree root = OpenObjectReply(text, MissingCode::kReadsZero, data);
  if (!root) return false;

  // A teacher that is no object (null included) is no teacher: read as one,
  // its zeros would make uid 0 the account whose commands count.
  const cJSON* teacherItem = cJSON_GetObjectItem(data, "teacherRoomVo");
  const bool teacher = cJSON_IsObject(teacherItem);
  if (teacher) {
    // Teacher and students are stored independently: a reply with only one valid part still
    // updates that part, although the result is false.
    model.SetTeacherInfo(ReadTeacher(teacherItem));
    model.AddQueryFlag(kQueryTeacherInfo);
  } else if (teacherItem) {
    GLog::ErrorLog("getLessonStudent: \"teacherRoomVo\" is not an object");
  }
  const cJSON* listItem = cJSON_GetObjectItem(data, "studentRoomVos");
  const bool list = cJSON_IsArray(listItem);
  if (!list && listItem) GLog::ErrorLog("getLessonStudent: \"studentRoomVos\" is not a list");
  if (list) {
    std::vector<StudentInfo> students;
    students.reserve(static_cast<size_t>(cJSON_GetArraySize(listItem)));
    for (const cJSON* element = listItem->child; element; element = element->next) {
      if (!cJSON_IsObject(element)) continue;
      students.push_back(ReadStudent(element));
      // The exchange comes last in the condition, so the one-time mark is used up only when a
      // first student exists in test mode. The mocks land directly behind that student, ahead of
      // the remaining real ones.
      if (students.size() == 1 && IsTestMode() && g_mockStudentsArmed.exchange(false)) AppendMockStudents(students);
    }
    // An empty array is a valid list: it replaces the students with none and sets the flag.
    model.SetStudentInfos(std::move(students));
    model.AddQueryFlag(kQueryStudentInfo);
  }
  // Either part missing would leave its flag unset and the entry waiting for
  // it for good; as a failure the entry shows its prompt.
  return teacher && list;
}

void ParseRewardAnimations(const std::string& reply, CRewardDataManager* rewards, CClassRoomModel& model) {
  std::string canned;
  const std::string& text = Canned(reply, GetTestRewardListReply, canned);
  const cJSON* data = nullptr;
  Tree root = OpenReply(text, MissingCode::kFails, false, data);
  if (root && rewards && cJSON_IsArray(data)) {
    std::vector<std::int32_t> ids;
    for (const cJSON* element = data->child; element; element = element->next) {
      if (!cJSON_IsObject(element)) continue;
      const std::int32_t id = ReadJsonInt(element, "animationId");
      ids.push_back(id);
      // The true argument differs from the false that OnRewardToAll passes when it only looks an
      // item up; a null result skips the fields, but the id stays in the list.
      if (auto item = rewards->GetItem(id, true)) {
        item->SetAnimationId(id);
        item->SetAnimationName(ReadJsonWide(element, "animationName"));
        item->SetRewardNumber(ReadJsonInt(element, "rewardNumber"));
        item->SetRewardIcon(ReadJsonText(element, "rewardIcon"));
        item->SetRewardIconMd5(ReadJsonText(element, "rewardIconMd5"));
        item->SetTeacherAnimation(ReadJsonText(element, "teacherAnimation"));
        item->SetTeacherAnimationMd5(ReadJsonText(element, "teacherAnimationMd5"));
        item->SetAnimationAudio(ReadJsonText(element, "animationAudio"));
        item->SetAnimationAudioMd5(ReadJsonText(element, "animationAudioMd5"));
      }
      rewards->SetIdList(ids);
    }
  }
  // Set whatever the reply held, even on failure, so a wait for this flag does not hang on a bad
  // reward list.
  model.AddQueryFlag(kQueryRewardList);
}

bool ParseLoginUser(const std::string& reply, LoginUserInfo& user) {
  // Cleared first, so after a failure the caller holds a blank user instead of an old one.
  user = LoginUserInfo();
  std::string canned;
  const std::string& text = Canned(reply, GetTestLoginUserReply, canned);
  const cJSON* data = nullptr;
  Tree root = OpenObjectReply(text, MissingCode::kFails, data);
  if (!root) return false;
  // Checks only that the keys exist, before any field is filled; their values may be of any kind.
  for (const char* key : {"userId", "mobile", "logName"}) {
    if (!cJSON_GetObjectItem(data, key)) return false;
  }
  user.userId = ReadJsonInt(data, "userId");
  user.mobile = ReadJsonText(data, "mobile");
  user.logName = ReadJsonText(data, "logName");
  return true;
}

bool ParseWebCast(const std::string& reply, CClassRoomModel& model) {
  std::string canned;
  return ParseLessonPage(Canned(reply, GetTestWebCastReply, canned), "lessonName", "classWebCastUrl", model);
}

bool ParseZegoUrl(const std::string& reply, CClassRoomModel& model) {
  // Has no canned reply, so test mode reads the real text here too.
  return ParseLessonPage(reply, "lname", "zegoUrl", model);
}

bool ParseStudentStars(const std::string& reply, CClassRoomModel* model, std::vector<std::int32_t>& uids) {
  uids.clear();
  std::string canned;
  const std::string& text = Canned(reply, GetTestStarReply, canned);
  const cJSON* data = nullptr;
  Tree root = OpenObjectReply(text, MissingCode::kFails, data);
  if (!root) return false;
  // Each key of "data" is a student id and its value the star count. With {"12": 3}, student 12 is
  // mapped to a uid, that student gets 3 stars and the uid is reported. A value that is not a
  // number counts as 0. Without a model the members are skipped and the result is still true, with
  // no uids.
  for (const cJSON* member = data->child; member; member = member->next) {
    if (!member->string || !*member->string || !model) continue;
    const std::int32_t studentId = ParseDecimalInt32(member->string);
    const int count = cJSON_IsNumber(member) ? member->valueint : 0;
    // An id the lesson-student reply did not list has no uid.
    const std::int32_t uid = model->GetUidByStudentId(studentId);
    if (uid == 0) continue;
    if (auto student = model->FindStudentByUid(uid)) {
      uids.push_back(uid);
      student->SetStarCount(count);
    }
  }
  return true;
}

}  // namespace webreply

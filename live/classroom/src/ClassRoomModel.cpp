/*
 * Holds what the client knows of the lesson: the records received, the teacher and student models
 * built from them, the RTC user records and the class clock. Records are first stored by the
 * setters; ApplyClassInfo then builds the user models anew, while RefreshClassInfo merges the
 * records into the existing ones. Each user model is tied to the RTC record of its camera uid,
 * which GetRtcUser creates on demand, so engine events and lesson data meet in one object. The
 * user lock guards the lists and is taken again in nested calls, so it must be recursive. The RTC
 * records have their own lock, taken inside the user lock, never the other way round.
 */
#include "classroom/ClassRoomModel.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "GLog.h"
#include "common/FileUtil.h"
#include "rtc/RtcUserModel.h"

namespace {

// Counts wide characters including the terminating null, for the path buffer as well as for the
// value read from the ini file.
constexpr DWORD kPathChars = 260;

std::wstring OwnExePath() {
  wchar_t buffer[kPathChars] = {0};
  const DWORD n = GetModuleFileNameW(nullptr, buffer, kPathChars);
  // A path that does not fit would name another folder.
  if (n == 0 || n >= kPathChars) return std::wstring();
  return std::wstring(buffer, n);
}

}  // namespace

// Sets the planned start from the lesson's times. Once MarkClassStart has recorded the real start,
// planned times are ignored, so a lesson record arriving late cannot move a running clock.
void CClassTimerModel::SetStartTick(std::int64_t tick) {
  if (m_classStartMarked) return;
  // The tick comes from the service's times: one far off (a wrapped or
  // hostile "zyStartTime") is held to a year around now.
  const std::int64_t now = static_cast<std::int64_t>(GetTickCount64());
  m_tick = std::clamp(tick, now - kStartTickRangeMs, now + kStartTickRangeMs);
  m_hasStart = true;
}

// Records the real start of the class. The offset in m_classClock is reset as well, so that
// GetClassTime counts from zero at this tick.
void CClassTimerModel::MarkClassStart(std::int64_t tick) {
  m_classStartMarked = true;
  m_classClock = 0;
  m_tick = tick;
  m_hasStart = true;
}

// Gives the phase and the text of the class clock: state 1 shows the time elapsed, 2 the time left
// near the end, 3 the time run over. Say the length is 2400000 ms and the near end 300000: at
// 2200000 the state is 2 and the text "03:20", at 2460000 it is 3 and "01:00". Without a start the
// time counts as 0.
void CClassTimerModel::GetClassTime(int& state, std::wstring& text) const {
  std::int64_t now = 0;
  if (m_hasStart) {
    // Saturating: no stored value makes the difference overflow.
    std::int64_t since = 0;
    // The subtraction overflows just when the two operands differ in sign, so the sign of the
    // stored tick tells on which side the result belongs.
    if (__builtin_sub_overflow(static_cast<std::int64_t>(GetTickCount64()), m_tick.load(), &since)) {
      since = m_tick.load() > 0 ? INT64_MIN : INT64_MAX;
    }
    if (__builtin_add_overflow(since, m_classClock.load(), &now)) now = since > 0 ? INT64_MAX : INT64_MIN;
    if (now < 0) now = 0;  // the lesson has not begun yet
    // Held to the same range as SetStartTick, which also keeps the hours short enough for the text
    // buffer.
    now = std::min(now, kStartTickRangeMs);
  }
  std::int64_t shown;
  if (now < m_classLength - m_nearEnd) {
    state = 1;
    shown = now;
  } else if (now < m_classLength) {
    state = 2;
    shown = m_classLength - now;
  } else {
    state = 3;
    shown = now - m_classLength;
  }
  // Whole seconds, rounded down: 3725000 ms gives 3725 seconds, split into 1, 2 and 5 and shown as
  // "01:02:05". Below one hour the hours are left out, so 65000 ms reads "01:05".
  const long long seconds = shown / 1000;
  const long long hours = seconds / 3600;
  const long long minutes = (seconds - hours * 3600) / 60;
  const long long rest = seconds - hours * 3600 - minutes * 60;
  char buffer[64];
  if (hours != 0) std::snprintf(buffer, sizeof buffer, "%.2lld:%.2lld:%.2lld", hours, minutes, rest);
  else std::snprintf(buffer, sizeof buffer, "%.2lld:%.2lld", minutes, rest);
  // The buffer holds digits and colons alone, so widening it char by char is a correct conversion.
  text.assign(buffer, buffer + std::char_traits<char>::length(buffer));
}

// Looks for LessonID.ini in the folder of the given executable. An empty path, a path too long, a
// missing file or a missing key all give an empty id.
std::wstring ReadLessonIdIni(const std::wstring& exePath) {
  if (exePath.empty()) return std::wstring();
  const std::wstring ini = (std::filesystem::path(exePath).parent_path() / L"LessonID.ini").wstring();
  if (ini.size() >= kPathChars || !FileExists(ini)) return std::wstring();
  wchar_t value[kPathChars] = {0};
  GetPrivateProfileStringW(L"LessonID", L"LessonID", L"", value, kPathChars, ini.c_str());
  return value;
}

CClassRoomModel::CClassRoomModel()
    : m_camera(std::make_shared<CCameraModel>()),
      m_micphone(std::make_shared<CMicphoneModel>()),
      m_classTimer(std::make_shared<CClassTimerModel>()) {
  m_lessonId = ReadLessonIdIni(OwnExePath());
  // Mirroring is on from the start: the media code passes this option to SetLocalVideoMirror.
  m_camera->SetOption(true);
}

CClassRoomModel::~CClassRoomModel() { ClearUsers(); }

void CClassRoomModel::AddStudents(const std::vector<StudentInfo>& records) {
  KRV::CAutoLock guard(&m_userLock);
  for (const StudentInfo& record : records) AddStudent(record);
}

// Appends without looking for an existing student; UpdateStudent does that check first. The
// student model receives the shared RTC record of its camera uid and the counter that
// IndexStudentsLocked watches.
void CClassRoomModel::AddStudent(const StudentInfo& record) {
  KRV::CAutoLock guard(&m_userLock);
  auto student = std::make_shared<CStudentModel>(record, GetRtcUser(record.studentCamId), m_studentIdsChanged);
  m_students.push_back(student);
  // The first student of a uid is the one found, as a scan of the list would.
  m_studentByUid.emplace(record.studentUid, student);
  m_studentByCamUid.emplace(record.studentCamId, student);
  // The own student is recognised while it is added, so m_uid must hold the own uid before the
  // list is built.
  if (record.studentUid == m_uid) m_selfStudent = student;
}

void CClassRoomModel::SetTeacher(const TeacherInfo& record) {
  KRV::CAutoLock guard(&m_userLock);
  m_teacher = std::make_shared<CTeacherModel>(record, GetRtcUser(record.teacherCamId),
                                              GetRtcUser(record.teacherHighCamId));
}

void CClassRoomModel::UpdateStudents(const std::vector<StudentInfo>& records) {
  KRV::CAutoLock guard(&m_userLock);
  for (const StudentInfo& record : records) UpdateStudent(record);
}

// A known student gets just the new name and keeps its model object with all its state; an unknown
// uid is added. Students absent from the records are not removed.
void CClassRoomModel::UpdateStudent(const StudentInfo& record) {
  KRV::CAutoLock guard(&m_userLock);
  if (auto student = FindStudentByUid(record.studentUid)) student->SetName(record.studentName);
  else AddStudent(record);
}

void CClassRoomModel::UpdateTeacher(const TeacherInfo& record) {
  KRV::CAutoLock guard(&m_userLock);
  // A record with another uid than the present teacher's changes nothing here; replacing the
  // teacher takes SetTeacher, as in ApplyClassInfo.
  if (!m_teacher) SetTeacher(record);
  else if (m_teacher->GetUid() == record.teacherUid) m_teacher->SetName(record.teacherName);
}

// Drops the user models but leaves m_rtcUsers alone, so models built afterwards can attach to the
// RTC records still kept there.
void CClassRoomModel::ClearUsers() {
  KRV::CAutoLock guard(&m_userLock);
  m_teacher.reset();
  m_selfStudent.reset();
  m_students.clear();
  m_studentByUid.clear();
  m_studentByCamUid.clear();
}

void CClassRoomModel::SetLayoutMode(int mode) { m_layoutMode = mode; }
int CClassRoomModel::GetLayoutMode() { return m_layoutMode; }
void CClassRoomModel::SetIntOption(int option) { m_intOption = option; }
int CClassRoomModel::GetIntOption() { return m_intOption; }
void CClassRoomModel::SetStudentSortMode(int mode) { m_sortMode = mode; }
int CClassRoomModel::GetStudentSortMode() { return m_sortMode; }

// Finds or creates the record of an RTC uid and never returns null, which callers rely on when
// they dereference the result directly.
std::shared_ptr<CRtcUserModel> CClassRoomModel::GetRtcUser(std::int32_t uid) {
  KRV::CAutoLock guard(&m_rtcUserLock);
  auto found = m_rtcUsers.find(uid);
  if (found != m_rtcUsers.end()) return found->second;
  if (m_rtcUsers.size() >= m_rtcUserSweepAt) {
    // Only records no user model (and no caller) holds go: theirs is the
    // state of members the lesson does not list.
    const size_t before = m_rtcUsers.size();
    for (auto it = m_rtcUsers.begin(); it != m_rtcUsers.end();) {
      // A count of 1 means that the map is the sole owner. Copies are handed out under this lock,
      // so a caller cannot pick up the record while it is being erased.
      it = it->second.use_count() == 1 ? m_rtcUsers.erase(it) : std::next(it);
    }
    // The next sweep waits for kMaxUnheldRtcUsers more records: with 30 left, it comes at 30 plus
    // that number. Held records thus do not cause a sweep at every new uid.
    m_rtcUserSweepAt = m_rtcUsers.size() + kMaxUnheldRtcUsers;
    if (m_rtcUsers.size() < before && !m_rtcUserBoundLogged) {
      m_rtcUserBoundLogged = true;
      GLog::InfoLogFmt("CClassRoomModel::GetRtcUser: %d RTC users the lesson does not list; their records are dropped",
                       static_cast<int>(kMaxUnheldRtcUsers));
    }
  }
  auto user = std::make_shared<CRtcUserModel>(static_cast<std::uint32_t>(uid));
  m_rtcUsers.emplace(uid, user);
  return user;
}

size_t CClassRoomModel::GetRtcUserCount() {
  KRV::CAutoLock guard(&m_rtcUserLock);
  return m_rtcUsers.size();
}

std::wstring CClassRoomModel::GetLessonId() {
  KRV::CAutoLock guard(&m_userLock);
  return m_lessonId;
}

void CClassRoomModel::SetLessonId(const std::wstring& lessonId) {
  KRV::CAutoLock guard(&m_userLock);
  m_lessonId = lessonId;
}

std::string CClassRoomModel::GetCookie() {
  KRV::CAutoLock guard(&m_userLock);
  return m_cookie;
}

void CClassRoomModel::SetCookie(const std::string& cookie) {
  KRV::CAutoLock guard(&m_userLock);
  m_cookie = cookie;
}

LessonInfo CClassRoomModel::GetLessonInfo() {
  KRV::CAutoLock guard(&m_userLock);
  return m_lesson;
}

void CClassRoomModel::SetLessonInfo(const LessonInfo& lesson) {
  {
    // The lock covers just the copy and is released before the timer is called.
    KRV::CAutoLock guard(&m_userLock);
    m_lesson = lesson;
  }
  // A lesson without a start time (the web-cast pages) leaves the clock.
  if (lesson.zyStartTime != 0) m_classTimer->SetStartTick(lesson.startTick);
}

RoomInfo CClassRoomModel::GetRoomInfo() {
  KRV::CAutoLock guard(&m_userLock);
  return m_room;
}

void CClassRoomModel::SetRoomInfo(const RoomInfo& room) {
  KRV::CAutoLock guard(&m_userLock);
  m_room = room;
}

std::vector<SignInfo> CClassRoomModel::GetSignInfos() {
  KRV::CAutoLock guard(&m_userLock);
  return m_signInfos;
}

void CClassRoomModel::SetSignInfos(const std::vector<SignInfo>& signs) {
  KRV::CAutoLock guard(&m_userLock);
  m_signInfos = signs;
}

TeacherInfo CClassRoomModel::GetTeacherInfo() {
  KRV::CAutoLock guard(&m_userLock);
  return m_teacherInfo;
}

void CClassRoomModel::SetTeacherInfo(const TeacherInfo& teacher) {
  KRV::CAutoLock guard(&m_userLock);
  m_teacherInfo = teacher;
}

std::vector<StudentInfo> CClassRoomModel::GetStudentInfos() {
  KRV::CAutoLock guard(&m_userLock);
  return m_studentInfos;
}

void CClassRoomModel::SetStudentInfos(const std::vector<StudentInfo>& students) {
  // The copy is made before the other overload takes the lock, so the lock is held for a move
  // instead of a copy.
  SetStudentInfos(std::vector<StudentInfo>(students));
}

// Stores the records and the two id maps; the student models do not change until ApplyClassInfo or
// RefreshClassInfo runs. When an id occurs twice, the later record wins in the maps.
void CClassRoomModel::SetStudentInfos(std::vector<StudentInfo>&& students) {
  KRV::CAutoLock guard(&m_userLock);
  m_studentInfos = std::move(students);
  for (const StudentInfo& s : m_studentInfos) {
    m_uidToStudentId[s.studentUid] = s.studentId;
    m_studentIdToUid[s.studentId] = s.studentUid;
  }
}

std::int32_t CClassRoomModel::GetStudentIdByUid(std::int32_t uid) {
  KRV::CAutoLock guard(&m_userLock);
  auto it = m_uidToStudentId.find(uid);
  // 0 stands for an unknown uid, so callers must not take it for a real id. The reverse lookup
  // below does the same.
  return it == m_uidToStudentId.end() ? 0 : it->second;
}

std::int32_t CClassRoomModel::GetUidByStudentId(std::int32_t studentId) {
  KRV::CAutoLock guard(&m_userLock);
  auto it = m_studentIdToUid.find(studentId);
  return it == m_studentIdToUid.end() ? 0 : it->second;
}

// A start after an end marks the clock again from zero, as m_classStarted was false in between.
void CClassRoomModel::SetClassStarted(bool started) {
  KRV::CAutoLock guard(&m_userLock);
  // The class clock starts with the class; a repeated start keeps it.
  if (started && !m_classStarted) m_classTimer->MarkClassStart(static_cast<std::int64_t>(GetTickCount64()));
  m_classStarted = started;
  if (started) m_classTimeState.SetStarted();
  else m_classTimeState.SetEnded();
}

int CClassRoomModel::GetClassState() {
  KRV::CAutoLock guard(&m_userLock);
  return m_classTimeState.GetState();
}

std::shared_ptr<CTeacherModel> CClassRoomModel::GetTeacher() {
  KRV::CAutoLock guard(&m_userLock);
  return m_teacher;
}

std::shared_ptr<CStudentModel> CClassRoomModel::GetSelfStudent() {
  KRV::CAutoLock guard(&m_userLock);
  return m_selfStudent;
}

// Hands out a copy of the list, so the caller can walk it without the lock; the student models
// themselves are shared.
std::vector<std::shared_ptr<CStudentModel>> CClassRoomModel::GetStudents() {
  KRV::CAutoLock guard(&m_userLock);
  return m_students;
}

// Rebuilds both lookup maps when an id has changed since the last build. The user lock must be
// held. The counter is noted before the ids are read, so a change made during the rebuild shows up
// as a difference at the next lookup.
void CClassRoomModel::IndexStudentsLocked() {
  const std::uint64_t changed = m_studentIdsChanged->load();
  if (changed == m_indexedIds) return;
  m_indexedIds = changed;
  m_studentByUid.clear();
  m_studentByCamUid.clear();
  for (const auto& s : m_students) {
    // emplace keeps the first entry of a uid, the same choice as in AddStudent.
    m_studentByUid.emplace(s->GetUid(), s);
    m_studentByCamUid.emplace(s->GetCamId(), s);
  }
}

std::shared_ptr<CStudentModel> CClassRoomModel::FindStudentByUid(std::int32_t uid) {
  KRV::CAutoLock guard(&m_userLock);
  IndexStudentsLocked();
  auto it = m_studentByUid.find(uid);
  return it == m_studentByUid.end() ? nullptr : it->second;
}

std::shared_ptr<CStudentModel> CClassRoomModel::FindStudentByCamUid(std::int32_t camUid) {
  KRV::CAutoLock guard(&m_userLock);
  IndexStudentsLocked();
  auto it = m_studentByCamUid.find(camUid);
  return it == m_studentByCamUid.end() ? nullptr : it->second;
}

std::shared_ptr<CStudentModel> CClassRoomModel::FindStudentByVideoIndex(int index) {
  // A negative index never matches, so it cannot find students whose own index is negative.
  if (index < 0) return nullptr;
  KRV::CAutoLock guard(&m_userLock);
  for (const auto& s : m_students) {
    if (s->GetVideoIndex() == index) return s;
  }
  return nullptr;
}

std::vector<std::shared_ptr<CStudentModel>> CClassRoomModel::GetOnlineStudents() {
  KRV::CAutoLock guard(&m_userLock);
  std::vector<std::shared_ptr<CStudentModel>> online;
  for (const auto& s : m_students) {
    if (s->IsOnline()) online.push_back(s);
  }
  return online;
}

std::vector<std::shared_ptr<CStudentModel>> CClassRoomModel::GetCentralStudents() {
  KRV::CAutoLock guard(&m_userLock);
  std::vector<std::shared_ptr<CStudentModel>> central;
  for (const auto& s : m_students) {
    if (s->IsOnline() && s->IsOnCentral()) central.push_back(s);
  }
  return central;
}

void CClassRoomModel::ClearCentralStudents() {
  KRV::CAutoLock guard(&m_userLock);
  for (const auto& s : m_students) {
    if (s->IsOnline() && s->IsOnCentral()) s->SetOnCentral(false);
  }
}

void CClassRoomModel::CountOnlineStudents(int& total, int& online) {
  KRV::CAutoLock guard(&m_userLock);
  total = static_cast<int>(m_students.size());
  online = 0;
  for (const auto& s : m_students) online += s->IsOnline() ? 1 : 0;
}

// Replaces all user models by new ones from the stored records. The lock is held throughout, so
// other threads never see the class empty or half built.
bool CClassRoomModel::ApplyClassInfo() {
  KRV::CAutoLock guard(&m_userLock);
  ClearUsers();
  SetTeacher(m_teacherInfo);
  AddStudents(m_studentInfos);
  return true;
}

// Unlike ApplyClassInfo this keeps the existing models, so pointers held elsewhere and the state
// in them stay valid.
bool CClassRoomModel::RefreshClassInfo() {
  KRV::CAutoLock guard(&m_userLock);
  UpdateTeacher(m_teacherInfo);
  UpdateStudents(m_studentInfos);
  return true;
}

bool CClassRoomModel::HasCourseWare() {
  // Both conditions are tested on one copy, so they speak of the same lesson.
  const LessonInfo lesson = GetLessonInfo();
  return lesson.IsCourseWareEnabled() && !lesson.courseWare.empty();
}

std::string CClassRoomModel::BuildCourseWareUrl() {
  const LessonInfo lesson = GetLessonInfo();
  if (!lesson.IsCourseWareEnabled() || lesson.courseWare.empty()) return std::string();
  // The fixed text takes 35 characters, the 0 one and the two numbers at most 11 each: 58 and the
  // terminating null fit easily.
  char tail[96];
  std::snprintf(tail, sizeof tail, "?user_type=%d&lesson_id=%d&user_number=%d", 0, int(lesson.lessonId),
                int(m_userId));
  return lesson.courseWare + tail;
}

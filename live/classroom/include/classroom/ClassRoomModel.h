// The live program's one store of classroom state. Reply parsers write it on
// the web API's worker, the UI thread (and the signalling threads, for the
// identity) read it. m_userLock (re-entrant) guards the teacher, the own
// student, the student list and its indexes, the records, both id maps, the
// lesson id and the cookie; m_rtcUserLock guards the RTC users and is taken under the user lock,
// never the other way round. Every other field is atomic. Records go out as
// copies and users as shared pointers; id lookups never insert.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "classroom/ClassRoomRecords.h"
#include "classroom/UserModels.h"
#include "common/AutoLock.h"

class CRtcUserModel;

// Query flags of the classroom entry.
enum : std::int32_t {
  kQueryRtcInfo = 0x01,
  kQueryRtmInfo = 0x02,
  kQueryLessonInfo = 0x04,
  kQueryTeacherInfo = 0x08,
  kQueryStudentInfo = 0x10,
  kQueryLiveMode = 0x20,
  kQueryUserId = 0x40,
  kQueryRewardList = 0x80,
  kQueryAll = 0xFF,
};

// Before class 1, in class 2, class over 3. Owned by the model, which guards it.
class CClassTimeState {
 public:
  void SetStarted() {
    m_started = true;
    m_ended = false;
  }
  void SetEnded() { m_ended = true; }
  int GetState() const { return !m_started ? 1 : (m_ended ? 3 : 2); }

 private:
  bool m_started = false;
  bool m_ended = false;
};

// The class timer's clock. It counts from the class start (the teacher's
// start command); until then from the lesson's planned start once the lesson
// is known (before that, and before the start, it shows 0). Never from the
// machine's boot. Any thread.
class CClassTimerModel {
 public:
  static constexpr std::int64_t kClassLengthMs = 2700000;
  static constexpr std::int64_t kNearEndMs = 300000;
  // How far from now a start tick may lie (a year).
  static constexpr std::int64_t kStartTickRangeMs = 366LL * 24 * 3600 * 1000;

  // The local tick at which the class clock reads 0; the lesson's planned
  // start, which a class start already marked outranks.
  void SetStartTick(std::int64_t tick);
  // The class started at this tick: the clock reads 0 there from now on.
  void MarkClassStart(std::int64_t tick);
  // State 1 in class (shown: time so far), 2 in the last minutes (shown: time
  // left), 3 over time (shown: time over); text "hh:mm:ss", or "mm:ss" under an
  // hour.
  void GetClassTime(int& state, std::wstring& text) const;

  std::int64_t GetClassLength() const { return m_classLength; }
  std::int64_t GetNearEndWarning() const { return m_nearEnd; }

 private:
  const std::int64_t m_classLength = kClassLengthMs;
  const std::int64_t m_nearEnd = kNearEndMs;
  std::atomic<std::int64_t> m_classClock{0};
  std::atomic<std::int64_t> m_tick{0};
  std::atomic<bool> m_hasStart{false};
  std::atomic<bool> m_classStartMarked{false};
};

// The lesson id of LessonID.ini beside the executable whose path is given
// (section and key "LessonID"); empty when there is none.
std::wstring ReadLessonIdIni(const std::wstring& exePath);

class CClassRoomModel {
 public:
  CClassRoomModel();
  virtual ~CClassRoomModel();
  CClassRoomModel(const CClassRoomModel&) = delete;
  CClassRoomModel& operator=(const CClassRoomModel&) = delete;

  virtual void AddStudents(const std::vector<StudentInfo>& records);
  virtual void AddStudent(const StudentInfo& record);
  virtual void SetTeacher(const TeacherInfo& record);
  virtual void UpdateStudents(const std::vector<StudentInfo>& records);
  // A known uid gets the record's name only; an unknown one is added.
  virtual void UpdateStudent(const StudentInfo& record);
  // The current teacher gets the record's name when the uid is the same;
  // another uid changes nothing; without a teacher the record becomes one.
  virtual void UpdateTeacher(const TeacherInfo& record);
  virtual void ClearUsers();
  virtual void SetLayoutMode(int mode);
  virtual int GetLayoutMode();
  virtual void SetIntOption(int option);
  virtual int GetIntOption();
  virtual void SetStudentSortMode(int mode);
  virtual int GetStudentSortMode();
  // Made on first use; the same record for the same uid while a teacher or
  // student model holds it. Records nobody else holds (uids the lesson does
  // not list) are kept up to kMaxUnheldRtcUsers; past that they are dropped
  // (once logged), so a flood of unknown members cannot grow the map.
  virtual std::shared_ptr<CRtcUserModel> GetRtcUser(std::int32_t uid);
  static constexpr size_t kMaxUnheldRtcUsers = 256;
  size_t GetRtcUserCount();

  // Identity and lesson.
  std::int32_t GetUid() const { return m_uid; }
  void SetUid(std::int32_t uid) { m_uid = uid; }
  std::int32_t GetUserId() const { return m_userId; }
  void SetUserId(std::int32_t userId) { m_userId = userId; }
  std::int32_t GetRole() const { return m_role; }
  std::wstring GetLessonId();
  void SetLessonId(const std::wstring& lessonId);
  std::string GetCookie();
  void SetCookie(const std::string& cookie);
  std::int32_t GetLiveMode() const { return m_liveMode; }
  void SetLiveMode(std::int32_t mode) { m_liveMode = mode; }
  LessonInfo GetLessonInfo();
  // Also starts the class timer's clock at the lesson's start.
  void SetLessonInfo(const LessonInfo& lesson);
  RoomInfo GetRoomInfo();
  void SetRoomInfo(const RoomInfo& room);
  std::vector<SignInfo> GetSignInfos();
  void SetSignInfos(const std::vector<SignInfo>& signs);
  TeacherInfo GetTeacherInfo();
  void SetTeacherInfo(const TeacherInfo& teacher);
  std::vector<StudentInfo> GetStudentInfos();
  // Stores the records and enters each student in both id maps (existing keys
  // overwritten, nothing removed).
  void SetStudentInfos(const std::vector<StudentInfo>& students);
  void SetStudentInfos(std::vector<StudentInfo>&& students);
  // 0 for an id the maps do not hold.
  std::int32_t GetStudentIdByUid(std::int32_t uid);
  std::int32_t GetUidByStudentId(std::int32_t studentId);

  void SetAttendanceRewardShown(bool shown) { m_attendanceRewardShown = shown; }
  bool IsAttendanceRewardShown() const { return m_attendanceRewardShown; }

  // Query flags.
  void AddQueryFlag(std::int32_t bits) { m_queryFlags |= bits; }
  std::int32_t GetQueryFlags() const { return m_queryFlags; }
  bool HasQueryFlags(std::int32_t bits) const { return (m_queryFlags & bits) == bits; }
  bool IsAllQueried() const { return m_queryFlags == kQueryAll; }
  bool IsWebLiveQueried() const { return m_queryFlags == (kQueryLessonInfo | kQueryLiveMode); }

  // Connection flags: 0x1 the RTC channel is joined.
  void SetConnectFlag(std::int32_t bits) { m_connectFlags |= bits; }
  void ClearConnectFlag(std::int32_t bits) { m_connectFlags &= ~bits; }
  bool IsRtcConnected() const { return m_connectFlags == 1; }

  // Devices (UI thread).
  // Called when the engine reports a device plugged in or out (one listener:
  // the open devices dialog; null removes it).
  void SetDeviceListListener(std::function<void()> listener) { m_deviceListListener = std::move(listener); }
  void NotifyDeviceListChanged() {
    if (auto listener = m_deviceListListener) listener();
  }
  std::shared_ptr<CCameraModel> GetCameraModel() const { return m_camera; }
  std::shared_ptr<CMicphoneModel> GetMicphoneModel() const { return m_micphone; }
  void SetDevicesDialogOpen(bool open) { m_devicesDialogOpen = open; }
  bool IsDevicesDialogOpen() const { return m_devicesDialogOpen; }

  int GetThumbsUpAllLeft() const { return m_thumbsUpAllLeft; }
  bool IsThumbsUpAllEnabled() const { return m_thumbsUpAllEnabled; }
  bool IsRecording() const { return m_recording; }
  void ResetLayoutMode() { m_layoutMode = 0; }

  // Class state.
  void SetClassStarted(bool started);
  bool IsClassStarted() const { return m_classStarted; }
  int GetClassState();
  std::shared_ptr<CClassTimerModel> GetClassTimer() const { return m_classTimer; }

  // Users.
  std::shared_ptr<CTeacherModel> GetTeacher();
  std::shared_ptr<CStudentModel> GetSelfStudent();
  std::vector<std::shared_ptr<CStudentModel>> GetStudents();
  std::shared_ptr<CStudentModel> FindStudentByUid(std::int32_t uid);
  std::shared_ptr<CStudentModel> FindStudentByCamUid(std::int32_t camUid);
  // Empty for an index below 0.
  std::shared_ptr<CStudentModel> FindStudentByVideoIndex(int index);
  std::vector<std::shared_ptr<CStudentModel>> GetOnlineStudents();
  std::vector<std::shared_ptr<CStudentModel>> GetCentralStudents();
  void ClearCentralStudents();
  void CountOnlineStudents(int& total, int& online);
  // The teacher and students from the stored records (the entry's last step).
  bool ApplyClassInfo();
  // Names from the stored records; unknown students are added.
  bool RefreshClassInfo();

  // Courseware.
  bool HasCourseWare();
  std::string BuildCourseWareUrl();

 private:
  void IndexStudentsLocked();

  KRV::CAutoCriticalSection m_userLock;
  std::shared_ptr<CTeacherModel> m_teacher;
  std::shared_ptr<CStudentModel> m_selfStudent;
  std::vector<std::shared_ptr<CStudentModel>> m_students;
  // The students by uid and by camera uid (the first of each), beside the
  // list; made again when a student's ids changed since (m_indexedIds).
  std::unordered_map<std::int32_t, std::shared_ptr<CStudentModel>> m_studentByUid;
  std::unordered_map<std::int32_t, std::shared_ptr<CStudentModel>> m_studentByCamUid;
  std::shared_ptr<std::atomic<std::uint64_t>> m_studentIdsChanged = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t m_indexedIds = 0;
  std::atomic<std::int32_t> m_uid{0};
  std::atomic<std::int32_t> m_userId{0};
  std::wstring m_lessonId;
  std::atomic<std::int32_t> m_role{0};
  std::atomic<std::int32_t> m_queryFlags{0};
  std::atomic<std::int32_t> m_liveMode{0};
  LessonInfo m_lesson;
  std::atomic<bool> m_attendanceRewardShown{false};
  RoomInfo m_room;
  std::vector<SignInfo> m_signInfos;
  TeacherInfo m_teacherInfo;
  std::vector<StudentInfo> m_studentInfos;
  std::map<std::int32_t, std::int32_t> m_uidToStudentId;
  std::map<std::int32_t, std::int32_t> m_studentIdToUid;
  std::atomic<std::int32_t> m_connectFlags{0};
  std::shared_ptr<CCameraModel> m_camera;
  std::shared_ptr<CMicphoneModel> m_micphone;
  std::function<void()> m_deviceListListener;  // UI thread
  std::string m_cookie;
  std::atomic<int> m_layoutMode{0};
  std::atomic<int> m_intOption{0};
  const int m_thumbsUpAllLeft = 3;
  const bool m_thumbsUpAllEnabled = true;
  std::atomic<int> m_sortMode{0};
  std::atomic<bool> m_devicesDialogOpen{false};
  const bool m_recording = false;  // nothing sets it
  std::shared_ptr<CClassTimerModel> m_classTimer;
  std::atomic<bool> m_classStarted{false};
  CClassTimeState m_classTimeState;  // under m_userLock
  KRV::CAutoCriticalSection m_rtcUserLock;
  std::map<std::int32_t, std::shared_ptr<CRtcUserModel>> m_rtcUsers;
  size_t m_rtcUserSweepAt = kMaxUnheldRtcUsers;  // under m_rtcUserLock
  bool m_rtcUserBoundLogged = false;               // under m_rtcUserLock
};

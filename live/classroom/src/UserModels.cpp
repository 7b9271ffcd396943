/*
 * Keeps the live state of the students, the teacher and the devices. The student and teacher
 * records are read and written under m_lock and handed out as copies, while single values such as
 * volume or device state are accessed outside it. Online state is not stored here but asked of the
 * attached rtc user. A student whose ids change adds one to a shared counter, which lets its
 * holders notice the change.
 */
#include "classroom/UserModels.h"

#include <utility>

#include "rtc/RtcUserModel.h"

// The uid and camera id are kept a second time outside m_info, so GetUid and GetCamId need no
// lock. Any code that changes them in m_info must update both places, as SetInfo does. Creating a
// student does not touch the counter, which may be null.
CStudentModel::CStudentModel(StudentInfo info, std::shared_ptr<CRtcUserModel> rtcUser,
                             std::shared_ptr<std::atomic<std::uint64_t>> idsChanged)
    : m_uid(info.studentUid),
      m_camId(info.studentCamId),
      m_idsChanged(std::move(idsChanged)),
      m_info(std::move(info)),
      m_rtcUser(std::move(rtcUser)) {}

CStudentModel::~CStudentModel() = default;

void CStudentModel::ClearResetFlag() { m_resetFlag = false; }

void CStudentModel::SetInfo(const StudentInfo& info) {
  KRV::CAutoLock guard(&m_lock);
  m_info = info;
  // Compared before the two ids are overwritten, otherwise no change would ever be seen. Going
  // from uid 7, camera 107 to uid 7, camera 108 counts; a new name alone does not.
  const bool idsChange = m_uid != info.studentUid || m_camId != info.studentCamId;
  m_uid = info.studentUid;
  m_camId = info.studentCamId;
  // Raised after the new ids are stored, so whoever reacts to the count does not look up the old
  // ones.
  if (idsChange && m_idsChanged) m_idsChanged->fetch_add(1);
}

StudentInfo CStudentModel::GetInfo() {
  KRV::CAutoLock guard(&m_lock);
  return m_info;
}

std::int32_t CStudentModel::GetId() {
  KRV::CAutoLock guard(&m_lock);
  return m_info.studentId;
}
std::int32_t CStudentModel::GetUid() { return m_uid; }
std::wstring CStudentModel::GetName() {
  KRV::CAutoLock guard(&m_lock);
  return m_info.studentName;
}

// Changes the name alone; a later SetInfo replaces it with the name in its record.
void CStudentModel::SetName(const std::wstring& name) {
  KRV::CAutoLock guard(&m_lock);
  m_info.studentName = name;
}

std::int32_t CStudentModel::GetCamId() { return m_camId; }
std::int32_t CStudentModel::GetSignId() {
  KRV::CAutoLock guard(&m_lock);
  return m_info.studentSignId;
}
std::int32_t CStudentModel::GetClassStatus() {
  KRV::CAutoLock guard(&m_lock);
  return m_info.studentClassStatus;
}
// A student without an rtc user counts as offline.
bool CStudentModel::IsOnline() { return m_rtcUser && m_rtcUser->IsOnline(); }
void CStudentModel::SetOnCentral(bool on) { m_onCentral = on; }
bool CStudentModel::IsOnCentral() { return m_onCentral; }
void CStudentModel::SetVideoIndex(int index) { m_videoIndex = index; }
int CStudentModel::GetVideoIndex() { return m_videoIndex; }
void CStudentModel::SetCameraAllowed(bool allowed) { m_cameraAllowed = allowed; }
bool CStudentModel::IsCameraAllowed() { return m_cameraAllowed; }
void CStudentModel::SetMicphoneAllowed(bool allowed) { m_micphoneAllowed = allowed; }
bool CStudentModel::IsMicphoneAllowed() { return m_micphoneAllowed; }
void CStudentModel::SetMicphoneState(int state) { m_micphoneState = state; }
int CStudentModel::GetMicphoneState() { return m_micphoneState; }
// Every state other than kDeviceStateOn reads as not on, including any failure states.
bool CStudentModel::IsMicphoneOn() { return m_micphoneState == kDeviceStateOn; }
void CStudentModel::SetCameraPreview(bool preview) { m_cameraPreview = preview; }
bool CStudentModel::IsCameraPreview() { return m_cameraPreview; }
void CStudentModel::SetCameraState(int state) { m_cameraState = state; }
int CStudentModel::GetCameraState() { return m_cameraState; }
bool CStudentModel::IsCameraOn() { return m_cameraState == kDeviceStateOn; }
void CStudentModel::SetVolume(int volume) { m_volume = volume; }
int CStudentModel::GetVolume() { return m_volume; }
void CStudentModel::SetNetworkQuality(int quality) { m_networkQuality = quality; }
int CStudentModel::GetNetworkQuality() { return m_networkQuality; }

void CStudentModel::SetHand(bool raised, std::uint64_t tick) {
  KRV::CAutoLock guard(&m_lock);
  // Both values change under one lock, so GetHand cannot return a new flag with an old tick.
  m_hand = {raised, tick};
}

HandState CStudentModel::GetHand() {
  KRV::CAutoLock guard(&m_lock);
  return m_hand;
}

void CStudentModel::ClearHand() {
  KRV::CAutoLock guard(&m_lock);
  // Keeps the tick, so the time given with the last SetHand can still be read after the hand goes
  // down.
  m_hand.raised = false;
}

void CStudentModel::SetHandAgreed(bool agreed) { m_handAgreed = agreed; }
bool CStudentModel::IsHandAgreed() { return m_handAgreed; }
void CStudentModel::SetStarCount(int count) { m_starCount = count; }
int CStudentModel::GetStarCount() { return m_starCount; }
void CStudentModel::SetPlatform(int platform) { m_platform = platform; }
int CStudentModel::GetPlatform() { return m_platform; }
std::shared_ptr<CRtcUserModel> CStudentModel::GetRtcUser() { return m_rtcUser; }

CTeacherModel::CTeacherModel(TeacherInfo info, std::shared_ptr<CRtcUserModel> cameraUser,
                             std::shared_ptr<CRtcUserModel> highCameraUser)
    : m_info(std::move(info)), m_cameraUser(std::move(cameraUser)), m_highCameraUser(std::move(highCameraUser)) {}

CTeacherModel::~CTeacherModel() = default;

void CTeacherModel::SetInfo(const TeacherInfo& info) {
  KRV::CAutoLock guard(&m_lock);
  m_info = info;
}

TeacherInfo CTeacherModel::GetInfo() {
  KRV::CAutoLock guard(&m_lock);
  return m_info;
}

// Like the teacher's other record getters, it copies the whole record under the lock through
// GetInfo. Two such calls may straddle a SetInfo, so code that needs matching ids should call
// GetInfo once and read both from the copy.
std::int32_t CTeacherModel::GetUid() { return GetInfo().teacherUid; }
std::wstring CTeacherModel::GetName() { return GetInfo().teacherName; }

void CTeacherModel::SetName(const std::wstring& name) {
  KRV::CAutoLock guard(&m_lock);
  m_info.teacherName = name;
}

std::int32_t CTeacherModel::GetCamId() { return GetInfo().teacherCamId; }
std::int32_t CTeacherModel::GetHighCamId() { return GetInfo().teacherHighCamId; }
std::int32_t CTeacherModel::GetSignId() { return GetInfo().teacherSignId; }
// Only the ordinary camera's rtc user decides this; the high camera's user plays no part. Without
// a camera user the teacher is offline.
bool CTeacherModel::IsOnline() { return m_cameraUser && m_cameraUser->IsOnline(); }
void CTeacherModel::SetOnCentral(bool on) { m_onCentral = on; }
bool CTeacherModel::IsOnCentral() { return m_onCentral; }
void CTeacherModel::SetFlagA(bool flag) { m_flagA = flag; }
bool CTeacherModel::GetFlagA() { return m_flagA; }
void CTeacherModel::SetFlagB(bool flag) { m_flagB = flag; }
bool CTeacherModel::GetFlagB() { return m_flagB; }
void CTeacherModel::SetHighMeterShown(bool shown) { m_highMeterShown = shown; }
bool CTeacherModel::IsHighMeterShown() { return m_highMeterShown; }
void CTeacherModel::SetScreenShareShown(bool shown) { m_screenShareShown = shown; }
bool CTeacherModel::IsScreenShareShown() { return m_screenShareShown; }
void CTeacherModel::SetMicphoneState(int state) { m_micphoneState = state; }
int CTeacherModel::GetMicphoneState() { return m_micphoneState; }
bool CTeacherModel::IsMicphoneOn() { return m_micphoneState == kDeviceStateOn; }
void CTeacherModel::SetCameraState(int state) { m_cameraState = state; }
int CTeacherModel::GetCameraState() { return m_cameraState; }
bool CTeacherModel::IsCameraOn() { return m_cameraState == kDeviceStateOn; }
void CTeacherModel::SetVolume(int volume) { m_volume = volume; }
int CTeacherModel::GetVolume() { return m_volume; }
void CTeacherModel::SetNetworkQuality(int quality) { m_networkQuality = quality; }
int CTeacherModel::GetNetworkQuality() { return m_networkQuality; }
void CTeacherModel::SetTeaching(bool teaching) { m_teaching = teaching; }
bool CTeacherModel::IsTeaching() { return m_teaching; }
std::shared_ptr<CRtcUserModel> CTeacherModel::GetCameraRtcUser() { return m_cameraUser; }
std::shared_ptr<CRtcUserModel> CTeacherModel::GetHighCamRtcUser() { return m_highCameraUser; }

void CDeviceModel::SetName(const std::wstring& name) {
  // Compared before m_name is overwritten. It describes the latest call only: setting "A" and then
  // "A" again leaves it false, even if nobody looked at it after the first call.
  m_changed = name != m_name;
  // Lets an empty name that was set be told apart from one never set.
  m_hasName = true;
  m_name = name;
}

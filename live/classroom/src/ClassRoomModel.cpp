#include "classroom/ClassRoomModel.h"

CClassRoomModel::CClassRoomModel() = default;
CClassRoomModel::~CClassRoomModel() = default;

void CClassRoomModel::SetLessonId(const std::wstring& lessonId) {
  KRV::CAutoLock lock(&m_lock);
  m_lessonId = lessonId;
}

std::wstring CClassRoomModel::GetLessonId() {
  KRV::CAutoLock lock(&m_lock);
  return m_lessonId;
}

void CClassRoomModel::SetCookie(const std::string& cookie) {
  KRV::CAutoLock lock(&m_lock);
  m_cookie = cookie;
}

std::string CClassRoomModel::GetCookie() {
  KRV::CAutoLock lock(&m_lock);
  return m_cookie;
}

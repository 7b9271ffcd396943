// The classroom's data. Any thread reads it (transfer workers read the cookie
// for every request); m_lock guards the lesson id and the cookie.
#pragma once

#include <string>

#include "common/AutoLock.h"

class CClassRoomModel {
 public:
  CClassRoomModel();
  virtual ~CClassRoomModel();

  void SetLessonId(const std::wstring& lessonId);
  std::wstring GetLessonId();
  void SetCookie(const std::string& cookie);
  std::string GetCookie();

 private:
  KRV::CAutoCriticalSection m_lock;
  std::wstring m_lessonId;
  std::string m_cookie;
};

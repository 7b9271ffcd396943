// The main client's run data: what is known about the machine, the lesson
// being entered, the page cookies, the update offer and the eye-care state.
// Any thread: the machine-information thread, the reply workers and the UI
// thread all write and read it, so every field is guarded by one lock and
// the getters return copies. The cookie text is a secret: never logged.
#pragma once

#include <mutex>
#include <string>

#include "classroom/DataCenter.h"
#include "client/VersionUpdateInfo.h"

namespace KorvelClient {

// Lesson data of the web-cast modes, copied in and out whole.
struct LessonEntryInfo {
  int lessonId = 0;
  std::wstring lessonName;
  std::string url;  // web-cast URL (modes 1, 2) or the built page URL (mode 4)
};

class CDataCenter : public ::CDataBase {
 public:
  // Takes the home URL from the online web-domain setting.
  CDataCenter();
  // The home URL given (tests).
  explicit CDataCenter(std::wstring homeUrl);
  ~CDataCenter() override;
  CDataCenter(const CDataCenter&) = delete;
  CDataCenter& operator=(const CDataCenter&) = delete;

  // The base's texts, under the lock.
  void SetRegMacAddr(const std::wstring& value) override;
  std::wstring GetRegMacAddr() const override;
  void SetSecondText(const std::wstring& value) override;
  std::wstring GetSecondText() const override;
  void SetFileVersion(const std::wstring& value) override;
  std::wstring GetFileVersion() const override;
  void SetFourthText(const std::wstring& value) override;
  std::wstring GetFourthText() const override;
  void SetOsBit(const std::wstring& value) override;
  std::wstring GetOsBit() const override;
  void SetOsName(const std::wstring& value) override;
  std::wstring GetOsName() const override;
  void SetLsStartTime(const std::wstring& value) override;
  std::wstring GetLsStartTime() const override;
  // The base's eighth text; nothing in the main client writes it.
  void SetLogFilePrefix(const std::wstring& value);
  std::wstring GetLogFilePrefix() const;

  void SetLessonId(const std::wstring& value);
  std::wstring GetLessonId() const;
  // The main page's cookies, "name=value" joined with ";" (UTF-8).
  void SetCookieText(const std::string& value);
  std::string GetCookieText() const;
  void SetHomeUrl(const std::wstring& value);
  std::wstring GetHomeUrl() const;
  void SetUpdateInfo(const VersionUpdateInfo& value);
  VersionUpdateInfo GetUpdateInfo() const;
  // 0 none, 1 to 4 as the system keeps live modes.
  void SetLiveMode(int value);
  int GetLiveMode() const;
  void SetLessonEntry(const LessonEntryInfo& value);
  LessonEntryInfo GetLessonEntry() const;
  // 1: the eye-care tint is on.
  void SetEyeCareState(int value);
  int GetEyeCareState() const;
  // 1: the user has switched eye care at least once.
  void SetEyeCareUsed(unsigned char value);
  unsigned char GetEyeCareUsed() const;

 private:
  mutable std::mutex m_lock;
  std::wstring m_ownSecondText;
  std::wstring m_lessonId;
  std::string m_cookieText;
  std::wstring m_homeUrl;
  VersionUpdateInfo m_updateInfo;
  int m_liveMode = 0;
  LessonEntryInfo m_lessonEntry;
  int m_eyeCareState = 0;
  unsigned char m_eyeCareUsed = 0;
};

}  // namespace KorvelClient

/*
 * Holds the run's shared values behind one lock, so that threads can read and write them without
 * seeing a half-written one. Each accessor takes m_lock for its own call, whether the value lives
 * in this class or in the base. The lock is a plain std::mutex and not recursive: code that
 * already holds it must not call another accessor. Two calls in a row are two separate steps, and
 * another thread may write between them.
 */
#include "client/DataCenter.h"

#include <utility>

#include "common/WebDomainSetting.h"

namespace KorvelClient {

namespace {
using Lock = std::lock_guard<std::mutex>;
}

// The home address is read from the web domain setting once, here; afterwards it changes through
// SetHomeUrl.
CDataCenter::CDataCenter() : CDataCenter(COnlineWebDomainSetting::GetInstance().GetHomePageUrl()) {}
CDataCenter::CDataCenter(std::wstring homeUrl) : m_homeUrl(std::move(homeUrl)) {}
CDataCenter::~CDataCenter() = default;

// The qualified base call matters in all these forwarders: a plain call would come back to this
// method and wait for the lock it already holds.
void CDataCenter::SetRegMacAddr(const std::wstring& value) { Lock l(m_lock); CDataBase::SetRegMacAddr(value); }
std::wstring CDataCenter::GetRegMacAddr() const { Lock l(m_lock); return CDataBase::GetRegMacAddr(); }
// The main client keeps a second text of its own in place of the base's.
void CDataCenter::SetSecondText(const std::wstring& value) { Lock l(m_lock); m_ownSecondText = value; }
// The returned copy is made before the guard lets go of the lock, so the caller's text is its own
// and later writes do not touch it.
std::wstring CDataCenter::GetSecondText() const { Lock l(m_lock); return m_ownSecondText; }
void CDataCenter::SetFileVersion(const std::wstring& value) { Lock l(m_lock); CDataBase::SetFileVersion(value); }
std::wstring CDataCenter::GetFileVersion() const { Lock l(m_lock); return CDataBase::GetFileVersion(); }
void CDataCenter::SetFourthText(const std::wstring& value) { Lock l(m_lock); CDataBase::SetFourthText(value); }
std::wstring CDataCenter::GetFourthText() const { Lock l(m_lock); return CDataBase::GetFourthText(); }
void CDataCenter::SetOsBit(const std::wstring& value) { Lock l(m_lock); CDataBase::SetOsBit(value); }
std::wstring CDataCenter::GetOsBit() const { Lock l(m_lock); return CDataBase::GetOsBit(); }
void CDataCenter::SetOsName(const std::wstring& value) { Lock l(m_lock); CDataBase::SetOsName(value); }
std::wstring CDataCenter::GetOsName() const { Lock l(m_lock); return CDataBase::GetOsName(); }
void CDataCenter::SetLsStartTime(const std::wstring& value) { Lock l(m_lock); CDataBase::SetLsStartTime(value); }
std::wstring CDataCenter::GetLsStartTime() const { Lock l(m_lock); return CDataBase::GetLsStartTime(); }
void CDataCenter::SetLogFilePrefix(const std::wstring& value) { Lock l(m_lock); m_logFilePrefix = value; }
std::wstring CDataCenter::GetLogFilePrefix() const { Lock l(m_lock); return m_logFilePrefix; }

void CDataCenter::SetLessonId(const std::wstring& value) { Lock l(m_lock); m_lessonId = value; }
std::wstring CDataCenter::GetLessonId() const { Lock l(m_lock); return m_lessonId; }
void CDataCenter::SetCookieText(const std::string& value) { Lock l(m_lock); m_cookieText = value; }
std::string CDataCenter::GetCookieText() const { Lock l(m_lock); return m_cookieText; }
void CDataCenter::SetHomeUrl(const std::wstring& value) { Lock l(m_lock); m_homeUrl = value; }
std::wstring CDataCenter::GetHomeUrl() const { Lock l(m_lock); return m_homeUrl; }
// The whole offer is copied under one lock, so a reader never gets the address of one offer with
// the digest of another.
void CDataCenter::SetUpdateInfo(const VersionUpdateInfo& value) { Lock l(m_lock); m_updateInfo = value; }
VersionUpdateInfo CDataCenter::GetUpdateInfo() const { Lock l(m_lock); return m_updateInfo; }
void CDataCenter::SetLiveMode(int value) { Lock l(m_lock); m_liveMode = value; }
int CDataCenter::GetLiveMode() const { Lock l(m_lock); return m_liveMode; }
// Entry and live mode are stored by separate calls; a reader that needs both to match must not run
// between the two.
void CDataCenter::SetLessonEntry(const LessonEntryInfo& value) { Lock l(m_lock); m_lessonEntry = value; }
LessonEntryInfo CDataCenter::GetLessonEntry() const { Lock l(m_lock); return m_lessonEntry; }
void CDataCenter::SetEyeCareState(int value) { Lock l(m_lock); m_eyeCareState = value; }
int CDataCenter::GetEyeCareState() const { Lock l(m_lock); return m_eyeCareState; }
void CDataCenter::SetEyeCareUsed(unsigned char value) { Lock l(m_lock); m_eyeCareUsed = value; }
unsigned char CDataCenter::GetEyeCareUsed() const { Lock l(m_lock); return m_eyeCareUsed; }

}  // namespace KorvelClient

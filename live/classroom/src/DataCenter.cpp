/*
 * Holds wide texts in memory for other parts of the program to set and read. Getters return
 * copies, so a caller's text does not change with a later set. None of these methods takes a lock,
 * so use from several threads has to be ordered by the callers.
 */
#include "classroom/DataCenter.h"

CDataBase::CDataBase() = default;
CDataBase::~CDataBase() = default;

void CDataBase::SetRegMacAddr(const std::wstring& value) { m_regMacAddr = value; }
std::wstring CDataBase::GetRegMacAddr() const { return m_regMacAddr; }
void CDataBase::SetSecondText(const std::wstring& value) { m_secondText = value; }
std::wstring CDataBase::GetSecondText() const { return m_secondText; }
// CLoginLogic::Start reads this value for the user agent, so it has to be set before that call.
void CDataBase::SetFileVersion(const std::wstring& value) { m_fileVersion = value; }
std::wstring CDataBase::GetFileVersion() const { return m_fileVersion; }
void CDataBase::SetFourthText(const std::wstring& value) { m_fourthText = value; }
std::wstring CDataBase::GetFourthText() const { return m_fourthText; }
void CDataBase::SetOsBit(const std::wstring& value) { m_osBit = value; }
std::wstring CDataBase::GetOsBit() const { return m_osBit; }
void CDataBase::SetOsName(const std::wstring& value) { m_osName = value; }
std::wstring CDataBase::GetOsName() const { return m_osName; }
void CDataBase::SetLsStartTime(const std::wstring& value) { m_lsStartTime = value; }
std::wstring CDataBase::GetLsStartTime() const { return m_lsStartTime; }

CDataCenter::CDataCenter() = default;
CDataCenter::~CDataCenter() = default;

void CDataCenter::SetLogFilePrefix(const std::wstring& value) { m_logFilePrefix = value; }
std::wstring CDataCenter::GetLogFilePrefix() const { return m_logFilePrefix; }

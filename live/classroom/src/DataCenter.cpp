#include "classroom/DataCenter.h"

CDataBase::CDataBase() = default;
CDataBase::~CDataBase() = default;

void CDataBase::SetMacAddress(const std::wstring& value) { m_macAddress = value; }
std::wstring CDataBase::GetMacAddress() const { return m_macAddress; }
void CDataBase::SetFileVersion(const std::wstring& value) { m_fileVersion = value; }
std::wstring CDataBase::GetFileVersion() const { return m_fileVersion; }
void CDataBase::SetOsBit(const std::wstring& value) { m_osBit = value; }
std::wstring CDataBase::GetOsBit() const { return m_osBit; }
void CDataBase::SetOsName(const std::wstring& value) { m_osName = value; }
std::wstring CDataBase::GetOsName() const { return m_osName; }
void CDataBase::SetStartTime(const std::wstring& value) { m_startTime = value; }
std::wstring CDataBase::GetStartTime() const { return m_startTime; }

CDataCenter::CDataCenter() = default;
CDataCenter::~CDataCenter() = default;

void CDataCenter::SetLogFilePrefix(const std::wstring& value) { m_logFilePrefix = value; }
std::wstring CDataCenter::GetLogFilePrefix() const { return m_logFilePrefix; }

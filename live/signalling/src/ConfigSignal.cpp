/*
 * Reads and writes profile files through the Win32 INI calls, and line files through Win32
 * handles. A profile object holds just a path and an existence flag and names the file anew in
 * each call, while a line file keeps its handle from Open to Close. Two process-wide objects build
 * on these, the kit's log and the program's configuration; both are made on first use and never
 * deleted, so they stay usable until the process ends. A log entry passes from SdkLogWrite through
 * WriteLine to Write, which drops it when no handle is open.
 */
#include "signalling/ConfigSignal.h"

#include <cstdio>

#include "common/Convert.h"
#include "win32/file.h"
#include "win32/ini.h"
#include "win32/localtime.h"
#include "win32/sync.h"

namespace {

// Limit of one profile read in wchar_t, terminators included. The Win32 calls cut a longer
// section, name list or value to fit.
constexpr DWORD kProfileBufferChars = 1024;

HANDLE OpenShared(const std::string& path, DWORD access, DWORD disposition) {
  HANDLE h = CreateFileW(AnsiToCStringW(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null. Mapping it lets the
  // callers test the handle as a truth value.
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// Opens a line file for reading and writing; says on the standard output why
// it could not.
HANDLE OpenLineFile(const std::string& path, DWORD disposition) {
  HANDLE h = OpenShared(path, GENERIC_READ | GENERIC_WRITE, disposition);
  if (!h) {
    std::printf("文件创建失败!!!!!!\n");
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) std::printf("文件已经存在,创建文件失败!!!!\n");
  }
  return h;
}

}  // namespace

// ---- profile files ----

CIniBase::CIniBase(const std::string& path) : m_info(std::make_unique<IniFileInfo>()) {
  m_info->path = path;
  _TestPath();
}

CIniBase::~CIniBase() = default;

void CIniBase::_TestPath() {
  // OPEN_ALWAYS creates a missing file, so testing a path can leave an empty file there. The flag
  // becomes false for an empty path or one that can be neither opened nor created.
  HANDLE h = m_info->path.empty() ? nullptr : OpenShared(m_info->path, GENERIC_READ, OPEN_ALWAYS);
  m_info->exists = h != nullptr;
  if (h) CloseHandle(h);
}

// The new path is stored even when the result is false, and later reads and writes use it.
bool CIniBase::SetPath(const std::string& path) {
  m_info->path = path;
  _TestPath();
  return m_info->exists;
}

// Splits a block of zero-terminated "key=value" entries: "A=1", zero, "B=2", zero has n = 8 and
// gives A with 1 and B with 2. An entry "a=b=c" gives a with "bc".
bool CIniBase::ReadSection(const std::string& section, std::map<std::string, std::string>& out) const {
  std::vector<wchar_t> buffer(kProfileBufferChars, L'\0');
  const DWORD n = GetPrivateProfileSectionW(AnsiToCStringW(section).c_str(), buffer.data(), kProfileBufferChars,
                                            AnsiToCStringW(m_info->path).c_str());
  std::wstring key, value;
  bool inValue = false;
  for (DWORD i = 0; i < n; ++i) {
    const wchar_t c = buffer[i];
    if (c == L'\0') {
      // emplace leaves an existing entry alone, so the first of several equal keys wins, as does a
      // key already in out.
      out.emplace(WideToAnsi(key), WideToAnsi(value));
      key.clear();
      value.clear();
      inValue = false;
    } else if (c == L'=') {
      inValue = true;  // every '=' is dropped, also one inside the value
    } else {
      (inValue ? value : key) += c;
    }
  }
  // Picks up a last entry that has no zero within the n characters.
  if (!key.empty() || !value.empty()) out.emplace(WideToAnsi(key), WideToAnsi(value));
  return n > 0;
}

// Splits zero-terminated names as ReadSection does its entries. Names are appended, and what out
// already held stays.
bool CIniBase::ReadSectionNames(std::vector<std::string>& out) const {
  std::vector<wchar_t> buffer(kProfileBufferChars, L'\0');
  const DWORD n =
      GetPrivateProfileSectionNamesW(buffer.data(), kProfileBufferChars, AnsiToCStringW(m_info->path).c_str());
  std::wstring name;
  for (DWORD i = 0; i < n; ++i) {
    if (buffer[i] == L'\0') {
      out.push_back(WideToAnsi(name));
      name.clear();
    } else {
      name += buffer[i];
    }
  }
  if (!name.empty()) out.push_back(WideToAnsi(name));
  return n > 0;
}

std::string CIniBase::ReadString(const std::string& section, const std::string& key) const {
  std::vector<wchar_t> buffer(kProfileBufferChars, L'\0');
  // The default passed is empty, so a missing section or key cannot be told from an empty value.
  GetPrivateProfileStringW(AnsiToCStringW(section).c_str(), AnsiToCStringW(key).c_str(), L"", buffer.data(),
                           kProfileBufferChars, AnsiToCStringW(m_info->path).c_str());
  return WideToAnsi(buffer.data());
}

bool CIniBase::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  return WritePrivateProfileStringW(AnsiToCStringW(section).c_str(), AnsiToCStringW(key).c_str(),
                                    AnsiToCStringW(value).c_str(), AnsiToCStringW(m_info->path).c_str()) != FALSE;
}

// The base starts with an empty path, for which _TestPath opens nothing; SetPath then tests the
// real one.
CConfigSignal::CConfigSignal() : CIniBase("") { SetPath(GetExeFolderA() + "AgoraRTM.ini"); }

CConfigSignal::CConfigSignal(const std::string& path) : CIniBase(path) {}

std::string CConfigSignal::GetAppID() const { return ReadString("BaseInfo", "AppID"); }

bool CConfigSignal::SetAppID(const std::string& appId) { return WriteString("BaseInfo", "AppID", appId); }

std::string CConfigSignal::GetAppCertificatedId() const { return ReadString("BaseInfo", "AppCertificatedId"); }

// ---- line files ----

bool CLineFileWriter::Open(const std::string& path, DWORD creationDisposition) {
  Close();
  m_handle = OpenLineFile(path, creationDisposition);
  m_opened = true;
  m_lineCount = 0;
  // Without this move, new lines would overwrite an existing file from its start.
  if (m_handle) SetFilePointer(m_handle, 0, nullptr, FILE_END);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char header[128];
  std::snprintf(header, sizeof header, "\r\n Local Date: %d %02d %2d Local Time: %02d:%02d:%02d \r\n", now.wYear,
                now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  WriteLine(header);
  return m_handle != nullptr;
}

void CLineFileWriter::WriteLine(std::string text) {
  m_lineCount++;
  if (m_opened) text += "\r\n";
  // Open's header is call 1, so 98 more lines fit before call 100 empties the file and becomes its
  // first line. After that the file is emptied again at every 100th call.
  if (m_opened && m_lineCount >= 100) {
    if (m_handle) {
      // SetEndOfFile cuts at the current position, so the move to the start has to come first.
      SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN);
      SetEndOfFile(m_handle);
    }
    m_lineCount = 0;
  }
  Write(text.data(), DWORD(text.size()));
}

DWORD CLineFileWriter::Write(const void* data, DWORD size) {
  if (!m_handle) return 0;
  DWORD written = 0;
  if (!WriteFile(m_handle, data, size, &written, nullptr)) {
    std::printf("write buffer failed..retCode: %d!!!!!\n", int(GetLastError()));
  }
  return written;
}

// Can be called repeatedly, because the handle is set to null after closing. Open relies on this
// to release an earlier file.
void CLineFileWriter::Close() {
  if (m_handle) CloseHandle(m_handle);
  m_handle = nullptr;
}

bool CLineFileReader::Open(const std::string& path, DWORD creationDisposition) {
  Close();
  m_handle = OpenLineFile(path, creationDisposition);
  return m_handle != nullptr;
}

DWORD CLineFileReader::Read(void* buffer, DWORD count) {
  if (!m_handle) return 0;
  DWORD read = 0;
  if (!ReadFile(m_handle, buffer, count, &read, nullptr)) {
    std::printf("read buffer from file failed!!!,retCode: %d\n", int(GetLastError()));
  }
  // 0 stands for the end of the file, a failed read and a missing handle alike; ReadLine ends its
  // line on each of them.
  return read;
}

// Reads byte by byte up to a CR LF pair, which is left out; a lone LF stays in the line. An empty
// result may be an empty line, the end of the file or a CR without LF.
std::string CLineFileReader::ReadLine() {
  std::string line;
  char c = 0;
  while (Read(&c, 1) == 1) {
    if (c != '\r') {
      line += c;
      continue;
    }
    char next = 0;
    if (Read(&next, 1) == 1 && next == '\n') return line;
    std::printf("read error ,cloud read '\\r\\n'\n");
    return std::string();
  }
  return line;
}

void CLineFileReader::Close() {
  if (m_handle) CloseHandle(m_handle);
  m_handle = nullptr;
}

// ---- the kit's log ----

namespace {

CLineFileWriter& SdkLog() {
  static CLineFileWriter* writer = new CLineFileWriter();
  return *writer;
}

}  // namespace

void SdkLogOpen() { SdkLog().Open(GetExeFolderA() + "AgoraSignalSDK.log", OPEN_ALWAYS); }

void SdkLogWrite(const std::string& text, int level) {
  static const char* const kFormats[] = {
      "[SDK_ERROR] %02d:%02d:%02d:%03d ; %s",
      "[SDK_API] %02d:%02d:%02d:%03d ; %s",
      "[SDK_CALLBACK] %02d:%02d:%02d:%03d ; %s",
      "[SDK_LOG] %02d:%02d:%02d:%03d ; %s",
  };
  // Guards the index into kFormats; a level outside 0 to 3 writes nothing.
  if (level < 0 || level > 3) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char line[1000];
  // An entry is cut to 999 characters, prefix included. WriteLine adds the line ending afterwards,
  // so a cut entry still ends its line.
  std::snprintf(line, sizeof line, kFormats[level], now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                text.c_str());
  SdkLog().WriteLine(line);
}

void SdkLogClose() { SdkLog().Close(); }

// ---- the live program's instance ----

extern "C" {
// Referenced by the live program's link so this file, and with it the
// instance below, is part of the program.
int KorvelConfigSignalAnchor = 0;
}

// A function-local static is made on the first call, so other static initialisers can use it
// whatever their order.
CConfigSignal& ProcessConfigSignal() {
  static CConfigSignal* config = new CConfigSignal();
  return *config;
}

namespace {

// Made at static initialisation, before the entry point runs.
const bool g_configSignalMade = (ProcessConfigSignal(), true);

}  // namespace

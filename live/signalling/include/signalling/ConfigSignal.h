// The signalling subsystem's small file classes: a wrapper of the profile
// (INI) calls, the INI file "AgoraRTM.ini" beside the executable with the
// messaging kit's App ID, and a line-oriented file writer and reader with a
// log writer for the kit. Nothing reads or writes the INI's keys; the live
// program only makes one CConfigSignal at start, which creates an empty
// "AgoraRTM.ini" beside it when there is none. The certificate id has a
// getter only: an app certificate does not belong on a client.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "win32/types.h"

struct IniFileInfo {
  std::string path;
  bool exists = false;
};

// Owned by one thread at a time (static initialisation, then whoever uses it).
class CIniBase {
 public:
  explicit CIniBase(const std::string& path);
  virtual ~CIniBase();
  CIniBase(const CIniBase&) = delete;
  CIniBase& operator=(const CIniBase&) = delete;

  // Stores the path, creates the file when missing (not its folder) and
  // answers whether it is there.
  bool SetPath(const std::string& path);
  // Every key=value of a section (a key seen twice keeps its first value).
  bool ReadSection(const std::string& section, std::map<std::string, std::string>& out) const;
  bool ReadSectionNames(std::vector<std::string>& out) const;
  // "" when the file, section or key is missing.
  std::string ReadString(const std::string& section, const std::string& key) const;
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);

  const std::string& GetPath() const { return m_info->path; }
  bool Exists() const { return m_info->exists; }

 private:
  void _TestPath();
  std::unique_ptr<IniFileInfo> m_info;
};

class CConfigSignal : public CIniBase {
 public:
  // "AgoraRTM.ini" beside the executable.
  CConfigSignal();
  explicit CConfigSignal(const std::string& path);

  std::string GetAppID() const;
  bool SetAppID(const std::string& appId);
  std::string GetAppCertificatedId() const;
};

// A text file written line by line: a header line at open, "\r\n" after each
// line, and emptied at every 100th line so it never holds more than 100.
class CLineFileWriter {
 public:
  ~CLineFileWriter() { Close(); }
  bool Open(const std::string& path, DWORD creationDisposition);
  void WriteLine(std::string text);
  DWORD Write(const void* data, DWORD size);
  void Close();
  bool IsOpen() const { return m_handle != nullptr; }

 private:
  HANDLE m_handle = nullptr;
  int m_lineCount = 0;
  bool m_opened = false;
};

class CLineFileReader {
 public:
  ~CLineFileReader() { Close(); }
  bool Open(const std::string& path, DWORD creationDisposition);
  DWORD Read(void* buffer, DWORD count);
  // One line without its "\r\n"; a CR followed by anything else gives "".
  std::string ReadLine();
  void Close();

 private:
  HANDLE m_handle = nullptr;
};

// The messaging kit's own log, "AgoraSignalSDK.log" beside the executable,
// over one process-wide writer. Levels 0 error, 1 API, 2 callback, 3 log.
void SdkLogOpen();
void SdkLogWrite(const std::string& text, int level);
void SdkLogClose();

// The live program's instance (made at static initialisation).
CConfigSignal& ProcessConfigSignal();

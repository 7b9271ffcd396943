// The live program's run data: texts handed over on the launch command line.
// Written on the UI thread while the control centre starts, before any other
// thread runs; read-only afterwards, so every thread may read it.
#pragma once

#include <cstdint>
#include <string>

class CDataBase {
 public:
  CDataBase();
  virtual ~CDataBase();

  virtual void SetMacAddress(const std::wstring& value);
  virtual std::wstring GetMacAddress() const;
  virtual void SetFileVersion(const std::wstring& value);
  virtual std::wstring GetFileVersion() const;
  virtual void SetOsBit(const std::wstring& value);
  virtual std::wstring GetOsBit() const;
  virtual void SetOsName(const std::wstring& value);
  virtual std::wstring GetOsName() const;
  virtual void SetStartTime(const std::wstring& value);
  virtual std::wstring GetStartTime() const;

 protected:
  std::wstring m_macAddress;
  std::wstring m_fileVersion;
  std::wstring m_osBit;
  std::wstring m_osName;
  std::wstring m_startTime;
};

class CDataCenter : public CDataBase {
 public:
  CDataCenter();
  ~CDataCenter() override;

  void SetLogFilePrefix(const std::wstring& value);
  std::wstring GetLogFilePrefix() const;

  // Nothing in the live program sets the capture size, so captures use
  // their own default.
  int32_t GetCaptureWidth() const { return m_captureWidth; }
  int32_t GetCaptureHeight() const { return m_captureHeight; }

 private:
  std::wstring m_logFilePrefix;
  int32_t m_captureWidth = 0;
  int32_t m_captureHeight = 0;
};

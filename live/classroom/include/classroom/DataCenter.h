// The live program's run data: texts handed over on the launch command line.
// Written on the UI thread while the control centre starts, before any other
// thread runs; read-only afterwards, so every thread may read it. Getters
// return copies.
#pragma once

#include <cstdint>
#include <string>

class CDataBase {
 public:
  CDataBase();
  virtual ~CDataBase();

  virtual void SetRegMacAddr(const std::wstring& value);
  virtual std::wstring GetRegMacAddr() const;
  // Not used by the live program; the main client's run data overrides it.
  virtual void SetSecondText(const std::wstring& value);
  virtual std::wstring GetSecondText() const;
  virtual void SetFileVersion(const std::wstring& value);
  virtual std::wstring GetFileVersion() const;
  // Not used by the live program.
  virtual void SetFourthText(const std::wstring& value);
  virtual std::wstring GetFourthText() const;
  virtual void SetOsBit(const std::wstring& value);
  virtual std::wstring GetOsBit() const;
  virtual void SetOsName(const std::wstring& value);
  virtual std::wstring GetOsName() const;
  virtual void SetLsStartTime(const std::wstring& value);
  virtual std::wstring GetLsStartTime() const;

 protected:
  std::wstring m_regMacAddr;
  std::wstring m_secondText;
  std::wstring m_fileVersion;
  std::wstring m_fourthText;
  std::wstring m_osBit;
  std::wstring m_osName;
  std::wstring m_lsStartTime;
  std::wstring m_logFilePrefix;
};

class CDataCenter : public CDataBase {
 public:
  CDataCenter();
  ~CDataCenter() override;

  void SetLogFilePrefix(const std::wstring& value);
  std::wstring GetLogFilePrefix() const;

  // Nothing in the live program sets the capture size, so captures use
  // their own default (1152 x 648 for a size below 1).
  int32_t GetCaptureWidth() const { return m_captureWidth; }
  int32_t GetCaptureHeight() const { return m_captureHeight; }

 private:
  int32_t m_captureWidth = 0;
  int32_t m_captureHeight = 0;
};

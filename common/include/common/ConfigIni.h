// The user's settings of both programs, in config.dat beside the executables
// (an enciphered local file). Created, loaded, changed and saved on the UI
// thread of each program; no lock.
#pragma once

#include <memory>
#include <string>

#include "common/LocalData.h"

class CConfigIni : public CLocalData {
 public:
  // The process-wide instance, created with the defaults (not loaded) on the
  // first call.
  static std::shared_ptr<CConfigIni> GetInstance();

  CConfigIni();
  ~CConfigIni() override;

  bool Parse(const char* text) override;
  bool Serialise(std::string& text) override;

  bool GetHardAccelerate() const { return m_hardAccelerate; }
  void SetHardAccelerate(bool value) { m_hardAccelerate = value; }
  bool GetWebglCompatible() const { return m_webglCompatible; }
  void SetWebglCompatible(bool value) { m_webglCompatible = value; }
  bool GetClearCacheNextStart() const { return m_clearCacheNextStart; }
  void SetClearCacheNextStart(bool value) { m_clearCacheNextStart = value; }
  bool GetMFVideoCaptureEnable() const { return m_MFVideoCaptureEnable; }
  void SetMFVideoCaptureEnable(bool value) { m_MFVideoCaptureEnable = value; }
  bool GetDeviceChecked() const { return m_deviceChecked; }
  void SetDeviceChecked(bool value) { m_deviceChecked = value; }
  std::string GetCameraId() const { return m_cameraId; }
  void SetCameraId(const std::string& value) { m_cameraId = value; }
  std::string GetMicphoneId() const { return m_micphoneId; }
  void SetMicphoneId(const std::string& value) { m_micphoneId = value; }
  int GetMicphoneVolume() const { return m_micphoneVolume; }
  void SetMicphoneVolume(int value) { m_micphoneVolume = value; }
  bool GetEyeCareModeUsed() const { return m_eyeCareModeUsed; }
  void SetEyeCareModeUsed(bool value) { m_eyeCareModeUsed = value; }
  bool GetEyeCareModeState() const { return m_eyeCareModeState; }
  void SetEyeCareModeState(bool value) { m_eyeCareModeState = value; }

 private:
  enum Key {
    kVer,
    kHardAccelerate,
    kWebglCompatible,
    kClearCacheNextStart,
    kMFVideoCaptureEnable,
    kCameraId,
    kMicphoneId,
    kMicphoneVolume,
    kDeviceChecked,
    kEyeCareModeState,
    kEyeCareModeUsed,
    kKeyCount
  };

  bool m_hardAccelerate = true;
  bool m_webglCompatible = false;
  bool m_clearCacheNextStart = false;
  bool m_MFVideoCaptureEnable = true;
  bool m_deviceChecked = false;
  std::string m_cameraId;
  std::string m_micphoneId;
  int m_micphoneVolume = 50;
  bool m_eyeCareModeUsed = false;
  bool m_eyeCareModeState = false;
  // JSON member names, in the order the file holds them.
  const char* m_keys[kKeyCount];
};

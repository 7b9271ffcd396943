// The kit's device managers behind the layer's interfaces: microphones,
// cameras, speakers. Names and ids come from the kit as UTF-8 in 512-byte
// buffers and leave as wide texts; ids go back whole, as UTF-8, for every
// kind. A manager whose kit manager or list is missing answers 0, false or
// empty. UI thread only.
#pragma once

#include "rtc/IRtcHandler.h"
#include "rtcsdk/RtcEngine.h"

class CAgoraAudInputManager : public IAudInputManager {
 public:
  ~CAgoraAudInputManager() override;
  bool Open(agora::rtc::IRtcEngine* engine);
  void Close() override;
  std::int32_t GetVolume() override;
  bool SetVolume(std::int32_t volume) override;
  std::int32_t GetDeviceCount() override;
  bool HasDevice(const std::wstring& id) override;
  std::wstring GetCurrentDevice() override;
  bool SetCurrentDevice(const std::wstring& id) override;
  bool GetDeviceInfo(std::int32_t index, std::wstring& name, std::wstring& id) override;
  void SetTesting(HWND window, bool on) override;
  bool IsTesting() override { return m_testing; }
  bool Refresh() override;
  bool SetMute(std::int32_t mute);

 private:
  bool m_testing = false;
  HWND m_savedReceiver = nullptr;
  agora::rtc::IAudioDeviceManager* m_manager = nullptr;
  agora::rtc::IDeviceCollection* m_devices = nullptr;
  agora::rtc::IRtcEngine* m_engine = nullptr;
};

class CAgoraCameraManager : public ICameraManager {
 public:
  ~CAgoraCameraManager() override;
  bool Open(agora::rtc::IRtcEngine* engine);
  void Close() override;
  std::int32_t GetDeviceCount() override;
  bool HasDevice(const std::wstring& id) override;
  std::wstring GetCurrentDevice() override;
  bool SetCurrentDevice(const std::wstring& id) override;
  bool GetDeviceInfo(std::int32_t index, std::wstring& name, std::wstring& id) override;
  void SetTesting(HWND window, bool on) override;
  bool IsTesting() override { return m_testing; }
  bool Refresh() override;

 private:
  agora::rtc::IVideoDeviceManager* m_manager = nullptr;
  agora::rtc::IDeviceCollection* m_devices = nullptr;
  bool m_testing = false;
};

class CAgoraPlayoutManager : public IPlayoutManager {
 public:
  ~CAgoraPlayoutManager() override;
  bool Open(agora::rtc::IRtcEngine* engine);
  void Close() override;
  std::int32_t GetVolume() override;
  bool SetVolume(std::int32_t volume) override;
  std::int32_t GetDeviceCount() override;
  bool HasDevice(const std::wstring& id) override;
  std::wstring GetCurrentDevice() override;
  bool SetCurrentDevice(const std::wstring& id) override;
  bool GetDeviceInfo(std::int32_t index, std::wstring& name, std::wstring& id) override;
  // The test sound is "test.wav" beside the executable.
  void SetTesting(std::int32_t resourceId, bool on) override;
  bool IsTesting() override { return m_testing; }
  bool Refresh() override;
  bool SetMute(std::int32_t mute);

 private:
  agora::rtc::IAudioDeviceManager* m_manager = nullptr;
  agora::rtc::IDeviceCollection* m_devices = nullptr;
  bool m_testing = false;
};

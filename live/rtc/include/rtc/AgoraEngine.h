// The process's one kit engine and what the system remembers about it
// (CAgoraEngine), the process-wide event sink the kit calls on its own
// threads (CAGEngineEventHandler), and the translator that turns the sink's
// records into the RTC event records (AgoraRtcMsgCallBack).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "rtc/IRtcHandler.h"
#include "rtcsdk/RtcEngine.h"

// Ids of the sink's records.
enum AgoraEventId : std::int32_t {
  kAgeJoinChannelSuccess = 1537,
  kAgeRejoinChannelSuccess = 1538,
  kAgeAudioVolumeIndication = 1544,
  kAgeNetworkQuality = 1549,
  kAgeFirstLocalVideoFrame = 1550,
  kAgeFirstRemoteVideoDecoded = 1552,
  kAgeUserJoined = 1553,
  kAgeUserOffline = 1554,
  kAgeUserMuteAudio = 1555,
  kAgeUserMuteVideo = 1556,
  kAgeVideoDeviceStateChanged = 1563,
  kAgeConnectionStateChanged = 1569,
  kAgeLocalVideoStateChanged = 1570,
};

// The sink's records: every number copied from the callback, texts and the
// speaker list copied into the record.
struct _AGE_JOINCHANNEL_SUCCESS : RtcRecordBase {
  std::string channel;
  std::uint32_t uid = 0;
  std::int32_t elapsed = 0;
};
struct _AGE_SPEAKER {
  std::uint32_t uid = 0;
  std::uint32_t volume = 0;
  std::uint32_t vad = 0;
  std::string channel;
};
struct _AGE_AUDIO_VOLUME_INDICATION : RtcRecordBase {
  std::unique_ptr<_AGE_SPEAKER[]> speakers;
  std::uint32_t count = 0;
  std::int32_t totalVolume = 0;
};
struct _AGE_NETWORK_QUALITY : RtcRecordBase {
  std::uint32_t uid = 0;
  std::int32_t txQuality = 0;
  std::int32_t rxQuality = 0;
};
struct _AGE_FIRST_LOCAL_VIDEO_FRAME : RtcRecordBase {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t elapsed = 0;
};
struct _AGE_FIRST_REMOTE_VIDEO_DECODED : RtcRecordBase {
  std::uint32_t uid = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t elapsed = 0;
};
struct _AGE_USER_JOINED : RtcRecordBase {
  std::uint32_t uid = 0;
  std::int32_t elapsed = 0;
};
struct _AGE_USER_OFFLINE : RtcRecordBase {
  std::uint32_t uid = 0;
  std::int32_t reason = 0;
};
// Also the record of a video mute (same layout).
struct _AGE_USER_MUTE_AUDIO : RtcRecordBase {
  std::uint32_t uid = 0;
  bool muted = false;
};
struct _AGE_VIDEO_DEVICE_STATE_CHANGED : RtcRecordBase {
  std::string deviceId;
  std::int32_t type = 0;
  std::int32_t state = 0;
};
struct _AGE_CONNECTION_STATE_CHANGED : RtcRecordBase {
  std::int32_t state = 0;
  std::int32_t reason = 0;
};
struct _AGE_LOCAL_VIDEO_STATE_CHANGED : RtcRecordBase {
  std::int32_t state = 0;
  std::int32_t error = 0;
};

// Turns the sink's records into RTC event records for its target (the
// callback window). Post runs on kit threads; targetMutex_ guards target_,
// which the UI thread replaces.
class AgoraRtcMsgCallBack : public IRtcMsgCallBack {
 public:
  void Post(std::int32_t id, RtcRecordBase* record) override;
  void SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> target);

  // The level of a network-quality entry from the two qualities.
  static std::int32_t QualityLevel(std::int32_t tx, std::int32_t rx);

 private:
  std::mutex targetMutex_;
  std::weak_ptr<IRtcMsgCallBack> target_;
};

// The kit calls it on its own threads for the whole run. translatorMutex_
// guards translator_, replaced by every adapter's Initialize on the UI
// thread; the receiver window is atomic.
class CAGEngineEventHandler : public agora::rtc::IRtcEngineEventHandler {
 public:
  static CAGEngineEventHandler& Instance();

  void SetMsgCallBack(std::weak_ptr<AgoraRtcMsgCallBack> translator);
  void SetMsgReceiver(HWND window) { receiver_.store(window); }
  HWND GetMsgReceiver() const { return receiver_.load(); }

  void onJoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) override;
  void onRejoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) override;
  void onAudioVolumeIndication(const agora::rtc::AudioVolumeInfo* speakers, unsigned int count,
                               int totalVolume) override;
  void onNetworkQuality(agora::rtc::uid_t uid, int txQuality, int rxQuality) override;
  void onFirstLocalVideoFrame(int width, int height, int elapsed) override;
  void onFirstRemoteVideoDecoded(agora::rtc::uid_t uid, int width, int height, int elapsed) override;
  void onUserJoined(agora::rtc::uid_t uid, int elapsed) override;
  void onUserOffline(agora::rtc::uid_t uid, int reason) override;
  void onUserMuteAudio(agora::rtc::uid_t uid, bool muted) override;
  void onUserMuteVideo(agora::rtc::uid_t uid, bool muted) override;
  void onVideoDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) override;
  void onConnectionStateChanged(int state, int reason) override;
  void onLocalVideoStateChanged(int localVideoState, int error) override;
  void onConnectionInterrupted() override;
  void onConnectionLost() override;

 private:
  void Send(std::int32_t id, RtcRecordBase* record);

  std::mutex translatorMutex_;
  std::weak_ptr<AgoraRtcMsgCallBack> translator_;
  std::atomic<HWND> receiver_{nullptr};
};

// The process's engine and its remembered state. Created by the first
// GetInstance and kept until the process ends. UI thread only.
class CAgoraEngine {
 public:
  // Creates the state and the kit engine when missing; with an App ID,
  // initialises the kit engine with it and the process-wide sink (again on
  // every such call).
  static CAgoraEngine* GetInstance(const wchar_t* appId = nullptr);
  static agora::rtc::IRtcEngine* GetRtcEngine();

  // Whether the last initialise was accepted.
  bool IsInitialized() const { return m_initialized; }
  void SetLogSuffix(const std::string& suffix) { m_logSuffix = suffix; }
  const std::string& GetLogSuffix() const { return m_logSuffix; }
  bool SetLogFile(const wchar_t* path = nullptr);
  // The file SetLogFile uses when given none: "AgoraSDK<suffix>.log" beside
  // the executable.
  std::wstring DefaultLogFile() const;

  bool JoinChannel(const std::wstring& channel, std::uint32_t uid, const std::string& token, const char* info);
  bool LeaveChannel();
  bool SetClientRole(std::int32_t role);
  std::int32_t GetClientRole() const { return m_clientRole; }
  bool EnableVideo(bool enable);
  bool EnableAudio(bool enable);
  bool EnableLocalAudio(bool enable);
  bool EnableLocalVideo(bool enable);
  bool MuteLocalAudio(bool mute);
  bool MuteLocalVideo(bool mute);
  bool MuteRemoteAudio(std::uint32_t uid, bool mute);
  bool MuteRemoteVideo(std::uint32_t uid, bool mute);
  bool MuteAllRemoteAudio(bool mute);
  bool MuteAllRemoteVideo(bool mute);
  bool SetDefaultMuteAllRemoteAudio(bool mute);
  bool SetDefaultMuteAllRemoteVideo(bool mute);

  void SetMark(std::int32_t mark) { m_mark = mark; }
  std::int32_t GetMark() const { return m_mark; }
  bool SetRemoteDefaultVideoStreamType(std::int32_t type);
  bool EnableDualStream(bool enable);
  bool EnableAudioVolumeIndication(std::int32_t intervalMs, std::int32_t smooth, bool vad);

  bool SetLocalMirror(bool mirror);
  bool EnableWebSdkInteroperability(bool enable);
  bool SetRemoteRenderMode(std::uint32_t uid, std::int32_t mode);
  bool EnableLoopbackRecording(bool enable);
  bool StartAudioMixing(const std::wstring& path);
  bool LocalVideoPreview(HWND window, bool on);

  // Starts (by screen rectangle or by window) or stops a capture; on success
  // the capturing flag and the capture parameters are remembered.
  bool CaptureScreen(HWND window, std::int32_t frameRate, const RECT* area, bool start, bool byScreen,
                     std::int32_t bitrate, std::int32_t width, std::int32_t height);
  void SetCaptureArea(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
  void GetCaptureArea(std::int32_t& left, std::int32_t& top, std::int32_t& width, std::int32_t& height) const;
  bool IsCapturing() const { return m_capturing; }

  void SetMsgReceiver(HWND window) { CAGEngineEventHandler::Instance().SetMsgReceiver(window); }
  HWND GetMsgReceiver() const { return CAGEngineEventHandler::Instance().GetMsgReceiver(); }

  const std::wstring& GetJoinedChannel() const { return m_joinedChannel; }
  bool IsVideoEnabled() const { return m_videoEnabled; }
  bool IsAudioEnabled() const { return m_audioEnabled; }
  bool IsLocalAudioMuted() const { return m_localAudioMuted; }
  bool IsLocalVideoMuted() const { return m_localVideoMuted; }
  bool IsRemoteAudioMuted() const { return m_remoteAudioMuted; }
  bool IsAllRemoteVideoMuted() const { return m_allRemoteVideoMuted; }
  bool IsLoopbackRecording() const { return m_loopbackRecording; }
  bool IsMirror() const { return m_mirror; }

  // The parameter interface (asked for once).
  agora::rtc::IRtcEngineParameter* Parameters();

 private:
  CAgoraEngine() = default;
  bool Initialize(const std::wstring& appId);

  bool m_initialized = false;
  std::wstring m_joinedChannel;
  std::int32_t m_mark = 0;
  bool m_videoEnabled = false;
  bool m_audioEnabled = true;
  bool m_localAudioMuted = false;
  bool m_localVideoMuted = false;
  bool m_remoteAudioMuted = false;
  bool m_allRemoteVideoMuted = false;
  bool m_capturing = false;
  std::int32_t m_clientRole = 0;
  bool m_loopbackRecording = false;
  bool m_mirror = false;
  std::int32_t m_defaultVideoWidth = 640;
  std::int32_t m_defaultVideoHeight = 480;
  agora::rtc::ScreenCaptureParameters m_captureParams;
  std::int32_t m_captureArea[4] = {0, 0, 0, 0};
  std::string m_logSuffix;
  agora::rtc::IRtcEngineParameter* m_parameters = nullptr;
};

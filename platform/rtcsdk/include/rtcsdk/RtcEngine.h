// The media kit as this system calls it: one engine per process, its event
// sink, the parameter interface and the device managers. Every call answers
// 0 on success. Where it differs from the real kit: no media moves. Video is
// a binding of a uid to a window, audio a set of flags; the others in a
// channel are the members of the local media hub (RtcSdkTesting.h), and
// with no hub set the engine is alone in every channel it joins. Events come
// on the engine's own threads, never the caller's.
#pragma once

#include <cstdint>

namespace agora::rtc {

using uid_t = unsigned int;
using view_t = void*;  // a native window

constexpr int kMaxDeviceIdLength = 512;

struct VideoCanvas {
  view_t view = nullptr;  // none detaches
  int renderMode = 1;     // 1 hidden (fill, crop), 2 fit
  uid_t uid = 0;          // 0: the local video
};

struct AudioVolumeInfo {
  uid_t uid = 0;  // 0: the local user
  unsigned int volume = 0;  // 0..255
  unsigned int vad = 0;
  const char* channelId = nullptr;
};

struct Rectangle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ScreenCaptureParameters {
  int width = 1920;
  int height = 1080;
  int frameRate = 5;
  int bitrate = 0;
};

struct VideoEncoderConfiguration {
  int width = 640;
  int height = 360;
  int frameRate = 15;
  int minFrameRate = -1;
  int bitrate = 0;  // 0: the standard bitrate
  int minBitrate = -1;
  int orientationMode = 0;
  int degradationPreference = 0;
};

// Called on the engine's threads. Only what this system uses has an effect.
class IRtcEngineEventHandler {
 public:
  virtual ~IRtcEngineEventHandler() = default;
  virtual void onWarning(int, const char*) {}
  virtual void onError(int, const char*) {}
  virtual void onJoinChannelSuccess(const char*, uid_t, int) {}
  virtual void onRejoinChannelSuccess(const char*, uid_t, int) {}
  virtual void onLeaveChannel() {}
  virtual void onAudioVolumeIndication(const AudioVolumeInfo*, unsigned int, int) {}
  virtual void onNetworkQuality(uid_t, int, int) {}
  virtual void onFirstLocalVideoFrame(int, int, int) {}
  virtual void onFirstRemoteVideoDecoded(uid_t, int, int, int) {}
  virtual void onUserJoined(uid_t, int) {}
  virtual void onUserOffline(uid_t, int) {}
  virtual void onUserMuteAudio(uid_t, bool) {}
  virtual void onUserMuteVideo(uid_t, bool) {}
  virtual void onVideoDeviceStateChanged(const char*, int, int) {}
  virtual void onConnectionStateChanged(int, int) {}
  virtual void onLocalVideoStateChanged(int, int) {}
  virtual void onConnectionInterrupted() {}
  virtual void onConnectionLost() {}
};

struct RtcEngineContext {
  IRtcEngineEventHandler* eventHandler = nullptr;
  const char* appId = nullptr;
};

enum InterfaceId : int {
  AGORA_IID_AUDIO_DEVICE_MANAGER = 1,
  AGORA_IID_VIDEO_DEVICE_MANAGER = 2,
  AGORA_IID_RTC_ENGINE_PARAMETER = 3,
};

// JSON-valued switches: "che.video.lowBitRateStreamParameter" (object
// {width, height, frameRate, bitRate}), "rtc.log_file" (UTF-8 path).
class IRtcEngineParameter {
 public:
  virtual int setBool(const char* key, bool value) = 0;
  virtual int setInt(const char* key, int value) = 0;
  virtual int setString(const char* key, const char* value) = 0;
  virtual int setObject(const char* key, const char* json) = 0;
  virtual void release() = 0;

 protected:
  virtual ~IRtcEngineParameter() = default;
};

class IDeviceCollection {
 public:
  virtual int getCount() = 0;
  // name and id: buffers of kMaxDeviceIdLength bytes, UTF-8.
  virtual int getDevice(int index, char* name, char* id) = 0;
  virtual void release() = 0;

 protected:
  virtual ~IDeviceCollection() = default;
};

class IAudioDeviceManager {
 public:
  virtual IDeviceCollection* enumeratePlaybackDevices() = 0;
  virtual IDeviceCollection* enumerateRecordingDevices() = 0;
  virtual int setPlaybackDevice(const char* id) = 0;
  virtual int getPlaybackDevice(char* id) = 0;
  virtual int setPlaybackDeviceVolume(int volume) = 0;
  virtual int getPlaybackDeviceVolume(int* volume) = 0;
  virtual int setPlaybackDeviceMute(bool mute) = 0;
  virtual int startPlaybackDeviceTest(const char* filePath) = 0;
  virtual int stopPlaybackDeviceTest() = 0;
  virtual int setRecordingDevice(const char* id) = 0;
  virtual int getRecordingDevice(char* id) = 0;
  virtual int setRecordingDeviceVolume(int volume) = 0;
  virtual int getRecordingDeviceVolume(int* volume) = 0;
  virtual int setRecordingDeviceMute(bool mute) = 0;
  virtual int startRecordingDeviceTest(int indicationIntervalMs) = 0;
  virtual int stopRecordingDeviceTest() = 0;
  virtual void release() = 0;

 protected:
  virtual ~IAudioDeviceManager() = default;
};

class IVideoDeviceManager {
 public:
  virtual IDeviceCollection* enumerateVideoDevices() = 0;
  virtual int setDevice(const char* id) = 0;
  virtual int getDevice(char* id) = 0;
  virtual void release() = 0;

 protected:
  virtual ~IVideoDeviceManager() = default;
};

// Every operation from the thread that made the engine (the UI thread).
class IRtcEngine {
 public:
  virtual int initialize(const RtcEngineContext& context) = 0;
  virtual void release(bool sync = false) = 0;
  virtual int queryInterface(InterfaceId iid, void** out) = 0;

  virtual int setChannelProfile(int profile) = 0;
  virtual int setClientRole(int role) = 0;
  virtual int joinChannel(const char* token, const char* channelId, const char* info, uid_t uid) = 0;
  virtual int leaveChannel() = 0;

  virtual int enableVideo() = 0;
  virtual int disableVideo() = 0;
  virtual int enableAudio() = 0;
  virtual int disableAudio() = 0;
  virtual int enableLocalAudio(bool enabled) = 0;
  // Camera capture, local drawing and local sending together.
  virtual int enableLocalVideo(bool enabled) = 0;

  virtual int muteLocalAudioStream(bool mute) = 0;
  virtual int muteLocalVideoStream(bool mute) = 0;
  virtual int muteRemoteAudioStream(uid_t uid, bool mute) = 0;
  virtual int muteRemoteVideoStream(uid_t uid, bool mute) = 0;
  virtual int muteAllRemoteAudioStreams(bool mute) = 0;
  virtual int muteAllRemoteVideoStreams(bool mute) = 0;
  virtual int setDefaultMuteAllRemoteAudioStreams(bool mute) = 0;
  virtual int setDefaultMuteAllRemoteVideoStreams(bool mute) = 0;

  virtual int enableWebSdkInteroperability(bool enabled) = 0;
  virtual int setRemoteDefaultVideoStreamType(int streamType) = 0;
  virtual int enableDualStreamMode(bool enabled) = 0;
  virtual int enableAudioVolumeIndication(int intervalMs, int smooth, bool reportVad) = 0;
  virtual int enableLoopbackRecording(bool enabled, const char* deviceName) = 0;
  virtual int startAudioMixing(const char* filePath, bool loopback, bool replace, int cycle) = 0;

  virtual int setupLocalVideo(const VideoCanvas& canvas) = 0;
  virtual int setupRemoteVideo(const VideoCanvas& canvas) = 0;
  virtual int startPreview() = 0;
  virtual int stopPreview() = 0;
  virtual int setVideoEncoderConfiguration(const VideoEncoderConfiguration& config) = 0;
  virtual int setVideoProfile(int profile, bool swapWidthAndHeight) = 0;
  virtual int setRemoteVideoStreamType(uid_t uid, int streamType) = 0;  // 0 high, 1 low
  virtual int setRemoteRenderMode(uid_t uid, int renderMode) = 0;
  virtual int setLocalVideoMirrorMode(int mirrorMode) = 0;  // 1 on, 2 off

  virtual int startScreenCaptureByScreenRect(const Rectangle& screenRect, const Rectangle& regionRect,
                                             const ScreenCaptureParameters& params) = 0;
  virtual int startScreenCaptureByWindow(view_t window, const Rectangle& regionRect,
                                         const ScreenCaptureParameters& params) = 0;
  virtual int stopScreenCapture() = 0;

 protected:
  virtual ~IRtcEngine() = default;
};

}  // namespace agora::rtc

// The kit's two entry points: the process's engine (made on the first call,
// the same object after), and the version text with its build number.
agora::rtc::IRtcEngine* createRtcEngine();
const char* getRtcSdkVersion(int* build);

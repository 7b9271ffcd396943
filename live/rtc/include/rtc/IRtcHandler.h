// The interfaces of the real-time media layer. The classroom, the video
// windows and the animation players reach the kit only through these.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "rtc/RtcEvents.h"
#include "rtc/RtcTypes.h"

// Receives event records; whoever receives a record owns it.
class IRtcMsgCallBack {
 public:
  // The virtual destructor lets a receiver be destroyed through a pointer to this interface.
  virtual ~IRtcMsgCallBack() = default;
  // msg is one of the RtcMessage numbers and must match the record's concrete type, because the
  // manager has a separate typed handler for each message.
  virtual void Post(std::int32_t msg, RtcRecordBase* record) = 0;
};

class IAudInputManager {
 public:
  virtual ~IAudInputManager() = default;
  virtual void Close() = 0;
  // In the Agora implementation 0 means either a volume of zero or a failed read, so it can't
  // serve as an error test.
  virtual std::int32_t GetVolume() = 0;
  virtual bool SetVolume(std::int32_t volume) = 0;
  // Counts the list taken at the last open or Refresh; a microphone plugged in since then is not
  // in it.
  virtual std::int32_t GetDeviceCount() = 0;
  virtual bool HasDevice(const std::wstring& id) = 0;
  virtual std::wstring GetCurrentDevice() = 0;
  virtual bool SetCurrentDevice(const std::wstring& id) = 0;
  // index starts at 0 and must be below GetDeviceCount: with three devices, 0 to 2 are valid. The
  // Agora implementation leaves name and id untouched when it returns false.
  virtual bool GetDeviceInfo(std::int32_t index, std::wstring& name, std::wstring& id) = 0;
  // window receives the engine's messages while the test runs. Asking for the state already in
  // force changes nothing.
  virtual void SetTesting(HWND window, bool on) = 0;
  virtual bool IsTesting() = 0;
  // Takes a new device list, so indexes obtained earlier may now mean other devices; ids are the
  // thing to keep.
  virtual bool Refresh() = 0;
};

class ICameraManager {
 public:
  virtual ~ICameraManager() = default;
  virtual void Close() = 0;
  virtual std::int32_t GetDeviceCount() = 0;
  virtual bool HasDevice(const std::wstring& id) = 0;
  virtual std::wstring GetCurrentDevice() = 0;
  virtual bool SetCurrentDevice(const std::wstring& id) = 0;
  virtual bool GetDeviceInfo(std::int32_t index, std::wstring& name, std::wstring& id) = 0;
  // Unlike the microphone test, window here is the surface the camera preview is drawn in.
  virtual void SetTesting(HWND window, bool on) = 0;
  virtual bool IsTesting() = 0;
  virtual bool Refresh() = 0;
};

class IPlayoutManager {
 public:
  virtual ~IPlayoutManager() = default;
  virtual void Close() = 0;
  virtual std::int32_t GetVolume() = 0;
  virtual bool SetVolume(std::int32_t volume) = 0;
  virtual std::int32_t GetDeviceCount() = 0;
  virtual bool HasDevice(const std::wstring& id) = 0;
  virtual std::wstring GetCurrentDevice() = 0;
  virtual bool SetCurrentDevice(const std::wstring& id) = 0;
  virtual bool GetDeviceInfo(std::int32_t index, std::wstring& name, std::wstring& id) = 0;
  // resourceId is ignored by the Agora implementation, which plays a sound file instead.
  virtual void SetTesting(std::int32_t resourceId, bool on) = 0;
  virtual bool IsTesting() = 0;
  virtual bool Refresh() = 0;
};

class IRtcVideoPullSettings {
 public:
  virtual ~IRtcVideoPullSettings() = default;
  virtual void Apply(std::int32_t viewKind, std::uint32_t uid) = 0;
};

class IRtcVideoPushSettings {
 public:
  virtual ~IRtcVideoPushSettings() = default;
  virtual void Apply(std::int32_t pushMode) = 0;
};

class IRtcHandler {
 public:
  virtual ~IRtcHandler() = default;
  virtual bool Initialize() = 0;
  virtual bool IsAvailable() = 0;
  virtual bool JoinChannel() = 0;
  virtual bool LeaveChannel() = 0;
  virtual bool SetupAfterJoin(bool joined, std::int32_t mark, std::int32_t extra) = 0;
  virtual bool SetupAfterRejoin(bool joined, std::int32_t mark, std::int32_t extra) = 0;
  virtual bool IsCompatible(std::int32_t a, std::int32_t b, std::int32_t c) = 0;
  // The handler does not keep the receiver alive: the caller must hold its own shared pointer for
  // as long as it wants events.
  virtual void SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> callBack) = 0;
  // The Agora adapter returns pointers to its own members from this and the next four getters.
  // Callers must not delete them or use them after the handler is gone.
  virtual IAudInputManager* GetAudInputManager() = 0;
  virtual ICameraManager* GetCameraManager() = 0;
  virtual IPlayoutManager* GetPlayoutManager() = 0;
  virtual IRtcVideoPushSettings* GetVideoPushSettings() = 0;
  virtual IRtcVideoPullSettings* GetVideoPullSettings() = 0;
  virtual void SetBroadcasterRole() = 0;
  virtual std::int32_t GetClientRole() = 0;
  virtual bool BindLocalVideoRender(const RtcVideoCanvas& canvas) = 0;
  virtual bool EnableLocalVideo(bool enable) = 0;
  virtual bool MuteLocalVideo(bool mute) = 0;
  virtual bool SetLocalVideoMirror(bool mirror) = 0;
  virtual bool EnableLocalAudio(bool enable) = 0;
  virtual bool MuteLocalAudio(bool mute) = 0;
  virtual bool EnableLoopbackRecording(bool enable) = 0;
  virtual bool CaptureScreen(bool start, bool byWindow, const RECT* area, HWND window) = 0;
  virtual bool StartAudioMixing(const std::wstring& filePath) = 0;
  virtual bool BindRemoteVideoRender(const RtcVideoCanvas& canvas) = 0;
  virtual bool SetRemoteRenderMode(const RtcRenderMode& mode) = 0;
  virtual bool MuteRemoteVideo(std::uint32_t uid, bool mute) = 0;
  virtual bool MuteRemoteAudio(std::uint32_t uid, bool mute) = 0;
  virtual bool MuteAllRemoteAudio(bool mute) = 0;
  virtual bool MuteAllRemoteVideo(bool mute) = 0;
  virtual bool SetDefaultMuteAllRemoteVideo(bool mute) = 0;
  virtual bool SetDefaultMuteAllRemoteAudio(bool mute) = 0;
  virtual bool EnableAudio(bool enable) = 0;
  // Takes an RtcHandlerState value. The Agora adapter just stores it, so setting a state does not
  // join, leave or start anything.
  virtual void SetState(std::int32_t state) = 0;
  virtual std::int32_t GetState() = 0;
};

// Result codes of Create and CreateForChannel.
enum RtcCreateResult : std::int32_t {
  // Success is zero, so a result must be compared with this value and not tested as a boolean.
  kRtcCreated = 0,
  kRtcEmptyAppId = 2,
  kRtcNotMade = 3,
};

class IRtcHandlerFactory {
 public:
  virtual ~IRtcHandlerFactory() = default;
  virtual std::int32_t GetType() = 0;
  // Returns an RtcCreateResult and hands the adapter back through out. The Agora factory also has
  // a reference of its own, so dropping out need not destroy the adapter.
  virtual std::int32_t Create(const RtcEngineParams& engine, std::shared_ptr<IRtcHandler>& out) = 0;
  virtual std::int32_t CreateForChannel(const RtcEngineParams& engine, const RtcJoinParams& join,
                                        std::shared_ptr<IRtcHandler>& out) = 0;
  virtual std::string GetName() = 0;
};

// The classroom's sink; called by the manager on the UI thread.
class IRtcEventHandler {
 public:
  // The manager holds its sink weakly, so the classroom must keep the object alive to go on
  // receiving events.
  virtual ~IRtcEventHandler() = default;
  virtual void OnRtcCreateFailed(std::int32_t code) = 0;
  virtual void OnRtcChannelJoined() = 0;
  virtual void OnRtcChannelReJoined() = 0;
  // infos is a copy keyed by connection id, so the sink may keep or change it without touching the
  // manager's records.
  virtual void OnRtcChannelJoinFailed(std::int32_t overallState, std::map<std::int32_t, RtcConnectionInfo> infos) = 0;
  virtual void OnRtcConnectionLost(std::int32_t scode, bool isRetrying) = 0;
  virtual void OnRtcConnectionConnected() = 0;
  virtual void OnRtcUserJoined(std::uint32_t uid) = 0;
  virtual void OnRtcUserOffline(std::uint32_t uid) = 0;
  // An entry with uid 0 is the local user. Each level is the volume divided by 42, so a volume of
  // 130 gives level 3.
  virtual void OnRtcUserAudioVolume(std::int32_t totalVolume, std::list<RtcAudioVolumeInfo> speakers) = 0;
  // A higher level is better here, whereas in Agora's own quality numbers 1 is excellent and 6 is
  // down.
  virtual void OnRtcUserNetworkQuality(std::list<RtcNetworkQualityInfo> items) = 0;
  virtual void OnRtcUserMuteAudio(std::uint32_t uid, bool muted) = 0;
  virtual void OnRtcUserMuteVideo(std::uint32_t uid, bool muted) = 0;
  virtual void OnFirstLocalVideoFrame(std::int32_t width, std::int32_t height, std::int32_t elapsed) = 0;
  virtual void OnFirstRemoteVideoFrame(std::uint32_t uid, std::int32_t width, std::int32_t height,
                                       std::int32_t elapsed) = 0;
  virtual void OnVideoDeviceStateChanged(RtcVideoDeviceStateChanged state) = 0;
  virtual void OnLocalVideoStateChanged(std::int32_t state, std::int32_t error) = 0;
};

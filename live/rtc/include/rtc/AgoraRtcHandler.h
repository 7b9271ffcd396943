// The system's one engine adapter: joins one channel of the kit engine and
// offers every media switch as one call; owns the three device managers and
// the two video settings. Its factory is registered in the manager under
// type 2. UI thread only; the translator it makes runs on the kit's threads
// and shares with it only the weak pointer given by SetMsgCallBack.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "rtc/AgoraDevices.h"
#include "rtc/AgoraEngine.h"
#include "rtc/AgoraVideoSettings.h"
#include "rtc/IRtcHandler.h"

class CAgoraRtcHandler : public IRtcHandler {
 public:
  explicit CAgoraRtcHandler(const std::string& appIdUtf8);
  ~CAgoraRtcHandler() override;

  // False when the engine did not take the App ID (logged).
  bool Initialize() override;
  bool IsAvailable() override { return true; }
  bool JoinChannel() override;
  bool LeaveChannel() override;
  bool SetupAfterJoin(bool joined, std::int32_t mark, std::int32_t extra) override;
  bool SetupAfterRejoin(bool, std::int32_t, std::int32_t) override { return true; }
  bool IsCompatible(std::int32_t, std::int32_t, std::int32_t) override { return true; }
  void SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> callBack) override;
  IAudInputManager* GetAudInputManager() override { return &m_audInput; }
  ICameraManager* GetCameraManager() override { return &m_camera; }
  IPlayoutManager* GetPlayoutManager() override { return &m_playout; }
  IRtcVideoPushSettings* GetVideoPushSettings() override { return &m_push; }
  IRtcVideoPullSettings* GetVideoPullSettings() override { return &m_pull; }
  void SetBroadcasterRole() override;
  std::int32_t GetClientRole() override;
  bool BindLocalVideoRender(const RtcVideoCanvas& canvas) override;
  bool EnableLocalVideo(bool enable) override;
  bool MuteLocalVideo(bool mute) override;
  bool SetLocalVideoMirror(bool mirror) override;
  bool EnableLocalAudio(bool enable) override;
  bool MuteLocalAudio(bool mute) override;
  bool EnableLoopbackRecording(bool enable) override;
  bool CaptureScreen(bool start, bool byWindow, const RECT* area, HWND window) override;
  bool StartAudioMixing(const std::wstring& filePath) override;
  bool BindRemoteVideoRender(const RtcVideoCanvas& canvas) override;
  bool SetRemoteRenderMode(const RtcRenderMode& mode) override;
  bool MuteRemoteVideo(std::uint32_t uid, bool mute) override;
  bool MuteRemoteAudio(std::uint32_t uid, bool mute) override;
  bool MuteAllRemoteAudio(bool mute) override;
  bool MuteAllRemoteVideo(bool mute) override;
  bool SetDefaultMuteAllRemoteVideo(bool mute) override;
  bool SetDefaultMuteAllRemoteAudio(bool mute) override;
  bool EnableAudio(bool enable) override;
  void SetState(std::int32_t state) override { m_state = state; }
  std::int32_t GetState() override { return m_state; }

  void SetAppId(const std::string& appIdUtf8) { m_appId = appIdUtf8; }
  void SetUidToken(std::int32_t uid, const std::string& token);
  void SetChannel(const std::string& channel) { m_channel = channel; }

  void SetLogSuffix(const std::string& suffix) { m_logSuffix = suffix; }
  // The user left: a window bound to the uid is bound again when it is back.
  void ForgetRemoteBinding(std::uint32_t uid) { m_remoteCanvases.erase(uid); }

 private:
  CAgoraEngine* m_engineState = nullptr;
  agora::rtc::IRtcEngine* m_rtcEngine = nullptr;
  CAgoraAudInputManager m_audInput;
  CAgoraCameraManager m_camera;
  CAgoraPlayoutManager m_playout;
  CAgoraRtcVideoPushSettings m_push;
  CAgoraRtcVideoPullSettings m_pull;
  std::int32_t m_state = kRtcStateCreated;
  std::string m_appId;
  std::int32_t m_uid = 0;
  std::string m_token;
  std::string m_channel;
  std::weak_ptr<IRtcMsgCallBack> m_msgCallBack;
  std::shared_ptr<AgoraRtcMsgCallBack> m_translator;
  std::shared_ptr<agora::rtc::VideoCanvas> m_localCanvas;
  std::map<std::uint32_t, std::shared_ptr<agora::rtc::VideoCanvas>> m_remoteCanvases;
  std::string m_logSuffix;
};

class CAgoraRtcHandlerFactory : public IRtcHandlerFactory {
 public:
  std::int32_t GetType() override { return GetAgoraRtcHandlerType(); }
  std::int32_t Create(const RtcEngineParams& engine, std::shared_ptr<IRtcHandler>& out) override;
  std::int32_t CreateForChannel(const RtcEngineParams& engine, const RtcJoinParams& join,
                                std::shared_ptr<IRtcHandler>& out) override;
  std::string GetName() override { return "Agora RTC"; }

 private:
  std::shared_ptr<CAgoraRtcHandler> m_last;  // kept alive as long as the factory
};

// The stand-in engine. The owner thread (the one that calls the operations)
// owns solo_; linkMutex_ guards link_ (event thread 0 dials a lost hub
// again); mutex_ guards everything else the operations and the event threads
// share. Sink callbacks run on the event threads with no lock
// held. Lock order: the hub's lock, then a worker's queue lock; mutex_ is
// never held while the hub is called.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mediahub/Hub.h"
#include "rtcsdk/RtcEngine.h"
#include "rtcsdk/RtcSdkTesting.h"

namespace rtcsdk {

using agora::rtc::IRtcEngineEventHandler;
using SinkCall = std::function<void(IRtcEngineEventHandler&)>;

// One event thread: runs posted tasks in order; thread 0 also runs the
// engine's timers on the one clock.
class EventThread {
 public:
  EventThread(std::function<std::uint64_t(std::vector<std::function<void()>>&)> timers);
  ~EventThread();
  void Post(std::function<void()> task);
  bool WaitIdle(unsigned limitMs, const std::function<bool()>& timerDue);
  void Wake();

 private:
  void Run();

  std::function<std::uint64_t(std::vector<std::function<void()>>&)> timers_;
  std::mutex mutex_;  // guards queue_, running_, stop_
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool stop_ = false;
  void* wake_ = nullptr;  // win32 event
  std::thread thread_;
};

class FakeEngine : public agora::rtc::IRtcEngine, public mediahub::IHubPeer {
 public:
  explicit FakeEngine(bool processEngine);
  ~FakeEngine() override;

  // IRtcEngine
  int initialize(const agora::rtc::RtcEngineContext& context) override;
  void release(bool sync) override;
  int queryInterface(agora::rtc::InterfaceId iid, void** out) override;
  int setChannelProfile(int profile) override;
  int setClientRole(int role) override;
  int joinChannel(const char* token, const char* channelId, const char* info, agora::rtc::uid_t uid) override;
  int leaveChannel() override;
  int enableVideo() override;
  int disableVideo() override;
  int enableAudio() override;
  int disableAudio() override;
  int enableLocalAudio(bool enabled) override;
  int enableLocalVideo(bool enabled) override;
  int muteLocalAudioStream(bool mute) override;
  int muteLocalVideoStream(bool mute) override;
  int muteRemoteAudioStream(agora::rtc::uid_t uid, bool mute) override;
  int muteRemoteVideoStream(agora::rtc::uid_t uid, bool mute) override;
  int muteAllRemoteAudioStreams(bool mute) override;
  int muteAllRemoteVideoStreams(bool mute) override;
  int setDefaultMuteAllRemoteAudioStreams(bool mute) override;
  int setDefaultMuteAllRemoteVideoStreams(bool mute) override;
  int enableWebSdkInteroperability(bool enabled) override;
  int setRemoteDefaultVideoStreamType(int streamType) override;
  int enableDualStreamMode(bool enabled) override;
  int enableAudioVolumeIndication(int intervalMs, int smooth, bool reportVad) override;
  int enableLoopbackRecording(bool enabled, const char* deviceName) override;
  int startAudioMixing(const char* filePath, bool loopback, bool replace, int cycle) override;
  int setupLocalVideo(const agora::rtc::VideoCanvas& canvas) override;
  int setupRemoteVideo(const agora::rtc::VideoCanvas& canvas) override;
  int startPreview() override;
  int stopPreview() override;
  int setVideoEncoderConfiguration(const agora::rtc::VideoEncoderConfiguration& config) override;
  int setVideoProfile(int profile, bool swapWidthAndHeight) override;
  int setRemoteVideoStreamType(agora::rtc::uid_t uid, int streamType) override;
  int setRemoteRenderMode(agora::rtc::uid_t uid, int renderMode) override;
  int setLocalVideoMirrorMode(int mirrorMode) override;
  int startScreenCaptureByScreenRect(const agora::rtc::Rectangle& screenRect, const agora::rtc::Rectangle& regionRect,
                                     const agora::rtc::ScreenCaptureParameters& params) override;
  int startScreenCaptureByWindow(agora::rtc::view_t window, const agora::rtc::Rectangle& regionRect,
                                 const agora::rtc::ScreenCaptureParameters& params) override;
  int stopScreenCapture() override;

  // IHubPeer: queued for event thread 0.
  void Deliver(const mediahub::Message& message) override;
  // The hub went away: queued for event thread 0.
  void OnLinkLost() override;

  // Shared with the parameter interface and the device managers.
  int Enter(const std::string& name, const std::string& args);
  void Remember(const std::string& key, const std::string& value);
  // A record for the hub (owner thread): what the engine was asked to do.
  void Note(const mediahub::Message& m);
  // Volume reports of the recording test.
  void SetRecordingTest(int intervalMs);

  // Test hooks.
  std::vector<rtcsdk_testing::Call> Calls();
  void ClearCalls();
  void SetResult(const std::string& call, int result, int times);
  void Reset();
  void DropLink();
  void Fire(int thread, SinkCall fn);
  bool WaitIdle(unsigned limitMs);
  std::optional<agora::rtc::uid_t> ViewShows(agora::rtc::view_t view);
  // The same with the local user's own uid for the local view (the canvas's
  // uid, else the uid joined with).
  std::optional<agora::rtc::uid_t> ViewShowsUser(agora::rtc::view_t view);
  void SetLocalVoiceVolume(int volume);
  std::string State(const std::string& key);

 private:
  struct Remote {
    bool audio = true;  // published by the remote user
    bool video = true;
    bool audioMuted = false;  // not received here
    bool videoMuted = false;
    int volume = 100;
    int width = 640;
    int height = 480;
    int tx = 1;
    int rx = 1;
    bool firstFrame = false;
  };
  struct Binding {
    agora::rtc::view_t view = nullptr;
    int renderMode = 0;
    std::uint64_t order = 0;
    agora::rtc::uid_t uid = 0;  // the local canvas's own uid
  };
  struct Media {
    bool videoModule = false;
    bool audioModule = true;
    bool micCapture = true;
    bool cameraCapture = true;
    bool localAudioMuted = false;
    bool localVideoMuted = false;
    bool muteAllAudio = false;
    bool muteAllVideo = false;
    bool defaultMuteAudio = false;
    bool defaultMuteVideo = false;
    bool preview = false;
    int encoderWidth = 640;
    int encoderHeight = 360;
  };

  void Queue(SinkCall fn);  // to event thread 0, with mutex_ held or not
  void CallSink(const SinkCall& fn);
  void HandleHub(const mediahub::Message& m);
  std::uint64_t RunTimers(std::vector<std::function<void()>>& due);
  void CheckFramesLocked();
  std::optional<agora::rtc::uid_t> ViewShowsLocked(agora::rtc::view_t view);
  std::pair<bool, bool> PublishedLocked() const;
  // Tells the hub what changed: published state, canvases, notes.
  void SyncPublish();
  void SendToHub(const mediahub::Message& m);
  void LinkLost();
  void Redial();
  int Elapsed() const;

  const bool processEngine_;
  std::mutex mutex_;
  IRtcEngineEventHandler* sink_ = nullptr;
  bool initialized_ = false;
  std::string appId_;
  std::vector<rtcsdk_testing::Call> calls_;
  std::map<std::string, std::pair<int, int>> results_;  // name -> result, times left (<0: always)
  std::map<std::string, std::string> state_;
  Media media_;
  bool joining_ = false;
  bool joined_ = false;
  std::string channel_;
  agora::rtc::uid_t uid_ = 0;
  std::uint64_t joinStartMs_ = 0;
  std::map<agora::rtc::uid_t, Remote> remotes_;
  Binding local_;
  std::map<agora::rtc::uid_t, Binding> canvases_;
  std::uint64_t bindOrder_ = 0;
  bool firstLocal_ = false;
  int localVoice_ = 60;
  int volumeIntervalMs_ = 0;
  std::uint64_t nextVolumeAt_ = 0;
  int recordingTestMs_ = 0;
  std::uint64_t nextQualityAt_ = 0;
  int myTx_ = 1;
  int myRx_ = 1;
  struct FollowUp {
    std::uint64_t at;
    int state;
    int reason;
  };
  std::optional<FollowUp> followUp_;
  std::pair<bool, bool> sentPublish_{false, false};
  // A lost hub: dialled again at redialAt_ (0: not) while rejoining_ (the
  // channel is to be joined again on it, with token_).
  bool linkLost_ = false;
  bool rejoining_ = false;
  std::uint64_t redialAt_ = 0;
  std::string hubPath_;  // empty: an in-process hub
  std::string token_;

  // Owner thread only.
  std::unique_ptr<mediahub::Hub> solo_;
  std::mutex linkMutex_;
  std::unique_ptr<mediahub::IHubLink> link_;
  std::atomic<bool> closing_{false};

  std::unique_ptr<EventThread> threads_[2];
};

FakeEngine* AsFake(agora::rtc::IRtcEngine* engine);

}  // namespace rtcsdk

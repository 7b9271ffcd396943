// The media side of the hub (messages "rtc.*"): channels of RTC members by
// App ID and channel name, the token rule, join and offline notices to the
// others, published audio and video reported to the others as mute notices,
// injected connection changes, and a canvas table per member ("which uid
// does this window show"). Reports that need a clock (volume, network
// quality, delays) are timed by each member's SDK stand-in; the hub only
// tells it what to report.
//
// Member to hub: "rtc.join" {appId, channel, token; uid, audio, video},
// "rtc.leave", "rtc.publish" {audio, video}, "rtc.canvas" {view, uid, mode,
// local}, "rtc.note" {what; anything else} (records only).
// Hub to member: "rtc.joined" {channel; uid, elapsed}, "rtc.connection"
// {state, reason[, thenAfterMs, thenState, thenReason]}, "rtc.userJoined"
// {uid, audio, video, volume, width, height, tx, rx}, "rtc.userOffline" {uid,
// reason}, "rtc.userMuteAudio" / "rtc.userMuteVideo" {uid, muted},
// "rtc.userVolume" {uid, volume}, "rtc.userQuality" {uid, tx, rx},
// "rtc.deviceState" {deviceId; type, state}, "rtc.localVideoState" {state,
// error}.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mediahub/Hub.h"

namespace mediahub {

// SDK connection states and change reasons the hub uses.
enum RtcConnection : int {
  kRtcStateConnected = 3,
  kRtcStateReconnecting = 4,
  kRtcStateFailed = 5,
  kRtcReasonJoinSuccess = 1,
  kRtcReasonInterrupted = 2,
  kRtcReasonRejected = 3,
  kRtcReasonInvalidAppId = 7,
  kRtcReasonInvalidToken = 8,
  kRtcReasonTokenExpired = 9,
};

struct RtcMemberConfig {
  std::uint32_t uid = 0;
  bool camera = true;
  bool mic = true;
  int volume = 100;  // 0..255 while the microphone is published
  int width = 640;
  int height = 480;
};

// A lesson's channel: which App ID and tokens it accepts and who is in it
// from the start (simulated members without a connection).
struct RtcChannelConfig {
  std::string appId;
  std::string channel;
  std::map<std::uint32_t, std::string> tokens;  // a uid without an entry is refused
  std::vector<RtcMemberConfig> members;
};

struct RtcMemberView {
  std::uint32_t uid = 0;
  bool simulated = false;
  bool audio = false;  // published
  bool video = false;
  std::map<std::int64_t, std::uint32_t> canvases;  // view -> remote uid shown
  std::optional<std::int64_t> localView;
};

class RtcSide : public IHubSide {
 public:
  static constexpr const char* kPrefix = "rtc.";
  // Adds a media side to hub and returns it (the hub owns it).
  static RtcSide* AttachTo(Hub& hub);
  explicit RtcSide(Hub& hub) : hub_(hub) {}

  // Each takes the hub's lock.
  void Configure(const RtcChannelConfig& config);
  // Channels nobody configured: refuse an empty token (the default) or take
  // every join.
  void SetRequireToken(bool require);

  // Scripts. A uid names a member in whichever channel holds it; false when
  // there is none.
  bool SetMemberMedia(std::uint32_t uid, std::optional<bool> camera, std::optional<bool> mic);
  bool SetMemberVolume(std::uint32_t uid, int volume);
  bool SetMemberQuality(std::uint32_t uid, int tx, int rx);
  // Takes the member out; the others see it go offline with reason 1.
  bool DropMember(std::uint32_t uid);
  // Puts a simulated member into the channel (made when nobody is in it);
  // the others see it join with its camera and microphone. False when the
  // uid is already in a channel.
  bool AddMember(const ChannelKey& key, const RtcMemberConfig& member);
  // To every connected member (or the one uid): a connection change, and
  // after thenAfterMs the second one (a reconnect that comes back also gives
  // the rejoin notice).
  int InjectConnection(std::optional<std::uint32_t> uid, int state, int reason, int thenAfterMs = 0,
                       int thenState = 0, int thenReason = 0);
  bool SendVideoDeviceState(std::uint32_t uid, const std::string& deviceId, int type, int state);
  bool SendLocalVideoState(std::uint32_t uid, int state, int error);

  // What the hub knows.
  std::vector<RtcMemberView> Members(const ChannelKey& key);
  std::optional<std::uint32_t> ViewShows(std::uint32_t viewer, std::int64_t view);

  void OnMessage(ConnId from, const Message& message) override;
  void OnDisconnect(ConnId conn) override;

 private:
  struct Member {
    std::uint32_t uid = 0;
    ConnId conn = 0;  // 0: simulated
    bool audio = false;
    bool video = false;
    int volume = 100;
    int width = 640;
    int height = 480;
    int tx = 1;
    int rx = 1;
    std::map<std::int64_t, std::uint32_t> canvases;
    std::optional<std::int64_t> localView;
  };
  struct Place {
    ChannelKey key;
    std::uint32_t uid = 0;
  };

  // A member without a connection, as a lesson or a script gives it.
  static Member Simulated(const RtcMemberConfig& c);
  void Join(ConnId from, const Message& m);
  void Leave(ConnId from, int reason);
  void Publish(const Place& place, bool audio, bool video);
  void ToOthers(const ChannelKey& key, std::uint32_t except, const Message& m);
  Message Introduce(const Member& member) const;
  void Refuse(ConnId to, int reason);
  std::optional<Place> FindUid(std::uint32_t uid);

  Hub& hub_;
  ChannelTable<std::uint32_t, Member> channels_;
  std::map<ChannelKey, RtcChannelConfig> configs_;
  std::map<ConnId, Place> places_;
  bool requireToken_ = true;
};

}  // namespace mediahub

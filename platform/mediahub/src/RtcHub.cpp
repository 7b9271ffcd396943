/*
 * Keeps the members of every media channel and turns each change into notices for the other
 * connected members. A member is either simulated, with connection 0 and an entry in channels_
 * alone, or joined over a connection, and then places_ maps that connection to its channel and uid
 * as well. The two maps must change together, as Join, Leave and DropMember do. Control calls take
 * the hub's lock and then use the private helpers, which take none; OnMessage and OnDisconnect do
 * not lock either. Changes go out through ToOthers, and many are also recorded on the hub.
 */
#include "mediahub/RtcHub.h"

namespace mediahub {

namespace {

Message MuteNotice(const char* type, std::uint32_t uid, bool muted) {
  return Message(type).Set("uid", uid).Set("muted", muted ? 1 : 0);
}

}  // namespace

// The hub takes ownership, so the raw pointer is read before the move and is only borrowed by the
// caller. It is null when the hub does not accept the side under this prefix.
RtcSide* RtcSide::AttachTo(Hub& hub) {
  auto side = std::make_unique<RtcSide>(hub);
  RtcSide* raw = side.get();
  return hub.AddSide(kPrefix, std::move(side)) ? raw : nullptr;
}

// Leaves the connection unset, and that marks the member as simulated: ToOthers skips it and
// Members reports it so.
RtcSide::Member RtcSide::Simulated(const RtcMemberConfig& c) {
  Member m;
  m.uid = c.uid;
  m.audio = c.mic;
  m.video = c.camera;
  m.volume = c.volume;
  m.width = c.width;
  m.height = c.height;
  return m;
}

// Stores the join rules and places the listed members without sending notices. The rules live in
// configs_ apart from the members, so Join still applies them to a channel that has nobody in it.
void RtcSide::Configure(const RtcChannelConfig& config) {
  auto lock = hub_.Lock();
  const ChannelKey key{config.appId, config.channel};
  configs_[key] = config;
  auto& members = channels_.Open(key);
  for (const RtcMemberConfig& c : config.members) members[c.uid] = Simulated(c);
  // Open has made an entry even when no member was listed; drop it so that no empty channel stays
  // behind.
  if (members.empty()) channels_.All().erase(key);
}

void RtcSide::SetRequireToken(bool require) {
  auto lock = hub_.Lock();
  requireToken_ = require;
}

// Searches all channels and gives the first match. Join only refuses a uid already taken in the
// same channel, so one uid may stand in two channels, and the control calls then act on the first
// found.
std::optional<RtcSide::Place> RtcSide::FindUid(std::uint32_t uid) {
  for (auto& [key, members] : channels_.All()) {
    if (members.count(uid)) return Place{key, uid};
  }
  return std::nullopt;
}

// An omitted flag keeps its present value, so Publish sees no change there. With camera=false and
// no mic given, only the video notice goes out.
bool RtcSide::SetMemberMedia(std::uint32_t uid, std::optional<bool> camera, std::optional<bool> mic) {
  auto lock = hub_.Lock();
  auto place = FindUid(uid);
  if (!place) return false;
  // Cannot be null: FindUid has just seen this uid in the channel and the lock is still held.
  Member* m = channels_.FindMember(place->key, uid);
  Publish(*place, mic.value_or(m->audio), camera.value_or(m->video));
  return true;
}

bool RtcSide::SetMemberVolume(std::uint32_t uid, int volume) {
  auto lock = hub_.Lock();
  auto place = FindUid(uid);
  if (!place) return false;
  channels_.FindMember(place->key, uid)->volume = volume;
  ToOthers(place->key, uid, Message("rtc.userVolume").Set("uid", uid).Set("volume", volume));
  return true;
}

bool RtcSide::SetMemberQuality(std::uint32_t uid, int tx, int rx) {
  auto lock = hub_.Lock();
  auto place = FindUid(uid);
  if (!place) return false;
  Member* m = channels_.FindMember(place->key, uid);
  m->tx = tx;
  m->rx = rx;
  const Message notice = Message("rtc.userQuality").Set("uid", uid).Set("tx", tx).Set("rx", rx);
  ToOthers(place->key, uid, notice);
  // The member itself hears of its quality under uid 0, the number the kit uses for the local
  // user; the others get the real uid. A simulated member has no connection to tell.
  if (m->conn) hub_.SendTo(m->conn, Message(notice).Set("uid", 0));
  return true;
}

bool RtcSide::DropMember(std::uint32_t uid) {
  auto lock = hub_.Lock();
  auto place = FindUid(uid);
  if (!place) return false;
  // Copied before Remove takes the member away. Clearing places_ too means that a later disconnect
  // of this connection finds nothing and announces no second departure.
  const ConnId conn = channels_.FindMember(place->key, uid)->conn;
  if (conn) places_.erase(conn);
  channels_.Remove(place->key, uid);
  // Reason 1 is also what OnDisconnect gives, so to the others a drop looks like a lost
  // connection. The dropped member gets no message.
  ToOthers(place->key, uid, Message("rtc.userOffline").Set("uid", uid).Set("reason", 1));
  hub_.Record(Message("rtc.drop").SetText("channel", place->key.name).Set("uid", uid));
  return true;
}

// Stricter than Join: the uid must be free in all channels, not just this one. That keeps FindUid
// unambiguous for members added here.
bool RtcSide::AddMember(const ChannelKey& key, const RtcMemberConfig& c) {
  auto lock = hub_.Lock();
  if (FindUid(c.uid)) return false;
  const Member& m = channels_.Open(key)[c.uid] = Simulated(c);
  ToOthers(key, c.uid, Introduce(m));
  if (!m.audio) ToOthers(key, c.uid, MuteNotice("rtc.userMuteAudio", c.uid, true));
  if (!m.video) ToOthers(key, c.uid, MuteNotice("rtc.userMuteVideo", c.uid, true));
  // Not "rtc.join": that is a connected member's own join.
  hub_.Record(Message("rtc.add").SetText("channel", key.name).Set("uid", c.uid));
  return true;
}

// Sends a scripted connection state to one uid's connections, or to all joined ones when uid is
// absent, and returns how many were sent. Membership stays as it is, whatever the state says.
int RtcSide::InjectConnection(std::optional<std::uint32_t> uid, int state, int reason, int thenAfterMs,
                              int thenState, int thenReason) {
  auto lock = hub_.Lock();
  Message m("rtc.connection");
  m.Set("state", state).Set("reason", reason);
  // The follow-up fields travel only with a positive delay. With thenAfterMs 0 the message holds
  // just state and reason, and the other two arguments are ignored.
  if (thenAfterMs > 0) m.Set("thenAfterMs", thenAfterMs).Set("thenState", thenState).Set("thenReason", thenReason);
  int sent = 0;
  for (const auto& [conn, place] : places_) {
    if (uid && place.uid != *uid) continue;
    hub_.SendTo(conn, m);
    ++sent;
  }
  hub_.Record(Message(m).Set("to", sent));
  return sent;
}

// Goes to the first joined connection with this uid and to nobody else. A simulated member is not
// in places_, so the answer for it is false.
bool RtcSide::SendVideoDeviceState(std::uint32_t uid, const std::string& deviceId, int type, int state) {
  auto lock = hub_.Lock();
  for (const auto& [conn, place] : places_) {
    if (place.uid != uid) continue;
    hub_.SendTo(conn, Message("rtc.deviceState").SetText("deviceId", deviceId).Set("type", type).Set("state", state));
    return true;
  }
  return false;
}

bool RtcSide::SendLocalVideoState(std::uint32_t uid, int state, int error) {
  auto lock = hub_.Lock();
  for (const auto& [conn, place] : places_) {
    if (place.uid != uid) continue;
    hub_.SendTo(conn, Message("rtc.localVideoState").Set("state", state).Set("error", error));
    return true;
  }
  return false;
}

std::vector<RtcMemberView> RtcSide::Members(const ChannelKey& key) {
  auto lock = hub_.Lock();
  std::vector<RtcMemberView> out;
  if (auto* members = channels_.Find(key)) {
    for (const auto& [uid, m] : *members) {
      out.push_back({uid, m.conn == 0, m.audio, m.video, m.canvases, m.localView});
    }
  }
  return out;
}

// Tells which uid the viewer draws in a window, 0 being its own video. The local view is looked at
// first, so it wins if the same window is also bound to a remote uid. An unknown viewer and an
// unbound window both give no value.
std::optional<std::uint32_t> RtcSide::ViewShows(std::uint32_t viewer, std::int64_t view) {
  auto lock = hub_.Lock();
  auto place = FindUid(viewer);
  if (!place) return std::nullopt;
  const Member* m = channels_.FindMember(place->key, viewer);
  if (m->localView && *m->localView == view) return 0u;
  auto it = m->canvases.find(view);
  if (it == m->canvases.end()) return std::nullopt;
  return it->second;
}

void RtcSide::OnMessage(ConnId from, const Message& m) {
  if (m.type == "rtc.join") return Join(from, m);
  auto it = places_.find(from);
  if (it == places_.end()) return;  // everything else needs a joined member
  // A copy, so the handlers below do not depend on the map entry staying in place.
  const Place place = it->second;
  Member* member = channels_.FindMember(place.key, place.uid);
  if (!member) return;
  if (m.type == "rtc.leave") return Leave(from, 0);
  if (m.type == "rtc.publish") return Publish(place, m.Int("audio") != 0, m.Int("video") != 0);
  if (m.type == "rtc.canvas") {
    const std::int64_t view = m.Int("view");
    // A local binding replaces the previous one, and view 0 removes it.
    if (m.Int("local")) {
      member->localView = view ? std::optional<std::int64_t>(view) : std::nullopt;
    } else {
      const auto uid = std::uint32_t(m.Int("uid"));
      // A uid is shown in one view at most, so its old binding goes before the new one is made. If
      // uid 42 is in view 7 and view 9 is asked for, 7 is erased and 9 maps to 42. View 0 stops
      // after the erasing, which detaches the uid.
      for (auto c = member->canvases.begin(); c != member->canvases.end();) {
        c = c->second == uid ? member->canvases.erase(c) : std::next(c);
      }
      if (view) member->canvases[view] = uid;
    }
    hub_.Record(Message(m).Set("viewer", place.uid));
    return;
  }
  if (m.type == "rtc.note") hub_.Record(Message(m).Set("member", place.uid));
}

void RtcSide::OnDisconnect(ConnId conn) {
  if (places_.count(conn)) Leave(conn, 1);
}

void RtcSide::Refuse(ConnId to, int reason) {
  hub_.SendTo(to, Message("rtc.connection").Set("state", kRtcStateFailed).Set("reason", reason));
}

// Checks first, then enters the member, then tells both sides. Refusals all come before Open, so a
// refused join adds neither a channel nor a member.
void RtcSide::Join(ConnId from, const Message& m) {
  // A connection holds one place at a time. The old one is given up before the checks, so it is
  // gone even if the new join is refused.
  if (places_.count(from)) Leave(from, 0);
  const ChannelKey key{m.Text("appId"), m.Text("channel")};
  const auto uid = std::uint32_t(m.Int("uid"));
  const std::string token = m.Text("token");
  auto config = configs_.find(key);
  if (config != configs_.end()) {
    auto t = config->second.tokens.find(uid);
    // In a configured channel the uid must be listed and its token must match exactly;
    // requireToken_ plays no part there.
    if (t == config->second.tokens.end() || t->second != token) return Refuse(from, kRtcReasonInvalidToken);
  } else {
    // The same channel name configured under another app id means the caller brought the wrong app
    // id. Only a name unknown to configs_ gets through to the open case.
    for (const auto& [other, unused] : configs_) {
      if (other.name == key.name) return Refuse(from, kRtcReasonInvalidAppId);
    }
    if (requireToken_ && token.empty()) return Refuse(from, kRtcReasonInvalidToken);
  }
  // Simulated members count too, so a connection cannot take over their uid.
  if (channels_.FindMember(key, uid)) return Refuse(from, kRtcReasonRejected);

  auto& members = channels_.Open(key);
  Member& me = members[uid];
  me.uid = uid;
  me.conn = from;
  me.audio = m.Int("audio") != 0;
  me.video = m.Int("video") != 0;
  places_[from] = Place{key, uid};
  // The newcomer first learns that it is in, then who else is there. Each introduction goes before
  // that member's mute notices, so a notice never names a uid the receiver has not met.
  hub_.SendTo(from, Message("rtc.joined").SetText("channel", key.name).Set("uid", uid).Set("elapsed", 0));
  hub_.SendTo(from, Message("rtc.connection").Set("state", kRtcStateConnected).Set("reason", kRtcReasonJoinSuccess));
  for (const auto& [otherUid, other] : members) {
    if (otherUid == uid) continue;
    hub_.SendTo(from, Introduce(other));
    if (!other.audio) hub_.SendTo(from, MuteNotice("rtc.userMuteAudio", otherUid, true));
    if (!other.video) hub_.SendTo(from, MuteNotice("rtc.userMuteVideo", otherUid, true));
  }
  ToOthers(key, uid, Introduce(me));
  if (!me.audio) ToOthers(key, uid, MuteNotice("rtc.userMuteAudio", uid, true));
  if (!me.video) ToOthers(key, uid, MuteNotice("rtc.userMuteVideo", uid, true));
  hub_.Record(Message("rtc.join").SetText("channel", key.name).Set("uid", uid));
}

void RtcSide::Leave(ConnId from, int reason) {
  auto it = places_.find(from);
  if (it == places_.end()) return;
  // Copied because the erase below destroys the entry it comes from, and the notices still need
  // the channel and uid.
  const Place place = it->second;
  places_.erase(it);
  channels_.Remove(place.key, place.uid);
  ToOthers(place.key, place.uid, Message("rtc.userOffline").Set("uid", place.uid).Set("reason", reason));
  hub_.Record(Message("rtc.leave").SetText("channel", place.key.name).Set("uid", place.uid).Set("reason", reason));
}

// Compares with the stored flags and announces only real changes, so repeating a publish is
// silent. Going from audio on, video on to audio off, video on sends one rtc.userMuteAudio with
// muted 1.
void RtcSide::Publish(const Place& place, bool audio, bool video) {
  Member* m = channels_.FindMember(place.key, place.uid);
  if (!m) return;
  if (m->audio != audio) {
    m->audio = audio;
    ToOthers(place.key, place.uid, MuteNotice("rtc.userMuteAudio", place.uid, !audio));
    hub_.Record(MuteNotice("rtc.muteAudio", place.uid, !audio));
  }
  if (m->video != video) {
    m->video = video;
    ToOthers(place.key, place.uid, MuteNotice("rtc.userMuteVideo", place.uid, !video));
    hub_.Record(MuteNotice("rtc.muteVideo", place.uid, !video));
  }
}

void RtcSide::ToOthers(const ChannelKey& key, std::uint32_t except, const Message& m) {
  auto* members = channels_.Find(key);
  // The channel may be gone once its last member has left; then there is nobody to tell.
  if (!members) return;
  for (const auto& [uid, member] : *members) {
    if (uid != except && member.conn) hub_.SendTo(member.conn, m);
  }
}

Message RtcSide::Introduce(const Member& member) const {
  return Message("rtc.userJoined")
      .Set("uid", member.uid)
      .Set("audio", member.audio)
      .Set("video", member.video)
      .Set("volume", member.volume)
      .Set("width", member.width)
      .Set("height", member.height)
      .Set("tx", member.tx)
      .Set("rx", member.rx);
}

}  // namespace mediahub

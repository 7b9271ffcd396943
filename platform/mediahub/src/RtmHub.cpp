/*
 * Answers logins, channel joins and text messages, and passes each text on to the other members of
 * its channel. Each connection has an entry in members_ from its first message until it
 * disconnects, logged in or not. A login is needed before joining, and a join before sending.
 * _LogOut is the one way a login ends, so the login flag and the joined channels are cleared
 * together. Configuration and injected states take the hub's lock themselves; the message handlers
 * do not.
 */
#include "mediahub/RtmHub.h"

namespace mediahub {

namespace {

Message Result(const char* type, int code) { return Message(type).Set("code", code); }

}  // namespace

void RtmHubSide::Configure(const std::string& appId, const std::map<std::string, std::string>& accounts) {
  auto lock = hub_.Lock();
  appId_ = appId;
  accounts_ = accounts;
}

void RtmHubSide::SetLoginRule(std::function<int(const std::string&, const std::string&, const std::string&)> rule) {
  auto lock = hub_.Lock();
  rule_ = std::move(rule);
}

// A rule, when set, decides alone and skips the checks below. Without one, an empty appId_ accepts
// any app and an empty accounts_ accepts any account and token. Once accounts are listed, an
// unknown account and a wrong token give the same code.
int RtmHubSide::_Decide(const std::string& appId, const std::string& token, const std::string& account) const {
  if (rule_) return rule_(appId, token, account);
  if (account.empty() || appId.empty()) return kRtmInvalidArgument;
  if (!appId_.empty() && appId != appId_) return kRtmWrongAppId;
  if (!accounts_.empty()) {
    auto it = accounts_.find(account);
    if (it == accounts_.end() || it->second != token) return kRtmInvalidToken;
  }
  return kRtmOk;
}

// May be called on a member that is not logged in: the logout is recorded only for a real login.
// The account name stays in the entry, but callers must go by loggedIn.
void RtmHubSide::_LogOut(ConnId conn, Member& member) {
  if (member.loggedIn) {
    hub_.Record(Message("rtm.logout").SetText("account", member.account).Set("conn", std::int64_t(conn)));
  }
  member.loggedIn = false;
  member.channels.clear();
}

// Reaches the first logged-in connection with this account, whatever its app id.
bool RtmHubSide::InjectConnectionState(const std::string& account, int state, int reason) {
  auto lock = hub_.Lock();
  for (auto& [conn, member] : members_) {
    if (!member.loggedIn || member.account != account) continue;
    // State 5 is the only one that ends the login here; the client must then log in and join its
    // channels again.
    if (state == 5) _LogOut(conn, member);
    hub_.SendTo(conn, Message("rtm.state").Set("state", state).Set("reason", reason));
    return true;
  }
  return false;
}

void RtmHubSide::OnMessage(ConnId from, const Message& message) {
  Member& me = members_[from];
  const std::string& type = message.type;
  if (type == "rtm.login") {
    const std::string appId = message.Text("appId");
    const std::string account = message.Text("account");
    const int code = _Decide(appId, message.Text("token"), account);
    // Returns before anything changes, so a failed login leaves an earlier login on this
    // connection in force.
    if (code != kRtmOk) {
      hub_.SendTo(from, Result("rtm.login.result", code));
      return;
    }
    // An account has one login per app. Another connection holding it is logged out and told state
    // 5, reason 8; the same account name under a different app is left alone.
    for (auto& [conn, other] : members_) {
      if (conn == from || !other.loggedIn || other.appId != appId || other.account != account) continue;
      _LogOut(conn, other);
      hub_.SendTo(conn, Message("rtm.state").Set("state", 5).Set("reason", 8));
    }
    // Must come before the new account is stored, so that the logout is recorded under the old
    // name. It also empties the channels, so none carry over to the new login.
    _LogOut(from, me);
    me.appId = appId;
    me.account = account;
    me.loggedIn = true;
    hub_.Record(Message("rtm.login").SetText("account", account).Set("conn", std::int64_t(from)));
    hub_.SendTo(from, Result("rtm.login.result", kRtmOk));
  } else if (type == "rtm.logout") {
    _LogOut(from, me);
    hub_.SendTo(from, Result("rtm.logout.result", kRtmOk));
  } else if (type == "rtm.join") {
    const std::string channel = message.Text("channel");
    int code = kRtmOk;
    if (!me.loggedIn) code = kRtmNotLoggedIn;
    else if (channel.empty()) code = kRtmInvalidArgument;
    if (code == kRtmOk) {
      me.channels.insert(channel);
      hub_.Record(Message("rtm.join").SetText("account", me.account).SetText("channel", channel));
    }
    hub_.SendTo(from, Result("rtm.join.result", code).SetText("channel", channel));
  } else if (type == "rtm.leave") {
    const std::string channel = message.Text("channel");
    // Leaving a channel that was never joined is no error; the answer is success either way.
    me.channels.erase(channel);
    hub_.SendTo(from, Result("rtm.leave.result", kRtmOk).SetText("channel", channel));
  } else if (type == "rtm.send") {
    const std::string channel = message.Text("channel");
    const std::int64_t id = message.Int("id");
    // One code covers both a missing login and a channel not joined. The id goes back with the
    // answer so the client can match it to its send.
    if (!me.loggedIn || me.channels.count(channel) == 0) {
      hub_.SendTo(from, Result("rtm.send.result", kRtmNotLoggedIn).Set("id", id));
      return;
    }
    const std::string text = message.Text("text");
    // Records the size of the text, not the text itself.
    hub_.Record(Message("rtm.message").SetText("from", me.account).SetText("channel", channel).Set(
        "size", std::int64_t(text.size())));
    for (auto& [conn, other] : members_) {
      // Receivers must share the sender's app id as well as the channel name, so equal names in
      // two apps stay apart. The sender gets only the result.
      if (conn == from || !other.loggedIn || other.appId != me.appId || other.channels.count(channel) == 0) continue;
      hub_.SendTo(conn, Message("rtm.message").SetText("channel", channel).SetText("from", me.account).SetText(
                            "text", text));
    }
    hub_.SendTo(from, Result("rtm.send.result", kRtmOk).Set("id", id));
  }
}

void RtmHubSide::OnDisconnect(ConnId conn) {
  auto it = members_.find(conn);
  if (it == members_.end()) return;
  _LogOut(conn, it->second);
  members_.erase(it);
}

}  // namespace mediahub

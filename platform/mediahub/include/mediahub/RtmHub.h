// The messaging side of the media hub (prefix "rtm."): accounts log in to an
// App ID, join channels and send texts. A second login of an account pushes
// the first out ("logged in elsewhere": state 5, reason 8); a channel message
// reaches every other member of the channel with the sender's account and is
// never echoed to the sender.
//
// Member to hub:  rtm.login {appId, token, account}, rtm.logout,
//                 rtm.join {channel}, rtm.leave {channel},
//                 rtm.send {channel, text, id}
// Hub to member:  rtm.login.result {code}, rtm.logout.result {code},
//                 rtm.join.result {channel, code}, rtm.leave.result {channel, code},
//                 rtm.message {channel, from, text}, rtm.send.result {id, code},
//                 rtm.state {state, reason}
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "mediahub/Hub.h"

namespace mediahub {

// Codes of the failure results (the messaging kit's own numbers).
enum RtmHubCode : int {
  kRtmOk = 0,
  kRtmInvalidArgument = 2,
  kRtmNotLoggedIn = 102,
  kRtmInvalidToken = 103,
  kRtmWrongAppId = 104,
};

// Every call with the hub's lock held (its own operations take it).
class RtmHubSide : public IHubSide {
 public:
  explicit RtmHubSide(Hub& hub) : hub_(hub) {}

  // Which logins are accepted: App ID (empty: any) and account -> token
  // (empty: any non-empty account). Any thread; takes the hub's lock.
  void Configure(const std::string& appId, const std::map<std::string, std::string>& accounts);
  // Replaces the rule above: (App ID, token, account) -> 0 or a failure code.
  void SetLoginRule(std::function<int(const std::string&, const std::string&, const std::string&)> rule);
  // A connection change for a logged-in account (state 5 also logs it out);
  // false when no member is logged in as that account.
  bool InjectConnectionState(const std::string& account, int state, int reason);

  void OnMessage(ConnId from, const Message& message) override;
  void OnDisconnect(ConnId conn) override;

 private:
  struct Member {
    std::string appId;
    std::string account;
    bool loggedIn = false;
    std::set<std::string> channels;
  };
  int _Decide(const std::string& appId, const std::string& token, const std::string& account) const;
  void _LogOut(ConnId conn, Member& member);

  Hub& hub_;
  std::string appId_;
  std::map<std::string, std::string> accounts_;
  std::function<int(const std::string&, const std::string&, const std::string&)> rule_;
  std::map<ConnId, Member> members_;
};

}  // namespace mediahub

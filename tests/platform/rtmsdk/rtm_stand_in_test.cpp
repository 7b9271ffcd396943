// The messaging kit's stand-in on the hub's messaging side: the login rule,
// and members of two processes' kind (a socket and in process) meeting on
// one hub.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "mediahub/HubSocket.h"
#include "mediahub/RtmHub.h"
#include "rtmsdk/RtmService.h"
#include "rtmsdk/RtmTesting.h"
#include "shared/WaitLimit.h"

namespace {

using namespace agora::rtm;
using ::testing::ElementsAre;

// Every sink call as a text, from the service's event thread.
class Sink : public IRtmServiceEventHandler, public IChannelEventHandler {
 public:
  void onLoginSuccess() override { Add("login"); }
  void onLoginFailure(int code) override { Add("loginFailed:" + std::to_string(code)); }
  void onLogout(int code) override { Add("logout:" + std::to_string(code)); }
  void onConnectionStateChanged(int state, int reason) override {
    Add("state:" + std::to_string(state) + ":" + std::to_string(reason));
  }
  void onJoinSuccess() override { Add("joined"); }
  void onJoinFailure(int code) override { Add("joinFailed:" + std::to_string(code)); }
  // The text is copied into the event during the callback, so the message is not needed
  // afterwards. "hello" from 1201 becomes "msg:1201:hello".
  void onMessageReceived(const char* userId, const IMessage* m) override {
    Add(std::string("msg:") + userId + ":" + m->getText());
  }
  // The message id is left out, so a successful send is always "sent:0".
  void onSendMessageResult(long long, int code) override { Add("sent:" + std::to_string(code)); }

  // Searches everything received so far, so an event that came before the call counts too. It
  // cannot tell a second occurrence from the first.
  bool WaitFor(const std::string& event) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(korvel_test::HangLimitMs()), [&] {
      for (auto& e : events_) {
        if (e == event) return true;
      }
      return false;
    });
  }
  // A copy taken under the lock, free to be searched while events keep coming.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  void Add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

// A service logged in as account and joined to channel "c".
struct Member {
  // Serves as handler for both the service and the channel. It is destroyed only after the
  // destructor's body has released the service that points to it.
  Sink sink;
  IRtmService* service = nullptr;
  IChannel* channel = nullptr;
  // The service is null when Join was never called or creation failed.
  ~Member() {
    if (service) service->release();
  }
  // Login is confirmed before the channel is created and joined. The default token suits a hub
  // without configured accounts. A failed ASSERT leaves only this function, not the calling test.
  void Join(const std::string& account, const std::string& token = "t") {
    service = createRtmService();
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(service->initialize("app", &sink), 0);
    ASSERT_EQ(service->login(token.c_str(), account.c_str()), 0);
    ASSERT_TRUE(sink.WaitFor("login")) << account;
    channel = service->createChannel("c", &sink);
    ASSERT_EQ(channel->join(), 0);
    ASSERT_TRUE(sink.WaitFor("joined")) << account;
  }
  // The message is released right after sending; the outcome arrives later as a "sent:" event in
  // the sink.
  void Say(const std::string& text) {
    IMessage* m = service->createMessage();
    m->setText(text.c_str());
    channel->sendMessage(m, SendMessageOptions{});
    m->release();
  }
};

// One login attempt and the result code the hub must answer with.
struct RuleCase {
  const char* name;
  std::string appId;
  std::string account;
  std::string token;
  int code;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RtmHubRuleTest : public ::testing::TestWithParam<RuleCase> {};

// Talks to the hub in raw messages without any service, so the login rule is tested on its own.
TEST_P(RtmHubRuleTest, ConfiguredAccountsDecideTheLogin) {
  mediahub::Hub hub;
  auto side = std::make_unique<mediahub::RtmHubSide>(hub);
  // Configured before the move below, after which the hub owns the side and this pointer is empty.
  side->Configure("app", {{"1201", "good"}});
  hub.AddSide("rtm.", std::move(side));
  struct Inbox : mediahub::IHubPeer {
    std::vector<mediahub::Message> got;
    void Deliver(const mediahub::Message& m) override { got.push_back(m); }
  } inbox;
  // Declared after the inbox, so the link is destroyed before the peer it delivers to.
  auto link = hub.Connect(&inbox);
  const RuleCase& c = GetParam();
  link->Send(mediahub::Message("rtm.login").SetText("appId", c.appId).SetText("account", c.account).SetText("token", c.token));
  // There is no wait, because the answer is delivered before Send returns.
  ASSERT_EQ(inbox.got.size(), 1u);
  EXPECT_EQ(inbox.got[0].type, "rtm.login.result");
  EXPECT_EQ(inbox.got[0].Int("code"), c.code);
}

// Each refused case changes one field of the accepted one. A wrong token and an unknown account
// share a code, while an empty account gets its own.
INSTANTIATE_TEST_SUITE_P(Rules, RtmHubRuleTest,
                         ::testing::ValuesIn(std::vector<RuleCase>{
                             {"Accepted", "app", "1201", "good", 0},
                             {"WrongToken", "app", "1201", "bad", mediahub::kRtmInvalidToken},
                             {"UnknownAccount", "app", "9999", "good", mediahub::kRtmInvalidToken},
                             {"OtherAppId", "other", "1201", "good", mediahub::kRtmWrongAppId},
                             {"NoAccount", "app", "", "good", mediahub::kRtmInvalidArgument},
                         }),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

TEST(RtmStandInTest, MembersOverTheSocketAndInProcessMeetOnOneHub) {
  const auto dir = std::filesystem::temp_directory_path() / ("korvel-rtm-hub-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  mediahub::Hub hub;
  // No accounts are configured on this side, so the members' default token "t" is enough to log
  // in.
  hub.AddSide("rtm.", std::make_unique<mediahub::RtmHubSide>(hub));
  mediahub::HubServer server(hub);
  std::string error;
  ASSERT_TRUE(server.Start((dir / "hub.sock").string(), error)) << error;
  ::setenv("KORVEL_MEDIA_HUB", server.Path().c_str(), 1);
  {
    // The inner block ends the members while the server still runs and the variable is still set.
    Member student, teacher, again;
    student.Join("1201");
    teacher.Join("4001");
    student.Say("hello");
    ASSERT_TRUE(teacher.sink.WaitFor("msg:1201:hello"));
    ASSERT_TRUE(student.sink.WaitFor("sent:0"));
    // Read once the send is confirmed, to check that the sender did not get its own message.
    const auto heard = student.sink.Events();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "msg:1201:hello"), 0) << "echoed to its sender";
    // A second login with the same account displaces the first, which sees it as "state:5:8".
    again.Join("1201");
    ASSERT_TRUE(student.sink.WaitFor("state:5:8")) << "the first login was not pushed out";
  }
  ::unsetenv("KORVEL_MEDIA_HUB");
  // The server stops before the folder that holds its socket is removed.
  server.Stop();
  std::filesystem::remove_all(dir);
}

TEST(RtmStandInTest, ScriptedResultsAndTheCallRecordNeverHoldTheToken) {
  rtm_testing::Reset();
  // Scripts the next login so that the call itself returns 0 and the failure comes through the
  // callback with code 103.
  rtm_testing::ScriptResult("login", 0, 1, 103);
  // Set up by hand, since Join would insist on a successful login. The destructor still releases
  // the service.
  Member m;
  m.service = createRtmService();
  ASSERT_EQ(m.service->initialize("secret-app", &m.sink), 0);
  ASSERT_EQ(m.service->login("secret-token", "1201"), 0);
  ASSERT_TRUE(m.sink.WaitFor("loginFailed:103"));
  // The app id and the token both contain "secret", so one search covers both in every recorded
  // call.
  for (const auto& call : rtm_testing::Calls()) {
    EXPECT_EQ(call.find("secret"), std::string::npos) << call;
  }
  // Clears the script and the record so that later tests start without them.
  rtm_testing::Reset();
}

}  // namespace

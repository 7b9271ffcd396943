#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "mediahub/Hub.h"
#include "mediahub/HubSocket.h"
#include "shared/WaitLimit.h"

namespace {

using mediahub::ConnId;
using mediahub::Message;

// A side that answers "t.ping" to its sender and tells every other
// connection "t.seen"; it records which connections ended.
class TestSide : public mediahub::IHubSide {
 public:
  explicit TestSide(mediahub::Hub& hub) : hub_(hub) {}
  void OnMessage(ConnId from, const Message& m) override {
    conns_.insert(from);
    hub_.SendTo(from, Message("t.pong").Set("n", m.Int("n")).SetText("text", m.Text("text")));
    for (ConnId other : conns_) {
      if (other != from) hub_.SendTo(other, Message("t.seen").Set("n", m.Int("n")));
    }
  }
  void OnDisconnect(ConnId conn) override {
    conns_.erase(conn);
    ended.push_back(conn);
  }
  std::vector<ConnId> ended;

 private:
  mediahub::Hub& hub_;
  std::set<ConnId> conns_;
};

// Collects deliveries; waits are bounded.
class Inbox : public mediahub::IHubPeer {
 public:
  void Deliver(const Message& m) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(m);
    cv_.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(korvel_test::HangLimitMs()), [&] { return messages_.size() >= count; });
  }
  std::vector<Message> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Message> messages_;
};

TEST(MessageCodecTest, RoundTripsNumbersAndTextsThatNeedEscaping) {
  Message m("rtc.join");
  m.Set("uid", 4294967295LL).Set("neg", -7).SetText("channel", "room \"1\"\n\xe8\xaf\xbe");
  Message back;
  ASSERT_TRUE(mediahub::DecodeMessage(mediahub::EncodeMessage(m), back));
  EXPECT_EQ(back.type, "rtc.join");
  EXPECT_EQ(back.Int("uid"), 4294967295LL);
  EXPECT_EQ(back.Int("neg"), -7);
  EXPECT_EQ(back.Text("channel"), m.Text("channel"));
  EXPECT_EQ(mediahub::EncodeMessage(m).find('\n'), std::string::npos) << "a message is one line";
}

TEST(MessageCodecTest, RefusesTextThatIsNoMessage) {
  const char* bad[] = {"", "[]", "{}", "{\"type\":\"\"}", "{\"type\":3}", "{\"type\":\"a\",\"i\":{\"x\":\"s\"}}",
                       "{\"type\":\"a\",\"t\":{\"x\":1}}", "{\"type\":\"a\",\"i\":[1]}", "{\"type\":\"a\",\"i\":{\"x\":1e300}}",
                       "{\"type\":\"a\""};
  for (const char* line : bad) {
    Message out;
    EXPECT_FALSE(mediahub::DecodeMessage(line, out)) << line;
  }
}

TEST(HubTest, RoutesBySidePrefixAndRefusesASecondSideOfOnePrefix) {
  mediahub::Hub hub;
  auto side = std::make_unique<TestSide>(hub);
  TestSide* sideRef = side.get();
  ASSERT_TRUE(hub.AddSide("t.", std::move(side)));
  EXPECT_FALSE(hub.AddSide("t.", std::make_unique<TestSide>(hub)));
  EXPECT_EQ(hub.Side("t."), sideRef);

  Inbox a, b;
  auto linkA = hub.Connect(&a);
  auto linkB = hub.Connect(&b);
  linkB->Send(Message("t.hello").Set("n", 0));
  linkA->Send(Message("other.ping").Set("n", 1));  // no side: dropped
  linkA->Send(Message("t.ping").Set("n", 2));
  ASSERT_TRUE(a.WaitFor(1));
  ASSERT_TRUE(b.WaitFor(2));
  EXPECT_EQ(a.Messages()[0].type, "t.pong");
  EXPECT_EQ(a.Messages()[0].Int("n"), 2);
  EXPECT_EQ(b.Messages()[1].type, "t.seen");

  linkA.reset();
  ASSERT_EQ(sideRef->ended.size(), 1u);
  linkB->Send(Message("t.ping").Set("n", 3));
  EXPECT_EQ(a.Messages().size(), 1u) << "an ended connection gets nothing more";
}

class HubSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("korvel-hub-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    auto side = std::make_unique<TestSide>(hub_);
    side_ = side.get();
    hub_.AddSide("t.", std::move(side));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string SocketPath() const { return (dir_ / "hub.sock").string(); }

  std::filesystem::path dir_;
  mediahub::Hub hub_;
  TestSide* side_ = nullptr;
};

TEST_F(HubSocketTest, MembersInTwoTransportsMeetInOneHub) {
  mediahub::HubServer server(hub_);
  std::string error;
  ASSERT_TRUE(server.Start(SocketPath(), error)) << error;

  Inbox remote, local;
  auto remoteLink = mediahub::ConnectToHub(SocketPath(), &remote, error);
  ASSERT_TRUE(remoteLink) << error;
  auto localLink = hub_.Connect(&local);
  localLink->Send(Message("t.hello"));
  remoteLink->Send(Message("t.ping").Set("n", 5).SetText("text", std::string(20000, 'x')));
  ASSERT_TRUE(remote.WaitFor(1)) << "no answer over the socket";
  EXPECT_EQ(remote.Messages()[0].Text("text").size(), 20000u);
  ASSERT_TRUE(local.WaitFor(2));
  EXPECT_EQ(local.Messages()[1].type, "t.seen");
  EXPECT_EQ(local.Messages()[1].Int("n"), 5);

  remoteLink.reset();
  for (int i = 0; i < korvel_test::HangLimitMs() / 10; ++i) {
    {
      auto lock = hub_.Lock();
      if (!side_->ended.empty()) break;
    }
    usleep(10 * 1000);
  }
  auto lock = hub_.Lock();
  EXPECT_EQ(side_->ended.size(), 1u) << "the server did not end the closed client's connection";
}

TEST_F(HubSocketTest, AClientSendingNoMessageIsDroppedAndOthersGoOn) {
  mediahub::HubServer server(hub_);
  std::string error;
  ASSERT_TRUE(server.Start(SocketPath(), error)) << error;
  int raw = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
  ASSERT_EQ(connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  timeval limit{5, 0};
  setsockopt(raw, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const char garbage[] = "not a message\n";
  ASSERT_EQ(write(raw, garbage, sizeof garbage - 1), ssize_t(sizeof garbage - 1));
  char c;
  EXPECT_EQ(read(raw, &c, 1), 0) << "the server kept a client that sent no message";
  close(raw);

  Inbox good;
  auto goodLink = mediahub::ConnectToHub(SocketPath(), &good, error);
  ASSERT_TRUE(goodLink);
  goodLink->Send(Message("t.ping").Set("n", 9));
  ASSERT_TRUE(good.WaitFor(1));
  EXPECT_EQ(good.Messages()[0].Int("n"), 9);
}

TEST_F(HubSocketTest, RefusesToBindOverAFileThatIsNoSocket) {
  std::filesystem::create_directories(dir_);
  { FILE* f = std::fopen(SocketPath().c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
  mediahub::HubServer server(hub_);
  std::string error;
  EXPECT_FALSE(server.Start(SocketPath(), error));
  EXPECT_TRUE(std::filesystem::is_regular_file(SocketPath())) << "the file was removed";
  Inbox peer;
  EXPECT_FALSE(mediahub::ConnectToHub(SocketPath(), &peer, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace

/*
 * Checks the message hub from the text form of a message up to members talking over a Unix socket.
 * A message goes from a link's Send to the side registered for its type prefix, here TestSide,
 * which answers through the hub into the Inbox of each member concerned. Members can join directly
 * or through HubServer and ConnectToHub, and both kinds meet in the same hub. Over the socket
 * things happen asynchronously, so tests wait on an Inbox with a time limit and take the hub's
 * lock before looking into TestSide. The line reader is also tested alone, with chosen splits of
 * its input.
 */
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

#include "GLogTesting.h"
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
    // Connections become known by sending. One that has never sent a message gets no "t.seen",
    // which is why tests let the listening member say "t.hello" first.
    conns_.insert(from);
    hub_.SendTo(from, Message("t.pong").Set("n", m.Int("n")).SetText("text", m.Text("text")));
    for (ConnId other : conns_) {
      if (other != from) hub_.SendTo(other, Message("t.seen").Set("n", m.Int("n")));
    }
  }
  void OnDisconnect(ConnId conn) override {
    // Without this, later messages would still be sent on to the ended connection.
    conns_.erase(conn);
    ended.push_back(conn);
  }
  // A list and not a flag, so a connection reported twice would show. With a server running, read
  // it only under the hub's lock.
  std::vector<ConnId> ended;

 private:
  // Not owned. The hub owns the side, so the reference lasts as long as the side does.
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
  void OnLinkLost() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted, so that a test can tell one notice from two.
    lost_++;
    cv_.notify_all();
  }
  bool WaitLost() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before sleeping, so a notice that came before the call is not
    // missed; false means the time ran out.
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return lost_ > 0; });
  }
  int Lost() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
  }
  // Counts all deliveries since the Inbox was made, not new ones: after one message, WaitFor(2)
  // waits for one more.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(korvel_test::HangLimitMs()), [&] { return messages_.size() >= count; });
  }
  // Returns a copy, so callers can index it without the lock while deliveries continue.
  std::vector<Message> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Message> messages_;
  int lost_ = 0;
};

TEST(MessageCodecTest, RoundTripsNumbersAndTextsThatNeedEscaping) {
  Message m("rtc.join");
  // 4294967295 does not fit a signed 32-bit integer, so a narrower type on the way would show. The
  // text has quotes, a line feed and bytes outside ASCII.
  m.Set("uid", 4294967295LL).Set("neg", -7).SetText("channel", "room \"1\"\n\xe8\xaf\xbe");
  Message back;
  ASSERT_TRUE(mediahub::DecodeMessage(mediahub::EncodeMessage(m), back));
  EXPECT_EQ(back.type, "rtc.join");
  EXPECT_EQ(back.Int("uid"), 4294967295LL);
  EXPECT_EQ(back.Int("neg"), -7);
  EXPECT_EQ(back.Text("channel"), m.Text("channel"));
  // Messages are separated by line feeds on the socket, so a raw one inside a text would split the
  // message in two.
  EXPECT_EQ(mediahub::EncodeMessage(m).find('\n'), std::string::npos) << "a message is one line";
}

TEST(MessageCodecTest, RefusesTextThatIsNoMessage) {
  // Besides broken or empty input, these cover a missing, empty or non-text type, a text where "i"
  // needs a number, a number where "t" needs a text, an "i" that is no object, and a number far
  // beyond 64 bits.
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
  // Taken before the move; it stays valid because the hub keeps the side.
  TestSide* sideRef = side.get();
  ASSERT_TRUE(hub.AddSide("t.", std::move(side)));
  EXPECT_FALSE(hub.AddSide("t.", std::make_unique<TestSide>(hub)));
  EXPECT_EQ(hub.Side("t."), sideRef);

  // Declared before the links, so the links are destroyed first and the hub never holds a pointer
  // to a dead Inbox.
  Inbox a, b;
  auto linkA = hub.Connect(&a);
  auto linkB = hub.Connect(&b);
  // This makes b known to the side and brings it a "t.pong". The later ping from a then gives b
  // its second message, the "t.seen" at index 1.
  linkB->Send(Message("t.hello").Set("n", 0));
  linkA->Send(Message("other.ping").Set("n", 1));  // no side: dropped
  linkA->Send(Message("t.ping").Set("n", 2));
  ASSERT_TRUE(a.WaitFor(1));
  ASSERT_TRUE(b.WaitFor(2));
  EXPECT_EQ(a.Messages()[0].type, "t.pong");
  // The first answer carries 2, so the message numbered 1 was not answered.
  EXPECT_EQ(a.Messages()[0].Int("n"), 2);
  EXPECT_EQ(b.Messages()[1].type, "t.seen");

  linkA.reset();
  // Read without waiting: on a direct connection the side must have been told by the time reset
  // returns.
  ASSERT_EQ(sideRef->ended.size(), 1u);
  linkB->Send(Message("t.ping").Set("n", 3));
  EXPECT_EQ(a.Messages().size(), 1u) << "an ended connection gets nothing more";
}

class HubSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test runs going on at the same time out of each other's folders.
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
  // Points into hub_, which owns the side.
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
  // The long text makes it likely that the message arrives in several reads and has to be put
  // together again.
  remoteLink->Send(Message("t.ping").Set("n", 5).SetText("text", std::string(20000, 'x')));
  ASSERT_TRUE(remote.WaitFor(1)) << "no answer over the socket";
  EXPECT_EQ(remote.Messages()[0].Text("text").size(), 20000u);
  ASSERT_TRUE(local.WaitFor(2));
  EXPECT_EQ(local.Messages()[1].type, "t.seen");
  EXPECT_EQ(local.Messages()[1].Int("n"), 5);

  remoteLink.reset();
  // The server notices the closed socket in its own time, so this looks every 10 ms up to the
  // limit. The inner block releases the lock before the sleep, giving the server a chance to
  // report the end.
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
  // If the server kept the connection open, read would give up after 5 seconds with -1 and fail
  // the check instead of hanging.
  setsockopt(raw, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const char garbage[] = "not a message\n";
  // The terminating zero of the array is left out.
  ASSERT_EQ(write(raw, garbage, sizeof garbage - 1), ssize_t(sizeof garbage - 1));
  char c;
  // A result of 0 is the end of the stream, meaning the server closed its end.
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
  // A refusal alone is not enough: the file in the way must still be there afterwards.
  EXPECT_TRUE(std::filesystem::is_regular_file(SocketPath())) << "the file was removed";
  Inbox peer;
  EXPECT_FALSE(mediahub::ConnectToHub(SocketPath(), &peer, error));
  EXPECT_FALSE(error.empty());
}

struct LineCase {
  const char* name;
  std::vector<std::string> chunks;  // as the reads come
  std::vector<long long> delivered;  // "n" of each message that came through
  int skipped;                       // log lines said
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

std::string Line(long long n) { return mediahub::EncodeMessage(Message("t.x").Set("n", n)) + "\n"; }

std::vector<LineCase> LineCases() {
  // Just over the limit. The case with many reads cuts it at 40000, and substr throws if the text
  // is shorter than that, so kMaxMessageBytes must not fall below 39990.
  const std::string tooLong(mediahub::kMaxMessageBytes + 10, 'x');
  // A line ends only at its line feed. In OverlongLineOverManyReads the two halves and the second
  // copy of the long text are thus one line and cost one log line, though together they pass the
  // limit twice. An unfinished line, as in NoEndYet, is neither delivered nor logged.
  return {
      {"GoodLines", {Line(1) + Line(2)}, {1, 2}, 0},
      {"GarbageBetween", {Line(1) + "not a message\n" + Line(2)}, {1, 2}, 1},
      {"EmptyLine", {Line(1) + "\n" + Line(2)}, {1, 2}, 1},
      {"SplitAcrossReads", {Line(1).substr(0, 5), Line(1).substr(5) + Line(2)}, {1, 2}, 0},
      {"OverlongLineInOneRead", {Line(1) + tooLong + "\n" + Line(2)}, {1, 2}, 1},
      {"OverlongLineOverManyReads",
       {Line(1) + tooLong.substr(0, 40000), tooLong.substr(40000), tooLong + "\n" + Line(2)},
       {1, 2},
       1},
      {"NoEndYet", {Line(1) + "{\"type\":"}, {1}, 0},
  };
}

class HubLineReaderTest : public ::testing::TestWithParam<LineCase> {};

// A bad or over-long line costs that line only; reading goes on.
TEST_P(HubLineReaderTest, BadLinesAreSkippedWithALogLineAndReadingGoesOn) {
  glog_testing::LogCapture capture;
  // One reader takes all chunks of a case, because it has to carry an unfinished line over from
  // one Take to the next.
  mediahub::HubLineReader reader;
  std::vector<long long> got;
  for (const std::string& chunk : GetParam().chunks) {
    reader.Take(chunk.data(), chunk.size(), [&](const Message& m) { got.push_back(m.Int("n")); });
  }
  EXPECT_EQ(got, GetParam().delivered);
  int said = 0;
  // Adds 1 for each captured line that begins with the prefix; other log lines do not count.
  for (const auto& line : capture.Lines()) said += line.find("hub link: ") == 0;
  EXPECT_EQ(said, GetParam().skipped);
}

INSTANTIATE_TEST_SUITE_P(Lines, HubLineReaderTest, ::testing::ValuesIn(LineCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A hub that sends garbage is skipped over; a hub that goes away is told to
// the member once, and a link ended by its owner tells nothing.
TEST_F(HubSocketTest, AMemberReadsOnPastBadLinesAndHearsTheHubGo) {
  // The test plays the hub itself on a bare socket, so it can send bytes that are no message.
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  Inbox member;
  std::string error;
  auto link = mediahub::ConnectToHub(SocketPath(), &member, error);
  ASSERT_TRUE(link) << error;
  // The connection was already complete in the listen queue, so ConnectToHub could return before
  // this accept, all on one thread.
  const int hub = accept(listener, nullptr, nullptr);
  ASSERT_GE(hub, 0);
  const std::string bytes = Line(1) + "garbage\n" + std::string(mediahub::kMaxMessageBytes * 2, 'y') + "\n" + Line(2);
  ASSERT_EQ(write(hub, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ASSERT_TRUE(member.WaitFor(2)) << "reading stopped at the bad line";
  EXPECT_EQ(member.Messages()[1].Int("n"), 2);
  EXPECT_EQ(member.Lost(), 0);
  close(hub);
  ASSERT_TRUE(member.WaitLost()) << "the hub's end was not told";
  EXPECT_EQ(member.Lost(), 1);
  link.reset();
  // Ending the link after the hub has gone must not add a second notice.
  EXPECT_EQ(member.Lost(), 1);

  // Ended by its owner: nothing is told.
  Inbox other;
  auto second = mediahub::ConnectToHub(SocketPath(), &other, error);
  ASSERT_TRUE(second);
  const int hub2 = accept(listener, nullptr, nullptr);
  // The owner has to end the link before hub2 is closed; the other way round, the hub's going
  // would be a real loss and would be told.
  second.reset();
  EXPECT_EQ(other.Lost(), 0);
  close(hub2);
  close(listener);
}

}  // namespace

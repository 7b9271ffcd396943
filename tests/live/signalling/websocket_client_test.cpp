// The websocket client against the local service's signalling endpoint: what
// the server sees (paths, frames in order, close codes) and what reaches the
// client's callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "GLogTesting.h"
#include "signalling/LWSWebsocketClient.h"
#include "signalling/LWSWebsocketSignalling.h"
#include "signalling/SignallingSettings.h"
#include "support/WsPeer.h"
#include "shared/WaitLimit.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// What the client's callbacks reported; any thread writes, the test reads.
struct Seen {
  std::mutex mutex;
  std::condition_variable cv;
  int opens = 0;
  int closes = 0;
  std::vector<int> errors;
  std::vector<std::string> messages;

  void Attach(LWSWebsocketClient& client) {
    client.SetCallbacks(
        [this] { Bump([&] { opens++; }); }, [this] { Bump([&] { closes++; }); },
        [this](LWSWebsocketClient::ErrorType e) { Bump([&] { errors.push_back(int(e)); }); },
        [this](std::string text) { Bump([&] { messages.push_back(std::move(text)); }); });
  }
  template <typename F>
  void Bump(F f) {
    // The change and the notify happen under the mutex, so a thread in Wait cannot test its
    // condition, miss the change and then sleep through the wake-up.
    std::lock_guard<std::mutex> lock(mutex);
    f();
    cv.notify_all();
  }
  template <typename P>
  bool Wait(P pred, unsigned limitMs = korvel_test::HangLimitMs()) {
    std::unique_lock<std::mutex> lock(mutex);
    // wait_for tests pred before it sleeps, so an event that came before the call is not missed,
    // and it returns the last result of pred, false on a timeout.
    return cv.wait_for(lock, std::chrono::milliseconds(limitMs), pred);
  }
};

// Builds the address with the adapter's own BuildUri and the current settings, so the time and
// proof are fresh at each call. A base ending in /sig becomes /sig/1201/0/10088/, then the time
// and the proof.
std::string LoginUri(const std::string& base, const std::string& lesson = "10088") {
  const auto& s = KRV::CSignallingSettings::Instance();
  return CLWSWebsocketSignalling::BuildUri(base, 1201, 0, lesson, std::time(nullptr), s.ProofMultiplier(),
                                           s.ProofAddend());
}

// One local service serves the whole suite, while the client library's service is started and
// stopped around each test. Clearing the record in SetUp lets a test count events from zero.
class WebsocketClientTest : public ::testing::Test {
 protected:
  // The parameterised suites below derive from this fixture, so googletest runs this pair again
  // for each of them on the same static pointer.
  static void SetUpTestSuite() { peer_ = new sigtest::WsPeer(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(peer_->ok()) << peer_->service().error();
    peer_->Clear();
    ASSERT_TRUE(LwsServiceStart("", "", peer_->service().caFile()));
  }
  // Some tests have already stopped the service themselves, so the stop has to accept a second
  // call.
  void TearDown() override { LwsServiceStop(); }

  // Opens client on a login address of the service; fails the test otherwise.
  void Open(LWSWebsocketClient& client, Seen& seen, const std::string& base) {
    seen.Attach(client);
    client.SetUri(LoginUri(base));
    client.Connect();
    // Waiting for an error as well as an open makes a failed connect show at once, with its error
    // code, and not after the whole limit.
    ASSERT_TRUE(seen.Wait([&] { return seen.opens == 1 || !seen.errors.empty(); })) << "no open within the limit";
    ASSERT_EQ(seen.opens, 1) << "error " << (seen.errors.empty() ? 0 : seen.errors[0]);
    ASSERT_EQ(client.GetState(), LWSWebsocketClient::kOpen);
  }

  static sigtest::WsPeer* peer_;
};

sigtest::WsPeer* WebsocketClientTest::peer_ = nullptr;

TEST_F(WebsocketClientTest, ThreeTextsSentWhileOpenArriveAsThreeFramesInOrder) {
  LWSWebsocketClient client;
  Seen seen;
  Open(client, seen, peer_->service().WsUrl("/sig"));
  EXPECT_TRUE(client.Send("one"));
  EXPECT_TRUE(client.Send("two"));
  EXPECT_TRUE(client.Send("three"));
  EXPECT_FALSE(client.Send("")) << "an empty text is not sent";
  ASSERT_TRUE(peer_->WaitForCount("in", 3));
  std::vector<std::string> texts;
  for (auto& e : peer_->Events("in")) texts.push_back(e.text);
  EXPECT_THAT(texts, ElementsAre("one", "two", "three"));
}

TEST_F(WebsocketClientTest, CloseSendsStatus1000AndNoCallbackFollows) {
  LWSWebsocketClient client;
  Seen seen;
  Open(client, seen, peer_->service().WsUrl("/sig"));
  client.Close();
  EXPECT_EQ(client.GetState(), LWSWebsocketClient::kClosed);
  EXPECT_FALSE(client.Send("late"));
  // Waiting for the end of the connection makes the record final, so a missing close frame shows
  // up as zero "close" events.
  ASSERT_TRUE(peer_->WaitForCount("closed", 1)) << "the server never saw the connection end";
  auto closes = peer_->Events("close");
  ASSERT_EQ(closes.size(), 1u) << "no close frame reached the server";
  EXPECT_EQ(closes[0].code, 1000);
  // The server's answer to the close frame reaches nobody: a round trip of
  // another connection through the same service thread comes after it.
  LWSWebsocketClient other;
  Seen otherSeen;
  Open(other, otherSeen, peer_->service().WsUrl("/sig"));
  std::lock_guard<std::mutex> lock(seen.mutex);
  EXPECT_EQ(seen.closes, 0);
  EXPECT_TRUE(seen.errors.empty());
}

TEST_F(WebsocketClientTest, SendWhileConnectingAnswersFalse) {
  LWSWebsocketClient client;
  Seen seen;
  seen.Attach(client);
  // This port leaves the handshake unanswered, so the client is still connecting when the next
  // lines look; an answering port could open or fail in between.
  client.SetUri("ws://127.0.0.1:" + std::to_string(peer_->service().wsHangPort()) + "/sig/1/0/1/1/x");
  client.Connect();
  EXPECT_EQ(client.GetState(), LWSWebsocketClient::kConnecting);
  EXPECT_FALSE(client.Send("hello"));
  client.Close();
}

TEST_F(WebsocketClientTest, PathIsSentWithItsLeadingSlash) {
  LWSWebsocketClient client;
  Seen seen;
  seen.Attach(client);
  client.SetUri(peer_->service().WsUrl("/a/b"));
  client.Connect();
  // The service refuses this path, and by the time the refusal is recorded the upgrade event can
  // be read.
  ASSERT_TRUE(peer_->WaitForCount("refused", 1));
  EXPECT_EQ(peer_->Events("upgrade").at(0).path, "/a/b");
  EXPECT_EQ(peer_->Events("upgrade").at(0).scheme, "ws");
  ASSERT_TRUE(seen.Wait([&] { return !seen.errors.empty(); })) << "a refused upgrade must report an error";
  EXPECT_EQ(seen.errors[0], LWSWebsocketClient::kConnectFailed);
  EXPECT_EQ(client.GetState(), LWSWebsocketClient::kClosed);
}

struct UriCase {
  const char* name;
  std::string uri;
  int error;
};

// googletest finds this by the argument's type and prints the case name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const UriCase& c, std::ostream* os) { *os << c.name; }

class WebsocketClientUriTest : public WebsocketClientTest, public ::testing::WithParamInterface<UriCase> {};

TEST_P(WebsocketClientUriTest, UnusableUriReportsItsErrorAtOnceWithoutNetwork) {
  LWSWebsocketClient client;
  Seen seen;
  seen.Attach(client);
  client.SetUri(GetParam().uri);
  client.Connect();
  // Reported on this thread, before Connect returns.
  ASSERT_EQ(seen.errors.size(), 1u);
  EXPECT_EQ(seen.errors[0], GetParam().error);
  EXPECT_EQ(client.GetState(), LWSWebsocketClient::kClosed);
  EXPECT_TRUE(peer_->Events("upgrade").empty());
}

// Two kinds of mistake are told apart: a foreign scheme such as http gives kBadScheme, while an
// empty address or a good scheme with an unusable rest gives kBadUri. PathTooLong has 401
// characters from its slash on.
INSTANTIATE_TEST_SUITE_P(
    Uris, WebsocketClientUriTest,
    ::testing::ValuesIn(std::vector<UriCase>{
        {"Empty", "", LWSWebsocketClient::kBadUri},
        {"HttpScheme", "http://127.0.0.1:1/x", LWSWebsocketClient::kBadScheme},
        {"FtpScheme", "ftp://127.0.0.1/x", LWSWebsocketClient::kBadScheme},
        {"NoAddress", "ws://", LWSWebsocketClient::kBadUri},
        {"PathTooLong", "ws://127.0.0.1:1/" + std::string(400, 'p'), LWSWebsocketClient::kBadUri},
    }),
    [](const ::testing::TestParamInfo<UriCase>& info) { return info.param.name; });

TEST_F(WebsocketClientTest, WssOpensWithTheTestCaAndVerifiesTheHost) {
  LWSWebsocketClient client;
  Seen seen;
  Open(client, seen, peer_->service().WssUrl("/sig", "localhost"));
  EXPECT_EQ(peer_->Events("upgrade").at(0).scheme, "wss");
}

TEST_F(WebsocketClientTest, WssWithoutTheTestCaIsRefused) {
  // SetUp has started the service with the test CA, and the CA is an argument of the start, so it
  // takes a stop and a new start to run without it.
  LwsServiceStop();
  ASSERT_TRUE(LwsServiceStart("", "", ""));  // the system's trust store only
  LWSWebsocketClient client;
  Seen seen;
  seen.Attach(client);
  client.SetUri(LoginUri(peer_->service().WssUrl("/sig", "localhost")));
  client.Connect();
  ASSERT_TRUE(seen.Wait([&] { return !seen.errors.empty() || seen.opens; }));
  EXPECT_EQ(seen.opens, 0);
  ASSERT_EQ(seen.errors.size(), 1u);
  EXPECT_EQ(seen.errors[0], LWSWebsocketClient::kConnectFailed);
  EXPECT_TRUE(peer_->Events("open").empty());
}

TEST_F(WebsocketClientTest, ASecondConnectWhileConnectingLeavesOneConnection) {
  LWSWebsocketClient client;
  Seen seen;
  seen.Attach(client);
  client.SetUri(LoginUri(peer_->service().WsUrl("/sig")));
  client.Connect();
  client.Connect();
  ASSERT_TRUE(seen.Wait([&] { return seen.opens >= 1; }));
  // Whatever the first attempt reached, it ends; only one stays open.
  ASSERT_TRUE(peer_->WaitFor([](const std::vector<sigtest::WsEvent>& events) {
    // Opens less ends gives the connections still up: open, closed, open counts 1 - 1 + 1 = 1,
    // while two live ones count 2 and keep the wait going.
    int open = 0;
    for (auto& e : events) open += e.kind == "open" ? 1 : e.kind == "closed" ? -1 : 0;
    return open == 1;
  }));
  EXPECT_EQ(seen.opens, 1);
  EXPECT_TRUE(client.Send("only"));
  ASSERT_TRUE(peer_->WaitForCount("in", 1));
}

TEST_F(WebsocketClientTest, AMissingCaFileStillLetsPlainWebsocketsOpen) {
  LwsServiceStop();
  // The start succeeds although the file does not exist; a ws address needs no certificate check.
  ASSERT_TRUE(LwsServiceStart("", "", "/nonexistent/ca-bundle.crt"));
  LWSWebsocketClient client;
  Seen seen;
  Open(client, seen, peer_->service().WsUrl("/sig"));
}

TEST_F(WebsocketClientTest, LargeFrameFromTheServerArrivesWhole) {
  LWSWebsocketClient client;
  Seen seen;
  Open(client, seen, peer_->service().WsUrl("/sig"));
  ASSERT_EQ(peer_->SendBytes(5000), 1);
  ASSERT_TRUE(seen.Wait([&] { return !seen.messages.empty(); }));
  // Pieces would fail here either way: by a count above 1, or by a first message shorter than 5000
  // bytes.
  ASSERT_EQ(seen.messages.size(), 1u) << "the frame came in pieces";
  ASSERT_EQ(seen.messages[0].size(), 5000u);
  EXPECT_EQ(seen.messages[0].substr(0, 3), "abc");
}

TEST_F(WebsocketClientTest, FrameOverOneMebibyteIsDroppedAndTheNextArrives) {
  LWSWebsocketClient client;
  Seen seen;
  Open(client, seen, peer_->service().WsUrl("/sig"));
  // 1048577 bytes, one over the limit. The short text is queued behind it on the same connection,
  // so its arrival shows that the large frame has been handled, and no fixed sleep is needed.
  ASSERT_EQ(peer_->SendBytes((1 << 20) + 1), 1);
  ASSERT_EQ(peer_->Send("after"), 1);
  ASSERT_TRUE(seen.Wait([&] { return !seen.messages.empty(); }));
  EXPECT_THAT(seen.messages, ElementsAre("after"));
  EXPECT_EQ(client.GetState(), LWSWebsocketClient::kOpen);
}

TEST_F(WebsocketClientTest, ServerCloseReachesTheCloseCallback) {
  LWSWebsocketClient client;
  Seen seen;
  Open(client, seen, peer_->service().WsUrl("/sig"));
  ASSERT_EQ(peer_->Drop(), 1);
  ASSERT_TRUE(seen.Wait([&] { return seen.closes == 1; })) << "no close callback";
  EXPECT_EQ(client.GetState(), LWSWebsocketClient::kClosed);
}

TEST_F(WebsocketClientTest, CloseWhileConnectingDropsTheConnection) {
  LWSWebsocketClient client;
  Seen seen;
  seen.Attach(client);
  client.SetUri("ws://127.0.0.1:" + std::to_string(peer_->service().wsHangPort()) + "/sig/1/0/1/1/x");
  client.Connect();
  client.Close();
  EXPECT_EQ(client.GetState(), LWSWebsocketClient::kClosed);
  // A new connect on the same client still works.
  Open(client, seen, peer_->service().WsUrl("/sig"));
}

// Logout closes and the program stops the context at once: the close still
// leaves with status 1000, every time.
TEST_F(WebsocketClientTest, CloseThenStopAtOnceSendsStatus1000EveryRound) {
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    // SetUp started the service for round 0; each later round follows a stop and needs its own
    // start.
    if (round > 0) {
      ASSERT_TRUE(LwsServiceStart("", "", peer_->service().caFile()));
    }
    LWSWebsocketClient client;
    Seen seen;
    Open(client, seen, peer_->service().WsUrl("/sig"));
    client.Close();
    // Nothing waits between the close and the stop, so the stop itself must let the queued close
    // frame out.
    LwsServiceStop();
    // The record is not cleared between rounds, so the count grows: round 0 waits for 1 end, round
    // 24 for 25.
    ASSERT_TRUE(peer_->WaitForCount("closed", size_t(round + 1))) << "round " << round;
  }
  const auto closes = peer_->Events("close");
  ASSERT_EQ(closes.size(), size_t(kRounds)) << "a round ended without a close frame";
  for (const auto& e : closes) EXPECT_EQ(e.code, 1000);
}

TEST_F(WebsocketClientTest, StopWithAConnectionStillOpenClosesItWith1000) {
  LWSWebsocketClient client;
  Seen seen;
  Open(client, seen, peer_->service().WsUrl("/sig"));
  LwsServiceStop();
  ASSERT_TRUE(peer_->WaitForCount("closed", 1));
  ASSERT_EQ(peer_->Events("close").size(), 1u);
  EXPECT_EQ(peer_->Events("close")[0].code, 1000);
  std::lock_guard<std::mutex> lock(seen.mutex);
  EXPECT_EQ(seen.closes, 0) << "no callback after the stop";
}

TEST_F(WebsocketClientTest, BinaryFramesAreDroppedWithOneLogLine) {
  glog_testing::LogCapture capture;
  LWSWebsocketClient client;
  Seen seen;
  Open(client, seen, peer_->service().WsUrl("/sig"));
  // The payload would pass as JSON text, so the frame's binary type is the reason for the drop,
  // not its content.
  ASSERT_EQ(peer_->SendBinary("{\"cmdType\":\"binary\"}"), 1);
  ASSERT_EQ(peer_->SendBinary("again"), 1);
  ASSERT_EQ(peer_->Send("text"), 1);
  ASSERT_TRUE(seen.Wait([&] { return !seen.messages.empty(); }));
  EXPECT_THAT(seen.messages, ElementsAre("text"));
  int said = 0;
  for (const auto& line : capture.Lines()) said += line.find("binary frame dropped") != std::string::npos;
  EXPECT_EQ(said, 1);
  EXPECT_EQ(client.GetState(), LWSWebsocketClient::kOpen);
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::string escaped;  // in the log line
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class WebsocketClientUtf8Test : public WebsocketClientTest, public ::testing::WithParamInterface<Utf8Case> {};

// A text frame that is not UTF-8 reaches nobody, and the log shows its bytes
// escaped, never raw.
TEST_P(WebsocketClientUtf8Test, InvalidTextIsDroppedAndLoggedEscaped) {
  glog_testing::LogCapture capture;
  LWSWebsocketClient client;
  Seen seen;
  Open(client, seen, peer_->service().WsUrl("/sig"));
  ASSERT_EQ(peer_->Send(GetParam().bytes), 1);
  // Valid text sent behind the bad frame on the same connection: when it arrives, the bad one has
  // been dropped and logged. Its three bytes after the space are one character.
  ASSERT_EQ(peer_->Send("after \xE8\xAF\xBE"), 1);
  ASSERT_TRUE(seen.Wait([&] { return !seen.messages.empty(); }));
  EXPECT_THAT(seen.messages, ElementsAre("after \xE8\xAF\xBE")) << "valid UTF-8 passes";
  EXPECT_TRUE(capture.Contains("not UTF-8: " + GetParam().escaped)) << ::testing::PrintToString(capture.Lines());
  EXPECT_THAT(capture.Lines(), Each(Not(HasSubstr(GetParam().bytes))));
}

// Each row breaks UTF-8 in its own way: E8 opens a three-byte sequence that ends after two, C0 AF
// spells a slash in two bytes, ED A0 80 is U+D800, and F4 90 80 80 is U+110000, one past the last
// code point. In the log a backslash becomes \x5c, so it cannot be taken for the start of an
// escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, WebsocketClientUtf8Test,
    ::testing::ValuesIn(std::vector<Utf8Case>{
        {"StrayByte", "{\"a\":\"\xFF\"}", "{\"a\":\"\\xff\"}"},
        {"CutSequence", "ab\xE8\xAF", "ab\\xe8\\xaf"},
        {"Overlong", "\xC0\xAFx", "\\xc0\\xafx"},
        {"Surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"PastTheLastCodePoint", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"ControlAndBackslash", "\x01\\\xFE", "\\x01\\x5c\\xfe"},
    }),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

// The library logs only its warnings and errors: its notices may hold a
// request path, and with it a login proof.
TEST_F(WebsocketClientTest, OnlyTheLibrarysWarningsAndErrorsReachTheLog) {
  LWSWebsocketClient client;
  Seen seen;
  Open(client, seen, peer_->service().WsUrl("/sig"));  // the context exists
  glog_testing::LogCapture capture;
  lwsl_notice("notice probe\n");
  lwsl_info("info probe\n");
  // The run has 32 hex digits, the length of a login proof.
  lwsl_warn("warn probe 0123456789abcdef0123456789abcdef\n");
  lwsl_err("err probe\n");
  EXPECT_FALSE(capture.Contains("notice probe"));
  EXPECT_FALSE(capture.Contains("info probe"));
  EXPECT_TRUE(capture.Contains("lws: warn probe ***")) << "a proof-shaped run is masked";
  EXPECT_TRUE(capture.Contains("lws: err probe"));
}

// A server that goes silent without closing is noticed by the library's
// ping: the connection counts as closed. An answering server stays open.
TEST_F(WebsocketClientTest, ASilentServerIsLostAfterTheUnansweredPing) {
  LwsServiceStop();
  // Far shorter than the 30 and 40 put back below, so the test can see a hang-up. The values are
  // set while the service is stopped, before the start that is to use them.
  LwsSetLiveness(1, 2);
  ASSERT_TRUE(LwsServiceStart("", "", peer_->service().caFile()));
  LWSWebsocketClient quiet, silent;
  Seen quietSeen, silentSeen;
  Open(quiet, quietSeen, peer_->service().WsUrl("/sig"));
  // Past the hang-up time with answered pings: still open.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(quiet.GetState(), LWSWebsocketClient::kOpen);
  // Silence applies to every connection, so this one ends before the server goes quiet; the later
  // check for zero closes is about its answered pings and its own Close.
  quiet.Close();
  Open(silent, silentSeen, peer_->service().WsUrl("/sig"));
  peer_->Silence(true);
  // The result is kept and asserted after the clean-up: the service is shared and the liveness
  // values outlive this test, so an early return would leave both changed for later tests.
  const bool lost = silentSeen.Wait([&] { return silentSeen.closes == 1; }, 20000);
  peer_->Silence(false);
  LwsServiceStop();
  LwsSetLiveness(30, 40);
  ASSERT_TRUE(lost) << "the silent server was never noticed";
  EXPECT_EQ(silent.GetState(), LWSWebsocketClient::kClosed);
  std::lock_guard<std::mutex> lock(quietSeen.mutex);
  EXPECT_EQ(quietSeen.closes, 0);
}

}  // namespace

// The transfer functions against the local service over HTTPS with full
// certificate and host-name checks.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include "windows.h"

#include "common/Convert.h"
#include "common/ServiceSettings.h"
#include "transfer_fixture.h"

namespace {

using transfer_test::Generated;
using transfer_test::JsonString;
using transfer_test::ParseJson;
using transfer_test::ReadFile;

// Adds nothing to ServiceTest. The new name only gives these tests a suite of their own; Url,
// dir_, service_ and Stat come from the base.
class HttpTransferTest : public transfer_test::ServiceTest {};

// A loopback port nobody listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed addr leaves the port at 0, so bind picks a free one, and getsockname then reads
  // back which port it was.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // listen was never called and the socket is closed here, so a later connection to this port is
  // refused at once instead of hanging.
  close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(HttpTransferTest, GetSendsTheCookieAndReturnsTheBody) {
  // The old text shows that the reply is replaced and not appended to: anything left in front of
  // the answer would spoil the JSON parsed below.
  std::string reply = "old";
  ASSERT_TRUE(HttpGet(Url("/echo?lesson=9"), "token=abc; uid=7", reply));
  auto json = ParseJson(reply);
  ASSERT_TRUE(json) << reply;
  EXPECT_EQ(JsonString(json.get(), "method"), "GET");
  const cJSON* headers = cJSON_GetObjectItem(json.get(), "headers");
  EXPECT_EQ(JsonString(headers, "cookie"), "token=abc; uid=7");
  EXPECT_EQ(JsonString(cJSON_GetObjectItem(json.get(), "query"), "lesson"), "9");
}

TEST_F(HttpTransferTest, PostSendsBodyUpToItsFirstZeroByteWithTheHeaderLine) {
  // Built in pieces because a single literal would end at its first zero byte. The string holds 7
  // + 1 + 6 = 14 bytes, and only the first 7 are expected to reach the service.
  std::string body = std::string("a=1&b=2") + '\0' + "hidden";
  std::string reply;
  ASSERT_TRUE(HttpPost(Url("/echo"), "sid=1", body, reply, "Content-Type: application/x-www-form-urlencoded;"));
  auto json = ParseJson(reply);
  ASSERT_TRUE(json) << reply;
  EXPECT_EQ(JsonString(json.get(), "method"), "POST");
  EXPECT_EQ(JsonString(json.get(), "body"), "a=1&b=2");
  const cJSON* headers = cJSON_GetObjectItem(json.get(), "headers");
  // The header line goes out as the caller wrote it, down to the trailing semicolon.
  EXPECT_EQ(JsonString(headers, "content-type"), "application/x-www-form-urlencoded;");
  EXPECT_EQ(JsonString(headers, "cookie"), "sid=1");
}

TEST_F(HttpTransferTest, AnyCompletedTransferSucceedsAndOnlySuccessReplacesTheReply) {
  std::string reply = "old";
  // An HTTP error status still counts as a completed transfer for HttpGet: it returns true and
  // hands over the error body. HttpDownloadToFile differs and reports such a status as a failure.
  ASSERT_TRUE(HttpGet(Url("/status/500?body=broken"), "", reply));
  EXPECT_EQ(reply, "broken");
  // The reply still holds "broken" here, so an empty answer has to clear it and not leave it
  // alone.
  ASSERT_TRUE(HttpPost(Url("/empty"), "", "x=1", reply, ""));
  EXPECT_EQ(reply, "");

  // From here on the connection itself fails, so both calls must return false and leave the
  // caller's text untouched.
  reply = "kept";
  const std::string closed = "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/echo";
  EXPECT_FALSE(HttpGet(closed, "", reply));
  EXPECT_FALSE(HttpPost(closed, "", "x", reply, ""));
  EXPECT_EQ(reply, "kept");
}

TEST_F(HttpTransferTest, CertificatesAreCheckedAgainstTheConfiguredBundle) {
  std::string reply = "kept";
  // The system's own store does not vouch for the test CA.
  KRV::CServiceSettings::Instance().SetCaBundle("");
  EXPECT_FALSE(HttpGet(Url("/echo"), "", reply));
  // HttpGet reports a bool, while the download returns a code with 0 for success, so a refusal
  // reads as false above and as non-zero here.
  EXPECT_NE(HttpDownloadToFile(Url("/gen/10"), "", (dir_ / "f").wstring(), nullptr, nullptr), 0);
  EXPECT_EQ(reply, "kept");
}

TEST_F(HttpTransferTest, DownloadWritesTheFileAndFailsOnErrorStatuses) {
  const auto path = dir_ / "file.bin";
  EXPECT_EQ(HttpDownloadToFile(Url("/gen/100000"), "", path.wstring(), nullptr, nullptr), 0);
  EXPECT_EQ(ReadFile(path), Generated(100000));

  // The same path is used again on purpose. It holds 100000 bytes from the download above, so a
  // size of 0 afterwards shows that the file is emptied before the transfer and that the error
  // body is not written into it.
  EXPECT_EQ(HttpDownloadToFile(Url("/status/404"), "", path.wstring(), nullptr, nullptr),
            CURLE_HTTP_RETURNED_ERROR);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// A 304 is a successful transfer with result 0, so the caller must look at the status to tell "not
// changed" from a real but empty file. The second case then fills the same path with 5000 bytes,
// which shows that the empty file does not get in the way of a later download.
TEST_F(HttpTransferTest, ConditionalDownloadGives304WithAnEmptyFile) {
  const auto path = dir_ / "icon.png";
  struct Case {
    const char* since;
    long status;
    size_t size;
  } cases[] = {{"Wed, 01 Jan 2025 00:00:00 GMT", 304, 0}, {"Tue, 31 Dec 2024 00:00:00 GMT", 200, 5000}};
  for (const Case& c : cases) {
    long status = -1;
    EXPECT_EQ(HttpDownloadToFileWithHeader(Url("/gen/5000"), "", path.wstring(),
                                           std::string("If-Modified-Since: ") + c.since, status, nullptr, nullptr),
              0);
    EXPECT_EQ(status, c.status) << c.since;
    EXPECT_EQ(std::filesystem::file_size(path), c.size) << c.since;
  }
  // The value -1 is no HTTP status, so finding it unchanged proves that a failed call did not
  // write to the variable.
  long status = -1;
  EXPECT_NE(HttpDownloadToFileWithHeader(Url("/status/404"), "", path.wstring(), "X-Korvel-Test: 1", status, nullptr, nullptr),
            0);
  EXPECT_EQ(status, -1) << "the status is written only on success";
}

TEST_F(HttpTransferTest, AFileThatCannotBeCreatedStartsNoTransfer) {
  // The folder "missing" is never made, so creating the file fails. The result is then the errno
  // value ENOENT and not a curl code.
  const auto path = dir_ / "missing" / "file.bin";
  long status = -1;
  EXPECT_EQ(HttpDownloadToFile(Url("/gen/10?key=nofile"), "", path.wstring(), nullptr, nullptr), ENOENT);
  EXPECT_EQ(HttpDownloadToFileWithHeader(Url("/gen/10?key=nofile"), "", path.wstring(), "X-Korvel-Test: 1", status, nullptr,
                                         nullptr),
            ENOENT);
  EXPECT_EQ(status, -1);
  // The key in the URLs names a counter in the service. A count of 0 shows that neither call sent
  // a request, so the file is opened before the connection is made.
  EXPECT_EQ(Stat("nofile"), 0);
}

TEST_F(HttpTransferTest, UploadSendsDirectoryAndFileParts) {
  // An empty formName makes the upload use the local file's own name; any other value replaces it.
  // The third name is non-ASCII UTF-8 and must arrive byte for byte, though the path is passed as
  // a wide string.
  struct Case {
    std::string localName;
    std::string formName;
    std::string expected;
  } cases[] = {{"log.zip", "", "log.zip"}, {"log.zip", "upload-7.zip", "upload-7.zip"},
               {"\xE6\x97\xA5\xE5\xBF\x97.zip", "", "\xE6\x97\xA5\xE5\xBF\x97.zip"}};
  for (const Case& c : cases) {
    const auto path = dir_ / c.localName;
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the upload reads them.
    std::ofstream(path, std::ios::binary) << "PK-archive-bytes";
    std::string reply;
    ASSERT_EQ(HttpUploadFile(Url("/upload"), "sid=2", "logs/student", Utf8StringToWide(path.string()), c.formName,
                             reply, nullptr, nullptr),
              0);
    auto json = ParseJson(reply);
    ASSERT_TRUE(json) << reply;
    const cJSON* parts = cJSON_GetObjectItem(json.get(), "parts");
    ASSERT_EQ(cJSON_GetArraySize(parts), 2) << reply;
    // The order of the parts is checked as well: the directory comes first and the file second.
    const cJSON* first = cJSON_GetArrayItem(parts, 0);
    const cJSON* second = cJSON_GetArrayItem(parts, 1);
    EXPECT_EQ(JsonString(first, "name"), "directory");
    EXPECT_EQ(JsonString(first, "content"), "logs/student");
    EXPECT_EQ(JsonString(second, "name"), "file");
    EXPECT_EQ(JsonString(second, "filename"), c.expected);
    EXPECT_EQ(JsonString(second, "content"), "PK-archive-bytes");
  }
  std::string kept;
  ASSERT_TRUE(HttpGet(Url("/upload/last"), "", kept));
  // The last upload is the third case, so its name is looked for by the three bytes of its first
  // character.
  EXPECT_NE(kept.find("\"filename\":\"\xE6\x97\xA5"), std::string::npos) << "the service keeps the last upload";

  std::string reply = "kept";
  // A local file that does not exist makes the upload fail, and the reply keeps its text as with
  // the other failures.
  EXPECT_NE(HttpUploadFile(Url("/upload"), "", "d", (dir_ / "absent.zip").wstring(), "", reply, nullptr, nullptr),
            0);
  EXPECT_EQ(reply, "kept");
}

// Passed as the user pointer of a transfer. RecordProgress counts its calls here and hands result
// back to the transfer, so a test sets result to 1 to ask for an abort.
struct ProgressLog {
  std::atomic<int> calls{0};
  std::atomic<std::int64_t> lastTotal{0};
  int result = 0;
};

int RecordProgress(std::int64_t total, std::int64_t, const char* sizeText, void* user) {
  auto* log = static_cast<ProgressLog*>(user);
  // Checked on every call: the progress function may rely on a known total and can divide by it.
  EXPECT_GT(total, 0);
  // The size text must carry one of the units that HttpSizeText writes.
  EXPECT_NE(std::string(sizeText).find_last_of("BKMG"), std::string::npos);
  log->calls++;
  log->lastTotal = total;
  return log->result;
}

TEST_F(HttpTransferTest, ProgressReachesTheCallerAndANonZeroResultAborts) {
  const auto path = dir_ / "big.bin";
  ProgressLog log;
  EXPECT_EQ(HttpDownloadToFile(Url("/gen/300000"), "", path.wstring(), &log, RecordProgress), 0);
  EXPECT_GT(log.calls.load(), 0);
  // The total is the full size of the body, not the part received so far.
  EXPECT_EQ(log.lastTotal.load(), 300000);

  ProgressLog abort;
  abort.result = 1;
  // The body comes in 300 chunks of 1000 bytes, so there are progress calls before the end. The
  // non-zero result then ends the transfer with curl's own abort code.
  EXPECT_EQ(HttpDownloadToFile(Url("/gen/300000?chunk=1000"), "", path.wstring(), &abort, RecordProgress),
            CURLE_ABORTED_BY_CALLBACK);

  std::ofstream(dir_ / "up.zip", std::ios::binary) << std::string(200000, 'z');
  ProgressLog up;
  up.result = 1;
  std::string reply = "kept";
  // An upload obeys the same rule, and since it did not complete, the reply is not touched.
  EXPECT_EQ(HttpUploadFile(Url("/upload"), "", "d", (dir_ / "up.zip").wstring(), "", reply, &up, RecordProgress),
            CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(reply, "kept");
}

// A 304 has no body and therefore no total to report. RecordProgress would fail its check on a
// total of 0, so the transfer has to hold such calls back.
TEST_F(HttpTransferTest, AReplyWithoutATotalNeverReachesTheProgressFunction) {
  ProgressLog log;
  long status = 0;
  EXPECT_EQ(HttpDownloadToFileWithHeader(Url("/gen/5000"), "", (dir_ / "f").wstring(),
                                         "If-Modified-Since: Wed, 01 Jan 2025 00:00:00 GMT", status, &log,
                                         RecordProgress),
            0);
  EXPECT_EQ(status, 304);
  EXPECT_EQ(log.calls.load(), 0);
}

TEST(HttpSizeText, FormatsWithTwoDecimalsAndAUnit) {
  // The unit changes only above 1024, not at it: 1024 bytes stay "1024.00B", while 1536 / 1024
  // gives "1.50K". The same holds at each step, so 1048576 is "1024.00K" and 1572864 is "1.50M".
  struct Case {
    double bytes;
    const char* text;
  } cases[] = {{0, "0.00B"},          {1024, "1024.00B"},        {1536, "1.50K"},
               {1048576, "1024.00K"}, {1572864, "1.50M"},        {1073741824, "1024.00M"},
               {3221225472.0, "3.00G"}};
  for (const Case& c : cases) EXPECT_EQ(HttpSizeText(c.bytes), c.text) << c.bytes;
}

// Where the login cookie goes: to the service hosts over https only, never
// along a redirect to another host, and never down from https to http (such a
// redirect fails the transfer).
struct CookieRoute {
  const char* name;
  // A function and not a string, because the table is built before a fixture has a service to take
  // the address from. The test calls it with its own service_.
  std::function<std::string(const service::LocalService&)> url;
  // When false, the transfer must fail and the reply stay as it was; cookieSent and scheme are
  // then not looked at.
  bool completes;
  bool cookieSent;
  // The scheme the service saw on the request that was answered, that is, after any redirect.
  const char* scheme;
};

std::string RedirectTo(const service::LocalService& s, int code, const std::string& target) {
  // The target is a URL inside a query, so it must be encoded. Otherwise an "&" in it would end
  // the "to" value and the rest would be read as parameters of /redirect.
  return s.HttpsUrl("/redirect?code=" + std::to_string(code) + "&to=" + service::UrlEncode(target));
}

const CookieRoute kCookieRoutes[] = {
    {"ServiceHostOverHttps", [](const service::LocalService& s) { return s.HttpsUrl("/echo"); }, true, true,
     "https"},
    {"OtherHostOverHttps", [](const service::LocalService& s) { return s.HttpsUrl("/echo", "127.0.0.1"); }, true,
     false, "https"},
    {"ServiceHostOverHttp", [](const service::LocalService& s) { return s.HttpUrl("/echo"); }, true, false, "http"},
    {"Redirect302WithinTheServiceHost",
     [](const service::LocalService& s) { return RedirectTo(s, 302, s.HttpsUrl("/echo")); }, true, true, "https"},
    {"Redirect307WithinTheServiceHost",
     [](const service::LocalService& s) { return RedirectTo(s, 307, s.HttpsUrl("/echo")); }, true, true, "https"},
    {"Redirect302ToAnotherHost",
     [](const service::LocalService& s) { return RedirectTo(s, 302, s.HttpsUrl("/echo", "127.0.0.1")); }, true,
     false, "https"},
    {"Redirect307ToAnotherHost",
     [](const service::LocalService& s) { return RedirectTo(s, 307, s.HttpsUrl("/echo", "127.0.0.1")); }, true,
     false, "https"},
    {"Redirect302FromHttpsToHttp", [](const service::LocalService& s) { return RedirectTo(s, 302, s.HttpUrl("/echo")); },
     false, false, ""},
    {"Redirect307FromHttpsToHttp", [](const service::LocalService& s) { return RedirectTo(s, 307, s.HttpUrl("/echo")); },
     false, false, ""},
    {"RedirectFromHttpToHttps",
     [](const service::LocalService& s) {
       // The last request of this route goes to a service host over https and still carries no
       // cookie: a transfer that starts over http leaves it out from beginning to end.
       return s.HttpUrl("/redirect?to=" + service::UrlEncode(s.HttpsUrl("/echo")));
     },
     true, false, "https"},
};

class CookieRouteTest : public transfer_test::ServiceTest, public ::testing::WithParamInterface<CookieRoute> {};

TEST_P(CookieRouteTest, TheCookieGoesOnlyToServiceHostsOverHttps) {
  const CookieRoute& c = GetParam();
  std::string reply = "kept";
  // An assertion that stops the test, since the checks below read the reply according to whether
  // the transfer completed.
  ASSERT_EQ(HttpGet(c.url(service_), "token=secret", reply), c.completes);
  if (!c.completes) {
    EXPECT_EQ(reply, "kept");
    return;
  }
  auto json = ParseJson(reply);
  ASSERT_TRUE(json) << reply;
  EXPECT_EQ(JsonString(json.get(), "scheme"), c.scheme);
  const cJSON* headers = cJSON_GetObjectItem(json.get(), "headers");
  EXPECT_EQ(cJSON_HasObjectItem(headers, "cookie"), c.cookieSent);
}

// The name field becomes part of the test's name, so each must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Routes, CookieRouteTest, ::testing::ValuesIn(kCookieRoutes),
                         [](const ::testing::TestParamInfo<CookieRoute>& info) { return info.param.name; });

TEST_F(HttpTransferTest, DownloadsFollowTheSameCookieAndRedirectRules) {
  const auto path = dir_ / "echo.json";
  ASSERT_EQ(HttpDownloadToFile(Url("/redirect?to=" + service::UrlEncode(Url("/echo", "127.0.0.1"))), "token=secret",
                               path.wstring(), nullptr, nullptr),
            0);
  // /echo writes the headers it received into the file, so the word "cookie" would appear there
  // had one been sent.
  EXPECT_EQ(ReadFile(path).find("cookie"), std::string::npos);
  // Unlike HttpGet, the download shows why it failed: the step down to http is refused as a
  // protocol that is not allowed.
  EXPECT_EQ(HttpDownloadToFile(Url("/redirect?to=" + service::UrlEncode(service_.HttpUrl("/gen/10"))), "token=secret",
                               path.wstring(), nullptr, nullptr),
            CURLE_UNSUPPORTED_PROTOCOL);
  std::ofstream(dir_ / "up.zip", std::ios::binary) << "PK";
  std::string reply;
  ASSERT_EQ(HttpUploadFile(Url("/echo", "127.0.0.1"), "token=secret", "d", (dir_ / "up.zip").wstring(), "", reply,
                           nullptr, nullptr),
            0);
  // The upload goes straight to the other host without a redirect. Its echoed reply is searched
  // for the cookie's value.
  EXPECT_EQ(reply.find("token=secret"), std::string::npos) << reply;
}

TEST_F(HttpTransferTest, RedirectsToOtherSchemesOrWithoutEndFail) {
  std::string reply = "kept";
  // The scheme is refused both as the target of a redirect and, in the next call, as the address
  // itself.
  EXPECT_FALSE(HttpGet(Url("/redirect?to=" + service::UrlEncode("file:///etc/hostname")), "", reply));
  EXPECT_FALSE(HttpGet("file:///etc/hostname", "", reply));
  // Six hops are one too many.
  std::string url = Url("/echo");
  // Each pass wraps the URL so far as the target of one more redirect and encodes it again, so six
  // redirects have to be followed before /echo answers.
  for (int i = 0; i < 6; ++i) url = Url("/redirect?to=" + service::UrlEncode(url));
  EXPECT_FALSE(HttpGet(url, "", reply));
  EXPECT_EQ(reply, "kept");
  // HttpGet only says that it failed; the download's code confirms that the number of redirects
  // was the reason.
  EXPECT_EQ(HttpDownloadToFile(url, "", (dir_ / "f").wstring(), nullptr, nullptr), CURLE_TOO_MANY_REDIRECTS);
}

TEST_F(HttpTransferTest, ACookieCannotAddHeaders) {
  std::string reply;
  // The cookie text is cut at the line break. If the break went out as it is, the rest would stand
  // in the request as a header line of its own.
  ASSERT_TRUE(HttpGet(Url("/echo?h=X-Injected"), "a=1\r\nX-Injected: yes", reply));
  auto json = ParseJson(reply);
  const cJSON* headers = cJSON_GetObjectItem(json.get(), "headers");
  EXPECT_EQ(JsonString(headers, "cookie"), "a=1");
  EXPECT_FALSE(cJSON_HasObjectItem(headers, "x-injected"));
}

// Moves the manual clock past the stall limit once the stalled reply's bytes
// are in, from inside the transfer.
int JumpClockAtStall(std::int64_t, std::int64_t done, const char*, void* user) {
  // The user pointer holds the byte count to wait for. It is set to INT64_MAX after the jump so
  // that later calls no longer match and the clock moves only once.
  if (done >= *static_cast<std::int64_t*>(user)) {
    *static_cast<std::int64_t*>(user) = INT64_MAX;
    win32::AdvanceClock(61 * 1000);
  }
  // Always 0, so that the transfer is ended by the stall limit; a non-zero value would give the
  // abort code instead.
  return 0;
}

TEST_F(HttpTransferTest, AStalledReplyFailsAfterTheStallLimit) {
  // Switched before the transfer starts, so that its times are all taken from the manual clock.
  win32::UseManualClock();
  std::int64_t stallAt = 1000;
  EXPECT_EQ(HttpDownloadToFile(Url("/gen/100000?stall_after=1000"), "", (dir_ / "f").wstring(), &stallAt,
                               JumpClockAtStall),
            CURLE_OPERATION_TIMEDOUT);
  // What arrived before the stall stays in the file; a failed download does not remove it.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "f"), 1000u);
  win32::UseRealClock();

  // A slow reply that keeps sending is not a stall.
  EXPECT_EQ(HttpDownloadToFile(Url("/gen/3000?chunk=1000&chunk_delay_ms=200"), "", (dir_ / "g").wstring(), nullptr,
                               nullptr),
            0);
  EXPECT_EQ(ReadFile(dir_ / "g"), Generated(3000));
}

// Moves the manual clock on by a fixed step whenever new bytes have arrived,
// from inside the transfer: each chunk of the reply comes that much later.
struct ClockPerChunk {
  std::uint64_t stepMs;
  // The byte count at the last step of the clock.
  std::int64_t seen = 0;
};

int AdvanceClockPerChunk(std::int64_t, std::int64_t done, const char*, void* user) {
  auto* pace = static_cast<ClockPerChunk*>(user);
  // The function can be called again with no new bytes. Moving the clock on those calls too would
  // make the reply look slower than the case says.
  if (done > pace->seen) {
    pace->seen = done;
    win32::AdvanceClock(pace->stepMs);
  }
  return 0;
}

struct SlowReply {
  const char* name;
  // Together with chunkBytes and secondsPerChunk this sets how long the reply lasts on the manual
  // clock. Every row lasts over a minute, so there is a full minute to judge: 81920 / 4096 = 20
  // chunks of 5 s make 100 s.
  int bytes;
  int chunkBytes;
  // The rate is chunkBytes divided by this. 4096 bytes in 5 s are about 819 a second, under the
  // default of 1024, and fail; 8192 in 5 s are about 1638 and pass. With the limit moved to 10,
  // 100 bytes in 30 s are about 3 and fail, while 1000 are about 33 and pass.
  std::uint64_t secondsPerChunk;
  int result;
  std::int64_t minRate = 0;  // bytes a second; 0: the default (1 KiB)
};

// Judged on the bytes of the last minute: under the download's rate fails,
// however regularly they come. The tests move the rate down, never wait.
const SlowReply kSlowReplies[] = {
    {"FourBytesEveryFiftySecondsFail", 40, 4, 50, CURLE_OPERATION_TIMEDOUT},
    {"TwentyBytesEveryThirtySecondsFail", 200, 20, 30, CURLE_OPERATION_TIMEDOUT},
    {"AHundredBytesEveryThirtySecondsFail", 600, 100, 30, CURLE_OPERATION_TIMEDOUT},
    {"FourKiBEveryFiveSecondsFail", 81920, 4096, 5, CURLE_OPERATION_TIMEDOUT},
    {"EightKiBEveryFiveSecondsPass", 163840, 8192, 5, CURLE_OK},
    {"AHundredBytesEveryThirtySecondsFailUnderAMovedRate", 600, 100, 30, CURLE_OPERATION_TIMEDOUT, 10},
    {"AThousandBytesEveryThirtySecondsPassAMovedRate", 6000, 1000, 30, CURLE_OK, 10},
};

class SlowReplyTest : public transfer_test::ServiceTest, public ::testing::WithParamInterface<SlowReply> {
 protected:
  // The clock and the rate belong to the whole process, so they are put back here, where it also
  // happens after a failed assertion. Otherwise later tests would run with them.
  void TearDown() override {
    win32::UseRealClock();
    KRV::CServiceSettings::Instance().SetDownloadMinRate(KRV::CServiceSettings::kDefaultDownloadMinRate);
    transfer_test::ServiceTest::TearDown();
  }
};

TEST_P(SlowReplyTest, ADownloadAveragingUnderItsRateOverAMinuteFails) {
  const SlowReply& c = GetParam();
  if (c.minRate > 0) KRV::CServiceSettings::Instance().SetDownloadMinRate(c.minRate);
  win32::UseManualClock();
  ClockPerChunk pace{c.secondsPerChunk * 1000};
  // The 20 ms of real delay keep the chunks apart. Chunks that arrived together would be seen as
  // one growth and move the clock by one step only.
  const std::string url = Url("/gen/" + std::to_string(c.bytes) + "?chunk=" + std::to_string(c.chunkBytes) +
                              "&chunk_delay_ms=20");
  EXPECT_EQ(HttpDownloadToFile(url, "", (dir_ / "f").wstring(), &pace, AdvanceClockPerChunk), c.result);
  // A failed download stops at a point that depends on timing, so the content is compared only on
  // success.
  if (c.result == CURLE_OK) {
    EXPECT_EQ(ReadFile(dir_ / "f"), Generated(size_t(c.bytes)));
  }
}

INSTANTIATE_TEST_SUITE_P(Paces, SlowReplyTest, ::testing::ValuesIn(kSlowReplies),
                         [](const ::testing::TestParamInfo<SlowReply>& info) { return info.param.name; });

class RequestTimeLimitTest : public transfer_test::ServiceTest {
 protected:
  // Puts back the clock and the process-wide limit, so that a test which sets neither runs with
  // the defaults.
  void TearDown() override {
    win32::UseRealClock();
    KRV::CServiceSettings::Instance().SetRequestTimeLimitMs(KRV::CServiceSettings::kDefaultRequestTimeLimitMs);
    transfer_test::ServiceTest::TearDown();
  }
  // Runs the request on a thread while the manual clock moves on by stepMs
  // until it ends.
  bool GetWhileTheClockMoves(const std::string& path, std::string& reply, std::uint64_t stepMs) {
    // The manual clock must be on before the thread starts, so that the request takes its starting
    // time from it.
    win32::UseManualClock();
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread t([&] {
      ok = HttpGet(Url(path), "", reply);
      done = true;
    });
    // Each round takes about 20 ms of real time but counts as stepMs for the request, so a long
    // limit is reached quickly.
    while (!done) {
      win32::AdvanceClock(stepMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // ok is a plain bool written by the thread; it may be read only after the join.
    t.join();
    return ok;
  }
};

// A web API reply that keeps coming, well above the stall rate, still ends
// at the request's time limit (moved down here); a reply that comes in time
// passes as before.
TEST_F(RequestTimeLimitTest, ARequestEndsAtItsTimeLimitHoweverItsBytesCome) {
  KRV::CServiceSettings::Instance().SetRequestTimeLimitMs(5000);
  std::string reply = "kept";
  // 100 bytes every 20 ms: 20 s of real time for the whole reply.
  EXPECT_FALSE(GetWhileTheClockMoves("/gen/100000?chunk=100&chunk_delay_ms=20", reply, 1000));
  EXPECT_EQ(reply, "kept");
  // At 100 ms a step the limit of 5000 is 50 steps away, about a second of real time, which leaves
  // room for a short reply to arrive.
  EXPECT_TRUE(GetWhileTheClockMoves("/gen/1000", reply, 100));
  EXPECT_EQ(reply, Generated(1000));
}

TEST_F(RequestTimeLimitTest, TheDefaultLimitIsThirtySecondsInAll) {
  // No limit is set here, so the request runs with the default.
  std::string reply = "kept";
  // Each step is ten seconds: the reply fails at the fourth step at the latest.
  EXPECT_FALSE(GetWhileTheClockMoves("/gen/100000?chunk=100&chunk_delay_ms=20", reply, 10000));
  EXPECT_EQ(reply, "kept");
}

// A reply kept in memory is refused above its limit; the caller's text stays.
TEST_F(HttpTransferTest, RepliesInMemoryAreCappedAtTheLimit) {
  const std::string atLimit = "/gen/" + std::to_string(kHttpMaxReplyBytes);
  const std::string aboveLimit = "/gen/" + std::to_string(kHttpMaxReplyBytes + 1);
  std::string reply;
  // The limit itself is still accepted; one byte more is refused below. The pair fixes the
  // boundary exactly.
  ASSERT_TRUE(HttpGet(Url(atLimit), "", reply));
  EXPECT_EQ(reply.size(), kHttpMaxReplyBytes);
  reply = "kept";
  EXPECT_FALSE(HttpGet(Url(aboveLimit), "", reply));
  EXPECT_FALSE(HttpPost(Url(aboveLimit), "", "x=1", reply, ""));
  EXPECT_EQ(reply, "kept");
  std::ofstream(dir_ / "up.zip", std::ios::binary) << "PK";
  // The upload's reply is gathered under the same limit. Refusing the bytes shows up as curl's
  // write error.
  EXPECT_EQ(HttpUploadFile(Url(aboveLimit), "", "d", (dir_ / "up.zip").wstring(), "", reply, nullptr, nullptr),
            CURLE_WRITE_ERROR);
  EXPECT_EQ(reply, "kept");
}

// An abort flag set from another thread ends a transfer that waits for a
// reply that never comes, well before any time-out would.
TEST_F(HttpTransferTest, AnAbortFlagEndsTransfersThatWaitForEver) {
  std::atomic<bool> abort{false};
  std::string reply = "kept";
  // Both results start with values the test does not accept, so a call that wrote nothing could
  // not pass.
  int downloaded = -1;
  bool got = true;
  std::thread setter([&] {
    // Both transfers are under way once the service counts them.
    EXPECT_TRUE(WaitForActive("forever", 2));
    // Set even if the wait above fails, because that check does not stop the thread. Otherwise
    // both transfers would hang for their ten minutes.
    abort = true;
  });
  std::thread download([&] {
    downloaded = HttpDownloadToFile(Url("/gen/10?key=forever&delay_ms=600000"), "", (dir_ / "f").wstring(), nullptr,
                                    nullptr, &abort);
  });
  // Runs on the test's own thread beside the download. Both use the key "forever", which is how
  // the service comes to count two.
  got = HttpGet(Url("/echo?key=forever&delay_ms=600000"), "", reply, &abort);
  download.join();
  setter.join();
  EXPECT_FALSE(got);
  EXPECT_EQ(reply, "kept");
  EXPECT_EQ(downloaded, CURLE_ABORTED_BY_CALLBACK);
}

// The stall limit holds for replies gathered in memory too: a hung service
// cannot hold a request worker for ever.
TEST_F(HttpTransferTest, AStalledGetFailsWhenTheClockPassesTheLimit) {
  win32::UseManualClock();
  std::atomic<bool> done{false};
  std::string reply = "kept";
  bool ok = true;
  std::thread t([&] {
    ok = HttpGet(Url("/gen/100000?stall_after=1000"), "", reply);
    done = true;
  });
  // Keep moving the clock until the transfer gives up; each step is a minute.
  while (!done) {
    // The request has no progress function to move the clock from, so this thread does it. The
    // step is repeated because the first may come before the request has begun to measure.
    win32::AdvanceClock(61 * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  t.join();
  // Only after the join, so that the clock is not changed under a running transfer.
  win32::UseRealClock();
  EXPECT_FALSE(ok);
  EXPECT_EQ(reply, "kept");
}

}  // namespace

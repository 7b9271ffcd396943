/*
 * Checks the client's web API object against the local settings service: which path each query
 * asks for, when the cookie text is taken, and what form the version check posts. Each test starts
 * an upload engine, sends through a CWebRequest on top of it and collects the answers in a Replies
 * object, waiting for the expected number before it looks at them. A table at the end covers the
 * escaping of form values byte by byte.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "GLogTesting.h"
#include "client/WebRequest.h"
#include "common/UpLoader.h"
#include "common/WebDomainSetting.h"
#include "support/SettingsService.h"

namespace {

using settings_test::JsonNumber;
using settings_test::JsonText;
using settings_test::ParseJson;
using settings_test::Service;
using settings_test::ServiceGet;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kLessonCookie = "SESSION=placeholder-not-a-credential";

class ClientWebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Service().ok()) << Service().error();
    // Service() writes its host into the process-wide settings on first use, so it has to run
    // before this. The comparison proves that queries will go to the local service before one is
    // sent.
    ASSERT_EQ(std::string(COnlineWebDomainSetting::GetInstance().GetWebHost()), Service().HttpsHost());
    ASSERT_TRUE(engine_.Start());
  }
  // The callbacks write into replies_, which is destroyed with the fixture after TearDown, so the
  // engine is stopped while replies_ is still there.
  void TearDown() override { engine_.Stop(); }

  QXNET::CUpLoader engine_;
  settings_test::Replies replies_;
};

// One query of the web API: ask makes the call, and path is the piece of the request path, with
// its lesson number, that the reply must report.
struct QueryCase {
  const char* name;
  const char* path;
  std::function<void(KorvelClient::CWebRequest&, UploadReplyCallback)> ask;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class ClientWebRequestQueryTest : public ClientWebRequestTest, public ::testing::WithParamInterface<QueryCase> {};

// The home page's cookies, as the run data holds them, open the service's
// replies; without them the service refuses (as a real one would).
TEST_P(ClientWebRequestQueryTest, SendsTheRunDataCookieTextAndNothingElse) {
  // The lesson's cookie stands behind another one, so the service has to find it within a longer
  // cookie text.
  std::string cookie = std::string("other=1;") + kLessonCookie;
  KorvelClient::CWebRequest web(&engine_, [&] { return cookie; });
  GetParam().ask(web, replies_.Callback());
  ASSERT_TRUE(replies_.WaitFor(1)) << "no reply";
  // Read when asked: the same query (no longer listed) goes out without it.
  cookie.clear();
  // The lambda reads the emptied string now. A CWebRequest that kept the text from its
  // construction would get a second honest reply and fail the counts below.
  GetParam().ask(web, replies_.Callback());
  ASSERT_TRUE(replies_.WaitFor(2)) << "no second reply";
  const auto replies = replies_.Get();
  int honest = 0;
  int refused = 0;
  // The replies are sorted by content, not by position. Both must have status kUploadDone, because
  // a refusal is also a completed transfer and shows only in its text.
  for (const auto& reply : replies) {
    EXPECT_EQ(reply.status, QXNET::kUploadDone);
    EXPECT_THAT(reply.path, HasSubstr(GetParam().path));
    if (reply.text.find("\"code\":0") != std::string::npos) ++honest;
    if (reply.text.find("cookie is missing") != std::string::npos) ++refused;
  }
  EXPECT_EQ(honest, 1);
  EXPECT_EQ(refused, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, ClientWebRequestQueryTest,
    ::testing::Values(
        QueryCase{"LiveMode", "/wx-live/getLiveMode.json?lessonId=10088",
                  [](KorvelClient::CWebRequest& w, UploadReplyCallback c) { w.QueryLiveMode(L"10088", c); }},
        QueryCase{"WebCastInfo", "/wx-live/getSYBJYClassroomInfo.json?lessonId=10088",
                  [](KorvelClient::CWebRequest& w, UploadReplyCallback c) { w.QuerySYBJYClassroomInfo(L"10088", c); }},
        QueryCase{"PageAddress", "/wx-live/getCZegoUrl.json?lessonId=10088",
                  [](KorvelClient::CWebRequest& w, UploadReplyCallback c) { w.QueryCZegoUrl(L"10088", c); }},
        QueryCase{"LoginUser", "/wx-live/getLoginUserInfo.json",
                  [](KorvelClient::CWebRequest& w, UploadReplyCallback c) { w.QueryLoginUserInfo(1, c); }}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

// The cookie source returns a real text here, so the empty cookie that the service reports shows
// that this query leaves it out.
TEST_F(ClientWebRequestTest, TheVersionCheckPostsTheFormToTheOperationsHostWithoutACookie) {
  ServiceGet("/zel/management/getNewVersionConfig/answer?name=optional");
  glog_testing::LogCapture log;
  KorvelClient::CWebRequest web(&engine_, [] { return std::string(kLessonCookie); });
  const std::string body = KorvelClient::VersionConfigBody(1020304, L"Korvel学习中心");
  // True says only that the engine took the request; the outcome comes through the callback.
  ASSERT_TRUE(web.QueryNewVersionConfig(body, replies_.Callback()));
  ASSERT_TRUE(replies_.WaitFor(1)) << "no reply";
  const auto reply = replies_.Get().at(0);
  EXPECT_EQ(reply.status, QXNET::kUploadDone);
  EXPECT_EQ(reply.path, "/zel/management/getNewVersionConfig");
  EXPECT_THAT(reply.text, HasSubstr("\"versionCode\":1020305"));
  EXPECT_TRUE(log.Contains("[web] [req] /zel/management/getNewVersionConfig"));

  auto last = ParseJson(ServiceGet("/zel/management/getNewVersionConfig/last"));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(JsonNumber(last.get(), "count"), 1);
  EXPECT_EQ(JsonText(last.get(), "method"), "POST");
  EXPECT_EQ(JsonText(last.get(), "scheme"), "https");
  EXPECT_EQ(JsonText(last.get(), "contentType"), "application/x-www-form-urlencoded;");
  EXPECT_EQ(JsonText(last.get(), "cookie"), "");
  // The Chinese name is escaped byte by byte as UTF-8, three bytes to a character: the first one
  // becomes %E5%AD%A6.
  EXPECT_EQ(JsonText(last.get(), "body"),
            "versionCode=1020304&channelName=PC&plat=4&applicationName=Korvel%E5%AD%A6%E4%B9%A0%E4%B8%AD%E5%BF%83");
}

TEST_F(ClientWebRequestTest, AStoppedEngineTakesNoVersionCheck) {
  // TearDown stops the engine once more, so this test also relies on Stop() being callable twice.
  engine_.Stop();
  KorvelClient::CWebRequest web(&engine_, {});
  EXPECT_FALSE(web.QueryNewVersionConfig("versionCode=1", replies_.Callback()));
  // Without an engine the query returns false as well, rather than using the null pointer.
  KorvelClient::CWebRequest none(nullptr, {});
  EXPECT_FALSE(none.QueryNewVersionConfig("versionCode=1", replies_.Callback()));
}

// The texts are std::string so that a row can give its length explicitly and hold bytes that are
// not valid UTF-8.
struct EncodeCase {
  const char* name;
  std::string in;
  std::string out;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class UrlEncodeParamTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UrlEncodeParamTest, KeepsTheUnreservedSetAndEscapesEveryOtherByte) {
  EXPECT_EQ(KorvelClient::UrlEncodeParam(GetParam().in), GetParam().out);
}

// A space, a tab and a newline each become "+", so a literal plus has to turn into %2B to stay
// distinct. "=" is kept while "&" becomes %26. In the last row the bytes 0x01, 0xFF and "/" give
// %01%FF%2F, with hex digits in upper case.
INSTANTIATE_TEST_SUITE_P(
    Table, UrlEncodeParamTest,
    ::testing::Values(EncodeCase{"LettersDigitsAndMarks", "aZ09-_.~!=()", "aZ09-_.~!=()"},
                      EncodeCase{"WhiteSpace", "a b\tc\n", "a+b+c+"},
                      EncodeCase{"FormSeparators", "a&b=c+d%", "a%26b=c%2Bd%25"},
                      EncodeCase{"TeacherName", "Korvel教学中心", "Korvel%E6%95%99%E5%AD%A6%E4%B8%AD%E5%BF%83"},
                      EncodeCase{"HighAndControlBytes", std::string("\x01\xff/", 3), "%01%FF%2F"}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

}  // namespace

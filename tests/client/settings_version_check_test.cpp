/*
 * Runs the login logic against a local settings service and checks which version offer it stores,
 * which event it raises and what the service was asked. The parameterised test picks the service's
 * answer, starts a query, waits for the fake host's event and then reads the stored offer. Other
 * tests hand reply texts straight to the reader, compare the application names, and query the
 * login user with and without a cookie.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "GLogTesting.h"
#include "client/LoginLogic.h"
#include "client/WebRequest.h"
#include "common/UpLoader.h"
#include "support/FakeLoginHost.h"
#include "support/SettingsService.h"

namespace {

using KorvelClient::CLoginLogic;
using KorvelClient::MachineFacts;
using KorvelClient::VersionReplyResult;
using KorvelClient::VersionUpdateInfo;
using settings_test::FakeLoginHost;
using settings_test::Service;
using settings_test::ServiceGet;
using testing::ElementsAre;
using testing::HasSubstr;

// In rows where stored is false, hasUpdate, mode and versionText are fillers: the test then looks
// only at the marker, the store count and HasNewVersion().
struct VersionCase {
  const char* answer;  // what the service answers
  bool stored;         // an offer (or its absence) replaces the one held
  int hasUpdate;
  int mode;
  const wchar_t* versionText;
  const char* logged;  // a line the reply leaves in the log, or ""
};
// GoogleTest finds this by argument-dependent lookup and prints the answer's name for a failing
// case instead of the struct's raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.answer; }

class VersionCheckTest : public ::testing::TestWithParam<VersionCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Service().ok()) << Service().error();
    ASSERT_TRUE(engine_.Start());
  }
  // GoogleTest calls TearDown even after a fatal failure in SetUp, so Stop() can also run on an
  // engine that was not started.
  void TearDown() override { engine_.Stop(); }
  QXNET::CUpLoader engine_;
};

// The client of version 1.2.3.4 against each answer of the service; the held
// offer starts as a marker, so a reply that is not read leaves it.
TEST_P(VersionCheckTest, StoresWhatTheReplyOffersAndAlwaysRaisesTheEvent) {
  // The service is shared by the whole process, so each case chooses its own answer before it
  // asks.
  ASSERT_EQ(ServiceGet(std::string("/zel/management/getNewVersionConfig/answer?name=") + GetParam().answer), "ok");
  KorvelClient::CWebRequest web(&engine_, {});
  FakeLoginHost host;
  host.web = &web;
  host.facts.fileVersion = L"1.2.3.4";
  host.facts.macAddress = L"known";  // no machine thread
  host.offer.versionName = L"marker";
  CLoginLogic logic(&host);
  glog_testing::LogCapture log;
  logic.QueryNewVersionConfig();
  // The event marks the reply as dealt with. Reading the offer or the store count before it would
  // race with the request worker.
  ASSERT_TRUE(host.WaitForEvents(1)) << "no event";
  EXPECT_THAT(host.Events(), ElementsAre(1));
  const VersionUpdateInfo offer = host.GetUpdateInfo();
  if (GetParam().stored) {
    EXPECT_EQ(host.offersStored, 1);
    EXPECT_EQ(offer.hasUpdate, GetParam().hasUpdate);
    EXPECT_EQ(offer.mode, GetParam().mode);
    EXPECT_EQ(offer.versionText, GetParam().versionText);
    // Only a hasUpdate of 1 counts as a new version. The "none" row is stored as well, with 0 and
    // the client's own version text.
    EXPECT_EQ(logic.HasNewVersion(), GetParam().hasUpdate == 1);
  } else {
    EXPECT_EQ(host.offersStored, 0);
    EXPECT_EQ(offer.versionName, L"marker");
    EXPECT_FALSE(logic.HasNewVersion());
  }
  // An empty text means there is no log line to check. The others are fragments, so the exact
  // wording around them is left open.
  if (*GetParam().logged) {
    EXPECT_TRUE(log.Contains(GetParam().logged)) << GetParam().logged;
  }
  auto last = settings_test::ParseJson(ServiceGet("/zel/management/getNewVersionConfig/last"));
  EXPECT_EQ(settings_test::JsonText(last.get(), "body"),
            "versionCode=1020304&channelName=PC&plat=4&applicationName=Korvel%E5%AD%A6%E4%B9%A0%E4%B8%AD%E5%BF%83");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VersionCheckTest,
    ::testing::Values(VersionCase{"none", true, 0, 0, L"1.2.3.4", ""},
                      VersionCase{"optional", true, 1, 1, L"1.2.3.5", ""},
                      VersionCase{"forced", true, 1, 2, L"1.2.3.5", ""},
                      // The badge shows, no dialog opens.
                      VersionCase{"unknown-mode", true, 1, 0, L"1.2.3.5", ""},
                      VersionCase{"failed", false, 0, 0, L"", "the version service is resting"},
                      // Hostile: cut short, a text where an object belongs, 2 MiB.
                      VersionCase{"malformed", false, 0, 0, L"", ""},
                      VersionCase{"result-not-object", false, 0, 0, L"", ""},
                      VersionCase{"oversized", false, 0, 0, L"", "bytes is not read"},
                      // Wrong types read as empty texts and a code of 0: nothing newer.
                      VersionCase{"wrong-types", true, 0, 0, L"0.0.0.0", ""}),
    [](const ::testing::TestParamInfo<VersionCase>& info) {
      std::string name = info.param.answer;
      // GoogleTest allows only letters, digits and underscores in a case name, so "unknown-mode"
      // becomes "unknown_mode".
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

TEST(VersionReplyTest, ReadsTheOfferFieldsAndTheStatusAsNumberOrText) {
  VersionUpdateInfo offer;
  ASSERT_EQ(KorvelClient::ReadVersionReply(
                "{\"statusCode\":\"200\",\"result\":{\"versionName\":\"二\",\"versionCode\":\"1020305\","
                "\"updateMode\":\"1\",\"description\":\"d\",\"downloadUrl\":\"https://h/u.exe\","
                "\"md5\":\"AB\",\"createTime\":\"t\"}}",
                L"1.2.3.4", offer),
            VersionReplyResult::kStored);
  EXPECT_EQ(offer.hasUpdate, 1);
  EXPECT_EQ(offer.mode, 2);
  EXPECT_EQ(offer.versionName, L"二");
  EXPECT_EQ(offer.versionText, L"1.2.3.5");
  EXPECT_EQ(offer.description, L"d");
  EXPECT_EQ(offer.downloadUrl, L"https://h/u.exe");
  EXPECT_EQ(offer.md5, L"AB");
  EXPECT_EQ(offer.createTime, L"t");
  EXPECT_EQ(offer.extraText, L"");
}

TEST(VersionReplyTest, AVersionThatCannotBeComparedOffersNothing) {
  // An empty version, one with three parts and one without digits. The offered 99000000 would beat
  // any ordinary version, so a hasUpdate of 0 comes from the failed comparison; the mode then
  // stays 0 despite updateMode 1.
  for (const wchar_t* fileVersion : {L"", L"1.2.3", L"x.y.z.w"}) {
    VersionUpdateInfo offer;
    EXPECT_EQ(KorvelClient::ReadVersionReply(
                  "{\"statusCode\":200,\"result\":{\"versionCode\":99000000,\"updateMode\":1}}", fileVersion, offer),
              VersionReplyResult::kStored);
    EXPECT_EQ(offer.hasUpdate, 0) << fileVersion;
    EXPECT_EQ(offer.mode, 0) << fileVersion;
  }
}

// Of the three values tried for the second constructor argument, only 1 gives the teaching
// centre's name; 0 and 2 both give the learning centre's.
TEST(VersionCheckNames, TheTeacherAsksForTheTeachingCentre) {
  FakeLoginHost host;
  EXPECT_EQ(CLoginLogic(&host, 0).ApplicationName(), L"Korvel学习中心");
  EXPECT_EQ(CLoginLogic(&host, 1).ApplicationName(), L"Korvel教学中心");
  EXPECT_EQ(CLoginLogic(&host, 2).ApplicationName(), L"Korvel学习中心");
}

// The login user behind a log upload: the honest reply (the lesson's cookie)
// and the service's refusal without it.
TEST(LoginUserQueryTest, ASuccessForALogUploadRaisesThreeAndARefusalFive) {
  ASSERT_TRUE(Service().ok()) << Service().error();
  QXNET::CUpLoader engine;
  ASSERT_TRUE(engine.Start());
  std::string cookie = "SESSION=placeholder-not-a-credential";
  // The lambda holds a reference, so clearing the string later changes what the next query sends
  // without a new CWebRequest.
  KorvelClient::CWebRequest web(&engine, [&] { return cookie; });
  FakeLoginHost host;
  host.web = &web;
  CLoginLogic logic(&host);
  logic.QueryLoginUserInfo(1);
  ASSERT_TRUE(host.WaitForEvents(1));
  EXPECT_TRUE(logic.GetLoginUserInfo()->IsValid());
  cookie.clear();
  logic.QueryLoginUserInfo(1);
  // The count is a total since the host was made: 2 means the first event plus the refusal's.
  ASSERT_TRUE(host.WaitForEvents(2));
  EXPECT_THAT(host.Events(), ElementsAre(3, 5));
  // Stopped here while the cookie, web API, host and logic still exist, as locals declared after
  // the engine are destroyed before it.
  engine.Stop();
}

}  // namespace

/*
 * The fixture starts a service, publishes its hub socket in KORVEL_MEDIA_HUB and only then
 * initialises an engine in this process, whose callbacks reach the tests as text lines in the
 * sink. The tests wait for those lines, since the hub's answers are not part of the calls' return
 * values, and read the service's settings and record files back as text. The last test needs no
 * engine: it hands the service a malformed lesson and expects ok() to be false.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/rtcsdk/support/KitSink.h"
#include "rtcsdk/RtcSdkTesting.h"
#include "service/LocalService.h"

namespace {

using kit_test::KitSink;
using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be opened gives an empty string, so its absence shows only in the caller's
// checks.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An engine of this process joins the default lesson's channel on the
// service's hub over its socket, as the live program's does.
class ServiceMediaHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.recordFile = ::testing::TempDir() + "hub-record-" + std::to_string(getpid()) + ".jsonl";
    options_.settingsFile = ::testing::TempDir() + "hub-settings-" + std::to_string(getpid()) + ".ini";
    service_ = std::make_unique<service::LocalService>(options_);
    ASSERT_TRUE(service_->ok()) << service_->error();
    ASSERT_FALSE(service_->hubSocket().empty());
    setenv("KORVEL_MEDIA_HUB", service_->hubSocket().c_str(), 1);
    rtcsdk_testing::UseHub(nullptr);
    engine_ = rtcsdk_testing::CreateEngine();
    agora::rtc::RtcEngineContext context;
    context.eventHandler = &sink_;
    context.appId = "placeholder-app";
    ASSERT_EQ(engine_->initialize(context), 0);
  }
  void TearDown() override {
    // The engine goes first, while the service and the sink it was given still exist; the files go
    // last, after the service has ended.
    if (engine_) engine_->release();
    unsetenv("KORVEL_MEDIA_HUB");
    service_.reset();
    std::remove(options_.recordFile.c_str());
    std::remove(options_.settingsFile.c_str());
  }

  service::LocalServiceOptions options_;
  std::unique_ptr<service::LocalService> service_;
  agora::rtc::IRtcEngine* engine_ = nullptr;
  KitSink sink_;
};

TEST_F(ServiceMediaHubTest, TheStudentMeetsTheLessonsMembersOverTheSocket) {
  EXPECT_THAT(ReadAll(options_.settingsFile), HasSubstr("media_hub=" + service_->hubSocket()));
  ASSERT_EQ(engine_->joinChannel("placeholder-token", "room-10088", "", 1101), 0);
  ASSERT_TRUE(sink_.WaitFor("joined room-10088 1101")) << ::testing::PrintToString(sink_.Lines());
  EXPECT_TRUE(sink_.WaitFor("userJoined 3001"));
  EXPECT_TRUE(sink_.WaitFor("userJoined 1102"));
  EXPECT_TRUE(sink_.WaitFor("muteAudio 1102 1")) << "a member listed without a microphone";
  EXPECT_TRUE(sink_.WaitFor("muteVideo 1103 1"));
  engine_->leaveChannel();
  ASSERT_TRUE(rtcsdk_testing::WaitIdle(engine_));
  engine_->release();
  // Null keeps TearDown from releasing the engine a second time.
  engine_ = nullptr;
  service_.reset();  // the record is complete once the service has ended
  const std::string record = ReadAll(options_.recordFile);
  EXPECT_THAT(record, HasSubstr("\"type\":\"rtc.join\""));
  EXPECT_THAT(record, HasSubstr("\"type\":\"rtc.leave\""));
  EXPECT_THAT(record, Not(HasSubstr("placeholder-token")));
}

TEST_F(ServiceMediaHubTest, AUidWithoutATokenOfTheLessonIsRefused) {
  ASSERT_EQ(engine_->joinChannel("placeholder-token", "room-10088", "", 4242), 0);
  // The join call itself returned 0, so the refusal is seen only as this event.
  EXPECT_TRUE(sink_.WaitFor("connection 5 8"));
}

}  // namespace

namespace {

TEST(ServiceMediaHubLessonTest, ALessonWhoseRtcSectionHasTheWrongFormStopsTheService) {
  std::string lesson = ReadAll(service::LocalService::DefaultLessonFile());
  const size_t rtc = lesson.find("\"rtc\": {");
  ASSERT_NE(rtc, std::string::npos);
  // The 8 characters replaced are the key, colon, space and brace found above. The new text is a
  // complete section whose tokens are an array, then opens "unused", which takes over the old
  // members and closing brace, so the braces still balance.
  lesson.replace(rtc, 8, "\"rtc\": { \"appId\": \"a\", \"channel\": \"c\", \"tokens\": [1] }, \"unused\": {");
  const std::string path = ::testing::TempDir() + "bad-rtc-" + std::to_string(getpid()) + ".json";
  {
    // The inner scope closes the stream, so the lesson is written out before the service starts.
    std::ofstream out(path);
    out << lesson;
  }
  service::LocalServiceOptions options;
  options.lessonFile = path;
  service::LocalService bad(options);
  EXPECT_FALSE(bad.ok()) << "a lesson with a malformed \"rtc\" section was played";
  std::remove(path.c_str());
}

}  // namespace

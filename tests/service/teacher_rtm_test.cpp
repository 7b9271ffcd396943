// The scripted teacher over the media hub's messaging side, in this process:
// the messaging kit's stand-in logs in as the student and meets the teacher
// in the lesson's channel, as the live program does in test mode.
#include <cjson/cJSON.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Lesson.h"
#include "MediaHubServer.h"
#include "Record.h"
#include "TeacherScript.h"
#include "WsSignalling.h"
#include "mediahub/RtmHub.h"
#include "rtmsdk/RtmService.h"
#include "support/ScratchDir.h"
#include "shared/WaitLimit.h"

namespace {

using namespace agora::rtm;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kStudentToken[] = "student-placeholder";

constexpr char kOverRtm[] = R"("signAccount": "300002", "signalling": "rtm")";

// signIn: how the teacher signs in (its account and transport).
std::string LessonText(const std::string& signIn = kOverRtm) {
  return R"({"lessonId": "9898",
    "rtm": {"appId": "app-placeholder", "channel": "SIG-1",
            "accounts": {"300001": "student-placeholder", "300002": "teacher-placeholder",
                         "300003": "other-placeholder"}},
    "rtc": {"appId": "app-placeholder", "channel": "ROOM-1"},
    "teacher": {"uid": 200002, "userId": 100002, "script": "teacher.jsonl", )" +
         signIn + "}}";
}

// What the student's service hears, from its event thread.
class StudentSink : public IRtmServiceEventHandler, public IChannelEventHandler {
 public:
  void onLoginSuccess() override { Add("login"); }
  void onConnectionStateChanged(int state, int reason) override {
    Add("state:" + std::to_string(state) + ":" + std::to_string(reason));
  }
  void onJoinSuccess() override { Add("joined"); }
  void onMessageReceived(const char* userId, const IMessage* m) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({userId, m->getText()});
    events_.push_back(std::string("msg:") + userId);
    cv_.notify_all();
  }

  // The first message whose text holds fragment, waiting at most 10 s.
  bool WaitForMessage(const std::string& fragment, std::string& from, std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(korvel_test::HangLimitMs()), [&] {
      for (const auto& [who, what] : messages_) {
        if (what.find(fragment) == std::string::npos) continue;
        from = who;
        text = what;
        return true;
      }
      return false;
    });
  }
  bool WaitFor(const std::string& event) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(korvel_test::HangLimitMs()), [&] {
      for (const auto& e : events_) {
        if (e == event) return true;
      }
      return false;
    });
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
  std::vector<std::pair<std::string, std::string>> messages_;
};

// The service's parts as main.cpp wires them: the hub with its messaging
// side on a socket, the record, the lesson and its teacher.
class TeacherOverRtmTest : public ::testing::Test {
 protected:
  void TearDown() override {
    teacher_.Stop();
    ::unsetenv("KORVEL_MEDIA_HUB");
    hub_.Stop();
  }

  // Loads the lesson and its script; starts the hub and the teacher.
  void Play(const std::string& script) {
    testsupport::WriteFile(dir_.Sub("teacher.jsonl"), script);
    std::string error;
    ASSERT_TRUE(record_.Open(dir_.Sub("record.jsonl"), error)) << error;
    ASSERT_TRUE(lesson_.Parse(LessonText(), dir_.Path(), error)) << error;
    ASSERT_TRUE(lesson_.Resolve(service::LessonEndpoints{}, error)) << error;
    ASSERT_TRUE(service::ReadWsLessonSettings(lesson_.Text(), settings_, error)) << error;
    ASSERT_TRUE(teacher_.Load(lesson_, settings_, 0, &record_, error)) << error;
    auto side = std::make_unique<mediahub::RtmHubSide>(hub_.Hub());
    side->Configure(settings_.rtmAppId, settings_.rtmAccounts);
    hub_.Hub().AddSide("rtm.", std::move(side));
    hub_.SetEventHook([this](const mediahub::Message& m) { teacher_.OnHubEvent(m); });
    ASSERT_TRUE(hub_.Start(mediahub::RtcChannelConfig{}, dir_.Sub("hub.sock"), error)) << error;
    ::setenv("KORVEL_MEDIA_HUB", hub_.SocketPath().c_str(), 1);
    teacher_.Attach(nullptr, hub_.Rtc(), &hub_.Hub());
    teacher_.Start();
  }

  // The student logged in as 300001 and in the lesson's channel.
  void JoinAsStudent() {
    service_.reset(createRtmService());
    ASSERT_NE(service_, nullptr);
    ASSERT_EQ(service_->initialize("app-placeholder", &sink_), 0);
    ASSERT_EQ(service_->login(kStudentToken, "300001"), 0);
    ASSERT_TRUE(sink_.WaitFor("login")) << "the student could not log in";
    channel_ = service_->createChannel("SIG-1", &sink_);
    ASSERT_EQ(channel_->join(), 0);
    ASSERT_TRUE(sink_.WaitFor("joined")) << "the student could not join the channel";
  }

  // Until the record has an event of that kind (bounded by the hang limit).
  bool WaitForRecord(const std::string& kind) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream in(dir_.Sub("record.jsonl"));
      for (std::string line; std::getline(in, line);)
        if (line.find("\"event\":\"" + kind + "\"") != std::string::npos) return true;
      std::unique_lock<std::mutex> lock(pollMutex_);
      pollCv_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return false;
  }

  void Say(const std::string& text) {
    IMessage* m = service_->createMessage();
    m->setText(text.c_str());
    channel_->sendMessage(m, SendMessageOptions{});
    m->release();
  }

  // The record's events of one kind, waiting (at most the hang limit) for a
  // teacherEnd.
  std::vector<cJSON*> Events(const std::string& kind) {
    std::vector<cJSON*> found;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
    while (std::chrono::steady_clock::now() < end) {
      for (cJSON* e : found) cJSON_Delete(e);
      found.clear();
      bool ended = false;
      std::ifstream in(dir_.Sub("record.jsonl"));
      for (std::string line; std::getline(in, line);) {
        cJSON* event = cJSON_Parse(line.c_str());
        const cJSON* name = cJSON_GetObjectItem(event, "event");
        const std::string what = cJSON_IsString(name) ? name->valuestring : "";
        ended = ended || what == "teacherEnd";
        if (what == kind) found.push_back(event);
        else cJSON_Delete(event);
      }
      if (ended) break;
      std::unique_lock<std::mutex> lock(pollMutex_);
      pollCv_.wait_for(lock, std::chrono::milliseconds(50));
    }
    return found;
  }

  struct Release {
    void operator()(IRtmService* s) const { s->release(); }
  };

  testsupport::ScratchDir dir_;
  service::Record record_;
  service::Lesson lesson_;
  service::WsLessonSettings settings_;
  service::MediaHubServer hub_{record_};
  service::TeacherScript teacher_;
  StudentSink sink_;
  std::unique_ptr<IRtmService, Release> service_;
  IChannel* channel_ = nullptr;
  std::mutex pollMutex_;
  std::condition_variable pollCv_;
};

std::string Field(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItem(object, key);
  if (cJSON_IsString(item)) return item->valuestring;
  if (cJSON_IsNumber(item)) return std::to_string(static_cast<long long>(item->valuedouble));
  if (cJSON_IsBool(item)) return cJSON_IsTrue(item) ? "true" : "false";
  return "";
}

TEST_F(TeacherOverRtmTest, StepsReachTheStudentInTheChannelAndItsCommandsReachTheTeacher) {
  Play("{\"waitFor\": \"NotifyUserLogin\", \"withinMs\": 60000}\n"
       "{\"send\": {\"cmdType\": \"ControlCourse\", \"cmdParam\": {\"action\": 1}}}\n"
       "{\"as\": {\"uid\": 200003, \"account\": \"300003\"}, \"send\": {\"cmdType\": \"RaiseHand\"}}\n"
       "{\"expect\": {\"cmdType\": \"ReportInfoResponse\", \"withinMs\": 60000}}\n"
       "{\"dropConnection\": true}\n"
       "{\"waitFor\": \"close\", \"withinMs\": 60000}\n");
  ASSERT_NO_FATAL_FAILURE(JoinAsStudent());
  // A busy machine may log the teacher in after the student: what the
  // student says before then has nobody to hear it.
  ASSERT_TRUE(WaitForRecord("teacherLogin")) << "the teacher never logged in";
  Say(R"({"cmdType":"NotifyUserLogin","cmdParam":{}})");

  std::string from, text;
  ASSERT_TRUE(sink_.WaitForMessage("ControlCourse", from, text)) << "the teacher's command never came";
  EXPECT_EQ(from, "300002") << "the hub names the teacher's account as the sender";
  cJSON* command = cJSON_Parse(text.c_str());
  EXPECT_EQ(Field(command, "UID"), "200002");
  EXPECT_EQ(Field(command, "courseID"), "9898");
  EXPECT_EQ(Field(command, "role"), "1");
  EXPECT_EQ(Field(cJSON_GetObjectItem(command, "cmdParam"), "action"), "1");
  cJSON_Delete(command);
  // Sent as another student, it comes from that student's account.
  ASSERT_TRUE(sink_.WaitForMessage("RaiseHand", from, text)) << "the step sent as a student never came";
  EXPECT_EQ(from, "300003");
  command = cJSON_Parse(text.c_str());
  EXPECT_EQ(Field(command, "UID"), "200003");
  EXPECT_EQ(Field(command, "role"), "0");
  cJSON_Delete(command);

  Say(R"({"cmdType":"ReportInfoResponse","cmdParam":{"uid":200001}})");
  EXPECT_TRUE(sink_.WaitFor("state:5:8")) << "dropConnection did not push the student's login out";

  std::vector<cJSON*> ends = Events("teacherEnd");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(Field(ends[0], "ok"), "true") << Field(ends[0], "message");
  for (cJSON* e : ends) cJSON_Delete(e);
  std::vector<std::string> heard;
  for (cJSON* e : Events("teacherRecv")) {
    heard.push_back(Field(e, "cmdType"));
    cJSON_Delete(e);
  }
  EXPECT_THAT(heard, Contains("NotifyUserLogin"));
  EXPECT_THAT(heard, Contains("ReportInfoResponse"));
  std::vector<cJSON*> logins = Events("teacherLogin");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(Field(logins[0], "signalling"), "rtm");
  for (cJSON* e : logins) cJSON_Delete(e);

  // Neither token reaches the record.
  std::ifstream in(dir_.Sub("record.jsonl"));
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(all, Not(HasSubstr("placeholder\"")));
  EXPECT_THAT(all, Not(HasSubstr("-placeholder")));
  EXPECT_THAT(all, Not(HasSubstr("app-placeholder")));
}

TEST_F(TeacherOverRtmTest, AMissingStudentEndsTheScriptWithAReasonAndTheServiceStays) {
  Play("{\"waitFor\": \"NotifyUserLogin\", \"withinMs\": 200}\n");
  std::vector<cJSON*> ends = Events("teacherEnd");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(Field(ends[0], "ok"), "false");
  EXPECT_THAT(Field(ends[0], "message"), HasSubstr("NotifyUserLogin did not come"));
  for (cJSON* e : ends) cJSON_Delete(e);
  // The hub still takes the student.
  ASSERT_NO_FATAL_FAILURE(JoinAsStudent());
}

// The hub's own events in the record ("rtc.add", ...), as "type uid".
std::vector<std::string> HubEvents(const std::string& recordFile) {
  std::vector<std::string> out;
  std::ifstream in(recordFile);
  for (std::string line; std::getline(in, line);) {
    cJSON* event = cJSON_Parse(line.c_str());
    if (Field(event, "event") == "hub") out.push_back(Field(event, "type") + " " + Field(event, "uid"));
    cJSON_Delete(event);
  }
  return out;
}

// waitFor and expect take a command heard since the previous wait began that
// no wait took yet: X came during the first wait and is taken by the second;
// Y came then too, which is before the second wait began, so the third
// never takes it.
TEST_F(TeacherOverRtmTest, AWaitNeverTakesACommandHeardBeforeThePreviousWaitBegan) {
  Play("{\"waitFor\": \"close\", \"withinMs\": 10000}\n"
       "{\"expect\": {\"cmdType\": \"X\", \"withinMs\": 10000}}\n"
       "{\"waitFor\": \"Y\", \"withinMs\": 300}\n");
  ASSERT_NO_FATAL_FAILURE(JoinAsStudent());
  // Spoken before the teacher logs in, X, Y and the close would reach nobody.
  ASSERT_TRUE(WaitForRecord("teacherLogin")) << "the teacher never logged in";
  Say(R"({"cmdType":"X","cmdParam":{}})");
  Say(R"({"cmdType":"Y","cmdParam":{}})");
  // The hub hands the two texts on before the logout: both come during the first wait.
  service_->logout();
  std::vector<cJSON*> steps = Events("teacherStep");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(Field(steps[1], "failed"), "") << "X, heard since the previous wait began, was not taken";
  EXPECT_EQ(Field(steps[2], "failed"), "Y did not come within 300 ms");
  for (cJSON* e : steps) cJSON_Delete(e);
}

// rtcJoin puts a member into the lesson's channel and rtcLeave takes it out;
// leaving twice fails with the reason.
TEST_F(TeacherOverRtmTest, AMemberLeavesAndJoinsTheRtcChannel) {
  Play("{\"rtcJoin\": {\"uid\": 400009, \"mic\": false}}\n"
       "{\"rtcLeave\": {\"uid\": 400009}}\n"
       "{\"rtcJoin\": {\"uid\": 400009}}\n"
       "{\"rtcJoin\": {\"uid\": 400009}}\n");
  std::vector<cJSON*> ends = Events("teacherEnd");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(Field(ends[0], "message"), "rtcJoin: 400009 is already in a channel");
  for (cJSON* e : ends) cJSON_Delete(e);
  EXPECT_THAT(HubEvents(dir_.Sub("record.jsonl")), testing::IsSupersetOf({"rtc.add 400009", "rtc.drop 400009"}));
}

TEST_F(TeacherOverRtmTest, LeavingTheChannelNeedsAMemberInIt) {
  Play("{\"rtcLeave\": {\"uid\": 400010}}\n");
  std::vector<cJSON*> ends = Events("teacherEnd");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(Field(ends[0], "message"), "rtcLeave: no member 400010 on the hub");
  for (cJSON* e : ends) cJSON_Delete(e);
}

struct LoadCase {
  const char* name;
  std::string signIn;
  std::string error;  // empty: it loads
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class TeacherLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(TeacherLoadTest, ChecksHowTheTeacherSignsIn) {
  const LoadCase& c = GetParam();
  testsupport::ScratchDir dir;
  testsupport::WriteFile(dir.Sub("teacher.jsonl"), "{\"waitMs\": 1}\n");
  service::Lesson lesson;
  std::string error;
  ASSERT_TRUE(lesson.Parse(LessonText(c.signIn), dir.Path(), error)) << error;
  ASSERT_TRUE(lesson.Resolve(service::LessonEndpoints{}, error)) << error;
  service::WsLessonSettings settings;
  ASSERT_TRUE(service::ReadWsLessonSettings(lesson.Text(), settings, error)) << error;
  service::TeacherScript teacher;
  error.clear();
  const bool loaded = teacher.Load(lesson, settings, 0, nullptr, error);
  EXPECT_EQ(loaded, c.error.empty()) << error;
  if (!c.error.empty()) {
    EXPECT_THAT(error, HasSubstr(c.error));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TeacherLoadTest,
    ::testing::ValuesIn(std::vector<LoadCase>{
        {"OverRtmWithItsAccount", kOverRtm, ""},
        {"OverTheWebsocketByDefault", R"("signAccount": "300002")", ""},
        {"OverTheWebsocket", R"("signalling": "websocket")", ""},
        {"UnknownTransport", R"("signAccount": "300002", "signalling": "pigeon")", "must be \"websocket\" or \"rtm\""},
        {"AccountNotInTheLesson", R"("signAccount": "999", "signalling": "rtm")", "listed in rtm.accounts"},
        {"NoAccount", R"("signalling": "rtm")", "listed in rtm.accounts"},
    }),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

}  // namespace

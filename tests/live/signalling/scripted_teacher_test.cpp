// End to end through the local service: the scripted teacher logs in to the
// websocket endpoint and plays its script; the student is the websocket
// channel of signalling with the command handler over a fake classroom.
// The test thread plays the student's UI thread.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "mediahub/HubSocket.h"
#include "mediahub/Message.h"
#include "common/support/ScratchDir.h"
#include "service/LocalService.h"
#include "signalling/LWSWebsocketClient.h"
#include "signalling/LWSWebsocketSignalling.h"
#include "signalling/SignallingSettings.h"
#include "signalling/MessageHandler.h"
#include "signalling/RtmRecords.h"
#include "support/FakeCommandServices.h"
#include "support/RecordingTarget.h"
#include "support/WsPeer.h"
#include "shared/WaitLimit.h"

namespace {

// One JSON step per line, played in order. The first dup-1 allows the microphone and the second
// would forbid it, so a permission of 1 at the end proves the duplicate was ignored. The closing
// 300 ms leave time for an answer to an ignored command to arrive and be recorded before the
// script ends.
const char* kScript =
    "{\"waitFor\": \"NotifyUserLogin\", \"withinMs\": 60000}\n"
    "{\"send\": {\"cmdType\": \"ReportInfoRequest\", \"cmdParam\": {}}}\n"
    "{\"expect\": {\"cmdType\": \"ReportInfoResponse\", \"withinMs\": 60000}}\n"
    "{\"send\": {\"cmdType\": \"ControlMicphone\", \"cmdParam\": {\"action\": 1}, \"msgID\": \"dup-1\"}}\n"
    "{\"expect\": {\"cmdType\": \"MicphoneState\", \"withinMs\": 60000}}\n"
    // The same msgID again: ignored.
    "{\"send\": {\"cmdType\": \"ControlMicphone\", \"cmdParam\": {\"action\": 0}, \"msgID\": \"dup-1\"}}\n"
    // Another lesson: ignored, and its msgID is not kept, so the same msgID
    // with the right lesson is answered.
    "{\"send\": {\"cmdType\": \"ReportInfoRequest\", \"cmdParam\": {}, \"msgID\": \"other-1\", \"courseID\": "
    "\"10089\"}}\n"
    "{\"send\": {\"cmdType\": \"ReportInfoRequest\", \"cmdParam\": {}, \"msgID\": \"other-1\"}}\n"
    "{\"expect\": {\"cmdType\": \"ReportInfoResponse\", \"withinMs\": 5000}}\n"
    // A teacher-only command from a student's uid: ignored.
    "{\"as\": {\"uid\": 1002}, \"send\": {\"cmdType\": \"ReportInfoRequest\", \"cmdParam\": {}}}\n"
    "{\"as\": {\"uid\": 1002}, \"send\": {\"cmdType\": \"ControlMicphone\", \"cmdParam\": {\"action\": 0, \"uid\": "
    "1001}}}\n"
    "{\"send\": {\"cmdType\": \"ReportInfoRequest\", \"cmdParam\": {}}}\n"
    "{\"expect\": {\"cmdType\": \"ReportInfoResponse\", \"withinMs\": 60000}}\n"
    "{\"waitMs\": 300}\n";

// The values here tie the test together: the lesson id is the course id the student signs in with,
// userId 5001 is the student and maps to uid 1001, 1002 is the other member the script speaks as,
// and the script name is the file the test writes.
const char* kLesson = R"({
  "lessonId": "10088",
  "cookie": "SESSION=placeholder-not-a-credential",
  "replies": {},
  "teacher": { "uid": 2001, "userId": 1, "signAccount": "4001", "script": "teacher.jsonl" },
  "websocket": { "proofWindowS": 120,
                 "members": [ { "userId": 5001, "uid": 1001 }, { "userId": 5002, "uid": 1002 } ] }
})";

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the service is started on it.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Parses the record one line at a time while the service may still be writing it. A line that does
// not parse, such as a half-written last one, is skipped and read by a later poll; a missing file
// gives an empty list. The caller owns the events and must cJSON_Delete each one.
std::vector<cJSON*> ReadRecord(const std::string& path) {
  std::vector<cJSON*> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (cJSON* event = cJSON_Parse(line.c_str())) events.push_back(event);
  }
  return events;
}

// A missing key and a value that is not a string both give "", so callers can compare without
// checking first. The text is copied and outlives the event.
std::string Field(const cJSON* event, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(event, key);
  return cJSON_IsString(item) ? item->valuestring : "";
}

// The scripted teacher's own websocket is open (a student who speaks before
// it is heard by nobody).
bool TeacherOnline(const std::string& recordFile) {
  // Reads the whole record anew on each poll, since it grows while the service runs.
  return sigtest::WaitUntil([&] {
    bool open = false;
    for (cJSON* event : ReadRecord(recordFile)) {
      const cJSON* role = cJSON_GetObjectItemCaseSensitive(event, "role");
      // Students sign in with role 0, so an open websocket with another role is the teacher's. The
      // loop goes on after a match because the remaining events still have to be deleted.
      open = open || (Field(event, "event") == "ws" && Field(event, "kind") == "open" && cJSON_IsNumber(role) &&
                      role->valueint != 0);
      cJSON_Delete(event);
    }
    return open;
  });
}

// The student's UI logic: opens the microphone it was allowed and reports it.
struct StudentUi : cmdtest::FakeUi {
  void OnCommand(int command, int param) override {
    cmdtest::FakeUi::OnCommand(command, param);
    // The answer comes from the model's permission and not from param, so the model has to be
    // updated before command 78 is raised. A permission of 1 reports the microphone as on,
    // anything else as off. Until the test has set both pointers the command is only recorded.
    if (command == 78 && handler && own) handler->SendMicphoneState(own->GetUid(), own->micAllowed == 1);
  }
  // Both pointers are borrowed: the test sets them before any message is handed to the handler and
  // keeps their targets alive.
  CMessageHandler* handler = nullptr;
  cmdtest::FakeStudent* own = nullptr;
};

// Joins the command handler to the real websocket channel. Whatever the handler sends is recorded
// by the fake and then goes to the local service, while UI commands go to StudentUi, which can
// answer through the same handler.
class StudentServices : public cmdtest::FakeServices {
 public:
  ICommandUiLogic* GetUiLogic() override { return &studentUi; }
  bool SendChannelMsg(const std::string& text) override {
    FakeServices::SendChannelMsg(text);
    // Before the test has set the channel a send is recorded but returns false.
    return channel && channel->SendChannelMessage(text, false);
  }
  StudentUi studentUi;
  std::shared_ptr<IRtmHandler> channel;
};

// A student signed in on the websocket endpoint.
struct Student {
  // Goes through creation, callback target, login and join in order, and notes in created and
  // joined how far it came. A constructor cannot use ASSERT, so the test has to check both flags
  // before it uses the channel.
  explicit Student(service::LocalService& svc) {
    SignalLoginParams params;
    params.signalType = 1;
    params.url = svc.WsUrl("/sig");
    params.userId = 5001;
    // Role 0 is also what lets TeacherOnline tell this connection from the teacher's.
    params.role = 0;
    params.courseId = L"10088";
    created = factory.Create(1201, params, &channel) == 0;
    if (!created) return;
    // The target has to be in place before Login, or the join record could arrive with nobody to
    // take it.
    channel->SetMsgCallBack(target);
    // Login only starts the connection; the student has joined when the record arrives at the
    // target.
    joined = channel->Login() && target->WaitCount(kMsgRtmChannelJoined, 1);
  }
  // Puts cmdType into the JSON without escaping, so it has to be a plain name. The msgID comes
  // from the type alone: saying NotifyUserLogin twice sends m-NotifyUserLogin twice.
  void Say(const std::string& cmdType) {
    channel->SendChannelMessage("{\"msgID\":\"m-" + cmdType + "\",\"courseID\":\"10088\",\"cmdType\":\"" + cmdType +
                                    "\",\"cmdParam\":{}}",
                                false);
  }
  CLWSWebsocketRtmHanderFactory factory;
  std::shared_ptr<IRtmHandler> channel;
  std::shared_ptr<sigtest::RecordingTarget> target = std::make_shared<sigtest::RecordingTarget>();
  bool created = false;
  bool joined = false;
};

// The UI thread: hands every text the student received to the handler until
// done holds (bounded).
bool PlayUntil(CMessageHandler& handler, sigtest::RecordingTarget& target, size_t& seen,
               const std::function<bool()>& done, unsigned limitMs = korvel_test::HangLimitMs()) {
  // The steady clock keeps the limit right when the system time is changed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const auto entries = target.Entries();
    // seen belongs to the caller and is carried from one call to the next, so a second PlayUntil
    // goes on where the first stopped and no text is handed over twice. Other records are passed
    // over but still count as seen.
    for (; seen < entries.size(); ++seen) {
      if (entries[seen].message == kMsgRtmMessageChannelReceive) {
        handler.OnRecvMessage(entries[seen].text, CommandSender{1, ""});
      }
    }
    // Tested after the handover and before the time limit, so new texts are played at least once
    // and a condition met at the last moment still counts as success.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Looks once, without waiting; PlayUntil repeats it between handovers. Waiting in here would stop
// the UI thread from answering, and the script could not go on.
bool TeacherEnded(const std::string& recordFile) {
  bool ended = false;
  for (cJSON* event : ReadRecord(recordFile)) {
    ended = ended || Field(event, "event") == "teacherEnd";
    cJSON_Delete(event);
  }
  return ended;
}

TEST(ScriptedTeacher, StudentAnswersTheTeacherAndIgnoresTheRest) {
  testsupport::ScratchDir scratch;
  const std::string dir = scratch.Path();
  ASSERT_FALSE(dir.empty());
  // Both files have to be there before the service is constructed with their paths.
  WriteFile(dir + "/lesson.json", kLesson);
  WriteFile(dir + "/teacher.jsonl", kScript);
  service::LocalServiceOptions options;
  options.lessonFile = dir + "/lesson.json";
  options.recordFile = dir + "/record.jsonl";
  options.playTeacher = true;
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  ASSERT_TRUE(TeacherOnline(options.recordFile)) << "the teacher never connected";

  auto services = std::make_shared<StudentServices>();
  // Uid, lesson and user id have to agree with the lesson file. A different lesson id here would
  // make the handler ignore the teacher's commands.
  services->identity = CommandIdentity{0, 1001, "10088", 5001, "1.0.0.1"};
  services->model.ownUid = 1001;
  auto* own = services->model.Add(1001, 1101);
  own->micState = kDeviceOff;
  services->model.Add(1002, 1102);
  CMessageHandler handler(services);
  services->studentUi.handler = &handler;
  services->studentUi.own = own;

  Student student(svc);
  ASSERT_TRUE(student.created) << "no websocket channel";
  ASSERT_TRUE(student.joined) << "the student never joined";
  std::shared_ptr<IRtmHandler> channel = student.channel;
  auto target = student.target;
  services->channel = channel;
  // No signalling manager runs in this test to mark the channel as connected after its join, so
  // the test does it.
  channel->SetState(kSignalConnected);

  handler.Initialize();
  // This is the message the script's first step waits for; everything the teacher sends comes
  // after it.
  handler.SendNotifyUserLogin();

  size_t seen = 0;
  const bool ended = PlayUntil(handler, *target, seen, [&] { return TeacherEnded(options.recordFile); });
  // Lets the handler finish what it still has queued before it is shut down, so that the checks
  // below see the effect of the last commands.
  EXPECT_TRUE(handler.DrainQueue(korvel_test::HangLimitMs()));
  handler.Uninitialize();
  channel->Logout();
  // Asserted only after the handler and the channel are shut down, so a script that never ends
  // still leaves the test in order.
  ASSERT_TRUE(ended) << "the teacher's script never ended";

  std::vector<std::string> answers;
  // Stays in place when the record holds no teacherEnd event, so the failure text says why ok is
  // false.
  std::string failure = "no end";
  bool ok = false;
  for (cJSON* event : ReadRecord(options.recordFile)) {
    if (Field(event, "event") == "teacherRecv") answers.push_back(Field(event, "cmdType"));
    if (Field(event, "event") == "teacherEnd") {
      ok = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(event, "ok"));
      failure = Field(event, "message");
    }
    cJSON_Delete(event);
  }
  EXPECT_TRUE(ok) << failure;
  // The exact list is the real check. After the login come the first report, the microphone state
  // for dup-1, the report for other-1 with the right lesson, and the last report. An answer to the
  // duplicate, to the other lesson or to uid 1002 would add an entry.
  EXPECT_EQ(answers,
            (std::vector<std::string>{"NotifyUserLogin", "ReportInfoResponse", "MicphoneState", "ReportInfoResponse",
                                      "ReportInfoResponse"}));
  EXPECT_EQ(own->micAllowed, 1) << "a duplicate or a student's command changed the permission";
}

// A second student (1002, logged in on a connection of its own) forges the
// teacher's and others' commands; the endpoint drops what speaks as another
// uid, the student's client drops what its sender may not say, and the one
// honest report of its own is taken.
const char* kForgingScript =
    "{\"waitFor\": \"NotifyUserLogin\", \"withinMs\": 10000}\n"
    "{\"as\": {\"uid\": 1002}, \"send\": {\"cmdType\": \"ControlCourse\", \"cmdParam\": {\"action\": 1}, "
    "\"UID\": 2001}}\n"
    "{\"as\": {\"uid\": 1002}, \"send\": {\"cmdType\": \"CameraState\", \"cmdParam\": {\"uid\": 2001, "
    "\"result\": 1}, \"UID\": \" 2001 \"}}\n"
    "{\"as\": {\"uid\": 1002}, \"send\": {\"cmdType\": \"ControlMicphone\", \"cmdParam\": {\"action\": 1}, "
    "\"role\": 1}}\n"
    "{\"as\": {\"uid\": 1002}, \"send\": {\"cmdType\": \"ControlCourse\", \"cmdParam\": {\"action\": 1}, "
    "\"role\": 1}}\n"
    "{\"as\": {\"uid\": 1002}, \"send\": {\"cmdType\": \"CameraState\", \"cmdParam\": {\"uid\": 2001, "
    "\"result\": 1}}}\n"
    "{\"as\": {\"uid\": 1002}, \"send\": {\"cmdType\": \"MicphoneState\", \"cmdParam\": {\"uid\": 1003, "
    "\"result\": 1}}}\n"
    "{\"as\": {\"uid\": 1002}, \"send\": {\"cmdType\": \"NotifyRaiseHand\", \"cmdParam\": {\"uid\": 1003}}}\n"
    "{\"as\": {\"uid\": 1002}, \"send\": {\"cmdType\": \"NotifyRaiseHand\", \"cmdParam\": {\"uid\": 1002}}}\n"
    "{\"send\": {\"cmdType\": \"ReportInfoRequest\", \"cmdParam\": {}}}\n"
    "{\"expect\": {\"cmdType\": \"ReportInfoResponse\", \"withinMs\": 5000}}\n";

// The script sends eight frames as uid 1002. The first two carry the teacher's UID and are stopped
// at the endpoint, the next five reach the client, which has to ignore them, and the last, a
// raised hand for 1002 itself, is accepted.
TEST(ScriptedTeacher, ASecondStudentsForgedTeacherAndStateCommandsChangeNothing) {
  testsupport::ScratchDir scratch;
  const std::string dir = scratch.Path();
  ASSERT_FALSE(dir.empty());
  WriteFile(dir + "/lesson.json", kLesson);
  WriteFile(dir + "/teacher.jsonl", kForgingScript);
  service::LocalServiceOptions options;
  options.lessonFile = dir + "/lesson.json";
  options.recordFile = dir + "/record.jsonl";
  options.playTeacher = true;
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  ASSERT_TRUE(TeacherOnline(options.recordFile)) << "the teacher never connected";

  auto services = std::make_shared<StudentServices>();
  services->identity = CommandIdentity{0, 1001, "10088", 5001, "1.0.0.1"};
  services->model.ownUid = 1001;
  auto* own = services->model.Add(1001, 1101);
  auto* second = services->model.Add(1002, 1102);
  // Uid 1003 is only in the student's model, not among the lesson's websocket members. It is there
  // so that forged states about someone else have a target that could change.
  auto* third = services->model.Add(1003, 1103);
  CMessageHandler handler(services);
  services->studentUi.handler = &handler;
  services->studentUi.own = own;

  Student student(svc);
  ASSERT_TRUE(student.created && student.joined) << "the student never joined";
  services->channel = student.channel;
  student.channel->SetState(kSignalConnected);
  handler.Initialize();
  handler.SendNotifyUserLogin();

  size_t seen = 0;
  // The script's end says only that the teacher is done. It has its own connection, so frames of
  // the second student may still be on their way.
  const bool ended = PlayUntil(handler, *student.target, seen, [&] { return TeacherEnded(options.recordFile); });
  // The second student's frames come in order on its own connection: its
  // honest last one marks that every earlier one was heard or dropped.
  const bool honestTaken = PlayUntil(handler, *student.target, seen, [&] { return second->hand; });
  handler.Uninitialize();
  student.channel->Logout();
  ASSERT_TRUE(ended) << "the teacher's script never ended";
  ASSERT_TRUE(honestTaken) << "the second student's own raised hand never came";

  EXPECT_FALSE(services->model.classStarted) << "a student started the class";
  // The test does not set this value; the forged command with action 1 would have made it 1.
  EXPECT_EQ(own->micAllowed, -1) << "a student switched the microphone";
  EXPECT_EQ(services->model.teacher.cameraState, kDeviceOff) << "a student spoke for the teacher's camera";
  EXPECT_EQ(third->micState, kDeviceOff) << "a student spoke for another's microphone";
  EXPECT_FALSE(third->hand) << "a student raised another's hand";
  // The list has to match exactly: one command, 92 for uid 1002, from the honest raised hand.
  // Anything a forged frame set off in the UI would show up as a further entry.
  EXPECT_EQ(services->studentUi.calls, (std::vector<std::string>{"Cmd:92:1002"}));

  size_t forged = 0;
  std::string failure = "no end";
  bool ok = false;
  for (cJSON* event : ReadRecord(options.recordFile)) {
    const cJSON* kind = cJSON_GetObjectItemCaseSensitive(event, "kind");
    if (Field(event, "event") == "ws" && cJSON_IsString(kind) && std::string(kind->valuestring) == "forged") ++forged;
    if (Field(event, "event") == "teacherEnd") {
      ok = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(event, "ok"));
      failure = Field(event, "message");
    }
    cJSON_Delete(event);
  }
  EXPECT_TRUE(ok) << failure;
  // Two frames name UID 2001: one as a number, one as a string with blanks around it. Both have to
  // be recognised as the teacher's uid.
  EXPECT_EQ(forged, 2u) << "the endpoint did not drop the frames that spoke as the teacher";
}

// The steps that act on the hub and on the student's connection.
const char* kHubLesson = R"({
  "lessonId": "10088",
  "cookie": "SESSION=placeholder-not-a-credential",
  "replies": {},
  "rtc": { "appId": "placeholder-app", "channel": "room-10088", "tokens": { "1101": "placeholder-token" },
           "members": [ { "uid": 3001, "camera": true, "mic": true } ] },
  "teacher": { "uid": 2001, "userId": 1, "signAccount": "4001", "script": "teacher.jsonl" },
  "websocket": { "proofWindowS": 120 }
})";

// The defaults mean that no end was recorded, so ended has to be checked before ok and message
// mean anything.
struct TeacherEnd {
  bool ended = false;
  bool ok = false;
  std::string message;
};

// A service playing script against the lesson with a media hub.
class TeacherRun {
 public:
  // The lesson and the script are written and the options filled before the service is made, which
  // is why the service is held by pointer instead of being a plain member.
  explicit TeacherRun(const std::string& script) {
    WriteFile(scratch_.Sub("lesson.json"), kHubLesson);
    WriteFile(scratch_.Sub("teacher.jsonl"), script);
    options_.lessonFile = scratch_.Sub("lesson.json");
    options_.recordFile = scratch_.Sub("record.jsonl");
    options_.playTeacher = true;
    svc_ = std::make_unique<service::LocalService>(options_);
  }
  service::LocalService& svc() { return *svc_; }
  const std::string& recordFile() const { return options_.recordFile; }

  // Every event of the record with this name, as printed JSON.
  std::vector<std::string> Events(const std::string& name) {
    std::vector<std::string> out;
    for (cJSON* event : ReadRecord(options_.recordFile)) {
      if (Field(event, "event") == name) {
        // Printed without blanks, so callers can look for parts such as "line":1 exactly in that
        // form. A failed print gives an empty string, and the buffer has to go back through
        // cJSON_free.
        char* text = cJSON_PrintUnformatted(event);
        out.push_back(text ? text : "");
        cJSON_free(text);
      }
      cJSON_Delete(event);
    }
    return out;
  }
  TeacherEnd WaitEnd(unsigned limitMs = korvel_test::HangLimitMs()) {
    TeacherEnd end;
    // The result of the wait is not used: after a timeout the loop finds no teacherEnd and ended
    // stays false.
    sigtest::WaitUntil([&] { return !Events("teacherEnd").empty(); }, limitMs);
    for (cJSON* event : ReadRecord(options_.recordFile)) {
      if (Field(event, "event") == "teacherEnd") {
        end.ended = true;
        end.ok = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(event, "ok"));
        end.message = Field(event, "message");
      }
      cJSON_Delete(event);
    }
    return end;
  }
  // Waits for a record event of that name whose text holds every part.
  bool WaitEvent(const std::string& name, const std::vector<std::string>& parts, unsigned limitMs = korvel_test::HangLimitMs()) {
    return sigtest::WaitUntil([&] {
      for (const std::string& event : Events(name)) {
        bool all = true;
        for (const std::string& part : parts) all = all && event.find(part) != std::string::npos;
        if (all) return true;
      }
      return false;
    }, limitMs);
  }

 private:
  // Declared first and therefore destroyed last: the service stops before the directory with its
  // record file is removed.
  testsupport::ScratchDir scratch_;
  service::LocalServiceOptions options_;
  std::unique_ptr<service::LocalService> svc_;
};

struct FailingStepCase {
  const char* name;
  const char* script;
  const char* message;
};
void PrintTo(const FailingStepCase& c, std::ostream* os) { *os << c.name; }

class ScriptedTeacherFailingStep : public ::testing::TestWithParam<FailingStepCase> {};

// Nothing joins, closes or is connected to the hub: each step ends the script
// with its reason and a failed result, and the service stays up.
TEST_P(ScriptedTeacherFailingStep, EndsTheScriptWithItsReason) {
  TeacherRun run(GetParam().script);
  ASSERT_TRUE(run.svc().ok()) << run.svc().error();
  const TeacherEnd end = run.WaitEnd();
  ASSERT_TRUE(end.ended) << "the teacher's script never ended";
  EXPECT_FALSE(end.ok);
  // The whole text is compared, including the uid or the time limit taken from the step.
  EXPECT_EQ(end.message, GetParam().message);
  EXPECT_TRUE(run.WaitEvent("teacherStep", {"\"line\":1", "\"failed\""})) << "the step was not recorded";
  EXPECT_TRUE(run.svc().ok()) << "the service stopped";
}

// Each step has just one thing wrong with it. Member 3001 is on the hub, so the fourth case fails
// only for its missing flags, while 9999 is in no member list. The short 200 ms limits keep the
// waiting cases quick and appear again in their messages.
const FailingStepCase kFailingSteps[] = {
    {"JoinNeverCame", "{\"waitFor\": \"join\", \"withinMs\": 200}\n", "the student's RTC join did not come within 200 ms"},
    {"CloseNeverCame", "{\"waitFor\": \"close\", \"withinMs\": 200}\n",
     "the student's close frame did not come within 200 ms"},
    {"RtcUnknownMember", "{\"rtc\": {\"uid\": 9999, \"camera\": false}}\n", "rtc: no member 9999 on the hub"},
    {"RtcWithoutFlags", "{\"rtc\": {\"uid\": 3001}}\n", "rtc needs \"camera\" or \"mic\" (true or false)"},
    {"HubWithNobodyConnected", "{\"hub\": {\"connectionState\": 4, \"reason\": 0}}\n",
     "hub: no student is connected to the hub"},
};

INSTANTIATE_TEST_SUITE_P(Steps, ScriptedTeacherFailingStep, ::testing::ValuesIn(kFailingSteps),
                         [](const auto& info) { return std::string(info.param.name); });

// What a client of the hub hears.
class HubListener : public mediahub::IHubPeer {
 public:
  // The messages arrive while the test thread is searching the list, so both sides take the lock.
  void Deliver(const mediahub::Message& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.push_back(message);
  }
  // Searches everything heard so far on each poll, so a message that came before the call is found
  // and the order of the checks does not matter. The lock is taken anew for each poll and is free
  // for Deliver in between.
  bool Heard(const std::function<bool(const mediahub::Message&)>& pred) {
    return sigtest::WaitUntil([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& m : heard_) {
        if (pred(m)) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::vector<mediahub::Message> heard_;
};

TEST(ScriptedTeacher, ChangesAHubMemberAndInjectsAConnectionChangeAfterTheJoin) {
  TeacherRun run(
      "{\"waitFor\": \"join\", \"withinMs\": 60000}\n"
      "{\"rtc\": {\"uid\": 3001, \"camera\": false}}\n"
      "{\"rtc\": {\"uid\": 3001, \"mic\": false}}\n"
      "{\"hub\": {\"connectionState\": 4, \"reason\": 0, \"thenAfterMs\": 50, \"state\": 3}}\n");
  ASSERT_TRUE(run.svc().ok()) << run.svc().error();
  // Declared before link so that it is destroyed after it; the link keeps a pointer to the
  // listener.
  HubListener listener;
  std::string error;
  auto link = mediahub::ConnectToHub(run.svc().hubSocket(), &listener, error);
  ASSERT_TRUE(link) << error;
  // The script's first step waits for this join. The app id, the channel and the token of uid 1101
  // have to match the hub lesson.
  link->Send(mediahub::Message("rtc.join")
                 .SetText("appId", "placeholder-app")
                 .SetText("channel", "room-10088")
                 .SetText("token", "placeholder-token")
                 .Set("uid", 1101)
                 .Set("audio", 1)
                 .Set("video", 1));
  const TeacherEnd end = run.WaitEnd();
  ASSERT_TRUE(end.ended) << "the teacher's script never ended";
  EXPECT_TRUE(end.ok) << end.message;
  // Member 3001 starts with camera and microphone on, so switching each off is a real change that
  // the hub has to announce.
  EXPECT_TRUE(listener.Heard([](const mediahub::Message& m) {
    return m.type == "rtc.userMuteVideo" && m.Int("uid") == 3001 && m.Int("muted") == 1;
  })) << "the camera of 3001 did not go off";
  EXPECT_TRUE(listener.Heard([](const mediahub::Message& m) {
    return m.type == "rtc.userMuteAudio" && m.Int("uid") == 3001 && m.Int("muted") == 1;
  })) << "the microphone of 3001 did not go off";
  // The fields arrive under other names: the step's connectionState 4 is state, and its state 3,
  // due 50 ms later, is thenState.
  EXPECT_TRUE(listener.Heard([](const mediahub::Message& m) {
    return m.type == "rtc.connection" && m.Int("state") == 4 && m.Int("thenAfterMs") == 50 && m.Int("thenState") == 3;
  })) << "the injected connection change did not reach the client";
  EXPECT_TRUE(run.WaitEvent("teacherStep", {"\"line\":4", "\"hub\""})) << "the hub step was not recorded";
  // Four steps give four events. The size is tested first, which keeps the index 3 valid, and the
  // fourth event must not be marked as failed.
  EXPECT_TRUE(run.Events("teacherStep").size() == 4 && run.Events("teacherStep")[3].find("failed") == std::string::npos);
}

TEST(ScriptedTeacher, WaitsForTheStudentsCloseFrameThenDropsTheNextStudent) {
  TeacherRun run(
      "{\"waitFor\": \"NotifyUserLogin\", \"withinMs\": 60000}\n"
      "{\"waitFor\": \"close\", \"withinMs\": 60000}\n"
      "{\"waitFor\": \"NotifyUserLogin\", \"withinMs\": 60000}\n"
      "{\"dropConnection\": true}\n");
  ASSERT_TRUE(run.svc().ok()) << run.svc().error();
  ASSERT_TRUE(TeacherOnline(run.recordFile())) << "the teacher never connected";
  {
    // The first student closes with a close frame.
    ASSERT_TRUE(LwsServiceStart("", "", run.svc().caFile()));
    LWSWebsocketClient first;
    // Atomic because the callback may set it on another thread while the test polls it.
    std::atomic<bool> open{false};
    first.SetCallbacks([&] { open = true; }, [] {}, [](LWSWebsocketClient::ErrorType) {}, [](std::string) {});
    const auto& settings = KRV::CSignallingSettings::Instance();
    // The URI is built from the current time and the proof numbers in the settings, so it is made
    // right before connecting; the lesson sets a proof window of 120 s.
    first.SetUri(CLWSWebsocketSignalling::BuildUri(run.svc().WsUrl("/sig"), 5001, 0, "10088", std::time(nullptr),
                                                   settings.ProofMultiplier(), settings.ProofAddend()));
    first.Connect();
    ASSERT_TRUE(sigtest::WaitUntil([&] { return open.load(); })) << "the first student never opened";
    ASSERT_TRUE(first.Send("{\"msgID\":\"m-1\",\"courseID\":\"10088\",\"cmdType\":\"NotifyUserLogin\",\"cmdParam\":{}}"));
    // The close comes only after the teacher has recorded the login, so that step 1 is over before
    // the frame that step 2 waits for is sent.
    ASSERT_TRUE(run.WaitEvent("teacherStep", {"\"line\":1"})) << "the teacher did not hear the first student";
    first.Close();
  }
  ASSERT_TRUE(run.WaitEvent("teacherStep", {"\"line\":2"})) << "the close frame was not waited for";
  Student second(run.svc());
  ASSERT_TRUE(second.created && second.joined) << "the second student never joined";
  // Ends step 3 and so sets off the drop in step 4; it has to come after the join, when the second
  // student's connection is the current one.
  second.Say("NotifyUserLogin");
  const TeacherEnd end = run.WaitEnd();
  ASSERT_TRUE(end.ended) << "the teacher's script never ended";
  EXPECT_TRUE(end.ok) << end.message;
  // The student's websocket ends without a close frame; the teacher's stays.
  EXPECT_TRUE(run.WaitEvent("ws", {"\"kind\":\"closed\"", "\"conn\":3", "\"closeFrame\":false"}))
      << "the student was not dropped";
  // Connections are numbered as they open: the teacher is 1, the first student 2, the second 3.
  // This event is expected not to come, so the wait always runs to its limit, which is therefore
  // set to 200 ms.
  EXPECT_FALSE(run.WaitEvent("ws", {"\"kind\":\"closed\"", "\"conn\":1"}, 200)) << "the teacher was dropped too";
  second.channel->Logout();
}

}  // namespace

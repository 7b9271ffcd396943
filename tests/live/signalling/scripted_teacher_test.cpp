// End to end through the local service: the scripted teacher logs in to the
// websocket endpoint and plays its script; the student is the websocket
// channel of signalling with the command handler over a fake classroom.
// The test thread plays the student's UI thread.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "service/LocalService.h"
#include "signalling/LWSWebsocketSignalling.h"
#include "signalling/MessageHandler.h"
#include "signalling/RtmRecords.h"
#include "support/FakeCommandServices.h"
#include "support/RecordingTarget.h"

namespace {

const char* kScript =
    "{\"waitFor\": \"NotifyUserLogin\", \"withinMs\": 10000}\n"
    "{\"send\": {\"cmdType\": \"ReportInfoRequest\", \"cmdParam\": {}}}\n"
    "{\"expect\": {\"cmdType\": \"ReportInfoResponse\", \"withinMs\": 5000}}\n"
    "{\"send\": {\"cmdType\": \"ControlMicphone\", \"cmdParam\": {\"action\": 1}, \"msgID\": \"dup-1\"}}\n"
    "{\"expect\": {\"cmdType\": \"MicphoneState\", \"withinMs\": 5000}}\n"
    // The same msgID again: ignored.
    "{\"send\": {\"cmdType\": \"ControlMicphone\", \"cmdParam\": {\"action\": 0}, \"msgID\": \"dup-1\"}}\n"
    // Another lesson, then its msgID with the right lesson: both ignored.
    "{\"send\": {\"cmdType\": \"ReportInfoRequest\", \"cmdParam\": {}, \"msgID\": \"other-1\", \"courseID\": "
    "\"10089\"}}\n"
    "{\"send\": {\"cmdType\": \"ReportInfoRequest\", \"cmdParam\": {}, \"msgID\": \"other-1\"}}\n"
    // A teacher-only command from a student's uid: ignored.
    "{\"as\": {\"uid\": 1002}, \"send\": {\"cmdType\": \"ReportInfoRequest\", \"cmdParam\": {}}}\n"
    "{\"as\": {\"uid\": 1002}, \"send\": {\"cmdType\": \"ControlMicphone\", \"cmdParam\": {\"action\": 0, \"uid\": "
    "1001}}}\n"
    "{\"send\": {\"cmdType\": \"ReportInfoRequest\", \"cmdParam\": {}}}\n"
    "{\"expect\": {\"cmdType\": \"ReportInfoResponse\", \"withinMs\": 5000}}\n"
    "{\"waitMs\": 300}\n";

const char* kLesson = R"({
  "lessonId": "10088",
  "cookie": "SESSION=placeholder-not-a-credential",
  "replies": {},
  "teacher": { "uid": 2001, "userId": 1, "signAccount": "4001", "script": "teacher.jsonl" },
  "websocket": { "proofWindowS": 120 }
})";

std::string TempDir() {
  char pattern[] = "/tmp/korvel-teacher-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::vector<cJSON*> ReadRecord(const std::string& path) {
  std::vector<cJSON*> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (cJSON* event = cJSON_Parse(line.c_str())) events.push_back(event);
  }
  return events;
}

std::string Field(const cJSON* event, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(event, key);
  return cJSON_IsString(item) ? item->valuestring : "";
}

// The student's UI logic: opens the microphone it was allowed and reports it.
struct StudentUi : cmdtest::FakeUi {
  void OnCommand(int command, int param) override {
    cmdtest::FakeUi::OnCommand(command, param);
    if (command == 78 && handler && own) handler->SendMicphoneState(own->GetUid(), own->micAllowed == 1);
  }
  CMessageHandler* handler = nullptr;
  cmdtest::FakeStudent* own = nullptr;
};

class StudentServices : public cmdtest::FakeServices {
 public:
  ICommandUiLogic* GetUiLogic() override { return &studentUi; }
  bool SendChannelMsg(const std::string& text) override {
    FakeServices::SendChannelMsg(text);
    return channel && channel->SendChannelMessage(text, false);
  }
  StudentUi studentUi;
  std::shared_ptr<IRtmHandler> channel;
};

TEST(ScriptedTeacher, StudentAnswersTheTeacherAndIgnoresTheRest) {
  const std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  WriteFile(dir + "/lesson.json", kLesson);
  WriteFile(dir + "/teacher.jsonl", kScript);
  service::LocalServiceOptions options;
  options.lessonFile = dir + "/lesson.json";
  options.recordFile = dir + "/record.jsonl";
  options.playTeacher = true;
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();

  auto services = std::make_shared<StudentServices>();
  services->identity = CommandIdentity{0, 1001, "10088", 5001, "1.0.0.1"};
  services->model.ownUid = 1001;
  auto* own = services->model.Add(1001, 1101);
  own->micState = kDeviceOff;
  services->model.Add(1002, 1102);
  CMessageHandler handler(services);
  services->studentUi.handler = &handler;
  services->studentUi.own = own;

  CLWSWebsocketRtmHanderFactory factory;
  SignalLoginParams params;
  params.signalType = 1;
  params.url = svc.WsUrl("/sig");
  params.userId = 5001;
  params.role = 0;
  params.courseId = L"10088";
  std::shared_ptr<IRtmHandler> channel;
  ASSERT_EQ(factory.Create(1201, params, &channel), 0);
  auto target = std::make_shared<sigtest::RecordingTarget>();
  channel->SetMsgCallBack(target);
  services->channel = channel;
  ASSERT_TRUE(channel->Login());
  ASSERT_TRUE(target->WaitCount(kMsgRtmChannelJoined, 1)) << "the student never joined";
  channel->SetState(kSignalConnected);

  handler.Initialize();
  handler.SendNotifyUserLogin();

  // The UI thread: hand every received text to the handler until the
  // teacher's script ends (bounded).
  size_t seen = 0;
  bool ended = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!ended && std::chrono::steady_clock::now() < end) {
    const auto entries = target->Entries();
    for (; seen < entries.size(); ++seen) {
      if (entries[seen].message == kMsgRtmMessageChannelReceive) {
        handler.OnRecvMessage(entries[seen].text, CommandSender{1, ""});
      }
    }
    for (cJSON* event : ReadRecord(options.recordFile)) {
      ended = ended || Field(event, "event") == "teacherEnd";
      cJSON_Delete(event);
    }
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(handler.DrainQueue(1000));
  handler.Uninitialize();
  channel->Logout();
  ASSERT_TRUE(ended) << "the teacher's script never ended";

  std::vector<std::string> answers;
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
  EXPECT_EQ(answers,
            (std::vector<std::string>{"NotifyUserLogin", "ReportInfoResponse", "MicphoneState", "ReportInfoResponse"}));
  EXPECT_EQ(own->micAllowed, 1) << "a duplicate or a student's command changed the permission";
}

}  // namespace

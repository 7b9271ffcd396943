// The command envelope, the receive filter, the teacher-only senders, the
// paced sender, the drain before logout, shut-down and the purge of handled
// ids, on fake services and the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "GLogTesting.h"
#include "signalling/MessageHandler.h"
#include "support/FakeCommandServices.h"
#include "win32/clock.h"
#include "shared/WaitLimit.h"

namespace {

using cmdtest::FakeServices;

// Has 36 characters, the length of a generated id, so it can stand in for one without changing the
// length of a text.
constexpr const char* kGuid = "0123ABCD-0000-1111-2222-333344445555";

// Records the dispatched commands instead of handling them.
class RecordingHandler : public CMessageHandler {
 public:
  using CMessageHandler::_ClearExpiredMsgHandled;
  explicit RecordingHandler(std::shared_ptr<ICommandServices> services) : CMessageHandler(std::move(services)) {}
  // Called once a text has passed the receive filter, so the recorded list is exactly what was let
  // through, in order.
  void HandleCommand(const std::wstring& cmdType, cJSON*) override { handled.push_back(cmdType); }
  std::vector<std::wstring> handled;
};

// Real time bounded wait for a condition another thread makes true.
bool WaitUntil(const std::function<bool()>& done, unsigned limitMs = korvel_test::HangLimitMs()) {
  // Uses the steady clock and not the win32 one, which stands still in the manual clock tests and
  // would never reach the limit.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// msgId is inserted as raw JSON, so callers bring their own quotes; that lets a row pass a number
// or an empty string. extra has to start with a comma, since it is appended right after the
// command type.
std::string Cmd(const std::string& msgId, const std::string& course, const std::string& type = "NotifyUserLogoff",
                const std::string& extra = "") {
  return "{\"msgID\":" + msgId + ",\"courseID\":\"" + course + "\",\"cmdType\":\"" + type + "\"" + extra +
         ",\"cmdParam\":{}}";
}

// The texts go to one handler in the given order, so a later text can meet an id kept from an
// earlier one.
struct ReceiveCase {
  std::string name;
  std::vector<std::string> texts;
  std::vector<std::wstring> handled;
};

class ReceiveFilter : public ::testing::TestWithParam<ReceiveCase> {};

// No sender is passed, so the rows use command types that are not reserved for the teacher;
// otherwise the sender check would hide what the filter does.
TEST_P(ReceiveFilter, DispatchesOnlyNewCommandsOfTheOwnLesson) {
  auto services = std::make_shared<FakeServices>();
  RecordingHandler handler(services);
  for (const std::string& text : GetParam().texts) handler.OnRecvMessage(text);
  EXPECT_EQ(handler.handled, GetParam().handled);
}

// The lesson must match as a whole: against 10088, both the longer 100880 and the shorter 1008 are
// refused. A msgID has to be a non-empty string, so the number 12 is dropped. Key names match in
// any case, and an unknown command type still gets through, because the filter does not judge
// types.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReceiveFilter,
    ::testing::ValuesIn(std::vector<ReceiveCase>{
        {"Valid", {Cmd("\"a\"", "10088", "NotifyUserLogin")}, {L"NotifyUserLogin"}},
        {"NotJson", {"{\"msgID\":\"a\",", "", "garbage"}, {}},
        {"NotAnObject", {"[1,2]", "\"text\"", "12"}, {}},
        {"NoMsgId", {"{\"courseID\":\"10088\",\"cmdType\":\"NotifyUserLogoff\",\"cmdParam\":{}}"}, {}},
        {"EmptyMsgId", {Cmd("\"\"", "10088")}, {}},
        {"NumericMsgId", {Cmd("12", "10088")}, {}},
        {"Duplicate", {Cmd("\"a\"", "10088"), Cmd("\"a\"", "10088")}, {L"NotifyUserLogoff"}},
        // Only ids of the own lesson are kept.
        {"OtherLessonKeepsNoId", {Cmd("\"a\"", "10089"), Cmd("\"a\"", "10088")}, {L"NotifyUserLogoff"}},
        {"LessonDiffersInLength", {Cmd("\"a\"", "100880"), Cmd("\"b\"", "1008")}, {}},
        {"NoCourse", {"{\"msgID\":\"a\",\"cmdType\":\"NotifyUserLogoff\"}"}, {}},
        {"KeysIgnoreCase", {"{\"MSGID\":\"a\",\"courseid\":\"10088\",\"CmdType\":\"NotifyUserLogoff\"}"},
         {L"NotifyUserLogoff"}},
        {"UnknownTypeStillDispatched", {Cmd("\"a\"", "10088", "KrvHeartBeat")}, {L"KrvHeartBeat"}},
        {"TwoIds", {Cmd("\"a\"", "10088"), Cmd("\"b\"", "10088", "UploadLogResponse")},
         {L"NotifyUserLogoff", L"UploadLogResponse"}},
    }),
    [](const auto& info) { return info.param.name; });

TEST(ReceiveFilterModel, WithoutAModelNothingIsDispatched) {
  auto services = std::make_shared<FakeServices>();
  services->hasModel = false;
  RecordingHandler handler(services);
  handler.OnRecvMessage(Cmd("\"a\"", "10088"));
  EXPECT_TRUE(handler.handled.empty());
}

// The two texts have different ids, so the second cannot be mistaken for a repeat and only the
// spelling of the lesson decides.
TEST(ReceiveFilterModel, LessonIdComparesWithCase) {
  auto services = std::make_shared<FakeServices>();
  services->model.lessonId = L"abc";
  RecordingHandler handler(services);
  handler.OnRecvMessage(Cmd("\"a\"", "ABC"));
  handler.OnRecvMessage(Cmd("\"b\"", "abc"));
  EXPECT_EQ(handler.handled, std::vector<std::wstring>{L"NotifyUserLogoff"});
}

// Teacher-only commands from the teacher (uid 2001, account "4001") pass;
// from anybody else they are dropped.
struct SenderCase {
  std::string name;
  std::string type;
  std::string envelope;  // extra envelope keys
  CommandSender sender;
  // When false, the model has no teacher to compare with, and even the correct uid is refused.
  bool teacherKnown;
  bool dispatched;
};

class TeacherOnly : public ::testing::TestWithParam<SenderCase> {};

// Each row has a fresh handler and a single text, so the count is 1 when the sender was accepted
// and 0 when not.
TEST_P(TeacherOnly, AcceptsTeacherCommandsOnlyFromTheTeacher) {
  auto services = std::make_shared<FakeServices>();
  services->model.hasTeacher = GetParam().teacherKnown;
  RecordingHandler handler(services);
  handler.OnRecvMessage(Cmd("\"a\"", "10088", GetParam().type, GetParam().envelope), GetParam().sender);
  EXPECT_EQ(handler.handled.size(), GetParam().dispatched ? 1u : 0u);
}

// The first value is the transport. On 1, the websocket, the envelope UID identifies the sender;
// on 0, the messaging transport, the account does and the envelope UID is ignored.
const CommandSender kWs{1, ""};
const CommandSender kRtmTeacher{0, "4001"};
const CommandSender kRtmStudent{0, "1201"};
const CommandSender kRtmStudent1102{0, "1302"};

// A UID counts as a whole number or as text made of digits, so "02001" passes while blanks, a
// sign, a fraction, a tail or true do not. 4294969297 is 4294967296 + 2001: cut to 32 bits it
// would turn into the teacher's 2001, so the overflow has to be noticed. A default CommandSender
// belongs to neither transport and is refused even with the teacher's UID.
INSTANTIATE_TEST_SUITE_P(
    Senders, TeacherOnly,
    ::testing::ValuesIn(std::vector<SenderCase>{
        {"WsTeacherUid", "ControlCourse", ",\"UID\":2001,\"role\":1", kWs, true, true},
        {"WsTeacherUidAsText", "ControlCamera", ",\"UID\":\"2001\"", kWs, true, true},
        {"WsTeacherUidLeadingZero", "ControlCamera", ",\"UID\":\"02001\"", kWs, true, true},
        {"WsAssistantRole", "ShowStudents", ",\"UID\":2001,\"role\":2", kWs, true, true},
        // The endpoint vouches for the UID; the role the sender writes proves nothing either way.
        {"WsTeacherUidAnyRole", "ControlCourse", ",\"UID\":2001,\"role\":0", kWs, true, true},
        {"WsStudentUid", "ControlCourse", ",\"UID\":1102,\"role\":1", kWs, true, false},
        {"WsTeacherUidPadded", "ControlCourse", ",\"UID\":\" 2001 \"", kWs, true, false},
        {"WsTeacherUidFraction", "ControlCourse", ",\"UID\":2001.9", kWs, true, false},
        {"WsTeacherUidSigned", "ControlCourse", ",\"UID\":\"+2001\"", kWs, true, false},
        {"WsTeacherUidTextTail", "ControlCourse", ",\"UID\":\"2001x\"", kWs, true, false},
        {"WsTeacherUidTrue", "ControlCourse", ",\"UID\":true", kWs, true, false},
        {"WsTeacherUidOverflow", "ControlCourse", ",\"UID\":\"4294969297\"", kWs, true, false},
        {"WsNoUid", "UploadLogRequest", "", kWs, true, false},
        {"UnknownTransport", "ReportInfoRequest", ",\"UID\":1102", CommandSender{}, true, false},
        {"UnknownTransportTeacherUid", "ReportInfoRequest", ",\"UID\":2001", CommandSender{}, true, false},
        {"RtmTeacherAccount", "ControlCourse", ",\"UID\":1102", kRtmTeacher, true, true},
        {"RtmStudentAccountTeacherUid", "ControlCourse", ",\"UID\":2001", kRtmStudent, true, false},
        {"RtmNoAccount", "ControlCourse", ",\"UID\":2001", CommandSender{0, ""}, true, false},
        {"NoTeacherKnown", "ControlCourse", ",\"UID\":2001", kWs, false, false},
        {"StudentCommandFromStudent", "NotifyUserLogoff", ",\"UID\":1102", kWs, true, true},
        {"ControlMicphoneFromStudent", "ControlMicphone", ",\"UID\":1102,\"role\":0", kWs, true, false},
        {"ControlMicphoneWithoutRole", "ControlMicphone", ",\"UID\":1102", kWs, true, false},
        // A self-written staff role is no check.
        {"ControlMicphoneFromAssistantRole", "ControlMicphone", ",\"UID\":1500,\"role\":2", kWs, true, false},
        {"ControlMicphoneRoleText", "ControlMicphone", ",\"UID\":1102,\"role\":\"2x\"", kWs, true, false},
        {"ControlMicphoneRtmStudentStaffRole", "ControlMicphone", ",\"UID\":2001,\"role\":1", kRtmStudent, true,
         false},
        {"ControlMicphoneFromTeacher", "ControlMicphone", ",\"UID\":2001", kWs, true, true},
        {"ControlMicphoneFromTeacherAccount", "ControlMicphone", ",\"UID\":1102", kRtmTeacher, true, true},
    }),
    [](const auto& info) { return info.param.name; });

// The command names are compared with their exact case, as "controlcourse" in the second list
// shows.
TEST(TeacherOnlyList, HoldsTheTeacherSideCommands) {
  for (const char* type : {"ShareScreen", "ControlHignMeter", "TeacherCamaraPos", "ControlCamera", "ControlStage",
                           "ControlCourse", "RewardToAll", "RewardToPersonal", "NotifyGetReward", "ShowStudents",
                           "NotifyHandsDown", "ReportInfoRequest", "UploadLogRequest"}) {
    EXPECT_TRUE(CMessageHandler::IsTeacherOnlyCommand(type)) << type;
  }
  // ControlMicphone is not on the list, although the rows above show it refused from students. Its
  // sender is therefore checked apart from this list, and a change to the list alone does not
  // alter that.
  for (const char* type : {"ControlMicphone", "CameraState", "MicphoneState", "NotifyUserLogin", "NotifyUserLogoff",
                           "NotifyRaiseHand", "ReportInfoResponse", "controlcourse", ""}) {
    EXPECT_FALSE(CMessageHandler::IsTeacherOnlyCommand(type)) << type;
  }
}

// A state report for uid X is taken from X (its signalling account on the
// messaging transport, envelope UID X on the websocket) or from the teacher;
// students 1102 (account "1302") and 1103 ("1303"), teacher 2001 ("4001").
struct ReportCase {
  // param names the user the report is about, envelope names the user who claims to send it, and
  // sender is what the transport knows. The rows set these against each other.
  std::string name;
  std::string type;
  std::string param;     // cmdParam
  std::string envelope;  // extra envelope keys
  CommandSender sender;
  bool dispatched;
};

class StateReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(StateReports, SpeakOnlyForTheirSender) {
  auto services = std::make_shared<FakeServices>();
  // The accounts let the handler get from a messaging sender to a uid: "1302" leads to 1102 and
  // "1303" to 1103.
  services->model.Add(1102, 3102)->account = "1302";
  services->model.Add(1103, 3103)->account = "1303";
  RecordingHandler handler(services);
  const ReportCase& c = GetParam();
  // Written out here because Cmd() fixes cmdParam to an empty object and these rows need their
  // own. The constant id does no harm, as each row has a new handler.
  handler.OnRecvMessage("{\"msgID\":\"r\",\"courseID\":\"10088\"" + c.envelope + ",\"cmdType\":\"" + c.type +
                            "\",\"cmdParam\":" + c.param + "}",
                        c.sender);
  EXPECT_EQ(handler.handled.size(), c.dispatched ? 1u : 0u);
}

// MicOfSelfOnRtm passes with a foreign envelope UID because account "1302" belongs to 1102, the
// uid reported. For 999 no student is known, so an account that merely looks like the uid is not
// enough. NotifyUserLogin has no uid in its parameter, so the envelope UID is held against the
// account instead: 1102 passes and 1103 does not.
INSTANTIATE_TEST_SUITE_P(
    Senders, StateReports,
    ::testing::ValuesIn(std::vector<ReportCase>{
        {"CameraOfTeacherFromStudent", "CameraState", "{\"uid\":2001,\"result\":0}", ",\"UID\":1102", kWs, false},
        {"CameraOfSelf", "CameraState", "{\"uid\":1102,\"result\":0}", ",\"UID\":1102", kWs, true},
        {"CameraOfSelfAsText", "CameraState", "{\"uid\":\"1102\",\"result\":0}", ",\"UID\":1102", kWs, true},
        {"CameraOfOtherStudent", "CameraState", "{\"uid\":1103,\"result\":1}", ",\"UID\":1102", kWs, false},
        {"CameraOfStudentFromTeacher", "CameraState", "{\"uid\":1103,\"result\":1}", ",\"UID\":2001", kWs, true},
        {"CameraEnvelopeUidPadded", "CameraState", "{\"uid\":1102,\"result\":1}", ",\"UID\":\" 1102\"", kWs,
         false},
        {"CameraWithoutUidSpeaksForNobody", "CameraState", "{\"result\":1}", ",\"UID\":1102", kWs, true},
        {"CameraFromUnknownTransport", "CameraState", "{\"uid\":1102,\"result\":1}", ",\"UID\":1102",
         CommandSender{}, false},
        {"MicOfSelfOnRtm", "MicphoneState", "{\"uid\":1102,\"result\":1}", ",\"UID\":2001", kRtmStudent1102, true},
        {"MicOfOtherOnRtm", "MicphoneState", "{\"uid\":1103,\"result\":1}", ",\"UID\":1103", kRtmStudent1102,
         false},
        {"MicOfTeacherOnRtmFromTeacher", "MicphoneState", "{\"uid\":2001,\"result\":1}", "", kRtmTeacher, true},
        {"MicOfUnknownUidOnRtm", "MicphoneState", "{\"uid\":999,\"result\":1}", ",\"UID\":999",
         CommandSender{0, "999"}, false},
        {"RaiseHandOfOther", "NotifyRaiseHand", "{\"uid\":1103}", ",\"UID\":1102", kWs, false},
        {"RaiseHandOfSelf", "NotifyRaiseHand", "{\"uid\":1103}", ",\"UID\":1103", kWs, true},
        {"ReportResponseOfTeacherFromStudent", "ReportInfoResponse", "{\"uid\":2001,\"cameraState\":1}",
         ",\"UID\":1102", kWs, false},
        {"ReportResponseOfSelf", "ReportInfoResponse", "{\"uid\":1102,\"cameraState\":1}", ",\"UID\":1102", kWs,
         true},
        {"LoginOfSelfOnRtm", "NotifyUserLogin", "{}", ",\"UID\":1102,\"platform\":\"iPad\"", kRtmStudent1102, true},
        {"LoginOfOtherOnRtm", "NotifyUserLogin", "{}", ",\"UID\":1103,\"platform\":\"iPad\"", kRtmStudent1102,
         false},
    }),
    [](const auto& info) { return info.param.name; });

// ---- builders ----

std::string Envelope(const std::string& type, const std::string& param, const std::string& userId = "77") {
  // The order of the keys is part of the expectation, since the texts are compared byte for byte.
  // UID 1101 is there even in the row without an own student, so it does not depend on that
  // student being in the model.
  return std::string("{\"version\":1,\"role\":1,\"platform\":\"win(10.0)\",\"clientVersion\":\"3.2.1.0\",\"msgID\":\"") +
         kGuid + "\",\"UID\":1101,\"courseID\":\"10088\",\"userID\":\"" + userId +
         "\",\"receivers\":[],\"cmdLevel\":0,\"cmdType\":\"" + type + "\",\"cmdParam\":" + param + "}";
}

struct BuilderCase {
  std::string name;
  // Queues exactly one command; the test waits for one sent text and compares the first.
  std::function<void(CMessageHandler&)> build;
  std::string expected;
  // The row that sets this to false shows the report response falling back to an empty parameter.
  bool ownStudent = true;
};

class Builders : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(Builders, PrintTheEnvelopeByteExact) {
  auto services = std::make_shared<FakeServices>();
  if (GetParam().ownStudent) {
    services->model.ownUid = 1101;
    // The camera is switched on so that the report response has a value to show; kDeviceOn is
    // printed as 2.
    services->model.Add(1101, 3101)->cameraState = kDeviceOn;
  }
  CMessageHandler handler(services);
  // The id and the platform text would otherwise vary from run to run or machine to machine, and
  // no fixed text could match.
  handler.SetFixedMsgIdForTesting(kGuid);
  handler.SetPlatformForTesting("win(10.0)");
  GetParam().build(handler);
  // Starts the sender. The command was queued before that and must still go out.
  handler.Initialize();
  ASSERT_TRUE(services->WaitForSent(1)) << "nothing sent";
  // Joins the threads, so nothing is added to the sent list while it is read.
  handler.Uninitialize();
  EXPECT_EQ(services->Sent().at(0).text, GetParam().expected);
}

// The result values run in opposite directions: for the camera and microphone states 1 means on,
// while for UploadLogResponse 0 means success and 1 failure. When a ControlMicphone goes to all,
// the uid argument 1102 is left out of the text.
INSTANTIATE_TEST_SUITE_P(
    Commands, Builders,
    ::testing::ValuesIn(std::vector<BuilderCase>{
        {"NotifyUserLogin", [](CMessageHandler& h) { h.SendNotifyUserLogin(); }, Envelope("NotifyUserLogin", "{}")},
        {"NotifyUserLogoff", [](CMessageHandler& h) { h.SendNotifyUserLogoff(); }, Envelope("NotifyUserLogoff", "{}")},
        {"CameraStateOn", [](CMessageHandler& h) { h.SendCameraState(1101, true); },
         Envelope("CameraState", "{\"uid\":1101,\"result\":1}")},
        {"CameraStateOff", [](CMessageHandler& h) { h.SendCameraState(1101, false); },
         Envelope("CameraState", "{\"uid\":1101,\"result\":0}")},
        {"MicphoneStateOn", [](CMessageHandler& h) { h.SendMicphoneState(1101, true); },
         Envelope("MicphoneState", "{\"uid\":1101,\"result\":1}")},
        {"ControlMicphoneToAll", [](CMessageHandler& h) { h.SendControlMicphone(1102, true, true); },
         Envelope("ControlMicphone", "{\"action\":1}")},
        {"ControlMicphoneToOne", [](CMessageHandler& h) { h.SendControlMicphone(1102, false, false); },
         Envelope("ControlMicphone", "{\"uid\":1102,\"action\":0}")},
        {"NotifyRaiseHand", [](CMessageHandler& h) { h.SendNotifyRaiseHand(1101); },
         Envelope("NotifyRaiseHand", "{\"uid\":1101}")},
        {"ReportInfoResponse", [](CMessageHandler& h) { h.SendReportInfoResponse(); },
         Envelope("ReportInfoResponse", "{\"uid\":1101,\"cameraState\":2,\"micState\":1}")},
        {"ReportInfoResponseWithoutOwnStudent", [](CMessageHandler& h) { h.SendReportInfoResponse(); },
         Envelope("ReportInfoResponse", "{}"), false},
        {"UploadLogResponseSuccess", [](CMessageHandler& h) { h.SendUploadLogResponse(true); },
         Envelope("UploadLogResponse", "{\"result\":0}")},
        {"UploadLogResponseFailure", [](CMessageHandler& h) { h.SendUploadLogResponse(false); },
         Envelope("UploadLogResponse", "{\"result\":1}")},
    }),
    [](const auto& info) { return info.param.name; });

TEST(BuildHeartBeat, IsTheEnvelopeWithAFreshIdAndQueuesNothing) {
  auto services = std::make_shared<FakeServices>();
  // The largest unsigned 32-bit value; printed through a signed type it would come out as -1.
  services->identity.userId = 4294967295u;
  CMessageHandler handler(services);
  handler.SetPlatformForTesting("win(10.0)");
  const std::string first = handler.BuildHeartBeat();
  const std::string second = handler.BuildHeartBeat();
  // The heartbeat is handed back as text and does not take a place in the command queue.
  EXPECT_EQ(handler.QueuedCountForTesting(), 0u);
  // The searched key with its quotes and colon is 9 characters long, so at is the first character
  // of the id.
  const size_t at = first.find("\"msgID\":\"") + 9;
  // Equal lengths show that the generated id also has 36 characters, which the cutting below
  // relies on.
  ASSERT_EQ(first.size(), Envelope("KrvHeartBeat", "{}", "4294967295").size());
  EXPECT_NE(first.substr(at, 36), second.substr(at, 36));
  // The fresh id is cut out and the fixed one put in its place, so everything else can be compared
  // byte for byte.
  EXPECT_EQ(first.substr(0, at) + kGuid + first.substr(at + 36), Envelope("KrvHeartBeat", "{}", "4294967295"));
  EXPECT_EQ(second.substr(0, at) + kGuid + second.substr(at + 36), Envelope("KrvHeartBeat", "{}", "4294967295"));
}

TEST(BuildHeartBeat, RunsOnOtherThreadsWhileCommandsAreQueued) {
  auto services = std::make_shared<FakeServices>();
  CMessageHandler handler(services);
  std::vector<std::thread> beats;
  std::atomic<int> bad{0};
  for (int t = 0; t < 2; ++t) {
    beats.emplace_back([&] {
      // Adds 1 for each text without the heartbeat type. The counter is atomic because both
      // threads add to it, and it is checked on the main thread, where gtest assertions are
      // simpler to rely on.
      for (int i = 0; i < 200; ++i) bad += handler.BuildHeartBeat().find("\"cmdType\":\"KrvHeartBeat\"") == std::string::npos;
    });
  }
  // No sender is running, so nothing leaves the queue, and 200 commands that are not merged are
  // enough to fill it to its bound.
  for (int i = 0; i < 200; ++i) handler.SendNotifyRaiseHand(i);
  // The threads use the handler and the counter by reference, so they must end before either is
  // read or destroyed.
  for (auto& t : beats) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(handler.QueuedCountForTesting(), CMessageHandler::kMaxQueued) << "the queue keeps its bound";
}

// ---- sender and purge on the manual clock ----

class ClockTest : public ::testing::Test {
 protected:
  // Time starts at tick 1000 and moves only through AdvanceClock. TearDown goes back to the real
  // clock, since the setting is global and later tests may wait on real time.
  void SetUp() override { win32::UseManualClock(1000); }
  void TearDown() override { win32::UseRealClock(); }
};

using Sender = ClockTest;

// The three commands are queued at once and leave at ticks 1000, 1100 and 1200.
TEST_F(Sender, SendsAtMostOneCommandPerGapInQueueOrder) {
  auto services = std::make_shared<FakeServices>();
  CMessageHandler handler(services);
  handler.SendNotifyRaiseHand(1);
  handler.SendNotifyRaiseHand(2);
  handler.SendNotifyRaiseHand(3);
  handler.Initialize();
  ASSERT_TRUE(services->WaitForSent(1)) << "first command not sent";
  // Both threads must already be waiting before the clock moves. A sender that began its wait
  // after the advance would count the gap from a later tick, and the result would depend on
  // scheduling.
  ASSERT_TRUE(win32::WaitForTimedWaiters(2)) << "sender and purge never waited";
  // Tick 1099 is one short of the gap of 100; the single tick added further down completes it.
  win32::AdvanceClock(99);
  // Once both threads wait again, the sender has had its chance to send, so the count that follows
  // is not just read too early.
  ASSERT_TRUE(win32::WaitForTimedWaiters(2));
  EXPECT_EQ(services->Sent().size(), 1u) << "second command left before the gap";
  win32::AdvanceClock(1);
  ASSERT_TRUE(services->WaitForSent(2)) << "second command not sent after the gap";
  ASSERT_TRUE(win32::WaitForTimedWaiters(2));
  win32::AdvanceClock(100);
  ASSERT_TRUE(services->WaitForSent(3)) << "third command not sent";
  handler.Uninitialize();
  const auto sent = services->Sent();
  ASSERT_EQ(sent.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(sent[i].text.find("\"cmdParam\":{\"uid\":" + std::to_string(i + 1) + "}"), std::string::npos) << i;
    // The fake notes the tick of each send: 1000 for the first, 1000 + 100 for the second, 1000 +
    // 200 for the third.
    EXPECT_EQ(sent[i].tick, 1000u + 100u * i) << i;
  }
}

TEST_F(Sender, UninitializeFreesQueuedTextsAndSendsNothingMore) {
  auto services = std::make_shared<FakeServices>();
  CMessageHandler handler(services);
  handler.Initialize();
  handler.SendNotifyRaiseHand(1);
  handler.SendNotifyRaiseHand(2);
  handler.SendNotifyRaiseHand(3);
  // The clock stands still, so the first command leaves and the other two remain in the queue,
  // waiting for a gap that never passes.
  ASSERT_TRUE(services->WaitForSent(1));
  handler.Uninitialize();  // joins both threads
  EXPECT_EQ(handler.QueuedCountForTesting(), 0u);
  // After shut-down a new command is not queued, as no thread would be left to send or free it.
  handler.SendNotifyUserLogoff();
  EXPECT_EQ(handler.QueuedCountForTesting(), 0u);
  // A jump of a hundred gaps would bring out further commands if a sender were still at work.
  win32::AdvanceClock(10000);
  EXPECT_EQ(services->Sent().size(), 1u);
}

TEST_F(Sender, WithoutAChannelTheTextIsLost) {
  auto services = std::make_shared<FakeServices>();
  services->channelUp = false;
  CMessageHandler handler(services);
  handler.Initialize();
  handler.SendNotifyUserLogin();
  // With the channel down nothing reaches the sent list, so the test watches the queue instead.
  // The sender takes the text out even though it cannot deliver it; it is not put back for a later
  // try.
  ASSERT_TRUE(WaitUntil([&] { return handler.QueuedCountForTesting() == 0; })) << "text never taken";
  handler.Uninitialize();
  EXPECT_TRUE(services->Sent().empty());
}

// Runs on the real clock, because the sender has to pass two gaps by itself while this thread is
// held in DrainQueue.
TEST(Drain, SendsTheQueueBeforeLogout) {
  auto services = std::make_shared<FakeServices>();
  CMessageHandler handler(services);
  handler.Initialize();
  handler.SendNotifyUserLogoff();
  handler.SendCameraState(1101, false);
  handler.SendMicphoneState(1101, false);
  EXPECT_TRUE(handler.DrainQueue(korvel_test::HangLimitMs()));
  // Checked directly after the drain, without waiting: true has to mean that the last text was
  // handed over, not merely taken from the queue.
  EXPECT_EQ(services->Sent().size(), 3u);
  handler.Uninitialize();
}

TEST(Drain, GivesUpAfterItsLimit) {
  auto services = std::make_shared<FakeServices>();
  CMessageHandler handler(services);
  handler.Initialize();
  // At one command per 100 ms, thirty of them need about 2900 ms, far more than the 300 ms allowed
  // below.
  for (int i = 0; i < 30; ++i) handler.SendNotifyRaiseHand(i);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(handler.DrainQueue(300));
  // A generous bound for slow machines; it catches a drain that hangs, not small delays.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LT(services->Sent().size(), 30u);
  handler.Uninitialize();
}

// Initialize is not called, so nothing can empty the queue. An empty queue counts as drained, one
// with a waiting command does not.
TEST(Drain, WithoutASenderReturnsAtOnce) {
  auto services = std::make_shared<FakeServices>();
  CMessageHandler handler(services);
  EXPECT_TRUE(handler.DrainQueue(1000));
  handler.SendNotifyUserLogoff();
  EXPECT_FALSE(handler.DrainQueue(1000));
}

using Purge = ClockTest;

// The lifetime is 600000 ms: at 599999 the id is still kept and a repeat is refused, one
// millisecond later it is erased. The repeat does not extend the lifetime, or the id would survive
// the second purge. The purge method returns the number of ids erased.
TEST_F(Purge, AnIdExpiresAfterTheLifetime) {
  auto services = std::make_shared<FakeServices>();
  RecordingHandler handler(services);
  handler.OnRecvMessage(Cmd("\"a\"", "10088"));
  win32::AdvanceClock(599999);
  EXPECT_EQ(handler._ClearExpiredMsgHandled(), 0);
  handler.OnRecvMessage(Cmd("\"a\"", "10088"));
  win32::AdvanceClock(1);
  EXPECT_EQ(handler._ClearExpiredMsgHandled(), 1);
  handler.OnRecvMessage(Cmd("\"a\"", "10088"));
  // Two in all: the first text and the one after the purge. The repeat in between was not
  // dispatched.
  EXPECT_EQ(handler.handled.size(), 2u);
}

TEST_F(Purge, ExpiryHoldsPastTheThirtyTwoBitTick) {
  // Replaces the start tick from SetUp. From 1000 below the 32-bit maximum, the advance of 599999
  // crosses the point where a 32-bit tick would wrap and give a wrong age.
  win32::UseManualClock(0xFFFFFFFFull - 1000);
  auto services = std::make_shared<FakeServices>();
  RecordingHandler handler(services);
  handler.OnRecvMessage(Cmd("\"a\"", "10088"));
  win32::AdvanceClock(599999);
  EXPECT_EQ(handler._ClearExpiredMsgHandled(), 0);
  win32::AdvanceClock(1);
  EXPECT_EQ(handler._ClearExpiredMsgHandled(), 1);
}

TEST_F(Purge, ThePurgeThreadErasesExpiredIds) {
  auto services = std::make_shared<FakeServices>();
  RecordingHandler handler(services);
  handler.OnRecvMessage(Cmd("\"a\"", "10088"));
  handler.Initialize();
  // The purge thread must be waiting before the jump, so that the advance is what wakes it.
  ASSERT_TRUE(win32::WaitForTimedWaiters(2)) << "threads never waited";
  EXPECT_EQ(handler.HandledCountForTesting(), 1u);
  win32::AdvanceClock(600000);
  // The purge runs on its own thread, so its result is awaited in real time instead of being read
  // at once.
  ASSERT_TRUE(WaitUntil([&] { return handler.HandledCountForTesting() == 0; })) << "never purged";
  handler.OnRecvMessage(Cmd("\"a\"", "10088"));
  EXPECT_EQ(handler.handled.size(), 2u);
  handler.Uninitialize();
}

// ---- what a peer can make the handler keep ----

namespace bounds {

// Cuts the command type out of a text by plain search; 11 is the length of the key with its quotes
// and colon. A text without the key gives an empty string.
std::string Type(const std::string& text) {
  const size_t at = text.find("\"cmdType\":\"");
  return at == std::string::npos ? "" : text.substr(at + 11, text.find('"', at + 11) - at - 11);
}

std::vector<std::string> Types(const std::vector<std::string>& texts) {
  std::vector<std::string> types;
  for (const std::string& text : texts) types.push_back(Type(text));
  return types;
}

// Runs from the key to the end of the text, so the closing brace of the envelope is included and
// the expected strings end in two braces. This works because cmdParam is the last key.
std::string Param(const std::string& text) { return text.substr(text.find("\"cmdParam\":")); }

TEST(MessageIds, AnIdOverSixtyFourBytesIsDroppedAndLoggedOncePerCommandName) {
  glog_testing::LogCapture capture;
  auto services = std::make_shared<FakeServices>();
  RecordingHandler handler(services);
  // Exactly at the limit, so this id is still accepted; the ones in the loop start one byte above
  // it.
  const std::string longest(CMessageHandler::kMaxMsgIdBytes, 'a');
  handler.OnRecvMessage(Cmd("\"" + longest + "\"", "10088"));
  for (int i = 0; i < 3; ++i) {
    handler.OnRecvMessage(Cmd("\"" + std::string(65 + i, 'b') + "\"", "10088"));
    // Each id differs from the others, so it is the length that gets these texts refused and not
    // the check for repeats.
    handler.OnRecvMessage(Cmd("\"" + std::string(100000, char('c' + i)) + "\"", "10088", "Forged" + std::string(3000, 'x')));
  }
  EXPECT_EQ(handler.handled, std::vector<std::wstring>{L"NotifyUserLogoff"});
  EXPECT_EQ(handler.HandledCountForTesting(), 1u) << "a long id was kept";
  size_t lines = 0;
  for (const std::string& line : capture.Lines()) {
    // Other log lines are skipped; the two checks below apply to the lines about the length of an
    // id.
    if (line.find("msgID of") == std::string::npos) continue;
    ++lines;
    EXPECT_EQ(line.find("xxx"), std::string::npos) << "a peer's command name was logged";
    EXPECT_EQ(line.find("bbb"), std::string::npos) << "a peer's id was logged";
  }
  // Six texts were refused but two lines appear: one for the known NotifyUserLogoff and one shared
  // by all unknown names. Peers can therefore neither fill the log with repeats nor with invented
  // names.
  EXPECT_EQ(lines, 2u);
  // The line tells of the first refused id, 65 bytes, and not of the 66 and 67 bytes that
  // followed.
  EXPECT_TRUE(capture.Contains("CMessageHandler::OnRecvMessage -> NotifyUserLogoff with a msgID of 65 bytes (over 64)"));
  EXPECT_TRUE(capture.Contains("CMessageHandler::OnRecvMessage -> an unknown command with a msgID of 100000 bytes"));
}

TEST(MessageIds, BeyondTheBoundTheOldestIdGoesFirstAndTheBoundIsLoggedOnce) {
  glog_testing::LogCapture capture;
  auto services = std::make_shared<FakeServices>();
  RecordingHandler handler(services);
  // Five more than the bound, so the ids 0 to 4 are pushed out by the end of the loop.
  const size_t n = CMessageHandler::kMaxHandledIds + 5;
  for (size_t i = 0; i < n; ++i) handler.OnRecvMessage(Cmd("\"id-" + std::to_string(i) + "\"", "10088"));
  EXPECT_EQ(handler.HandledCountForTesting(), CMessageHandler::kMaxHandledIds);
  // Emptied so that the two probes below are counted alone.
  handler.handled.clear();
  // Sent again, the newest id must be recognised as a repeat, while id-0 further down has been
  // forgotten and is dispatched a second time.
  handler.OnRecvMessage(Cmd("\"id-" + std::to_string(n - 1) + "\"", "10088"));
  EXPECT_TRUE(handler.handled.empty()) << "the newest id was forgotten";
  handler.OnRecvMessage(Cmd("\"id-0\"", "10088"));
  EXPECT_EQ(handler.handled.size(), 1u) << "the oldest id was not the one to go";
  size_t lines = 0;
  for (const std::string& line : capture.Lines()) lines += line.find("ids kept, the oldest go first") != std::string::npos;
  EXPECT_EQ(lines, 1u);
}

// Both texts use the id t-1. The sender is checked before the id is kept, so the refused copy from
// 1102 leaves the id free for the teacher's own command.
TEST(MessageIds, ACommandASenderMayNotSendKeepsNoId) {
  auto services = std::make_shared<FakeServices>();
  RecordingHandler handler(services);
  handler.OnRecvMessage(Cmd("\"t-1\"", "10088", "ControlCourse", ",\"UID\":1102"), kWs);
  handler.OnRecvMessage(Cmd("\"t-1\"", "10088", "ControlCourse", ",\"UID\":2001"), kWs);
  EXPECT_EQ(handler.handled, std::vector<std::wstring>{L"ControlCourse"}) << "a forged copy took up the teacher's id";
}

// The queue, with nothing sent (no sender runs): own uid 1101.
class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    services->model.ownUid = 1101;
    services->model.Add(1101, 3101);
  }
  // Declared before handler because members are built in this order and the handler is constructed
  // from it.
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  CMessageHandler handler{services};
};

// Seven sends leave four entries. The newer text takes over the place of the older one, so a state
// that changes often neither loses its turn nor lengthens the queue.
TEST_F(Queue, ANewerOwnStateReplacesTheWaitingOneWhereItStands) {
  handler.SendCameraState(1101, true);
  handler.SendMicphoneState(1101, true);
  handler.SendNotifyRaiseHand(1101);
  handler.SendReportInfoResponse();
  handler.SendCameraState(1101, false);
  handler.SendMicphoneState(1101, false);
  // Changed between the two reports, so that the text left in the queue shows which of them it
  // came from: camera state 2 belongs to the later one.
  services->model.Student(1101)->cameraState = kDeviceOn;
  handler.SendReportInfoResponse();
  const auto texts = handler.QueuedTextsForTesting();
  ASSERT_EQ(Types(texts), (std::vector<std::string>{"CameraState", "MicphoneState", "NotifyRaiseHand",
                                                    "ReportInfoResponse"}));
  EXPECT_EQ(Param(texts[0]), "\"cmdParam\":{\"uid\":1101,\"result\":0}}");
  EXPECT_EQ(Param(texts[1]), "\"cmdParam\":{\"uid\":1101,\"result\":0}}");
  EXPECT_EQ(Param(texts[3]), "\"cmdParam\":{\"uid\":1101,\"cameraState\":2,\"micState\":1}}");
}

// Merging applies to the own uid 1101. States of 1102 both stay in order, and so do two raised
// hands, even from the own uid.
TEST_F(Queue, StatesOfAnotherUidAndOtherCommandsAreNotMerged) {
  handler.SendCameraState(1102, true);
  handler.SendCameraState(1102, false);
  handler.SendNotifyRaiseHand(1101);
  handler.SendNotifyRaiseHand(1101);
  EXPECT_EQ(Types(handler.QueuedTextsForTesting()),
            (std::vector<std::string>{"CameraState", "CameraState", "NotifyRaiseHand", "NotifyRaiseHand"}));
}

TEST_F(Queue, BeyondTheBoundTheOldestGoesLoggedOnceAndTheLogOffNoticeStaysFirst) {
  glog_testing::LogCapture capture;
  for (int i = 0; i < 5; ++i) handler.SendNotifyRaiseHand(i);
  handler.SendNotifyUserLogoff();
  // With these there are 301 commands in total, the log-off notice among them, which is more than
  // the queue holds.
  for (int i = 5; i < 300; ++i) handler.SendNotifyRaiseHand(i);
  const auto texts = handler.QueuedTextsForTesting();
  ASSERT_EQ(texts.size(), CMessageHandler::kMaxQueued);
  EXPECT_EQ(Type(texts[0]), "NotifyUserLogoff");
  // The notice occupies one place, which leaves kMaxQueued - 1 raised hands, the last of them with
  // uid 299. The oldest one left is therefore 300 - (kMaxQueued - 1), the value written here.
  EXPECT_EQ(Param(texts[1]), "\"cmdParam\":{\"uid\":" + std::to_string(300 - CMessageHandler::kMaxQueued + 1) + "}}");
  EXPECT_EQ(Param(texts.back()), "\"cmdParam\":{\"uid\":299}}");
  size_t lines = 0;
  for (const std::string& line : capture.Lines()) lines += line.find("commands wait, the oldest are dropped") != std::string::npos;
  // Many commands are dropped, yet the log gets a single line about it.
  EXPECT_EQ(lines, 1u);
}

// In a class of 200 every classmate's arrival makes the program report its
// own states again; the teacher's report request is answered right after
// the two states that remain.
TEST_F(Queue, TheTeachersReportRequestInAClassOfTwoHundredWaitsBehindTwoStatesOnly) {
  // The 400 states collapse into two entries. The last round has i = 199, which is odd, so both
  // end as off and the expected result is 0.
  for (int i = 0; i < 200; ++i) {
    handler.SendCameraState(1101, i % 2 == 0);
    handler.SendMicphoneState(1101, i % 2 == 0);
  }
  // This fixture uses the real handler and not the recording one, so the request is actually
  // carried out and its answer lands in the queue. It has to come from the teacher's UID, as
  // students may not send it.
  handler.OnRecvMessage(Cmd("\"req\"", "10088", "ReportInfoRequest", ",\"UID\":2001"), kWs);
  const auto texts = handler.QueuedTextsForTesting();
  ASSERT_EQ(Types(texts), (std::vector<std::string>{"CameraState", "MicphoneState", "ReportInfoResponse"}));
  EXPECT_EQ(Param(texts[0]), "\"cmdParam\":{\"uid\":1101,\"result\":0}}");
}

TEST_F(Queue, AfterAFloodTheLogOffNoticeLeavesFirst) {
  // The fixture does not set the clock itself. On a clock that stands still, one command leaves
  // and the next never becomes due, so the first text sent is the one to look at.
  win32::UseManualClock(1000);
  for (int i = 0; i < 300; ++i) handler.SendNotifyRaiseHand(i);
  // Queued last, behind a flood that has already filled the queue, and still the first to go out.
  handler.SendNotifyUserLogoff();
  handler.Initialize();
  ASSERT_TRUE(services->WaitForSent(1));
  // The threads are joined before the real clock comes back, so none of them sees the clock change
  // in the middle of a wait.
  handler.Uninitialize();
  win32::UseRealClock();
  EXPECT_EQ(Type(services->Sent().at(0).text), "NotifyUserLogoff");
}

}  // namespace bounds

}  // namespace

// The lesson the local service plays: its replies per path, the cookie rule,
// the placeholders, answer sequences, the record of every request and the
// settings file, all through the running program over HTTPS.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cjson/cJSON.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ServiceSettings.h"
#include "service/LocalService.h"
#include "support/Fetch.h"
#include "support/ScratchDir.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the service
// started there gets this process's environment.
extern char** environ;

namespace {

using service_test::Fetch;
using service_test::Result;
using testing::HasSubstr;
using testing::Not;

// A complete header line, handed to Fetch as it stands. Its value has to equal the cookie of the
// default lesson, or the tests that play that lesson get 401 instead of their replies; the record
// test also searches for this value, so the two must change together.
const std::string kCookie = "Cookie: SESSION=placeholder-not-a-credential";

// A file that cannot be opened gives an empty list, which then fails the caller's check on the
// number of lines.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Gives -1 when the body is not JSON or has no numeric "code", so a broken reply cannot pass for
// the 0 of success. cJSON accepts the null root of a failed parse in each of these calls. The
// value is copied out before the delete, because code belongs to root.
int CodeOf(const std::string& body) {
  cJSON* root = cJSON_Parse(body.c_str());
  const cJSON* code = cJSON_GetObjectItemCaseSensitive(root, "code");
  int value = cJSON_IsNumber(code) ? code->valueint : -1;
  cJSON_Delete(root);
  return value;
}

// The nine web API paths of the live program, each answered by the default
// lesson with code 0.
TEST(Lesson, DefaultLessonAnswersEveryWebApiPathWithItsCookie) {
  // The constructor starts the service and ok() tells whether that worked. The ports belong to
  // this run, so addresses are taken from svc and not written out.
  service::LocalService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  for (const char* path :
       {"/wx-live/getLiveMode.json?lessonId=10088", "/wx-live/getClassroomInfo.json?lessonId=10088",
        "/wx-live/getLessonStudent.json?lessonId=10088", "/wx-live/star/animation/get.json",
        "/wx-live/star/get.json?lessonId=10088&studentId=28937", "/wx-live/addStudentAttendanceTime.json?lessonId=10088&inOrOut=1",
        "/wx-live/getLoginUserInfo.json", "/wx-live/getSYBJYClassroomInfo.json?lessonId=10088",
        "/wx-live/getCZegoUrl.json?lessonId=10088"}) {
    Result r = Fetch(svc.HttpsUrl(path), svc.caFile(), {kCookie});
    ASSERT_EQ(r.code, CURLE_OK) << path;
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(CodeOf(r.body), 0) << path << ": " << r.body;
    // A "${" left in a reply would mean that a placeholder was not filled in.
    EXPECT_THAT(r.body, Not(HasSubstr("${"))) << path;
  }
  // The placeholders name this run's listeners and its websocket endpoint.
  Result info = Fetch(svc.HttpsUrl("/wx-live/getClassroomInfo.json"), svc.caFile(), {kCookie});
  EXPECT_THAT(info.body, HasSubstr("\"url\":\"ws://127.0.0.1:" + std::to_string(svc.wsPort()) + "/sig\""));
  EXPECT_THAT(info.body, HasSubstr("\"roomId\":\"room-10088\""));
  EXPECT_THAT(info.body, HasSubstr("\"courseWare\":\"https://localhost:" + std::to_string(svc.httpsPort())));
}

// https chooses between the service's two listeners, headers holds complete header lines, and name
// doubles as the test name, so it may contain just letters, digits and underscores.
struct AccessCase {
  std::string name;
  bool https;
  std::string path;
  std::vector<std::string> headers;
  long status;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class LessonAccess : public testing::TestWithParam<AccessCase> {};

TEST_P(LessonAccess, AnswersWithTheRightStatus) {
  const AccessCase& c = GetParam();
  // Each case gets its own service, so no case depends on requests made by another.
  service::LocalService svc;
  ASSERT_TRUE(svc.ok()) << svc.error();
  Result r = Fetch(c.https ? svc.HttpsUrl(c.path) : svc.HttpUrl(c.path), svc.caFile(), c.headers);
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.status, c.status) << r.body;
}

// The cookie must match as a whole value, wherever it stands in the header: "a=1; SESSION=...;
// b=2" is accepted, while the bare prefix "placeholder" gets 401. With the right cookie, an
// unknown path, a path in other case or the plain HTTP listener gives 404. The /echo route answers
// 200 without a cookie, so the rule does not reach it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LessonAccess,
    testing::ValuesIn(std::vector<AccessCase>{
        {"WithCookie", true, "/wx-live/getLiveMode.json?lessonId=1", {kCookie}, 200},
        {"CookieAmongOthers", true, "/wx-live/getLiveMode.json",
         {"Cookie: a=1; SESSION=placeholder-not-a-credential; b=2"}, 200},
        {"NoCookie", true, "/wx-live/getLiveMode.json", {}, 401},
        {"OtherValue", true, "/wx-live/getLiveMode.json", {"Cookie: SESSION=other"}, 401},
        {"ValuePrefixOnly", true, "/wx-live/getLiveMode.json", {"Cookie: SESSION=placeholder"}, 401},
        {"UnknownPath", true, "/wx-live/nothing.json", {kCookie}, 404},
        {"PathIsCaseSensitive", true, "/wx-live/GETLIVEMODE.json", {kCookie}, 404},
        {"PlainHttp", false, "/wx-live/getLiveMode.json", {kCookie}, 404},
        {"OtherRoutesStay", true, "/echo", {}, 200},
    }),
    [](const testing::TestParamInfo<AccessCase>& info) { return info.param.name; });

// A list of answers is used in order, each its "times", the last for good.
TEST(Lesson, AnswersFollowTheirSequenceAndTheLastRepeats) {
  testsupport::ScratchDir dir;
  // The lesson has to be on disk before the service is built from the options that name it.
  testsupport::WriteFile(dir.Sub("lesson.json"), R"({
    "lessonId": 7, "cookie": "",
    "replies": {
      "/wx-live/a.json": [ { "status": 500, "body": "", "times": 2 },
                           { "body": { "code": 1, "msg": "not yet" } },
                           { "body": "{\"code\":0}" } ],
      "/wx-live/b.json": { "body": { "code": 0, "data": "${LESSON}" }, "times": 1 }
    }})");
  service::LocalServiceOptions options;
  options.lessonFile = dir.Sub("lesson.json");
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  std::vector<std::pair<long, std::string>> seen;
  // Five requests run past the end of the list: "times" 2 gives the 500 twice, the next answer has
  // no "times" and is used once, and the last serves requests four and five. Answers without a
  // "status" come back as 200. An object body is sent as compact JSON, a string body as its plain
  // text.
  for (int i = 0; i < 5; ++i) {
    Result r = Fetch(svc.HttpsUrl("/wx-live/a.json"), svc.caFile());
    seen.emplace_back(r.status, r.body);
  }
  EXPECT_THAT(seen, testing::ElementsAre(std::pair<long, std::string>{500, ""}, std::pair<long, std::string>{500, ""},
                                         std::pair<long, std::string>{200, R"({"code":1,"msg":"not yet"})"},
                                         std::pair<long, std::string>{200, R"({"code":0})"},
                                         std::pair<long, std::string>{200, R"({"code":0})"}));
  // A lesson without a cookie asks for none; a single answer repeats.
  for (int i = 0; i < 2; ++i) {
    // The numeric lesson id 7 fills ${LESSON} inside the quotes, hence "7". A "times" of 1 does
    // not use up the answer, since the last one repeats.
    EXPECT_EQ(Fetch(svc.HttpsUrl("/wx-live/b.json"), svc.caFile()).body, R"({"code":0,"data":"7"})");
  }
}

TEST(Lesson, DelaysAndStallsAsTheLessonSays) {
  testsupport::ScratchDir dir;
  testsupport::WriteFile(dir.Sub("lesson.json"), R"({
    "lessonId": "1",
    "replies": {
      "/wx-live/slow.json": { "body": { "code": 0 }, "delayMs": 300 },
      "/wx-live/stall.json": { "body": "0123456789abcdef", "stallAfterBytes": 4 }
    }})");
  service::LocalServiceOptions options;
  options.lessonFile = dir.Sub("lesson.json");
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  // Taken once the service is up, so its start does not count towards the delay; the steady clock
  // is not moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  Result slow = Fetch(svc.HttpsUrl("/wx-live/slow.json"), svc.caFile());
  EXPECT_EQ(slow.body, R"({"code":0})");
  // Just a lower bound is checked, because a busy machine may take any amount longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // The stalled reply never completes: the client gives up with what came.
  Result stall = Fetch(svc.HttpsUrl("/wx-live/stall.json"), svc.caFile(), {}, 1000);
  // The reply stops after 4 of its 16 bytes, so the limit of 1000 passed to Fetch is what ends the
  // transfer. Fetch keeps what arrived by then, "0123".
  EXPECT_EQ(stall.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(stall.body, "0123");
}

// Every request is recorded with its time, method, path, query, whether a
// cookie came and the status; the cookie's value never.
TEST(Lesson, RecordsEveryRequestWithoutTheCookieValue) {
  testsupport::ScratchDir dir;
  service::LocalServiceOptions options;
  options.recordFile = dir.Sub("record.jsonl");
  {
    // The inner block ends the service before its record is read, so the file is no longer being
    // written when the lines are counted.
    service::LocalService svc(options);
    ASSERT_TRUE(svc.ok()) << svc.error();
    Fetch(svc.HttpsUrl("/wx-live/getLiveMode.json?lessonId=10088"), svc.caFile(), {kCookie});
    Fetch(svc.HttpsUrl("/wx-live/getLiveMode.json"), svc.caFile());
    Fetch(svc.HttpsUrl("/echo?x=1"), svc.caFile());
  }
  std::vector<std::string> lines = ReadLines(options.recordFile);
  // One line for "ready" and one for each of the three requests, in the order they were made; the
  // checks below go by position.
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  EXPECT_THAT(lines[0], HasSubstr("\"event\":\"ready\""));
  // The two raw literals join into one, so this compares the order of the fields as well as their
  // values.
  EXPECT_THAT(lines[1], HasSubstr(R"("event":"request","method":"GET","path":"/wx-live/getLiveMode.json",)"
                                  R"("query":{"lessonId":"10088"},"cookie":true,"https":true,"status":200)"));
  EXPECT_THAT(lines[2], HasSubstr(R"("cookie":false,"https":true,"status":401)"));
  EXPECT_THAT(lines[3], HasSubstr(R"("path":"/echo","query":{"x":"1"})"));
  // Starts below zero so that a first time of 0 passes. Equal times are allowed, as two events can
  // fall on the same reading.
  double last = -1;
  for (const std::string& line : lines) {
    EXPECT_THAT(line, Not(HasSubstr("placeholder-not-a-credential")));
    cJSON* root = cJSON_Parse(line.c_str());
    ASSERT_NE(root, nullptr) << line;
    // cJSON keeps the members in the order of the text, so the first child shows that each line
    // starts with its time.
    EXPECT_EQ(root->child ? std::string(root->child->string) : "", "ms") << line;
    const double ms = cJSON_GetObjectItemCaseSensitive(root, "ms")->valuedouble;
    EXPECT_GE(ms, last);
    last = ms;
    cJSON_Delete(root);
  }
}

// The settings file is the programs' own settings form: read back through the
// programs' reader, it points them at this run's web host and CA.
TEST(Lesson, SettingsFilePointsTheProgramsAtTheService) {
  testsupport::ScratchDir dir;
  service::LocalServiceOptions options;
  // The reader is given just the folder and finds the file by its own fixed name, so the service
  // must write it under exactly that name.
  options.settingsFile = dir.Sub(KRV::CServiceSettings::FileName());
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  KRV::CServiceSettings settings;
  settings.Load(dir.Path());
  // The web host and the operations host both lead to the service's one HTTPS listener.
  EXPECT_EQ(settings.WebHost(), svc.HttpsHost());
  EXPECT_EQ(settings.OpsHost(), svc.HttpsHost());
  EXPECT_EQ(settings.CaBundle(), svc.caFile());
}

// A lesson that extends another answers as that one but where it says
// otherwise: a reply replaced, a reply removed (null), a section replaced.
TEST(Lesson, AnExtendingLessonChangesOnlyWhatItNames) {
  testsupport::ScratchDir dir;
  // The first literal ends inside an open quote and the next one starts by closing it, which
  // places the path of the default lesson between them as a JSON string. The lesson id may be a
  // string, as here, or a number.
  testsupport::WriteFile(dir.Sub("lesson.json"), R"({
    "extends": ")" + service::LocalService::DefaultLessonFile() + R"(",
    "lessonId": "777",
    "replies": {
      "/wx-live/getLiveMode.json": { "body": { "code": 1, "msg": "closed" } },
      "/wx-live/getCZegoUrl.json": null
    }})");
  service::LocalServiceOptions options;
  options.lessonFile = dir.Sub("lesson.json");
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  // The four cases are a replaced reply, a reply removed by null, and two inherited ones.
  // getClassroomInfo is not named in the new lesson but answers with room-777: the inherited reply
  // is filled in with the new lesson id and not with the 10088 of the default lesson.
  const struct {
    const char* path;
    long status;
    const char* fragment;
  } cases[] = {
      {"/wx-live/getLiveMode.json", 200, R"({"code":1,"msg":"closed"})"},
      {"/wx-live/getCZegoUrl.json", 404, "no reply"},
      {"/wx-live/getClassroomInfo.json", 200, R"("roomId":"room-777")"},
      {"/wx-live/star/get.json", 200, R"("28937":5)"},
  };
  for (const auto& c : cases) {
    Result r = Fetch(svc.HttpsUrl(c.path), svc.caFile(), {kCookie});
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_THAT(r.body, HasSubstr(c.fragment)) << c.path;
  }
}

// has must occur in the reply and hasNot must not; an empty hasNot means there is nothing to rule
// out.
struct TreeLessonCase {
  std::string name;
  std::string lesson;  // under testing/service/lessons
  std::string path;
  std::string has;
  std::string hasNot;
};

void PrintTo(const TreeLessonCase& c, std::ostream* os) { *os << c.name; }

class TreeLessons : public testing::TestWithParam<TreeLessonCase> {};

// The lessons of the tree the end-to-end tests and the demo play.
TEST_P(TreeLessons, AnswerWhatTheirCaseNeeds) {
  const TreeLessonCase& c = GetParam();
  service::LocalServiceOptions options;
  options.lessonFile = std::string(KORVEL_SOURCE_DIR) + "/testing/service/lessons/" + c.lesson + "/lesson.json";
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  Result r = Fetch(svc.HttpsUrl(c.path), svc.caFile(), {kCookie});
  // Even the failing lesson answers with HTTP 200, because its failure is the "code":1 in the
  // body.
  EXPECT_EQ(r.status, 200);
  EXPECT_THAT(r.body, HasSubstr(c.has));
  // Every text contains the empty string, so without this condition a case with an empty hasNot
  // would always fail.
  if (!c.hasNot.empty()) {
    EXPECT_THAT(r.body, Not(HasSubstr(c.hasNot)));
  }
}

// The classinfo-failed lesson appears twice, to show that its class info fails while getLiveMode
// still answers. In no-teacher, the student list must be present and teacherRoomVo absent from the
// same reply.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeLessons,
    testing::ValuesIn(std::vector<TreeLessonCase>{
        {"ClassInfoFailsWithCodeOne", "classinfo-failed", "/wx-live/getClassroomInfo.json", R"("code":1)", ""},
        {"ClassInfoFailedStillHasItsLiveMode", "classinfo-failed", "/wx-live/getLiveMode.json", R"("data":"2")", ""},
        {"NoTeacherListsStudentsOnly", "no-teacher", "/wx-live/getLessonStudent.json", "studentRoomVos",
         "teacherRoomVo"},
        {"WholeClassIsTheDefaultLesson", "whole-class", "/wx-live/getClassroomInfo.json", R"("roomId":"room-10088")",
         ""},
        {"TestModeLessonIsItsOwnLesson", "test-mode", "/wx-live/getClassroomInfo.json", R"("roomId":"room-9898")", ""},
    }),
    [](const testing::TestParamInfo<TreeLessonCase>& info) { return info.param.name; });

// message is a part of the expected error output, not the whole of it, so the wording around it
// can change.
struct BadLesson {
  std::string name;
  std::string text;  // empty: no file at all
  std::string message;
};

void PrintTo(const BadLesson& c, std::ostream* os) { *os << c.name; }

class LessonRefused : public testing::TestWithParam<BadLesson> {};

// A lesson the service cannot play stops it at once with a message that says
// what is wrong; it never starts half right.
TEST_P(LessonRefused, StopsWithAClearMessage) {
  // The program is started directly and not through LocalService, because the test needs its exit
  // status and its error output.
  const BadLesson& c = GetParam();
  testsupport::ScratchDir dir;
  const std::string file = dir.Sub("lesson.json");
  // For an empty text the file is not written, but its path is still passed on, which makes the
  // "Missing" case.
  if (!c.text.empty()) testsupport::WriteFile(file, c.text);
  int err[2];
  // Close-on-exec keeps both pipe ends from staying open in the child. The copy that dup2 makes
  // there on descriptor 2 does not carry the flag, so the error output still reaches the pipe.
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::vector<std::string> args = {service::LocalService::ProgramPath(), "--cert-dir",
                                   service::LocalService::CertificateFolder(), "--lesson", file};
  // These pointers lead into the strings of args, so args must not change or go away before the
  // spawn. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // These steps run in the child before the program starts: input and normal output go to
  // /dev/null, error output to the pipe.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, null, 0);
  posix_spawn_file_actions_adddup2(&actions, null, 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end first. As long as it is open, read never reports the
  // end of the data and the loop below would not finish.
  close(err[1]);
  close(null);
  std::string message;
  // The pipe is drained before waiting for the child; the other way round, a message larger than
  // the pipe's buffer would block the child while the parent waits for it.
  char buffer[256];
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) message.append(buffer, size_t(n));
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status has a meaning just for a normal exit, so a program ended by a signal is ruled
  // out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_THAT(message, HasSubstr(c.message));
}

// An id of 1e300, -3 or 10.5 gives the same message, since all three break one rule: a whole
// number from 0 to 2147483647. A lesson that extends itself never reaches an end and is stopped by
// the limit of 8 levels. The unknown placeholder stands in the "rtc" section, so placeholders are
// checked outside the replies too.
INSTANTIATE_TEST_SUITE_P(
    Cases, LessonRefused,
    testing::ValuesIn(std::vector<BadLesson>{
        {"Missing", "", "cannot read the lesson"},
        {"NotJson", "{\"lessonId\": 1,", "not JSON"},
        {"NotAnObject", "[1]", "must be a JSON object"},
        {"NoLessonId", R"({"replies": {}})", "needs a \"lessonId\""},
        {"LessonIdFarOutOfRange", R"({"lessonId": 1e300})", "whole number from 0 to 2147483647"},
        {"LessonIdNegative", R"({"lessonId": -3})", "whole number from 0 to 2147483647"},
        {"LessonIdFraction", R"({"lessonId": 10.5})", "whole number from 0 to 2147483647"},
        {"RepliesNotAnObject", R"({"lessonId": 1, "replies": []})", "\"replies\" object"},
        {"StatusOutOfRange", R"({"lessonId": 1, "replies": {"/wx-live/a.json": {"status": 99}}})",
         "reply of /wx-live/a.json: \"status\""},
        {"TimesZero", R"({"lessonId": 1, "replies": {"/wx-live/a.json": [{"times": 0}]}})", "\"times\""},
        {"NegativeDelay", R"({"lessonId": 1, "replies": {"/wx-live/a.json": {"delayMs": -5}}})", "\"delayMs\""},
        {"EmptyList", R"({"lessonId": 1, "replies": {"/wx-live/a.json": []}})", "empty list"},
        {"AnswerNotObject", R"({"lessonId": 1, "replies": {"/wx-live/a.json": [1]}})", "must be an object"},
        {"UnknownPlaceholder", R"({"lessonId": 1, "rtc": {"url": "${WS_ULR}"}})", "unknown placeholder ${WS_ULR}"},
        {"ExtendsNothing", R"({"extends": "none.json"})", "the lesson it extends"},
        {"ExtendsItself", R"({"lessonId": 1, "extends": "lesson.json"})", "more than 8 lessons deep"},
        {"ExtendsNotAName", R"({"lessonId": 1, "extends": 3})", "\"extends\" must name a lesson file"},
    }),
    [](const testing::TestParamInfo<BadLesson>& info) { return info.param.name; });

}  // namespace

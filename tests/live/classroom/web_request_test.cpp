/*
 * Drives the web request layer without a network, from both of its ends. One group calls the
 * notify and discard methods by hand, in the order an upload engine would, and watches when the
 * callback runs and with what text. Another swaps in a recording engine and checks what a request
 * sends and who then owns the heap string that collects its reply. The last group sends finished
 * replies through the dispatcher and compares the captured log, where secrets are masked, with the
 * text and parsed tree the callback gets. That string has one owner at a time, so the tests follow
 * the same hand-over rules as the engine.
 */
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include "GLogTesting.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ReplyParsers.h"
#include "classroom/WebRequest.h"
#include "common/WebDomainSetting.h"
#include "support/Launch.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Copy of what one callback run received, kept so that the checks can run after the call has
// returned.
struct Reply {
  long status;
  std::string path;
  std::string text;
  void* user;
};

// The reply text grows in the request's own holder and reaches the callback
// once, with the final status; the holder is freed on every final path
// (the sanitizer build catches a leak or a double free).
TEST(WebRequestTest, HolderCollectsTheReplyUntilTheFinalStatus) {
  // Statuses 3, 4 and 5 must behave alike when a holder is present: each ends the upload, runs the
  // callback and releases the holder, so a new holder is made on each pass.
  for (int final : {3, 4, 5}) {
    SCOPED_TRACE(final);
    CWebRequest web;
    std::vector<Reply> replies;
    UploadReplyCallback callback = [&](long status, const std::string&, const std::string& path,
                                       const std::string& reply, void* user) {
      replies.push_back({status, path, reply, user});
    };
    // The old content shows that status 1 empties the holder. Without that the reply would read
    // stale{"code":0}. The test never deletes the string, because the final notification takes it
    // over.
    auto* holder = new std::string("stale");
    // The JSON is split in the middle to show that pieces are joined as raw bytes. The arrays are
    // writable, and sizeof(a) - 1 leaves out the terminating zero, so 8 bytes and then 2 bytes are
    // handed over.
    char a[] = "{\"code\":";
    char b[] = "0}";
    web.OnUploadNotify(1, "host", "/wx-live/x.json", nullptr, 0, 0, callback, holder, 7);
    web.OnUploadNotify(2, "host", "/wx-live/x.json", a, sizeof(a) - 1, 0, callback, holder, 0);
    web.OnUploadNotify(2, "host", "/wx-live/x.json", b, sizeof(b) - 1, 0, callback, holder, 0);
    EXPECT_TRUE(replies.empty());
    web.OnUploadNotify(final, "host", "/wx-live/x.json", nullptr, 0, 0, callback, holder, 7);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, final);
    EXPECT_EQ(replies[0].path, "/wx-live/x.json");
    EXPECT_EQ(replies[0].text, "{\"code\":0}");
    // The integer user value arrives as a pointer-sized cookie. It is compared as a number turned
    // into a pointer and must never be dereferenced.
    EXPECT_EQ(replies[0].user, reinterpret_cast<void*>(7));
  }
}

TEST(WebRequestTest, WithoutHolderOnlyCompletionCallsBackAndDiscardFreesTheHolder) {
  CWebRequest web;
  int calls = 0;
  UploadReplyCallback callback = [&](long status, const std::string&, const std::string&, const std::string& reply,
                                     void*) {
    ++calls;
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(reply.empty());
  };
  // With a null holder, statuses 4 and 5 end the upload silently and 3 still calls back with an
  // empty text. Because 3 comes last, a callback from any earlier status would fail the status
  // check inside the lambda.
  for (int status : {1, 2, 4, 5, 3}) web.OnUploadNotify(status, "h", "/p", nullptr, 0, 0, callback, nullptr, 0);
  EXPECT_EQ(calls, 1);

  // Discarding releases the partial text without running the callback, which is why the count is
  // still 1 below. A null holder must be accepted too.
  web.OnUploadDiscarded("h", "/p", callback, new std::string("partial"));
  web.OnUploadDiscarded("h", "/p", callback, nullptr);
  // The download side carries its holder as an integer, so the pointer is cast on the way in.
  web.OnDownloadDiscarded(L"u", L"p", {}, reinterpret_cast<std::intptr_t>(new std::string("x")));
  EXPECT_EQ(calls, 1);
  // An empty callback is allowed.
  web.OnUploadNotify(3, "h", "/p", nullptr, 0, 0, {}, new std::string("r"), 0);
}

}  // namespace

namespace {

// An engine that records every request and either queues it (keeping its
// holder, the text the web API made, and freeing it at the end) or refuses it
// as a duplicate.
class RecordingUploader : public QXNET::IUploader {
 public:
  // Host, path and cookie are copied, so the record does not depend on the caller's pointers after
  // Upload returns. For header and body it is enough to know whether they were given.
  struct Call {
    std::string host, path, cookie;
    bool header = false, body = false;
    short priority = 0;
    signed char retries = 0;
    std::intptr_t user = 0;
    bool allowDuplicates = false, usePost = true;
    void* holder = nullptr;
    QXNET::IUploadNotify* sink = nullptr;
  };

  // Frees the holders of accepted requests, since no notification will ever arrive to do it.
  // Refused ones still belong to the requester, and deleting them here would free them twice.
  ~RecordingUploader() override {
    for (const Call& c : calls) {
      if (queue) delete static_cast<std::string*>(c.holder);
    }
  }

  // The return value decides ownership: 1 means the engine has taken the holder, 0 leaves it with
  // the caller. The callback is dropped, so a recorded request is never answered.
  int Upload(const char* host, QXNET::IUploadNotify* sink, unsigned short, const char* path, const char* cookie,
             const char* header, const char* body, int, UploadReplyCallback, void* holder, short priority,
             signed char retries, std::intptr_t user, bool allowDuplicates, bool usePost) override {
    Call c;
    c.host = host ? host : "";
    c.path = path ? path : "";
    c.cookie = cookie ? cookie : "";
    c.header = header != nullptr;
    c.body = body != nullptr;
    c.priority = priority;
    c.retries = retries;
    c.user = user;
    c.allowDuplicates = allowDuplicates;
    c.usePost = usePost;
    c.holder = holder;
    c.sink = sink;
    calls.push_back(c);
    return queue ? 1 : 0;
  }
  int CancelWaiting() override { return 0; }

  // Read both on upload and in the destructor, so it must be set before the first request and not
  // changed afterwards.
  bool queue = true;
  std::vector<Call> calls;
};

// One table row: the call to make and what the engine must then have received. The call is a
// function object because the request methods take different arguments.
struct RequestCase {
  std::string name;
  std::function<void(CWebRequest&)> ask;
  std::string path;
  std::intptr_t user;
  bool allowDuplicates;
};

// Found by the test library through the argument's namespace, so a failing row is reported by its
// name instead of a dump of its bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class WebRequestTable : public testing::TestWithParam<RequestCase> {};

// Every request: a GET (no body, no header line) of its path on the web host
// over https, with the login cookie, priority 8, one retry, its user value and
// its duplicate rule.
TEST_P(WebRequestTable, SendsItsPathWithTheCookie) {
  const RequestCase& c = GetParam();
  classroom_test::ScopedControlCenter center(classroom_test::LaunchLine(L"10088"));
  // The stars requests take uids but send student ids, so the model needs this mapping: 1001
  // becomes 28937 and 1002 becomes 512. A uid missing from it, such as 4242, is sent as 0.
  StudentInfo a, b;
  a.studentId = 28937;
  a.studentUid = 1001;
  b.studentId = 512;
  b.studentUid = 1002;
  center->GetClassRoomModel()->SetStudentInfos({a, b});
  // Declared before the web object, so it is destroyed after it and the pointer the web object was
  // given stays valid throughout.
  RecordingUploader engine;
  CWebRequest web(&engine);
  glog_testing::LogCapture log;
  c.ask(web);
  ASSERT_EQ(engine.calls.size(), 1u);
  const RecordingUploader::Call& call = engine.calls[0];
  EXPECT_EQ(call.host, std::string("https://") + COnlineWebDomainSetting::GetInstance().GetWebHost());
  EXPECT_EQ(call.path, c.path);
  EXPECT_EQ(call.cookie, classroom_test::kCookie);
  EXPECT_FALSE(call.header);
  EXPECT_FALSE(call.body);
  EXPECT_FALSE(call.usePost);
  EXPECT_EQ(call.priority, 8);
  EXPECT_EQ(call.retries, 1);
  EXPECT_EQ(call.user, c.user);
  EXPECT_EQ(call.allowDuplicates, c.allowDuplicates);
  // The cast compares the addresses as the interface type, which is the form in which the engine
  // holds its sink.
  EXPECT_EQ(call.sink, static_cast<QXNET::IUploadNotify*>(&web));
  ASSERT_NE(call.holder, nullptr);
  // No status has been delivered, so the holder exists but is still empty. The engine frees it
  // when the test ends.
  EXPECT_EQ(*static_cast<std::string*>(call.holder), "");
  // The log names the path without its query, never the cookie.
  const std::string bare = c.path.substr(0, c.path.find('?'));
  // For a path with no query, find gives npos and substr then keeps the whole path.
  EXPECT_TRUE(log.Contains("[web] [req] " + bare)) << testing::PrintToString(log.Lines());
  EXPECT_THAT(log.Lines(), testing::Each(Not(HasSubstr("placeholder-not-a-credential"))));
  EXPECT_THAT(log.Lines(), testing::Each(Not(HasSubstr("lessonId="))));
}

// At namespace scope the table's lambdas can use it without a capture.
const std::wstring kLesson = L"10088";

// Lesson ids are turned into 32-bit numbers before they enter the query: "abc" gives 0,
// "99999999999" stops at 2147483647, and "  -12x" gives -12 because reading ends at the first
// non-digit. The user value carries the request's flag to its reply, for example 1 for stars with
// play. Duplicates are allowed for the repeated student query, for stars with play and for
// attendance in both directions.
INSTANTIATE_TEST_SUITE_P(
    Requests, WebRequestTable,
    testing::ValuesIn(std::vector<RequestCase>{
        {"LoginUserForUpload", [](CWebRequest& w) { w.QueryLoginUserInfo(1, {}); }, "/wx-live/getLoginUserInfo.json", 1,
         false},
        {"LiveMode", [](CWebRequest& w) { w.QueryLiveMode(kLesson, {}); }, "/wx-live/getLiveMode.json?lessonId=10088",
         0, false},
        {"LiveModeOfANonNumber", [](CWebRequest& w) { w.QueryLiveMode(L"abc", {}); },
         "/wx-live/getLiveMode.json?lessonId=0", 0, false},
        {"LiveModeSaturates", [](CWebRequest& w) { w.QueryLiveMode(L"99999999999", {}); },
         "/wx-live/getLiveMode.json?lessonId=2147483647", 0, false},
        {"LiveModeBlanksAndSign", [](CWebRequest& w) { w.QueryLiveMode(L"  -12x", {}); },
         "/wx-live/getLiveMode.json?lessonId=-12", 0, false},
        {"ClassroomInfo", [](CWebRequest& w) { w.QueryClassroomInfo(kLesson, {}); },
         "/wx-live/getClassroomInfo.json?lessonId=10088", 0, false},
        {"LessonStudent", [](CWebRequest& w) { w.QueryLessonStudent(kLesson, false, {}); },
         "/wx-live/getLessonStudent.json?lessonId=10088", 0, false},
        {"LessonStudentAgain", [](CWebRequest& w) { w.QueryLessonStudent(kLesson, true, {}); },
         "/wx-live/getLessonStudent.json?lessonId=10088", 1, true},
        {"RewardList", [](CWebRequest& w) { w.QueryRewardAnimations({}); }, "/wx-live/star/animation/get.json", 0,
         false},
        {"WebCast", [](CWebRequest& w) { w.QuerySYBJYClassroomInfo(kLesson, {}); },
         "/wx-live/getSYBJYClassroomInfo.json?lessonId=10088", 0, false},
        {"ExternalPage", [](CWebRequest& w) { w.QueryCZegoUrl(kLesson, {}); }, "/wx-live/getCZegoUrl.json?lessonId=10088",
         0, false},
        {"StarsWithPlay", [](CWebRequest& w) { w.QueryStudentStars(kLesson, {1001, 1002}, true, {}); },
         "/wx-live/star/get.json?lessonId=10088&studentId=28937&studentId=512", 1, true},
        {"StarsOfAnUnknownUid", [](CWebRequest& w) { w.QueryStudentStars(kLesson, {4242, 1002}, false, {}); },
         "/wx-live/star/get.json?lessonId=10088&studentId=0&studentId=512", 0, false},
        {"StarsOfNobody", [](CWebRequest& w) { w.QueryStudentStars(kLesson, {}, false, {}); },
         "/wx-live/star/get.json?lessonId=10088", 0, false},
        {"AttendanceIn", [](CWebRequest& w) { w.AddStudentAttendanceTime(kLesson, true, {}); },
         "/wx-live/addStudentAttendanceTime.json?lessonId=10088&inOrOut=1", 1, true},
        {"AttendanceOut", [](CWebRequest& w) { w.AddStudentAttendanceTime(kLesson, false, {}); },
         "/wx-live/addStudentAttendanceTime.json?lessonId=10088&inOrOut=0", 0, true},
    }),
    [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

// A refused request (a duplicate still in the engine) is never answered and
// its holder is freed here; the sanitizer build catches a leak.
TEST(WebRequest, RefusedRequestFreesItsHolder) {
  classroom_test::ScopedControlCenter center(classroom_test::LaunchLine(L"10088"));
  RecordingUploader engine;
  engine.queue = false;
  CWebRequest web(&engine);
  web.QueryClassroomInfo(L"10088", {});
  web.QueryClassroomInfo(L"10088", {});
  // Both calls reach the engine, so refusing a duplicate is the engine's decision and the web
  // object does not filter beforehand.
  EXPECT_EQ(engine.calls.size(), 2u);
}

// Uids cannot be translated to student ids once the control center is gone, so nothing is sent.
// The instance is destroyed first in case another test left one behind.
TEST(WebRequest, StarsNeedTheModel) {
  SControlCenter::DestroyInstance();
  RecordingUploader engine;
  CWebRequest web(&engine);
  web.QueryStudentStars(L"10088", {1001}, true, {});
  EXPECT_TRUE(engine.calls.empty());
}

// One notification from the engine. Empty data is passed on as a null pointer with size 0.
struct Step {
  int status;
  std::string data;
};

// A whole upload and its expected outcome. For a row that expects no callback, status 0 and an
// empty text are simply the starting values of the test's own variables.
struct NotifyCase {
  std::string name;
  std::vector<Step> steps;
  int calls;
  long status;
  std::string text;
};

void PrintTo(const NotifyCase& c, std::ostream* os) { *os << c.name; }

class UploadNotifySequence : public testing::TestWithParam<NotifyCase> {};

TEST_P(UploadNotifySequence, DeliversTheLastAttemptOnce) {
  const NotifyCase& c = GetParam();
  CWebRequest web;
  int calls = 0;
  long status = 0;
  std::string text;
  UploadReplyCallback callback = [&](long s, const std::string&, const std::string&, const std::string& reply,
                                     void*) {
    ++calls;
    status = s;
    text = reply;
  };
  auto* holder = new std::string();
  bool final = false;
  for (const Step& step : c.steps) {
    // The notification takes a writable buffer while the row is const, so the bytes are copied
    // first.
    std::string data = step.data;
    web.OnUploadNotify(step.status, "https://h", "/wx-live/p.json", step.data.empty() ? nullptr : data.data(),
                       data.size(), 0, callback, holder, 0);
    // Remembers that the holder has already been released. Discarding it after a final status
    // would free it a second time.
    final = final || step.status == 3 || step.status == 4 || step.status == 5;
  }
  // A sequence without an end is discarded, as a stopping engine does.
  if (!final) web.OnUploadDiscarded("https://h", "/wx-live/p.json", callback, holder);
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(text, c.text);
}

// In RetryStartsEmpty, "ab" is collected, the second status 1 clears it, and "cd" is all that
// status 3 delivers. In OtherStatusesDoNothing, the "zz" that comes with status 7 is not appended,
// so the text is "y".
INSTANTIATE_TEST_SUITE_P(Cases, UploadNotifySequence,
                         testing::ValuesIn(std::vector<NotifyCase>{
                             {"TwoPiecesThenDone", {{1, ""}, {2, "ab"}, {2, "cd"}, {3, ""}}, 1, 3, "abcd"},
                             {"FailedAfterRetries", {{1, ""}, {4, ""}}, 1, 4, ""},
                             {"RetryStartsEmpty", {{1, ""}, {2, "ab"}, {1, ""}, {2, "cd"}, {3, ""}}, 1, 3, "cd"},
                             {"FinalFive", {{1, ""}, {2, "x"}, {5, ""}}, 1, 5, "x"},
                             {"OtherStatusesDoNothing", {{1, ""}, {7, "zz"}, {2, "y"}, {3, ""}}, 1, 3, "y"},
                             {"DiscardedNeverAnswers", {{1, ""}, {2, "partial"}}, 0, 0, ""},
                         }),
                         [](const testing::TestParamInfo<NotifyCase>& info) { return info.param.name; });

// The response log masks secrets at every depth; the parser sees them.
TEST(WebResponseDispatcher, LogsTheReplyMaskedAndHandsOnTheOriginal) {
  // Places secrets where a shallow or strict match would miss them: at the top level, in nested
  // objects, in array elements, under a key in capitals, as a number, and in the query part of two
  // URLs.
  const std::string reply =
      R"({"code":0,"appId":"APP-TOP","data":{"APPID":"APP-CASE","uid":1001,)"
      R"("roomInfo":{"appId":"APP-ROOM","camToken":"CAM-TOKEN","highCamToken":"HIGH-TOKEN","roomId":"room-1"},)"
      R"("signInfo":[{"signToken":"SIGN-ONE","appId":12345},{"signToken":"SIGN-TWO","url":"ws://x/sig"}],)"
      R"("user":{"mobile":"13800000000","logName":"stu"},)"
      R"("classWebCastUrl":"https://cast.example/room?sign=CAST-SIGNATURE","zegoUrl":"https://ext.example/p?t=EXT-SIG"}})";
  glog_testing::LogCapture log;
  std::string seen;
  UploadReplyCallback callback = [&](long, const std::string&, const std::string&, const std::string& text, void*) {
    seen = text;
  };
  CWebResponseDispatcher::DispatchUploadReply(callback, 3, "https://h", "/wx-live/getClassroomInfo.json", &reply,
                                              nullptr);
  // Masking must affect the log alone, so the callback's text has to equal the reply byte for
  // byte.
  EXPECT_EQ(seen, reply);
  const std::vector<std::string> lines = log.Lines();
  EXPECT_THAT(lines, testing::Contains("[web] [resp] /wx-live/getClassroomInfo.json"));
  for (const char* secret : {"APP-TOP", "APP-CASE", "APP-ROOM", "CAM-TOKEN", "HIGH-TOKEN", "SIGN-ONE", "SIGN-TWO",
                             "12345", "13800000000", "CAST-SIGNATURE", "EXT-SIG"}) {
    EXPECT_THAT(lines, testing::Each(Not(HasSubstr(secret)))) << secret;
  }
  // What is not secret stays readable.
  EXPECT_THAT(lines, testing::Contains(AllOf(HasSubstr("\"roomId\":\"room-1\""), HasSubstr("\"logName\":\"stu\""),
                                             HasSubstr("https://cast.example/room?***"),
                                             HasSubstr("\"url\":\"ws://x/sig\""))));
}

TEST(WebResponseDispatcher, ReplyThatIsNotJsonShowsOnlyItsSize) {
  // The size is the count of raw bytes: 8 for the key, 1 for the equals sign and 6 for the value
  // make 15.
  EXPECT_EQ(MaskReplyForLog("camToken=SECRET"), "(not JSON, 15 bytes)");
  EXPECT_EQ(MaskReplyForLog(""), "(not JSON, 0 bytes)");
  // A null under a secret key stays null, as it reveals nothing. An object or a number there is
  // replaced whole by the string "***", so the number 1 also changes its type.
  EXPECT_EQ(MaskReplyForLog(R"({"signToken":null,"appId":{"x":"y"},"a":[{"mobile":1}]})"),
            R"({"signToken":null,"appId":"***","a":[{"mobile":"***"}]})");
}

// One parse per reply: the parser reads the tree the log was printed from,
// with its secrets as they came; a long reply's log is cut at the bound.
TEST(WebResponseDispatcher, ParserReadsTheLoggedTreeUnmaskedAndTheLogIsCut) {
  std::string reply = R"({"code":0,"data":{"camToken":"CAM-TOKEN","studentRoomVos":[)";
  for (int i = 0; i < 200; ++i) {
    reply += (i ? "," : "") + std::string(R"({"studentUid":)") + std::to_string(1000 + i) +
             R"(,"mobile":"PHONE-)" + std::to_string(i) + R"(","studentName":"a name of some length"})";
  }
  reply += "]}}";
  // Guards the test itself: a shorter reply might be logged in full, and the checks on cutting
  // would then mean nothing.
  ASSERT_GT(reply.size(), 4 * kReplyLogBytes);
  glog_testing::LogCapture log;
  std::string camToken, lastMobile;
  bool shared = false;
  UploadReplyCallback callback = [&](long, const std::string&, const std::string&, const std::string& text, void*) {
    // The tree is looked up by the very text the callback was handed, and it can be found while
    // the dispatch is running. The values are copied into strings, so nothing points into the tree
    // afterwards.
    const webreply::ParsedReply* parsed = webreply::ParsedReply::Holding(text);
    shared = parsed != nullptr && parsed->root() != nullptr;
    // Leaves before a null tree is read. The assertion after the dispatch then reports the
    // failure.
    if (!shared) return;
    const cJSON* data = cJSON_GetObjectItem(parsed->root(), "data");
    camToken = cJSON_GetStringValue(cJSON_GetObjectItem(data, "camToken"));
    const cJSON* students = cJSON_GetObjectItem(data, "studentRoomVos");
    lastMobile = cJSON_GetStringValue(cJSON_GetObjectItem(cJSON_GetArrayItem(students, 199), "mobile"));
  };
  CWebResponseDispatcher::DispatchUploadReply(callback, 3, "h", "/wx-live/getLessonStudent.json", &reply, nullptr);
  ASSERT_TRUE(shared) << "the parser is handed the dispatcher's tree";
  EXPECT_EQ(camToken, "CAM-TOKEN");
  EXPECT_EQ(lastMobile, "PHONE-199");
  const std::vector<std::string> lines = log.Lines();
  // The path comes first and the masked text second. This must stop the test on a mismatch,
  // because lines[1] is read next.
  ASSERT_EQ(lines.size(), 2u);
  const std::string& logged = lines[1];
  EXPECT_THAT(logged, HasSubstr(R"({"code":0,"data":{"camToken":"***","studentRoomVos":[{"studentUid":1000,)"));
  EXPECT_THAT(logged, Not(HasSubstr("PHONE-")));
  EXPECT_THAT(logged, Not(HasSubstr("CAM-TOKEN")));
  EXPECT_THAT(logged, testing::EndsWith("... (" + std::to_string(reply.size()) + " bytes)"));
  EXPECT_LE(logged.size(), kReplyLogBytes) << "the line fits the log's bound, so the log cuts nothing more";
  // Outside a dispatch nothing is shared.
  EXPECT_EQ(webreply::ParsedReply::Holding(reply), nullptr);
}

// A reply with nothing secret in it is logged as cJSON prints it.
struct PrintCase {
  const char* name;
  const char* reply;
};
void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class MaskedPrint : public testing::TestWithParam<PrintCase> {};

// Takes the library's own compact print as the expected value, so the masking printer must agree
// with it on numbers, escapes and nesting whenever there is nothing to hide.
TEST_P(MaskedPrint, MatchesTheLibrarysOwnPrint) {
  cJSON* root = cJSON_Parse(GetParam().reply);
  ASSERT_NE(root, nullptr);
  char* printed = cJSON_PrintUnformatted(root);
  // Copied before the buffer is released. The printed text and the tree are separate allocations,
  // each with its own release call.
  const std::string expected = printed;
  cJSON_free(printed);
  cJSON_Delete(root);
  EXPECT_EQ(MaskReplyForLog(GetParam().reply), expected);
}

// The numbers sit on both sides of the 32-bit limits, where an integer shortcut would go wrong.
// The last row holds near misses of secret keys, plus a real URL key whose value has no query, and
// all of them must print unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskedPrint,
    testing::ValuesIn(std::vector<PrintCase>{
        {"WholeNumbers", "[0,-1,2147483647,-2147483648,2147483648,12345678901,999999999999999,1e15,-0.0,1e300]"},
        {"Fractions", "[0.1,1.5,-2.25,0.30000000000000004,1e-7,3.141592653589793,123456.789e3]"},
        {"Escapes", R"(["q\"b\\s\/","\b\f\n\r\t","\u0001\u001f\u007f","\u00e9\u4e2d\ud83d\ude00"])"},
        {"Nesting", R"({"a":{},"b":[],"c":[[],{}],"d":{"e":[{"f":null}]},"g":true,"h":false,"":""})"},
        {"KeysThatLookSecret", R"({"apple":1,"mobil":2,"zegoUri":"a?b","camTokens":"x","classWebCastUrl":"no query"})"},
    }),
    [](const testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.name); });

// A cut print is the start of the whole print, and never splits a character.
TEST(WebResponseDispatcher, ALongPrintIsCutBetweenCharacters) {
  // Zero, one or two leading letters move the three-byte characters along, so across the passes
  // the byte limit falls at each possible place within a character.
  for (size_t shift = 0; shift < 3; ++shift) {
    SCOPED_TRACE(shift);
    std::string reply = "[\"" + std::string(shift, 'a');
    for (int i = 0; i < 1000; ++i) reply += "\xe4\xb8\xad";  // three bytes each
    reply += "\"]";
    const std::string logged = MaskReplyForLog(reply);
    const std::string tail = "... (" + std::to_string(reply.size()) + " bytes)";
    ASSERT_THAT(logged, testing::EndsWith(tail));
    const std::string cut = logged.substr(0, logged.size() - tail.size());
    EXPECT_LE(cut.size(), kReplyPrintBytes);
    // Together with the upper limit this allows the cut to give up at most two bytes, just enough
    // to step back to a character boundary.
    EXPECT_GT(cut.size(), kReplyPrintBytes - 3);
    // The reply has no spaces or escapes, so its compact print equals its source and the cut can
    // be compared with it directly.
    EXPECT_EQ(reply.compare(0, cut.size(), cut), 0);
    // Takes off the two bytes of the opening bracket and quote and the leading letters; what is
    // left must be whole characters. With shift 1, a cut of 102 bytes leaves 99, which is 33
    // characters.
    EXPECT_EQ((cut.size() - 2 - shift) % 3, 0u) << "ends inside a character";
  }
}

TEST(WebResponseDispatcher, NullReplyLogsThePathAndGivesAnEmptyText) {
  glog_testing::LogCapture log;
  int calls = 0;
  UploadReplyCallback callback = [&](long, const std::string&, const std::string&, const std::string& text, void*) {
    ++calls;
    EXPECT_EQ(text, "");
  };
  CWebResponseDispatcher::DispatchUploadReply(callback, 3, "h", "/wx-live/x.json", nullptr, nullptr);
  // An empty callback makes the dispatcher skip the log as well, which is why y.json is absent
  // from the expected lines below.
  CWebResponseDispatcher::DispatchUploadReply({}, 3, "h", "/wx-live/y.json", nullptr, nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"[web] [resp] /wx-live/x.json"});
}

}  // namespace

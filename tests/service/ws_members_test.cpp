// Who speaks on the websocket endpoint: the members a lesson names (user id
// to uid) and the envelope check that drops a frame speaking as another uid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WsSignalling.h"

namespace {

// Table rows feed one check that compares the verdict on a raw frame with the expected one, while
// two further tests read lesson JSON into the map from user id to uid. Both sides are tested
// apart: no test passes a uid read from a lesson to the envelope check. Nothing is shared between
// tests, so they can run in any order.
struct EnvelopeCase {
  std::string name;
  std::string frame;
  // When false, the uid argument must not count: a frame with UID 1002 is then refused although
  // 1002 is still passed in.
  bool known;
  bool passes;
};

class EnvelopeUid : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeUid, PassesOnlyTheConnectionsOwnUid) {
  EXPECT_EQ(service::EnvelopeUidIs(GetParam().frame, GetParam().known, 1002), GetParam().passes);
}

// Text must be bare digits, so "1002" passes but " 1002" and "+1002" do not. Row names become test
// names, so keep them unique, with no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Frames, EnvelopeUid,
    ::testing::ValuesIn(std::vector<EnvelopeCase>{
        {"OwnUid", R"({"UID":1002,"cmdType":"CameraState"})", true, true},
        {"OwnUidAsDigits", R"({"UID":"1002"})", true, true},
        {"OtherUid", R"({"UID":2001,"cmdType":"ControlCourse"})", true, false},
        {"PaddedText", R"({"UID":" 1002"})", true, false},
        {"Fraction", R"({"UID":1002.5})", true, false},
        {"SignedText", R"({"UID":"+1002"})", true, false},
        {"NotANumber", R"({"UID":true})", true, false},
        {"LowerCaseKey", R"({"uid":2001})", true, false},
        // The client reads the first of two keys; neither may speak as another.
        {"SecondKeyForged", R"({"UID":1002,"Uid":2001})", true, false},
        {"NoUidPasses", R"({"cmdType":"KrvHeartBeat"})", true, true},
        {"NotJsonPasses", "hello", true, true},
        {"ArrayPasses", "[1,2]", true, true},
        {"NestedUidIsNotTheEnvelope", R"({"UID":1002,"cmdParam":{"uid":2001}})", true, true},
        {"UnknownMemberSpeaksAsNobody", R"({"UID":1002})", false, false},
        {"UnknownMemberWithoutUid", R"({"cmdType":"NotifyUserLogoff"})", false, true},
    }),
    [](const auto& info) { return info.param.name; });

// User ids become text keys whether given as 5002 or "5003". The entry without a uid and the bare
// string are skipped without failing the read.
TEST(WsMembers, TheLessonNamesItsOwnUserTheTeacherAndTheOtherMembers) {
  const std::string lesson = R"({
    "lessonId": "10088",
    "replies": { "/wx-live/getClassroomInfo.json": { "body": { "code": 0, "data": { "uid": 1001, "userId": 5001 } } } },
    "teacher": { "uid": 2001, "userId": 1 },
    "websocket": { "members": [ { "userId": 5002, "uid": 1002 }, { "userId": "5003", "uid": "1003" },
                                { "userId": 5004 }, "junk" ] }
  })";
  service::WsLessonSettings settings;
  std::string error;
  ASSERT_TRUE(service::ReadWsLessonSettings(lesson, settings, error)) << error;
  // Comparing the whole map also catches an extra entry, such as one for 5004.
  EXPECT_EQ(settings.memberUids,
            (std::map<std::string, long long>{{"5001", 1001}, {"1", 2001}, {"5002", 1002}, {"5003", 1003}}));
}

TEST(WsMembers, AReplyGivenAsTextOrAsASequenceStillNamesTheUser) {
  for (const std::string replies :
       {R"({"/wx-live/getClassroomInfo.json": {"body": "{\"data\":{\"uid\":1001,\"userId\":5001}}"}})",
        R"({"/wx-live/getClassroomInfo.json": [{"body": {"data": {"uid": 1001, "userId": 5001}}}, {"status": 500}]})"}) {
    // Fresh settings for each form keep the first result from satisfying the second.
    service::WsLessonSettings settings;
    std::string error;
    ASSERT_TRUE(service::ReadWsLessonSettings("{\"replies\":" + replies + "}", settings, error)) << error;
    EXPECT_EQ(settings.memberUids, (std::map<std::string, long long>{{"5001", 1001}})) << replies;
  }
}

}  // namespace

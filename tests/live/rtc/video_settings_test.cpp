/*
 * Checks which kit calls the push and pull settings of the adapter make. A push mode is applied
 * after initialisation and compared with the recorded encoder call and the low stream state; a
 * pull kind is compared with the recorded stream type and the log line. The last test applies both
 * without initialisation, where no call may reach the kit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GLogTesting.h"
#include "support/AdapterFixture.h"

namespace {

using rtc_test::AdapterTest;
using rtc_test::CallsNamed;
using rtc_test::Kit;
using ::testing::ElementsAre;

// The encoder text is the middle of the recorded arguments: "352 height=264" is put between
// "width=" and the frame rate part.
struct PushCase {
  const char* name;
  int mode;
  int areaWidth, areaHeight;  // the capture area mode 2 reads
  const char* encoder;        // "" when the main stream is left as it was
  const char* lowStream;      // "" when nothing is set
};
void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

class PushSettingsTest : public AdapterTest, public ::testing::WithParamInterface<PushCase> {};

TEST_P(PushSettingsTest, EachModeSetsItsMainAndLowStream) {
  const PushCase& c = GetParam();
  // Initialize also clears the recorded calls, so what is read below comes from Apply alone.
  Initialize();
  // Set before Apply, because mode 2 works from the area that holds at that moment.
  CAgoraEngine::GetInstance()->SetCaptureArea(0, 0, c.areaWidth, c.areaHeight);
  handler_->GetVideoPushSettings()->Apply(c.mode);
  if (*c.encoder) {
    EXPECT_THAT(CallsNamed("setVideoEncoderConfiguration"),
                ElementsAre(std::string("width=") + c.encoder + " frameRate=15 bitrate=0 minFrameRate=-1 minBitrate=-1"));
  } else {
    EXPECT_TRUE(CallsNamed("setVideoEncoderConfiguration").empty());
  }
  EXPECT_EQ(rtcsdk_testing::State(Kit(), "lowStream"), c.lowStream);
}

// #w and #h turn the arguments into text, so LOW(320, 240) becomes the JSON with width 320 and
// height 240. Frame rate and bit rate are the same in every row.
#define LOW(w, h) "{\"width\":" #w ",\"height\":" #h ",\"frameRate\":15,\"bitRate\":140}"
// In mode 2 the longer side becomes 320 and the other follows the capture area: 1152x648 gives 320
// * 648 / 1152 = 180. For 1366x768 the share is 179.9 and 176 is expected, so the result is not
// simply rounded. Without an area it is 320x180.
const PushCase kPushCases[] = {
    {"Mode0", 0, 0, 0, "352 height=264", LOW(320, 240)},
    {"Mode1", 1, 0, 0, "960 height=720", LOW(240, 180)},
    {"Mode3", 3, 0, 0, "1200 height=672", LOW(320, 180)},
    {"Mode4", 4, 0, 0, "480 height=360", LOW(208, 156)},
    {"Mode2NoCapture", 2, 0, 0, "", LOW(320, 180)},
    {"Mode2Default", 2, 1152, 648, "", LOW(320, 180)},
    {"Mode2Wide", 2, 1366, 768, "", LOW(320, 176)},
    {"Mode2Square", 2, 1000, 1000, "", LOW(320, 320)},
    {"Mode2Tall", 2, 768, 1366, "", LOW(176, 320)},
    {"OtherModeChangesNothing", 9, 0, 0, "", ""},
};
#undef LOW
INSTANTIATE_TEST_SUITE_P(Modes, PushSettingsTest, ::testing::ValuesIn(kPushCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PullCase {
  int kind;
  int stream;  // -1: no call and no log
  const char* log;
};
void PrintTo(const PullCase& c, std::ostream* os) { *os << "view kind " << c.kind; }
class PullSettingsTest : public AdapterTest, public ::testing::WithParamInterface<PullCase> {};

TEST_P(PullSettingsTest, EachViewKindReceivesItsStream) {
  const PullCase& c = GetParam();
  Initialize();
  // Capturing starts after Initialize, so its log lines cannot break the check for an empty log.
  glog_testing::LogCapture log;
  handler_->GetVideoPullSettings()->Apply(c.kind, 3001);
  if (c.stream < 0) {
    EXPECT_TRUE(rtcsdk_testing::Calls(Kit()).empty());
    EXPECT_TRUE(log.Lines().empty());
    return;
  }
  EXPECT_THAT(CallsNamed("setRemoteVideoStreamType"), ElementsAre("uid=3001 type=" + std::to_string(c.stream)));
  EXPECT_TRUE(log.Contains(std::string(c.log) + " -> rtcuid=3001"));
}

// The log texts are compared letter by letter, including the spelling in the row of kind 0. Kinds
// 3, 5 and 99 must leave no trace at all.
const PullCase kPullCases[] = {
    {0, 1, "CAgoraRtcVideoPullSettings::_OnTeaCamereNormal()"},
    {1, 0, "CAgoraRtcVideoPullSettings::_OnTeaCameraEnlarge()"},
    {2, 1, "CAgoraRtcVideoPullSettings::_OnTeaSharescreen()"},
    {4, 1, "CAgoraRtcVideoPullSettings::_OnTeaHighmeter()"},
    {6, 1, "CAgoraRtcVideoPullSettings::_OnStuCameraNormal()"},
    {7, 0, "CAgoraRtcVideoPullSettings::_OnStuCameraEnlarge()"},
    {3, -1, ""},
    {5, -1, ""},
    {99, -1, ""},
};
INSTANTIATE_TEST_SUITE_P(Kinds, PullSettingsTest, ::testing::ValuesIn(kPullCases),
                         [](const auto& info) { return "Kind" + std::to_string(info.param.kind); });

TEST_F(AdapterTest, BeforeInitializePushDoesNothingAndPullOnlyLogs) {
  // SetUp has already used the handler, so the list is emptied to count only the two Apply calls.
  rtcsdk_testing::ClearCalls(Kit());
  glog_testing::LogCapture log;
  handler_->GetVideoPushSettings()->Apply(4);
  handler_->GetVideoPullSettings()->Apply(1, 3001);
  EXPECT_TRUE(rtcsdk_testing::Calls(Kit()).empty());
  // The pull side logs even though no call follows, so this line in a log does not prove that the
  // stream type was set.
  EXPECT_TRUE(log.Contains("CAgoraRtcVideoPullSettings::_OnTeaCameraEnlarge() -> rtcuid=3001"));
}

}  // namespace

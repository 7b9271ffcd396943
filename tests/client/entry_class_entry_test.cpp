// The class entry: steps by live mode, failures, a page's hostile lesson id,
// the cookie step, and a second entry overtaking the first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GLogTesting.h"
#include "browser/CefLoad.h"
#include "cef/CefTesting.h"
#include "client/ClassEntry.h"
#include "common/TestMode.h"
#include "support/EntryHost.h"

using KorvelClient::CClassEntry;
using KorvelClient::ClassEntryDataStore;
using KorvelClient::kEntryMsgClassInfoResult;
using KorvelClient::kMsgCookiesReady;
using KorvelClient::kEntryMsgLiveModeResult;
using KorvelClient::kEntryMsgOpenLiveRoom;
using KorvelClient::MyCefCookieVisitor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using client_test::HeapText;

CefCookie Cookie(const std::string& name, const std::string& value) {
  CefCookie cookie;
  cookie.name = CefString(name);
  cookie.value = CefString(value);
  return cookie;
}

// One call of the get hook. Keeping done lets a test answer late, out of order or not at all.
struct Request {
  std::string path;
  std::int64_t lessonId;
  std::function<void(bool, const std::string&)> done;
};

// The main window's part of the entry, with the web and the cookie store
// played by the test.
class EntryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Test mode is global state, so it is reset on both sides of a test.
    SetTestMode(false);
    // The window comes before the entry because the entry needs its handle. The handler looks up
    // entry_ only when a message arrives, so it may be installed while entry_ is still null. Steps
    // that depend on a message advance only when the test pumps the queue.
    window_ = std::make_unique<client_test::MessageWindow>([this](UINT msg, WPARAM wp, LPARAM lp) {
      if (msg == kMsgCookiesReady) entry_->OnCookiesReady(wp, lp);
      else if (msg == kEntryMsgLiveModeResult) entry_->OnLiveModeResult(wp, lp);
      else if (msg == kEntryMsgClassInfoResult) entry_->OnClassInfoResult(wp, lp);
      else if (msg == kEntryMsgOpenLiveRoom) ++launches_;
      else return false;
      return true;
    });
    CClassEntry::Hooks hooks;
    hooks.get = [this](const char* path, std::int64_t lessonId, std::function<void(bool, const std::string&)> done) {
      // Requests stay in the list after they are answered, so an index is the position in the
      // order of asking for the whole test.
      requests_.push_back({path, lessonId, std::move(done)});
    };
    hooks.homePageUrl = [] { return std::wstring(L"https://web.service.test/home"); };
    hooks.visitCookies = [this](const std::wstring& url, CefRefPtr<CefCookieVisitor> visitor) {
      visitedUrls_.push_back(url);
      // Holding the visitor keeps the visit open; the engine marks the end of a visit by letting
      // go of its last reference.
      pendingVisitor_ = visitor;
      return true;
    };
    hooks.showWebCast = [this](const std::wstring& url) { webCasts_.push_back(url); };
    hooks.openTabPages = [this](int liveMode, int pageMode, bool entering,
                                const std::map<int, Korvel::PopupPageInfo>& pages) {
      // Leaves the lambda before begin() is read on an empty map; ASSERT_EQ can be used here
      // because the lambda returns nothing.
      ASSERT_EQ(pages.size(), 1u);
      tabPages_.push_back({liveMode, pageMode, entering, pages.begin()->second});
    };
    hooks.showQueryFailure = [this] { ++failures_; };
    // This text and the file version below end up in the address of an opened page.
    hooks.osVersion = [] { return std::wstring(L"10.0"); };
    hooks.fileVersion = [] { return std::wstring(L"1.2.3.4"); };
    entry_ = std::make_unique<CClassEntry>(&data_, hooks);
    entry_->SetMainWnd(window_->m_hWnd);
  }
  void TearDown() override {
    // Releasing the visitor ends an open visit and may post a last message, which the pump
    // delivers while entry_ still exists.
    pendingVisitor_ = nullptr;
    client_test::PumpPending();
    SetTestMode(false);
  }

  // Passes the page's argument as a window message would, as a pointer to heap text in the LPARAM.
  // Nothing is pumped, so a valid argument leaves the entry at step 1 with its cookie visit open.
  void Enter(const std::wstring& argument) {
    window_->unhandled.clear();
    entry_->OnEnterClassroom(reinterpret_cast<LPARAM>(HeapText(argument)));
  }
  // The engine's side of a visit: each cookie, then the release.
  void FinishVisit(const std::vector<CefCookie>& cookies) {
    ASSERT_TRUE(pendingVisitor_);
    // Starts as true so that the check below proves Visit writes false; a value left true would
    // tell the engine to delete the cookie.
    bool remove = true;
    for (size_t i = 0; i < cookies.size(); ++i) {
      EXPECT_TRUE(pendingVisitor_->Visit(cookies[i], static_cast<int>(i), static_cast<int>(cookies.size()), remove));
      EXPECT_FALSE(remove);
    }
    // For a visit without cookies this release is the only sign of the end, as Visit is not called
    // at all.
    pendingVisitor_ = nullptr;
  }
  // A reply arrives on a transfer worker; the UI loop then takes it.
  void Answer(size_t index, bool ok, const std::string& reply) {
    ASSERT_LT(index, requests_.size());
    // The callback runs off the UI thread, so its result has to travel as a posted message; the
    // pump after the join hands that message to the entry.
    std::thread worker([&] { requests_[index].done(ok, reply); });
    worker.join();
    client_test::PumpPending();
  }
  // With an acceptable lesson id this ends at step 2, with the live-mode request waiting for an
  // Answer.
  void EnterThroughCookies(const std::wstring& argument) {
    Enter(argument);
    FinishVisit({Cookie("SESSION", "s1")});
    client_test::PumpPending();
  }

  struct TabCall {
    int liveMode, pageMode;
    bool entering;
    Korvel::PopupPageInfo page;
  };
  // Declared before window_ and entry_, so it is destroyed after the entry that was given its
  // address.
  ClassEntryDataStore data_;
  std::unique_ptr<client_test::MessageWindow> window_;
  std::unique_ptr<CClassEntry> entry_;
  std::vector<Request> requests_;
  std::vector<std::wstring> visitedUrls_;
  CefRefPtr<CefCookieVisitor> pendingVisitor_;
  std::vector<std::wstring> webCasts_;
  std::vector<TabCall> tabPages_;
  int failures_ = 0;
  // Counts launch messages that reached the window; no live room is started.
  int launches_ = 0;
};

// ------------------------------------------------------------ steps by mode

struct ModeCase {
  const char* name;
  std::string liveModeReply;
  const char* classInfoPath;  // null: none asked
  // Its liveMode can change the mode already stored. In WebCastWithoutLiveModeOpensAsMode1 the
  // first reply, 1, stands for mode 2, but the class information has no liveMode and the entry
  // ends in mode 1 with a web cast.
  std::string classInfoReply;
  // In this table 2 means the live-mode reply failed, 3 the class information failed, 4 a web cast
  // was shown, and 5 a launch or opened tab pages.
  int step;                   // the counter at the end
  int liveMode;               // stored at the end
  int launches;
  int webCasts;
  int tabPages;
  int failures;
};

// Lets GoogleTest print the case's name in a failure instead of the bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// Both arguments are pasted in as raw JSON, so the caller decides the type: 0 becomes a number,
// while a 0 with its own quotes becomes a text.
std::string Envelope(const std::string& code, const std::string& data) {
  return "{\"code\":" + code + ",\"msg\":\"m\",\"data\":" + data + ",\"pageDto\":null}";
}

// The service counts live modes from 0 and the client from 1: reply 0 is stored as 1, 1 as 2, 2 as
// 3 and 3 as 4, while 7 is a failure. Mode 3 launches straight after the first reply. The others
// ask for class information first, mode 4 at a path of its own.
const ModeCase kModeCases[] = {
    {"Mode3LaunchesWithoutClassInfo", Envelope("0", "2"), nullptr, "", 5, 3, 1, 0, 0, 0},
    {"Mode3FromNumericText", Envelope("\"0\"", "\"2\""), nullptr, "", 5, 3, 1, 0, 0, 0},
    {"Mode1ShowsWebCastAndStaysAtFour", Envelope("0", "0"), "/wx-live/getSYBJYClassroomInfo.json",
     Envelope("0", "{\"lessonId\":77,\"lessonName\":\"L\",\"classWebCastUrl\":\"https://cast.test/77\",\"liveMode\":0}"),
     4, 1, 0, 1, 0, 0},
    {"WebCastWithoutLiveModeOpensAsMode1", Envelope("0", "1"), "/wx-live/getSYBJYClassroomInfo.json",
     Envelope("0", "{\"lessonId\":77,\"lessonName\":\"L\",\"classWebCastUrl\":\"https://cast.test/77\"}"), 4, 1, 0, 1,
     0, 0},
    {"Mode2OpensTabPages", Envelope("0", "1"), "/wx-live/getSYBJYClassroomInfo.json",
     Envelope("0", "{\"lessonId\":77,\"lessonName\":\"L\",\"classWebCastUrl\":\"https://cast.test/77\",\"liveMode\":\"1\"}"),
     5, 2, 0, 0, 1, 0},
    {"Mode4OpensThePageAddress", Envelope("0", "3"), "/wx-live/getCZegoUrl.json",
     Envelope("0", "{\"lessonId\":42,\"lname\":\"Z\",\"zegoUrl\":\"https://zego.test/room\",\"liveMode\":3}"), 5, 4, 0,
     0, 1, 0},
    {"UnknownLiveModeFails", Envelope("0", "7"), nullptr, "", 2, 0, 0, 0, 0, 1},
    {"MissingDataFails", "{\"code\":0,\"msg\":\"m\"}", nullptr, "", 2, 0, 0, 0, 0, 1},
    {"FailingCodeFails", Envelope("5", "2"), nullptr, "", 2, 0, 0, 0, 0, 1},
    {"MalformedLiveModeReplyFails", "{\"code\":0,\"data\":", nullptr, "", 2, 0, 0, 0, 0, 1},
    {"FailedClassInfoKeepsTheMode", Envelope("0", "1"), "/wx-live/getSYBJYClassroomInfo.json",
     Envelope("\"3\"", "{}"), 3, 2, 0, 0, 0, 1},
    {"MalformedClassInfoFails", Envelope("0", "3"), "/wx-live/getCZegoUrl.json", "<html>", 3, 4, 0, 0, 0, 1},
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in next to EntryFixture.
class EntryByMode : public EntryFixture, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EntryByMode, WalksTheStepsOfItsLiveMode) {
  const ModeCase& c = GetParam();
  EnterThroughCookies(LR"({"lessonId":"123"})");
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].path, "/wx-live/getLiveMode.json");
  // The page sends the id as text, and it reaches the request as a number.
  EXPECT_EQ(requests_[0].lessonId, 123);
  Answer(0, true, c.liveModeReply);
  if (c.classInfoPath) {
    // The second request appears only once the first answer has been handled, so its presence is
    // checked before index 1 is read.
    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_EQ(requests_[1].path, c.classInfoPath);
    EXPECT_EQ(requests_[1].lessonId, 123);
    Answer(1, true, c.classInfoReply);
  } else {
    EXPECT_EQ(requests_.size(), 1u);
  }
  // A launch is itself a posted message and counts only after the window has received it.
  client_test::PumpPending();
  EXPECT_EQ(entry_->GetStep(), c.step);
  EXPECT_EQ(data_.GetLiveMode(), c.liveMode);
  EXPECT_EQ(launches_, c.launches);
  EXPECT_EQ(static_cast<int>(webCasts_.size()), c.webCasts);
  EXPECT_EQ(static_cast<int>(tabPages_.size()), c.tabPages);
  EXPECT_EQ(failures_, c.failures);
  EXPECT_EQ(data_.GetCookieText(), "SESSION=s1");
}

INSTANTIATE_TEST_SUITE_P(Modes, EntryByMode, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntryFixture, OpenedPagesCarryTheLessonOfTheReply) {
  EnterThroughCookies(LR"({"lessonId":"42"})");
  Answer(0, true, Envelope("0", "3"));
  Answer(1, true,
         Envelope("0", "{\"lessonId\":42,\"lname\":\"Zed\",\"zegoUrl\":\"https://zego.test/room\",\"liveMode\":3}"));
  ASSERT_EQ(tabPages_.size(), 1u);
  EXPECT_EQ(tabPages_[0].liveMode, 4);
  EXPECT_EQ(tabPages_[0].pageMode, 1);
  EXPECT_FALSE(tabPages_[0].entering);
  EXPECT_EQ(tabPages_[0].page.isDefault, 1);
  EXPECT_EQ(tabPages_[0].page.showType, 0);
  EXPECT_EQ(tabPages_[0].page.title, L"Zed");
  EXPECT_EQ(tabPages_[0].page.url, L"https://zego.test/room?lessonId=42&platform=win(10.0)&clientVersion=1.2.3.4");
  EXPECT_EQ(data_.GetLessonEntry().lessonId, 42);
}

TEST_F(EntryFixture, ATransferFailureShowsTheFailureAndWaitsForTheNextEntry) {
  EnterThroughCookies(LR"({"lessonId":"9"})");
  Answer(0, false, "");
  EXPECT_EQ(failures_, 1);
  // A failure leaves the counter where it was; the next entry is what starts it over.
  EXPECT_EQ(entry_->GetStep(), 2);
  EnterThroughCookies(LR"({"lessonId":"9"})");
  // Index 1, because the failed request still holds index 0.
  Answer(1, true, Envelope("0", "2"));
  EXPECT_EQ(launches_, 1);
  EXPECT_EQ(entry_->GetStep(), 5);
}

TEST_F(EntryFixture, TestModeReadsTheCannedLiveModeAndANewEntryEndsIt) {
  SetTestMode(true);
  EnterThroughCookies(LR"({"lessonId":"9"})");
  EXPECT_FALSE(IsTestMode());
  // Entering has just switched test mode off, so it must be set again between the entry and the
  // answer for the canned reply to be used.
  SetTestMode(true);
  // This text is no JSON and would count as a failure outside test mode. No failure and a stored
  // mode together show that the canned reply was read in its place.
  Answer(0, true, "not what the service said");
  EXPECT_EQ(failures_, 0);
  EXPECT_NE(data_.GetLiveMode(), 0);
}

// ------------------------------------------------------------ the page's lesson id

struct LessonIdCase {
  const char* name;
  std::wstring argument;
  std::wstring stored;  // empty: nothing asked after the cookie step
};

void PrintTo(const LessonIdCase& c, std::ostream* os) { *os << c.name; }

// An id is kept only as a JSON text of 1 to 18 plain digits. Eighteen digits fit a signed 64-bit
// number whatever they are, while nineteen may pass its limit of 9223372036854775807. The
// full-width digits are digits in Unicode and are still refused.
const LessonIdCase kLessonIdCases[] = {
    {"DigitsText", LR"({"lessonId":"123"})", L"123"},
    {"JsonNumberIsNoText", LR"({"lessonId":123})", L""},
    {"Missing", LR"({"lesson":"123"})", L""},
    {"ItemsForTheCommandLine", LR"({"lessonId":"1,identity=1,ismockenabled=1"})", L""},
    {"Blanks", LR"({"lessonId":"12 34"})", L""},
    {"Quote", LR"({"lessonId":"12\" x"})", L""},
    {"Sign", LR"({"lessonId":"-5"})", L""},
    {"WideDigits", LR"({"lessonId":"１２"})", L""},
    {"Overlong", LR"({"lessonId":"1234567890123456789"})", L""},
    {"LongestAccepted", LR"({"lessonId":"123456789012345678"})", L"123456789012345678"},
};

class EntryLessonId : public EntryFixture, public ::testing::WithParamInterface<LessonIdCase> {};

TEST_P(EntryLessonId, OnlyBoundedDigitsAreKept) {
  const LessonIdCase& c = GetParam();
  EnterThroughCookies(c.argument);
  EXPECT_EQ(data_.GetLessonId(), c.stored);
  // A refused id does not stop the cookie step: the counter reaches 2 either way, and only the
  // live-mode request is held back.
  EXPECT_EQ(entry_->GetStep(), 2);
  if (c.stored.empty()) {
    EXPECT_TRUE(requests_.empty());
  } else {
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(std::to_wstring(requests_[0].lessonId), c.stored);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, EntryLessonId, ::testing::ValuesIn(kLessonIdCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntryFixture, AnArgumentThatIsNoJsonStartsNothing) {
  glog_testing::LogCapture log;
  Enter(L"lessonId=5");
  // Unlike a JSON argument with a bad id, text that does not parse stops the entry before the
  // cookie query, with the counter still at 0.
  EXPECT_TRUE(visitedUrls_.empty());
  EXPECT_EQ(entry_->GetStep(), 0);
  EXPECT_TRUE(log.Contains("not JSON"));
}

// ------------------------------------------------------------ cookies

TEST_F(EntryFixture, CookiesOfTheHomePageBecomeOneTextAndOneMessage) {
  Enter(LR"({"lessonId":"5"})");
  EXPECT_THAT(visitedUrls_, ElementsAre(L"https://web.service.test/home"));
  // A second reference, so the visit cannot end until the test drops both.
  CefRefPtr<CefCookieVisitor> visitor = pendingVisitor_;
  bool remove = true;
  visitor->Visit(Cookie("a", "1"), 0, 3, remove);
  visitor->Visit(Cookie("b", "2"), 1, 3, remove);
  client_test::PumpPending();
  EXPECT_TRUE(requests_.empty()) << "the step went on before the last cookie";
  // Index 2 of 3 tells the visitor that this is the last cookie. The release that follows is a
  // second sign of the same end, and the two together may lead to only one request.
  visitor->Visit(Cookie("c", "3"), 2, 3, remove);
  pendingVisitor_ = nullptr;
  visitor = nullptr;  // the engine lets it go: no second message
  client_test::PumpPending();
  EXPECT_EQ(data_.GetCookieText(), "a=1;b=2;c=3");
  EXPECT_EQ(requests_.size(), 1u);
  EXPECT_EQ(entry_->GetStep(), 2);
}

TEST_F(EntryFixture, AHomePageWithoutCookiesStillFinishesTheCookieStep) {
  // Old text in the store shows that an empty visit overwrites it, so cookies of an earlier query
  // cannot pass for current ones.
  data_.SetCookieText("stale=1");
  Enter(LR"({"lessonId":"5"})");
  FinishVisit({});
  client_test::PumpPending();
  EXPECT_EQ(data_.GetCookieText(), "");
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].path, "/wx-live/getLiveMode.json");
}

TEST_F(EntryFixture, AFloodOfCookiesIsBoundedAndLoggedOnce) {
  glog_testing::LogCapture log;
  Enter(LR"({"lessonId":"5"})");
  std::vector<CefCookie> cookies;
  // Joined without a limit these would make 140889 bytes: 138890 for the names, equals signs and
  // values, and 1999 for the separators.
  for (int i = 0; i < 2000; ++i) cookies.push_back(Cookie("n" + std::to_string(i), std::string(64, 'v')));
  // FinishVisit expects true from each Visit, so the visitor has to keep accepting cookies after
  // the limit instead of stopping the engine.
  FinishVisit(cookies);
  client_test::PumpPending();
  EXPECT_LE(data_.GetCookieText().size(), MyCefCookieVisitor::kMaxCookieTextBytes);
  // The first cookies are the ones kept; what no longer fits is left out at the end.
  EXPECT_THAT(data_.GetCookieText(), ::testing::StartsWith("n0="));
  int lines = 0;
  for (const auto& line : log.Lines()) lines += line.find("left out") != std::string::npos;
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(requests_.size(), 1u);
}

// ------------------------------------------------------------ a second entry

TEST_F(EntryFixture, ASecondEntryResetsTheModeAndALateAnswerOfTheFirstIsIgnored) {
  // The first entry learns mode 3 and is clicked again before it launches.
  EnterThroughCookies(LR"({"lessonId":"111"})");
  // Only the click, without its cookies, so the second entry is still at step 1 when the first
  // one's answer arrives.
  Enter(LR"({"lessonId":"222"})");
  EXPECT_EQ(data_.GetLiveMode(), 0);
  EXPECT_EQ(entry_->GetStep(), 1);
  // The first entry's answer comes now: it must neither move nor launch.
  Answer(0, true, Envelope("0", "2"));
  EXPECT_EQ(launches_, 0);
  EXPECT_EQ(data_.GetLiveMode(), 0);
  EXPECT_EQ(entry_->GetStep(), 1);
  EXPECT_EQ(failures_, 0);
  // The second entry goes its own way with its own lesson.
  FinishVisit({Cookie("SESSION", "s2")});
  client_test::PumpPending();
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[1].lessonId, 222);
  // Reply 1 stands for mode 2, which opens a tab page. A launch counted at the end could therefore
  // come only from the first entry's answer.
  Answer(1, true, Envelope("0", "1"));
  ASSERT_EQ(requests_.size(), 3u);
  Answer(2, true,
         Envelope("0", "{\"lessonId\":222,\"lessonName\":\"L\",\"classWebCastUrl\":\"https://cast.test/2\",\"liveMode\":1}"));
  EXPECT_EQ(tabPages_.size(), 1u);
  EXPECT_EQ(launches_, 0);
}

// Two clicks, each asking the live mode; the engine drops a repeated
// request, so for the same lesson only the first one is answered.
struct TwoClicksCase {
  const char* name;
  std::wstring second;          // the second click's argument
  int launchesAfterFirstAnswer;
  int stepAfterFirstAnswer;
  int launchesAfterSecondAnswer;
};
void PrintTo(const TwoClicksCase& c, std::ostream* os) { *os << c.name; }

// Answers are matched by lesson, not by click. With 111 twice, the first answer launches, the
// counter goes to 5 and the second answer adds nothing. With 222 second, the answer for 111 leaves
// the counter at 2, and the launch comes with the second answer.
const TwoClicksCase kTwoClicksCases[] = {
    // The first answer serves the second click; a late second finds nothing waiting.
    {"SameLessonGoesOnWithTheFirstAnswer", LR"({"lessonId":"111"})", 1, 5, 1},
    {"AnotherLessonWaitsForItsOwnAnswer", LR"({"lessonId":"222"})", 0, 2, 1},
};

class EntryTwoClicks : public EntryFixture, public ::testing::WithParamInterface<TwoClicksCase> {};

TEST_P(EntryTwoClicks, TheSecondClickGoesOnWithTheAnswerToItsOwnQuestion) {
  const TwoClicksCase& c = GetParam();
  EnterThroughCookies(LR"({"lessonId":"111"})");
  EnterThroughCookies(c.second);
  // The entry asks again even for the same lesson. The test's get hook drops nothing, so both
  // requests can be answered here.
  ASSERT_EQ(requests_.size(), 2u);
  Answer(0, true, Envelope("0", "2"));
  EXPECT_EQ(launches_, c.launchesAfterFirstAnswer);
  EXPECT_EQ(entry_->GetStep(), c.stepAfterFirstAnswer);
  Answer(1, true, Envelope("0", "2"));
  EXPECT_EQ(launches_, c.launchesAfterSecondAnswer);
}

INSTANTIATE_TEST_SUITE_P(Clicks, EntryTwoClicks, ::testing::ValuesIn(kTwoClicksCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntryFixture, CookiesOfAnEarlierEntryDoNotMoveTheNewOne) {
  Enter(LR"({"lessonId":"111"})");
  // Keeps the first visit open; otherwise the second Enter would release it on replacing
  // pendingVisitor_, before the new entry is under way.
  CefRefPtr<CefCookieVisitor> first = pendingVisitor_;
  pendingVisitor_ = nullptr;
  Enter(LR"({"lessonId":"222"})");
  first = nullptr;  // the first visit ends late
  client_test::PumpPending();
  EXPECT_TRUE(requests_.empty());
  // Step 1 means the new entry still waits for its own cookies.
  EXPECT_EQ(entry_->GetStep(), 1);
  FinishVisit({Cookie("SESSION", "s2")});
  client_test::PumpPending();
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].lessonId, 222);
}

TEST_F(EntryFixture, ALogUploadCookieQueryDoesNotStepTheEntry) {
  entry_->StartQueryMainCookies(KorvelClient::kCookiesForLogUpload);
  FinishVisit({Cookie("a", "1")});
  client_test::PumpPending();
  // The purpose given to the query decides whether its end moves the counter; the cookie text is
  // stored in either case.
  EXPECT_EQ(entry_->GetStep(), 0);
  EXPECT_EQ(data_.GetCookieText(), "a=1");
}

}  // namespace

// ------------------------------------------------------------ the engine's cookie store

namespace {

// Runs the cookie step against a started browser engine. Its window has no handler, so the entry's
// messages gather in the unhandled list, where the test can count them.
class EngineCookieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cef_testing::SetProcessArguments({"Korvel"});
    Korvel::CefLoad::Initialize();
    window_ = std::make_unique<client_test::MessageWindow>();
  }
  void TearDown() override {
    window_.reset();
    Korvel::CefLoad::ShutDown();
    cef_testing::SetProcessArguments({});
  }
  // Runs the entry's cookie step against the engine's own store.
  std::string Collect(const std::wstring& homeUrl) {
    ClassEntryDataStore data;
    data.SetCookieText("stale=1");
    // With no visitCookies hook set, the query goes to the engine's own cookie manager.
    CClassEntry::Hooks hooks;
    hooks.homePageUrl = [homeUrl] { return homeUrl; };
    CClassEntry entry(&data, hooks);
    entry.SetMainWnd(window_->m_hWnd);
    window_->unhandled.clear();
    entry.StartQueryMainCookies(KorvelClient::kCookiesForClassEntry);
    // The engine visits cookies asynchronously, so the loop has to run until the message arrives;
    // a false result means that it did not.
    const bool told = cef_testing::RunLoopUntil([&] { return !window_->unhandled.empty(); });
    EXPECT_TRUE(told) << "the cookie step never ended";
    if (told) {
      EXPECT_EQ(window_->unhandled.size(), 1u);
      EXPECT_EQ(window_->unhandled[0].msg, kMsgCookiesReady);
    }
    return data.GetCookieText();
  }
  std::unique_ptr<client_test::MessageWindow> window_;
};

TEST_F(EngineCookieTest, TheHomePagesCookiesComeFromTheEnginesStoreAndNoneStillEndsTheStep) {
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  ASSERT_TRUE(manager);
  // The first element spells out the pair type so that the braced list can be deduced; the second
  // takes its type from it.
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"a", "1"}, {"b", "2"}}) {
    CefCookie cookie = Cookie(name, value);
    cookie.domain = CefString(std::string("web.service.test"));
    cookie.path = CefString(std::string("/"));
    ASSERT_TRUE(manager->SetCookie(CefString(std::string("https://web.service.test/")), cookie, nullptr));
  }
  // SetCookie returns before the cookie is stored and no callback is passed, so pumping until idle
  // is what makes both cookies visible to Collect.
  cef_testing::PumpUntilIdle();
  EXPECT_EQ(Collect(L"https://web.service.test/home"), "a=1;b=2");
  // The cookies belong to another host, so this visit finds none; the empty result shows that the
  // step ended and the stale text was replaced.
  EXPECT_EQ(Collect(L"https://other.service.test/home"), "");
}

}  // namespace

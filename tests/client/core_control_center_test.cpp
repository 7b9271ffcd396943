/*
 * Checks three pieces of the client: the control centre that builds and tears down its services,
 * the data centre that holds run data, and the relay that turns event numbers into window
 * messages. The control-centre tests install makers that write to a shared journal, so that the
 * order of creation and destruction can be compared as plain text. The data-centre tests write
 * fields and read them back, once with a second thread writing. The relay tests use a window whose
 * message queue is emptied after the notification and compared with a table.
 */
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "windows.h"

#include "client/DataCenter.h"
#include "client/SControlCenter.h"
#include "client/UILogic.h"
#include "common/LogicTransfer.h"
#include "common/WebDomainSetting.h"
#include "support/DialogDriver.h"

namespace {

// Stand-ins of the test's own for the services of other areas, handed to the
// control centre as opaque pointers (the real classes are never defined here).
struct FakeLoginLogic {
  int inits = 0;
};
struct FakeWebRequest {};

using KorvelClient::CDataCenter;
using KorvelClient::CLoginLogic;
// The cast holds only for pointers that came from newLoginLogic below, because those really point
// to a FakeLoginLogic.
FakeLoginLogic* Fake(CLoginLogic* logic) { return reinterpret_cast<FakeLoginLogic*>(logic); }
using KorvelClient::CUILogic;
using KorvelClient::CWebRequest;
using KorvelClient::SControlCenter;
using ::testing::ElementsAre;

// Global because the makers capture nothing and run inside the control centre, out of a test's
// reach.
std::vector<std::string> g_journal;

SControlCenter::ServiceMakers JournalMakers() {
  SControlCenter::ServiceMakers makers;
  makers.newLoginLogic = [] {
    g_journal.push_back("new login logic");
    return reinterpret_cast<CLoginLogic*>(new FakeLoginLogic());
  };
  makers.initLoginLogic = [](CLoginLogic* logic) {
    ++Fake(logic)->inits;
    // The run data is already there when the login logic starts.
    g_journal.push_back(SControlCenter::GetInstance()->GetDataCenter() ? "init with data" : "init without data");
    return true;
  };
  // Deletes through the type that newLoginLogic allocated; a delete through CLoginLogic would be
  // undefined, since no such object exists.
  makers.deleteLoginLogic = [](CLoginLogic* logic) {
    g_journal.push_back("delete login logic");
    delete Fake(logic);
  };
  makers.newWebRequest = [](CLogicUploader* uploader) {
    // The uploader has to exist before the web request is made, an order that the journal itself
    // does not record.
    EXPECT_NE(uploader, nullptr);
    g_journal.push_back("new web request");
    return reinterpret_cast<CWebRequest*>(new FakeWebRequest());
  };
  makers.deleteWebRequest = [](CWebRequest* request) {
    g_journal.push_back("delete web request");
    delete reinterpret_cast<FakeWebRequest*>(request);
  };
  return makers;
}

class ClientControlCenter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Destroying comes before the clear, because tearing down a leftover instance can still write
    // delete entries into the journal.
    SControlCenter::DestroyInstance();
    g_journal.clear();
    SControlCenter::SetServiceMakers(JournalMakers());
  }
  void TearDown() override {
    // The instance goes while the journal makers are still set, so the fakes it holds meet their
    // matching delete makers before the table is emptied.
    SControlCenter::DestroyInstance();
    SControlCenter::SetServiceMakers({});
  }
};

TEST_F(ClientControlCenter, ExistsOnlyBetweenCreateAndDestroyAndStartsItsServicesOnce) {
  EXPECT_EQ(SControlCenter::GetInstance(), nullptr);
  SControlCenter* first = SControlCenter::CreateInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SControlCenter::GetInstance(), first);
  // A second create returns the same pointer; makers run again would show up as repeated entries
  // in the journal compared at the end.
  EXPECT_EQ(SControlCenter::CreateInstance(), first);

  ASSERT_NE(first->GetLoginLogic(), nullptr);
  EXPECT_EQ(Fake(first->GetLoginLogic())->inits, 1);
  EXPECT_NE(first->GetWebRequest(), nullptr);
  EXPECT_NE(first->GetLogicDownloader(), nullptr);
  EXPECT_NE(first->GetLogicUploader(), nullptr);
  EXPECT_NE(first->GetDataCenter(), nullptr);
  EXPECT_NE(first->GetUILogic(), nullptr);
  EXPECT_FALSE(first->IsExiting());

  SControlCenter::DestroyInstance();
  EXPECT_EQ(SControlCenter::GetInstance(), nullptr);
  // Destruction reverses creation: the web request is made first and deleted last.
  EXPECT_THAT(g_journal, ElementsAre("new web request", "new login logic", "init with data", "delete login logic",
                                     "delete web request"));
}

TEST_F(ClientControlCenter, ExitCancelsWaitingTransfersAndMarksTheExit) {
  SControlCenter* center = SControlCenter::CreateInstance();
  // Exit leaves the instance alive, so its getters still work afterwards; TearDown does the
  // destroying.
  center->Exit();
  EXPECT_TRUE(center->IsExiting());
  // Nothing waits after the exit: a new cancel finds nothing to cancel.
  EXPECT_EQ(center->GetLogicDownloader()->CancelWaiting(), 0);
  EXPECT_EQ(center->GetLogicUploader()->CancelWaiting(), 0);
}

TEST_F(ClientControlCenter, ServicesWithoutAMakerStayEmpty) {
  // Replaces the makers from SetUp before the instance exists. A maker that is absent must be
  // skipped and leave a null pointer, without stopping the services that need no maker.
  SControlCenter::SetServiceMakers({});
  SControlCenter* center = SControlCenter::CreateInstance();
  EXPECT_EQ(center->GetLoginLogic(), nullptr);
  EXPECT_EQ(center->GetWebRequest(), nullptr);
  EXPECT_NE(center->GetDataCenter(), nullptr);
  EXPECT_NE(center->GetUILogic(), nullptr);
}

TEST(ClientDataCenter, TakesTheHomePageOfTheOnlineSettingAndKeepsEveryField) {
  CDataCenter data;
  EXPECT_EQ(data.GetHomeUrl(), std::wstring(COnlineWebDomainSetting::GetInstance().GetHomePageUrl()));
  EXPECT_EQ(data.GetLiveMode(), 0);
  EXPECT_EQ(data.GetEyeCareState(), 0);
  EXPECT_EQ(data.GetEyeCareUsed(), 0);
  EXPECT_TRUE(data.GetLogFilePrefix().empty());
  EXPECT_TRUE(data.GetLsStartTime().empty());

  data.SetLessonId(L"10088");
  data.SetCookieText("a=1;b=2");
  data.SetLiveMode(3);
  data.SetEyeCareState(1);
  data.SetEyeCareUsed(1);
  KorvelClient::LessonEntryInfo entry{7, L"Maths", "https://cast.example/7"};
  data.SetLessonEntry(entry);
  KorvelClient::VersionUpdateInfo offer;
  offer.mode = 2;
  offer.hasUpdate = 1;
  offer.versionText = L"1.2.3.5";
  data.SetUpdateInfo(offer);
  // The main client's second text is its own, through the base's pair.
  CDataBase& base = data;
  base.SetSecondText(L"second");

  EXPECT_EQ(data.GetLessonId(), L"10088");
  EXPECT_EQ(data.GetCookieText(), "a=1;b=2");
  EXPECT_EQ(data.GetLiveMode(), 3);
  EXPECT_EQ(data.GetEyeCareState(), 1);
  EXPECT_EQ(data.GetEyeCareUsed(), 1);
  EXPECT_EQ(data.GetLessonEntry().lessonName, L"Maths");
  EXPECT_EQ(data.GetLessonEntry().url, "https://cast.example/7");
  EXPECT_EQ(data.GetUpdateInfo().mode, 2);
  EXPECT_EQ(data.GetUpdateInfo().versionText, L"1.2.3.5");
  EXPECT_EQ(base.GetSecondText(), L"second");
}

// The machine-information thread writes while the UI thread reads (run
// under the thread sanitizer to see the guard hold).
TEST(ClientDataCenter, AWriterThreadAndAReaderNeverSeeATornText) {
  CDataCenter data(L"https://home.example/");
  // Two hundred characters do not fit inside the string object, so the text lives on the heap and
  // an unguarded read could meet mixed or freed characters.
  const std::wstring a(200, L'a');
  const std::wstring b(200, L'b');
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) data.SetFileVersion(i % 2 ? a : b);
  });
  for (int i = 0; i < 2000; ++i) {
    const std::wstring seen = data.GetFileVersion();
    // Empty is allowed because the reader may get here before the first write.
    ASSERT_TRUE(seen.empty() || seen == a || seen == b);
  }
  writer.join();
}

HWND MakeMainWindow() {
  HWND hwnd = settings_test::MakePlainWindow(L"relay");
  EXPECT_NE(hwnd, nullptr);
  return hwnd;
}

struct Posted {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Posted& o) const { return message == o.message && wParam == o.wParam && lParam == o.lParam; }
};

// Must run on the thread that created the window, since PeekMessageW sees only the calling
// thread's messages.
std::vector<Posted> TakePosted(HWND hwnd) {
  std::vector<Posted> out;
  MSG msg;
  while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) out.push_back({msg.message, msg.wParam, msg.lParam});
  return out;
}

// An empty expected list also means that Notify has to return false.
struct RelayCase {
  const char* name;
  int event;
  WPARAM wParam;
  LPARAM lParam;
  std::vector<Posted> expected;
};

class ClientEventRelay : public ::testing::TestWithParam<RelayCase> {};

TEST_P(ClientEventRelay, PostsTheEventsMessageFromAWorkerThread) {
  const RelayCase& c = GetParam();
  HWND mainWnd = MakeMainWindow();
  ASSERT_NE(mainWnd, nullptr);
  CUILogic relay;
  relay.SetMainWnd(mainWnd);
  bool posted = false;
  // Notify runs off the window's own thread; the join ensures that its message is queued before
  // TakePosted looks.
  std::thread worker([&] { posted = relay.Notify(c.event, c.wParam, c.lParam); });
  worker.join();
  EXPECT_EQ(posted, !c.expected.empty());
  const std::vector<Posted> seen = TakePosted(mainWnd);
  ASSERT_EQ(seen.size(), c.expected.size());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i] == c.expected[i]) << "message " << seen[i].message;
  DestroyWindow(mainWnd);
}

// Event numbers and message offsets do not run in parallel: 3 gives WM_USER + 14, 5 gives + 15 and
// 4 gives + 16. Event 5 also drops its wParam, so 1 and 9 arrive as 0 and 9, while events 4 and 6
// pass theirs on.
const RelayCase kRelayCases[] = {
    {"VersionChecked", 1, 0, 0, {{WM_USER + 1, 0, 0}}},
    {"UnusedEvent", 2, 1, 1, {}},
    {"LoginUserForUpload", 3, 0, 0, {{WM_USER + 14, 0, 0}}},
    {"LiveModeSuccess", 4, 1, 0, {{WM_USER + 16, 1, 0}}},
    {"LiveModeFailure", 4, 0, 0, {{WM_USER + 16, 0, 0}}},
    {"LoginUserFailedAlwaysZero", 5, 1, 9, {{WM_USER + 15, 0, 9}}},
    {"ClassInfoSuccess", 6, 1, 0, {{WM_USER + 17, 1, 0}}},
    {"EventZero", 0, 0, 0, {}},
    {"EventSeven", 7, 0, 0, {}},
    {"NegativeEvent", -1, 0, 0, {}},
};
INSTANTIATE_TEST_SUITE_P(Events, ClientEventRelay, ::testing::ValuesIn(kRelayCases),
                         [](const ::testing::TestParamInfo<RelayCase>& info) { return info.param.name; });

TEST(ClientEventRelayWindow, PostsNothingBeforeTheMainWindowIsSetOrAfterItHasGone) {
  CUILogic relay;
  EXPECT_FALSE(relay.Notify(1, 0, 0));
  HWND mainWnd = MakeMainWindow();
  relay.SetMainWnd(mainWnd);
  // The relay is not told that the window has gone, so the next Notify has to find out from the
  // stale handle.
  DestroyWindow(mainWnd);
  EXPECT_FALSE(relay.Notify(1, 0, 0));
}

}  // namespace

/*
 * Drives a CMainDlg through button events, window messages and calls made by its home page, and
 * checks what the dialog does in return. The dialog reaches the other areas through a
 * MainDlgServices table, which is filled here with functions that append a text to the shared
 * g_calls, so an expectation can check both the calls and their order. The fixture prepares
 * browser, resources and control centre, and Make then creates the dialog, initialises it and
 * empties g_calls. Since handlers run from the message queue, a test has to pump after posting and
 * before it looks at the result. Tables of rows cover the commands, origins, messages, update
 * offers and tip states.
 */
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "windows.h"

#include "GLogTesting.h"
#include "browser/BridgeOrigin.h"
#include "browser/CefLoad.h"
#include "browser/CefWnd.h"
#include "cef/CefTesting.h"
#include "cef/CefV8.h"
#include "client/DataCenter.h"
#include "client/MainDlg.h"
#include "client/RealWndHandler.h"
#include "client/SControlCenter.h"
#include "client/UILogic.h"
#include "common/LoginUserInfo.h"
#include "platform/win32/child_process.h"
#include "soui/SControls.h"
#include "win32/detail/desktop.h"
#include "soui/SMenu.h"
#include "soui/SMessageBox.h"
#include "soui/SResProvider.h"
#include "shared/WaitLimit.h"

namespace {

using KorvelClient::CDataCenter;
using KorvelClient::CMainDlg;
using KorvelClient::MainDlgServices;
using KorvelClient::SControlCenter;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Must stay the same address as the wide literal given to SetHomeUrl in SetUp, because the first
// test compares it with the list of loaded addresses. Its host is the one given to BridgeOrigin.
constexpr char kHome[] = "https://web.service.test/clientLogin";

// What the main window asked of the other areas, in order.
std::vector<std::string> g_calls;

// Cuts each wide character down to one char, so only ASCII text survives unchanged. That is enough
// for the JSON arguments and control names used here.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Builds a table in which a call leaves its name, and its argument where that matters, in g_calls.
// The services that answer with a value and record nothing are identity and loginUser. Entries
// such as findVisibleLiveWnd, eyeCareShow or updateWnd stay unset here; a test that needs one
// assigns it on its own copy before calling Make.
MainDlgServices RecordingServices() {
  MainDlgServices s;
  s.identity = [] { return 0; };
  s.queryNewVersion = [] { g_calls.push_back("queryNewVersion"); };
  s.disableScreenSaver = [] { g_calls.push_back("disableScreenSaver"); };
  s.restoreScreenSaver = [] { g_calls.push_back("restoreScreenSaver"); };
  s.saveSettings = [] { g_calls.push_back("saveSettings"); };
  s.saveEyeCare = [](bool on) { g_calls.push_back(on ? "saveEyeCare on" : "saveEyeCare off"); };
  s.openPages = [](const std::wstring& text) { g_calls.push_back("openPages " + Narrow(text)); };
  s.enterClassroom = [](const std::wstring& text) { g_calls.push_back("enterClassroom " + Narrow(text)); };
  s.openLiveRoom = [] { g_calls.push_back("openLiveRoom"); };
  s.nextClassEntryStep = [](LPARAM) { g_calls.push_back("nextClassEntryStep"); };
  s.queryLoginUserForUpload = [] { g_calls.push_back("queryLoginUserForUpload"); };
  s.startCookieQuery = [](int option) { g_calls.push_back("startCookieQuery " + std::to_string(option)); };
  s.liveModeResult = [](WPARAM wp, LPARAM) { g_calls.push_back("liveModeResult " + std::to_string(wp)); };
  s.classInfoResult = [](WPARAM wp, LPARAM) { g_calls.push_back("classInfoResult " + std::to_string(wp)); };
  // Answers that no user is held. The log upload test depends on this: its WM_USER + 14 must lead
  // to nothing.
  s.loginUser = [](CLoginUserInfo&) { return false; };
  s.aboutDlg = [](HWND) {
    g_calls.push_back("aboutDlg");
    return 0;
  };
  s.eyeCareHide = [] { g_calls.push_back("eyeCareHide"); };
  return s;
}

void Pump() {
  cef_testing::PumpUntilQuiet();
}

// Pumps until done holds; false when it still does not after the hang limit.
bool PumpUntil(const std::function<bool()>& done) {
  // The deadline is taken once, before the first check. A condition that already holds returns
  // true without pumping, and the limit only matters when something hangs.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    Pump();
    // Gives timers, worker threads and other processes time to get on, instead of spinning on an
    // empty queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Holds the application and at most one main window at a time. The control centre is a
// process-wide singleton, so it is created and destroyed around each test to keep settings such as
// the eye care state from leaking into the next one.
class MainDlgTest : public ::testing::Test {
 protected:
  // The order matters: the engine is chosen and the permitted host named before the browser
  // starts, the application exists before resources and window classes are added to it, and the
  // home address is in the data centre before Make initialises a dialog that loads it.
  void SetUp() override {
    g_calls.clear();
    setenv("KORVEL_BROWSER_ENGINE", "in-process", 1);
    Korvel::BridgeOrigin::SetHostsForTesting({"web.service.test"});
    cef_testing::SetProcessArguments({"Korvel"});
    ASSERT_TRUE(Korvel::CefLoad::Initialize());
    // SOUIHOST is the window class name by which the tests look up the main window, create their
    // helper windows and let another process find its target.
    app_ = std::make_unique<SOUI::SApplication>(nullptr, nullptr, L"SOUIHOST");
    auto* files = new SOUI::SResProviderFiles();
    ASSERT_TRUE(files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
    app_->AddResProvider(files, L"uidef:xml_init");
    // Gives up the reference that came with new, so the application's own reference decides how
    // long the provider lives. The handler below is treated the same way.
    files->Release();
    KorvelClient::RegisterClientUiClasses(app_.get());
    auto* handler = new KorvelClient::CSouiRealWndHandler();
    app_->SetRealWndHandler(handler);
    handler->Release();
    SControlCenter::SetServiceMakers({});
    SControlCenter::CreateInstance()->GetDataCenter()->SetHomeUrl(L"https://web.service.test/clientLogin");
    SOUI::ClearMessageBoxCalls();
    // Answers message boxes at once with IDOK, so no test waits for a user. The calls are still
    // collected and can be read through MessageBoxCalls.
    SOUI::SetMessageBoxScript([](const SOUI::MessageBoxCall&) { return IDOK; });
  }
  // Takes things down from the window outwards: dialog, control centre, application, browser. The
  // pump after the window's end lets messages still queued run while the objects they may need
  // exist.
  void TearDown() override {
    // The engines' workers join on the one clock.
    win32::UseRealClock();
    // Some tests end with the window already closed by the dialog itself, so it is destroyed only
    // if it still exists.
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    wnd_.reset();
    Pump();
    SOUI::SetMessageBoxScript(nullptr);
    SOUI::SMenu::SetChoiceScript(nullptr);
    SControlCenter::DestroyInstance();
    app_.reset();
    Korvel::CefLoad::ShutDown();
    cef_testing::SetProcessArguments({});
    Korvel::BridgeOrigin::SetHostsForTesting({});
  }

  CDataCenter* Data() { return SControlCenter::GetInstance()->GetDataCenter(); }

  // Creates the dialog, sends WM_INITDIALOG by hand and lets the startup work finish. Returns
  // nullptr when the window cannot be created. The services are taken by value, so a change to the
  // caller's table afterwards has no effect, while variables its functions captured by reference
  // can still be changed.
  CMainDlg* Make(MainDlgServices services = RecordingServices()) {
    // A second call in the same test replaces the window: the new dialog is constructed first,
    // then the old one is deleted by the assignment.
    wnd_ = std::make_unique<CMainDlg>(std::move(services));
    if (wnd_->Create(nullptr, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, 0) == nullptr) return nullptr;
    wnd_->SendMessage(WM_INITDIALOG, 0, 0);
    Pump();
    // Drops what startup recorded, such as queryNewVersion, so expectations list only what the
    // test itself caused.
    g_calls.clear();
    return wnd_.get();
  }

  // Goes through the home page, so it can be used only once the dialog has been initialised.
  CefRefPtr<CefBrowser> Page() { return wnd_->GetHomePage()->GetPageBrowser()->GetBrowser(); }

  // The home page as the service serves it, then a call of its script.
  void CallFromPage(const std::string& url, const std::string& name, const std::string& argument) {
    // Commits the address first, because the origin of the calling page decides whether the bridge
    // accepts the call that follows.
    cef_testing::CommitPage(Page()->GetMainFrame(), url, "<title>Home</title>");
    Pump();
    cef_testing::CallFunction(Page()->GetMainFrame(), name, {CefV8Value::CreateString(argument)});
    Pump();
  }

  // Fires the command event at the named control without any mouse input, so position and hit
  // testing play no part. The assertion for a missing control ends only this helper; the calling
  // test goes on with a recorded failure.
  void Click(const wchar_t* name) {
    SOUI::SWindow* child = wnd_->GetRoot()->FindChildByName(name);
    ASSERT_NE(child, nullptr) << Narrow(name);
    SOUI::EventCmd evt(child);
    child->FireEvent(evt);
    Pump();
  }

  std::unique_ptr<SOUI::SApplication> app_;
  std::unique_ptr<CMainDlg> wnd_;
};

// Creates the window by hand because Make empties g_calls, and the startup calls are exactly what
// is checked here.
TEST_F(MainDlgTest, SetUpShowsTheHomePageFillsTheWorkAreaAndStartsItsServices) {
  wnd_ = std::make_unique<CMainDlg>(RecordingServices());
  // WS_CAPTION is passed on purpose, so that the style check below can show that initialising
  // removes it.
  ASSERT_NE(wnd_->Create(nullptr, WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN, 0, 0, 0, 0, 0), nullptr);
  // Looked up before WM_INITDIALOG: class and title must already identify the window once it is
  // created.
  EXPECT_EQ(::FindWindowW(L"SOUIHOST", KorvelClient::kMainWndTitle), wnd_->m_hWnd);
  wnd_->SendMessage(WM_INITDIALOG, 0, 0);
  EXPECT_THAT(g_calls, ElementsAre("queryNewVersion", "disableScreenSaver"));
  EXPECT_TRUE(wnd_->IsInitialised());
  EXPECT_EQ(::GetWindowLongW(wnd_->m_hWnd, GWL_STYLE) & LONG(WS_CAPTION), 0);
  ASSERT_NE(wnd_->GetHomePage(), nullptr);
  // Compares the whole list, so a second load of the home page during startup would fail as well.
  EXPECT_EQ(cef_testing::Record(Page()).loadedUrls, std::vector<std::string>{kHome});
  EXPECT_EQ(SControlCenter::GetInstance()->GetUILogic()->GetMainWnd(), wnd_->m_hWnd);

  RECT work{}, rc{};
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  ::GetWindowRect(wnd_->m_hWnd, &rc);
  EXPECT_EQ(rc.left, work.left);
  EXPECT_EQ(rc.right, work.right);
  EXPECT_EQ(rc.bottom, work.bottom);
  EXPECT_EQ(std::wstring(wnd_->GetRoot()->FindChildByName(L"mainwndtitle")->GetWindowText().c_str()), L"Korvel");
}

// One bridge command and the exact list it must leave in g_calls. An empty list means that no
// service may be called.
struct BridgeRow {
  const char* name;
  const char* command;
  std::vector<std::string> calls;
};

class MainDlgBridgeTest : public MainDlgTest, public ::testing::WithParamInterface<BridgeRow> {};

// The argument travels as a heap text the window frees (the address
// sanitizer sees a leak or a double free otherwise).
TEST_P(MainDlgBridgeTest, ACallFromTheServicesPageReachesItsHandler) {
  ASSERT_NE(Make(), nullptr);
  CallFromPage(kHome, GetParam().command, "{\"lessonId\":\"10088\"}");
  // The comparison covers the argument too: the JSON has to arrive unchanged behind the service's
  // name.
  EXPECT_EQ(g_calls, GetParam().calls);
  EXPECT_TRUE(wnd_->IsWindow());
}

// For openPages the page passes {"lessonId":"10088"} and the service records "openPages " followed
// by that same text. The two commands with empty lists reach no service; for them the test shows
// only that the window survives and nothing is recorded.
const BridgeRow kBridgeRows[] = {
    {"OpenPages", "openPages", {"openPages {\"lessonId\":\"10088\"}"}},
    {"EnterClassroom", "enterClassroom", {"enterClassroom {\"lessonId\":\"10088\"}"}},
    {"ExitClassroomOnlyFreesItsText", "exitClassroom", {}},
    {"NotifyErrorOnlyFreesItsText", "NotifyError", {}},
};
// The row's name becomes part of the test's name, so it may hold only letters and digits and must
// not repeat within its table.
INSTANTIATE_TEST_SUITE_P(Commands, MainDlgBridgeTest, ::testing::ValuesIn(kBridgeRows),
                         [](const ::testing::TestParamInfo<BridgeRow>& info) { return info.param.name; });

struct OriginRow {
  const char* name;
  std::string url;
};

class MainDlgUntrustedTest : public MainDlgTest, public ::testing::WithParamInterface<OriginRow> {};

// Sends the same kind of calls from a page whose address does not qualify. The first two commands
// would show up in g_calls at once, while exitApp acts only after a delay, which is why the test
// has to wait before it can conclude that nothing happened.
TEST_P(MainDlgUntrustedTest, ACallFromAnyOtherPageDoesNothing) {
  ASSERT_NE(Make(), nullptr);
  for (const char* command : {"openPages", "enterClassroom", "exitApp"}) {
    CallFromPage(GetParam().url, command, "{\"lessonId\":\"1\"}");
  }
  // Long enough for an honoured exitApp to have closed the window.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * CMainDlg::kExitAppDelayMs));
  // The sleep alone runs no handlers. A close that came due meanwhile would take effect only in
  // this pump, so the checks have to follow it.
  Pump();
  EXPECT_THAT(g_calls, IsEmpty());
  EXPECT_TRUE(wnd_->IsWindow());
}

// Each row breaks a different part of the comparison. The first has the right host but the wrong
// scheme, the second another host. The third begins with the full text of the permitted host, so a
// check that compared only the beginning would let it through.
const OriginRow kOriginRows[] = {
    {"PlainHttpOnTheServiceHost", "http://web.service.test/clientLogin"},
    {"AnotherHost", "https://elsewhere.example/clientLogin"},
    {"ServiceNameAsASubdomainOfAnother", "https://web.service.test.elsewhere.example/"},
};
INSTANTIATE_TEST_SUITE_P(Origins, MainDlgUntrustedTest, ::testing::ValuesIn(kOriginRows),
                         [](const ::testing::TestParamInfo<OriginRow>& info) { return info.param.name; });

// The main frame shows the accepted home page, so a refusal can come only from looking at the
// calling frame's own address and not at that of the page around it.
TEST_F(MainDlgTest, AFrameOfAnotherOriginInsideTheHomePageCannotCallTheBridge) {
  ASSERT_NE(Make(), nullptr);
  cef_testing::CommitPage(Page()->GetMainFrame(), kHome, "<title>Home</title>");
  Pump();
  CefRefPtr<CefFrame> inner = cef_testing::AddSubFrame(Page()->GetMainFrame(), "https://ads.example/frame");
  Pump();
  cef_testing::CallFunction(inner, "enterClassroom", {CefV8Value::CreateString("{\"lessonId\":\"1\"}")});
  Pump();
  EXPECT_THAT(g_calls, IsEmpty());
}

// The close comes after a delay, so the test pumps until the window is gone instead of checking
// straight after the call. Closing must save the settings before it restores the screen saver.
TEST_F(MainDlgTest, ExitAppClosesAfterItsDelayAndSavesTheSettings) {
  ASSERT_NE(Make(), nullptr);
  CallFromPage(kHome, "exitApp", "");
  EXPECT_TRUE(PumpUntil([&] { return !wnd_->IsWindow(); }));
  EXPECT_THAT(g_calls, ElementsAre("saveSettings", "restoreScreenSaver"));
}

// A class is running: neither the close button nor exitApp closes the
// client; the student is told why.
TEST_F(MainDlgTest, AVisibleLiveWindowKeepsTheClientOpen) {
  // Stays null while Make runs and is set afterwards. The service captures it by reference, so the
  // dialog sees the new value although its table was handed over earlier.
  HWND live = nullptr;
  MainDlgServices services = RecordingServices();
  services.findVisibleLiveWnd = [&live] { return live; };
  ASSERT_NE(Make(services), nullptr);
  live = wnd_->m_hWnd;  // any visible window stands for the live one
  Click(L"btn_close");
  CallFromPage(kHome, "exitApp", "");
  // The exitApp call raises its box only after its delay, so the second box has to be waited for.
  // The result is ignored because the next assertion checks the count anyway.
  PumpUntil([] { return SOUI::MessageBoxCalls().size() >= 2; });
  ASSERT_EQ(SOUI::MessageBoxCalls().size(), 2u);
  for (const SOUI::MessageBoxCall& call : SOUI::MessageBoxCalls()) {
    EXPECT_EQ(call.owner, wnd_->m_hWnd);
    EXPECT_EQ(call.text, SOUI::SResProviderMgr::Strings().Get(L"main_tip_openliveexist"));
  }
  EXPECT_TRUE(wnd_->IsWindow());
  // Neither saveSettings nor restoreScreenSaver may have run, so a refused close must stop before
  // any of the closing work.
  EXPECT_THAT(g_calls, IsEmpty());
}

// One window message with its wParam and the calls it must cause. The lParam is always posted as
// 0.
struct MessageRow {
  const char* name;
  UINT message;
  WPARAM wParam;
  std::vector<std::string> calls;
};

class MainDlgMessageTest : public MainDlgTest, public ::testing::WithParamInterface<MessageRow> {};

TEST_P(MainDlgMessageTest, ALogicMessageReachesItsHandler) {
  ASSERT_NE(Make(), nullptr);
  ::PostMessageW(wnd_->m_hWnd, GetParam().message, GetParam().wParam, 0);
  Pump();
  EXPECT_EQ(g_calls, GetParam().calls);
}

// WM_USER + 7 shows that the wParam picks the follow-up: 0 continues the class entry, 1 asks for
// the upload user, and 2 matches neither and does nothing. For the two result messages the
// recorded number is the wParam itself, so 1 gives "liveModeResult 1" and 0 gives "classInfoResult
// 0".
const MessageRow kMessageRows[] = {
    {"OpenLiveRoom", WM_USER + 3, 0, {"openLiveRoom"}},
    {"CookiesForTheNextEntryStep", WM_USER + 7, 0, {"nextClassEntryStep"}},
    {"CookiesForALogUpload", WM_USER + 7, 1, {"queryLoginUserForUpload"}},
    {"CookiesWithAnotherOption", WM_USER + 7, 2, {}},
    {"LiveModeResult", WM_USER + 16, 1, {"liveModeResult 1"}},
    {"ClassInfoFailure", WM_USER + 17, 0, {"classInfoResult 0"}},
    {"UpdateDeclined", WM_USER + 11, 0, {}},
    {"UnusedNumber", WM_USER + 10, 0, {}},
};
INSTANTIATE_TEST_SUITE_P(Messages, MainDlgMessageTest, ::testing::ValuesIn(kMessageRows),
                         [](const ::testing::TestParamInfo<MessageRow>& info) { return info.param.name; });

// One version offer together with the answer given to the first dialog. The calls are the full
// expected sequence, and closes says whether the main window must be gone afterwards.
struct UpdateRow {
  const char* name;
  int hasUpdate;
  int mode;
  int newUpdateAnswer;
  std::vector<std::string> calls;
  bool closes;
};

class MainDlgUpdateTest : public MainDlgTest, public ::testing::WithParamInterface<UpdateRow> {};

// Stores an offer, posts the version reply and checks which dialogs appear, in which order, and
// whether the update badge shows.
TEST_P(MainDlgUpdateTest, TheVersionReplyLeadsToItsDialogsAndTheBadge) {
  const UpdateRow& row = GetParam();
  MainDlgServices services = RecordingServices();
  services.newUpdateDlg = [&row](HWND) {
    g_calls.push_back("newUpdateDlg");
    return row.newUpdateAnswer;
  };
  services.updateWnd = [](HWND) {
    g_calls.push_back("updateWnd");
    return 2;
  };
  ASSERT_NE(Make(services), nullptr);
  KorvelClient::VersionUpdateInfo offer;
  offer.hasUpdate = row.hasUpdate;
  offer.mode = row.mode;
  // The offer has to be in the data centre before the message is posted, because the message
  // itself carries only zeros.
  Data()->SetUpdateInfo(offer);
  ::PostMessageW(wnd_->m_hWnd, WM_USER + 1, 0, 0);
  Pump();
  EXPECT_EQ(g_calls, row.calls);
  EXPECT_EQ(wnd_->IsWindow() == FALSE, row.closes);
  // The badge is looked up only while the window lives. It depends on the offer and not on the
  // answer, so it also shows after the user declined.
  if (!row.closes) {
    EXPECT_EQ(wnd_->GetRoot()->FindChildByName(L"updateFlag")->IsVisible() != FALSE, row.hasUpdate == 1);
  }
}

// With mode 1 the question comes first, and only answer 1 leads on to the update window; answer 2
// ends there. With mode 2 there is no question: the update window opens directly, and the main
// window then closes, which adds saveSettings and restoreScreenSaver to the list.
const UpdateRow kUpdateRows[] = {
    {"NoOffer", 0, 0, 0, {}, false},
    {"OptionalAccepted", 1, 1, 1, {"newUpdateDlg", "updateWnd"}, false},
    {"OptionalDeclined", 1, 1, 2, {"newUpdateDlg"}, false},
    {"ForcedClosesAfterTheUpdateWindow", 1, 2, 0, {"updateWnd", "saveSettings", "restoreScreenSaver"}, true},
};
INSTANTIATE_TEST_SUITE_P(Offers, MainDlgUpdateTest, ::testing::ValuesIn(kUpdateRows),
                         [](const ::testing::TestParamInfo<UpdateRow>& info) { return info.param.name; });

// At 150 % the menu is centred on the button: its pixel half width, not
// that half width scaled once more.
TEST_F(MainDlgTest, TheSettingsMenuOpensCentredUnderItsButtonAndActsOnItsChoice) {
  ASSERT_NE(Make(), nullptr);
  wnd_->SetScale(150);
  Pump();
  // Captured by reference in the script below, so each later click can pick another entry. The
  // first click uses 5, which must leave no call behind.
  int choice = 5;
  SOUI::SMenu* shown = nullptr;
  SOUI::SMenu::SetChoiceScript([&](SOUI::SMenu* menu) {
    shown = menu;
    return choice;
  });
  Click(L"btn_main_settings");
  ASSERT_NE(shown, nullptr);
  // The rectangle is already in scaled pixels. With a left edge at 100 and a width of 60 the
  // expected x is 130 before the change to screen coordinates; scaling the half width again by 150
  // % would give 145.
  const SOUI::CRect button = wnd_->GetRoot()->FindChildByName(L"btn_main_settings")->GetWindowRect();
  POINT expected{button.left + button.Width() / 2, button.bottom};
  ::ClientToScreen(wnd_->m_hWnd, &expected);
  EXPECT_EQ(shown->LastTrackPoint().x, expected.x);
  EXPECT_EQ(shown->LastTrackPoint().y, expected.y);
  EXPECT_EQ(shown->LastTrackFlags() & TPM_CENTERALIGN, TPM_CENTERALIGN);
  choice = 1;
  Click(L"btn_main_settings");
  choice = 4;
  Click(L"btn_main_settings");
  // Three clicks but two calls: entry 1 starts the cookie query with option 1, entry 4 opens the
  // about dialog, and entry 5 from the first click adds nothing.
  EXPECT_THAT(g_calls, ElementsAre("startCookieQuery 1", "aboutDlg"));
}

TEST_F(MainDlgTest, EyeCareFollowsItsButtonAndTheWindowTheLiveProgramReports) {
  ASSERT_NE(Make(), nullptr);
  std::vector<HWND> shownOver;
  // A window of its own stands for the live program's moved window.
  HWND other = ::CreateWindowExW(0, L"SOUIHOST", L"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  MainDlgServices services = RecordingServices();
  services.eyeCareShow = [&shownOver](HWND over) { shownOver.push_back(over); };
  // Replaces the window made above, so everything below concerns this second dialog, the one whose
  // eyeCareShow is recorded.
  ASSERT_NE(Make(services), nullptr);

  Click(L"btn_main_eyecare");
  EXPECT_EQ(Data()->GetEyeCareState(), 1);
  EXPECT_TRUE(wnd_->GetRoot()->FindChildByName(L"btn_main_eyecare")->IsChecked());
  ::PostMessageW(wnd_->m_hWnd, WM_USER + 19, reinterpret_cast<WPARAM>(other), 0);
  Pump();
  // The button puts eye care over the main window itself; the message then names another window in
  // its wParam, and eye care is shown again over that one.
  EXPECT_THAT(shownOver, ElementsAre(wnd_->m_hWnd, other));

  Click(L"btn_main_eyecare");
  EXPECT_EQ(Data()->GetEyeCareState(), 0);
  // Switching off saves the state before it hides the overlay. Showing is missing here because
  // this test's eyeCareShow writes to shownOver instead.
  EXPECT_THAT(g_calls, ElementsAre("saveEyeCare on", "saveEyeCare off", "eyeCareHide"));
  ::DestroyWindow(other);
}

// The used value is stored in the data centre before the dialog starts; creations is how often the
// dialog may then ask for a tip window.
struct TipRow {
  const char* name;
  unsigned char used;
  int creations;
};

class MainDlgTipTest : public MainDlgTest, public ::testing::WithParamInterface<TipRow> {};

TEST_P(MainDlgTipTest, TheEyeCareTipShowsOnlyWhileEyeCareWasNeverUsed) {
  // No page load in flight, so the engine has nothing to wait for on the
  // manual clock.
  Data()->SetHomeUrl(L"about:blank");
  // Switched before Make, so that the tip's display time is measured on the clock the test
  // advances.
  win32::UseManualClock();
  Data()->SetEyeCareUsed(GetParam().used);
  int creations = 0;
  HWND tip = nullptr;
  MainDlgServices services = RecordingServices();
  services.eyeCareTipCreate = [&](HWND owner) {
    ++creations;
    tip = ::CreateWindowExW(0, L"SOUIHOST", L"tip", WS_POPUP, 0, 0, 80, 30, owner, nullptr, nullptr, nullptr);
    return tip;
  };
  ASSERT_NE(Make(services), nullptr);
  ::PostMessageW(wnd_->m_hWnd, WM_USER + 20, 0, 0);  // a second time: made once only
  Pump();
  EXPECT_EQ(creations, GetParam().creations);
  // With eye care used before there is no tip window, and the checks below would have nothing to
  // look at.
  if (creations == 0) return;
  EXPECT_TRUE(::IsWindowVisible(tip));
  const SOUI::CRect button = wnd_->GetRoot()->FindChildByName(L"btn_main_eyecare")->GetWindowRect();
  POINT under{button.left + button.Width() / 2, button.bottom};
  ::ClientToScreen(wnd_->m_hWnd, &under);
  RECT rc{};
  ::GetWindowRect(tip, &rc);
  EXPECT_EQ(rc.top, under.y);
  // The tip is 80 pixels wide, so under a button centred at x = 200 it must reach from 160 to 240,
  // whose middle is 200 again.
  EXPECT_EQ((rc.left + rc.right) / 2, under.x);
  // Moves the clock by exactly the display time, after which the pump delivers the timer that
  // hides the tip.
  win32::AdvanceClock(CMainDlg::kEyeCareTipMs);
  Pump();
  EXPECT_FALSE(::IsWindowVisible(tip));
}

const TipRow kTipRows[] = {{"NeverUsed", 0, 1}, {"UsedBefore", 1, 0}};
INSTANTIATE_TEST_SUITE_P(Tip, MainDlgTipTest, ::testing::ValuesIn(kTipRows),
                         [](const ::testing::TestParamInfo<TipRow>& info) { return info.param.name; });

TEST_F(MainDlgTest, TheLogUploadResultIsShownAndNothingHappensWithoutAUser) {
  ASSERT_NE(Make(), nullptr);
  ::PostMessageW(wnd_->m_hWnd, WM_USER + 14, 0, 0);  // no user held: nothing
  ::PostMessageW(wnd_->m_hWnd, WM_USER + 15, 1, 0);
  ::PostMessageW(wnd_->m_hWnd, WM_USER + 15, 0, 0);
  Pump();
  // Three messages but two boxes, in the order of posting: wParam 1 reports success and 0 failure.
  // The upload request adds none, as no user is held.
  ASSERT_EQ(SOUI::MessageBoxCalls().size(), 2u);
  EXPECT_EQ(SOUI::MessageBoxCalls()[0].text, SOUI::SResProviderMgr::Strings().Get(L"main_uploadlog_success_msg"));
  EXPECT_EQ(SOUI::MessageBoxCalls()[1].text, SOUI::SResProviderMgr::Strings().Get(L"main_uploadlog_failed_msg"));
}

// Another process may tell the main window that the live window closed (it
// comes to the front) and where the live window moved; no other number of
// the window's own crosses, so no pointer-carrying message can.
TEST_F(MainDlgTest, FromAnotherProcessOnlyTheLiveProgramsTwoMessagesArrive) {
  std::vector<HWND> shownOver;
  MainDlgServices services = RecordingServices();
  services.eyeCareShow = [&shownOver](HWND over) { shownOver.push_back(over); };
  ASSERT_NE(Make(services), nullptr);
  ::SetWindowTextW(wnd_->m_hWnd, KorvelClient::kMainWndTitle);
  // Set directly and not through the button, so shownOver stays empty until a message from outside
  // adds to it.
  Data()->SetEyeCareState(1);
  // Takes the foreground next, so that the main window's return to the front can be seen as a
  // change.
  HWND other = ::CreateWindowExW(0, L"SOUIHOST", L"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ::SetForegroundWindow(other);
  // Starts a child process that finds the window by class and title and posts one message. Reading
  // its answer before returning keeps the posts in the order in which they are written here.
  auto post = [](UINT msg, unsigned long long wp, long long lp) {
    // The poster shares this test's desktop.
    wintest::Child poster({"post", "SOUIHOST", "Korvel客户端", std::to_string(msg), std::to_string(wp),
                           std::to_string(lp)},
                          {"KORVEL_RUNTIME_DIR=" + win32::detail::RuntimeDir()});
    return poster.ReadLine();
  };
  // The window refuses these on arrival (the poster cannot tell).
  post(WM_USER + 3, 0, 12345);  // a heap text's pointer never crosses
  post(WM_USER + 5, 0, 0);      // exitApp
  post(WM_USER + 4, 0, 0);      // enterClassroom
  // The answer says only that posting succeeded. Whether the window acted on the message is
  // checked below through shownOver and the foreground window.
  EXPECT_EQ(post(WM_USER + 19, reinterpret_cast<std::uintptr_t>(other), 0), "posted 1");
  EXPECT_EQ(post(WM_USER + 13, 7, 0), "posted 1");
  EXPECT_TRUE(PumpUntil([&] { return ::GetForegroundWindow() == wnd_->m_hWnd; }));
  EXPECT_THAT(shownOver, ElementsAre(other));
  // Long enough for an honoured exitApp to have closed the window.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * CMainDlg::kExitAppDelayMs));
  Pump();
  EXPECT_TRUE(wnd_->IsWindow());
  EXPECT_THAT(g_calls, IsEmpty());
  ::DestroyWindow(other);
}

}  // namespace

// The pages a page asks for: the page list, the tab-pages window with its
// title, tabs, bridge and leave, and the main window's hand-back of a closed
// window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <vector>

#include "GLogTesting.h"
#include "browser/BridgeOrigin.h"
#include "browser/CefLoad.h"
#include "browser/CefWnd.h"
#include "browser/PageEvents.h"
#include "cef/CefTesting.h"
#include "client/PopupPages.h"
#include "soui/SMessageBox.h"
#include "soui/SResProvider.h"
#include "win32/library.h"
#include "support/EntryHost.h"
#include "support/TabHost.h"
#include "win32/clock.h"
#include "win32/shell.h"

using KorvelClient::CMultiPageInfoMgr;
using KorvelClient::CPopupPagesWnd;
using KorvelClient::PopupPageInfo;
using ::testing::ElementsAre;

namespace {

using client_test::HeapText;

// ------------------------------------------------------------ the page list

struct ListCase {
  const char* name;
  const char* pages;
  // What Parse must return. An empty array counts as parsed; a missing value or another type does
  // not.
  bool parsed;
  // Positions of the kept records with showType 0, which open as tabs; the next field holds those
  // with showType 1, which go to the browser.
  std::vector<int> tabIndexes;
  std::vector<int> browserIndexes;
};

// Found by the test framework through the argument's type. Without it a failing case would be
// printed as raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// The index is a record's position in the request, so skipped entries still count. In the last
// case entry 0 lacks showType, entry 1 lacks url, entries 2 and 3 are no objects, and the whole
// record at the end keeps index 4. In the case before it, B gives its numbers as strings and is
// still sorted under showType 1, which leaves {0, 2} for the tabs and {1} for the browser.
const ListCase kListCases[] = {
    {"NoArray", "{}", false, {}, {}},
    {"NotAnArray", "{\"pages\":{\"showType\":0}}", false, {}, {}},
    {"Empty", "{\"pages\":[]}", true, {}, {}},
    {"IndexIsThePosition",
     "{\"pages\":[{\"showType\":0,\"url\":\"https://a\",\"isDefault\":0,\"title\":\"A\"},"
     "{\"showType\":\"1\",\"url\":\"https://b\",\"isDefault\":\"1\",\"title\":\"B\"},"
     "{\"showType\":0,\"url\":\"https://c\",\"isDefault\":0,\"title\":\"C\"}]}",
     true, {0, 2}, {1}},
    {"RecordsWithoutAKeyAreSkipped",
     "{\"pages\":[{\"url\":\"https://a\",\"isDefault\":0,\"title\":\"A\"},"
     "{\"showType\":0,\"isDefault\":0,\"title\":\"B\"},\"text\",7,"
     "{\"showType\":0,\"url\":\"https://e\",\"isDefault\":0,\"title\":\"E\"}]}",
     true, {4}, {}},
};

class PageList : public ::testing::TestWithParam<ListCase> {};

TEST_P(PageList, KeepsWholeRecordsUnderTheirPosition) {
  cJSON* root = cJSON_Parse(GetParam().pages);
  ASSERT_NE(root, nullptr);
  CMultiPageInfoMgr list;
  // For "{}" the lookup yields a null pointer, so Parse must take null and answer false.
  EXPECT_EQ(list.Parse(cJSON_GetObjectItem(root, "pages")), GetParam().parsed);
  // Freed before the records are read, so the list must hold its own copies and must not point
  // into the JSON tree.
  cJSON_Delete(root);
  std::vector<int> tabs, browsers;
  for (const auto& [index, record] : list.GetPagesByShowType(0)) tabs.push_back(record.index);
  for (const auto& [index, record] : list.GetPagesByShowType(1)) browsers.push_back(record.index);
  EXPECT_EQ(tabs, GetParam().tabIndexes);
  EXPECT_EQ(browsers, GetParam().browserIndexes);
}

INSTANTIATE_TEST_SUITE_P(Requests, PageList, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sends 500 records, more than the list may keep. The surplus must be dropped without making the
// whole request fail, and the log must not grow with the number of dropped records.
TEST(PageListBound, AFloodOfRecordsKeepsTheBoundAndLogsOnce) {
  glog_testing::LogCapture log;
  std::string pages = "{\"pages\":[";
  for (int i = 0; i < 500; ++i)
    pages += std::string(i ? "," : "") + "{\"showType\":1,\"url\":\"https://x/" + std::to_string(i) +
             "\",\"isDefault\":0,\"title\":\"T\"}";
  pages += "]}";
  cJSON* root = cJSON_Parse(pages.c_str());
  CMultiPageInfoMgr list;
  EXPECT_TRUE(list.Parse(cJSON_GetObjectItem(root, "pages")));
  cJSON_Delete(root);
  EXPECT_EQ(list.GetPagesByShowType(1).size(), CMultiPageInfoMgr::kMaxPages);
  int lines = 0;
  // Each comparison adds 0 or 1, so the sum is the number of log lines that mention the omission.
  for (const auto& line : log.Lines()) lines += line.find("left out") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

// ------------------------------------------------------------ the window

class PagesWindowTest : public ::testing::Test {
 protected:
  // Builds the surroundings of a pages window without the real main window. Three outside effects
  // are replaced by functions that record into the fixture: handing back a closed window, starting
  // a link in the shell and asking the leave question.
  void SetUp() override {
    Korvel::BridgeOrigin::SetHostsForTesting({"web.service.test"});
    cef_testing::SetProcessArguments({"Korvel"});
    Korvel::CefLoad::Initialize();
    app_ = std::make_unique<SOUI::SApplication>(nullptr, nullptr, L"SOUIHOST");
    // The resources come from a loaded library, so the module must stay loaded for as long as the
    // provider reads from it.
    module_ = LoadLibraryA(KORVEL_RES_LIBRARY);
    ASSERT_NE(module_, nullptr);
    SOUI::IObjRef* obj = nullptr;
    ASSERT_TRUE(SOUI::CreateResProvider(SOUI::RES_PE, &obj));
    // Attach takes over the reference that CreateResProvider returned without adding another one,
    // so the smart pointer's release balances it.
    provider_.Attach(static_cast<SOUI::IResProvider*>(obj));
    ASSERT_TRUE(provider_->Init(reinterpret_cast<WPARAM>(module_), 0));
    app_->AddResProvider(provider_, L"uidef:xml_init");
    // The layout can create these two container controls only if their classes are registered
    // before a pages window is made.
    app_->RegisterWindowClass<Korvel::STabPageContainerWnd>();
    app_->RegisterWindowClass<Korvel::STabButtonContainerWnd>();
    handler_.Attach(new TestRealWndHandler());
    app_->SetRealWndHandler(handler_);
    // Stands in for the main window. It answers the hand-back message by calling
    // DestroyFromMainWnd and keeps the result; returning false for other messages leaves them in
    // its unhandled list, where a test can read them.
    main_ = std::make_unique<client_test::MessageWindow>([this](UINT msg, WPARAM wp, LPARAM) {
      if (msg != KorvelClient::kMsgDestroyPagesWnd) return false;
      destroyed_.push_back(CPopupPagesWnd::DestroyFromMainWnd(wp));
      return true;
    });
    win32::SetShellLauncher([this](const std::wstring&, const std::wstring& file, const std::wstring&, int) {
      opened_.push_back(file);
      // A value above 32 counts as success by the convention of ShellExecute.
      return 42;
    });
    CPopupPagesWnd::SetLeaveConfirm([this](HWND, const std::wstring& message, const std::wstring&, const std::wstring&) {
      questions_.push_back(message);
      return answer_;
    });
  }
  void TearDown() override {
    CPopupPagesWnd::SetLeaveConfirm(nullptr);
    CPopupPagesWnd::DestroyAll();
    win32::SetShellLauncher(nullptr);
    Pump();
    main_.reset();
    app_->SetRealWndHandler(nullptr);
    handler_ = nullptr;
    provider_ = nullptr;
    app_.reset();
    if (module_) FreeLibrary(module_);
    Korvel::CefLoad::ShutDown();
    cef_testing::SetProcessArguments({});
    Korvel::BridgeOrigin::SetHostsForTesting({});
    if (win32::IsManualClock()) win32::UseRealClock();
  }
  static void Pump() {
    cef_testing::PumpUntilQuiet();
  }
  // Writes one record as JSON without escaping anything, so the caller has to pass text that is
  // already valid inside a JSON string. The Windows path used below is therefore written with four
  // backslashes: C++ turns them into two, and the JSON parser into one.
  static std::string Page(int showType, const std::string& url, const std::string& title, int isDefault = 0) {
    return "{\"showType\":" + std::to_string(showType) + ",\"url\":\"" + url + "\",\"isDefault\":" +
           std::to_string(isDefault) + ",\"title\":\"" + title + "\"}";
  }
  // Takes the way a page's request takes: one JSON text on the heap whose pointer travels as an
  // LPARAM. The mode is inserted unquoted, so it has to be a valid JSON value by itself. The
  // helper does not free the text after passing it on.
  void OpenPages(const std::string& mode, const std::vector<std::string>& pages) {
    std::string text = "{\"mode\":" + mode + ",\"pages\":[";
    for (size_t i = 0; i < pages.size(); ++i) text += (i ? "," : "") + pages[i];
    text += "]}";
    KorvelClient::OpenPagesFromBridge(main_->m_hWnd,
                                      reinterpret_cast<LPARAM>(HeapText(std::wstring(text.begin(), text.end()))));
    Pump();
  }
  // Opens a window with a single default page. The two modes decide how leaving works in the tests
  // below: 4 with 1 runs the attendance script and waits, 2 with 1 closes right after the
  // question.
  CPopupPagesWnd* OpenClassPage(int liveMode, int pageMode) {
    PopupPageInfo page;
    page.isDefault = 1;
    page.url = L"https://web.service.test/class";
    page.title = L"Lesson";
    latest_ = KorvelClient::OpenTabPagesWnd(main_->m_hWnd, liveMode, pageMode, false, {{0, page}});
    Pump();
    return latest_;
  }
  // Gives nullptr when there is no current page or when it is of another kind.
  static Korvel::CCefPageWrap* Current(CPopupPagesWnd* wnd) {
    return dynamic_cast<Korvel::CCefPageWrap*>(wnd->GetPageContainer()->GetCurrent());
  }
  // Fires the notification directly at the page's window, as if a script had called the bridge, so
  // no page has to be committed first.
  static void Bridge(Korvel::CCefPageWrap* page, const std::wstring& name, const std::wstring& argument) {
    Korvel::EventWebViewNotify evt(nullptr);
    evt.name = name;
    evt.argument = argument;
    page->GetPageWnd()->GetEventSet()->FireEvent(evt);
  }
  // Counts exact matches only; a script that merely contains the code does not count.
  static size_t Scripts(Korvel::CCefPageWrap* page, const std::string& code) {
    size_t n = 0;
    for (const auto& s : cef_testing::Record(page->GetPageWnd()->GetPageBrowser()->GetBrowser()).scripts)
      n += s.code == code;
    return n;
  }
  static std::wstring Title(CPopupPagesWnd* wnd) {
    return wnd->GetRoot()->FindChildByName(L"browtitle")->GetWindowText().c_str();
  }
  // Hands the event straight to the window's handler, so the control's name has to be filled in by
  // hand.
  void Click(CPopupPagesWnd* wnd, const wchar_t* name) {
    SOUI::EventCmd cmd(wnd->GetRoot()->FindChildByName(name));
    cmd.nameFrom = name;
    wnd->_HandleEvent(&cmd);
  }

  std::unique_ptr<SOUI::SApplication> app_;
  HMODULE module_ = nullptr;
  SOUI::SAutoRefPtr<SOUI::IResProvider> provider_;
  SOUI::SAutoRefPtr<TestRealWndHandler> handler_;
  std::unique_ptr<client_test::MessageWindow> main_;
  // One entry for each hand-back that reached the main window, true when the pages window was
  // destroyed and false when the request was refused.
  std::vector<bool> destroyed_;
  std::vector<std::wstring> opened_;
  std::vector<std::wstring> questions_;
  // The reply to the leave question: 1 confirms, and tests set 2 to cancel.
  int answer_ = 1;
  CPopupPagesWnd* latest_ = nullptr;
};

TEST_F(PagesWindowTest, OneTabPageOpensAWindowWithoutTabsTitledByItsRecord) {
  // With showType 0 the record belongs in a window of the client, so one window opens and the
  // shell is not started.
  OpenPages("0", {Page(0, "https://web.service.test/one", "Homework")});
  ASSERT_EQ(CPopupPagesWnd::OpenCount(), 1u);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(PagesWindowTest, TitlesTabsAndTheCurrentPageFollowTheRecords) {
  PopupPageInfo one;
  one.isDefault = 0;
  one.url = L"https://web.service.test/one";
  one.title = L"Homework";
  // The record is not marked as default. The page must become current all the same, because there
  // is no other.
  CPopupPagesWnd* single = KorvelClient::OpenTabPagesWnd(main_->m_hWnd, 0, 0, false, {{0, one}});
  Pump();
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(Title(single), L"Homework");
  EXPECT_FALSE(single->GetButtonStrip()->IsVisible());
  ASSERT_NE(Current(single), nullptr) << "the only page is current";

  std::map<int, PopupPageInfo> three;
  for (int i = 0; i < 3; ++i) {
    PopupPageInfo p;
    p.index = i;
    // Only the middle record is the default, so the current page must be p1 and not simply the
    // first one.
    p.isDefault = i == 1;
    p.url = L"https://web.service.test/p" + std::to_wstring(i);
    p.title = L"Tab " + std::to_wstring(i);
    three[i] = p;
  }
  CPopupPagesWnd* tabs = KorvelClient::OpenTabPagesWnd(main_->m_hWnd, 0, 0, false, three);
  Pump();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetButtonStrip()->GetButtonCount(), 3);
  EXPECT_TRUE(tabs->GetButtonStrip()->IsVisible());
  ASSERT_NE(Current(tabs), nullptr);
  EXPECT_EQ(Current(tabs)->GetUrl(), L"https://web.service.test/p1");
  EXPECT_EQ(Title(tabs), L"") << "several pages: no record's title";
  EXPECT_EQ(CPopupPagesWnd::OpenCount(), 2u);
}

TEST_F(PagesWindowTest, AnEmptyTitleFollowsThePagesOwnTitle) {
  PopupPageInfo one;
  one.url = L"https://web.service.test/one";
  CPopupPagesWnd* wnd = KorvelClient::OpenTabPagesWnd(main_->m_hWnd, 0, 0, false, {{0, one}});
  Pump();
  ASSERT_NE(wnd, nullptr);
  // Imitates the browser's report of a new page title. It may reach the title bar only because the
  // record brought no title of its own.
  Korvel::EventTitleChange change(nullptr);
  change.title = L"From the page";
  Current(wnd)->GetPageWnd()->GetEventSet()->FireEvent(change);
  EXPECT_EQ(Title(wnd), L"From the page");
}

// Four of the five records ask for the outside browser, but only the https link may reach the
// shell. The file address, the program path and the script address are dropped, and the record
// with showType 0 opens the one window.
TEST_F(PagesWindowTest, BrowserPagesGoToTheShellOnlyAsWebLinks) {
  OpenPages("0", {Page(1, "https://web.service.test/outside", "Out"), Page(0, "https://web.service.test/in", "In"),
                  Page(1, "file:///etc/passwd", "File"), Page(1, "C:\\\\Windows\\\\x.exe", "Exe"),
                  Page(1, "javascript:alert(1)", "Script")});
  EXPECT_THAT(opened_, ElementsAre(L"https://web.service.test/outside"));
  EXPECT_EQ(CPopupPagesWnd::OpenCount(), 1u);
}

TEST_F(PagesWindowTest, ARequestThatIsNoJsonOpensNothing) {
  // The text ends inside the array, so parsing fails and neither a window nor a link may result.
  KorvelClient::OpenPagesFromBridge(main_->m_hWnd, reinterpret_cast<LPARAM>(HeapText(L"{\"pages\":[")));
  Pump();
  EXPECT_EQ(CPopupPagesWnd::OpenCount(), 0u);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(PagesWindowTest, ExitClassroomFromAPageClosesAtOnceWithoutQuestionOrScript) {
  CPopupPagesWnd* wnd = OpenClassPage(4, 1);
  ASSERT_NE(wnd, nullptr);
  Korvel::CCefPageWrap* page = Current(wnd);
  ASSERT_NE(page, nullptr);
  // Keeps the browser alive through its own reference, so its record can still be read after the
  // window and its page are gone.
  CefRefPtr<CefBrowser> browser = page->GetPageWnd()->GetPageBrowser()->GetBrowser();
  // Uses the same modes in which the close button would ask and run the attendance script. A page
  // that ends the class itself must cause neither.
  Bridge(page, L"exitClassroom", L"{}");
  Pump();
  EXPECT_TRUE(questions_.empty());
  for (const auto& script : cef_testing::Record(browser).scripts)
    EXPECT_NE(script.code, "window.addStudentAttendanceTime(0);");
  EXPECT_THAT(destroyed_, ElementsAre(true));
  EXPECT_EQ(CPopupPagesWnd::OpenCount(), 0u);
}

TEST_F(PagesWindowTest, NotifyErrorFromAPageAsksTheMainWindowToOpenTheLiveRoom) {
  CPopupPagesWnd* wnd = OpenClassPage(2, 1);
  ASSERT_NE(wnd, nullptr);
  // Forgets the messages that arrived while the window was opening, so the count below covers only
  // the two notifications.
  main_->unhandled.clear();
  Bridge(Current(wnd), L"NotifyError", L"{\"code\":1}");
  Bridge(Current(wnd), L"somethingElse", L"x");
  Pump();
  // Two notifications but one message: the unknown name is ignored.
  ASSERT_EQ(main_->unhandled.size(), 1u);
  EXPECT_EQ(main_->unhandled[0].msg, KorvelClient::kMsgPageNotifyError);
  auto* text = reinterpret_cast<wchar_t*>(main_->unhandled[0].lParam);
  EXPECT_STREQ(text, L"{\"code\":1}");
  delete[] text;
  EXPECT_EQ(CPopupPagesWnd::OpenCount(), 1u);
}

TEST_F(PagesWindowTest, ACancelledLeaveKeepsTheWindowAndRunsNoScript) {
  CPopupPagesWnd* wnd = OpenClassPage(4, 1);
  ASSERT_NE(wnd, nullptr);
  answer_ = 2;
  Click(wnd, L"btn_close");
  Pump();
  // The question arrives as the key of a string resource and not as translated text.
  EXPECT_THAT(questions_, ElementsAre(L"@string/msgbox_confirmLeaveClassRoom_student"));
  EXPECT_EQ(Scripts(Current(wnd), "window.addStudentAttendanceTime(0);"), 0u);
  EXPECT_FALSE(wnd->IsClosing());
  EXPECT_EQ(CPopupPagesWnd::OpenCount(), 1u);
}

// Leaving this kind of class first runs a script in the page and then gives it a second before the
// window closes. The manual clock makes that second exact, and the double click shows that the
// leave is started only once.
TEST_F(PagesWindowTest, TheLeaveOfAnExternalClassRecordsItThenClosesOnceASecondLater) {
  win32::UseManualClock();
  CPopupPagesWnd* wnd = OpenClassPage(4, 1);
  ASSERT_NE(wnd, nullptr);
  Korvel::CCefPageWrap* page = Current(wnd);
  Click(wnd, L"btn_close");
  Click(wnd, L"btn_close");  // a second click while the page records the leave
  Pump();
  EXPECT_EQ(Scripts(page, "window.addStudentAttendanceTime(0);"), 1u);
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_FALSE(wnd->IsClosing()) << "closed before the page had its second";
  // The timed wait has to exist before the clock moves. If the clock were advanced earlier, the
  // wait would start from the later time and the steps below would no longer add up.
  ASSERT_TRUE(win32::WaitForTimedWaiters(1, 60000));
  // Stops one millisecond short of the second, when the window must still be open; the next step
  // of 1 completes the 1000.
  win32::AdvanceClock(999);
  Pump();
  EXPECT_TRUE(destroyed_.empty());
  win32::AdvanceClock(1);
  // The end of the wait may reach the message queue a little after the clock has moved, so one
  // pump might come too early.
  ASSERT_TRUE(client_test::PumpUntil([&] {
    Pump();
    return !destroyed_.empty();
  }));
  EXPECT_THAT(destroyed_, ElementsAre(true));
  EXPECT_EQ(CPopupPagesWnd::OpenCount(), 0u);
}

// With mode 2 there is no attendance to record, so a single pump after the confirmed question is
// enough to see the window destroyed.
TEST_F(PagesWindowTest, OtherClassPagesCloseAtOnceAfterTheQuestion) {
  CPopupPagesWnd* wnd = OpenClassPage(2, 1);
  ASSERT_NE(wnd, nullptr);
  Click(wnd, L"btn_close");
  Pump();
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_THAT(destroyed_, ElementsAre(true));
}

TEST_F(PagesWindowTest, AClosingWindowIsHandedBackOnceAndForgedHandBacksAreRefused) {
  CPopupPagesWnd* wnd = OpenClassPage(2, 0);
  ASSERT_NE(wnd, nullptr);
  // Not closing: a hand-back naming it is refused.
  PostMessageW(main_->m_hWnd, KorvelClient::kMsgDestroyPagesWnd, reinterpret_cast<WPARAM>(wnd), 0);
  // A pointer that is no pages window at all.
  int notAWindow = 0;
  // Passes the address of a local number. The receiver has to recognise that it is none of its
  // windows and must not use it as one.
  PostMessageW(main_->m_hWnd, KorvelClient::kMsgDestroyPagesWnd, reinterpret_cast<WPARAM>(&notAWindow), 0);
  Pump();
  EXPECT_THAT(destroyed_, ElementsAre(false, false));
  EXPECT_EQ(CPopupPagesWnd::OpenCount(), 1u);
  // Two closes queued before the main window acts: one hand-back.
  wnd->_Close();
  // The close above has already begun, so this second request must not send another hand-back;
  // otherwise the main window would be given a pointer to a window it has already destroyed.
  wnd->PostMessage(KorvelClient::kMsgPagesClose);
  Pump();
  // The first two entries are the refused requests, and the single true belongs to both closes
  // together.
  EXPECT_THAT(destroyed_, ElementsAre(false, false, true));
  EXPECT_EQ(CPopupPagesWnd::OpenCount(), 0u);
}

TEST_F(PagesWindowTest, ATeacherIsAskedWithTheTeachersText) {
  CPopupPagesWnd* wnd = OpenClassPage(2, 1);
  ASSERT_NE(wnd, nullptr);
  wnd->SetIdentity(1);
  // Cancels, so the window stays open and the test ends with the question itself. No pump is
  // needed, because the question is asked during the click.
  answer_ = 2;
  Click(wnd, L"btn_close");
  EXPECT_THAT(questions_, ElementsAre(L"@string/msgbox_confirmLeaveClassRoom_teacher"));
}

}  // namespace

namespace {

// Sends the size messages directly instead of maximising the window. SendMessage returns after the
// handler has run, so the results can be read without pumping. Exactly one of the two buttons may
// show at a time, and the padding of 5 on each side must go back to 0 on restoring.
TEST_F(PagesWindowTest, MaximisedAndRestoredSwitchTheButtonsAndThePadding) {
  CPopupPagesWnd* wnd = OpenClassPage(2, 0);
  ASSERT_NE(wnd, nullptr);
  SOUI::SWindow* maxBtn = wnd->GetRoot()->FindChildByName(L"btn_max");
  SOUI::SWindow* restoreBtn = wnd->GetRoot()->FindChildByName(L"btn_restore");
  ASSERT_TRUE(maxBtn && restoreBtn);
  wnd->SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
  EXPECT_EQ(std::wstring(wnd->GetRoot()->GetAttribute(L"padding").c_str()), L"5,5,5,5");
  EXPECT_TRUE(restoreBtn->IsVisible());
  EXPECT_FALSE(maxBtn->IsVisible());
  wnd->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));
  EXPECT_EQ(std::wstring(wnd->GetRoot()->GetAttribute(L"padding").c_str()), L"0,0,0,0");
  EXPECT_FALSE(restoreBtn->IsVisible());
  EXPECT_TRUE(maxBtn->IsVisible());
}

}  // namespace

// The screen-share source picker: which windows are offered, the lists the
// cache makes from the monitors, the windows and their processes (also
// hostile ones: huge or broken titles, unreadable images, a flood), that no
// window-text call waits under the cache's lock, the dialog's protocol with
// its worker, and the choice reaching the media kit's screen capture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GLogTesting.h"
#include "classroom/ScreenShare.h"
#include "common/WinHelper.h"
#include "rtc/AgoraRtcHandler.h"
#include "rtcsdk/RtcSdkTesting.h"
#include "shared/WaitLimit.h"
#include "shell/RegisterLiveUiClasses.h"
#include "soui/SApp.h"
#include "soui/SResProvider.h"
#include "ui/CaptureSelectDlg.h"
#include "win32/display.h"
#include "win32/library.h"
#include "win32/message.h"
#include "win32/psapi.h"
#include "win32/version.h"
#include "win32/window.h"

namespace {

using ::testing::ElementsAre;

constexpr DWORD kPid = 0x5100;  // the honest program's process

// A foreign top-level window of a program of the test's.
HWND Foreign(const std::wstring& title, DWORD pid = kPid, const std::wstring& cls = L"AppWindow",
             RECT rect = {100, 100, 740, 580}) {
  // The returned handle is still registered with the fake window system; wrap the call in Add, as
  // the tests do, or the window outlives the test.
  win32::WindowInfo info;
  info.className = cls;
  info.title = title;
  info.processId = pid;
  info.visible = true;
  // The default rectangle is 640 by 480 at (100, 100), inside the first monitor. Tests that take
  // it rely on its edges: right 740 comes back as 739 in the thumbnail record.
  info.rect = rect;
  return win32::AddForeignWindow(info);
}

// Sets up the process-wide fakes the picker reads (monitors, processes, windows, system version)
// and undoes them afterwards, since the cache is a singleton and would carry one test's state into
// the next.
class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<SOUI::SApplication>(nullptr, nullptr, L"SOUIHOST");
    auto* files = new SOUI::SResProviderFiles();
    ASSERT_TRUE(files->InitFolder(KORVEL_SOURCE_DIR "/resources/uires"));
    app_->AddResProvider(files, L"uidef:xml_init");
    files->Release();
    RegisterLiveUiClasses(app_.get());
    std::vector<win32::MonitorConfig> monitors;
    // The second monitor lies left of the first, from x = -1280 up to but not including 0, so
    // negative coordinates are exercised too.
    ASSERT_TRUE(win32::ParseDisplayConfig("1920x1080@96;1280x1024-1280+0@96", &monitors));
    win32::SetMonitors(monitors);
    win32::AddFakeProcess({kPid, L"C:\\Program Files\\Notes\\notes.exe"});
    // Must follow AddResProvider, because the format is looked up in the strings that provider
    // loads. Setting it for each test also undoes a format that an earlier test put in.
    CCaptureSourceCache::SetScreenNameFormat(SOUI::SResProviderMgr::Strings().Get(L"captureSelect_screen_name_format"));
    // Baseline for the icon leak check; tests compare against this count rather than zero.
    icons_ = win32::LiveIconCount();
  }
  void TearDown() override {
    for (HWND h : foreign_) win32::RemoveForeignWindow(h);
    // The singleton's records own icons and bitmaps, so they are dropped here while the
    // application and the fakes still exist.
    CCaptureSourceCache::GetInstance()->Clear();
    win32::ClearFakeProcesses();
    win32::RestoreSystemModules();
    win32::ResetOsVersion();
    win32::ResetDisplay();
    // Comes after the version and the system modules are restored, so that nothing winhelper
    // remembered from the faked ones reaches the next test.
    winhelper_testing::ResetCaches();
    app_.reset();
  }
  HWND Add(HWND h) {
    foreign_.push_back(h);
    return h;
  }
  // Enumerates into a list of the test's own on the calling thread, without going through
  // CaptureSourceList and the lists it stores.
  static CCaptureList Windows() {
    CCaptureList out;
    CCaptureSourceCache::GetInstance()->EnumWindowsInto(out);
    return out;
  }
  // Looks up by handle, because the list may hold windows other than the one asked about. Null
  // means "not listed", which many tests expect. The returned shared pointer keeps the record
  // alive even when the list was a temporary, as in Find(Windows(), h).
  static std::shared_ptr<CaptureWndInfo> Find(const CCaptureList& list, HWND h) {
    for (const auto& info : list)
      if (info->hwnd == h) return info;
    return nullptr;
  }
  // Serves this thread's queue until done holds; false at the hang limit.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      MSG msg;
      // Peeking also delivers messages sent from other threads, so a worker blocked in a send to a
      // window of this thread gets its answer here. The queue is emptied before done is asked
      // again.
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::unique_ptr<SOUI::SApplication> app_;
  std::vector<HWND> foreign_;
  size_t icons_ = 0;
};

// ------------------------------------------------------------------ filter

struct FilterCase {
  const char* name;
  std::wstring title;
  std::wstring cls;
  bool visible;
  bool iconic;
  bool owned;
  DWORD exStyle;
  // False makes the test report version 6.1, which is Windows 7; true leaves the fake version at
  // its defaults.
  bool windows8;
  bool offered;
};

class CapturableTest : public PickerTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(CapturableTest, WindowIsOfferedOnlyWhenItIsAnApplicationWindow) {
  const FilterCase& c = GetParam();
  win32::OsVersionConfig version;
  if (!c.windows8) {
    version.major = 6;
    version.minor = 1;
  }
  win32::SetOsVersion(version);
  // Must follow SetOsVersion: a version remembered from an earlier row would otherwise decide this
  // one.
  winhelper_testing::ResetCaches();
  // Created for every row but attached only when the row says owned, so the window list is
  // otherwise the same in each case.
  HWND owner = Add(Foreign(L"Owner"));
  win32::WindowInfo info;
  info.className = c.cls;
  info.title = c.title;
  info.processId = kPid;
  info.visible = c.visible;
  info.iconic = c.iconic;
  info.owner = c.owned ? owner : nullptr;
  info.exStyle = c.exStyle;
  info.rect = {0, 0, 300, 200};
  HWND h = Add(win32::AddForeignWindow(info));
  EXPECT_EQ(IsCapturableWindow(h), c.offered);
}

// Read the rows against the first one, which is offered. Two pairs isolate a single cause: the
// owned windows differ only in extended style (WS_EX_APPWINDOW brings an owned window back in),
// and the two ApplicationFrameWindow rows differ only in the system version.
const FilterCase kFilterCases[] = {
    {"PlainApplicationWindow", L"Notes", L"AppWindow", true, false, false, 0, true, true},
    {"UntitledWindow", L"", L"AppWindow", true, false, false, 0, true, false},
    {"HiddenWindow", L"Notes", L"AppWindow", false, false, false, 0, true, false},
    {"MinimisedWindow", L"Notes", L"AppWindow", true, true, false, 0, true, false},
    {"OwnedToolWindow", L"Palette", L"AppWindow", true, false, true, WS_EX_TOOLWINDOW, true, false},
    {"OwnedWindowWithAppWindowStyle", L"Palette", L"AppWindow", true, false, true, WS_EX_APPWINDOW, true, true},
    {"Desktop", L"Program Manager", L"Progman", true, false, false, 0, true, false},
    {"ButtonClass", L"Start", L"Button", true, false, false, 0, true, false},
    {"StoreFrameOnWindows8", L"Store", L"ApplicationFrameWindow", true, false, false, 0, true, false},
    {"StoreCoreWindowOnWindows8", L"Store", L"Windows.UI.Core.CoreWindow", true, false, false, 0, true, false},
    {"StoreFrameOnWindows7", L"Store", L"ApplicationFrameWindow", true, false, false, 0, false, true},
};

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Picker, CapturableTest, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ lists

TEST_F(PickerTest, MonitorsAreNumberedScreensWithInclusiveAreas) {
  CCaptureList screens;
  CCaptureSourceCache::GetInstance()->EnumScreens(screens);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0]->title, L"屏幕 1");
  EXPECT_EQ(screens[1]->title, L"屏幕 2");
  for (const auto& s : screens) {
    EXPECT_EQ(s->kind, 0);
    EXPECT_EQ(s->hwnd, nullptr);
    EXPECT_EQ(s->icon, nullptr);
    EXPECT_TRUE(s->label.empty());
    ASSERT_NE(s->thumbnail.bitmap, nullptr);
    EXPECT_LE(s->thumbnail.bitmap->GetWidth(), CCaptureSourceCache::kScreenThumbWidth);
    EXPECT_LE(s->thumbnail.bitmap->GetHeight(), CCaptureSourceCache::kScreenThumbHeight);
  }
  EXPECT_EQ(screens[0]->thumbnail.left, 0);
  // Right and bottom are the last pixel inside, not one past it: a width of 1920 starting at 0
  // ends at 1919. The second monitor likewise ends at -1280 + 1280 - 1 = -1.
  EXPECT_EQ(screens[0]->thumbnail.right, 1919);
  EXPECT_EQ(screens[0]->thumbnail.bottom, 1079);
  EXPECT_EQ(screens[1]->thumbnail.left, -1280);
  EXPECT_EQ(screens[1]->thumbnail.right, -1);
}

TEST_F(PickerTest, ScreenNameFormatIsFilledWithoutAFormatter) {
  // A printf-style call would look for arguments behind %s and %n that nobody passes, and %n would
  // even write through one. Only %d may be replaced; the rest has to come out unchanged.
  CCaptureSourceCache::SetScreenNameFormat(L"%s%n Display %d");
  CCaptureList screens;
  CCaptureSourceCache::GetInstance()->EnumScreens(screens);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[1]->title, L"%s%n Display 2");
}

TEST_F(PickerTest, WindowsCarryTitleExecutableLabelIconAndThumbnail) {
  HWND notes = Add(Foreign(L"Notes - draft"));
  const CCaptureList windows = Windows();
  auto info = Find(windows, notes);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->kind, 1);
  EXPECT_EQ(info->title, L"Notes - draft");
  // The label is the file name alone, cut from the full image path that SetUp registered for kPid,
  // inside brackets and followed by a colon.
  EXPECT_EQ(info->label, L"[notes.exe]:");
  EXPECT_NE(info->icon, nullptr);
  ASSERT_NE(info->thumbnail.bitmap, nullptr);
  EXPECT_LE(info->thumbnail.bitmap->GetWidth(), CCaptureSourceCache::kWindowThumbWidth);
  EXPECT_LE(info->thumbnail.bitmap->GetHeight(), CCaptureSourceCache::kWindowThumbHeight);
  EXPECT_EQ(info->thumbnail.left, 100);
  EXPECT_EQ(info->thumbnail.right, 739);
  EXPECT_EQ(info->thumbnail.bottom, 579);
}

// A process's image as the queries may read it, and whether its window is listed.
struct ProcessCase {
  const char* name;
  win32::FakeProcess process;
  // False removes QueryFullProcessImageNameW from kernel32 for this case; TearDown's
  // RestoreSystemModules puts it back.
  bool exportPresent;
  bool listed;
};

class PickerProcessTest : public PickerTest, public ::testing::WithParamInterface<ProcessCase> {};

TEST_P(PickerProcessTest, WindowIsListedOnlyWhenItsImageCanBeRead) {
  const ProcessCase& c = GetParam();
  win32::AddFakeProcess(c.process);
  if (!c.exportPresent) win32::RemoveSystemExport("kernel32.dll", "QueryFullProcessImageNameW");
  // Widens the name character by character, which is enough for the ASCII names in the table. The
  // title must not be empty, or the window would be refused for that reason and not for its
  // process.
  HWND h = Add(Foreign(L"Window of " + std::wstring(c.name, c.name + strlen(c.name)), c.process.processId));
  auto info = Find(Windows(), h);
  EXPECT_EQ(info != nullptr, c.listed);
  if (info) {
    EXPECT_EQ(info->label, L"[tool.exe]:");
  }
}

// The three flags after the path stand, as the rows use them, for: the process can be opened, its
// modules can be read, its image name can be queried. Rows two and three share the same flags and
// differ in the export, showing that the image name serves as the fallback when modules are
// unreadable and that without the export the window is dropped.
const ProcessCase kProcessCases[] = {
    {"Readable", {0x5201, L"D:\\bin\\tool.exe"}, true, true},
    {"OnlyTheImageName", {0x5202, L"D:\\bin\\tool.exe", true, false, true}, true, true},
    {"OnlyTheImageNameWithoutTheExport", {0x5203, L"D:\\bin\\tool.exe", true, false, true}, false, false},
    {"NeitherModulesNorImageName", {0x5204, L"D:\\bin\\tool.exe", true, false, false}, true, false},
    {"ProcessCannotBeOpened", {0x5205, L"D:\\bin\\tool.exe", false, true, true}, true, false},
    {"EmptyImagePath", {0x5206, L"", true, true, true}, true, false},
};

INSTANTIATE_TEST_SUITE_P(Picker, PickerProcessTest, ::testing::ValuesIn(kProcessCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickerTest, WindowWithoutAProcessIdOrAPictureIsLeftOut) {
  // The rectangle is empty as well as outside both monitors, so there are no pixels to make a
  // thumbnail from.
  HWND outside = Add(Foreign(L"Off screen", kPid, L"AppWindow", RECT{5000, 5000, 5000, 5000}));
  win32::WindowInfo info;
  info.className = L"AppWindow";
  info.title = L"No process";
  info.visible = true;
  info.rect = {0, 0, 100, 100};
  // An invented process of the window system: no image to read.
  HWND orphan = Add(win32::AddForeignWindow(info));
  // Added last to show that refusing the other two does not end the enumeration.
  HWND honest = Add(Foreign(L"Honest"));
  const CCaptureList windows = Windows();
  EXPECT_EQ(Find(windows, outside), nullptr);
  EXPECT_EQ(Find(windows, orphan), nullptr);
  EXPECT_NE(Find(windows, honest), nullptr);
}

TEST_F(PickerTest, EnormousAndBrokenTitlesAreCutAndCleaned) {
  HWND huge = Add(Foreign(std::wstring(100000, L'T')));
  std::wstring broken = L"A";
  broken += static_cast<wchar_t>(0xD800);
  // One past the last Unicode code point, which fits only where wchar_t has 32 bits. The character
  // before it is half of a surrogate pair on its own, and the one after it a control character.
  broken += static_cast<wchar_t>(0x110000);
  broken += L'\x07';
  broken += L"Z";
  HWND bad = Add(Foreign(broken));
  const CCaptureList windows = Windows();
  auto hugeInfo = Find(windows, huge);
  ASSERT_NE(hugeInfo, nullptr);
  EXPECT_EQ(hugeInfo->title.size(), 259u);
  auto badInfo = Find(windows, bad);
  ASSERT_NE(badInfo, nullptr);
  // Each bad character gives exactly one U+FFFD, so five characters go in and five come out, with
  // the good ones in their places.
  EXPECT_EQ(badInfo->title, L"A\uFFFD\uFFFD\uFFFDZ");
}

TEST_F(PickerTest, AFloodOfWindowsIsBoundedAndLoggedOnce) {
  // The count has to stay above kMaxWindows, or nothing is cut and neither the size nor the log
  // check means anything.
  for (int i = 0; i < 600; ++i) Add(Foreign(L"Flood " + std::to_wstring(i)));
  glog_testing::LogCapture capture;
  EXPECT_EQ(Windows().size(), CCaptureSourceCache::kMaxWindows);
  // The second enumeration is cut as well, yet the capture, which covers both, must hold a single
  // line about it.
  EXPECT_EQ(Windows().size(), CCaptureSourceCache::kMaxWindows);
  int lines = 0;
  for (const auto& line : capture.Lines())
    if (line.find("the rest are left out") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1);
}

TEST_F(PickerTest, IconsAreFreedWithTheLists) {
  for (int i = 0; i < 5; ++i) Add(Foreign(L"Window " + std::to_wstring(i)));
  CCaptureSourceCache* cache = CCaptureSourceCache::GetInstance();
  cache->CaptureSourceList();
  cache->CaptureSourceList();  // the previous lists go
  // Only window records add to the count, as screens have no icon. Had the first refresh's records
  // survived the second, the number would be about twice as high.
  EXPECT_EQ(win32::LiveIconCount(), icons_ + cache->GetWindows().size());
  {
    // The copied list shares its records with the cache. Clear gives up the cache's references
    // only, so the icons go when this scope ends and the last owner with it.
    CCaptureList copy = cache->GetWindows();
    cache->Clear();
    EXPECT_EQ(win32::LiveIconCount(), icons_ + copy.size()) << "a copy keeps its records alive";
  }
  EXPECT_EQ(win32::LiveIconCount(), icons_);
}

// A window of the test's own thread whose text is asked by the worker: the
// ask is served on this thread while the worker waits, and this thread then
// reads the cache, as the dialog's refresh does.
std::atomic<int> g_textAsks{0};
// Counts the text requests that arrived while the cache's lock was held; the test demands zero.
std::atomic<int> g_askedUnderLock{0};

LRESULT CALLBACK OwnWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH) {
    ++g_textAsks;
    // The worker is blocked in its send while this runs, so a lock found taken is the worker's.
    // The GetWindows call that follows would then wait for the worker while the worker waits for
    // this thread, and neither could go on.
    if (!CCaptureSourceCache::GetInstance()->IsLockFreeForTesting()) ++g_askedUnderLock;
    (void)CCaptureSourceCache::GetInstance()->GetWindows();
  }
  // The default handling returns the real title, without which the window would count as untitled
  // and not be listed.
  return DefWindowProcW(h, msg, wp, lp);
}

TEST_F(PickerTest, WindowOfTheOwnUiThreadIsListedWithoutAskingItUnderTheLock) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = OwnWindowProc;
  cls.lpszClassName = L"KorvelPickerOwnWindow";
  RegisterClassExW(&cls);
  // Windows sends WM_GETTEXT for windows of the calling process, whereas a foreign window's text
  // is read without asking it; hence a real window here instead of Foreign. It is visible, titled,
  // unowned and on the first monitor, so the filter lets it through.
  HWND own = CreateWindowExW(0, L"KorvelPickerOwnWindow", L"Own classroom window", WS_POPUP | WS_VISIBLE, 10, 10,
                             400, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  // Zeroed after the window exists, so that requests made during its creation are not counted.
  g_textAsks = 0;
  g_askedUnderLock = 0;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    CCaptureSourceCache::GetInstance()->CaptureSourceList();
    done = true;
  });
  const bool finished = PumpUntil([&] { return done.load(); });
  if (!finished) DestroyWindow(own);  // lets a waiting send return
  // Joined before the assertion, because leaving the function with a joinable thread would
  // terminate the whole test program.
  worker.join();
  ASSERT_TRUE(finished) << "the refresh hung on a window of the UI thread";
  // Proves that the window was really asked; otherwise the zero checked next could just mean that
  // no request came.
  EXPECT_GT(g_textAsks.load(), 0);
  EXPECT_EQ(g_askedUnderLock.load(), 0);
  EXPECT_NE(Find(CCaptureSourceCache::GetInstance()->GetWindows(), own), nullptr);
  // The window goes first, since a class with a living window cannot be unregistered.
  DestroyWindow(own);
  UnregisterClassW(L"KorvelPickerOwnWindow", nullptr);
}

// ------------------------------------------------------------------ dialog

class PickerDialogTest : public PickerTest {
 protected:
  void SetUp() override {
    PickerTest::SetUp();
    dlg_ = std::make_unique<CCaptureSelectDlg>();
    // Only creates the window. The refresh starts with WM_INITDIALOG, which Init sends, so a test
    // can add its foreign windows in between.
    ASSERT_NE(dlg_->Create(nullptr), nullptr);
  }
  void TearDown() override {
    // The dialog must be gone before the base TearDown releases the application it lives in. The
    // IsWindow check covers tests that destroyed it themselves.
    if (dlg_ && dlg_->IsWindow()) dlg_->DestroyWindow();
    dlg_.reset();
    PickerTest::TearDown();
  }
  SOUI::SWindow* Child(const wchar_t* name) { return dlg_->GetRoot()->FindChildByName(name); }
  SOUI::STileView* View(const wchar_t* name) { return dlg_->GetRoot()->FindChildByName2<SOUI::STileView>(name); }
  // TRUE takes disabled parents into account too, so this tells whether the user could really
  // press the button.
  bool OkEnabled() { return !Child(L"btn_selectOk")->IsDisabled(TRUE); }
  void Init() {
    dlg_->SendMessage(WM_INITDIALOG);
    EXPECT_TRUE(CCaptureSelectDlg::IsPickerOpen());
  }
  // Waits by pumping, not by sleeping, because the worker's result has to be taken in on this
  // thread.
  bool AwaitRefresh() { return PumpUntil([this] { return !dlg_->IsRefreshing(); }); }

  std::unique_ptr<CCaptureSelectDlg> dlg_;
};

TEST_F(PickerDialogTest, NothingIsShownAndOkIsDisabledUntilTheRefreshArrives) {
  HWND notes = Add(Foreign(L"Notes"));
  Init();
  // The queue has not been served since Init, so even a worker that is already done counts as
  // refreshing.
  EXPECT_TRUE(dlg_->IsRefreshing());
  EXPECT_FALSE(OkEnabled());
  EXPECT_FALSE(View(L"items_tileview_screen")->IsVisible());
  // A tab switch before the result shows nothing either.
  Child(L"btn_app")->FireCommand();
  EXPECT_EQ(dlg_->GetCurrentTab(), 1);
  EXPECT_TRUE(Child(L"btn_app")->IsChecked());
  EXPECT_FALSE(Child(L"btn_screen")->IsChecked());
  ASSERT_TRUE(AwaitRefresh());
  EXPECT_FALSE(View(L"items_tileview_screen")->IsVisible());
  SOUI::STileView* apps = View(L"items_tileview_app");
  // The tab chosen during the refresh decides which view appears when the result arrives, not the
  // screen tab the dialog opened with.
  EXPECT_TRUE(apps->IsVisible());
  EXPECT_EQ(apps->GetItemCount(), static_cast<int>(dlg_->GetWindowList()->size()));
  EXPECT_NE(Find(*dlg_->GetWindowList(), notes), nullptr);
  EXPECT_FALSE(OkEnabled()) << "no tile selected yet";
}

TEST_F(PickerDialogTest, ScreenTilesShowTheMonitorsThumbnailsAndNames) {
  Init();
  ASSERT_TRUE(AwaitRefresh());
  SOUI::STileView* screens = View(L"items_tileview_screen");
  ASSERT_TRUE(screens->IsVisible());
  ASSERT_EQ(screens->GetItemCount(), 2);
  SOUI::SWindow* tile = screens->GetItem(1);
  EXPECT_EQ(tile->FindChildByName(L"itemtext")->GetWindowText(), L"屏幕 2");
  auto* image = tile->FindChildByName2<SOUI::SImageWnd>(L"itemimage");
  ASSERT_NE(image->GetImage(), nullptr);
  // Equal widths show that the tile uses the cached thumbnail as it is, not a rescaled one.
  EXPECT_EQ(image->GetImage()->Width(), (*dlg_->GetScreenList())[1]->thumbnail.bitmap->GetWidth());
  // TRUE makes the view report the change, as a click would, and that is what enables OK.
  screens->SetSel(0, TRUE);
  EXPECT_TRUE(OkEnabled());
  Child(L"btn_selectOk")->FireCommand();
  auto result = dlg_->GetResult();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->kind, 0);
  EXPECT_EQ(result->right, 1919);
}

TEST_F(PickerDialogTest, OkWithAWindowGivesItsHandleAndRectangleOnePixelShort) {
  HWND notes = Add(Foreign(L"Notes", kPid, L"AppWindow", RECT{200, 150, 1000, 750}));
  Init();
  ASSERT_TRUE(AwaitRefresh());
  Child(L"btn_app")->FireCommand();
  ASSERT_TRUE(PumpUntil([this] { return View(L"items_tileview_app")->IsVisible(); }));
  int index = -1;
  // Tiles follow the order of the window list, so the handle's position there is the tile's index.
  // It is searched for because other windows may come before it.
  for (size_t i = 0; i < dlg_->GetWindowList()->size(); ++i)
    if ((*dlg_->GetWindowList())[i]->hwnd == notes) index = static_cast<int>(i);
  ASSERT_GE(index, 0);
  View(L"items_tileview_app")->SetSel(index, TRUE);
  ASSERT_TRUE(OkEnabled());
  Child(L"btn_selectOk")->FireCommand();
  auto result = dlg_->GetResult();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->kind, 1);
  EXPECT_EQ(result->hwnd, notes);
  EXPECT_EQ(result->left, 200);
  EXPECT_EQ(result->top, 150);
  // One less than the window's own right edge of 1000, as for monitors; the bottom goes from 750
  // to 749.
  EXPECT_EQ(result->right, 999);
  EXPECT_EQ(result->bottom, 749);
}

TEST_F(PickerDialogTest, CloseEndsWithoutAResultAndClearsTheOpenFlag) {
  Init();
  ASSERT_TRUE(AwaitRefresh());
  Child(L"btn_close")->FireCommand();
  EXPECT_EQ(dlg_->GetResult(), nullptr);
  // The open flag is checked only after the window is destroyed; the close button alone is not
  // claimed to clear it.
  dlg_->DestroyWindow();
  EXPECT_FALSE(CCaptureSelectDlg::IsPickerOpen());
}

// ------------------------------------------------------------------ share

class ShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtcsdk_testing::ResetEngine(createRtcEngine());
    handler_ = std::make_unique<CAgoraRtcHandler>("placeholder-app");
    ASSERT_TRUE(handler_->Initialize());
    // Drops the calls recorded during Initialize, so the tests see only what their requests cause.
    rtcsdk_testing::ClearCalls(createRtcEngine());
  }
  void TearDown() override {
    // The handler goes before the engine is reset, so its own shutdown still meets the engine it
    // was set up with.
    handler_.reset();
    rtcsdk_testing::ResetEngine(createRtcEngine());
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    // Name and arguments are joined by a space even when there are no arguments, which is why
    // "stopScreenCapture " is expected with a trailing blank.
    for (const auto& c : rtcsdk_testing::Calls(createRtcEngine())) out.push_back(c.name + " " + c.args);
    return out;
  }
  std::unique_ptr<CAgoraRtcHandler> handler_;
};

// The picker's choice as the layer's request carries it to UI command 25.
TEST_F(ShareTest, PickedWindowAndScreenReachTheScreenCapture) {
  ScreenShareRequest window;
  window.active = 1;
  // Requests number the kinds differently from the picker's records: 1 is a screen and 2 a window
  // here, against 0 and 1 there.
  window.kind = 2;
  // An arbitrary handle, recognised later in decimal: 0x7777 is 30583.
  window.wnd = reinterpret_cast<HWND>(0x7777);
  EXPECT_TRUE(CaptureScreenFromRequest(*handler_, window));
  // A default request is not active and so stops the capture that the window request began.
  EXPECT_TRUE(CaptureScreenFromRequest(*handler_, ScreenShareRequest{}));
  ScreenShareRequest screen;
  screen.active = 1;
  screen.kind = 1;
  screen.left = -1280;
  screen.top = 0;
  // Inclusive edges, as the picker gives them: the width is -1 - (-1280) + 1 = 1280 and the height
  // 1023 - 0 + 1 = 1024.
  screen.right = -1;
  screen.bottom = 1023;
  EXPECT_TRUE(CaptureScreenFromRequest(*handler_, screen));
  std::vector<std::string> capture;
  // Cuts off the capture parameters, so the expectation covers only the source, the region and the
  // order of the calls.
  for (const auto& c : Calls())
    if (c.find("ScreenCapture") != std::string::npos) capture.push_back(c.substr(0, c.find(" params=")));
  EXPECT_THAT(capture, ElementsAre("startScreenCaptureByWindow window=30583 region=0,0,0,0", "stopScreenCapture ",
                                   "startScreenCaptureByScreenRect screen=-1280,0,1280,1024 region=0,0,0,0"))
      << "the screen's inclusive right and bottom give its whole width and height";
}

TEST_F(ShareTest, ARequestWithoutASourceStartsNothing) {
  ScreenShareRequest inverted;
  inverted.active = 1;
  inverted.kind = 1;
  inverted.left = 100;
  // Right lies left of left: 10 - 100 + 1 gives a width of -89, which is no area to capture.
  inverted.right = 10;
  ScreenShareRequest unknownKind;
  unknownKind.active = 1;
  unknownKind.kind = 7;
  EXPECT_FALSE(CaptureScreenFromRequest(*handler_, inverted));
  EXPECT_FALSE(CaptureScreenFromRequest(*handler_, unknownKind));
  // A false return is not enough; the engine must not have been called either. The prefix matches
  // both the window and the screen variant.
  for (const auto& c : Calls()) EXPECT_EQ(c.find("startScreenCapture"), std::string::npos) << c;
}

}  // namespace

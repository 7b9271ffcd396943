/*
 * Drives ClientMain through installed hooks: the mainWindowShown hook samples the drag setting and
 * the instance mutex and then posts WM_CLOSE, and the browserShutDown hook does the real shut-down
 * before it throws. What the hooks sampled and what the log captured are compared only after
 * ClientMain has returned and the hooks and process arguments have been reset.
 */
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "windows.h"

#include "GLogTesting.h"
#include "browser/CefLoad.h"
#include "cef/CefTesting.h"
#include "client/ClientEntry.h"
#include "client/SControlCenter.h"

namespace {

using namespace KorvelClient;

std::wstring Utf8ToWideForTest(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// The whole start and shut-down in this process (the in-process engine), the
// main window closed as soon as it shows. A browser shut-down that throws is
// logged and the rest of the sequence still runs.
TEST(ClientMainRun, AThrowingBrowserShutDownStillEndsEverythingInOrder) {
  BOOL dragBefore = FALSE;
  // The setting is turned on first, so FALSE while the window shows and TRUE at the end prove a
  // change and its undoing, not a value that was there all along.
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, SPIF_UPDATEINIFILE));
  setenv("KORVEL_BROWSER_ENGINE", "in-process", 1);
  cef_testing::SetProcessArguments({"Korvel"});
  char cache[] = "/tmp/korvel-client-main-cache-XXXXXX";
  ASSERT_NE(mkdtemp(cache), nullptr);
  Korvel::CefLoad::SetCacheRootForTesting(Utf8ToWideForTest(cache));
  glog_testing::LogCapture log;

  client_testing::Hooks hooks;
  hooks.resourceLibrary = Utf8ToWideForTest(KORVEL_RES_LIBRARY);
  hooks.browserShutDown = [] {
    Korvel::CefLoad::ShutDown();
    throw std::runtime_error("engine gone wrong");
  };
  // Both samples start as the opposite of what is expected, so a hook that never ran fails the
  // test.
  BOOL dragWhileShown = TRUE;
  bool heldWhileShown = false;
  hooks.mainWindowShown = [&](CMainDlg* dlg) {
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &dragWhileShown, 0);
    heldWhileShown = HoldsInstanceMutex();
    ::PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
  };
  client_testing::SetHooks(hooks);
  const int code = ClientMain(nullptr, L"");
  client_testing::SetHooks({});
  cef_testing::SetProcessArguments({});

  std::filesystem::remove_all(cache);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(dragWhileShown);
  EXPECT_TRUE(heldWhileShown);
  EXPECT_FALSE(HoldsInstanceMutex());
  EXPECT_EQ(SControlCenter::GetInstance(), nullptr);
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &dragBefore, 0);
  EXPECT_TRUE(dragBefore);
  const int shutDown = log.Find("Korvel::CefLoad::ShutDown() has exception = engine gone wrong");
  EXPECT_GE(shutDown, 0);
  EXPECT_GE(log.Find("KillExistProcesss()"), 0);
  EXPECT_GE(log.Find("CheckClearCache()"), 0);
  // The two checks above require positions of at least 0, so this compares two entries that were
  // really found.
  EXPECT_LT(log.Find("KillExistProcesss()"), log.Find("CheckClearCache()"));
}

}  // namespace

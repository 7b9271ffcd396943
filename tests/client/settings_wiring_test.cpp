/*
 * Checks that the settings services, the control centre, the login logic and the web API work when
 * joined as in the program. The fixture builds the control centre with the real makers and gives
 * it a plain window as main window. A test then calls a service function, waits for the message
 * that its result posts to that window, and reads the result from the run data or the services.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/DataCenter.h"
#include "client/LoginLogic.h"
#include "client/MainDlg.h"
#include "client/SControlCenter.h"
#include "client/LoginWiring.h"
#include "client/SettingsServices.h"
#include "client/UILogic.h"
#include "client/WebRequest.h"
#include "shared/WaitLimit.h"
#include "support/DialogDriver.h"
#include "support/SettingsService.h"
#include "windows.h"

namespace {

using KorvelClient::CDataCenter;
using KorvelClient::SControlCenter;
using settings_test::Service;
using settings_test::ServiceGet;
using testing::HasSubstr;

HWND MakeMainWindow() {
  HWND hwnd = settings_test::MakePlainWindow(L"main");
  EXPECT_NE(hwnd, nullptr);
  return hwnd;
}

// Waits (bounded) for the message on this thread's window.
bool WaitForMessage(HWND hwnd, UINT message) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvel_test::HangLimitMs());
  while (std::chrono::steady_clock::now() < until) {
    MSG msg;
    // Messages that do not match are removed and dropped, not dispatched. Waiting for one event
    // therefore loses others already queued for this window, so waits must follow the order in
    // which events arrive.
    while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE))
      if (msg.message == message) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The real control centre with the login logic and the web API as the
// program makes them, against the local service.
class SettingsWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Service().ok()) << Service().error();
    // An instance left by an earlier test would not have been built with these makers, so it goes
    // first, and the makers are set before CreateInstance().
    SControlCenter::DestroyInstance();
    SControlCenter::SetServiceMakers(KorvelClient::ControlCenterMakers());
    KorvelClient::FillSettingsServices(services_);
    center_ = SControlCenter::CreateInstance();
    mainWnd_ = MakeMainWindow();
    center_->GetUILogic()->SetMainWnd(mainWnd_);
  }
  // The window is detached and the control centre destroyed before the window goes, so nothing is
  // left to post to a dead handle. center_ is still null if SetUp failed early.
  void TearDown() override {
    if (center_) center_->GetUILogic()->SetMainWnd(nullptr);
    SControlCenter::DestroyInstance();
    // The makers are process-wide; clearing them keeps later tests from getting the real services.
    SControlCenter::SetServiceMakers({});
    DestroyWindow(mainWnd_);
  }

  SControlCenter* center_ = nullptr;
  KorvelClient::MainDlgServices services_;
  HWND mainWnd_ = nullptr;
};

TEST_F(SettingsWiringTest, TheMachineFactsAreInTheRunDataOnceTheControlCentreIsMade) {
  CDataCenter* data = center_->GetDataCenter();
  ASSERT_NE(center_->GetLoginLogic(), nullptr);
  EXPECT_EQ(data->GetFileVersion(), L"1.0.0.0");
  EXPECT_FALSE(data->GetOsBit().empty());
  EXPECT_FALSE(data->GetOsName().empty());
  EXPECT_EQ(services_.identity(), 0);
}

TEST_F(SettingsWiringTest, TheVersionCheckReachesTheMainWindowThroughTheRelay) {
  ASSERT_EQ(ServiceGet("/zel/management/getNewVersionConfig/answer?name=forced"), "ok");
  services_.queryNewVersion();
  ASSERT_TRUE(WaitForMessage(mainWnd_, WM_USER + 1)) << "no version event";
  const KorvelClient::VersionUpdateInfo offer = center_->GetDataCenter()->GetUpdateInfo();
  EXPECT_EQ(offer.hasUpdate, 1);
  EXPECT_EQ(offer.mode, 2);
  EXPECT_EQ(offer.versionText, L"1.0.0.1");
  // The answer outlives this test in the shared service, so it is set back to offering nothing.
  ServiceGet("/zel/management/getNewVersionConfig/answer?name=none");
}

// The web API takes the run data's cookie text when it asks: the home page's
// cookies open the lesson's replies, no cookie gets the refusal.
TEST_F(SettingsWiringTest, TheLoginUserQueryCarriesTheRunDataCookie) {
  center_->GetDataCenter()->SetCookieText("SESSION=placeholder-not-a-credential");
  services_.queryLoginUserForUpload();
  ASSERT_TRUE(WaitForMessage(mainWnd_, WM_USER + 14)) << "no login user";
  CLoginUserInfo user;
  ASSERT_TRUE(services_.loginUser(user));
  EXPECT_TRUE(user.IsValid());

  // Changing only the run data is enough, as the same services and web API are used for both
  // queries.
  center_->GetDataCenter()->SetCookieText("");
  services_.queryLoginUserForUpload();
  EXPECT_TRUE(WaitForMessage(mainWnd_, WM_USER + 15)) << "no failure";
}

}  // namespace

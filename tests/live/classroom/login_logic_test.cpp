// The live program's login logic: the settings it applies before the
// browser starts, and the login user it asks for a log upload, with the UI
// commands its answer raises. The test thread is the UI thread.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "browser/CefLoad.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/ClassRoomUILogic.h"
#include "classroom/DataCenter.h"
#include "classroom/LoginLogic.h"
#include "classroom/UICommand.h"
#include "classroom/UserModels.h"
#include "classroom/WebRequest.h"
#include "common/ConfigIni.h"
#include "common/Convert.h"
#include "common/LogicTransfer.h"
#include "common/ServiceSettings.h"
#include "support/Launch.h"
#include "support/ScratchDir.h"

using ::testing::ElementsAreArray;

namespace {

std::vector<int>* g_commands = nullptr;

LRESULT CALLBACK CommandHostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kUICommandPostMsg || msg == kUICommandSendMsg) {
    auto* p = reinterpret_cast<UICmdParams*>(wp);
    if (g_commands) g_commands->push_back(p->command);
    FreeUICommandRecord(p->command, p->param);
    delete p;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The live window's part: the host command numbers, in the order they came.
class CommandHost : public ILiveUIHost {
 public:
  CommandHost() {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = CommandHostProc;
    cls.lpszClassName = L"KorvelLoginCommandHost";
    RegisterClassExW(&cls);
    hwnd_ = CreateWindowExW(0, L"KorvelLoginCommandHost", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
  }
  ~CommandHost() override { DestroyWindow(hwnd_); }
  HWND GetHostHwnd() const override { return hwnd_; }
  HWND GetTopLayerHwnd() const override { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

class LoginLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No request leaves the process.
    KRV::CServiceSettings::Instance().SetWebHost("127.0.0.1:9");
    center_ = std::make_unique<classroom_test::ScopedControlCenter>(classroom_test::LaunchLine(L"10088"));
    if (CLogicUploader* uploader = center()->GetLogicUploader()) uploader->Stop();
    login_ = center()->GetLoginLogic();
    g_commands = &commands_;
    center()->GetClassRoomUILogic()->SetHost(&host_);
  }
  void TearDown() override {
    center()->GetClassRoomUILogic()->SetHost(nullptr);
    g_commands = nullptr;
    center_.reset();
  }
  SControlCenter* center() { return center_->get(); }
  std::vector<int> Delivered() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    return commands_;
  }

  CommandHost host_;
  std::vector<int> commands_;
  std::unique_ptr<classroom_test::ScopedControlCenter> center_;
  CLoginLogic* login_ = nullptr;
};

struct LoginUserRow {
  const char* name;
  bool ok;
  std::intptr_t flag;
  std::vector<int> commands;
  bool stored;
};

void PrintTo(const LoginUserRow& row, std::ostream* os) { *os << row.name; }

class LoginUserTableTest : public LoginLogicTest, public ::testing::WithParamInterface<LoginUserRow> {};

// The answer comes on a request worker: a failure says so (102) whatever it
// was asked for; a success is kept, and only a log upload's (flag 1) goes on
// to the upload (103).
TEST_P(LoginUserTableTest, TheAnswerIsKeptAndReported) {
  const LoginUserRow& row = GetParam();
  LoginUserInfo info;
  info.userId = 5001;
  info.logName = "student-one";
  std::thread worker([&] { login_->_OnLoginUserInfo(row.ok, row.flag, info); });
  worker.join();
  EXPECT_THAT(Delivered(), ElementsAreArray(row.commands));
  EXPECT_EQ(login_->GetLoginUserInfo()->IsValid(), row.stored);
  if (row.stored) {
    EXPECT_EQ(login_->GetLoginUserInfo()->Get().logName, "student-one");
  }
}

INSTANTIATE_TEST_SUITE_P(Login, LoginUserTableTest,
                         ::testing::Values(LoginUserRow{"FailedForAnUpload", false, 1, {102}, false},
                                           LoginUserRow{"FailedForNothing", false, 0, {102}, false},
                                           LoginUserRow{"ReadyForAnUpload", true, 1, {103}, true},
                                           LoginUserRow{"ReadyForNothing", true, 0, {}, true}),
                         [](const ::testing::TestParamInfo<LoginUserRow>& info) { return info.param.name; });

// A reply the parser cannot read is a failure, never a user.
TEST_F(LoginLogicTest, AMalformedOrIncompleteReplyIsAFailure) {
  for (const char* reply : {"{not json", "{\"code\":0,\"data\":{\"userId\":7}}", "{\"code\":1,\"data\":{}}", ""}) {
    SCOPED_TRACE(reply);
    commands_.clear();
    CWebRequest::OnLoginUserInfoReply(3, "host", "/wx-live/getLoginUserInfo.json", reply, reinterpret_cast<void*>(1));
    EXPECT_THAT(Delivered(), ElementsAreArray({102}));
    EXPECT_FALSE(login_->GetLoginUserInfo()->IsValid());
  }
}

struct SettingsRow {
  const char* name;
  // What the file holds; null: there is no file.
  std::function<void(CConfigIni&)> file;
  bool damaged;
  std::wstring cameraBefore;  // the camera model's name before, its changed flag cleared
  std::wstring camera;
  bool cameraChanged;
  std::wstring micphone;
  int volume;
  bool hardAccelerate;
  bool webgl;
};

void PrintTo(const SettingsRow& row, std::ostream* os) { *os << row.name; }

class ApplySettingsTest : public LoginLogicTest, public ::testing::WithParamInterface<SettingsRow> {};

// The settings file's switches reach the browser, its devices the models; a
// file that cannot be read leaves what was held.
TEST_P(ApplySettingsTest, TheFileBecomesTheSwitchesAndTheDevices) {
  const SettingsRow& row = GetParam();
  testsupport::ScratchDir dir;
  const std::wstring path = dir.WideSub("config.dat");
  if (row.file) {
    CConfigIni writer;
    writer.Load(path);  // no file yet: only the path is kept
    row.file(writer);
    writer.Save();
  }
  if (row.damaged) testsupport::WriteFile(dir.Sub("config.dat"), "not a settings file at all, 37 bytes");
  // What the process held before this load.
  std::shared_ptr<CConfigIni> held = login_->GetConfig();
  held->SetCameraId("held-camera");
  held->SetMicphoneId("held-mic");
  held->SetMicphoneVolume(44);
  held->SetHardAccelerate(true);
  held->SetWebglCompatible(false);
  std::shared_ptr<CCameraModel> camera = center()->GetClassRoomModel()->GetCameraModel();
  camera->SetName(row.cameraBefore);
  camera->SetChanged(false);

  login_->SetSettingsPathForTesting(path);
  login_->_ApplyLocalSettings();

  std::shared_ptr<CMicphoneModel> micphone = center()->GetClassRoomModel()->GetMicphoneModel();
  EXPECT_EQ(camera->GetName(), row.camera);
  EXPECT_TRUE(camera->HasName());
  EXPECT_EQ(camera->IsChanged(), row.cameraChanged);
  EXPECT_EQ(micphone->GetName(), row.micphone);
  EXPECT_EQ(micphone->GetVolume(), row.volume);
  EXPECT_EQ(IsHardwareAccelerate(), row.hardAccelerate);
  EXPECT_EQ(IsWebglCompatible(), row.webgl);
}

INSTANTIATE_TEST_SUITE_P(
    Login, ApplySettingsTest,
    ::testing::Values(
        SettingsRow{"ChosenDevicesAndSwitches",
                    [](CConfigIni& c) {
                      c.SetCameraId("相机-A");
                      c.SetMicphoneId("mic-B");
                      c.SetMicphoneVolume(30);
                      c.SetHardAccelerate(false);
                      c.SetWebglCompatible(true);
                    },
                    false, L"", L"相机-A", true, L"mic-B", 30, false, true},
        SettingsRow{"NoCameraLeavesTheNameEmptyAndUnchanged",
                    [](CConfigIni& c) { c.SetMicphoneId("mic-B"); }, false, L"", L"", false, L"mic-B", 50, true,
                    false},
        SettingsRow{"TheSameCameraAsBeforeIsNoChange", [](CConfigIni& c) { c.SetCameraId("cam-1"); }, false,
                    L"cam-1", L"cam-1", false, L"", 50, true, false},
        SettingsRow{"AnotherCameraThanBeforeIsAChange", [](CConfigIni& c) { c.SetCameraId("cam-2"); }, false,
                    L"cam-1", L"cam-2", true, L"", 50, true, false},
        SettingsRow{"NoFileKeepsTheValuesHeld", nullptr, false, L"", L"held-camera", true, L"held-mic", 44, true,
                    false},
        SettingsRow{"ADamagedFileKeepsTheValuesHeld", nullptr, true, L"", L"held-camera", true, L"held-mic", 44,
                    true, false}),
    [](const ::testing::TestParamInfo<SettingsRow>& info) { return info.param.name; });

// Start applies the settings and builds the user agent, also for a launch
// that named no file version.
TEST_F(LoginLogicTest, StartBuildsTheUserAgentWithoutAFileVersion) {
  testsupport::ScratchDir dir;
  login_->SetSettingsPathForTesting(dir.WideSub("config.dat"));
  Korvel::CefLoad::SetUserAgent(L"");
  center()->GetDataCenter()->SetFileVersion(L"");
  login_->SetIdentity(3);
  login_->Start();
  const std::wstring agent = Korvel::CefLoad::GetUserAgent();
  EXPECT_NE(agent.find(L"korvel_student_"), std::wstring::npos) << WideStringToUtf8(agent);
  EXPECT_NE(agent.find(L"()"), std::wstring::npos) << WideStringToUtf8(agent);
}

}  // namespace

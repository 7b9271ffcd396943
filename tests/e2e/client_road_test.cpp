// The whole road of a class from the main client: the built Korvel shows the
// service's home page, whose script calls enterClassroom; the entry asks the
// live mode with the home page's cookie and starts KorvelLive with the cookie
// on its standard input; KorvelLive enters the lesson, the scripted teacher
// teaches and ends the class; the live window closes and the main window
// comes to the front. Read from the service's record and both programs' logs.
#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/WinHelper.h"
#include "service/LocalService.h"
#include "shared/WaitLimit.h"
#include "support/LiveProcess.h"
#include "support/ScratchDir.h"

namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kCookie[] = "SESSION=placeholder-not-a-credential";

bool ChromiumInstalled() { return access("/usr/bin/chromium", X_OK) == 0; }

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// One GET over https with the service's CA; the status, 0 when none came.
long HttpsGet(const std::string& url, const std::string& caFile) {
  CURL* curl = curl_easy_init();
  if (!curl) return 0;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

// The process whose parent is parent and whose name is name, or -1.
pid_t ChildNamed(pid_t parent, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (stat.substr(open + 1, close - open - 1) != name) continue;
    // After ") S ": the parent's id.
    const long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
    if (ppid == parent) return static_cast<pid_t>(std::stol(pid));
  }
  return -1;
}

// Empty when the file cannot be read, as a process's file is once it ended.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
  }
  return text;
}

// Every process whose program lies in folder.
std::vector<pid_t> ProcessesIn(const std::filesystem::path& folder) {
  std::vector<pid_t> pids;
  std::error_code ec;
  const std::string prefix = folder.string() + "/";
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", linkError).string();
    if (!linkError && exe.rfind(prefix, 0) == 0) pids.push_back(static_cast<pid_t>(std::stol(pid)));
  }
  return pids;
}

// The programs in a folder of this test's own: both programs end or look for
// "their own" processes by their folder, and must never meet the live
// programs other tests run from the build folder at the same time.
std::filesystem::path PrivateProgramFolder(const std::filesystem::path& to) {
  const std::filesystem::path from = std::filesystem::path(KORVEL_CLIENT_PATH).parent_path();
  std::filesystem::create_directories(to);
  for (const char* name : {"Korvel", "KorvelLive", "KorvelRes.pak", "libKorvelRes.so"}) {
    std::error_code ec;
    std::filesystem::create_hard_link(from / name, to / name, ec);
    if (ec) std::filesystem::copy_file(from / name, to / name, std::filesystem::copy_options::overwrite_existing);
  }
  return to;
}

class ClientRoadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (client_ > 0) kill(client_, SIGKILL);
    // Whatever still runs from the test's own folder, a live program the
    // client started included: left running, it would outlive the test.
    if (!bin_.empty())
      for (pid_t pid : ProcessesIn(bin_)) kill(pid, SIGKILL);
    if (client_ > 0) e2e::WaitAtMost(client_, korvel_test::HangLimitMs());
  }

  std::vector<std::string> Record() const {
    std::ifstream in(dir_.Sub("record.jsonl"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool HasAll(const std::string& line, const std::vector<std::string>& fragments) {
    for (const std::string& f : fragments) {
      if (line.find(f) == std::string::npos) return false;
    }
    return true;
  }
  int RecordIndex(const std::vector<std::string>& fragments) const {
    const std::vector<std::string> lines = Record();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (HasAll(lines[i], fragments)) return static_cast<int>(i);
    }
    return -1;
  }
  // Waits, up to limitMs, for done().
  static bool WaitFor(const std::function<bool()>& done, int limitMs = korvel_test::HangLimitMs()) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }
  bool WaitForRecord(const std::vector<std::string>& fragments, int limitMs = korvel_test::HangLimitMs()) const {
    return WaitFor([&] { return RecordIndex(fragments) >= 0; }, limitMs);
  }
  bool WaitForLog(pid_t pid, const std::string& fragment) const {
    return WaitFor([&] { return e2e::IndexOf(e2e::ReadLog(pid, bin_ / "Logs"), fragment) >= 0; });
  }

  testsupport::ScratchDir dir_;
  std::filesystem::path bin_;
  pid_t client_ = -1;
  pid_t live_ = -1;
};

TEST_F(ClientRoadTest, FromTheHomePageThroughTheClassAndBackToTheMainWindow) {
  if (!ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  service::LocalServiceOptions options;
  options.lessonFile = std::string(KORVEL_SOURCE_DIR) + "/testing/service/lessons/whole-class/lesson.json";
  options.recordFile = dir_.Sub("record.jsonl");
  options.playTeacher = true;
  service::LocalService svc(options);
  ASSERT_TRUE(svc.ok()) << svc.error();
  // The home page's next load clicks "Enter the class" as the student would.
  ASSERT_EQ(HttpsGet(svc.HttpsUrl("/clientLogin/press?button=enterClassroom"), svc.caFile()), 200);

  bin_ = PrivateProgramFolder(dir_.Sub("bin"));
  client_ = e2e::StartProgram((bin_ / "Korvel").string(), {},
                              {"KORVEL_WEB_HOST=" + svc.HttpsHost(), "KORVEL_OPS_HOST=" + svc.HttpsHost(),
                               "KORVEL_CA_BUNDLE=" + svc.caFile(), "KORVEL_WS_CA_BUNDLE=" + svc.caFile(),
                               "KORVEL_MEDIA_HUB=" + svc.hubSocket(), "KORVEL_BROWSER_ENGINE=chromium"});
  ASSERT_GT(client_, 0);

  // 1. The home page with its login cookie.
  ASSERT_TRUE(WaitForRecord({"\"path\":\"/clientLogin\"", "\"status\":200"})) << "no home page";
  // 2. Its script called enterClassroom.
  ASSERT_TRUE(WaitForLog(client_, "-----------> enterClassroom = 10088")) << "the page never entered";
  // 3. The cookie step ended and the live mode was asked with the cookie.
  ASSERT_TRUE(WaitForLog(client_, "CMainDlg::EnterClassSteps -> cookies are in"));
  ASSERT_TRUE(WaitForLog(client_, "CLoginLogic::OpenLiveRoom() -> Success!")) << "the live program was not started";
  // 4. KorvelLive runs as the client's child and entered with the handed cookie.
  ASSERT_TRUE(WaitFor([&] { return (live_ = ChildNamed(client_, "KorvelLive")) > 0; }));
  const std::string cmdline = ReadAll("/proc/" + std::to_string(live_) + "/cmdline");
  ASSERT_FALSE(cmdline.empty()) << "the live program " << live_ << " ended at once; its log:\n"
                                << testing::PrintToString(e2e::ReadLog(live_, bin_ / "Logs")) << "\nthe client's log:\n"
                                << testing::PrintToString(e2e::ReadLog(client_, bin_ / "Logs"));
  EXPECT_THAT(cmdline, HasSubstr("loginCookies=stdin,"));
  EXPECT_THAT(cmdline, HasSubstr("lessonID=10088,"));
  EXPECT_THAT(cmdline, Not(HasSubstr(ScrambleHexString(kCookie))));
  EXPECT_THAT(cmdline, Not(HasSubstr("placeholder-not-a-credential")));
  ASSERT_TRUE(WaitForRecord({"\"path\":\"/wx-live/getClassroomInfo.json\"", "\"cookie\":true", "\"status\":200"}))
      << "the live program did not enter with the cookie";
  // 5. The scripted teacher taught and ended the class.
  ASSERT_TRUE(WaitForRecord({"\"event\":\"teacherEnd\""}, 2 * korvel_test::HangLimitMs()));
  EXPECT_GE(RecordIndex({"\"event\":\"teacherEnd\"", "\"ok\":true"}), 0) << testing::PrintToString(Record());
  // 6. The student closes the live window after the class end.
  kill(live_, SIGTERM);
  // Not this test's child: the client reaps it.
  EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists("/proc/" + std::to_string(live_)); }))
      << "the live program did not end";
  const std::vector<std::string> liveLog = e2e::ReadLog(live_, bin_ / "Logs");
  live_ = -1;
  // 7. The main window heard the close and came to the front.
  EXPECT_TRUE(WaitForLog(client_, "CMainDlg -> the live window closed; the main window comes to the front"));
  // 8. The student closes the main window: the client ends, its browser with it.
  HWND mainWnd = FindWindowW(L"SOUIHOST", L"Korvel客户端");
  ASSERT_NE(mainWnd, nullptr) << "no main window";
  ASSERT_TRUE(PostMessageW(mainWnd, WM_CLOSE, 0, 0));
  const pid_t client = client_;
  ASSERT_EQ(e2e::WaitAtMost(client, korvel_test::HangLimitMs()), 0);
  client_ = -1;  // reaped
  EXPECT_TRUE(WaitForLog(client, "browser engine: Chromium stopped"));

  // In order: the main client's question before the live program's.
  const int clientAsked = RecordIndex({"\"path\":\"/wx-live/getLiveMode.json\"", "\"cookie\":true"});
  const int liveAsked = RecordIndex({"\"path\":\"/wx-live/getClassroomInfo.json\"", "\"cookie\":true"});
  EXPECT_GE(clientAsked, 0);
  EXPECT_GT(liveAsked, clientAsked);
  // No cookie, scrambled or not, in either program's log.
  const std::vector<std::string> clientLog = e2e::ReadLog(client, bin_ / "Logs");
  for (const std::string& secret : {std::string(kCookie), ScrambleHexString(kCookie)}) {
    EXPECT_THAT(clientLog, Each(Not(HasSubstr(secret))));
    EXPECT_THAT(liveLog, Each(Not(HasSubstr(secret))));
  }
}

}  // namespace

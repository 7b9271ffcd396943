/*
 * Runs a Browser on Chromium against a local service whose pages lie in a temporary folder. SetUp
 * brings up folder, service, engine and browser in that order, and TearDown takes them down again,
 * browser first and folder last. A test writes a page, loads its URL and pumps the run loop until
 * a condition holds, such as one read from the messages that page_ has gathered. Apart from this,
 * a walk over /proc finds the processes below a given one.
 */
#include "support/ChromiumPage.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <map>

#include "browser/BridgeOrigin.h"
#include "browser/ClientAppEx.h"
#include "cef/CefTesting.h"
#include "platform/cef/src/ChromiumEngine.h"
#include "shared/TestFolder.h"

bool FrameNotingBrowser::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                  CefProcessId source, CefRefPtr<CefProcessMessage> message) {
  // Noted before the base class handles it, so a message the base refuses is listed too. Without a
  // frame the entry ends in a bare " @".
  frames.push_back(message->GetName().ToString() + " @" + (frame ? frame->GetURL().ToString() : ""));
  return Korvel::Browser::OnProcessMessageReceived(browser, frame, source, message);
}

void ChromiumPageTest::SetUp() {
  // A skip or a failed assertion here still leads to TearDown, which therefore copes with members
  // that were not set yet.
  if (cef_engine::ChromiumProgram().empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  dir_ = std::filesystem::temp_directory_path() / korvel_test::TestFolderName("korvel_chromium_page_");
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_ / "files");
  service::LocalServiceOptions options;
  options.filesDir = (dir_ / "files").string();
  svc_ = std::make_unique<service::LocalService>(options);
  ASSERT_TRUE(svc_->ok()) << svc_->error();
  // The service host is the one the programs are set up with; the same
  // service under its address is another origin.
  Korvel::BridgeOrigin::SetHostsForTesting({svc_->HttpsHost("localhost")});
  setenv("KORVEL_BROWSER_ENGINE", "chromium", 1);
  cef_testing::SetProcessArguments({"Korvel"});
  StartEngine();
  MakeBrowser();
}

void ChromiumPageTest::StartEngine() {
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.cache_path = (dir_ / "cache").string();
  settings.ca_file = svc_->caFile();
  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, new ClientAppEx(), nullptr));
  // Set only past the assertion, so StopEngine shuts down only an engine that did start.
  started_ = true;
}

void ChromiumPageTest::StopEngine() {
  if (browser_) browser_->CloseBrowser();
  if (started_) CefShutdown();
  started_ = false;
}

void ChromiumPageTest::MakeBrowser() {
  browser_ = new FrameNotingBrowser();
  browser_->SetHostWnd(&page_);
  browser_->SetMessageHandler(&sink_);
  ASSERT_TRUE(browser_->CreateBrowser());
}

void ChromiumPageTest::TearDown() {
  StopEngine();
  browser_ = nullptr;
  cef_testing::SetProcessArguments({});
  setenv("KORVEL_BROWSER_ENGINE", "in-process", 1);
  Korvel::BridgeOrigin::SetHostsForTesting({});
  svc_.reset();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void ChromiumPageTest::Write(const std::string& name, const std::string& html) {
  // The unnamed stream closes at the end of the statement, so the page is fully written before a
  // Load that follows.
  std::ofstream(dir_ / "files" / name) << html;
}

void ChromiumPageTest::Load(const std::string& url) { browser_->LoadUrl(std::wstring(url.begin(), url.end()).c_str()); }

std::string ChromiumPageTest::Trusted(const std::string& path) const { return svc_->HttpsUrl(path, "localhost"); }

bool ChromiumPageTest::PumpUntil(const std::function<bool()>& done, int seconds) {
  return cef_testing::RunLoopUntil(done, seconds);
}

bool ChromiumPageTest::LoadEnded() const {
  for (const auto& m : page_.messages) {
    // The list keeps growing: after a second Load the first load end still counts, unless the test
    // empties page_.messages.
    if (m.message == Korvel::kMsgLoadEnd) return true;
  }
  return false;
}

bool ChromiumPageTest::Titled(const std::wstring& title) const {
  for (const auto& m : page_.messages) {
    if (m.message == Korvel::kMsgTitleChange && m.text == title) return true;
  }
  return false;
}

std::string ChromiumPageTest::Dump(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "\n  " + l;
  return out;
}

std::vector<pid_t> DescendantsWith(pid_t root, const std::string& arg) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> cmdline;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces and brackets.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    // For "12 (a) b) S 7" the last bracket leaves " S 7": state S, parent 7. A zombie (Z) has
    // already ended.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || state == 'Z') continue;
    // A process that ends while it is read fails the read (ESRCH), which
    // the stream reports by throwing: it is simply not among the living.
    try {
      std::ifstream cl(e.path() / "cmdline", std::ios::binary);
      // The arguments stay separated by null characters, so arg has to lie within a single
      // argument to be found.
      cmdline[pid] = std::string((std::istreambuf_iterator<char>(cl)), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    parent[pid] = ppid;
  }
  std::vector<pid_t> out;
  for (const auto& [pid, text] : cmdline) {
    if (text.find(arg) == std::string::npos) continue;
    // With 200 under root 100 and 300 under 200, pid 300 climbs to 200, then 100, and matches. The
    // climb starts at the parent, so root itself is not returned; a parent absent from the map
    // ends it.
    for (pid_t p = parent[pid]; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

/*
 * Starts programs with posix_spawn and then follows them by pid: through waitpid, through the log
 * files whose first line names the process, and through their top-level windows. Both start
 * functions take the child's environment from ChildEnvironment, so parent and child agree on
 * folders. An exit status can be collected once. Whichever of Wait, WaitAtMost, FindLiveWindow or
 * the guard's destructor sees the end first takes it, and a later call for that pid finds no
 * child.
 */
#include "support/LiveProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "win32/detail/desktop.h"
#include "shared/WaitLimit.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kLiveWindowTitle[] = L"Korvel直播教室";

// A match at position 0 is a prefix test. The "=" in the second argument keeps "TEMP=" from
// matching "TEMPDIR=/x".
bool HasName(const std::string& item, const std::string& nameAndEquals) { return item.rfind(nameAndEquals, 0) == 0; }

}  // namespace

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> own = {"KORVEL_RUNTIME_DIR=" + win32::detail::RuntimeDir(),
                                  "KORVEL_USER_DIR=" + win32::detail::UserDataDir()};
  // The program's temporary folder (downloads, the reward cache) is this
  // test process's own: nothing cached by an earlier run, the user's or another test's.
  bool temp = false;
  for (const std::string& item : extra) temp = temp || HasName(item, "TEMP=");
  // Static, so one folder serves each child this process starts. It is not added when the caller
  // brings a TEMP of its own.
  static const std::string tempDir = win32::detail::PrivateFolder("temp");
  if (!temp && !tempDir.empty()) own.push_back("TEMP=" + tempDir);
  own.insert(own.end(), extra.begin(), extra.end());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string item = *e;
    // This variable is dropped from the inherited set even when nothing replaces it; a child gets
    // it only through extra.
    bool replaced = HasName(item, "KORVEL_PRIVATE_DESKTOP=");
    // "TEMP=/x" is cut to "TEMP=" and removes the inherited TEMP. Items of extra must contain "=":
    // without one, npos + 1 is 0 and the empty name would match each inherited variable.
    for (const std::string& mine : own) replaced = replaced || HasName(item, mine.substr(0, mine.find('=') + 1));
    if (!replaced) env.push_back(item);
  }
  env.insert(env.end(), own.begin(), own.end());
  return env;
}

// With WNOHANG, 0 means the child still runs, so only then is it killed; the second waitpid
// collects it so that no zombie stays. A child that already ended is collected by the first call,
// and one the test has waited for gives -1, so its old pid gets no signal.
ChildGuard::~ChildGuard() {
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

fs::path LogFolder() { return fs::path(KORVEL_LIVE_PATH).parent_path() / "Logs"; }

std::vector<fs::path> LogFilesOf(pid_t pid, const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The leading ", process " and the match at the line's end make the number exact: 12 matches
  // neither 112 nor 123.
  const std::string tag = ", process " + std::to_string(pid);
  // With the error code overload a folder that does not exist yet gives an empty list instead of
  // an exception.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path());
    std::string first;
    if (std::getline(in, first) && first.ends_with(tag)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> ReadLog(pid_t pid, const fs::path& folder) {
  std::vector<std::string> lines;
  for (const fs::path& file : LogFilesOf(pid, folder)) {
    std::ifstream in(file);
    std::string first;
    // Drops the first line, which names the process and is no log entry.
    std::getline(in, first);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

pid_t Start(const std::string& cmdLine, const std::string& input, Standard standard,
            const std::vector<std::string>& environment) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (standard == Standard::Closed) {
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addclose(&actions, fd);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  }
  // Runs after the dup2, in the order the actions were added. If the child kept a copy of the
  // write end, its standard input would not reach end of file when the parent closes its own.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::string path = KORVEL_LIVE_PATH;
  std::string arg = cmdLine;
  // The launch command line travels as one argument, spaces included; no shell splits it.
  char* argv[] = {path.data(), arg.data(), nullptr};
  std::vector<std::string> envText = ChildEnvironment(environment);
  std::vector<char*> envp;
  // These pointers refer into envText, which must stay unchanged until posix_spawn has returned.
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return -1;
  }
  // Small enough for the pipe's buffer, so this never waits on the child.
  if (!input.empty()) {
    ssize_t written = write(fds[1], input.data(), input.size());
    (void)written;
  }
  // Closing the last write end is what tells the child its input is complete.
  close(fds[1]);
  return pid;
}

pid_t StartProgram(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a read there ends at once instead of taking the test's own
  // input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = ChildEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// A child killed by SIGKILL (9) gives 128 + 9 = 137. A pid that is no child of this process, or
// was already waited for, gives -1.
int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Polls every 20 ms and counts the sleeps, not the clock. The child is left running when the limit
// passes, and a limit of 0 gives -1 without a look.
int WaitAtMost(pid_t pid, int limitMs) {
  for (int waited = 0; waited < limitMs; waited += 20) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

HWND FindLiveWindow(pid_t pid) {
  for (int waited = 0; waited < korvel_test::HangLimitMs(); waited += 50) {
    HWND wnd = nullptr;
    // Passing the last match back in continues the search behind it, so windows of other processes
    // with the same title are stepped over.
    while ((wnd = FindWindowExW(nullptr, wnd, L"SOUIHOST", kLiveWindowTitle)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(wnd, &owner);
      if (static_cast<pid_t>(owner) == pid && IsWindowVisible(wnd)) return wnd;
    }
    int status = 0;
    // Stops early when the child has ended. This call also takes the exit status, so a later Wait
    // for this pid gives -1.
    if (waitpid(pid, &status, WNOHANG) == pid) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

int IndexOf(const std::vector<std::string>& lines, const std::string& fragment) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(fragment) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace e2e

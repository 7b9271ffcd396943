// Test helper: the stand-in's helper program as a child process with pipes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "shared/WaitLimit.h"

extern char** environ;

namespace wintest {

// The private runtime folder of this test process (support/runtime_dir.cpp).
const std::string& TestRuntimeDir();
// Its private user data folder (registry, system parameters).
const std::string& TestUserDir();

class Child {
 public:
  // env: NAME=value entries replacing or adding to this process's; "NAME="
  // with nothing after it removes NAME.
  explicit Child(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (auto& change : env)
        replaced = replaced || entry.compare(0, change.find('=') + 1, change, 0, change.find('=') + 1) == 0;
      if (!replaced) envText.push_back(entry);
    }
    for (auto& change : env)
      if (change.back() != '=') envText.push_back(change);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    std::vector<std::string> all{KORVEL_WIN32_HELPER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    out_ = out[0];
    in_ = in[1];
  }
  ~Child() {
    Kill();
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
  }
  // Ends the child's input (the helper's "until-eof" modes end then) and
  // waits for it.
  int CloseInputAndWait() {
    if (in_ >= 0) close(in_);
    in_ = -1;
    return Wait();
  }
  pid_t Pid() const { return pid_; }

  // One line of the child's output; empty when it ended or said nothing for
  // a long time (a safety limit, not a timing check).
  std::string ReadLine() {
    std::string line;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, korvel_test::HangLimitMs()) <= 0) return line;
      char c;
      if (read(out_, &c, 1) != 1) return line;
      if (c == '\n') return line;
      line.push_back(c);
    }
  }
  void Kill() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  int Wait() {
    int status = 0;
    if (pid_ > 0 && !waited_) {
      waitpid(pid_, &status, 0);
      waited_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return code_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  bool waited_ = false;
  int code_ = -1;
};

}  // namespace wintest

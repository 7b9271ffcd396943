// Test helpers for file code: a second user and ended processes, usable by
// any suite (CI runs as root, where permission bits stop nothing).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include "shared/WaitLimit.h"

namespace filetest {

// A pid that is surely not running: a child that has ended and been reaped.
inline pid_t EndedPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

// Runs fn in a child process, waiting at most timeoutMs (then it is killed);
// as root the child first becomes the user "nobody", so it may not write into
// folders of this user that are not open to all. True when fn returned true.
inline bool RunInChild(const std::function<bool()>& fn, bool asOtherUser, int timeoutMs = korvel_test::HangLimitMs()) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (asOtherUser && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    _exit(fn() ? 0 : 1);
  }
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd ready{pidfd, POLLIN, 0};
  const bool ended = pidfd >= 0 && poll(&ready, 1, timeoutMs) == 1;
  if (pidfd >= 0) close(pidfd);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool RunAsOtherUser(const std::function<bool()>& fn) { return RunInChild(fn, true); }

}  // namespace filetest

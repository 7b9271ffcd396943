// Waiting for a process of this machine to end, for the tests of the browser
// child's end.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

// Waits up to seconds for the process to end; true when it did (or was
// already gone).
inline bool ProcessGone(pid_t pid, int seconds) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  int r = poll(&p, 1, seconds * 1000);
  close(fd);
  return r == 1;
}

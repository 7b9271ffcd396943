// The kernel object behind a process handle. Not for system code.
#pragma once

#include <memory>

#include "win32/detail/kernel.h"

namespace win32::detail {

struct EndWatch;

// A process named by its id, held through a pidfd (so a reused id is never
// mistaken for it). Signalled once the process has ended; a wait on it is
// woken by the end itself (a thread blocked on the pidfd), never by polling.
class ProcessObject : public KernelObject {
 public:
  // pidfd: from pidfd_open, owned from here on; -1 for a child whose end
  // its reaper reports.
  ProcessObject(DWORD pid, DWORD access, int pidfd);
  ~ProcessObject() override;
  bool IsSignaled() const override;
  void BeginWait() override;
  DWORD Pid() const { return pid_; }
  DWORD Access() const { return access_; }

 private:
  DWORD pid_;
  DWORD access_;
  mutable bool ended_ = false;
  std::shared_ptr<EndWatch> watch_;  // shared with the thread watching the end
  bool watching_ = false;
};

// A new handle on another process; null (ERROR_INVALID_PARAMETER) when it
// does not run.
HANDLE OpenProcessHandle(DWORD pid, DWORD access);

}  // namespace win32::detail

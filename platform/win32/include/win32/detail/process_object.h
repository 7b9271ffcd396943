// The kernel object behind a process handle. Not for system code.
#pragma once

#include "win32/detail/kernel.h"

namespace win32::detail {

// A process named by its id. Signalled once the process has ended.
class ProcessObject : public KernelObject {
 public:
  ProcessObject(DWORD pid, DWORD access) : pid_(pid), access_(access) {}
  bool IsSignaled() const override;
  DWORD Pid() const { return pid_; }
  DWORD Access() const { return access_; }

 private:
  DWORD pid_;
  DWORD access_;
};

// Another process's end is seen only by looking: from the first call on,
// waits are woken every few milliseconds to look again.
void WatchProcessEnds();

}  // namespace win32::detail

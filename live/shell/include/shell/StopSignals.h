// SIGTERM, SIGINT and SIGHUP end the live program as a close of its window
// does, so that its own shut-down runs and restores what it changed (one
// its starter set to be ignored stays ignored). The
// handler only writes one byte to a pipe; a watcher thread turns it into a
// WM_CLOSE posted to the window. Made, given the window and destroyed on the
// UI thread; one at a time per process. The window pointer is guarded by
// the object's mutex.
#pragma once

#include <windows.h>

#include <csignal>
#include <mutex>
#include <thread>

class CStopSignals {
 public:
  // Installs the handlers and starts the watcher; on failure the signals keep
  // their previous handling.
  CStopSignals();
  // Restores the previous handlers and ends the watcher.
  ~CStopSignals();
  CStopSignals(const CStopSignals&) = delete;
  CStopSignals& operator=(const CStopSignals&) = delete;

  // The window a signal closes; a signal that came before it closes it at once.
  void SetWindow(HWND wnd);

 private:
  void Watch();
  void CloseWindowLocked();

  static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction previous_[3] = {};
  bool handled_[3] = {false, false, false};
  bool installed_ = false;
  int pipe_[2] = {-1, -1};
  std::thread watcher_;
  std::mutex mutex_;
  HWND wnd_ = nullptr;
  bool pending_ = false;
};

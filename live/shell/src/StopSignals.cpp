#include "shell/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "GLog.h"

namespace {

// The write end of the current object's pipe; -1 when none is installed.
std::atomic<int> g_signalPipe{-1};

void OnStopSignal(int signo) {
  const int saved = errno;
  const int fd = g_signalPipe.load();
  if (fd >= 0) {
    const char byte = static_cast<char>(signo);
    ssize_t written = write(fd, &byte, 1);
    (void)written;  // a full pipe already holds a close
  }
  errno = saved;
}

}  // namespace

CStopSignals::CStopSignals() {
  if (pipe2(pipe_, O_CLOEXEC) != 0) {
    pipe_[0] = pipe_[1] = -1;
    GLog::ErrorLog("CStopSignals -> no pipe; stop signals keep their default");
    return;
  }
  fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
  int expected = -1;
  if (!g_signalPipe.compare_exchange_strong(expected, pipe_[1])) {
    GLog::ErrorLog("CStopSignals -> already installed");
    return;
  }
  watcher_ = std::thread([this] { Watch(); });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // A signal its starter chose to ignore (nohup, a background job) stays ignored.
  for (int i = 0; i < 3; ++i) {
    sigaction(kSignals[i], nullptr, &previous_[i]);
    handled_[i] = previous_[i].sa_handler != SIG_IGN;
    if (handled_[i]) sigaction(kSignals[i], &action, nullptr);
  }
  installed_ = true;
}

CStopSignals::~CStopSignals() {
  if (installed_) {
    for (int i = 0; i < 3; ++i) {
      if (handled_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
    }
    g_signalPipe.store(-1);
  }
  if (watcher_.joinable()) {
    // A zero byte ends the watcher; a blocking write, as the pipe is drained.
    const char stop = 0;
    fcntl(pipe_[1], F_SETFL, 0);
    ssize_t written = write(pipe_[1], &stop, 1);
    (void)written;
    watcher_.join();
  }
  for (int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}

void CStopSignals::SetWindow(HWND wnd) {
  std::lock_guard<std::mutex> lock(mutex_);
  wnd_ = wnd;
  if (pending_) CloseWindowLocked();
}

void CStopSignals::CloseWindowLocked() {
  if (wnd_ == nullptr) {
    pending_ = true;
    return;
  }
  pending_ = false;
  PostMessageW(wnd_, WM_CLOSE, 0, 0);
}

void CStopSignals::Watch() {
  for (;;) {
    char byte = 0;
    const ssize_t n = read(pipe_[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == 0) return;
    GLog::InfoLogFmt("CStopSignals -> signal %d: closing the live window", int(static_cast<unsigned char>(byte)));
    std::lock_guard<std::mutex> lock(mutex_);
    CloseWindowLocked();
  }
}

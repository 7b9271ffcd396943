// The browser child, its pipe and the defensive reading of its messages.
#include "DevToolsPipe.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "Engine.h"
#include "GLog.h"

extern char** environ;

namespace cef_engine {

void CJsonDelete::operator()(cJSON* json) const { cJSON_Delete(json); }

// The strings are copied out, but params and result stay pointers into the tree that root owns, so
// they are good only while the message lives. Moving the message hands over the tree without
// moving its nodes, which lets it pass through the inbox.
std::optional<DevToolsMessage> ParseDevToolsMessage(std::string_view text, std::string& why) {
  if (text.size() > kMaxDevToolsMessage) {
    why = "message too large";
    return std::nullopt;
  }
  DevToolsMessage m;
  m.root.reset(cJSON_ParseWithLength(text.data(), text.size()));
  if (!m.root || !cJSON_IsObject(m.root.get())) {
    why = "not a JSON object";
    return std::nullopt;
  }
  const cJSON* root = m.root.get();
  if (const cJSON* id = cJSON_GetObjectItemCaseSensitive(root, "id")) {
    // An id that is no number becomes -1 and fails the range test, and the negated test refuses
    // NaN too. So 7 passes, while 0, 7.5 and 2147483648 do not, and m.id stays 0 only when there
    // was no id.
    double v = cJSON_IsNumber(id) ? id->valuedouble : -1;
    if (!(v >= 1 && v <= 2147483647.0) || std::floor(v) != v) {
      why = "bad id";
      return std::nullopt;
    }
    m.id = static_cast<long>(v);
  }
  if (const cJSON* method = cJSON_GetObjectItemCaseSensitive(root, "method")) {
    if (!cJSON_IsString(method) || !method->valuestring) {
      why = "bad method";
      return std::nullopt;
    }
    m.method = method->valuestring;
  }
  if (const cJSON* session = cJSON_GetObjectItemCaseSensitive(root, "sessionId")) {
    if (!cJSON_IsString(session) || !session->valuestring) {
      why = "bad sessionId";
      return std::nullopt;
    }
    m.sessionId = session->valuestring;
  }
  // An id decides that this is a reply, even if a method is present as well, and an error is taken
  // before any result.
  if (m.id > 0) {
    if (const cJSON* error = cJSON_GetObjectItemCaseSensitive(root, "error")) {
      const cJSON* message = cJSON_GetObjectItemCaseSensitive(error, "message");
      if (!cJSON_IsObject(error) || !cJSON_IsString(message) || !message->valuestring) {
        why = "bad error";
        return std::nullopt;
      }
      m.isError = true;
      m.errorText = message->valuestring;
      return m;
    }
    const cJSON* result = cJSON_GetObjectItemCaseSensitive(root, "result");
    if (!cJSON_IsObject(result)) {
      why = "reply without result";
      return std::nullopt;
    }
    m.result = result;
    return m;
  }
  if (m.method.empty()) {
    why = "neither reply nor event";
    return std::nullopt;
  }
  // An event may come without params; the pointer then stays null and the receiver has to allow
  // for that.
  const cJSON* params = cJSON_GetObjectItemCaseSensitive(root, "params");
  if (params && !cJSON_IsObject(params)) {
    why = "bad params";
    return std::nullopt;
  }
  m.params = params;
  return m;
}

// The bytes may be cut anywhere, so partial_, skipping_ and skipped_ carry over between calls. Fed
// "{}", a NUL and "{", it reports "{}" and keeps "{" until a later call brings the rest.
void MessageSplitter::Feed(std::string_view bytes, const std::function<void(std::string&&)>& onMessage,
                           const std::function<void(size_t)>& onOversized) {
  while (!bytes.empty()) {
    size_t nul = bytes.find('\0');
    std::string_view piece = bytes.substr(0, nul);
    if (skipping_) {
      skipped_ += piece.size();
    } else if (partial_.size() + piece.size() > kMaxDevToolsMessage) {
      // The part held so far is given back and later pieces are only counted, so an endless
      // message cannot grow the buffer. One of exactly the limit still passes.
      skipping_ = true;
      skipped_ = partial_.size() + piece.size();
      partial_.clear();
      partial_.shrink_to_fit();
    } else {
      partial_.append(piece);
    }
    if (nul == std::string_view::npos) return;
    if (skipping_) {
      onOversized(skipped_);
      skipping_ = false;
      skipped_ = 0;
    } else {
      onMessage(std::move(partial_));
      // A moved-from string has unspecified content, so it is emptied before the next message is
      // appended.
      partial_.clear();
    }
    bytes.remove_prefix(nul + 1);
  }
}

// With no grace a child still running is killed at once. The reader must be joined here, since
// destroying a joinable std::thread ends the program.
DevToolsPipe::~DevToolsPipe() { Stop("", 0); }

// One socket serves both directions, so toChild_ and fromChild_ are the same descriptor. True
// means only that the fork worked: a program that cannot be executed shows up later as a closed
// pipe and exit code 127.
bool DevToolsPipe::Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                         LoopWaker& waker, std::string& error) {
  if (pid_ > 0 || argv.empty()) {
    error = pid_ > 0 ? "already started" : "no program";
    return false;
  }
  // Everything the child needs is made before the fork: after it only
  // async-signal-safe calls run.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // The "=" is part of the comparison, so an entry for PATHS does not displace PATH.
    for (const auto& x : extraEnv) replaced = replaced || x.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> cargv, cenv;
  // These arrays only point into argv and env, so neither may change before execve; the closing
  // null is how execve finds the end.
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  int fds[2];
  // A socket, not a pipe: writes to a child that is gone fail instead of
  // raising SIGPIPE.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    error = std::string("socketpair: ") + std::strerror(errno);
    return false;
  }
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    if (devNull >= 0) close(devNull);
    return false;
  }
  if (pid == 0) {
    // Its own group, so Stop can end the browser's helpers with it.
    setpgid(0, 0);
    // The signal follows the forking thread, not the process. That is the
    // UI thread, which alone starts, runs and stops the engine: it outlives
    // every child it starts (Stop ends the child first), and a child whose
    // UI thread ended without Stop has nobody left to serve.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal would ever come; a changed parent id
    // reveals that.
    if (getppid() != parent) _exit(127);
    // The descriptor is first copied to 10 or above, so that neither dup2 can overwrite its own
    // source. The copies on 3 and 4 come without close-on-exec and so survive execve.
    int end = fcntl(fds[1], F_DUPFD, 10);
    if (end < 0 || dup2(end, 3) < 0 || dup2(end, 4) < 0) _exit(127);
    if (devNull >= 0) {
      dup2(devNull, 0);
      dup2(devNull, 1);
      dup2(devNull, 2);
    }
    close_range(5, ~0U, 0);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  if (devNull >= 0) close(devNull);
  // While the parent held the child's end too, read would never report end of file after the child
  // is gone.
  close(fds[1]);
  pid_ = pid;
  toChild_ = fds[0];
  fromChild_ = fds[0];
  waker_ = &waker;
  closed_ = false;
  // Started last, because the loop uses fromChild_ and waker_ from its first message on.
  reader_ = std::thread([this] { ReadLoop(); });
  return true;
}

void DevToolsPipe::ReadLoop() {
  MessageSplitter splitter;
  std::vector<char> buf(1 << 16);
  auto onMessage = [this](std::string&& text) {
    std::string why;
    std::optional<DevToolsMessage> m = ParseDevToolsMessage(text, why);
    if (!m) {
      GLog::ErrorLogFmt("browser engine: dropped a malformed protocol message (%zu bytes): %s", text.size(),
                        why.c_str());
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inbox_.push_back(std::move(*m));
    }
    // Only after the message is queued and the lock released; woken earlier, the loop could find
    // the inbox empty and go back to sleep.
    waker_->Wake();
  };
  auto onOversized = [](size_t n) {
    GLog::ErrorLogFmt("browser engine: dropped an oversized protocol message (%zu bytes)", n);
  };
  for (;;) {
    ssize_t n = read(fromChild_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file; any other error ends the loop as well, and an unfinished message is
    // dropped.
    if (n <= 0) break;
    splitter.Feed(std::string_view(buf.data(), static_cast<size_t>(n)), onMessage, onOversized);
  }
  // Set before the wake, so that the loop it brings round already sees Closed() as true.
  closed_ = true;
  waker_->Wake();
}

bool DevToolsPipe::Send(const std::string& json) {
  if (toChild_ < 0 || closed_) return false;
  std::string out = json;
  out.push_back('\0');
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = send(toChild_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Swaps the whole queue out, so the caller works through the messages without holding up the
// reader.
std::deque<DevToolsMessage> DevToolsPipe::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(inbox_, {});
}

int DevToolsPipe::Stop(const std::string& closeCommand, int graceMs) {
  if (pid_ <= 0) return -1;
  if (!closeCommand.empty()) Send(closeCommand);
  // Waits without reaping: while the leader is an unreaped child of ours its
  // pid (and so its group's id) cannot be given to another process, so the
  // group kill below reaches only the browser's own helpers.
  bool exited = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
      exited = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    struct timespec ts{0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  // The group goes too: helpers the browser started must not stay behind.
  kill(-pid_, SIGKILL);
  // A child that has not reached its setpgid yet has no group of its own, and the group kill
  // misses it.
  if (!exited) kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Ends a read that is still blocked, without which the join could hang. The close waits until
  // after the join, so the reader never uses a descriptor number that was given out again.
  shutdown(fromChild_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  close(fromChild_);
  toChild_ = fromChild_ = -1;
  pid_ = -1;
  return status;
}

}  // namespace cef_engine

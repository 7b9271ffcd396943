// The browser child and the pipe its protocol runs over: JSON messages
// separated by NUL, commands on the child's fd 3, replies and events on fd 4.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct cJSON;

namespace cef_engine {

class LoopWaker;

// Larger messages (a screencast picture is the largest the engine asks for)
// are dropped whole.
constexpr size_t kMaxDevToolsMessage = 16u << 20;

struct CJsonDelete {
  void operator()(cJSON* json) const;
};
using JsonPtr = std::unique_ptr<cJSON, CJsonDelete>;

// One message read from the pipe. A reply has id > 0 and result or error; an
// event has a method and params. params and result point into root.
struct DevToolsMessage {
  JsonPtr root;
  long id = 0;
  std::string method;
  std::string sessionId;
  const cJSON* params = nullptr;
  const cJSON* result = nullptr;
  bool isError = false;
  std::string errorText;
};

// Null with why set when the text is no protocol message (not an object, id
// not a positive integer, method or sessionId not a string, neither a reply
// nor an event, an error without a message).
std::optional<DevToolsMessage> ParseDevToolsMessage(std::string_view text, std::string& why);

// Cuts a byte stream into NUL-terminated messages; a message longer than
// kMaxDevToolsMessage is skipped up to its NUL and reported once.
class MessageSplitter {
 public:
  // Calls onMessage for each whole message and onOversized for each dropped one.
  void Feed(std::string_view bytes, const std::function<void(std::string&&)>& onMessage,
            const std::function<void(size_t)>& onOversized);

 private:
  std::string partial_;
  bool skipping_ = false;
  size_t skipped_ = 0;
};

// The child browser process. Start and Stop on one thread (the UI thread);
// Send from that thread too; the reader thread only pushes into the inbox,
// guarded by mutex_.
class DevToolsPipe {
 public:
  ~DevToolsPipe();
  // argv[0] is the program. extraEnv entries ("NAME=value") replace the
  // program's own. The child gets a parent-death signal before it execs, so it
  // never outlives this process. waker is woken after each queued message.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, LoopWaker& waker,
             std::string& error);
  // Writes one message and its NUL; false when the child is gone.
  bool Send(const std::string& json);
  // Messages read so far, in order.
  std::deque<DevToolsMessage> Take();
  // True once the child closed its end.
  bool Closed() const { return closed_; }
  // closeCommand is sent first (when not empty); after graceMs the child is
  // killed, with its process group, and reaped. Joins the reader. Returns
  // the child's wait status, -1 when there was none. Safe to call twice.
  int Stop(const std::string& closeCommand, int graceMs);
  pid_t Pid() const { return pid_; }

 private:
  void ReadLoop();

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  LoopWaker* waker_ = nullptr;
  std::thread reader_;
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::deque<DevToolsMessage> inbox_;  // guarded by mutex_
};

}  // namespace cef_engine

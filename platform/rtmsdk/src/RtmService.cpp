#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rtmsdk/IAgoraRtmService.h"
#include "rtmsdk/RtmTesting.h"

namespace {

using namespace agora::rtm;

// One service's event thread: runs queued sink calls in order. Its own mutex
// guards the queue.
class EventThread {
 public:
  EventThread() : thread_([this] { Run(); }) {}
  ~EventThread() { Stop(); }

  void Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }
  // Drops what is still queued and joins the thread (not from itself).
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();
      cv_.notify_all();
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    else if (thread_.joinable()) thread_.detach();
  }
  bool Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty() && !busy_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      fn();
      lock.lock();
      busy_ = false;
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  bool busy_ = false;
  std::thread thread_;
};

class Message : public IMessage {
 public:
  explicit Message(std::string text = "") : text_(std::move(text)) {}
  void setText(const char* text) override { text_ = text ? text : ""; }
  const char* getText() const override { return text_.c_str(); }
  void release() override { delete this; }

 private:
  std::string text_;
};

class Service;

class Channel : public IChannel {
 public:
  Channel(Service* service, std::string id, IChannelEventHandler* handler)
      : service_(service), id_(std::move(id)), handler_(handler) {}
  int join() override;
  int leave() override;
  int sendMessage(const IMessage* message, const SendMessageOptions& options) override;
  const char* getId() const override { return id_.c_str(); }
  void release() override {}  // kept until the service is released

  Service* service_;
  const std::string id_;
  IChannelEventHandler* const handler_;
  bool joined_ = false;  // guarded by the bus mutex
};

struct Script {
  int result;
  int eventCode;
};

// The in-process bus of every service. `mutex` guards everything.
struct Bus {
  std::mutex mutex;
  std::set<Service*> services;
  std::vector<std::string> calls;
  std::map<std::string, std::deque<Script>> scripts;
  std::function<int(const std::string&, const std::string&, const std::string&)> rule;
  long long nextMessageId = 1;

  // Under mutex.
  Script Next(const std::string& op) {
    auto& q = scripts[op];
    if (q.empty()) return {0, 0};
    Script s = q.front();
    q.pop_front();
    return s;
  }
};

Bus& TheBus() {
  static Bus* bus = new Bus();
  return *bus;
}

class Service : public IRtmService {
 public:
  Service() {
    std::lock_guard<std::mutex> lock(TheBus().mutex);
    TheBus().services.insert(this);
  }
  ~Service() override { Detach(); }

  int initialize(const char* appId, IRtmServiceEventHandler* handler) override {
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> lock(bus.mutex);
    bus.calls.push_back("initialize");
    const Script s = bus.Next("initialize");
    if (s.result != 0) return s.result;
    if (!appId || !*appId || !handler) return RTM_ERR_INVALID_ARGUMENT;
    appId_ = appId;
    handler_ = handler;
    return 0;
  }

  int setLogFile(const char* path) override {
    std::lock_guard<std::mutex> lock(TheBus().mutex);
    TheBus().calls.push_back(std::string("setLogFile(") + (path ? path : "") + ")");
    return 0;
  }

  int login(const char* token, const char* userId) override {
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> lock(bus.mutex);
    const std::string account = userId ? userId : "";
    bus.calls.push_back("login(" + account + ")");
    const Script s = bus.Next("login");
    if (s.result != 0) return s.result;
    if (!handler_) return RTM_ERR_NOT_INITIALIZED;
    int code = s.eventCode;
    if (code == 0) {
      if (bus.rule) code = bus.rule(appId_, token ? token : "", account);
      else if (account.empty()) code = RTM_ERR_INVALID_ARGUMENT;
    }
    if (code != 0) {
      PostLocked([h = handler_, code] { h->onLoginFailure(code); });
      return 0;
    }
    // A second login of the account pushes the first out.
    for (Service* other : bus.services) {
      if (other != this && other->loggedIn_ && other->appId_ == appId_ && other->account_ == account) {
        other->DropLocked();
        other->PostLocked([h = other->handler_] {
          h->onConnectionStateChanged(CONNECTION_STATE_ABORTED, CONNECTION_CHANGE_REASON_REMOTE_LOGIN);
        });
      }
    }
    account_ = account;
    loggedIn_ = true;
    PostLocked([h = handler_] { h->onLoginSuccess(); });
    return 0;
  }

  int logout() override {
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> lock(bus.mutex);
    bus.calls.push_back("logout");
    if (!handler_) return RTM_ERR_NOT_INITIALIZED;
    DropLocked();
    PostLocked([h = handler_] { h->onLogout(0); });
    return 0;
  }

  IChannel* createChannel(const char* channelId, IChannelEventHandler* handler) override {
    std::lock_guard<std::mutex> lock(TheBus().mutex);
    const std::string id = channelId ? channelId : "";
    TheBus().calls.push_back("createChannel(" + id + ")");
    if (id.empty() || !handler) return nullptr;
    channels_.push_back(std::make_unique<Channel>(this, id, handler));
    return channels_.back().get();
  }

  IMessage* createMessage() override { return new Message(); }

  void release(bool) override {
    {
      std::lock_guard<std::mutex> lock(TheBus().mutex);
      TheBus().calls.push_back("release");
    }
    delete this;
  }

  // Under the bus mutex: out of the bus and every channel.
  void DropLocked() {
    loggedIn_ = false;
    for (auto& c : channels_) c->joined_ = false;
  }
  void PostLocked(std::function<void()> fn) { events_.Post(std::move(fn)); }
  bool Idle() { return events_.Idle(); }

  // No post reaches this service once it is off the bus.
  void Detach() {
    {
      std::lock_guard<std::mutex> lock(TheBus().mutex);
      DropLocked();
      TheBus().services.erase(this);
    }
    events_.Stop();
  }

  std::string appId_;
  IRtmServiceEventHandler* handler_ = nullptr;
  std::string account_;
  bool loggedIn_ = false;
  std::vector<std::unique_ptr<Channel>> channels_;
  EventThread events_;
};

int Channel::join() {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> lock(bus.mutex);
  bus.calls.push_back("join(" + id_ + ")");
  const Script s = bus.Next("join");
  if (s.result != 0) return s.result;
  int code = s.eventCode;
  if (code == 0 && !service_->loggedIn_) code = RTM_ERR_NOT_LOGGED_IN;
  if (code != 0) {
    service_->PostLocked([h = handler_, code] { h->onJoinFailure(code); });
    return 0;
  }
  joined_ = true;
  service_->PostLocked([h = handler_] { h->onJoinSuccess(); });
  return 0;
}

int Channel::leave() {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> lock(bus.mutex);
  bus.calls.push_back("leave(" + id_ + ")");
  joined_ = false;
  service_->PostLocked([h = handler_] { h->onLeave(0); });
  return 0;
}

int Channel::sendMessage(const IMessage* message, const SendMessageOptions& options) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> lock(bus.mutex);
  const std::string text = message && message->getText() ? message->getText() : "";
  bus.calls.push_back("sendMessage(" + id_ + "," + text + "," + (options.enableOfflineMessaging ? "1" : "0") +
                      (options.enableHistoricalMessaging ? "1" : "0") + ")");
  const long long id = bus.nextMessageId++;
  if (!joined_ || !service_->loggedIn_) {
    service_->PostLocked([h = handler_, id] { h->onSendMessageResult(id, RTM_ERR_NOT_LOGGED_IN); });
    return 0;
  }
  const std::string sender = service_->account_;
  for (Service* other : bus.services) {
    if (other == service_ || !other->loggedIn_ || other->appId_ != service_->appId_) continue;
    for (auto& c : other->channels_) {
      if (!c->joined_ || c->id_ != id_) continue;
      other->PostLocked([h = c->handler_, sender, text] {
        Message m(text);
        h->onMessageReceived(sender.c_str(), &m);
      });
    }
  }
  service_->PostLocked([h = handler_, id] { h->onSendMessageResult(id, 0); });
  return 0;
}

}  // namespace

agora::rtm::IRtmService* createRtmService() {
  {
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> lock(bus.mutex);
    bus.calls.push_back("create");
    if (bus.Next("create").result != 0) return nullptr;
  }
  return new Service();
}

namespace rtm_testing {

std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lock(TheBus().mutex);
  return TheBus().calls;
}

void ClearCalls() {
  std::lock_guard<std::mutex> lock(TheBus().mutex);
  TheBus().calls.clear();
}

void ScriptResult(const std::string& op, int result, int count, int eventCode) {
  std::lock_guard<std::mutex> lock(TheBus().mutex);
  for (int i = 0; i < count; ++i) TheBus().scripts[op].push_back({result, eventCode});
}

void SetLoginRule(std::function<int(const std::string&, const std::string&, const std::string&)> rule) {
  std::lock_guard<std::mutex> lock(TheBus().mutex);
  TheBus().rule = std::move(rule);
}

bool InjectConnectionState(const std::string& account, int state, int reason) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> lock(bus.mutex);
  for (Service* s : bus.services) {
    if (!s->loggedIn_ || s->account_ != account) continue;
    if (state == CONNECTION_STATE_ABORTED) s->DropLocked();
    s->PostLocked([h = s->handler_, state, reason] { h->onConnectionStateChanged(state, reason); });
    return true;
  }
  return false;
}

bool WaitEventsDrained(unsigned limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    bool idle = true;
    {
      std::lock_guard<std::mutex> lock(TheBus().mutex);
      for (Service* s : TheBus().services) idle = idle && s->Idle();
    }
    if (idle) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void Reset() {
  std::lock_guard<std::mutex> lock(TheBus().mutex);
  TheBus().calls.clear();
  TheBus().scripts.clear();
  TheBus().rule = nullptr;
}

}  // namespace rtm_testing

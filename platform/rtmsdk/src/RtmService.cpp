/*
 * Turns messaging calls into hub messages, and hub answers into sink calls on a thread of each
 * service. Calls such as login and join are first recorded in the process-wide registry, may then
 * consume a scripted outcome, and otherwise go through the service's link to a socket hub or the
 * shared in-process one. Answers return through Deliver and the event queue to Dispatch, which
 * picks the service's handler, a channel's handler or the one stored for a send. initialize has to
 * succeed before login or logout is accepted, and release ends the service together with its
 * channels.
 */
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

#include "mediahub/HubSocket.h"
#include "platform/rtcsdk/src/HubSetting.h"
#include "mediahub/RtmHub.h"
#include "rtmsdk/RtmService.h"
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
    // After Stop, posts are dropped, because no thread will run them.
    if (stop_) return;
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }
  // Drops what is still queued and joins the thread.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();
      cv_.notify_all();
    }
    // Waits for a task already running, so its sink has returned before Stop does. The joinable
    // test lets Stop run twice, as when ~Service calls it and ~EventThread follows.
    if (thread_.joinable()) thread_.join();
  }
  bool Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A task leaves the queue before it runs, so busy_ is needed to count the one in progress.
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
      // Unlocked while the task runs, so a sink may cause further posts and a slow one does not
      // hold up hub deliveries.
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
  // Declared last so that the thread starts only after the mutex, queue and flags it uses are
  // constructed.
  std::thread thread_;
};

class Message : public IMessage {
 public:
  explicit Message(std::string text = "") : text_(std::move(text)) {}
  void setText(const char* text) override { text_ = text ? text : ""; }
  const char* getText() const override { return text_.c_str(); }
  // Fits only messages made by createMessage; the one Dispatch builds on its stack must not be
  // released.
  void release() override { delete this; }

 private:
  std::string text_;
};

// One scripted outcome. A non-zero result is returned by the call itself and wins over eventCode,
// which only login and join look at.
struct Script {
  int result;
  int eventCode;
};

class Service;

// The process's record of calls and scripts, and its services. `mutex`
// guards everything.
struct Registry {
  std::mutex mutex;
  std::set<Service*> services;
  std::vector<std::string> calls;
  std::map<std::string, std::deque<Script>> scripts;
  long long nextMessageId = 1;

  // Takes the oldest outcome scripted for op; with none left it gives {0, 0}, which callers read
  // as carrying on normally. After ScriptResult("join", 5, 2), two joins return 5 and the third is
  // sent to the hub.
  Script Next(const std::string& op) {
    std::lock_guard<std::mutex> lock(mutex);
    auto& q = scripts[op];
    if (q.empty()) return {0, 0};
    Script s = q.front();
    q.pop_front();
    return s;
  }
  void Call(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(text);
  }
};

Registry& TheRegistry() {
  // Never deleted, so services and threads still alive at process exit can go on using it.
  static Registry* registry = new Registry();
  return *registry;
}

// The in-process hub with its messaging side, for services of this process
// when no hub socket is set.
struct LocalHub {
  mediahub::Hub hub;
  mediahub::RtmHubSide* side = nullptr;
  LocalHub() {
    auto s = std::make_unique<mediahub::RtmHubSide>(hub);
    // The plain pointer is taken before ownership moves to the hub; the test hooks reach the side
    // through it later.
    side = s.get();
    hub.AddSide("rtm.", std::move(s));
  }
};

LocalHub& TheLocalHub() {
  static LocalHub* hub = new LocalHub();
  return *hub;
}

// A thin handle whose calls go out through the owning service. service_ is a plain pointer and the
// service owns the channel, so neither may be used after the service's release.
class Channel : public IChannel {
 public:
  Channel(Service* service, std::string id, IChannelEventHandler* handler)
      : service_(service), id_(std::move(id)), handler_(handler) {}
  int join() override;
  int leave() override;
  int sendMessage(const IMessage* message, const SendMessageOptions& options) override;
  const char* getId() const override { return id_.c_str(); }
  void release() override {}  // kept until the service is released

  Service* const service_;
  const std::string id_;
  IChannelEventHandler* const handler_;
};

// The SDK's service over a hub link. What the hub sends comes to Deliver
// (with the hub's lock held) and is only queued for the event thread, where
// the sinks are called. mutex_ guards the channel list and the account.
class Service : public IRtmService, public mediahub::IHubPeer {
 public:
  Service() {
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    TheRegistry().services.insert(this);
  }
  ~Service() override {
    // No delivery once the link is gone; then no sink call once the thread is.
    link_.reset();
    events_.Stop();
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    // WaitEventsDrained holds this mutex while it asks each service for Idle, so a service cannot
    // vanish during that loop. Members are destroyed only after this body, so events_ still
    // answers until then.
    TheRegistry().services.erase(this);
  }

  int initialize(const char* appId, IRtmServiceEventHandler* handler) override {
    TheRegistry().Call("initialize");
    const Script s = TheRegistry().Next("initialize");
    if (s.result != 0) return s.result;
    if (!appId || !*appId || !handler) return RTM_ERR_INVALID_ARGUMENT;
    // The same setting the media kit reads; empty: the in-process hub.
    const std::string socket = rtcsdk::HubSocketFromSetting();
    // Held in a local until the connection exists, so a failed one leaves the earlier App ID,
    // handler and link as they were.
    std::unique_ptr<mediahub::IHubLink> link;
    if (socket.empty()) {
      link = TheLocalHub().hub.Connect(this);
    } else {
      std::string error;
      link = mediahub::ConnectToHub(socket, this, error);
      if (!link) return RTM_ERR_FAILED;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    appId_ = appId;
    handler_ = handler;
    link_ = std::move(link);
    return 0;
  }

  int setLogFile(const char* path) override {
    TheRegistry().Call(std::string("setLogFile(") + (path ? path : "") + ")");
    return 0;
  }

  int login(const char* token, const char* userId) override {
    const std::string account = userId ? userId : "";
    TheRegistry().Call("login(" + account + ")");
    const Script s = TheRegistry().Next("login");
    // Checked before the link, so a test can script a failure even for a service that was never
    // initialized.
    if (s.result != 0) return s.result;
    if (!link_) return RTM_ERR_NOT_INITIALIZED;
    if (s.eventCode != 0) {
      const int code = s.eventCode;
      // Posted rather than called, so the failure arrives on the event thread as a hub answer
      // would, and nothing is sent. With {0, 103} login returns 0 and onLoginFailure(103) follows.
      events_.Post([h = handler_, code] { h->onLoginFailure(code); });
      return 0;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set when the request goes out, not when the hub accepts it, and logout leaves it in place.
      account_ = account;
    }
    link_->Send(mediahub::Message("rtm.login")
                    .SetText("appId", appId_)
                    .SetText("token", token ? token : "")
                    .SetText("account", account));
    return 0;
  }

  int logout() override {
    TheRegistry().Call("logout");
    if (!link_) return RTM_ERR_NOT_INITIALIZED;
    link_->Send(mediahub::Message("rtm.logout"));
    return 0;
  }

  IChannel* createChannel(const char* channelId, IChannelEventHandler* handler) override {
    const std::string id = channelId ? channelId : "";
    TheRegistry().Call("createChannel(" + id + ")");
    if (id.empty() || !handler) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // Owned by the list through a pointer, so the returned address stays valid as the list grows.
    // A repeated id makes a second object instead of returning the first.
    channels_.push_back(std::make_unique<Channel>(this, id, handler));
    return channels_.back().get();
  }

  IMessage* createMessage() override { return new Message(); }

  // The argument is ignored, as the destructor joins the event thread either way. Must not be
  // called from a sink, which runs on that very thread.
  void release(bool) override {
    TheRegistry().Call("release");
    delete this;
  }

  void Deliver(const mediahub::Message& m) override {
    // The task holds its own copy of the message, since it runs after this call has returned.
    // Capturing this is sound because the destructor stops the thread before the members go.
    events_.Post([this, m] { Dispatch(m); });
  }

  // Without a link the message is dropped silently; login and logout test link_ themselves to
  // report that case.
  void Send(const mediahub::Message& m) {
    if (link_) link_->Send(m);
  }
  void PostEvent(std::function<void()> fn) { events_.Post(std::move(fn)); }
  bool Idle() { return events_.Idle(); }
  std::string Account() {
    std::lock_guard<std::mutex> lock(mutex_);
    return account_;
  }

 private:
  // Event thread: the sink calls for what the hub said.
  void Dispatch(const mediahub::Message& m) {
    const int code = int(m.Int("code"));
    if (m.type == "rtm.login.result") {
      if (code == 0) handler_->onLoginSuccess();
      else handler_->onLoginFailure(code);
    } else if (m.type == "rtm.logout.result") {
      handler_->onLogout(code);
    } else if (m.type == "rtm.state") {
      handler_->onConnectionStateChanged(int(m.Int("state")), int(m.Int("reason")));
    } else if (m.type == "rtm.join.result" || m.type == "rtm.leave.result" || m.type == "rtm.message") {
      // HandlersOf has released mutex_ by the time the loop runs, so these sinks may call
      // createChannel.
      for (IChannelEventHandler* h : HandlersOf(m.Text("channel"))) {
        if (m.type == "rtm.message") {
          // Lives only for this callback, so a sink that wants the text later has to copy it.
          Message text(m.Text("text"));
          h->onMessageReceived(m.Text("from").c_str(), &text);
        } else if (m.type == "rtm.leave.result") {
          h->onLeave(code);
        } else if (code == 0) {
          h->onJoinSuccess();
        } else {
          h->onJoinFailure(code);
        }
      }
    } else if (m.type == "rtm.send.result") {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = pendingSends_.find(m.Int("id"));
      // An id that is unknown or already answered is ignored; erasing the entry below gives each
      // send at most one result.
      if (it == pendingSends_.end()) return;
      IChannelEventHandler* h = it->second;
      pendingSends_.erase(it);
      h->onSendMessageResult(m.Int("id"), code);
    }
  }

  // The latest channel object of that id receives its events.
  std::vector<IChannelEventHandler*> HandlersOf(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Searched from the back because createChannel appends. An older object with the same id gets
    // no more join, leave or message events, but still the results of its own sends, which
    // pendingSends_ routes.
    for (auto it = channels_.rbegin(); it != channels_.rend(); ++it) {
      if ((*it)->id_ == id) return {(*it)->handler_};
    }
    return {};
  }

 public:
  void AddPendingSend(long long id, IChannelEventHandler* h) {
    std::lock_guard<std::mutex> lock(mutex_);
    pendingSends_[id] = h;
  }

 private:
  std::mutex mutex_;
  std::string appId_;
  std::string account_;
  IRtmServiceEventHandler* handler_ = nullptr;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::map<long long, IChannelEventHandler*> pendingSends_;
  EventThread events_;
  std::unique_ptr<mediahub::IHubLink> link_;  // last: goes first
};

// A return of 0 means only that the request was started; the outcome comes later as onJoinSuccess
// or onJoinFailure.
int Channel::join() {
  TheRegistry().Call("join(" + id_ + ")");
  const Script s = TheRegistry().Next("join");
  if (s.result != 0) return s.result;
  if (s.eventCode != 0) {
    const int code = s.eventCode;
    service_->PostEvent([h = handler_, code] { h->onJoinFailure(code); });
    return 0;
  }
  service_->Send(mediahub::Message("rtm.join").SetText("channel", id_));
  return 0;
}

int Channel::leave() {
  TheRegistry().Call("leave(" + id_ + ")");
  service_->Send(mediahub::Message("rtm.leave").SetText("channel", id_));
  return 0;
}

int Channel::sendMessage(const IMessage* message, const SendMessageOptions& options) {
  const std::string text = message && message->getText() ? message->getText() : "";
  // The two options are recorded as adjacent digits, offline first: text "hi" to channel "room"
  // with only offline messaging on gives "sendMessage(room,hi,10)".
  TheRegistry().Call("sendMessage(" + id_ + "," + text + "," + (options.enableOfflineMessaging ? "1" : "0") +
                     (options.enableHistoricalMessaging ? "1" : "0") + ")");
  long long id = 0;
  {
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    // Numbered across the whole process, so sends from different services never share an id.
    id = TheRegistry().nextMessageId++;
  }
  // Registered before sending, because the answer may be dispatched before Send returns and would
  // otherwise find no handler.
  service_->AddPendingSend(id, handler_);
  service_->Send(mediahub::Message("rtm.send").SetText("channel", id_).SetText("text", text).Set("id", id));
  return 0;
}

}  // namespace

agora::rtm::IRtmService* createRtmService() {
  TheRegistry().Call("create");
  // Any non-zero scripted result means null here; its value is not passed on.
  if (TheRegistry().Next("create").result != 0) return nullptr;
  return new Service();
}

namespace rtm_testing {

std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  return TheRegistry().calls;
}

void ClearCalls() {
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  TheRegistry().calls.clear();
}

void ScriptResult(const std::string& op, int result, int count, int eventCode) {
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  // Entries queue behind those already scripted for op, and a count of zero or less adds none.
  for (int i = 0; i < count; ++i) TheRegistry().scripts[op].push_back({result, eventCode});
}

void SetLoginRule(std::function<int(const std::string&, const std::string&, const std::string&)> rule) {
  // Reaches only the in-process hub, creating it on first use; services connected through a socket
  // are unaffected.
  TheLocalHub().side->SetLoginRule(std::move(rule));
}

bool InjectConnectionState(const std::string& account, int state, int reason) {
  return TheLocalHub().side->InjectConnectionState(account, state, reason);
}

bool WaitEventsDrained(unsigned limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // Polls about once a millisecond. A limit of 0 returns false without looking, and with no
  // services the first pass returns true.
  while (std::chrono::steady_clock::now() < end) {
    bool idle = true;
    {
      std::lock_guard<std::mutex> lock(TheRegistry().mutex);
      for (Service* s : TheRegistry().services) idle = idle && s->Idle();
    }
    if (idle) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void Reset() {
  {
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    TheRegistry().calls.clear();
    TheRegistry().scripts.clear();
  }
  // Called after the registry mutex is released, so that lock is not held while entering the hub.
  // Running services and the message id counter are left alone.
  TheLocalHub().side->SetLoginRule(nullptr);
}

}  // namespace rtm_testing

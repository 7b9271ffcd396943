/*
 * Simulates an Agora IRtcEngine without real media: calls are recorded, media settings are kept as
 * plain state, and channel traffic goes as messages to a mediahub hub. An engine call first passes
 * through Enter, which logs it and may return a preset result, then changes state under mutex_ and
 * sends to the hub with that lock released. Hub messages come back through Deliver onto event
 * thread 0, where HandleHub turns them into handler callbacks; RunTimers adds the timed ones on
 * the same thread. Callbacks run with no engine lock held, so a handler may call straight back
 * into the engine. The link has its own linkMutex_, which is not nested with mutex_. The hooks at
 * the end let tests preset results, inject events, swap the hub and wait for quiet.
 */
#include "FakeEngine.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "HubSetting.h"
#include "mediahub/HubSocket.h"
#include "mediahub/RtcHub.h"
#include "win32/clock.h"
#include "win32/sync.h"
#include "win32/viewcontent.h"

namespace rtcsdk {

using agora::rtc::uid_t;
using mediahub::Message;

namespace {

// Lock order: AnyEngineShows takes an engine's mutex_ while holding this one, so code that holds
// an engine's mutex_ must not take this.
std::mutex g_registryMutex;  // guards g_engines, g_hub
std::set<FakeEngine*> g_engines;
mediahub::Hub* g_hub = nullptr;

// Gives "key=value " with a trailing space so that pieces can be joined with +; Enter trims the
// last one. Arg("role", 1) + Arg("uid", 7) is logged as "role=1 uid=7".
std::string Arg(const char* key, const std::string& value) { return std::string(key) + "=" + value + " "; }
std::string Arg(const char* key, long long value) { return Arg(key, std::to_string(value)); }
std::string Text(const char* text) { return text ? text : ""; }
std::string ViewText(const void* view) { return std::to_string(reinterpret_cast<std::uintptr_t>(view)); }

// Pictures of windows ask which user a view shows, of every engine in turn.
std::optional<std::uint32_t> AnyEngineShows(HWND view) {
  std::lock_guard<std::mutex> lock(g_registryMutex);  // engines stay while it is held
  // The first engine with a match answers; the set is ordered by address, so when two engines bind
  // the same view the choice between them is arbitrary.
  for (FakeEngine* engine : g_engines) {
    if (auto uid = engine->ViewShowsUser(view)) return *uid;
  }
  return std::nullopt;
}

}  // namespace

// ---- event threads ----

EventThread::EventThread(std::function<std::uint64_t(std::vector<std::function<void()>>&)> timers)
    : timers_(std::move(timers)), wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  // Started in the body, when all members are built, because Run uses the mutex, the queue and the
  // event at once.
  thread_ = std::thread([this] { Run(); });
}

// Joins the thread, so it has to run on some other thread. Run looks at stop_ before it takes the
// queue, so tasks still queued at this point are dropped, while a batch already taken is finished
// first.
EventThread::~EventThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  SetEvent(wake_);
  thread_.join();
  CloseHandle(wake_);
}

// Tasks run in the order they were posted. Posting only takes the queue lock for a moment, so it
// may be done from a task or while the engine's mutex_ is held, as CheckFramesLocked does.
void EventThread::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  SetEvent(wake_);
}

// Makes Run go round once more and ask timers_ again. Needed after a timer was set or brought
// forward from outside the loop, since the thread may be asleep until a later time or without end.
void EventThread::Wake() { SetEvent(wake_); }

// Waits until the queue is empty, no batch is running and timerDue reports nothing; false means
// limitMs ran out first. Called from a task on this same thread it cannot succeed, because
// running_ stays true until that task returns.
bool EventThread::WaitIdle(unsigned limitMs, const std::function<bool()>& timerDue) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (queue_.empty() && !running_) {
      // timerDue takes the engine's mutex_, and engine code posts here while holding that mutex_.
      // Calling it with this lock held would take the two in opposite orders and could deadlock.
      lock.unlock();
      const bool due = timerDue && timerDue();
      lock.lock();
      // Checked again because tasks may have been posted while the lock was released.
      if (!due && queue_.empty() && !running_) return true;
      // A timer is due or work has arrived, so the thread is woken to deal with it rather than
      // sleep on.
      SetEvent(wake_);
    }
    // Waits in slices of at most 5 ms, because timerDue follows win32::ClockNowMs, and a change of
    // that clock does not signal idle_. The limit itself is measured on steady_clock.
    if (idle_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= until) {
      return false;
    }
  }
}

void EventThread::Run() {
  while (true) {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      tasks.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
      queue_.clear();
      // Set even when no tasks were taken, so WaitIdle does not report idle while the timers are
      // still being worked out.
      running_ = true;
    }
    // Run without the lock, so that tasks can post more; those wait for the next round.
    for (auto& task : tasks) task();
    std::uint64_t next = 0;
    if (timers_) {
      std::vector<std::function<void()>> due;
      // Asked after the tasks, so a time set by a task of this round already counts in next. The
      // due work runs after next was computed, so work that sets a new time must call Wake, as
      // Redial does.
      next = timers_(due);
      for (auto& task : due) task();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
      if (stop_) return;
      // Work posted meanwhile is taken at once, without sleeping and without announcing idle.
      if (!queue_.empty()) continue;
    }
    idle_.notify_all();
    // With next at 0 there is no timer, and only the event ends the sleep.
    DWORD waitMs = INFINITE;
    if (next != 0) {
      const std::uint64_t now = win32::ClockNowMs();
      // A time already reached gives no wait, and one 250 ms ahead gives 250. The cap of a day
      // keeps the difference within a DWORD and clear of INFINITE; after a capped wait the loop
      // simply computes the rest.
      waitMs = next <= now ? 0 : DWORD(std::min<std::uint64_t>(next - now, 24u * 3600 * 1000));
    }
    // The event resets itself on one wait and stays set until then, so a SetEvent made between the
    // unlock above and this wait is not lost.
    if (waitMs != 0) WaitForSingleObject(wake_, waitMs);
  }
}

// ---- engine ----

FakeEngine::FakeEngine(bool processEngine) : processEngine_(processEngine) {
  // Thread 0 carries hub messages, timers and queued callbacks, which keeps them in one order.
  // Thread 1 has no timers and serves only Fire.
  threads_[0] = std::make_unique<EventThread>([this](auto& due) { return RunTimers(due); });
  threads_[1] = std::make_unique<EventThread>(nullptr);
  static std::once_flag registered;
  // The query covers every engine through g_engines, so one registration does for the whole
  // process.
  std::call_once(registered, [] { win32::SetVideoViewQuery(&AnyEngineShows); });
  std::lock_guard<std::mutex> lock(g_registryMutex);
  g_engines.insert(this);
}

FakeEngine::~FakeEngine() {
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // Taken out first: a view query holds the registry lock throughout, so after this no query can
    // reach the engine while it is torn down.
    g_engines.erase(this);
  }
  // No redial installs a link after this; the link goes before the threads
  // its reader posts to.
  closing_.store(true);
  std::unique_ptr<mediahub::IHubLink> link;
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    link = std::move(link_);
  }
  link.reset();
  threads_[0].reset();
  threads_[1].reset();
}

// Gives null for an engine of another class. The hooks below use the result unchecked, so they
// must be given an engine created here.
FakeEngine* AsFake(agora::rtc::IRtcEngine* engine) { return dynamic_cast<FakeEngine*>(engine); }

// Logs the call and returns the result preset by SetResult, or 0. The second number counts the
// uses left: with {-3, 2} two calls return -3 and the second erases the entry, so the third
// returns 0. At -1 the entry stays. Callers leave their state alone on a nonzero result.
int FakeEngine::Enter(const std::string& name, const std::string& args) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string trimmed = args;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  calls_.push_back({name, trimmed});
  auto it = results_.find(name);
  if (it == results_.end()) return 0;
  const int result = it->second.first;
  if (it->second.second > 0 && --it->second.second == 0) results_.erase(it);
  return result;
}

void FakeEngine::Remember(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_[key] = value;
}

// Posts a callback to thread 0 instead of running it, so this may be called with mutex_ held.
void FakeEngine::Queue(SinkCall fn) {
  threads_[0]->Post([this, fn = std::move(fn)] { CallSink(fn); });
}

// Copies the handler pointer under the lock and calls it after, since the handler may call engine
// methods that take mutex_. Without a handler the event is dropped.
void FakeEngine::CallSink(const SinkCall& fn) {
  IRtcEngineEventHandler* sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sink = sink_;
  }
  if (sink) fn(*sink);
}

// Milliseconds since joinStartMs_, which only joinChannel sets; a rejoin after a lost hub
// therefore still counts from the user's own join.
int FakeEngine::Elapsed() const { return int(win32::ClockNowMs() - joinStartMs_); }

int FakeEngine::initialize(const agora::rtc::RtcEngineContext& context) {
  // The App ID is a secret of the lesson: only whether one was given is kept.
  const int r = Enter("initialize", Arg("sink", context.eventHandler ? 1 : 0) +
                                         Arg("appIdBytes", (long long)Text(context.appId).size()));
  if (r != 0) return r;
  // Accepts 1 to 127 characters and gives -2 otherwise. The call has been logged by then, but
  // neither the handler nor initialized_ has changed.
  if (!context.appId || !*context.appId || std::char_traits<char>::length(context.appId) > 127) return -2;
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = context.eventHandler;
  // Kept because the join message carries it, both here in joinChannel and when Redial joins
  // again.
  appId_ = context.appId;
  initialized_ = true;
  return 0;
}

void FakeEngine::release(bool sync) {
  Enter("release", Arg("sync", sync));
  // An engine from CreateEngine deletes itself here and must not be used afterwards. The
  // process-wide one stays, and later createRtcEngine calls return it again.
  if (!processEngine_) delete this;
}

int FakeEngine::setChannelProfile(int profile) {
  const int r = Enter("setChannelProfile", Arg("profile", profile));
  if (r == 0) Remember("channelProfile", std::to_string(profile));
  return r;
}

int FakeEngine::setClientRole(int role) {
  const int r = Enter("setClientRole", Arg("role", role));
  if (r == 0) Remember("clientRole", std::to_string(role));
  return r;
}

// Checks and claims the join, makes sure there is a link, then sends rtc.join. A return of 0 only
// means the join was started: success is reported by HandleHub when rtc.joined arrives, and a
// failed connection also comes as an event.
int FakeEngine::joinChannel(const char* token, const char* channelId, const char* info, uid_t uid) {
  const int r = Enter("joinChannel", Arg("token", Text(token)) + Arg("channel", Text(channelId)) +
                                         Arg("info", Text(info)) + Arg("uid", uid));
  if (r != 0) return r;
  std::pair<bool, bool> published;
  std::string appId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return -7;
    // Test and claim happen under one lock, so of two joins made at once only one passes and the
    // other gets -17.
    if (joining_ || joined_) return -17;
    if (!channelId || !*channelId || std::char_traits<char>::length(channelId) > 127) return -2;
    joining_ = true;
    channel_ = channelId;
    uid_ = uid;
    joinStartMs_ = win32::ClockNowMs();
    appId = appId_;
  }
  // A join of the user's own ends any rejoin of the lost hub.
  bool lost = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lost = linkLost_;
    linkLost_ = false;
    rejoining_ = false;
    redialAt_ = 0;
    token_ = Text(token);
  }
  if (lost) {
    // The hub went away while out of the channel: this join dials again.
    std::unique_ptr<mediahub::IHubLink> dead;
    {
      std::lock_guard<std::mutex> lock(linkMutex_);
      // Moved out under the lock but destroyed after it, at the end of the outer block, so tearing
      // down the old link does not hold up SendToHub.
      dead = std::move(link_);
    }
  }
  bool haveLink;
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    haveLink = link_ != nullptr;
  }
  // A link left from an earlier channel is used again. Otherwise the hub given by UseHub comes
  // first, then the socket named by the setting, and last a private in-process hub that asks for
  // no token.
  if (!haveLink) {
    mediahub::Hub* hub;
    {
      std::lock_guard<std::mutex> lock(g_registryMutex);
      hub = g_hub;
    }
    std::string socketPath = hub ? std::string() : HubSocketFromSetting();
    if (!hub && socketPath.empty()) {
      solo_ = std::make_unique<mediahub::Hub>();
      mediahub::RtcSide::AttachTo(*solo_)->SetRequireToken(false);
      hub = solo_.get();
    }
    std::unique_ptr<mediahub::IHubLink> link;
    if (hub) {
      link = hub->Connect(this);
    } else {
      std::string error;
      link = mediahub::ConnectToHub(socketPath, this, error);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Redial dials this path again. It is empty for an in-process hub, and Redial then makes no
      // connection attempt.
      hubPath_ = socketPath;
    }
    std::lock_guard<std::mutex> lock(linkMutex_);
    link_ = std::move(link);
    haveLink = link_ != nullptr;
  }
  if (!haveLink) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Without this the next joinChannel would be refused with -17.
      joining_ = false;
    }
    Queue([](IRtcEngineEventHandler& s) { s.onConnectionStateChanged(5, 2); });
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    published = PublishedLocked();
    // Remembers what the join tells the hub, so SyncPublish sends only later changes.
    sentPublish_ = published;
  }
  SendToHub(Message("rtc.join")
                  .SetText("appId", appId)
                  .SetText("channel", channelId)
                  .SetText("token", Text(token))
                  .Set("uid", uid)
                  .Set("audio", published.first)
                  .Set("video", published.second));
  return 0;
}

// Clears the channel state before telling the hub, so rtc.joined or rtc.userJoined messages still
// on their way are ignored by HandleHub. Leaving while in no channel returns 0 and sends nothing.
// The canvases stay bound for the next join.
int FakeEngine::leaveChannel() {
  const int r = Enter("leaveChannel", "");
  if (r != 0) return r;
  bool wasIn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasIn = joining_ || joined_;
    joining_ = joined_ = false;
    // A lost hub is not dialled again for a channel that was left.
    rejoining_ = false;
    redialAt_ = 0;
    remotes_.clear();
    followUp_.reset();
    // Lets the next channel report its first local frame again.
    firstLocal_ = false;
  }
  if (wasIn) SendToHub(Message("rtc.leave"));
  return 0;
}

// A stream counts as published when its module is on, its capture is on and it is not muted: with
// audio enabled and the microphone capturing the first value is true, and
// muteLocalAudioStream(true) alone makes it false. The caller holds mutex_.
std::pair<bool, bool> FakeEngine::PublishedLocked() const {
  return {media_.audioModule && media_.micCapture && !media_.localAudioMuted,
          media_.videoModule && media_.cameraCapture && !media_.localVideoMuted};
}

// Without a link the message is dropped. Call it with mutex_ released, as the callers here do,
// because it holds linkMutex_ through the send.
void FakeEngine::SendToHub(const Message& m) {
  std::lock_guard<std::mutex> lock(linkMutex_);
  if (link_) link_->Send(m);
}

// Posted to the same thread as Deliver's messages, so what the hub sent before it went away is
// handled first.
void FakeEngine::OnLinkLost() {
  threads_[0]->Post([this] { LinkLost(); });
}

// The hub is gone: in a channel that is the connection lost, reconnecting
// (the program shows its reconnecting prompt), and the hub is dialled again
// on the engine's timer until it is back.
void FakeEngine::LinkLost() {
  bool tell = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set outside a channel too: nothing is dialled then, but the next joinChannel sees it and
    // throws the dead link away.
    linkLost_ = true;
    if (joined_ || joining_) {
      tell = true;
      joined_ = joining_ = false;
      // Stays true through the redials and the new join, which is how HandleHub knows to report a
      // rejoin. The remote users are kept meanwhile.
      rejoining_ = true;
      followUp_.reset();
      // No Wake is needed here: this runs as a task on thread 0, and Run asks the timers after its
      // tasks.
      redialAt_ = win32::ClockNowMs() + rtcsdk_testing::kHubRedialMs;
    }
  }
  if (tell) CallSink([](IRtcEngineEventHandler& s) { s.onConnectionStateChanged(4, 2); });
}

void FakeEngine::Redial() {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked at again because a leave or a new join may have come between RunTimers queuing this
    // and its start.
    if (!linkLost_ || !rejoining_) return;
    path = hubPath_;
  }
  std::string error;
  // Dialled with no lock held, so engine calls are not held up while the connection is made.
  std::unique_ptr<mediahub::IHubLink> link = path.empty() ? nullptr : mediahub::ConnectToHub(path, this, error);
  if (!link) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      redialAt_ = win32::ClockNowMs() + rtcsdk_testing::kHubRedialMs;
    }
    threads_[0]->Wake();  // this runs on it: its next wait takes the new time
    return;
  }
  std::unique_ptr<mediahub::IHubLink> dead;
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    // The destructor sets closing_ before it takes linkMutex_. So either the new link is seen and
    // removed there, or closing_ is seen here and the link is discarded; it cannot be installed
    // behind the destructor's back.
    if (closing_.load()) {
      dead = std::move(link);
    } else {
      dead = std::move(link_);  // its reader has ended
      link_ = std::move(link);
    }
  }
  dead.reset();
  Message join("rtc.join");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    linkLost_ = false;
    joining_ = true;
    const auto published = PublishedLocked();
    sentPublish_ = published;
    // Repeats the join with the stored channel, token and uid and the current publish state, since
    // switches changed while the hub was away were not sent.
    join.SetText("appId", appId_)
        .SetText("channel", channel_)
        .SetText("token", token_)
        .Set("uid", uid_)
        .Set("audio", published.first)
        .Set("video", published.second);
  }
  SendToHub(join);
}

void FakeEngine::Note(const Message& m) { SendToHub(m); }

// Called after each media switch. Frames are checked before the channel test, because a preview
// can show its first frame outside a channel. The hub hears only of a change while joining or
// joined: muting twice sends one rtc.publish, and settings made earlier travel in the join.
void FakeEngine::SyncPublish() {
  std::pair<bool, bool> now;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    CheckFramesLocked();
    if (!(joining_ || joined_)) return;
    now = PublishedLocked();
    if (now == sentPublish_) return;
    sentPublish_ = now;
  }
  SendToHub(Message("rtc.publish").Set("audio", now.first).Set("video", now.second));
}

// Writes one method per switch: log, set the field under the lock, then sync after the lock is
// released, since SyncPublish takes mutex_ itself. A preset failure leaves the field as it was.
#define KRV_SWITCH(method, call, field, value)  \
  int FakeEngine::method {                      \
    const int r = Enter(call, "");              \
    if (r != 0) return r;                       \
    {                                           \
      std::lock_guard<std::mutex> lock(mutex_); \
      media_.field = value;                     \
    }                                           \
    SyncPublish();                              \
    return 0;                                   \
  }
KRV_SWITCH(enableVideo(), "enableVideo", videoModule, true)
KRV_SWITCH(disableVideo(), "disableVideo", videoModule, false)
KRV_SWITCH(enableAudio(), "enableAudio", audioModule, true)
KRV_SWITCH(disableAudio(), "disableAudio", audioModule, false)
#undef KRV_SWITCH

#define KRV_FLAG(method, call, field)                  \
  int FakeEngine::method(bool value) {                 \
    const int r = Enter(call, Arg("value", value));    \
    if (r != 0) return r;                              \
    {                                                  \
      std::lock_guard<std::mutex> lock(mutex_);        \
      media_.field = value;                            \
    }                                                  \
    SyncPublish();                                     \
    return 0;                                          \
  }
KRV_FLAG(enableLocalAudio, "enableLocalAudio", micCapture)
KRV_FLAG(enableLocalVideo, "enableLocalVideo", cameraCapture)
KRV_FLAG(muteLocalAudioStream, "muteLocalAudioStream", localAudioMuted)
KRV_FLAG(muteLocalVideoStream, "muteLocalVideoStream", localVideoMuted)
KRV_FLAG(muteAllRemoteAudioStreams, "muteAllRemoteAudioStreams", muteAllAudio)
KRV_FLAG(muteAllRemoteVideoStreams, "muteAllRemoteVideoStreams", muteAllVideo)
KRV_FLAG(setDefaultMuteAllRemoteAudioStreams, "setDefaultMuteAllRemoteAudioStreams", defaultMuteAudio)
KRV_FLAG(setDefaultMuteAllRemoteVideoStreams, "setDefaultMuteAllRemoteVideoStreams", defaultMuteVideo)
#undef KRV_FLAG

int FakeEngine::muteRemoteAudioStream(uid_t uid, bool mute) {
  const int r = Enter("muteRemoteAudioStream", Arg("uid", uid) + Arg("value", mute));
  if (r != 0) return r;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = remotes_.find(uid);
  // Applies only to a user already present. For an unknown uid the call returns 0 and is not
  // remembered; a user who joins later starts from the default mutes.
  if (it != remotes_.end()) it->second.audioMuted = mute;
  return 0;
}

int FakeEngine::muteRemoteVideoStream(uid_t uid, bool mute) {
  const int r = Enter("muteRemoteVideoStream", Arg("uid", uid) + Arg("value", mute));
  if (r != 0) return r;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = remotes_.find(uid);
  if (it != remotes_.end()) it->second.videoMuted = mute;
  // Muting clears the user's first-frame mark, so a later unmute reports a first frame again.
  CheckFramesLocked();
  return 0;
}

int FakeEngine::enableWebSdkInteroperability(bool enabled) {
  return Enter("enableWebSdkInteroperability", Arg("value", enabled));
}

int FakeEngine::setRemoteDefaultVideoStreamType(int streamType) {
  return Enter("setRemoteDefaultVideoStreamType", Arg("type", streamType));
}

int FakeEngine::enableDualStreamMode(bool enabled) { return Enter("enableDualStreamMode", Arg("value", enabled)); }

int FakeEngine::enableAudioVolumeIndication(int intervalMs, int smooth, bool reportVad) {
  const int r = Enter("enableAudioVolumeIndication",
                      Arg("interval", intervalMs) + Arg("smooth", smooth) + Arg("vad", reportVad));
  if (r != 0) return r;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero or less turns the reports off and small values are raised to 10: 5 becomes 10, 200
    // stays 200, and 0 or -1 becomes 0.
    volumeIntervalMs_ = intervalMs > 0 ? std::max(intervalMs, 10) : 0;
    nextVolumeAt_ = volumeIntervalMs_ ? win32::ClockNowMs() + volumeIntervalMs_ : 0;
    state_["volumeInterval"] = std::to_string(volumeIntervalMs_);
  }
  // Thread 0 may be asleep with no timer at all, so it has to take in the new time.
  threads_[0]->Wake();
  return 0;
}

// A nonzero interval takes the place of the one from enableAudioVolumeIndication and gives volume
// reports outside a channel as well; 0 ends it.
void FakeEngine::SetRecordingTest(int intervalMs) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    recordingTestMs_ = intervalMs;
    state_["recordingTest"] = intervalMs ? std::to_string(intervalMs) : "";
  }
  threads_[0]->Wake();
}

int FakeEngine::enableLoopbackRecording(bool enabled, const char* deviceName) {
  const int r = Enter("enableLoopbackRecording", Arg("value", enabled) + Arg("device", Text(deviceName)));
  if (r == 0) SendToHub(Message("rtc.note").SetText("what", "loopback").Set("on", enabled));
  return r;
}

int FakeEngine::startAudioMixing(const char* filePath, bool loopback, bool replace, int cycle) {
  const int r = Enter("startAudioMixing", Arg("path", Text(filePath)) + Arg("loopback", loopback) +
                                              Arg("replace", replace) + Arg("cycle", cycle));
  if (r == 0) SendToHub(Message("rtc.note").SetText("what", "audioMixing").SetText("path", Text(filePath)));
  return r;
}

int FakeEngine::setupLocalVideo(const agora::rtc::VideoCanvas& canvas) {
  const int r = Enter("setupLocalVideo", Arg("view", ViewText(canvas.view)) + Arg("mode", canvas.renderMode) +
                                             Arg("uid", canvas.uid));
  if (r != 0) return r;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Local and remote bindings draw from one counter, so ViewShowsLocked can tell which was made
    // last on a view. A null view is stored as it is and counts as no binding.
    local_ = {canvas.view, canvas.renderMode, ++bindOrder_, canvas.uid};
    CheckFramesLocked();
  }
  SendToHub(Message("rtc.canvas")
                .Set("local", 1)
                .Set("view", std::int64_t(reinterpret_cast<std::uintptr_t>(canvas.view)))
                .Set("mode", canvas.renderMode));
  return 0;
}

int FakeEngine::setupRemoteVideo(const agora::rtc::VideoCanvas& canvas) {
  const int r = Enter("setupRemoteVideo", Arg("view", ViewText(canvas.view)) + Arg("mode", canvas.renderMode) +
                                              Arg("uid", canvas.uid));
  if (r != 0) return r;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (canvas.view) {
      canvases_[canvas.uid] = {canvas.view, canvas.renderMode, ++bindOrder_, canvas.uid};
    } else {
      // A null view unbinds the user, so the entries in canvases_ all have a view.
      canvases_.erase(canvas.uid);
    }
    CheckFramesLocked();
  }
  SendToHub(Message("rtc.canvas")
                .Set("uid", canvas.uid)
                .Set("view", std::int64_t(reinterpret_cast<std::uintptr_t>(canvas.view)))
                .Set("mode", canvas.renderMode));
  return 0;
}

int FakeEngine::startPreview() {
  const int r = Enter("startPreview", "");
  if (r != 0) return r;
  std::lock_guard<std::mutex> lock(mutex_);
  media_.preview = true;
  // With a view bound and the camera on, this reports the first local frame before any join, with
  // an elapsed time of 0.
  CheckFramesLocked();
  return 0;
}

int FakeEngine::stopPreview() {
  const int r = Enter("stopPreview", "");
  if (r != 0) return r;
  std::lock_guard<std::mutex> lock(mutex_);
  // The first-frame mark stays, so starting the preview again reports no second first frame unless
  // the camera went off or the channel was left in between.
  media_.preview = false;
  return 0;
}

int FakeEngine::setVideoEncoderConfiguration(const agora::rtc::VideoEncoderConfiguration& c) {
  const int r = Enter("setVideoEncoderConfiguration", Arg("width", c.width) + Arg("height", c.height) +
                                                          Arg("frameRate", c.frameRate) + Arg("bitrate", c.bitrate) +
                                                          Arg("minFrameRate", c.minFrameRate) +
                                                          Arg("minBitrate", c.minBitrate));
  if (r != 0) return r;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // This size is also what onFirstLocalVideoFrame reports.
    media_.encoderWidth = c.width;
    media_.encoderHeight = c.height;
    state_["encoder"] = std::to_string(c.width) + "x" + std::to_string(c.height);
  }
  Note(Message("rtc.note").SetText("what", "encoder").Set("width", c.width).Set("height", c.height));
  return 0;
}

int FakeEngine::setVideoProfile(int profile, bool swap) {
  const int r = Enter("setVideoProfile", Arg("profile", profile) + Arg("swap", swap));
  if (r == 0) Remember("videoProfile", std::to_string(profile));
  return r;
}

int FakeEngine::setRemoteVideoStreamType(uid_t uid, int streamType) {
  const int r = Enter("setRemoteVideoStreamType", Arg("uid", uid) + Arg("type", streamType));
  if (r == 0) Note(Message("rtc.note").SetText("what", "streamType").Set("uid", uid).Set("type", streamType));
  return r;
}

int FakeEngine::setRemoteRenderMode(uid_t uid, int renderMode) {
  return Enter("setRemoteRenderMode", Arg("uid", uid) + Arg("mode", renderMode));
}

int FakeEngine::setLocalVideoMirrorMode(int mirrorMode) {
  const int r = Enter("setLocalVideoMirrorMode", Arg("mode", mirrorMode));
  if (r == 0) Remember("mirror", std::to_string(mirrorMode));
  return r;
}

namespace {
// Written as x,y,width,height, for example "0,0,1920,1080"; CaptureText below gives
// "1280x720@15/500" for size, frame rate and bitrate.
std::string RectText(const agora::rtc::Rectangle& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}
std::string CaptureText(const agora::rtc::ScreenCaptureParameters& p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height) + "@" + std::to_string(p.frameRate) + "/" +
         std::to_string(p.bitrate);
}
}  // namespace

int FakeEngine::startScreenCaptureByScreenRect(const agora::rtc::Rectangle& screenRect,
                                               const agora::rtc::Rectangle& regionRect,
                                               const agora::rtc::ScreenCaptureParameters& params) {
  const int r = Enter("startScreenCaptureByScreenRect", Arg("screen", RectText(screenRect)) +
                                                            Arg("region", RectText(regionRect)) +
                                                            Arg("params", CaptureText(params)));
  if (r != 0) return r;
  // Screen and window capture share this key, so the later start replaces the earlier one and
  // stopScreenCapture empties it. A screen entry reads like "screen 0,0,1920,1080 0,0".
  Remember("capture", "screen " + RectText(screenRect) + " " + CaptureText(params));
  SendToHub(Message("rtc.note").SetText("what", "screenCapture").SetText("params", CaptureText(params)));
  return 0;
}

int FakeEngine::startScreenCaptureByWindow(agora::rtc::view_t window, const agora::rtc::Rectangle& regionRect,
                                           const agora::rtc::ScreenCaptureParameters& params) {
  const int r = Enter("startScreenCaptureByWindow", Arg("window", ViewText(window)) +
                                                        Arg("region", RectText(regionRect)) +
                                                        Arg("params", CaptureText(params)));
  if (r != 0) return r;
  Remember("capture", "window " + ViewText(window) + " " + CaptureText(params));
  SendToHub(Message("rtc.note").SetText("what", "windowCapture").SetText("params", CaptureText(params)));
  return 0;
}

int FakeEngine::stopScreenCapture() {
  const int r = Enter("stopScreenCapture", "");
  if (r == 0) Remember("capture", "");
  return r;
}

// ---- events ----

void FakeEngine::Deliver(const Message& message) {
  // The message is copied into the task, so it need not outlive this call, and the link's caller
  // does not wait for the handler.
  threads_[0]->Post([this, message] { HandleHub(message); });
}

// Reports first frames that have become possible, each once until its stream stops. It is called
// after changes to switches, canvases and channel state, so the order in which a program binds
// views and joins does not matter. The caller holds mutex_, so events are queued rather than
// called.
void FakeEngine::CheckFramesLocked() {
  const bool camera = media_.videoModule && media_.cameraCapture;
  // The camera going off clears the mark, so turning it on again counts as a new first frame.
  if (!camera) firstLocal_ = false;
  if (!firstLocal_ && camera && local_.view && (joined_ || media_.preview)) {
    firstLocal_ = true;
    const int w = media_.encoderWidth, h = media_.encoderHeight, e = joined_ ? Elapsed() : 0;
    Queue([w, h, e](IRtcEngineEventHandler& s) { s.onFirstLocalVideoFrame(w, h, e); });
  }
  if (!joined_) return;
  for (auto& [uid, remote] : remotes_) {
    const bool receiving = remote.video && !remote.videoMuted && !media_.muteAllVideo;
    if (!receiving) {
      remote.firstFrame = false;
      continue;
    }
    auto canvas = canvases_.find(uid);
    // A user without a canvas keeps firstFrame false, so binding a view later still brings the
    // event.
    if (remote.firstFrame || canvas == canvases_.end() || !canvas->second.view) continue;
    remote.firstFrame = true;
    const uid_t u = uid;
    const int w = remote.width, h = remote.height, e = Elapsed();
    Queue([u, w, h, e](IRtcEngineEventHandler& s) { s.onFirstRemoteVideoDecoded(u, w, h, e); });
  }
}

// Runs on thread 0. The callbacks are collected under mutex_ and made after it is released; each
// copies its values, because the state may have changed by then. The early returns drop messages
// that no longer fit, such as one about an unknown user.
void FakeEngine::HandleHub(const Message& m) {
  std::vector<SinkCall> calls;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto uid = uid_t(m.Int("uid"));
    if (m.type == "rtc.joined") {
      // The channel was left, or the hub lost, before the answer came.
      if (!joining_) return;
      joining_ = false;
      joined_ = true;
      nextQualityAt_ = win32::ClockNowMs() + rtcsdk_testing::kNetworkQualityIntervalMs;
      const std::string channel = m.Text("channel");
      const int elapsed = Elapsed();
      if (rejoining_) {
        // Back on the hub after it was lost: a rejoin, with the restore of
        // the connection the hub's state report brings.
        rejoining_ = false;
        calls.push_back([channel, uid, elapsed](auto& s) { s.onRejoinChannelSuccess(channel.c_str(), uid, elapsed); });
      } else {
        calls.push_back([channel, uid, elapsed](auto& s) { s.onJoinChannelSuccess(channel.c_str(), uid, elapsed); });
      }
    } else if (m.type == "rtc.connection") {
      const int state = int(m.Int("state")), reason = int(m.Int("reason"));
      // State 5 ends the channel here too, so a new joinChannel is accepted.
      if (state == 5) {
        joining_ = joined_ = false;
        remotes_.clear();
      }
      // The hub can order a second state change in advance: with the clock at 10000, thenAfterMs
      // 3000 sets it for 13000, and RunTimers delivers it. A newer one replaces one still waiting.
      if (m.Int("thenAfterMs") > 0) {
        followUp_ = FollowUp{win32::ClockNowMs() + std::uint64_t(m.Int("thenAfterMs")), int(m.Int("thenState")),
                             int(m.Int("thenReason"))};
      }
      calls.push_back([state, reason](auto& s) { s.onConnectionStateChanged(state, reason); });
    } else if (m.type == "rtc.userJoined") {
      if (!joined_) return;
      Remote& r = remotes_[uid];
      // Starts from a fresh entry, so a user announced again, for instance after a rejoin, keeps
      // no old mutes and gets a new first-frame event.
      r = Remote{};
      r.audio = m.Int("audio") != 0;
      r.video = m.Int("video") != 0;
      r.volume = int(m.Int("volume"));
      r.width = int(m.Int("width", 640));
      r.height = int(m.Int("height", 480));
      r.tx = int(m.Int("tx", 1));
      r.rx = int(m.Int("rx", 1));
      // The defaults are copied at the moment of joining; changing them later does not touch users
      // already present.
      r.audioMuted = media_.defaultMuteAudio;
      r.videoMuted = media_.defaultMuteVideo;
      calls.push_back([uid](auto& s) { s.onUserJoined(uid, 0); });
    } else if (m.type == "rtc.userOffline") {
      // A user who is not in the list, or was cleared by a leave, gives no offline event.
      if (remotes_.erase(uid) == 0) return;
      const int reason = int(m.Int("reason"));
      calls.push_back([uid, reason](auto& s) { s.onUserOffline(uid, reason); });
    } else if (m.type == "rtc.userMuteAudio" || m.type == "rtc.userMuteVideo") {
      auto it = remotes_.find(uid);
      if (it == remotes_.end()) return;
      const bool muted = m.Int("muted") != 0;
      if (m.type == "rtc.userMuteAudio") {
        it->second.audio = !muted;
        calls.push_back([uid, muted](auto& s) { s.onUserMuteAudio(uid, muted); });
      } else {
        it->second.video = !muted;
        calls.push_back([uid, muted](auto& s) { s.onUserMuteVideo(uid, muted); });
      }
    } else if (m.type == "rtc.userVolume") {
      if (auto it = remotes_.find(uid); it != remotes_.end()) it->second.volume = int(m.Int("volume"));
    } else if (m.type == "rtc.userQuality") {
      // Uid 0 stands for the local user, whose quality has no entry in remotes_.
      if (uid == 0) {
        myTx_ = int(m.Int("tx"));
        myRx_ = int(m.Int("rx"));
      } else if (auto it = remotes_.find(uid); it != remotes_.end()) {
        it->second.tx = int(m.Int("tx"));
        it->second.rx = int(m.Int("rx"));
      }
    } else if (m.type == "rtc.deviceState") {
      const std::string id = m.Text("deviceId");
      const int type = int(m.Int("type")), state = int(m.Int("state"));
      calls.push_back([id, type, state](auto& s) { s.onVideoDeviceStateChanged(id.c_str(), type, state); });
    } else if (m.type == "rtc.localVideoState") {
      const int state = int(m.Int("state")), error = int(m.Int("error"));
      calls.push_back([state, error](auto& s) { s.onLocalVideoStateChanged(state, error); });
    }
  }
  // The callbacks come before the frame check, so the handler hears that a user joined before that
  // user's first frame, and a view it binds in the callback already counts.
  for (const auto& call : calls) CallSink(call);
  std::lock_guard<std::mutex> lock(mutex_);
  CheckFramesLocked();
}

// Puts the work that is due into the list and returns the time of the next timer, or 0 for none.
// It holds mutex_ throughout, so it must not call the handler or Redial itself; Run does that
// after it returns.
std::uint64_t FakeEngine::RunTimers(std::vector<std::function<void()>>& due) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t now = win32::ClockNowMs();
  auto push = [this, &due](SinkCall fn) { due.push_back([this, fn = std::move(fn)] { CallSink(fn); }); };
  if (redialAt_ && redialAt_ <= now) {
    redialAt_ = 0;
    due.push_back([this] { Redial(); });
  }
  if (followUp_ && followUp_->at <= now) {
    const FollowUp f = *followUp_;
    followUp_.reset();
    push([f](auto& s) { s.onConnectionStateChanged(f.state, f.reason); });
    // A return to state 3 while still in the channel is also reported as a rejoin, after the state
    // change.
    if (f.state == 3 && joined_) {
      const std::string channel = channel_;
      const uid_t uid = uid_;
      const int elapsed = Elapsed();
      push([channel, uid, elapsed](auto& s) { s.onRejoinChannelSuccess(channel.c_str(), uid, elapsed); });
    }
  }
  const int interval = recordingTestMs_ ? recordingTestMs_ : volumeIntervalMs_;
  // A report interval switched on without a start time counts from now.
  if (interval && nextVolumeAt_ == 0) nextVolumeAt_ = now + interval;
  if (!interval) nextVolumeAt_ = 0;
  // A clock moved far ahead gives one report per interval passed, at most ten.
  for (int i = 0; interval && nextVolumeAt_ <= now && i < 10; ++i) {
    // With an interval of 200, a next time of 1000 and the clock at 1500, this reports for 1000,
    // 1200 and 1400 and ends at 1600.
    nextVolumeAt_ += interval;
    // Outside a channel the time still moves on, so no backlog builds up for the next join.
    if (!joined_ && !recordingTestMs_) continue;
    std::vector<agora::rtc::AudioVolumeInfo> speakers;
    // The local speaker is listed with uid 0, and only while the microphone is capturing; muting
    // the local stream does not remove it.
    if (media_.audioModule && media_.micCapture && localVoice_ > 0) speakers.push_back({0, unsigned(localVoice_), 1, nullptr});
    for (const auto& [uid, r] : remotes_) {
      if (r.audio && !r.audioMuted && !media_.muteAllAudio && r.volume > 0) {
        speakers.push_back({uid, unsigned(r.volume), 1, nullptr});
      }
    }
    int total = 0;
    // The total is the loudest speaker, not the sum: 60 and 40 give 60.
    for (const auto& s : speakers) total = std::max(total, int(s.volume));
    push([speakers, total](auto& s) {
      // With nobody speaking the report is still made, with a null list, a count of 0 and a total
      // of 0. The list lives only as long as the callback.
      s.onAudioVolumeIndication(speakers.empty() ? nullptr : speakers.data(), unsigned(speakers.size()), total);
    });
  }
  // Drops what the limit of ten left over: from 1000 at interval 200 with the clock at 10000, ten
  // reports reach 3000, and the next is then set to 10200.
  if (interval && nextVolumeAt_ <= now) nextVolumeAt_ = now + interval;
  if (joined_ && nextQualityAt_ && nextQualityAt_ <= now) {
    // Counted from now, so a clock that jumped far ahead gives one quality round and not a series.
    nextQualityAt_ = now + rtcsdk_testing::kNetworkQualityIntervalMs;
    const int tx = myTx_, rx = myRx_;
    push([tx, rx](auto& s) { s.onNetworkQuality(0, tx, rx); });
    for (const auto& [uid, r] : remotes_) {
      const uid_t u = uid;
      const int rtx = r.tx, rrx = r.rx;
      push([u, rtx, rrx](auto& s) { s.onNetworkQuality(u, rtx, rrx); });
    }
  }
  std::uint64_t next = 0;
  auto consider = [&next](std::uint64_t at) {
    // Keeps the earliest time and skips 0, which means not set: 5000, 0 and 4200 give 4200.
    if (at && (next == 0 || at < next)) next = at;
  };
  if (followUp_) consider(followUp_->at);
  consider(redialAt_);
  if (interval) consider(nextVolumeAt_);
  // Outside a channel the old quality time may lie in the past; returning it would keep the thread
  // looping without sleep.
  if (joined_) consider(nextQualityAt_);
  return next;
}

// ---- test hooks ----

std::vector<rtcsdk_testing::Call> FakeEngine::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void FakeEngine::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

// A positive count is used up by Enter, a negative one keeps the result until it is replaced or
// removed, and 0 removes it. The name must be the one the method passes to Enter.
void FakeEngine::SetResult(const std::string& call, int result, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (times == 0) {
    results_.erase(call);
  } else {
    results_[call] = {result, times < 0 ? -1 : times};
  }
}

void FakeEngine::DropLink() {
  std::unique_ptr<mediahub::IHubLink> link;
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    link = std::move(link_);
  }
  // The link goes before solo_, since it may be connected to that hub.
  link.reset();
  solo_.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  // The handler is not told: to the program the channel simply ends.
  joining_ = joined_ = false;
  linkLost_ = rejoining_ = false;
  redialAt_ = 0;
  remotes_.clear();
}

void FakeEngine::Reset() {
  DropLink();
  // Lets callbacks already queued finish before the records are cleared, as they may still call
  // the engine and add to them. Pending timers are not waited for.
  threads_[0]->WaitIdle(5000, nullptr);
  threads_[1]->WaitIdle(5000, nullptr);
  // The handler, the App ID and initialized_ are kept, so a program that holds the engine can join
  // again without initialize.
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  results_.clear();
  state_.clear();
  media_ = Media{};
  local_ = Binding{};
  canvases_.clear();
  firstLocal_ = false;
  localVoice_ = 60;
  volumeIntervalMs_ = 0;
  nextVolumeAt_ = 0;
  recordingTestMs_ = 0;
  nextQualityAt_ = 0;
  followUp_.reset();
  myTx_ = myRx_ = 1;
}

void FakeEngine::Fire(int thread, SinkCall fn) {
  // Thread 1 is chosen only by the value 1; all others go to thread 0.
  threads_[thread == 1 ? 1 : 0]->Post([this, fn = std::move(fn)] { CallSink(fn); });
}

bool FakeEngine::WaitIdle(unsigned limitMs) {
  auto due = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t now = win32::ClockNowMs();
    const int interval = recordingTestMs_ ? recordingTestMs_ : volumeIntervalMs_;
    // Uses the same times and conditions as RunTimers. If the two differ, a wait either ends too
    // early or runs to its limit over a timer that is not going to fire.
    return (followUp_ && followUp_->at <= now) || (interval && nextVolumeAt_ && nextVolumeAt_ <= now) ||
           (joined_ && nextQualityAt_ && nextQualityAt_ <= now) || (redialAt_ && redialAt_ <= now);
  };
  // Thread 0 is waited for again because work on thread 1 may have posted to it. The limit holds
  // for each wait, so 100 can take up to about 300 ms in all.
  return threads_[0]->WaitIdle(limitMs, due) && threads_[1]->WaitIdle(limitMs, nullptr) &&
         threads_[0]->WaitIdle(limitMs, due);
}

std::optional<uid_t> FakeEngine::ViewShows(agora::rtc::view_t view) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ViewShowsLocked(view);
}

std::optional<uid_t> FakeEngine::ViewShowsUser(agora::rtc::view_t view) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<uid_t> shown = ViewShowsLocked(view);
  // Replaces the local marker 0 with the uid given with the canvas or, when that is 0, the one
  // passed to joinChannel.
  if (shown && *shown == 0) return local_.uid ? local_.uid : uid_;
  return shown;
}

// The last binding of a view wins: if the local video took it with order 1 and user 42 with order
// 2, the answer is 42, and binding the local video again with order 3 gives 0. A null or unbound
// view gives no value. The caller holds mutex_.
std::optional<uid_t> FakeEngine::ViewShowsLocked(agora::rtc::view_t view) {
  std::optional<uid_t> shown;
  std::uint64_t latest = 0;
  if (view && local_.view == view) {
    shown = 0;
    latest = local_.order;
  }
  for (const auto& [uid, b] : canvases_) {
    if (b.view == view && b.order > latest) {
      shown = uid;
      latest = b.order;
    }
  }
  return shown;
}

void FakeEngine::SetLocalVoiceVolume(int volume) {
  std::lock_guard<std::mutex> lock(mutex_);
  localVoice_ = volume;
}

std::string FakeEngine::State(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = state_.find(key);
  // A key that was not set and one set to empty text look the same to the caller.
  return it == state_.end() ? std::string() : it->second;
}

}  // namespace rtcsdk

// ---- entry points and hooks ----

agora::rtc::IRtcEngine* createRtcEngine() {
  // Never released: the kit's threads live until the process ends.
  static rtcsdk::FakeEngine* engine = new rtcsdk::FakeEngine(true);
  return engine;
}

const char* getRtcSdkVersion(int* build) {
  if (build) *build = 1;
  return "0.1.0-standin";
}

namespace rtcsdk_testing {

using rtcsdk::AsFake;

std::vector<Call> Calls(agora::rtc::IRtcEngine* e) { return AsFake(e)->Calls(); }
std::vector<std::string> CallNames(agora::rtc::IRtcEngine* e) {
  std::vector<std::string> names;
  for (const Call& c : Calls(e)) names.push_back(c.name);
  return names;
}
void ClearCalls(agora::rtc::IRtcEngine* e) { AsFake(e)->ClearCalls(); }
void SetResult(agora::rtc::IRtcEngine* e, const std::string& call, int result, int times) {
  AsFake(e)->SetResult(call, result, times);
}
// The new hub is used from the next joinChannel on, since dropping the link makes that call
// connect again; null goes back to the setting or a private hub. The engines are copied so the
// registry lock is not held while links are torn down, so none may be destroyed until the loop
// ends.
void UseHub(mediahub::Hub* hub) {
  std::vector<rtcsdk::FakeEngine*> engines;
  {
    std::lock_guard<std::mutex> lock(rtcsdk::g_registryMutex);
    rtcsdk::g_hub = hub;
    engines.assign(rtcsdk::g_engines.begin(), rtcsdk::g_engines.end());
  }
  for (auto* engine : engines) engine->DropLink();
}
// Unlike the process-wide engine, this one is deleted by its own release, so the caller must make
// that call.
agora::rtc::IRtcEngine* CreateEngine() { return new rtcsdk::FakeEngine(false); }
void ResetEngine(agora::rtc::IRtcEngine* e) { AsFake(e)->Reset(); }
void Fire(agora::rtc::IRtcEngine* e, int thread, std::function<void(agora::rtc::IRtcEngineEventHandler&)> fn) {
  AsFake(e)->Fire(thread, std::move(fn));
}
bool WaitIdle(agora::rtc::IRtcEngine* e, unsigned limitMs) { return AsFake(e)->WaitIdle(limitMs); }
std::optional<agora::rtc::uid_t> ViewShows(agora::rtc::IRtcEngine* e, agora::rtc::view_t view) {
  return AsFake(e)->ViewShows(view);
}
void SetLocalVoiceVolume(agora::rtc::IRtcEngine* e, int volume) { AsFake(e)->SetLocalVoiceVolume(volume); }
std::string State(agora::rtc::IRtcEngine* e, const std::string& key) { return AsFake(e)->State(key); }

}  // namespace rtcsdk_testing

// Helpers of the media layer's tests: a sink that writes down every call, a
// callback that keeps what it is given, and a bounded pump of the test
// thread's queue.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rtc/IRtcHandler.h"
#include "win32/message.h"
#include "shared/WaitLimit.h"

namespace rtc_test {

// Pumps the calling thread's messages until done() holds or limitMs of real
// time pass; whether done() held.
inline bool PumpUntil(const std::function<bool()>& done, unsigned limitMs = korvel_test::HangLimitMs()) {
  // The deadline is fixed once, on the steady clock, so a change of the system time can neither
  // stretch nor cut the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (true) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // The condition is checked after the queue is drained and before the deadline is looked at. A
    // limit of 0 therefore still gives one full pump and one check, and a message that was already
    // queued counts.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    // The short sleep keeps the loop from spinning and lets other threads run and post what done()
    // waits for.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The classroom's sink as a list of lines; UI thread only.
class RecordingSink : public IRtcEventHandler {
 public:
  std::vector<std::string> calls;

  // Matches a whole line exactly, wherever it stands in the list; a test that cares about order
  // compares calls itself.
  bool Has(const std::string& line) const {
    for (const auto& c : calls) {
      if (c == line) return true;
    }
    return false;
  }
  // rfind with position 0 can only match at the start of the line, so each comparison adds 1 or 0.
  // "joined" does not count "rejoined", but "userJoined 1" also counts "userJoined 12".
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }

  void OnRtcCreateFailed(std::int32_t code) override { Add("createFailed " + std::to_string(code)); }
  void OnRtcChannelJoined() override { Add("joined"); }
  void OnRtcChannelReJoined() override { Add("rejoined"); }
  // Only the number of entries is written down, not what each connection info holds.
  void OnRtcChannelJoinFailed(std::int32_t overall, std::map<std::int32_t, RtcConnectionInfo> infos) override {
    Add("joinFailed " + std::to_string(overall) + " entries=" + std::to_string(infos.size()));
  }
  // std::to_string turns the bool into 1 or 0, so code 3 while retrying reads "lost 3 1". The mute
  // lines below follow the same form.
  void OnRtcConnectionLost(std::int32_t scode, bool retrying) override {
    Add("lost " + std::to_string(scode) + " " + std::to_string(retrying));
  }
  void OnRtcConnectionConnected() override { Add("connected"); }
  void OnRtcUserJoined(std::uint32_t uid) override { Add("userJoined " + std::to_string(uid)); }
  void OnRtcUserOffline(std::uint32_t uid) override { Add("userOffline " + std::to_string(uid)); }
  // Speakers follow in list order as uid:volume:level. An empty list leaves just the total, such
  // as "volume 50".
  void OnRtcUserAudioVolume(std::int32_t total, std::list<RtcAudioVolumeInfo> speakers) override {
    std::string line = "volume " + std::to_string(total);
    for (const auto& s : speakers) {
      line += " " + std::to_string(s.uid) + ":" + std::to_string(s.volume) + ":" + std::to_string(s.level);
    }
    Add(line);
  }
  void OnRtcUserNetworkQuality(std::list<RtcNetworkQualityInfo> items) override {
    std::string line = "quality";
    for (const auto& i : items) line += " " + std::to_string(i.uid) + ":" + std::to_string(i.level);
    Add(line);
  }
  void OnRtcUserMuteAudio(std::uint32_t uid, bool muted) override {
    Add("muteAudio " + std::to_string(uid) + " " + std::to_string(muted));
  }
  void OnRtcUserMuteVideo(std::uint32_t uid, bool muted) override {
    Add("muteVideo " + std::to_string(uid) + " " + std::to_string(muted));
  }
  // The last argument is not written down, here and in the remote variant, so expected lines end
  // with the size.
  void OnFirstLocalVideoFrame(std::int32_t w, std::int32_t h, std::int32_t) override {
    Add("firstLocal " + std::to_string(w) + "x" + std::to_string(h));
  }
  void OnFirstRemoteVideoFrame(std::uint32_t uid, std::int32_t w, std::int32_t h, std::int32_t) override {
    Add("firstRemote " + std::to_string(uid) + " " + std::to_string(w) + "x" + std::to_string(h));
  }
  void OnVideoDeviceStateChanged(RtcVideoDeviceStateChanged s) override {
    Add("device " + s.deviceId + " " + std::to_string(s.type) + " " + std::to_string(s.state));
  }
  void OnLocalVideoStateChanged(std::int32_t state, std::int32_t error) override {
    Add("localVideo " + std::to_string(state) + " " + std::to_string(error));
  }

 private:
  void Add(std::string line) { calls.push_back(std::move(line)); }
};

// Keeps every record it is given (any thread), so a test can read them.
class KeepingCallBack : public IRtcMsgCallBack {
 public:
  // Takes ownership of the record, which then lives as long as this object; the poster must not
  // delete it.
  void Post(std::int32_t msg, RtcRecordBase* record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.emplace_back(msg, std::unique_ptr<RtcRecordBase>(record));
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_.size();
  }
  // at() throws for an index that has not been posted yet, so wait with WaitFor before reading.
  std::int32_t Msg(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_.at(i).first;
  }
  template <typename T>
  const T* Record(size_t i) {
    // The pointer stays valid after the lock is released: entries are never removed, and growth of
    // the vector moves the owning pointers, not the records. A record of another type gives null.
    std::lock_guard<std::mutex> lock(mutex_);
    return dynamic_cast<const T*>(posts_.at(i).second.get());
  }
  // Returns once n or more records are there, not exactly n. The lock is taken anew in each Size()
  // call, so posting threads can get in between checks.
  bool WaitFor(size_t n, unsigned limitMs = korvel_test::HangLimitMs()) {
    return PumpUntil([&] { return Size() >= n; }, limitMs);
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::int32_t, std::unique_ptr<RtcRecordBase>>> posts_;
};

}  // namespace rtc_test

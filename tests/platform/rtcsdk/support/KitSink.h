// A kit event sink that writes every callback as a line; callbacks come on
// the kit's threads, tests read from theirs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "rtcsdk/RtcEngine.h"
#include "shared/WaitLimit.h"

namespace kit_test {

// The list only grows and is never cleared, so counts and waits cover the sink's whole life. A
// test that expects the same line again asks for a higher number. One mutex guards the list for
// both the kit's threads and the test's.
class KitSink : public agora::rtc::IRtcEngineEventHandler {
 public:
  // Returns a copy, so the caller can look through it while callbacks go on adding.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Counts lines that start with the prefix; rfind with position 0 looks nowhere else. "joined "
  // therefore misses "rejoined ...", while "volume" takes in every report whatever its numbers.
  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& l : lines_) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  // Waits (real time, bounded) until the line has been seen `times` times.
  bool WaitFor(const std::string& line, int times = 1, unsigned limitMs = korvel_test::HangLimitMs()) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping, so a line written earlier returns at once. A
    // timeout gives false. The whole line must match: "volume 0" does not accept "volume 0
    // 3001:0".
    return cv_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
      int n = 0;
      for (const auto& l : lines_) n += l == line;
      return n >= times;
    });
  }
  // As WaitFor, but for lines whose ending is not known in advance.
  bool WaitForPrefix(const std::string& prefix, int times, unsigned limitMs = korvel_test::HangLimitMs()) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
      int n = 0;
      for (const auto& l : lines_) n += l.rfind(prefix, 0) == 0;
      return n >= times;
    });
  }

  // The unnamed last argument is not written, here and in the other callbacks that have one, so
  // tests can match whole lines whatever its value.
  void onJoinChannelSuccess(const char* c, agora::rtc::uid_t uid, int) override {
    Add("joined " + std::string(c) + " " + std::to_string(uid));
  }
  void onRejoinChannelSuccess(const char* c, agora::rtc::uid_t uid, int) override {
    Add("rejoined " + std::string(c) + " " + std::to_string(uid));
  }
  // Adds " uid:volume" for each speaker, so 3001 at 120 with total 120 becomes "volume 120
  // 3001:120". With n at 0 the array is not touched and the line is just the total.
  void onAudioVolumeIndication(const agora::rtc::AudioVolumeInfo* s, unsigned int n, int total) override {
    std::string line = "volume " + std::to_string(total);
    for (unsigned i = 0; i < n; ++i) line += " " + std::to_string(s[i].uid) + ":" + std::to_string(s[i].volume);
    Add(line);
  }
  void onNetworkQuality(agora::rtc::uid_t uid, int tx, int rx) override {
    Add("quality " + std::to_string(uid) + " " + std::to_string(tx) + " " + std::to_string(rx));
  }
  void onFirstLocalVideoFrame(int w, int h, int) override {
    Add("firstLocal " + std::to_string(w) + "x" + std::to_string(h));
  }
  void onFirstRemoteVideoDecoded(agora::rtc::uid_t uid, int w, int h, int) override {
    Add("firstRemote " + std::to_string(uid) + " " + std::to_string(w) + "x" + std::to_string(h));
  }
  void onUserJoined(agora::rtc::uid_t uid, int) override { Add("userJoined " + std::to_string(uid)); }
  void onUserOffline(agora::rtc::uid_t uid, int reason) override {
    Add("userOffline " + std::to_string(uid) + " " + std::to_string(reason));
  }
  // std::to_string turns the bool into a number, so the line ends in 1 or 0.
  void onUserMuteAudio(agora::rtc::uid_t uid, bool muted) override {
    Add("muteAudio " + std::to_string(uid) + " " + std::to_string(muted));
  }
  void onUserMuteVideo(agora::rtc::uid_t uid, bool muted) override {
    Add("muteVideo " + std::to_string(uid) + " " + std::to_string(muted));
  }
  void onVideoDeviceStateChanged(const char* id, int type, int state) override {
    Add("device " + std::string(id) + " " + std::to_string(type) + " " + std::to_string(state));
  }
  void onConnectionStateChanged(int state, int reason) override {
    Add("connection " + std::to_string(state) + " " + std::to_string(reason));
  }
  void onLocalVideoStateChanged(int state, int error) override {
    Add("localVideo " + std::to_string(state) + " " + std::to_string(error));
  }

 private:
  // The lock is given up before notifying, so a woken waiter can take the mutex straight away.
  void Add(std::string line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(std::move(line));
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

}  // namespace kit_test

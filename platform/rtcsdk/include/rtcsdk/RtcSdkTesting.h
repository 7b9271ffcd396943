// Test hooks of the media kit's stand-in: the calls an engine saw, scripted
// results and device lists, the hub engines meet on, more engines (a
// simulated teacher), and events fired on an engine's own threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rtcsdk/RtcEngine.h"

namespace mediahub {
class Hub;
}

namespace rtcsdk_testing {

struct Call {
  std::string name;
  std::string args;  // "key=value" pairs, blank-separated, in argument order
};

std::vector<Call> Calls(agora::rtc::IRtcEngine* engine);
std::vector<std::string> CallNames(agora::rtc::IRtcEngine* engine);
void ClearCalls(agora::rtc::IRtcEngine* engine);
// The next `times` calls of that name (every one when negative) answer
// result instead of 0. Device-manager calls are named "audio.<call>" and
// "video.<call>".
void SetResult(agora::rtc::IRtcEngine* engine, const std::string& call, int result, int times = -1);

enum class DeviceKind { kRecording, kPlayback, kCamera };
struct Device {
  std::string name;
  std::string id;
};
// Process-wide device script, read whenever a collection is made.
void SetDevices(DeviceKind kind, std::vector<Device> devices);
// A manager that cannot be opened (queryInterface gives none); a list that
// cannot be made (enumerate gives none).
void SetDeviceManagerAvailable(bool audio, bool video);
void SetCollectionAvailable(DeviceKind kind, bool available);
void ResetDevices();

// Engines join channels on this hub from their next join (null: the hub of
// the setting, else each engine alone).
void UseHub(mediahub::Hub* hub);
// Another engine with the same behaviour; release() frees it.
agora::rtc::IRtcEngine* CreateEngine();
// Back to the state of a new engine (leaves, forgets calls and switches);
// the sink stays.
void ResetEngine(agora::rtc::IRtcEngine* engine);

// Runs fn with the engine's sink on event thread 0 or 1 (nothing without a
// sink).
void Fire(agora::rtc::IRtcEngine* engine, int thread,
          std::function<void(agora::rtc::IRtcEngineEventHandler&)> fn);
// Blocks until both event threads have nothing queued and no callback runs
// (real time bounded by limitMs); false when that did not happen.
bool WaitIdle(agora::rtc::IRtcEngine* engine, unsigned limitMs = 5000);

// Which uid the engine draws into view (0 the local video), if any.
std::optional<agora::rtc::uid_t> ViewShows(agora::rtc::IRtcEngine* engine, agora::rtc::view_t view);
// The volume the local microphone reports while it captures (default 60).
void SetLocalVoiceVolume(agora::rtc::IRtcEngine* engine, int volume);
// What the engine remembers of a switch ("mirror", "encoder", "lowStream",
// "logFile", "playbackTest", "recordingTest", "capture", "volumeInterval").
std::string State(agora::rtc::IRtcEngine* engine, const std::string& key);

// The interval of the network-quality reports while joined.
constexpr unsigned kNetworkQualityIntervalMs = 2000;
// How often an engine whose hub went away dials it again (the one clock).
constexpr unsigned kHubRedialMs = 1000;

}  // namespace rtcsdk_testing

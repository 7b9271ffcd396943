// The device managers and the parameter interface of the stand-in engine.
// Each object is made by queryInterface and freed by its release(); device
// choices and volumes are kept in the engine, so every manager of one engine
// sees the same current devices.
#include <cstring>
#include <mutex>

#include "FakeEngine.h"

namespace rtcsdk {

using rtcsdk_testing::Device;
using rtcsdk_testing::DeviceKind;

namespace {

std::mutex g_devicesMutex;  // guards g_script
// The arrays are indexed by the int value of DeviceKind: 0 recording, 1 playback, 2 camera. A new
// kind needs larger arrays.
struct DeviceScript {
  std::vector<Device> lists[3];
  bool audioManager = true;
  bool videoManager = true;
  bool collections[3] = {true, true, true};
} g_script;

std::string Arg(const char* key, const std::string& value) { return std::string(key) + "=" + value; }

// Copies at most 511 bytes and then ends the text, so a name of 600 bytes is cut to fit the
// caller's 512-byte buffer. A null buffer gives false. The buffer size is not passed in, so the
// caller must provide the full length.
bool CopyId(const std::string& text, char* out) {
  if (!out) return false;
  const size_t n = std::min(text.size(), size_t(agora::rtc::kMaxDeviceIdLength - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return true;
}

// A text the kit takes: terminated within its 512-byte buffer.
bool ValidId(const char* id) { return id && strnlen(id, agora::rtc::kMaxDeviceIdLength) < agora::rtc::kMaxDeviceIdLength; }

// A snapshot of one device list: SetDevices does not change a collection already handed out. The
// engine is held by reference and must outlive it.
class Collection : public agora::rtc::IDeviceCollection {
 public:
  Collection(FakeEngine& engine, std::string prefix, std::vector<Device> devices)
      : engine_(engine), prefix_(std::move(prefix)), devices_(std::move(devices)) {}
  int getCount() override { return int(devices_.size()); }
  int getDevice(int index, char* name, char* id) override {
    // Enter comes first, as in the other calls here, so that its nonzero answer goes back before
    // the arguments are judged. The prefix is the enumerating call, which gives names such as
    // "audio.enumeratePlaybackDevices.getDevice".
    const int r = engine_.Enter(prefix_ + ".getDevice", Arg("index", std::to_string(index)));
    if (r != 0) return r;
    if (index < 0 || size_t(index) >= devices_.size() || !name || !id) return -2;
    CopyId(devices_[size_t(index)].name, name);
    CopyId(devices_[size_t(index)].id, id);
    return 0;
  }
  // The object lives on the heap and frees itself; the interface's protected destructor keeps
  // callers from deleting it. The pointer is dead after this call.
  void release() override { delete this; }

 private:
  FakeEngine& engine_;
  const std::string prefix_;
  const std::vector<Device> devices_;
};

agora::rtc::IDeviceCollection* MakeCollection(FakeEngine& engine, const std::string& call, DeviceKind kind) {
  // Enter runs before the device mutex is taken, so that mutex is never held during a call into
  // the engine.
  if (engine.Enter(call, "") != 0) return nullptr;
  std::lock_guard<std::mutex> lock(g_devicesMutex);
  // An unavailable list gives null, while an empty but available one gives a collection with count
  // 0. Callers have to tell these apart.
  if (!g_script.collections[int(kind)]) return nullptr;
  return new Collection(engine, call, g_script.lists[int(kind)]);
}

// Returns a copy, because the list may be replaced as soon as the mutex is released.
std::string FirstId(DeviceKind kind) {
  std::lock_guard<std::mutex> lock(g_devicesMutex);
  return g_script.lists[int(kind)].empty() ? std::string() : g_script.lists[int(kind)][0].id;
}

// Current device: the one chosen, else the first of the list.
int GetCurrent(FakeEngine& engine, const std::string& call, const std::string& key, DeviceKind kind, char* id) {
  const int r = engine.Enter(call, "");
  if (r != 0) return r;
  std::string current = engine.State(key);
  // The fallback is worked out at each read and not stored, so until a device is chosen the
  // current one follows changes to the script.
  if (current.empty()) current = FirstId(kind);
  return CopyId(current, id) ? 0 : -2;
}

int SetCurrent(FakeEngine& engine, const std::string& call, const std::string& key, const char* id) {
  // Checked before Enter, since an unterminated text must not be turned into a string for the
  // argument log. An id of 511 bytes passes; one with no terminator in its first 512 bytes is
  // logged as empty and then refused with -2. Whether the id is in the device list is not checked.
  const bool valid = ValidId(id);
  const int r = engine.Enter(call, Arg("id", valid ? id : ""));
  if (r != 0) return r;
  if (!valid) return -2;
  engine.Remember(key, id);
  return 0;
}

// Holds nothing but the engine reference, so releasing one manager and making another loses no
// choice or volume.
class AudioDeviceManager : public agora::rtc::IAudioDeviceManager {
 public:
  explicit AudioDeviceManager(FakeEngine& engine) : e_(engine) {}
  agora::rtc::IDeviceCollection* enumeratePlaybackDevices() override {
    return MakeCollection(e_, "audio.enumeratePlaybackDevices", DeviceKind::kPlayback);
  }
  agora::rtc::IDeviceCollection* enumerateRecordingDevices() override {
    return MakeCollection(e_, "audio.enumerateRecordingDevices", DeviceKind::kRecording);
  }
  int setPlaybackDevice(const char* id) override {
    return SetCurrent(e_, "audio.setPlaybackDevice", "playbackDevice", id);
  }
  int getPlaybackDevice(char* id) override {
    return GetCurrent(e_, "audio.getPlaybackDevice", "playbackDevice", DeviceKind::kPlayback, id);
  }
  int setPlaybackDeviceVolume(int volume) override { return SetVolume("audio.setPlaybackDeviceVolume", "playbackVolume", volume); }
  int getPlaybackDeviceVolume(int* volume) override { return GetVolume("audio.getPlaybackDeviceVolume", "playbackVolume", volume); }
  // Mute is passed to Enter and not remembered: it changes neither the stored volume nor any other
  // state kept here.
  int setPlaybackDeviceMute(bool mute) override { return e_.Enter("audio.setPlaybackDeviceMute", Arg("mute", std::to_string(mute))); }
  int startPlaybackDeviceTest(const char* path) override {
    const int r = e_.Enter("audio.startPlaybackDeviceTest", Arg("path", path ? path : ""));
    // State changes only when Enter answers 0, so a scripted failure leaves a running test as it
    // was. The same goes for the other test calls.
    if (r == 0) e_.Remember("playbackTest", path ? path : "");
    return r;
  }
  int stopPlaybackDeviceTest() override {
    const int r = e_.Enter("audio.stopPlaybackDeviceTest", "");
    if (r == 0) e_.Remember("playbackTest", "");
    return r;
  }
  int setRecordingDevice(const char* id) override {
    return SetCurrent(e_, "audio.setRecordingDevice", "recordingDevice", id);
  }
  int getRecordingDevice(char* id) override {
    return GetCurrent(e_, "audio.getRecordingDevice", "recordingDevice", DeviceKind::kRecording, id);
  }
  int setRecordingDeviceVolume(int volume) override { return SetVolume("audio.setRecordingDeviceVolume", "recordingVolume", volume); }
  int getRecordingDeviceVolume(int* volume) override { return GetVolume("audio.getRecordingDeviceVolume", "recordingVolume", volume); }
  int setRecordingDeviceMute(bool mute) override { return e_.Enter("audio.setRecordingDeviceMute", Arg("mute", std::to_string(mute))); }
  int startRecordingDeviceTest(int intervalMs) override {
    const int r = e_.Enter("audio.startRecordingDeviceTest", Arg("interval", std::to_string(intervalMs)));
    // Zero and negative intervals become 0, the value stopRecordingDeviceTest sets, so they end
    // the test.
    if (r == 0) e_.SetRecordingTest(intervalMs > 0 ? intervalMs : 0);
    return r;
  }
  int stopRecordingDeviceTest() override {
    const int r = e_.Enter("audio.stopRecordingDeviceTest", "");
    if (r == 0) e_.SetRecordingTest(0);
    return r;
  }
  void release() override { delete this; }

 private:
  int SetVolume(const char* call, const char* key, int volume) {
    const int r = e_.Enter(call, Arg("volume", std::to_string(volume)));
    if (r != 0) return r;
    // Volumes run from 0 to 255. A value of 256 gives -2 and the earlier volume stays.
    if (volume < 0 || volume > 255) return -2;
    e_.Remember(key, std::to_string(volume));
    return 0;
  }
  int GetVolume(const char* call, const char* key, int* volume) {
    const int r = e_.Enter(call, "");
    // An error from Enter wins over the null check, so a null pointer gives -2 only when Enter
    // answered 0.
    if (r != 0 || !volume) return r != 0 ? r : -2;
    // An empty text means no volume was set, and 128, about the middle of the range, is reported.
    // The conversion relies on SetVolume having stored a plain decimal number.
    const std::string v = e_.State(key);
    *volume = v.empty() ? 128 : std::stoi(v);
    return 0;
  }
  FakeEngine& e_;
};

class VideoDeviceManager : public agora::rtc::IVideoDeviceManager {
 public:
  explicit VideoDeviceManager(FakeEngine& engine) : e_(engine) {}
  agora::rtc::IDeviceCollection* enumerateVideoDevices() override {
    return MakeCollection(e_, "video.enumerateVideoDevices", DeviceKind::kCamera);
  }
  int setDevice(const char* id) override { return SetCurrent(e_, "video.setDevice", "camera", id); }
  int getDevice(char* id) override { return GetCurrent(e_, "video.getDevice", "camera", DeviceKind::kCamera, id); }
  void release() override { delete this; }

 private:
  FakeEngine& e_;
};

// The four setters turn their value into text and share Set, so a bool is kept as "true" or
// "false" and a null string or object as empty text.
class Parameter : public agora::rtc::IRtcEngineParameter {
 public:
  explicit Parameter(FakeEngine& engine) : e_(engine) {}
  int setBool(const char* key, bool value) override { return Set("setBool", key, value ? "true" : "false"); }
  int setInt(const char* key, int value) override { return Set("setInt", key, std::to_string(value)); }
  int setString(const char* key, const char* value) override { return Set("setString", key, value ? value : ""); }
  int setObject(const char* key, const char* json) override { return Set("setObject", key, json ? json : ""); }
  void release() override { delete this; }

 private:
  int Set(const char* kind, const char* key, const std::string& value) {
    const std::string k = key ? key : "";
    const int r = e_.Enter(std::string("parameter.") + kind, Arg("key", k) + " " + Arg("value", value));
    if (r != 0) return r;
    if (k.empty()) return -2;
    // Two keys are remembered under short names, the ones State is asked for; any other key is
    // kept under its own name. The low-stream setting is also noted to the hub. The JSON is stored
    // as it came, without being parsed.
    if (k == "che.video.lowBitRateStreamParameter") {
      e_.Remember("lowStream", value);
      e_.Note(mediahub::Message("rtc.note").SetText("what", "lowStream").SetText("value", value));
    } else if (k == "rtc.log_file") {
      e_.Remember("logFile", value);
    } else {
      e_.Remember(k, value);
    }
    return 0;
  }
  FakeEngine& e_;
};

}  // namespace

// Clears the result before anything can fail, so on each error past the null check the caller
// finds a null pointer. Success hands over a new object, which the caller must release.
int FakeEngine::queryInterface(agora::rtc::InterfaceId iid, void** out) {
  if (!out) return -2;
  *out = nullptr;
  const int r = Enter("queryInterface", Arg("iid", std::to_string(int(iid))));
  if (r != 0) return r;
  bool audio, video;
  {
    // Only the flags are read under the mutex; the objects are made after it is released.
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    audio = g_script.audioManager;
    video = g_script.videoManager;
  }
  // Each object is cast to its interface type before it becomes a void pointer, because the caller
  // casts back to that interface. A manager scripted as unavailable gives -1, an unknown id -2;
  // the parameter interface has no such switch.
  switch (iid) {
    case agora::rtc::AGORA_IID_AUDIO_DEVICE_MANAGER:
      if (!audio) return -1;
      *out = static_cast<agora::rtc::IAudioDeviceManager*>(new AudioDeviceManager(*this));
      return 0;
    case agora::rtc::AGORA_IID_VIDEO_DEVICE_MANAGER:
      if (!video) return -1;
      *out = static_cast<agora::rtc::IVideoDeviceManager*>(new VideoDeviceManager(*this));
      return 0;
    case agora::rtc::AGORA_IID_RTC_ENGINE_PARAMETER:
      *out = static_cast<agora::rtc::IRtcEngineParameter*>(new Parameter(*this));
      return 0;
  }
  return -2;
}

}  // namespace rtcsdk

namespace rtcsdk_testing {

// Takes effect with the next collection made, and at once for the current device while none has
// been chosen.
void SetDevices(DeviceKind kind, std::vector<Device> devices) {
  std::lock_guard<std::mutex> lock(rtcsdk::g_devicesMutex);
  rtcsdk::g_script.lists[int(kind)] = std::move(devices);
}

void SetDeviceManagerAvailable(bool audio, bool video) {
  std::lock_guard<std::mutex> lock(rtcsdk::g_devicesMutex);
  rtcsdk::g_script.audioManager = audio;
  rtcsdk::g_script.videoManager = video;
}

void SetCollectionAvailable(DeviceKind kind, bool available) {
  std::lock_guard<std::mutex> lock(rtcsdk::g_devicesMutex);
  rtcsdk::g_script.collections[int(kind)] = available;
}

// Back to empty lists with both managers and all collections available. Choices and volumes
// already kept in an engine are not touched.
void ResetDevices() {
  std::lock_guard<std::mutex> lock(rtcsdk::g_devicesMutex);
  rtcsdk::g_script = rtcsdk::DeviceScript{};
}

}  // namespace rtcsdk_testing

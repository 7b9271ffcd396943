/*
 * Carries Agora kit events up to the program and the program's calls down to the kit. An event
 * enters through a CAGEngineEventHandler callback, which packs it into a heap record and passes it
 * through Send to AgoraRtcMsgCallBack::Post; there Translate builds the record and message number
 * that the IRtcMsgCallBack receives. Both hops hold weak pointers behind a mutex, so once a
 * receiver is gone its events are freed and dropped. CAgoraEngine works the other way: it fetches
 * the one kit engine for each call, reads a result of 0 as success and keeps accepted settings in
 * its fields. Initialize registers the event sink with the kit, so it has to run before events can
 * arrive.
 */
#include "rtc/AgoraEngine.h"

#include <cstring>
#include <filesystem>

#include "GLog.h"
#include "common/Convert.h"
#include "rtc/Utf8SlashPath.h"

namespace {

// The kit takes code-page texts of at most this many bytes.
constexpr size_t kMaxKitText = 127;

// Converts to the code page and cuts at the limit, which counts bytes and not characters: a
// 200-byte result comes back as its first 127 bytes, with no sign to the caller. App IDs and
// channel names both pass through here.
std::string CodePageText(const std::wstring& text) {
  std::string narrow = WideToAnsi(text);
  if (narrow.size() > kMaxKitText) narrow.resize(kMaxKitText);
  return narrow;
}

CAgoraEngine* g_engine = nullptr;  // UI thread; never released
std::wstring g_appId;               // the App ID last used to initialise

}  // namespace

// ---- translator ----

std::int32_t AgoraRtcMsgCallBack::QualityLevel(std::int32_t tx, std::int32_t rx) {
  // The smaller of the two values picks the level, but just when both are above 0; otherwise q is
  // 0, which maps to level 1. For example tx 2 and rx 4 give q 2 and level 5, while tx 0 and rx 4
  // give level 1.
  const std::int32_t q = (tx > 0 && rx > 0) ? std::min(tx, rx) : 0;
  static const std::int32_t kLevels[] = {1, 6, 5, 4, 3, 2, 0, 0, 1};
  // The range check keeps the index inside the nine-entry table; a q of 9 or more gives 0.
  return (q >= 0 && q <= 8) ? kLevels[q] : 0;
}

// May run while a kit thread is inside Post, so the swap takes the mutex that Post uses to read
// the target.
void AgoraRtcMsgCallBack::SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> target) {
  std::lock_guard<std::mutex> lock(targetMutex_);
  target_ = std::move(target);
}

namespace {

// Gives null both for a null record and for one of another type. Translate relies on this: a
// record that does not fit its id is dropped instead of being read as the wrong type.
template <typename T>
const T* As(const RtcRecordBase* record) {
  return dynamic_cast<const T*>(record);
}

// Types 0 to 4 pass through unchanged; anything outside becomes -1, so receivers meet a single
// value for an unknown type.
std::int32_t DeviceType(std::int32_t type) { return (type >= 0 && type <= 4) ? type : -1; }

// Turns the kit's single-bit states into consecutive numbers: 1, 2, 4 and 8 become 1, 2, 3 and 4.
// Other values, combined bits such as 3 included, become 0.
std::int32_t DeviceState(std::int32_t state) {
  switch (state) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    default: return 0;
  }
}

// The RTC record for one sink record, with its message number; none for ids
// and states that give nothing.
std::unique_ptr<RtcRecordBase> Translate(std::int32_t id, const RtcRecordBase* in, std::int32_t& msg) {
  // Each case casts the input to the type its sink callback creates, fills a new record and sets
  // msg just before returning it. On a null return msg is left untouched, so the caller has to
  // test the record first. The input stays owned by the caller.
  switch (id) {
    case kAgeJoinChannelSuccess:
    case kAgeRejoinChannelSuccess: {
      const auto* r = As<_AGE_JOINCHANNEL_SUCCESS>(in);
      if (!r) return nullptr;
      // Joining and rejoining arrive in the same record type, so the id alone tells which message
      // goes out.
      if (id == kAgeJoinChannelSuccess) {
        auto out = std::make_unique<RtcChannelJoined>();
        out->channelId = r->channel;
        msg = kRtcMsgChannelJoined;
        return out;
      }
      auto out = std::make_unique<RtcChannelReJoined>();
      out->channelId = r->channel;
      msg = kRtcMsgChannelReJoined;
      return out;
    }
    case kAgeConnectionStateChanged: {
      const auto* r = As<_AGE_CONNECTION_STATE_CHANGED>(in);
      if (!r) return nullptr;
      // States 4 and 5 both report a lost connection, and isRetrying is true just for 4. Reasons 8
      // and 9 select the invalid-token status. So state 4 with reason 8 gives a lost connection,
      // invalid token, still retrying; state 5 with reason 2 gives a connection failure without
      // retry. The raw reason is kept in ecode either way.
      if (r->state == 4 || r->state == 5) {
        auto out = std::make_unique<RtcConnectionLost>();
        out->rtcType = GetAgoraRtcHandlerType();
        out->scode = (r->reason == 8 || r->reason == 9) ? kRtcStatusInvalidToken : kRtcStatusConnectionFailure;
        out->isRetrying = r->state == 4;
        out->ecode = r->reason;
        msg = kRtcMsgConnectionLost;
        return out;
      }
      if (r->state == 3) {
        auto out = std::make_unique<RtcConnectionConnected>();
        out->rtcType = GetAgoraRtcHandlerType();
        msg = kRtcMsgConnectionConnected;
        return out;
      }
      // The remaining states produce no message, so Post drops them.
      return nullptr;
    }
    case kAgeUserJoined: {
      const auto* r = As<_AGE_USER_JOINED>(in);
      if (!r) return nullptr;
      auto out = std::make_unique<RtcUserJoined>();
      out->uid = r->uid;
      msg = kRtcMsgUserJoined;
      return out;
    }
    case kAgeUserOffline: {
      const auto* r = As<_AGE_USER_OFFLINE>(in);
      if (!r) return nullptr;
      auto out = std::make_unique<RtcUserOffline>();
      out->uid = r->uid;
      msg = kRtcMsgUserOffline;
      return out;
    }
    case kAgeAudioVolumeIndication: {
      const auto* r = As<_AGE_AUDIO_VOLUME_INDICATION>(in);
      if (!r) return nullptr;
      auto out = std::make_unique<RtcUserAudioVolume>();
      out->count = r->count;
      out->totalVolume = r->totalVolume;
      // The array is made when there are speakers to put in it. Otherwise count is forced to 0, so
      // a receiver looping up to count cannot touch a null array; the message still goes out with
      // its total volume.
      if (r->count > 0 && r->speakers) {
        out->speakers = std::make_unique<RtcAudioVolumeInfo[]>(r->count);
        for (std::uint32_t i = 0; i < r->count; ++i) {
          out->speakers[i].uid = r->speakers[i].uid;
          out->speakers[i].volume = r->speakers[i].volume;
          // Division drops the remainder, giving steps of 42: volume 41 is level 0, 42 is level 1,
          // 200 is level 4 and 255 is level 6.
          out->speakers[i].level = std::int32_t(r->speakers[i].volume / 42);
        }
      } else {
        out->count = 0;
      }
      msg = kRtcMsgUserAudioVolume;
      return out;
    }
    case kAgeNetworkQuality: {
      const auto* r = As<_AGE_NETWORK_QUALITY>(in);
      if (!r) return nullptr;
      auto out = std::make_unique<RtcUserNetworkQuality>();
      // The message carries a list, but the kit reports one user per callback, so the list has
      // exactly one item.
      out->count = 1;
      out->items = std::make_unique<RtcNetworkQualityInfo[]>(1);
      out->items[0] = {r->uid, r->txQuality, r->rxQuality, AgoraRtcMsgCallBack::QualityLevel(r->txQuality, r->rxQuality)};
      msg = kRtcMsgUserNetworkQuality;
      return out;
    }
    case kAgeFirstLocalVideoFrame: {
      const auto* r = As<_AGE_FIRST_LOCAL_VIDEO_FRAME>(in);
      if (!r) return nullptr;
      auto out = std::make_unique<RtcFirstLocalVideoFrame>();
      out->width = r->width;
      out->height = r->height;
      out->elapsed = r->elapsed;
      msg = kRtcMsgFirstLocalVideoFrame;
      return out;
    }
    case kAgeFirstRemoteVideoDecoded: {
      const auto* r = As<_AGE_FIRST_REMOTE_VIDEO_DECODED>(in);
      if (!r) return nullptr;
      auto out = std::make_unique<RtcFirstRemoteVideoFrame>();
      out->uid = r->uid;
      out->width = r->width;
      out->height = r->height;
      out->elapsed = r->elapsed;
      msg = kRtcMsgFirstRemoteVideoFrame;
      return out;
    }
    case kAgeUserMuteAudio:
    case kAgeUserMuteVideo: {
      // Both mute events use the audio record type; onUserMuteVideo creates it too. Giving video
      // its own type in just one of the two places would make this cast fail and the event
      // disappear.
      const auto* r = As<_AGE_USER_MUTE_AUDIO>(in);
      if (!r) return nullptr;
      if (id == kAgeUserMuteAudio) {
        auto out = std::make_unique<RtcUserMuteAudio>();
        out->uid = r->uid;
        out->muted = r->muted;
        msg = kRtcMsgUserMuteAudio;
        return out;
      }
      auto out = std::make_unique<RtcUserMuteVideo>();
      out->uid = r->uid;
      out->muted = r->muted;
      msg = kRtcMsgUserMuteVideo;
      return out;
    }
    case kAgeVideoDeviceStateChanged: {
      const auto* r = As<_AGE_VIDEO_DEVICE_STATE_CHANGED>(in);
      if (!r) return nullptr;
      auto out = std::make_unique<RtcVideoDeviceStateChanged>();
      out->deviceId = r->deviceId;
      out->type = DeviceType(r->type);
      out->state = DeviceState(r->state);
      msg = kRtcMsgVideoDeviceStateChanged;
      return out;
    }
    case kAgeLocalVideoStateChanged: {
      const auto* r = As<_AGE_LOCAL_VIDEO_STATE_CHANGED>(in);
      if (!r) return nullptr;
      auto out = std::make_unique<RtcLocalVideoStateChanged>();
      out->state = r->state;
      out->error = r->error;
      msg = kRtcMsgLocalVideoStateChanged;
      return out;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// Takes ownership of the record and frees it on return, whether or not anything was sent.
// Translation happens before the target is looked up, on the calling thread. If the target has
// expired, the translated record is freed here as well; otherwise release() hands it to the
// target, which then owns it.
void AgoraRtcMsgCallBack::Post(std::int32_t id, RtcRecordBase* record) {
  std::unique_ptr<RtcRecordBase> in(record);
  std::int32_t msg = 0;
  std::unique_ptr<RtcRecordBase> out = Translate(id, in.get(), msg);
  if (!out) return;
  std::shared_ptr<IRtcMsgCallBack> target;
  {
    // The lock covers just the weak-to-shared step. The shared pointer keeps the target alive
    // through its Post, and with the mutex already released the target can call SetMsgCallBack
    // from there without deadlock.
    std::lock_guard<std::mutex> lock(targetMutex_);
    target = target_.lock();
  }
  if (target) target->Post(msg, out.release());
}

// ---- sink ----

CAGEngineEventHandler& CAGEngineEventHandler::Instance() {
  // Lives for the whole run: the kit's threads may call it until the end.
  static CAGEngineEventHandler* sink = new CAGEngineEventHandler();
  // The object is created on the first call, and C++ makes that step safe when several threads
  // arrive together. It is deliberately not deleted, so this reference stays valid.
  return *sink;
}

// Keeps a weak pointer, so the sink does not extend the translator's life: whoever sets it must
// hold the shared pointer for as long as events are wanted.
void CAGEngineEventHandler::SetMsgCallBack(std::weak_ptr<AgoraRtcMsgCallBack> translator) {
  std::lock_guard<std::mutex> lock(translatorMutex_);
  translator_ = std::move(translator);
}

// Owns the record from entry, so callbacks may pass a plain new object and forget it. With no live
// translator, as before the first SetMsgCallBack, the record is freed and the event is lost, not
// queued.
void CAGEngineEventHandler::Send(std::int32_t id, RtcRecordBase* record) {
  std::unique_ptr<RtcRecordBase> owned(record);
  std::shared_ptr<AgoraRtcMsgCallBack> translator;
  {
    // As in Post, the mutex is released before the translator is called, so a slow receiver does
    // not block SetMsgCallBack.
    std::lock_guard<std::mutex> lock(translatorMutex_);
    translator = translator_.lock();
  }
  if (translator) translator->Post(id, owned.release());
}

void CAGEngineEventHandler::onJoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) {
  auto* r = new _AGE_JOINCHANNEL_SUCCESS();
  // A null name becomes an empty one, because building a string from a null pointer is undefined.
  // The other text callbacks guard their pointers the same way.
  r->channel = channel ? channel : "";
  r->uid = uid;
  r->elapsed = elapsed;
  Send(kAgeJoinChannelSuccess, r);
}

void CAGEngineEventHandler::onRejoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) {
  auto* r = new _AGE_JOINCHANNEL_SUCCESS();
  r->channel = channel ? channel : "";
  r->uid = uid;
  r->elapsed = elapsed;
  Send(kAgeRejoinChannelSuccess, r);
}

void CAGEngineEventHandler::onAudioVolumeIndication(const agora::rtc::AudioVolumeInfo* speakers, unsigned int count,
                                                    int totalVolume) {
  auto* r = new _AGE_AUDIO_VOLUME_INDICATION();
  // A null array counts as no speakers whatever count says, so the loop below does not read
  // through it.
  r->count = speakers ? count : 0;
  r->totalVolume = totalVolume;
  if (r->count > 0) {
    // The record gets an array of its own, so Translate reads from that and not from the kit's
    // array.
    r->speakers = std::make_unique<_AGE_SPEAKER[]>(r->count);
    for (unsigned i = 0; i < r->count; ++i) {
      r->speakers[i].uid = speakers[i].uid;
      r->speakers[i].volume = speakers[i].volume;
      r->speakers[i].vad = speakers[i].vad;
      r->speakers[i].channel = speakers[i].channelId ? speakers[i].channelId : "";
    }
  }
  Send(kAgeAudioVolumeIndication, r);
}

void CAGEngineEventHandler::onNetworkQuality(agora::rtc::uid_t uid, int txQuality, int rxQuality) {
  auto* r = new _AGE_NETWORK_QUALITY();
  r->uid = uid;
  r->txQuality = txQuality;
  r->rxQuality = rxQuality;
  Send(kAgeNetworkQuality, r);
}

void CAGEngineEventHandler::onFirstLocalVideoFrame(int width, int height, int elapsed) {
  auto* r = new _AGE_FIRST_LOCAL_VIDEO_FRAME();
  r->width = width;
  r->height = height;
  r->elapsed = elapsed;
  Send(kAgeFirstLocalVideoFrame, r);
}

void CAGEngineEventHandler::onFirstRemoteVideoDecoded(agora::rtc::uid_t uid, int width, int height, int elapsed) {
  auto* r = new _AGE_FIRST_REMOTE_VIDEO_DECODED();
  r->uid = uid;
  r->width = width;
  r->height = height;
  r->elapsed = elapsed;
  Send(kAgeFirstRemoteVideoDecoded, r);
}

void CAGEngineEventHandler::onUserJoined(agora::rtc::uid_t uid, int elapsed) {
  auto* r = new _AGE_USER_JOINED();
  r->uid = uid;
  r->elapsed = elapsed;
  Send(kAgeUserJoined, r);
}

void CAGEngineEventHandler::onUserOffline(agora::rtc::uid_t uid, int reason) {
  auto* r = new _AGE_USER_OFFLINE();
  r->uid = uid;
  r->reason = reason;
  Send(kAgeUserOffline, r);
}

void CAGEngineEventHandler::onUserMuteAudio(agora::rtc::uid_t uid, bool muted) {
  auto* r = new _AGE_USER_MUTE_AUDIO();
  r->uid = uid;
  r->muted = muted;
  Send(kAgeUserMuteAudio, r);
}

void CAGEngineEventHandler::onUserMuteVideo(agora::rtc::uid_t uid, bool muted) {
  // Uses the audio mute record on purpose: Translate casts both mute ids to this type and tells
  // them apart by the id sent below.
  auto* r = new _AGE_USER_MUTE_AUDIO();
  r->uid = uid;
  r->muted = muted;
  Send(kAgeUserMuteVideo, r);
}

void CAGEngineEventHandler::onVideoDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) {
  auto* r = new _AGE_VIDEO_DEVICE_STATE_CHANGED();
  r->deviceId = deviceId ? deviceId : "";
  r->type = deviceType;
  r->state = deviceState;
  Send(kAgeVideoDeviceStateChanged, r);
}

void CAGEngineEventHandler::onConnectionStateChanged(int state, int reason) {
  GLog::InfoLogFmt("[agora] [rtc] [event_handler] state=%d, reason=%d %s", state, reason,
                   "CAGEngineEventHandler::onConnectionStateChanged");
  auto* r = new _AGE_CONNECTION_STATE_CHANGED();
  r->state = state;
  r->reason = reason;
  Send(kAgeConnectionStateChanged, r);
}

void CAGEngineEventHandler::onLocalVideoStateChanged(int localVideoState, int error) {
  auto* r = new _AGE_LOCAL_VIDEO_STATE_CHANGED();
  r->state = localVideoState;
  r->error = error;
  Send(kAgeLocalVideoStateChanged, r);
}

// Logged and nothing more. The connection messages that receivers see come from
// onConnectionStateChanged, so sending from here too would add a second source for the same kind
// of news.
void CAGEngineEventHandler::onConnectionInterrupted() {
  GLog::InfoLogFmt("[agora] [rtc] [event_handler] %s", "CAGEngineEventHandler::onConnectionInterrupted");
}

void CAGEngineEventHandler::onConnectionLost() {
  GLog::InfoLogFmt("[agora] [rtc] [event_handler] %s", "CAGEngineEventHandler::onConnectionLost");
}

// ---- engine ----

CAgoraEngine* CAgoraEngine::GetInstance(const wchar_t* appId) {
  // The first call creates the wrapper and then the kit engine. There is no lock around the test,
  // so calls must stay on one thread.
  if (!g_engine) {
    g_engine = new CAgoraEngine();
    GetRtcEngine();
  }
  // Each call with an App ID initialises the kit again and replaces the stored result; passing
  // null just fetches the existing wrapper.
  if (appId) g_engine->Initialize(appId);
  return g_engine;
}

// The class keeps no engine pointer and asks again on each call, which relies on the kit returning
// the same engine every time.
agora::rtc::IRtcEngine* CAgoraEngine::GetRtcEngine() { return createRtcEngine(); }

bool CAgoraEngine::Initialize(const std::wstring& appId) {
  // The context holds a bare pointer into this string, so the string has to outlive the initialize
  // call.
  const std::string narrow = CodePageText(appId);
  agora::rtc::RtcEngineContext context;
  context.eventHandler = &CAGEngineEventHandler::Instance();
  context.appId = narrow.c_str();
  // Set on failure as well, so a failed second attempt turns an earlier true into false.
  m_initialized = GetRtcEngine()->initialize(context) == 0;
  g_appId = appId;
  return m_initialized;
}

// Fetches the parameter interface on first use and keeps it. A failed query leaves the field null,
// so the next call tries again; callers have to check for null.
agora::rtc::IRtcEngineParameter* CAgoraEngine::Parameters() {
  if (!m_parameters) {
    void* out = nullptr;
    if (GetRtcEngine()->queryInterface(agora::rtc::AGORA_IID_RTC_ENGINE_PARAMETER, &out) == 0) {
      m_parameters = static_cast<agora::rtc::IRtcEngineParameter*>(out);
    }
  }
  return m_parameters;
}

std::wstring CAgoraEngine::DefaultLogFile() const {
  // With the suffix held to 63 characters, the longest name is 8 + 63 + 4 = 75 characters plus the
  // end mark, well inside the 128-byte buffer.
  std::string suffix = m_logSuffix.substr(0, 63);
  char name[128];
  std::snprintf(name, sizeof name, "AgoraSDK%s.log", suffix.c_str());
  // The name is appended to the folder as it is, with no separator added in between.
  return AnsiToCStringW(GetExeFolderA() + name);
}

bool CAgoraEngine::SetLogFile(const wchar_t* path) {
  std::wstring file = path ? path : L"";
  std::error_code ec;
  // A path is used just when it already exists; an empty, missing or unreadable one falls back to
  // the default file. The error-code overload reports a failed lookup as false instead of
  // throwing.
  if (file.empty() || !std::filesystem::exists(std::filesystem::path(file), ec)) file = DefaultLogFile();
  // Three bytes per UTF-16 unit is the most UTF-8 needs, so a path of MAX_PATH units fits. If the
  // conversion fails, the kit's log setting is left as it was.
  char buffer[MAX_PATH * 3];
  if (!ToUtf8SlashPath(WideToAnsi(file), buffer, sizeof buffer)) return false;
  agora::rtc::IRtcEngineParameter* parameters = Parameters();
  return parameters && parameters->setString("rtc.log_file", buffer) == 0;
}

// True means the kit accepted the request; success itself is reported later through
// onJoinChannelSuccess. The channel field keeps the full name, while the kit gets the text cut by
// CodePageText, and a refused request leaves the field unchanged.
bool CAgoraEngine::JoinChannel(const std::wstring& channel, std::uint32_t uid, const std::string& token,
                               const char* info) {
  const std::string name = CodePageText(channel);
  if (GetRtcEngine()->joinChannel(token.c_str(), name.c_str(), info, uid) != 0) return false;
  m_joinedChannel = channel;
  return true;
}

bool CAgoraEngine::LeaveChannel() {
  // Cleared before the kit is asked, so the mark is gone even when leaving fails.
  m_mark = 0;
  return GetRtcEngine()->leaveChannel() == 0;
}

// Asks the kit first and stores afterwards, so the field keeps the last role the kit accepted. The
// enable and mute methods that have a field follow the same order.
bool CAgoraEngine::SetClientRole(std::int32_t role) {
  if (GetRtcEngine()->setClientRole(role) != 0) return false;
  m_clientRole = role;
  return true;
}

bool CAgoraEngine::EnableVideo(bool enable) {
  if ((enable ? GetRtcEngine()->enableVideo() : GetRtcEngine()->disableVideo()) != 0) return false;
  m_videoEnabled = enable;
  return true;
}

bool CAgoraEngine::EnableAudio(bool enable) {
  if ((enable ? GetRtcEngine()->enableAudio() : GetRtcEngine()->disableAudio()) != 0) return false;
  m_audioEnabled = enable;
  return true;
}

bool CAgoraEngine::EnableLocalAudio(bool enable) {
  GetRtcEngine()->enableLocalAudio(enable);
  return true;
}

bool CAgoraEngine::EnableLocalVideo(bool enable) { return GetRtcEngine()->enableLocalVideo(enable) == 0; }

bool CAgoraEngine::MuteLocalAudio(bool mute) {
  if (GetRtcEngine()->muteLocalAudioStream(mute) != 0) return false;
  m_localAudioMuted = mute;
  return true;
}

bool CAgoraEngine::MuteLocalVideo(bool mute) {
  if (GetRtcEngine()->muteLocalVideoStream(mute) != 0) return false;
  m_localVideoMuted = mute;
  return true;
}

bool CAgoraEngine::MuteRemoteAudio(std::uint32_t uid, bool mute) {
  if (GetRtcEngine()->muteRemoteAudioStream(uid, mute) != 0) return false;
  // The flag is shared with MuteAllRemoteAudio and is not kept per user: it holds the value of the
  // last accepted call of either kind.
  m_remoteAudioMuted = mute;
  return true;
}

bool CAgoraEngine::MuteRemoteVideo(std::uint32_t uid, bool mute) {
  return GetRtcEngine()->muteRemoteVideoStream(uid, mute) == 0;
}

bool CAgoraEngine::MuteAllRemoteAudio(bool mute) {
  if (GetRtcEngine()->muteAllRemoteAudioStreams(mute) != 0) return false;
  m_remoteAudioMuted = mute;
  return true;
}

bool CAgoraEngine::MuteAllRemoteVideo(bool mute) {
  if (GetRtcEngine()->muteAllRemoteVideoStreams(mute) != 0) return false;
  m_allRemoteVideoMuted = mute;
  return true;
}

bool CAgoraEngine::SetDefaultMuteAllRemoteAudio(bool mute) {
  return GetRtcEngine()->setDefaultMuteAllRemoteAudioStreams(mute) == 0;
}

bool CAgoraEngine::SetDefaultMuteAllRemoteVideo(bool mute) {
  return GetRtcEngine()->setDefaultMuteAllRemoteVideoStreams(mute) == 0;
}

bool CAgoraEngine::SetRemoteDefaultVideoStreamType(std::int32_t type) {
  return GetRtcEngine()->setRemoteDefaultVideoStreamType(type) == 0;
}

bool CAgoraEngine::EnableDualStream(bool enable) { return GetRtcEngine()->enableDualStreamMode(enable) == 0; }

bool CAgoraEngine::EnableAudioVolumeIndication(std::int32_t intervalMs, std::int32_t smooth, bool vad) {
  return GetRtcEngine()->enableAudioVolumeIndication(intervalMs, smooth, vad) == 0;
}

bool CAgoraEngine::SetLocalMirror(bool mirror) {
  // Off is sent as 2, not 0, so the bool cannot be passed straight through.
  if (GetRtcEngine()->setLocalVideoMirrorMode(mirror ? 1 : 2) != 0) return false;
  m_mirror = mirror;
  return true;
}

bool CAgoraEngine::EnableWebSdkInteroperability(bool enable) {
  return GetRtcEngine()->enableWebSdkInteroperability(enable) == 0;
}

bool CAgoraEngine::SetRemoteRenderMode(std::uint32_t uid, std::int32_t mode) {
  // Modes 1 and 2 pass; any other value, such as 7, is sent as 0.
  return GetRtcEngine()->setRemoteRenderMode(uid, (mode == 1 || mode == 2) ? mode : 0) == 0;
}

bool CAgoraEngine::EnableLoopbackRecording(bool enable) {
  if (GetRtcEngine()->enableLoopbackRecording(enable, nullptr) != 0) return false;
  m_loopbackRecording = enable;
  return true;
}

bool CAgoraEngine::StartAudioMixing(const std::wstring& path) {
  std::string utf8 = WideStringToUtf8(path);
  // The kit takes at most 259 bytes; a longer path is refused, not cut.
  if (utf8.empty() || utf8.size() > 259) return false;
  return GetRtcEngine()->startAudioMixing(utf8.c_str(), true, false, 1) == 0;
}

// Turning off ignores the window. Turning on binds the window before the preview starts, and the
// result is that of startPreview alone.
bool CAgoraEngine::LocalVideoPreview(HWND window, bool on) {
  if (!on) return GetRtcEngine()->stopPreview() == 0;
  agora::rtc::VideoCanvas canvas;
  canvas.view = window;
  canvas.renderMode = 1;
  canvas.uid = 0;
  GetRtcEngine()->setupLocalVideo(canvas);
  return GetRtcEngine()->startPreview() == 0;
}

bool CAgoraEngine::CaptureScreen(HWND window, std::int32_t frameRate, const RECT* area, bool start, bool byScreen,
                                 std::int32_t bitrate, std::int32_t width, std::int32_t height) {
  // Stopping reads none of the other arguments. If the kit refuses, m_capturing stays as it was,
  // so a caller can try again.
  if (!start) {
    if (GetRtcEngine()->stopScreenCapture() != 0) return false;
    m_capturing = false;
    return true;
  }
  agora::rtc::Rectangle rect;
  // Windows gives edges, the kit wants a corner and a size: left 100, top 50, right 740, bottom
  // 530 becomes 100, 50, 640, 480. Without an area the kit's default rectangle is passed.
  if (area) rect = {area->left, area->top, area->right - area->left, area->bottom - area->top};
  agora::rtc::ScreenCaptureParameters params;
  params.width = width;
  params.height = height;
  params.frameRate = frameRate;
  params.bitrate = bitrate;
  // By screen, rect says which part of the desktop to take and window is unused. By window, rect
  // is passed along with the window handle.
  const int r = byScreen ? GetRtcEngine()->startScreenCaptureByScreenRect(rect, agora::rtc::Rectangle{}, params)
                         : GetRtcEngine()->startScreenCaptureByWindow(window, rect, params);
  if (r != 0) return false;
  // State and parameters change after the kit has accepted, so a failed start leaves the previous
  // values in place.
  m_capturing = true;
  m_captureParams = params;
  return true;
}

// Stored as corner and size, not as two corners, for GetCaptureArea to read back. CaptureScreen
// takes its own arguments and does not look at these values.
void CAgoraEngine::SetCaptureArea(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  m_captureArea[0] = left;
  m_captureArea[1] = top;
  m_captureArea[2] = width;
  m_captureArea[3] = height;
}

void CAgoraEngine::GetCaptureArea(std::int32_t& left, std::int32_t& top, std::int32_t& width,
                                  std::int32_t& height) const {
  left = m_captureArea[0];
  top = m_captureArea[1];
  width = m_captureArea[2];
  height = m_captureArea[3];
}

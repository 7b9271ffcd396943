/*
 * Drives one classroom's RTC session on top of the shared CAgoraEngine, and holds the factory that
 * makes such handlers. The factory stores App ID, log suffix, uid, token and channel without
 * touching the kit; Initialize then starts the engine and connects the events, JoinChannel enters
 * the channel and SetupAfterJoin applies the settings that follow. The handler owns the translator
 * to which the event sink holds a weak pointer, so events reach the callback while the handler
 * lives. It also remembers which window each video is bound to and skips repeated bindings, and it
 * works out source and size for screen capture.
 */
#include "rtc/AgoraRtcHandler.h"

#include <cstdio>

#include "GLog.h"
#include "classroom/DataCenter.h"
#include "common/Convert.h"
#include "shell/SControlCenter.h"
#include "win32/window.h"

namespace {

constexpr const char* kJoinInfo = "{\"owner\":true,\"width\":640,\"height\":480,\"bitrate\":500}";
// Stands in for a missing target size as well as for a missing area size in CaptureScreen.
constexpr std::int32_t kDefaultCaptureWidth = 1152;
constexpr std::int32_t kDefaultCaptureHeight = 648;

// Lines longer than 255 characters are cut to fit. The arguments go through snprintf unchecked,
// which is why callers cast window edges and handles to int to match %d.
void InfoLine(const char* format, auto... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  GLog::InfoLog(line);
}

agora::rtc::VideoCanvas ToKit(const RtcVideoCanvas& canvas) {
  agora::rtc::VideoCanvas kit;
  kit.view = canvas.view;
  kit.renderMode = canvas.renderMode;
  kit.uid = canvas.uid;
  return kit;
}

// Compares window and render mode but not the uid: remote entries are already keyed by uid. An
// empty entry matches nothing, so a first binding always reaches the kit.
bool SameBinding(const std::shared_ptr<agora::rtc::VideoCanvas>& bound, const agora::rtc::VideoCanvas& wanted) {
  return bound && bound->view == wanted.view && bound->renderMode == wanted.renderMode;
}

}  // namespace

CAgoraRtcHandler::CAgoraRtcHandler(const std::string& appIdUtf8) : m_appId(appIdUtf8) {}

CAgoraRtcHandler::~CAgoraRtcHandler() = default;

bool CAgoraRtcHandler::Initialize() {
  GLog::InfoLog("CAgoraRtcHandler::Initialize()");
  const std::wstring appId = Utf8StringToWide(m_appId);
  // This call also initialises the kit. Its result is read at the end, so the steps between run
  // even after a refusal.
  m_engineState = CAgoraEngine::GetInstance(appId.c_str());
  m_rtcEngine = CAgoraEngine::GetRtcEngine();
  // The suffix has to be set before SetLogFile, which builds the default file name from it.
  m_engineState->SetLogSuffix(m_logSuffix);
  m_engineState->SetLogFile();

  // A translator may exist already if SetMsgCallBack ran first, and it is kept. The sink takes a
  // weak pointer, so this member is what keeps events flowing; events raised before the sink is
  // connected are dropped.
  if (!m_translator) m_translator = std::make_shared<AgoraRtcMsgCallBack>();
  m_translator->SetMsgCallBack(m_msgCallBack);
  CAGEngineEventHandler::Instance().SetMsgCallBack(m_translator);

  m_rtcEngine->setChannelProfile(1);
  SetBroadcasterRole();
  m_engineState->EnableWebSdkInteroperability(true);
  // Both media modules are switched on, but local capture is off and the local streams are muted.
  // Nothing is sent after joining until the enable and mute methods are called.
  m_engineState->EnableVideo(true);
  m_engineState->EnableLocalVideo(false);
  m_engineState->EnableAudio(true);
  m_engineState->EnableLocalAudio(false);
  m_engineState->MuteLocalAudio(true);
  m_engineState->MuteLocalVideo(true);

  m_audInput.Open(m_rtcEngine);
  m_camera.Open(m_rtcEngine);
  m_playout.Open(m_rtcEngine);
  m_push.SetEngine(m_rtcEngine);
  m_pull.SetEngine(m_rtcEngine);

  if (!m_engineState->IsInitialized()) {
    GLog::ErrorLog("CAgoraRtcHandler::Initialize() -> the engine refused to initialise");
    return false;
  }
  return true;
}

bool CAgoraRtcHandler::JoinChannel() {
  // Without Initialize there is no engine and the call fails. A true result says the request was
  // accepted, not that the channel has been entered.
  if (!m_engineState) return false;
  GLog::InfoLogFmt("JoinChannel(): ChannelName=%s, uid=%d", m_channel.c_str(), m_uid);
  return m_engineState->JoinChannel(Utf8StringToWide(m_channel), std::uint32_t(m_uid), m_token, kJoinInfo);
}

// Remote bindings are forgotten even if leaving then fails, so the next BindRemoteVideoRender goes
// to the kit again. The local binding is kept.
bool CAgoraRtcHandler::LeaveChannel() {
  if (!m_engineState) return false;
  // The kit forgets its remote windows with the channel; so does the cache.
  m_remoteCanvases.clear();
  return m_engineState->LeaveChannel();
}

bool CAgoraRtcHandler::SetupAfterJoin(bool joined, std::int32_t mark, std::int32_t) {
  // A failed join is passed back unchanged, and a successful one stays true even without an
  // engine.
  if (!m_engineState || !joined) return joined;
  m_engineState->SetMark(mark);
  m_engineState->SetRemoteDefaultVideoStreamType(1);
  m_engineState->EnableDualStream(true);
  // Volume reports come every 500 ms, two per second. Just this last step decides the result;
  // failures of the two before it are not reported.
  return m_engineState->EnableAudioVolumeIndication(500, 3, true);
}

void CAgoraRtcHandler::SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> callBack) {
  // Copied before the move below empties the argument. Keeping it lets Initialize connect the
  // callback again, so this method works before or after Initialize.
  m_msgCallBack = callBack;
  if (!m_translator) m_translator = std::make_shared<AgoraRtcMsgCallBack>();
  m_translator->SetMsgCallBack(std::move(callBack));
}

void CAgoraRtcHandler::SetBroadcasterRole() {
  if (m_engineState) m_engineState->SetClientRole(1);
}

std::int32_t CAgoraRtcHandler::GetClientRole() {
  // Any role other than 1 is reported as 2, and so is a handler without an engine.
  return (m_engineState && m_engineState->GetClientRole() == 1) ? 1 : 2;
}

bool CAgoraRtcHandler::BindLocalVideoRender(const RtcVideoCanvas& canvas) {
  if (!m_rtcEngine) return false;
  const agora::rtc::VideoCanvas kit = ToKit(canvas);
  // The same window and mode as last time means no kit call, and a different uid alone does not
  // cause one.
  if (SameBinding(m_localCanvas, kit)) {
    GLog::InfoLogFmt("[agora] [rtc] [handler] setup local video: not setup (uid=%d) %s", int(canvas.uid),
                     "CAgoraRtcHandler::BindLocalVideoRender");
    return true;
  }
  GLog::InfoLogFmt("[agora] [rtc] [handler] setup local video: setup (uid=%d) %s", int(canvas.uid),
                   "CAgoraRtcHandler::BindLocalVideoRender");
  if (m_rtcEngine->setupLocalVideo(kit) != 0) return false;
  // Remembered after the kit accepts, so a failed attempt is not mistaken for a binding and the
  // next call tries again.
  m_localCanvas = std::make_shared<agora::rtc::VideoCanvas>(kit);
  return true;
}

bool CAgoraRtcHandler::BindRemoteVideoRender(const RtcVideoCanvas& canvas) {
  if (!m_rtcEngine) return false;
  const agora::rtc::VideoCanvas kit = ToKit(canvas);
  // A window shows one user: another uid's entry for it no longer holds.
  if (kit.view) {
    // If uid 5 was in a window that now goes to uid 7, the entry for 5 is erased. Otherwise a
    // later return of 5 to that window would look unchanged and be skipped, leaving 7 on show. A
    // null window is left out of this, since several users can be without one.
    for (auto it = m_remoteCanvases.begin(); it != m_remoteCanvases.end();) {
      const bool other = it->first != canvas.uid && it->second && it->second->view == kit.view;
      it = other ? m_remoteCanvases.erase(it) : std::next(it);
    }
  }
  // Creates an empty entry for a new uid. If the kit refuses, the entry keeps what it had, so the
  // next call is not skipped.
  std::shared_ptr<agora::rtc::VideoCanvas>& bound = m_remoteCanvases[canvas.uid];
  if (SameBinding(bound, kit)) {
    GLog::InfoLogFmt("[agora] [rtc] [handler] setup remote video: not setup (uid=%d) %s", int(canvas.uid),
                     "CAgoraRtcHandler::BindRemoteVideoRender");
    return true;
  }
  GLog::InfoLogFmt("[agora] [rtc] [handler] setup remote video: setup (uid=%d)  %s", int(canvas.uid),
                   "CAgoraRtcHandler::BindRemoteVideoRender");
  if (m_rtcEngine->setupRemoteVideo(kit) != 0) return false;
  bound = std::make_shared<agora::rtc::VideoCanvas>(kit);
  return true;
}

// These forwarders go through GetInstance, which creates the engine object if needed, so they do
// not test m_engineState.
bool CAgoraRtcHandler::EnableLocalVideo(bool enable) { return CAgoraEngine::GetInstance()->EnableLocalVideo(enable); }
bool CAgoraRtcHandler::MuteLocalVideo(bool mute) { return CAgoraEngine::GetInstance()->MuteLocalVideo(mute); }
bool CAgoraRtcHandler::SetLocalVideoMirror(bool mirror) { return CAgoraEngine::GetInstance()->SetLocalMirror(mirror); }
bool CAgoraRtcHandler::EnableLocalAudio(bool enable) { return CAgoraEngine::GetInstance()->EnableLocalAudio(enable); }
bool CAgoraRtcHandler::MuteLocalAudio(bool mute) { return CAgoraEngine::GetInstance()->MuteLocalAudio(mute); }
bool CAgoraRtcHandler::EnableLoopbackRecording(bool enable) {
  return CAgoraEngine::GetInstance()->EnableLoopbackRecording(enable);
}
bool CAgoraRtcHandler::StartAudioMixing(const std::wstring& filePath) {
  return CAgoraEngine::GetInstance()->StartAudioMixing(filePath);
}
bool CAgoraRtcHandler::MuteRemoteVideo(std::uint32_t uid, bool mute) {
  return CAgoraEngine::GetInstance()->MuteRemoteVideo(uid, mute);
}
bool CAgoraRtcHandler::MuteRemoteAudio(std::uint32_t uid, bool mute) {
  return CAgoraEngine::GetInstance()->MuteRemoteAudio(uid, mute);
}
bool CAgoraRtcHandler::MuteAllRemoteAudio(bool mute) { return CAgoraEngine::GetInstance()->MuteAllRemoteAudio(mute); }
bool CAgoraRtcHandler::MuteAllRemoteVideo(bool mute) { return CAgoraEngine::GetInstance()->MuteAllRemoteVideo(mute); }
bool CAgoraRtcHandler::SetDefaultMuteAllRemoteVideo(bool mute) {
  return CAgoraEngine::GetInstance()->SetDefaultMuteAllRemoteVideo(mute);
}
bool CAgoraRtcHandler::SetDefaultMuteAllRemoteAudio(bool mute) {
  return CAgoraEngine::GetInstance()->SetDefaultMuteAllRemoteAudio(mute);
}
bool CAgoraRtcHandler::EnableAudio(bool enable) { return CAgoraEngine::GetInstance()->EnableAudio(enable); }

bool CAgoraRtcHandler::SetRemoteRenderMode(const RtcRenderMode& mode) {
  if (!m_engineState) return false;
  return m_engineState->SetRemoteRenderMode(mode.uid, mode.renderMode);
}

// Stored for the next JoinChannel; a channel already joined is not told about the new token.
void CAgoraRtcHandler::SetUidToken(std::int32_t uid, const std::string& token) {
  m_uid = uid;
  m_token = token;
}

bool CAgoraRtcHandler::CaptureScreen(bool start, bool byWindow, const RECT* area, HWND window) {
  if (!m_engineState) return false;
  const bool capturing = m_engineState->IsCapturing();
  if (capturing && !start) {
    // With start false the engine ignores the other arguments, so they are fillers. The video
    // profile is set once capture has been stopped.
    m_engineState->CaptureScreen(nullptr, 15, nullptr, false, true, 0, 0, 0);
    m_rtcEngine->setVideoProfile(23, false);
    return true;
  }
  // Stopping when idle and starting while already running both succeed without doing anything, so
  // a new area takes effect only after a stop.
  if (!start || capturing) return true;

  RECT rect{0, 0, 0, 0};
  bool byScreen = true;
  if (byWindow) {
    // A window with an area is captured as that rectangle of the screen, and the handle is just
    // logged. Without an area the window itself is captured, and its rectangle serves to work out
    // the size.
    if (area) {
      rect = *area;
    } else {
      if (window) GetWindowRect(window, &rect);
      byScreen = false;
    }
    InfoLine("CDeviceLogic::CaptureScreen, capture window(hwnd:%d, l:%d, t:%d, w:%d, h:%d)",
             int(reinterpret_cast<std::intptr_t>(window)), int(rect.left), int(rect.top),
             int(rect.right - rect.left), int(rect.bottom - rect.top));
  } else {
    if (area) rect = *area;
    InfoLine("CDeviceLogic::CaptureScreen, capture screen(l:%d, t:%d, w:%d, h:%d)", int(rect.left), int(rect.top),
             int(rect.right - rect.left), int(rect.bottom - rect.top));
  }

  std::int32_t targetW = 0, targetH = 0;
  if (SControlCenter* center = SControlCenter::GetInstance()) {
    if (CDataCenter* data = center->GetDataCenter()) {
      targetW = data->GetCaptureWidth();
      targetH = data->GetCaptureHeight();
    }
  }
  // If either side is missing both are replaced, so a set width is not paired with a default
  // height.
  if (targetW < 1 || targetH < 1) {
    targetW = kDefaultCaptureWidth;
    targetH = kDefaultCaptureHeight;
  }
  std::int32_t areaW = rect.right - rect.left, areaH = rect.bottom - rect.top;
  if (areaW < 1 || areaH < 1) {
    areaW = kDefaultCaptureWidth;
    areaH = kDefaultCaptureHeight;
  }
  // The area is stored with its corner at 0, 0, so it keeps the size but not the position on the
  // desktop. This happens before the start, and stays if the start fails.
  m_engineState->SetCaptureArea(0, 0, areaW, areaH);
  // Avoids enlarging: an 800x600 area has 480000 pixels against 746496 for 1152x648, so the target
  // becomes 800x600, while 1920x1080 keeps 1152x648. The 64-bit product prevents overflow on large
  // sizes.
  if (std::int64_t(areaW) * areaH < std::int64_t(targetW) * targetH) {
    targetW = areaW;
    targetH = areaH;
  }
  InfoLine("CDeviceLogic::CaptureScreen, target param(w:%d, h:%d, bitrate:%d)", int(targetW), int(targetH), 0);
  // Screen mode passes the rectangle and no window; window mode passes the window and no
  // rectangle.
  return m_engineState->CaptureScreen(byScreen ? nullptr : window, 15, byScreen ? &rect : nullptr, true, byScreen, 0,
                                      targetW, targetH);
}

std::int32_t CAgoraRtcHandlerFactory::Create(const RtcEngineParams& engine, std::shared_ptr<IRtcHandler>& out) {
  // An empty App ID returns before anything changes, so out and the last handler stay as they
  // were.
  if (engine.appId.empty()) return kRtcEmptyAppId;
  m_last = std::make_shared<CAgoraRtcHandler>(WideStringToUtf8(engine.appId));
  // The factory shares ownership, so a handler lives on after its caller lets go, until the next
  // Create replaces it.
  out = m_last;
  if (!m_last) {
    GLog::InfoLogFmt("CAgoraRtcHandlerFactory::Create() -> %s not created", GetName().c_str());
    return kRtcNotMade;
  }
  // Has to happen before the caller runs Initialize, which uses the suffix for the log file name.
  m_last->SetLogSuffix(engine.logSuffix);
  return kRtcCreated;
}

std::int32_t CAgoraRtcHandlerFactory::CreateForChannel(const RtcEngineParams& engine, const RtcJoinParams& join,
                                                       std::shared_ptr<IRtcHandler>& out) {
  const std::int32_t result = Create(engine, out);
  if (result != kRtcCreated) return result;
  // Goes through m_last, which Create has just set to the same object as out. The values are
  // stored for later: the caller still has to call Initialize and JoinChannel.
  m_last->SetUidToken(join.uid, join.token);
  m_last->SetChannel(join.channel);
  return kRtcCreated;
}

/*
 * Owns one RTC adapter and turns the records it posts into calls on a sink. Init makes the shared
 * callback window; Create or CreateForChannel then builds the adapter through a factory and gives
 * it that window's callback. The window procedure hands each message to Dispatch, which passes the
 * record to a handler that updates the state, tells the sink and frees the record. If the shared
 * window does not exist when the adapter is created, the adapter gets an empty callback pointer.
 */
#include "rtc/RtcHandlerMgr.h"

#include "GLog.h"
#include "rtc/AgoraRtcHandler.h"
#include "rtc/RtcMsgWrap.h"

CRtcHandlerMgr::CRtcHandlerMgr() {
  auto factory = std::make_shared<CAgoraRtcHandlerFactory>();
  // Keyed by the factory's own type, which _Create matches against engine.rtcType.
  m_factories[factory->GetType()] = factory;
}

CRtcHandlerMgr::~CRtcHandlerMgr() {
  // The adapter goes before the factory that made it.
  m_handler.reset();
  m_factories.clear();
}

// m_window remembers a successful creation, so repeated calls do not ask for the window again.
// After a failure it stays false and a later call tries once more.
bool CRtcHandlerMgr::Init() {
  if (!m_window) m_window = CRtcMsgWrap::CreateShared() != nullptr;
  if (!m_window) GLog::ErrorLog("CRtcHandlerMgr::Init() -> callback window not created");
  return m_window;
}

// Returns true even when there was nothing to release. The window is shared by the process, so
// releasing it closes it for every other holder too.
bool CRtcHandlerMgr::Uninit() {
  if (m_window) {
    CRtcMsgWrap::ReleaseShared();
    m_window = false;
  }
  return true;
}

// False means either that the adapter refused or that there is no adapter yet.
bool CRtcHandlerMgr::JoinChannel() { return m_handler ? m_handler->JoinChannel() : false; }

bool CRtcHandlerMgr::LeaveChannel() { return m_handler ? m_handler->LeaveChannel() : false; }

std::int32_t CRtcHandlerMgr::CreateForChannel(const RtcEngineParams& engine, const RtcJoinParams& join) {
  // The lambda may hold engine and join by reference because _Create calls it before returning and
  // does not keep it.
  return _Create(engine, [&](IRtcHandlerFactory& f, std::shared_ptr<IRtcHandler>& out) {
    return f.CreateForChannel(engine, join, out);
  });
}

std::int32_t CRtcHandlerMgr::Create(const RtcEngineParams& engine) {
  return _Create(engine,
                 [&](IRtcHandlerFactory& f, std::shared_ptr<IRtcHandler>& out) { return f.Create(engine, out); });
}

std::int32_t CRtcHandlerMgr::_Create(
    const RtcEngineParams& engine,
    const std::function<std::int32_t(IRtcHandlerFactory&, std::shared_ptr<IRtcHandler>&)>& make) {
  // Once an adapter exists, a further call reports success without looking at its parameters; the
  // first adapter and its m_engineParams stay. The flag is raised before the factory runs, so a
  // nested call during creation also ends here.
  if (m_handlerMade) return kRtcCreated;
  m_handlerMade = true;
  m_engineParams = engine;
  std::shared_ptr<IRtcHandler> handler;
  auto factory = m_factories.find(engine.rtcType);
  // An unknown rtcType gives kRtcNotMade without calling make; otherwise the factory's own result
  // goes back to the caller.
  const std::int32_t result = factory == m_factories.end() ? kRtcNotMade : make(*factory->second, handler);
  if (result != kRtcCreated) {
    GLog::InfoLog("Create RTC Failed");
    m_handler.reset();
    m_factories.clear();
    m_connections.clear();
    m_handlerMade = false;
    return result;
  }
  m_handler = handler;
  m_handler->SetState(kRtcStateCreated);
  m_handler->Initialize();
  m_handler->SetState(kRtcStateInitialized);
  // The callback is attached last, after Initialize. It is a weak pointer, so the adapter does not
  // keep the window object alive after ReleaseShared.
  m_handler->SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack>(CRtcMsgWrap::GetShared()));
  return kRtcCreated;
}

// Reduces the recorded connections to one code: 2 outranks 3, and 3 outranks everything else,
// which counts as 4. Codes 4 and 3 give 3; adding a 2 gives 2; a lone 1 gives 4. With no
// connections the answer is 0.
std::int32_t CRtcHandlerMgr::_GetOverallState() const {
  if (m_connections.empty()) return 0;
  std::int32_t result = 4;
  for (const auto& [id, info] : m_connections) {
    if (info.scode == 2) return 2;
    if (info.scode == 3) result = 3;
  }
  return result;
}

// The window procedure and the dropped-message hook use this test to decide whether wParam is a
// record pointer. A new record message must fall inside it, or its record is neither dispatched
// nor freed by them.
bool CRtcHandlerMgr::IsRtcMessage(UINT msg) {
  return (msg >= kRtcMsgError && msg <= kRtcMsgChannelJoinFailed) || msg == kRtcMsgConnectionLost ||
         msg == kRtcMsgConnectionConnected || (msg >= kRtcMsgUserJoined && msg <= kRtcMsgLocalVideoStateChanged);
}

namespace {

// A record of the wrong type for its message is freed and the handler gets
// none.
template <typename T>
T* Typed(std::unique_ptr<RtcRecordBase>& record) {
  if (auto* typed = dynamic_cast<T*>(record.get())) {
    // Ownership is given up only after the cast succeeds. On a mismatch the record stays with
    // Dispatch's unique_ptr, which frees it, and the handler receives null.
    record.release();
    return typed;
  }
  return nullptr;
}

}  // namespace

// Takes ownership of raw in every case. An id without a case here frees the record when r goes out
// of scope.
void CRtcHandlerMgr::Dispatch(UINT msg, std::int32_t id, RtcRecordBase* raw) {
  std::unique_ptr<RtcRecordBase> r(raw);
  switch (msg) {
    case kRtcMsgError: return OnRtcError(id, Typed<RtcError>(r));
    case kRtcMsgChannelJoined: return OnRtcChannelJoined(id, Typed<RtcChannelJoined>(r));
    case kRtcMsgChannelReJoined: return OnRtcChannelReJoined(id, Typed<RtcChannelReJoined>(r));
    case kRtcMsgChannelJoinFailed: return OnRtcChannelJoinFailed(id, Typed<RtcChannelJoinFailed>(r));
    case kRtcMsgConnectionLost: return OnRtcConnectionLost(id, Typed<RtcConnectionLost>(r));
    case kRtcMsgConnectionConnected: return OnRtcConnectionConnected(id, Typed<RtcConnectionConnected>(r));
    case kRtcMsgUserJoined: return OnRtcUserJoined(id, Typed<RtcUserJoined>(r));
    case kRtcMsgUserOffline: return OnRtcUserOffline(id, Typed<RtcUserOffline>(r));
    case kRtcMsgUserAudioVolume: return OnRtcUserAudioVolume(id, Typed<RtcUserAudioVolume>(r));
    case kRtcMsgUserNetworkQuality: return OnRtcUserNetworkQuality(id, Typed<RtcUserNetworkQuality>(r));
    case kRtcMsgUserMuteAudio: return OnRtcUserMuteAudio(id, Typed<RtcUserMuteAudio>(r));
    case kRtcMsgUserMuteVideo: return OnRtcUserMuteVideo(id, Typed<RtcUserMuteVideo>(r));
    case kRtcMsgFirstLocalVideoFrame: return OnRtcFirstLocalVideoFrame(id, Typed<RtcFirstLocalVideoFrame>(r));
    case kRtcMsgFirstRemoteVideoFrame: return OnRtcFirstRemoteVideoFrame(id, Typed<RtcFirstRemoteVideoFrame>(r));
    case kRtcMsgVideoDeviceStateChanged:
      return OnRtcVideoDeviceStateChanged(id, Typed<RtcVideoDeviceStateChanged>(r));
    case kRtcMsgLocalVideoStateChanged: return OnRtcLocalVideoStateChanged(id, Typed<RtcLocalVideoStateChanged>(r));
    default: return;
  }
}

void CRtcHandlerMgr::OnRtcError(std::int32_t id, RtcError* raw) {
  // Wrapping the pointer first frees the record on every way out; the other handlers do the same.
  // An error is only logged: neither the state nor the sink hears of it.
  std::shared_ptr<RtcError> r(raw);
  if (r) {
    GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcError(rtc=[%d];ecode=[%d];name=[%s];desc=[%s])", id, r->ecode,
                     r->name.c_str(), r->desc.c_str());
  } else {
    GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcError(rtc=[%d])", id);
  }
}

void CRtcHandlerMgr::OnRtcChannelJoined(std::int32_t id, RtcChannelJoined* raw) {
  std::shared_ptr<RtcChannelJoined> r(raw);
  // The record outlives this call, so the pointer to its channelId stays valid throughout. A null
  // record still counts as a join.
  _OnJoined(id, r ? &r->channelId : nullptr, false);
}

void CRtcHandlerMgr::OnRtcChannelReJoined(std::int32_t id, RtcChannelReJoined* raw) {
  std::shared_ptr<RtcChannelReJoined> r(raw);
  _OnJoined(id, r ? &r->channelId : nullptr, true);
}

// Shared by first join and rejoin, which log the same text and differ in the adapter's setup call
// and the sink's notification.
void CRtcHandlerMgr::_OnJoined(std::int32_t id, const std::string* channelId, bool rejoin) {
  if (channelId) {
    GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcChannelJoined(rtc=[%d];channelId=[%s])", id, channelId->c_str());
  } else {
    GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcChannelJoined(rtc=[%d])", id);
  }
  // Opens the gate in OnRtcConnectionConnected, which ignores connections until a join has been
  // seen.
  m_joined = true;
  if (m_handler) {
    m_handler->SetState(kRtcStateJoined);
    if (rejoin) {
      m_handler->SetupAfterRejoin(true, 0, 0);
    } else {
      m_handler->SetupAfterJoin(true, 0, 0);
    }
  }
  // The adapter is already set up by now, so the sink sees the joined state. Without a sink the
  // state changes above still hold.
  auto sink = Sink();
  if (!sink) return;
  if (rejoin) {
    sink->OnRtcChannelReJoined();
  } else {
    sink->OnRtcChannelJoined();
  }
}

void CRtcHandlerMgr::OnRtcChannelJoinFailed(std::int32_t id, RtcChannelJoinFailed* raw) {
  std::shared_ptr<RtcChannelJoinFailed> r(raw);
  if (r) {
    GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcChannelJoinFailed(rtc=[%d];channelId=[%s];scode=[%d];ecode=[%d])", id,
                     r->channelId.c_str(), r->scode, r->ecode);
  } else {
    GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcChannelJoinFailed(rtc=[%d])", id);
  }
  if (m_handler) m_handler->SetState(kRtcStateFailed);
  // Stored before the overall state is worked out, so the sink's answer includes this failure. A
  // newer result for the same id replaces the older one. Without a record the sink is still told,
  // from the entries already there.
  if (r) m_connections[id] = RtcConnectionInfo{r->rtcType, r->scode, r->ecode};
  if (auto sink = Sink()) sink->OnRtcChannelJoinFailed(_GetOverallState(), m_connections);
}

void CRtcHandlerMgr::OnRtcConnectionLost(std::int32_t id, RtcConnectionLost* raw) {
  std::shared_ptr<RtcConnectionLost> r(raw);
  if (r) {
    GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcConnectionLost(rtc=[%d];isRetrying=[%d];scode=[%d];ecode=[%d])", id,
                     r->isRetrying ? 1 : 0, r->scode, r->ecode);
  } else {
    GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcConnectionLost(rtc=[%d])", id);
  }
  if (m_handler) m_handler->SetState(kRtcStateFailed);
  // Unlike a failed join, a loss without a record marks the adapter as failed but does not reach
  // the sink.
  if (!r) return;
  m_connections[id] = RtcConnectionInfo{r->rtcType, r->scode, r->ecode};
  // The sink gets this connection's own code, not the overall state.
  if (auto sink = Sink()) sink->OnRtcConnectionLost(r->scode, r->isRetrying);
}

void CRtcHandlerMgr::OnRtcConnectionConnected(std::int32_t id, RtcConnectionConnected* raw) {
  std::shared_ptr<RtcConnectionConnected> r(raw);
  GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcConnectionConnected(rtc=[%d])", id);
  // Before the first join a connection is only logged. Afterwards this brings the adapter back
  // from the failed state that OnRtcConnectionLost set.
  if (!m_joined) return;
  if (m_handler) m_handler->SetState(kRtcStateJoined);
  if (auto sink = Sink()) sink->OnRtcConnectionConnected();
}

void CRtcHandlerMgr::OnRtcUserJoined(std::int32_t, RtcUserJoined* raw) {
  std::shared_ptr<RtcUserJoined> r(raw);
  if (!r) return;
  if (auto sink = Sink()) sink->OnRtcUserJoined(r->uid);
}

void CRtcHandlerMgr::OnRtcUserOffline(std::int32_t, RtcUserOffline* raw) {
  std::shared_ptr<RtcUserOffline> r(raw);
  if (!r) return;
  // A window bound to this user must be bound again when the user is back.
  if (auto* agora = dynamic_cast<CAgoraRtcHandler*>(m_handler.get())) agora->ForgetRemoteBinding(r->uid);
  // Told after the binding is dropped, so a sink that binds the user again during this call does
  // not meet the old binding.
  if (auto sink = Sink()) sink->OnRtcUserOffline(r->uid);
}

void CRtcHandlerMgr::OnRtcUserAudioVolume(std::int32_t, RtcUserAudioVolume* raw) {
  std::shared_ptr<RtcUserAudioVolume> r(raw);
  // Without a speaker array the whole report is dropped, total volume included. An array with a
  // count of 0 still reports the total with an empty list.
  if (!r || !r->speakers) return;
  // Copies the entries, because the record and its array are released when this handler returns.
  std::list<RtcAudioVolumeInfo> speakers(r->speakers.get(), r->speakers.get() + r->count);
  if (auto sink = Sink()) sink->OnRtcUserAudioVolume(r->totalVolume, std::move(speakers));
}

void CRtcHandlerMgr::OnRtcUserNetworkQuality(std::int32_t, RtcUserNetworkQuality* raw) {
  std::shared_ptr<RtcUserNetworkQuality> r(raw);
  if (!r) return;
  std::list<RtcNetworkQualityInfo> items;
  // A missing array leaves the list empty and the sink is still called, unlike the volume report
  // above.
  if (r->items) items.assign(r->items.get(), r->items.get() + r->count);
  if (auto sink = Sink()) sink->OnRtcUserNetworkQuality(std::move(items));
}

void CRtcHandlerMgr::OnRtcUserMuteAudio(std::int32_t, RtcUserMuteAudio* raw) {
  std::shared_ptr<RtcUserMuteAudio> r(raw);
  if (!r) return;
  if (auto sink = Sink()) sink->OnRtcUserMuteAudio(r->uid, r->muted);
}

void CRtcHandlerMgr::OnRtcUserMuteVideo(std::int32_t, RtcUserMuteVideo* raw) {
  std::shared_ptr<RtcUserMuteVideo> r(raw);
  if (!r) return;
  if (auto sink = Sink()) sink->OnRtcUserMuteVideo(r->uid, r->muted);
}

void CRtcHandlerMgr::OnRtcFirstLocalVideoFrame(std::int32_t, RtcFirstLocalVideoFrame* raw) {
  std::shared_ptr<RtcFirstLocalVideoFrame> r(raw);
  if (!r) return;
  if (auto sink = Sink()) sink->OnFirstLocalVideoFrame(r->width, r->height, r->elapsed);
}

void CRtcHandlerMgr::OnRtcFirstRemoteVideoFrame(std::int32_t, RtcFirstRemoteVideoFrame* raw) {
  std::shared_ptr<RtcFirstRemoteVideoFrame> r(raw);
  if (!r) return;
  if (auto sink = Sink()) sink->OnFirstRemoteVideoFrame(r->uid, r->width, r->height, r->elapsed);
}

void CRtcHandlerMgr::OnRtcVideoDeviceStateChanged(std::int32_t, RtcVideoDeviceStateChanged* raw) {
  std::shared_ptr<RtcVideoDeviceStateChanged> r(raw);
  if (!r) return;
  // The sink gets a reference into the record, not single values, so it must copy whatever it
  // needs after the call.
  if (auto sink = Sink()) sink->OnVideoDeviceStateChanged(*r);
}

void CRtcHandlerMgr::OnRtcLocalVideoStateChanged(std::int32_t, RtcLocalVideoStateChanged* raw) {
  std::shared_ptr<RtcLocalVideoStateChanged> r(raw);
  if (!r) return;
  if (auto sink = Sink()) sink->OnLocalVideoStateChanged(r->state, r->error);
}

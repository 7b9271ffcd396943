// The classroom's flow: class entry, media and signalling. Owned and used on
// the UI thread, except the reply reports, which the web API's worker makes.
// Holds the RTC and the signalling managers of the class
// entry, which their callback windows reach through GetRtcHandlerMgr and
// GetRtmHandlerMgr; the rest of the flow comes with its own layers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CRtcHandlerMgr;
class CRtmHandlerMgr;

class CClassRoomLogic {
 public:
  CClassRoomLogic();
  virtual ~CClassRoomLogic();
  CClassRoomLogic(const CClassRoomLogic&) = delete;
  CClassRoomLogic& operator=(const CClassRoomLogic&) = delete;

  // A copy, so a caller keeps the manager alive while it uses it.
  std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() const { return m_rtmHandlerMgr; }
  bool HasRtmHandlerMgr() const { return m_rtmHandlerMgr != nullptr; }

  // Makes the RTC manager when there is none and its callback window; false
  // when the window cannot be made.
  bool CreateHandlerMgrs();
  // Empty before the class entry and after leaving; the RTC callback window
  // then frees every record it gets.
  std::shared_ptr<CRtcHandlerMgr> GetRtcHandlerMgr() const { return m_rtcHandlerMgr; }
  bool HasRtcHandlerMgr() const { return m_rtcHandlerMgr != nullptr; }
  // Uninitialises the RTC manager (its callback window goes) and keeps it.
  void ReleaseHandlerMgrs();
  // Leaves the channel when the engine was created, uninitialises and drops
  // the RTC manager.
  void _LeaveRtc();

  // Reports of the web API's reply parsers (worker thread); the class entry
  // acts on them.
  void _OnLiveModeReply(bool ok);
  void _OnClassInfoQueried(bool ok);
  void _OnWebCastInfoReply(bool ok);
  void _OnThirdPartyLiveReply(bool ok);
  void _OnStarCountReply(const std::vector<std::int32_t>& uids, bool play, bool ok);

 protected:
  std::shared_ptr<CRtmHandlerMgr> m_rtmHandlerMgr;
  std::shared_ptr<CRtcHandlerMgr> m_rtcHandlerMgr;
};

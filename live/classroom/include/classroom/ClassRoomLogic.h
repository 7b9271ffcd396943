// The classroom's flow: class entry, media and signalling. Owned and used on
// the UI thread. Holds only the signalling manager yet, which the callback
// window of signalling reaches through GetRtmHandlerMgr.
#pragma once

#include <memory>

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

 protected:
  std::shared_ptr<CRtmHandlerMgr> m_rtmHandlerMgr;
};
